// The build of a TreeBoost model (model type 2): training and validation
// rows, fitting weights, shrinkage and predictors per split, the series,
// the choice of its length from the training, hold-out or cross-validated
// error curve, pruning, and the report.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "foundation/DateTime.h"
#include "foundation/MersenneRandom.h"
#include "models/trees/boost/BoostDriver.h"
#include "models/trees/boost/TreeBoostSeries.h"
#include "project/AnalysisRun.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/ResultTables.h"
#include "project/ValidationMethods.h"
#include "project/VarClass.h"

namespace
{

// A per-row array filled with value; false when memory runs out.
bool FillRowArray(ProjectClass* project, double** array, double value)
{
  // The old array is freed first, so *array must be null or come from malloc. After a failed
  // allocation it is null, not dangling.
  free(*array);
  // At least one element is requested, because malloc(0) may return null and would then look like
  // a lack of memory.
  const int rows = project->RowCount > 0 ? project->RowCount : 1;
  *array = static_cast<double*>(malloc(sizeof(double) * rows));
  if (!*array)
    return false;
  for (int i = 0; i < rows; i++)
    (*array)[i] = value;
  return true;
}

int CountPredictors(ProjectClass* project)
{
  int count = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (v->IsPredictor())
      count++;
  return count;
}

// The fitting weights: the project's row weights, or for a categorical
// target with priors other than the data distribution, each row's weight
// times prior_c x W / W_c of its category. Null: the project's weights.
std::vector<double> ComputeBoostRowWeights(ProjectClass* project, const BitSet& rows)
{
  // Left empty when the project's own weights apply; the build turns an empty vector into a null
  // FittingWeights.
  std::vector<double> weights;
  if (!project->TargetIsCategorical || project->PriorMethod == 2 || !project->Priors)
    return weights;
  const int K = project->TargetCategoryCount;
  std::vector<double> categoryWeight(K, 0.0);
  double total = 0.0;
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
  {
    const int c = project->GetActualCategory(row);
    const double w = BoostStatisticsWeight(project, row);
    total += w;
    if (c >= 0 && c < K)
      categoryWeight[c] += w;
  }
  weights.assign(project->RowCount, 0.0);
  // The sums above cover only the given rows, but a weight is set for each row of the project. A
  // row whose category is out of range or has no summed weight keeps its own weight, which also
  // avoids a division by zero.
  for (int row = 0; row < project->RowCount; row++)
  {
    const int c = project->GetActualCategory(row);
    const double w = BoostStatisticsWeight(project, row);
    // With 80 rows of category 0 and 20 of category 1, all of weight 1, and priors of 0.5, the
    // total is 100. A category 0 row gets 0.5 x 100 / 80 = 0.625 and a category 1 row 0.5 x 100 /
    // 20 = 2.5, so each category sums to 50 and the total stays 100.
    weights[row] = c >= 0 && c < K && categoryWeight[c] > 0.0
                       ? w * project->Priors[c] * total / categoryWeight[c]
                       : w;
  }
  return weights;
}

// The error a series length is judged by: the cost rate of a categorical
// target, the mean absolute error of a continuous one.
int CurveIndex(ProjectClass* project)
{
  // The index serves the training figures as it is and the hold-out figures with STAT_VALIDATION
  // added.
  return project->TargetIsCategorical ? STAT_COST : STAT_MAE;
}

// The number of predictors per split with the least training error of a
// trial series; *failure gets the out-of-memory result when a tree of a
// trial could not be grown (the search then ends).
int SearchPredictorCount(ProjectClass* project, int trials, BitSet* rows, double shrinkage,
                         double* weights, MersenneRandom* random, int* failure)
{
  const int P = CountPredictors(project);
  // Up to 10 predictors are tried one by one, 11 to 19 in steps of 2, more in steps of P / 20 + 1.
  // For P = 45 the step is 3, giving 45, 42 and so on down to 3.
  const int step = P > 10 && P < 20 ? 2 : P / 20 + 1;
  // All predictors stay the answer if no trial gives a series.
  int best = P;
  double bestError = 0.0;
  bool any = false;
  std::vector<double> scores(project->RowCount > 0 ? project->RowCount : 1, 0.0);
  std::vector<double> probabilities(scores.size(), 0.0);
  for (int n = P; n >= 1 && !project->CheckStop() && *failure == RESULT_SUCCESS; n -= step)
  {
    project->SetActivityText("Checking error rate with %d random predictors", n);
    // The trial writes to scratch scores and probabilities, so the project's prediction arrays
    // stay untouched. Statistics are requested because the error is read from them below.
    BoostBuildArgs args = {BoostModeFold, n, trials, shrinkage, rows, true, scores.data(),
                           probabilities.data(), nullptr, weights, random, failure, nullptr};
    TreeBoostSeries* series = CreateBoostSeries(project, args);
    if (!series)
      continue;
    if (*failure != RESULT_SUCCESS)
    {
      DeleteSeriesList(series);
      break;
    }
    // Entry t holds the error after t trees, so the entry at TreeCount judges the whole trial
    // series.
    const double error = series->TreeStats[series->TreeCount].Value[CurveIndex(project)];
    // Counts are tried from high to low and the test is strict, so a tie keeps the larger count.
    if (!any || error < bestError)
    {
      best = n;
      bestError = error;
      any = true;
    }
    DeleteSeriesList(series);
  }
  return best;
}

// The positions chosen on an error curve (entries 1 .. L of stats at index).
void ChooseOnCurve(ProjectClass* project, const TreeStatsEntry* stats, int index, int L,
                   double factor, int window, int* minimum, int* chosen)
{
  // Tree j + 1 lands at position j, so the positions handed back count from 0 and callers add 1 to
  // get a number of trees.
  std::vector<double> curve(L > 0 ? L : 1);
  for (int j = 0; j < L; j++)
    curve[j] = stats[j + 1].Value[index];
  // A minimum that is not below the series length is ignored: with 40 trees and a minimum of 50
  // the start falls back to 1.
  const int start = project->BoostUseMinTrees && project->BoostMinTrees < L
                        ? project->BoostMinTrees
                        : 1;
  project->ChooseOptimalModelSize(curve.data(), nullptr, factor, L, start, window, minimum, chosen,
                                  false);
}

// Predicts the training rows (and validation rows) again with the series.
void PredictAgain(ProjectClass* project, BitSet* rows, double* predicted, double* probabilities,
                  ConfusionMatrix* matrix)
{
  // The series is read from project->BoostSeries, so it must be stored there before this is
  // called; with none stored, PredictSeries does nothing.
  PredictSeries(project, project->BoostSeries, *rows, predicted, probabilities,
                project->LiftGainCategory, matrix);
}

// Rows outside the set keep what the target array already holds.
void CopyRows(const BitSet& rows, const double* from, double* to)
{
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
    to[row] = from[row];
}

} // namespace

// Returns true only with a finished model in BoostSeries; otherwise BoostSeries is null at the
// end. Three things can end the work early: memory set to false, growthFailure, and a stop seen by
// CheckStop. They are carried as flags, not early returns, so that the clean-up at the end runs on
// every path.
bool ProjectClass::BuildTreeBoostSeries(BitSet* analysisRows, double* finishTime)
{
  CreateStatus(MODEL_TREEBOOST);
  SetActivityText("Creating TreeBoost series with %d trees", BoostMaxTrees);
  ClearModels();
  // The predictor search and the main series share this generator, so the numbers drawn by a
  // search shift those the main series gets.
  MersenneRandom random(SeedModelBuild + 11);
  const int method = ResolveValidationMethod(BoostValidationMethod);
  bool built = false;
  // The chain ends at the first failure. Rows that get no prediction later keep MissingValueCode.
  bool memory = FillRowArray(this, &TrainingPredictions, MissingValueCode) &&
                FillRowArray(this, &TrainingProbabilities, 0.0) &&
                FillRowArray(this, &ValidationPredictions, MissingValueCode) &&
                FillRowArray(this, &ValidationProbabilities, 0.0) &&
                ValidationRows.Resize(RowCount);
  ValidationRows.ClearAll();
  // Held-out rows are taken from this copy, so the caller's row set is not changed.
  BitSet R(*analysisRows);
  BitSet V;
  V.Resize(RowCount);
  V.ClearAll();
  std::vector<double> fitting;
  TreeBoostSeries* series = nullptr;
  int growthFailure = RESULT_SUCCESS;
  SeriesLengths lengths = {-1, -1, -1};
  const int minNode = BoostMinNodeToSplit;
  if (memory && !TimeSeriesMode)
  {
    SelectHeldOutRows(this, method, BoostValidationPercent, &R, &V);
  }
  else if (memory && TimeSeriesValidateEnd)
    SelectTimeSeriesHoldoutRows(TimeSeriesValidationCount, 0, &V);
  // V is still empty when no rows were held out, for example for a time series without validation
  // at its end.
  const bool haveValidation = V.CountSetBits(0, -1) > 0;
  if (haveValidation)
  {
    if (WriteValidationRows && ValidationRowsFileName[0])
      WriteTrainingRows(ValidationRowsFileName, &V);
    RemoveValidationRows(&R, &V);
  }
  RunRowsCopy = R;
  // Counted after the hold-out rows are removed; the size check and the automatic shrinkage both
  // rely on the rows left for training.
  const int N = R.CountSetBits(0, -1);
  if (memory && N < 2 * minNode)
  {
    ReportPrintf(this, "There are only %d data rows available for analysis.\n", N);
    ReportPrintf(this, "At least %d rows are required to perform an analysis with a minimum "
                       "split size of %d.\n", 2 * minNode, minNode);
    if (ValidationHoldsOutRows(method))
      ReportPrintf(this, "There are too few data rows to perform an analysis. You might be able "
                         "to perform the analysis if you use cross validation.\n");
    else
      ReportPrintf(this, "There are too few data rows to perform an analysis.\n");
    // Memory is not short here; the flag only marks that nothing was built. The test of N near the
    // end keeps this case from being reported as an out-of-memory error.
    memory = false;
    series = nullptr;
  }
  else if (memory)
  {
    BoostRunSettings settings;
    // Automatic shrinkage grows with the rows between 0.01 and 0.1: 500 rows give 0.005, raised to
    // 0.01; 5000 give 0.05; 10000 or more give 0.1.
    settings.Shrinkage = BoostAutoShrink
                             ? std::max(0.01, 0.1 * std::min(1.0, N / 10000.0))
                             : BoostShrinkFactor;
    fitting = ComputeBoostRowWeights(this, R);
    // Settings only point into fitting, so that vector must not be resized or destroyed while a
    // series is being built.
    settings.FittingWeights = fitting.empty() ? nullptr : fitting.data();
    settings.CvImportance = BoostCvImportance && method == VALIDATION_CROSS_VALIDATION;
    const int P = CountPredictors(this);
    int perSplit = P;
    if (BoostPredictorSelection == 1)
      perSplit = BoostFixedPredictors;
    else if (BoostPredictorSelection == 5)
      perSplit = static_cast<int>(P * BoostPredictorProportion + 0.5);
    else if (BoostPredictorSelection == 3)
    {
      // Trial series are never longer than the model itself may be.
      perSplit = SearchPredictorCount(this, std::min(BoostTrialSeries, BoostMaxTrees), &R,
                                      settings.Shrinkage, settings.FittingWeights, &random,
                                      &growthFailure);
      // The count found replaces the project's fixed-count setting.
      BoostFixedPredictors = perSplit;
    }
    else if (BoostPredictorSelection == 2)
      perSplit = static_cast<int>(std::sqrt(static_cast<double>(P)));
    // Kept within 1 and P: a proportion of 0.1 with 3 predictors gives 0.8, cut to 0, and is
    // raised to 1 here.
    settings.PredictorsPerSplit = perSplit < 1 ? 1 : (perSplit > P ? P : perSplit);

    // Set again because the predictor search shows its own text.
    SetActivityText("Creating TreeBoost series with %d trees", BoostMaxTrees);
    BoostBuildArgs args = {BoostModeMain, settings.PredictorsPerSplit, BoostMaxTrees,
                           settings.Shrinkage, &R, true, TrainingPredictions,
                           TrainingProbabilities, haveValidation ? &V : nullptr,
                           settings.FittingWeights, &random, &growthFailure, nullptr};
    // A stop or a failure during the search leaves nothing to build.
    series = CheckStop() || growthFailure != RESULT_SUCCESS ? nullptr
                                                            : CreateBoostSeries(this, args);
    if (series && growthFailure != RESULT_SUCCESS && !CheckStop())
    {
      // A series cut short because memory ran out is no model.
      DeleteSeriesList(series);
      series = nullptr;
    }
    // Stored now because PredictAgain reads it from the project and the clean-up of a failed build
    // deletes it from there.
    BoostSeries = series;
    const bool threshold = TargetIsCategorical && MisclassificationMode >= 4 &&
                           MisclassificationMode <= 6;
    if (series && !CheckStop())
    {
      if (threshold)
      {
        // The threshold comes from the training probabilities, and the categories stored during
        // the build were chosen before it was final, so the training rows are predicted again.
        ComputeProbabilityThreshold(MisclassificationMode, LiftGainCategory,
                                    TrainingProbabilities, &R);
        PredictAgain(this, &R, TrainingPredictions, TrainingProbabilities, nullptr);
      }
      int cvMinimum = -1, cvChosen = -1;
      if (method == VALIDATION_CROSS_VALIDATION &&
          !CrossValidateBoostSeries(this, settings, &R, series, series->TreeCount, &cvMinimum,
                                    &cvChosen))
        growthFailure = RESULT_OUT_OF_MEMORY;
      else if (haveValidation)
      {
        // The build leaves the scores of the hold-out rows in the training arrays, so they are
        // copied from there and not predicted again.
        CopyRows(V, TrainingPredictions, ValidationPredictions);
        CopyRows(V, TrainingProbabilities, ValidationProbabilities);
        ValidationRows = V;
        ValidationRows.Resize(RowCount);
      }
      // The series length: the minimum of the training curve, and of the
      // hold-out or cross-validated curve with the chosen length.
      const int L = series->TreeCount;
      const bool smoothing = BoostSmoothSpikes && (method == VALIDATION_CROSS_VALIDATION || ValidationHoldsOutRows(method));
      // Without smoothing, or with a setting of 1 point or less, the window is 1.
      const int window = smoothing && BoostSmoothSpikesPoints > 1 ? BoostSmoothSpikesPoints : 1;
      const bool pruning = BoostPruneSeries == 1;
      const double tolerance = BoostUsePruneTolerance && pruning ? BoostPruneTolerance : 0.0;
      int minimum = 0, chosen = 0;
      ChooseOnCurve(this, series->TreeStats, CurveIndex(this), L, 0.0, window, &minimum, &chosen);
      // Turns a position into a tree count: position 0 is a series of one tree.
      lengths.TrainingMinimum = minimum + 1;
      if (ValidationHoldsOutRows(method) && haveValidation)
      {
        // The same error measure, now on the hold-out rows. The call overwrites minimum and
        // chosen, so the training length must already be saved.
        ChooseOnCurve(this, series->TreeStats, STAT_VALIDATION + CurveIndex(this), L, tolerance,
                      window, &minimum, &chosen);
        lengths.ValidationMinimum = minimum + 1;
        lengths.Pruned = pruning ? chosen + 1 : -1;
      }
      else if (method == VALIDATION_CROSS_VALIDATION && cvMinimum >= 0)
      {
        lengths.ValidationMinimum = cvMinimum + 1;
        // -1 means that no pruned length was chosen.
        lengths.Pruned = pruning ? cvChosen + 1 : -1;
      }
      TrainingOptimalSize = lengths.TrainingMinimum;
      ValidationOptimalSize = lengths.ValidationMinimum;
      SelectedModelSize = lengths.Pruned;
      if (!CheckStop() && growthFailure == RESULT_SUCCESS)
      {
        WriteSeriesSizeSummary(this, series, lengths, settings.PredictorsPerSplit, method);
        // A chosen length equal to L needs no pruning, so the trees and the predictions stay as
        // they are.
        if (lengths.Pruned >= 1 && lengths.Pruned < L && pruning)
        {
          SetActivityText("Pruning the series to %d trees", lengths.Pruned);
          // With more than two categories there is one series per category, and a row's scores are
          // compared across them, so all are cut to the same length.
          for (TreeBoostSeries* s = series; s; s = s->Next)
            s->TruncateTrees(lengths.Pruned);
          SetActivityText("Recalculating target values using pruned series");
          if (threshold)
          {
            // Two passes are needed: this one gives the probabilities of the pruned series, the
            // threshold is computed from them, and the next pass chooses the categories with that
            // threshold.
            PredictAgain(this, &R, TrainingPredictions, TrainingProbabilities, nullptr);
            ComputeProbabilityThreshold(MisclassificationMode, LiftGainCategory,
                                        TrainingProbabilities, &R);
          }
          PredictAgain(this, &R, TrainingPredictions, TrainingProbabilities, nullptr);
          if (method == VALIDATION_CROSS_VALIDATION && BoostCvAfterPruning)
          {
            // Cleared so that the counts of the first cross-validation do not mix with those of
            // the second.
            if (ValidationConfusion)
              ValidationConfusion->Clear(0);
            // The lengths are already fixed, so the positions this second run returns are not
            // used.
            if (!CrossValidateBoostSeries(this, settings, &R, series, lengths.Pruned, &cvMinimum,
                                          &cvChosen))
              growthFailure = RESULT_OUT_OF_MEMORY;
          }
          else if (ValidationHoldsOutRows(method) && haveValidation)
          {
            SetActivityText("Re-evaluating the pruned series using validation data");
            // Without this the validation arrays would still hold the results of the unpruned
            // series.
            PredictAgain(this, &V, ValidationPredictions, ValidationProbabilities, nullptr);
          }
        }
      }
      // Checked again because pruning and the second cross-validation may have been stopped or
      // have failed.
      if (!CheckStop() && growthFailure == RESULT_SUCCESS)
      {
        *finishTime = GetLocalDateTime();
        WriteSeriesValidationReport(this, series, &R, method);
        // Runs after any pruning and before the importance is written.
        ComputeSeriesImportance(this, series);
        if (settings.CvImportance)
          CombineFoldImportance(this, true);
        WriteSeriesImportance(this, false);
        if (settings.CvImportance)
          WriteSeriesImportance(this, true);
        built = true;
      }
    }
  }
  if (growthFailure != RESULT_SUCCESS && !CheckStop())
  {
    // A tree of the series, of a trial series or of a fold's series could
    // not be grown: the build ends without a model.
    ReportPrintf(this, "\n--> Error: %s\n\n", ResultCodeText(RESULT_OUT_OF_MEMORY));
    SetBuildFailure(RESULT_OUT_OF_MEMORY);
    built = false;
  }
  else if (!memory && series == nullptr && !CheckStop() && N >= 2 * minNode)
    ReportPrintf(this, "\n--> Error: %s\n\n", ResultCodeText(RESULT_OUT_OF_MEMORY));
  // A stop that arrives after built was set still turns the run into an aborted one.
  const bool stopped = CheckStop();
  if (stopped)
  {
    ReportPrintf(this, "\n ====>  The analysis was aborted.\n\n");
    SetBuildFailure(RESULT_ABORTED);
    built = false;
  }
  if (!built)
  {
    // A stopped or failed build leaves no model to predict or save.
    DeleteSeriesList(BoostSeries);
    // Reset after the delete, so the loop below and later users of the project find no series
    // instead of a freed one.
    BoostSeries = nullptr;
    *finishTime = GetLocalDateTime();
  }
  // Statistics are released only now, because the length choice above reads them.
  for (TreeBoostSeries* s = BoostSeries; s; s = s->Next)
    s->FreeStatistics();
  FreeCatGroupVectors();
  FreeAllCatGroups();
  NotifyAnalysisFinished();
  DestroyStatus();
  return built;
}
