// The one-row predictors of the model types, as ProjectClass::PredictRow
// reaches them.
//
// The predictors belong to the model subsystems above the project core;
// each is the Predict entry of its model type's registration
// (project/ModelRegistration.h), which a kind below names by the type it
// predicts. ProjectClass::PredictRow calls the predictor of the first model
// the project holds: a TreeBoost series, a forest, a tree, else the object
// of the project's model type. A type without a registered predictor
// predicts nothing (the missing-value code).
#pragma once

#include "project/ModelRegistration.h"
class ProjectClass;
class NetworkModel;

enum RowPredictorKind
{
  ROW_PREDICTOR_TREEBOOST = 0, // BoostSeries: the multiclass list when it holds more than one series
  ROW_PREDICTOR_FOREST,        // Forest
  ROW_PREDICTOR_FUNCTION_TREE, // SingleTree with model type 8
  ROW_PREDICTOR_TREE,          // SingleTree: the terminal group where the row ends
  ROW_PREDICTOR_LDA,           // Lda (model type 7)
  ROW_PREDICTOR_LCA,           // Lca (18)
  ROW_PREDICTOR_LOGISTIC,      // Logistic (4)
  ROW_PREDICTOR_LINEAR,        // Linear (14)
  ROW_PREDICTOR_SVM,           // Svm (5)
  ROW_PREDICTOR_NEURAL,        // Network as a multilayer perceptron (9)
  ROW_PREDICTOR_PNN,           // Network as PNN/GRNN (10)
  ROW_PREDICTOR_RBF,           // Rbf (11)
  ROW_PREDICTOR_GEP,           // Gep (13)
  ROW_PREDICTOR_GMDH,          // Gmdh (16)
  ROW_PREDICTOR_KMEANS,        // KMeans (15)
  ROW_PREDICTOR_CASCADE,       // Cascade (12)
  ROW_PREDICTOR_KIND_COUNT
};

// The model type whose predictor a kind is.
int ModelTypeOfPredictorKind(RowPredictorKind kind);

// Registers the predictor of a kind (null removes it): the Predict entry of
// the kind's model type.
void SetRowPredictor(RowPredictorKind kind, RowPredictor predictor);
RowPredictor GetRowPredictor(RowPredictorKind kind);

// The evaluation buffers of a network model (multilayer perceptron or
// PNN/GRNN): the neural subsystem registers how they are prepared (with the
// logistic table) before a loop of predictions and freed after it, and
// ProjectClass::PrepareNetworkForPrediction and
// ProjectClass::FreeNetworkWorkBuffers call them for the project's network.
typedef void (*NetworkBufferHandler)(NetworkModel* network);
void SetNetworkBufferHandlers(NetworkBufferHandler prepare, NetworkBufferHandler release);
