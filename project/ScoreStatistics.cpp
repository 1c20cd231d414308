#include "project/ScoreStatistics.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

ScoreStatistics::ScoreStatistics()
    : IsClassification(0), TargetProvided(0), ModelType(0), RowsScored(0), RowsEvaluated(0),
      MissingTargetRows(0), MissingPredictionRows(0), SumActual(0), SumActualDeviation(0),
      SumActualSquared(0), SumActualDeviationSquared(0), SumPredicted(0),
      SumPredictedDeviation(0), SumPredictedSquared(0), SumSquaredResidual(0),
      SumActualTimesPredicted(0), MaxAbsoluteResidual(0), SumAbsoluteResidual(0),
      SumRelativeResidual(0), RelativeResidualRows(0), CategoryCount(0), Categories(nullptr),
      Confusion(nullptr), Calibration(nullptr), ProbabilityBins(nullptr), BinCount(0),
      FocusCategory(0)
{
}

ScoreStatistics::~ScoreStatistics()
{
  free(Categories);
  free(ProbabilityBins);
}

bool ScoreStatistics::AllocateProbabilityBins(int count)
{
  free(ProbabilityBins);
  ProbabilityBins = count > 0 ? static_cast<int*>(calloc(2 * static_cast<size_t>(count), sizeof(int)))
                              : nullptr;
  BinCount = ProbabilityBins ? count : 0;
  return ProbabilityBins != nullptr;
}

void ScoreStatistics::AddRow(double actual, double predicted, const double* probabilities,
                             double missingCode, double targetMean)
{
  RowsScored++;
  bool noActual = actual == missingCode;
  bool noPrediction = predicted == missingCode;
  if (noActual)
    MissingTargetRows++;
  if (noPrediction)
    MissingPredictionRows++;
  if (noActual || noPrediction)
    return;
  RowsEvaluated++;

  if (IsClassification)
  {
    int a = static_cast<int>(actual);
    if (ProbabilityBins && probabilities && FocusCategory >= 0 && FocusCategory < CategoryCount)
    {
      int bin = static_cast<int>(BinCount * probabilities[FocusCategory]);
      if (bin < 0)
        bin = 0;
      if (bin > BinCount - 1)
        bin = BinCount - 1;
      ProbabilityBins[2 * bin + (a == FocusCategory ? 0 : 1)]++;
    }
    return;
  }

  double residual = actual - predicted;
  SumActual += actual;
  SumActualDeviation += actual - targetMean;
  SumActualSquared += actual * actual;
  SumActualDeviationSquared += (actual - targetMean) * (actual - targetMean);
  SumPredicted += predicted;
  SumPredictedDeviation += predicted - targetMean;
  SumPredictedSquared += predicted * predicted;
  SumSquaredResidual += residual * residual;
  SumActualTimesPredicted += actual * predicted;
  if (fabs(residual) > MaxAbsoluteResidual)
    MaxAbsoluteResidual = fabs(residual);
  SumAbsoluteResidual += fabs(residual);
  if (fabs(actual) > 1e-10)
  {
    SumRelativeResidual += fabs(residual / actual);
    RelativeResidualRows++;
  }
}
