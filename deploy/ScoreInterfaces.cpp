/*
 * Score predictors live in the shared model registrations, while the parallel makers live in a
 * private array indexed directly by model type. Each maker function checks the range first, so an
 * outside type is ignored when set and gives null when read.
 */
#include "deploy/ScoreInterfaces.h"

void SetScorePredictor(int modelType, ScorePredictFunction predict)
{
  if (ModelRegistration* registration = EditModelRegistration(modelType))
    registration->Score = predict;
}

ScorePredictFunction GetScorePredictor(int modelType)
{
  return GetModelRegistration(modelType).Score;
}

namespace
{
// The makers of parallel predictors by model type.
ParallelScorePredictorMaker ParallelMakers[LastModelType + 1];
} // namespace

void SetParallelScorePredictor(int modelType, ParallelScorePredictorMaker make)
{
  if (modelType >= FirstModelType && modelType <= LastModelType)
    ParallelMakers[modelType] = make;
}

ParallelScorePredictorMaker GetParallelScorePredictor(int modelType)
{
  return modelType >= FirstModelType && modelType <= LastModelType ? ParallelMakers[modelType] : nullptr;
}
