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
