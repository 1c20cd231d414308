// The analysis run of a decision tree forest: training and hold-out rows,
// the data preparation, the forest build, its importance and the report.
#include <cmath>
#include <cstdlib>
#include <new>

#include "foundation/DateTime.h"
#include "platform/MessagePump.h"
#include "foundation/WeightedQuantile.h"
#include "models/trees/forest/ForestBuild.h"
#include "models/trees/forest/ForestClass.h"
#include "models/trees/forest/ForestImportance.h"
#include "models/trees/forest/ForestReport.h"
#include "models/trees/core/TreeBuildRows.h"
#include "project/AnalysisRun.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/ResultTables.h"
#include "project/StatusClass.h"
#include "project/ValidationMethods.h"
#include "project/VarClass.h"

namespace
{

// The rows of a set in row order (new array (malloc), or null).
int* ListRows(const BitSet& rows, int* count)
{
  *count = rows.CountSetBits(0, -1);
  // At least one place is allocated, so an empty set still gives a non-null list and a null result
  // means only that memory ran out. The count is set in either case.
  int* list = static_cast<int*>(malloc(sizeof(int) * (*count > 0 ? *count : 1)));
  int k = 0;
  // Starting from -1 lets row 0 be found, and a negative result ends the walk. The test of the
  // list comes first, so nothing is stored when the allocation failed.
  for (int row = rows.NextSetBit(-1); list && row >= 0; row = rows.NextSetBit(row))
    list[k++] = row;
  return list;
}

// The mode of a categorical predictor's present values (by weight), written
// over its missing cells.
void FillMissingWithMode(ProjectClass* project, VarClass* variable)
{
  const int n = variable->CategoryCount;
  double* weights = static_cast<double*>(calloc(n > 0 ? n : 1, sizeof(double)));
  if (!weights)
    return;
  for (int row = 0; row < project->RowCount; row++)
  {
    double v = project->GetDataValue(row, variable->Column);
    // The range test protects the index below: with 3 categories only the codes 0, 1 and 2 are
    // counted.
    if (v != project->MissingValueCode && v >= 0 && v < n)
      weights[(int)v] += project->GetCategoryRowWeight(row);
  }
  int mode = 0;
  // The strict comparison gives ties to the lowest category: weights 2, 5, 5 choose category 1.
  // When no present value carries weight, category 0 stands.
  for (int k = 1; k < n; k++)
    if (weights[k] > weights[mode])
      mode = k;
  free(weights);
  for (int row = 0; row < project->RowCount; row++)
    if (project->GetDataValue(row, variable->Column) == project->MissingValueCode)
      project->SetDataValue(row, variable->Column, mode);
  // The column's cells have changed, so the variable is set up again from the filled values.
  project->SetupCategoricalVariable(variable);
}

// The weighted median of a continuous predictor's present values, written
// over its missing cells.
void FillMissingWithMedian(ProjectClass* project, VarClass* variable)
{
  const int rows = project->RowCount;
  double* values = static_cast<double*>(malloc(sizeof(double) * (rows > 0 ? rows : 1)));
  double* weights = static_cast<double*>(malloc(sizeof(double) * (rows > 0 ? rows : 1)));
  BitSet present(rows > 0 ? rows : 1);
  if (values && weights)
  {
    for (int row = 0; row < rows; row++)
    {
      values[row] = project->GetDataValue(row, variable->Column);
      weights[row] = project->GetCategoryRowWeight(row);
      // A missing row keeps its code in the values array as an ordinary number. The set of present
      // rows goes to the quantile along with the arrays to tell the two apart.
      if (values[row] != project->MissingValueCode)
        present.SetBitGrowing(row, 0);
    }
    double median = WeightedQuantile(0.5, values, weights, &present, false, -1, nullptr, false);
    // The test reads the copied values, which still show the cells as they were before the fill.
    for (int row = 0; row < rows; row++)
      if (values[row] == project->MissingValueCode)
        project->SetDataValue(row, variable->Column, median);
    project->SetupContinuousCategories(variable, false);
  }
  free(values);
  free(weights);
}

// The predictors per split of the forest's method.
int ChoosePredictorCount(ProjectClass* project, const ForestSettings& settings,
                         const ForestRows& rows, int P)
{
  // The fixed count applies unless the control is 2 or 3. Control 2 takes the square root rounded
  // down, so 30 predictors give 5.
  int N = project->ForestFixedPredictors;
  if (project->ForestPredictorControl == 2)
    N = (int)sqrt((double)P);
  else if (project->ForestPredictorControl == 3)
  {
    N = SearchRandomPredictorCount(project, settings, rows, P, project->TrainingPredictions,
                                   project->TrainingProbabilities);
    // The count found replaces the project's fixed count, before the limits below are applied.
    project->ForestFixedPredictors = N;
  }
  // The result is kept within 1 to P: a fixed count of 10 with 4 predictors gives 4, and with no
  // predictors the answer is still 1.
  if (N > P)
    N = P;
  return N < 1 ? 1 : N;
}

} // namespace

// Fills the missing cells of the predictors in place, with the mode for a categorical one and the
// median for a continuous one; other variables are left alone. The result tells the caller whether
// a predictor with missing cells was met.
bool FillMissingWithMedians(ProjectClass* project)
{
  bool any = false;
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    if (!v->IsPredictor())
      continue;
    bool missing = false;
    for (int row = 0; row < project->RowCount && !missing; row++)
      missing = project->GetDataValue(row, v->Column) == project->MissingValueCode;
    if (!missing)
      continue;
    any = true;
    if (v->IsCategorical)
      FillMissingWithMode(project, v);
    else
      FillMissingWithMedian(project, v);
  }
  return any;
}

// Runs the steps in a fixed order: choose rows, fill missing values, make weights, settle the
// predictor count, build, compute importance, report. A failed step clears `sound`, which skips
// the later work but still reaches the error message and the shared clean-up at the end.
bool ProjectClass::BuildForestModel(BitSet* analysisRows, double* finishTime)
{
  CreateStatus(MODEL_FOREST);
  ClearModels();
  bool sound = FillRowArray(this, &TrainingPredictions, MissingValueCode) &&
               FillRowArray(this, &ValidationPredictions, MissingValueCode) &&
               FillRowArray(this, &TrainingProbabilities, 0.0) &&
               FillRowArray(this, &ValidationProbabilities, 0.0) && ValidationRows.Resize(RowCount);
  ValidationRows.ClearAll();

  // Training and hold-out rows.
  const int method = ResolveValidationMethod(ForestValidationMethod);
  // A copy is narrowed to the training rows, so the caller's set is not changed by the selection.
  BitSet training(*analysisRows);
  BitSet holdout(RowCount > 0 ? RowCount : 1);
  holdout.ClearAll();
  if (!TimeSeriesMode)
    SelectHeldOutRows(this, method, ForestValidationPercent, &training, &holdout);
  else if (TimeSeriesValidateEnd)
    SelectTimeSeriesHoldoutRows(TimeSeriesValidationCount, 0, &holdout);
  SetAsideHoldoutRows(this, &training, holdout);

  ForestRows rows = {};
  // Borrowed from a local set, so `rows` must not be used after this function returns.
  rows.Training = &training;
  rows.List = ListRows(training, &rows.Count);
  // With nothing held out the list stays null and its count 0, which the next check accepts as
  // success.
  if (holdout.CountSetBits(0, -1) > 0)
    rows.HoldoutList = ListRows(ValidationRows, &rows.HoldoutCount);
  sound = sound && rows.List && (rows.HoldoutCount == 0 || rows.HoldoutList);

  // Too few rows: no forest.
  if (sound && rows.Count < 2 * ForestMinNodeToSplit)
  {
    // A minimum split size of 10 needs 20 training rows, so 19 end the run here. This exit does
    // its own clean-up, as the row weights do not exist yet.
    ReportPrintf(this, "There are only %d data rows available for analysis.\n", rows.Count);
    ReportPrintf(this, "At least %d rows are required to perform an analysis with a minimum split size of %d.\n",
                 2 * ForestMinNodeToSplit, ForestMinNodeToSplit);
    if (ValidationHoldsOutRows(method))
      ReportPrintf(this, "There are too few data rows to perform an analysis. You might be able to perform the analysis if you use out of bag (OOB) validation.\n");
    else
      ReportPrintf(this, "There are too few data rows to perform an analysis.\n");
    *finishTime = GetLocalDateTime();
    free(rows.List);
    free(rows.HoldoutList);
    NotifyAnalysisFinished();
    DestroyStatus();
    return false;
  }

  bool filled = false;
  if (sound && ForestMissingValues == 2)
    filled = FillMissingWithMedians(this);
  // Made after the fill, so the weights, the predictor search and the build all come after the
  // data's last change.
  if (sound)
    rows.BaseWeights = MakeForestRowWeights(this, rows);
  sound = sound && rows.BaseWeights;

  ForestSettings settings;
  settings.Trees = ForestTreeCount;
  settings.MaxLevels = ForestMaxLevels;
  settings.MinSplit = ForestMinNodeToSplit;
  settings.KeepStatistics = true;
  settings.Threads = ThreadCount > 1 ? ThreadCount : 1;
  const int P = CountForestPredictors(this);
  // Must follow the other settings, because the search under control 3 receives them. After a
  // failure the search is skipped, since its row lists or weights may be null.
  settings.Predictors = sound ? ChoosePredictorCount(this, settings, rows, P) : 1;

  if (sound)
  {
    SetActivityText("Creating decision tree forest with %d trees", ForestTreeCount);
    Forest = BuildForest(this, settings, rows, TrainingPredictions, TrainingProbabilities,
                         TrainingPredictions, TrainingProbabilities);
    sound = Forest != nullptr;
  }
  // Asked once, so the importance step, the zeroing of importance and the closing message all act
  // on the same answer. A stopped run that has a forest still gets its report.
  const bool stopped = CheckStop();
  // The importance expands the trees the forest keeps compact; without the
  // memory for them the build fails.
  if (sound && ForestImportanceMethod != 0 && !stopped)
  {
    SetActivityText("Computing variable importance");
    if (!ComputeForestImportance(this, Forest, rows))
    {
      // Clearing the pointer as well sends the run to the error branch and keeps the clean-up
      // below from touching a deleted forest.
      delete Forest;
      Forest = nullptr;
      sound = false;
    }
  }
  if (sound)
  {
    // Both pairs of arrays end up with the same figures for each row.
    for (int row = 0; row < RowCount; row++)
    {
      ValidationPredictions[row] = TrainingPredictions[row];
      ValidationProbabilities[row] = TrainingProbabilities[row];
    }
    if (ForestImportanceMethod == 0 || stopped)
      for (VarClass* v = Variables; v; v = v->Next)
        v->Importance = v->SecondImportance = 0;
    ForestMaxDepth = Forest->MaxDepth;
    // The average is cut to a whole number: 1000 splits in 300 trees give 3.
    ForestAverageSplits =
        Forest->TreeCount > 0 ? (int)(Forest->TotalSplits / Forest->TreeCount) : 0;
    *finishTime = GetLocalDateTime();
    SetActivityText("Generating the report");
    WriteForestReport(this, Forest, settings.Predictors, P, method, rows);
    if (filled)
      DataCurrent = false;
  }
  else
  {
    ReportPrintf(this, "\n--> Error: %s\n\n", ResultCodeText(RESULT_OUT_OF_MEMORY));
    SetBuildFailure(RESULT_OUT_OF_MEMORY);
    *finishTime = GetLocalDateTime();
  }
  if (stopped)
    ReportPrintf(this, "\n ====>  The analysis was aborted.\n\n");
  if (Forest)
  {
    // Released only after the importance and the report are done; the null pointer and zero row
    // count leave nothing pointing at freed memory.
    free(Forest->Statistics);
    Forest->Statistics = nullptr;
    Forest->StatisticsRows = 0;
  }
  free(rows.List);
  free(rows.HoldoutList);
  free(rows.BaseWeights);
  FreeCatGroupVectors();
  FreeAllCatGroups();
  NotifyAnalysisFinished();
  DestroyStatus();
  // A stopped run can still succeed, provided its forest holds at least one tree.
  return sound && Forest && Forest->TreeCount > 0;
}
