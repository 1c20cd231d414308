// Registers gene expression programming (model type 13) with the engine.
#pragma once

void InstallGepModels();
