#include "deploy/ScoreInterfaces.h"

#include <atomic>

ScoreProgramInterface TheScoreProgram;

namespace
{
const int ModelTypeLimit = 19;
std::atomic<ScorePredictFunction> Predictors[ModelTypeLimit + 1];
} // namespace

void SetScorePredictor(int modelType, ScorePredictFunction predict)
{
  if (modelType >= 1 && modelType <= ModelTypeLimit)
    Predictors[modelType].store(predict);
}

ScorePredictFunction GetScorePredictor(int modelType)
{
  if (modelType < 1 || modelType > ModelTypeLimit)
    return nullptr;
  return Predictors[modelType].load();
}
