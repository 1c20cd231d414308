/*
 * Gathers the figures of a scoring run row by row, as tables for a categorical target or as
 * running sums for a continuous one. PrepareClassification must come before the first AddRow of a
 * categorical target, because it sets the flag that AddRow branches on. AddRow then feeds each
 * complete row to the tables that exist. Nothing is averaged here, so readers of the results get
 * raw counts and sums.
 */
#include "project/ScoreStatistics.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "project/ResultTables.h"

namespace
{
// Bins of the probability histogram of a two-category target.
const int ScoreProbabilityBins = 500;
// Bins of the calibration table of a categorical target.
const int ScoreCalibrationBins = 10;
} // namespace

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

// The two tables have no destructors of their own, so each needs its Free before the delete.
ScoreStatistics::~ScoreStatistics()
{
  free(Categories);
  free(ProbabilityBins);
  if (Confusion)
  {
    Confusion->Free();
    delete Confusion;
  }
  if (Calibration)
  {
    Calibration->Free();
    delete Calibration;
  }
}

bool ScoreStatistics::CreateCalibrationTable(int bins, int categories)
{
  if (Calibration)
  {
    Calibration->Free();
    delete Calibration;
  }
  Calibration = new CalibrationTable();
  if (Calibration->Build(bins, categories))
    return true;
  // A failed build leaves no table at all; AddRow tests the pointer and skips calibration.
  Calibration->Free();
  delete Calibration;
  Calibration = nullptr;
  return false;
}

// With no categories it succeeds without making tables. When an allocation fails it returns at
// once and leaves what was already made to the destructor.
bool ScoreStatistics::PrepareClassification(int categories, int focusCategory)
{
  IsClassification = 1;
  CategoryCount = categories > 0 ? categories : 0;
  FocusCategory = focusCategory;
  if (CategoryCount == 0)
    return true;
  free(Categories);
  Categories = static_cast<MisclassificationRow*>(
      calloc(static_cast<size_t>(CategoryCount), sizeof(MisclassificationRow)));
  if (!Categories)
    return false;
  for (int c = 0; c < CategoryCount; c++)
    Categories[c].category = c;
  if (!Confusion)
    Confusion = new ConfusionMatrix();
  Confusion->Init(1);
  // A tally count of 1 marks the cells as a single pass, so Normalize would leave them unchanged.
  if (!Confusion->Resize(CategoryCount, 1))
    return false;
  // The histogram splits rows into the focus category and the rest, and is made only for two
  // categories.
  if (CategoryCount == 2 && !AllocateProbabilityBins(ScoreProbabilityBins))
    return false;
  return CreateCalibrationTable(ScoreCalibrationBins, CategoryCount);
}

bool ScoreStatistics::AllocateProbabilityBins(int count)
{
  free(ProbabilityBins);
  // Each bin holds two neighbouring counters: element 2 * b for rows of the focus category and 2 *
  // b + 1 for the others.
  ProbabilityBins = count > 0 ? static_cast<int*>(calloc(2 * static_cast<size_t>(count), sizeof(int)))
                              : nullptr;
  // The bin count follows the allocation, so it is 0 whenever there is no array.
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
  // A row lacking both values has raised both missing counters, so the evaluated rows cannot be
  // found by subtracting the two from the scored rows.
  if (noActual || noPrediction)
    return;
  RowsEvaluated++;

  if (IsClassification)
  {
    int a = static_cast<int>(actual);
    int p = static_cast<int>(predicted);
    bool known = a >= 0 && a < CategoryCount;
    if (known && p >= 0 && p < CategoryCount)
    {
      if (Confusion && Confusion->cells)
      {
        // Both indexes were checked above, which Cell itself does not do. Every row counts as 1
        // here, so counts and weights stay equal.
        Confusion->Cell(a, p) += 1;
        Confusion->totalWeight += 1;
      }
      if (Categories)
      {
        Categories[a].count += 1;
        Categories[a].weight += 1;
        if (p != a)
        {
          Categories[a].misclassifiedCount += 1;
          Categories[a].misclassifiedWeight += 1;
        }
      }
    }
    if (ProbabilityBins && probabilities && FocusCategory >= 0 && FocusCategory < CategoryCount)
    {
      // With 500 bins a probability of 0.25 falls in bin 125. A probability of exactly 1 would
      // give 500, one past the end, and is moved to bin 499.
      int bin = static_cast<int>(BinCount * probabilities[FocusCategory]);
      if (bin < 0)
        bin = 0;
      if (bin > BinCount - 1)
        bin = BinCount - 1;
      ProbabilityBins[2 * bin + (a == FocusCategory ? 0 : 1)]++;
    }
    // Calibration needs only a known actual category; a predicted category out of range does not
    // keep the row out.
    if (Calibration && probabilities && known)
      Calibration->AddRow(a, probabilities, 1.0);
    return;
  }

  double residual = actual - predicted;
  SumActual += actual;
  // The deviation sums are taken about the caller's mean, which must be the same for every row for
  // them to be meaningful.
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
  // Targets at or near 0 are left out, as the division would blow up, so a mean relative error
  // must divide by RelativeResidualRows. Actual 50 and predicted 45 add 0.1.
  if (fabs(actual) > 1e-10)
  {
    SumRelativeResidual += fabs(residual / actual);
    RelativeResidualRows++;
  }
}
