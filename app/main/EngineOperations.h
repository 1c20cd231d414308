// Installs the engine's project operations into the batch runner's table
// (app/batch/BatchOperations.h): project files, the analysis run, scoring
// and translation, each as far as this build holds it.
#pragma once

void InstallEngineOperations();
