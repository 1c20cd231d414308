// Installing the tree models into the engine.
//
// The engine reaches a model type only through its registration
// (project/ModelRegistration.h). InstallTreeModels fills the tree library's
// entries there; the program calls it at start, and so does every test that
// runs a tree analysis, predicts through ProjectClass::PredictRow, or saves
// or opens a project that holds a tree. Calling it again changes nothing.
// The tree's release is registered by TreeClass.cpp itself, so a program
// that makes trees can free them without this call.
#pragma once

// Registers for the single tree (model type 1), TreeBoost (2), the decision
// tree forest (3) and the function tree (8): the builders, the row
// predictors, and the project-file items and records that hold them.
void InstallTreeModels();
