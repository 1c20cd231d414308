// Installing the tree models into the engine.
//
// The project core reaches the builders and one-row predictors of the
// model subsystems through its registration tables. InstallTreeModels
// enters the tree library's entries there; the program calls it at start,
// and so does every test that runs a tree analysis or predicts through
// ProjectClass::PredictRow. Calling it again changes nothing.
#pragma once

// Registers the single-tree builder (model type 1) and the single-tree row
// predictor.
void InstallTreeModels();
