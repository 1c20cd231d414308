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

// Registers for the single tree (model type 1): the builder, the row
// predictor, and the project-file item that holds the tree; for TreeBoost
// (model type 2) the builder, the row predictor, the series list item and
// its tree records.
void InstallTreeModels();
