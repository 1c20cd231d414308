// Predictions of a GEP model over row sets, its validation (hold-out rows,
// V-fold cross-validation and leave-one-out with the fold models built on
// worker threads), permutation importance and the merge of the model-size
// rows of per-category expressions.
#include <cstdlib>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/Config.h"
#include "foundation/DataCache.h"
#include "foundation/HeapSort.h"
#include "foundation/StaticObjects.h"
#include "foundation/ThreadPool.h"
#include "models/gep/GepBuild.h"
#include "models/gep/GepModel.h"
#include "models/common/PermutationImportance.h"
#include "models/common/ClassifierRuns.h"
#include "models/common/SurrogateVariables.h"
#include "project/CrossValidationFolds.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/StatusClass.h"

namespace
{

// A target without categories counts as one, so buffers sized by this count are never empty and
// loops over categories run at least once.
int CategoryCount(ProjectClass* project)
{
  return project->TargetCategoryCount > 0 ? project->TargetCategoryCount : 1;
}

// Copies a whole row under a single hold of the cache lock, so another thread using the cache
// under that lock cannot come in between two columns. The buffer needs room for ColumnCount
// values. Without a cache no lock is taken.
void ReadRowValues(ProjectClass* project, int row, double* values, const char* lockName)
{
  DataCache* cache = project->Cache;
  if (cache)
    cache->Lock(lockName);
  for (int c = 0; c < project->ColumnCount; c++)
    values[c] = project->GetDataValue(row, c);
  if (cache)
    cache->Unlock();
}

// The squared error of one predicted row: over the categories' probabilities
// for a categorical target, else of the value.
double RowError(ProjectClass* project, double prediction, const double* p, double target)
{
  if (!project->TargetIsCategorical)
    return (prediction - target) * (prediction - target);
  // The target value serves as a zero-based category index. With p = 0.7, 0.2, 0.1 and target 0
  // the sum is 0.09 + 0.04 + 0.01 = 0.14; it is not divided by the number of categories here.
  double e = 0;
  for (int k = 0; k < CategoryCount(project); k++)
  {
    const double t = k == static_cast<int>(target) ? 1 : 0;
    e += (p[k] - t) * (p[k] - t);
  }
  return e;
}

// Must hold before LiftGainCategory is used as an index into the category probabilities.
bool FocusCategoryValid(ProjectClass* project)
{
  return project->LiftGainCategory >= 0 && project->LiftGainCategory < CategoryCount(project);
}

// Predicts one row into the per-row arrays (the focus probability of a
// categorical target); p receives the category probabilities.
double PredictRowInto(ProjectClass* project, GepModel* model, int row, double* values, double* p,
                      double* predictions, double* probabilities, const char* lockName)
{
  ReadRowValues(project, row, values, lockName);
  // The loop runs through CategoryCount inclusive, so p needs one element more than there are
  // categories. Clearing it keeps the previous row's probabilities out of this one.
  for (int k = 0; k <= CategoryCount(project); k++)
    p[k] = 0;
  const double prediction = PredictGep(project, model, values, model->Categorical ? p : nullptr);
  predictions[row] = prediction;
  // A row without a prediction leaves its probabilities entry as the caller set it; only the
  // missing code in predictions marks it.
  if (prediction != project->MissingValueCode && model->Categorical && probabilities &&
      FocusCategoryValid(project))
    probabilities[row] = p[project->LiftGainCategory];
  return prediction;
}

// Returns the weighted mean error of the rows that got a prediction; the others enter neither sum.
// Row errors 0.2 and 0.4 with weights 1 and 3 give (0.2 + 1.2) / 4 = 0.35. If the user stops the
// pass, the mean covers the rows done so far and later entries of the arrays stay untouched.
double PredictionPass(ProjectClass* project, const char* prefix, GepModel* model, BitSet* rows,
                      double* predictions, double* probabilities)
{
  std::vector<double> values(project->ColumnCount + 1), p(CategoryCount(project) + 1);
  const int total = rows->CountSetBits(0, -1);
  double W = 0, E = 0;
  int k = 0;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    k++;
    if (project->SetActivityText("%sComputing predicted value for row %d (%.0lf%%)", prefix, k,
                                 100.0 * k / (total > 0 ? total : 1)))
      break;
    const double prediction = PredictRowInto(project, model, r, values.data(), p.data(),
                                             predictions, probabilities, "ComputeGepPredictions");
    if (prediction == project->MissingValueCode)
      continue;
    const double w = project->GetCategoryRowWeight(r);
    W += w;
    E += w * RowError(project, prediction, p.data(), project->GetTargetValue(r));
  }
  // With no weight collected E is also 0, so the divisor 1 makes the result 0 instead of a
  // division by zero.
  return E / (W > 0 ? W : 1);
}

// The shared record of one cross-validation.
struct GepCvRun
{
  // One instance is shared by the worker threads through a pointer. Row results are stored by row
  // number and fold sums by fold number, while changes to Validated go through
  // CrossValidationLock.
  ProjectClass* Project;
  const char* Prefix;
  BitSet* Rows;
  BitSet* Validated;
  double* Predictions;
  double* Probabilities;
  CrossValidationFold* Folds;
  int FoldCount;
  // Sum of the row weights of each fold, with FoldError holding the matching undivided error sum.
  // Both must have FoldCount elements before the workers start, because folds store by index.
  std::vector<double> FoldWeight;
  std::vector<double> FoldError;
};

// Builds a model on the run's rows without this fold's rows, then predicts the fold's rows with
// it. Of 100 rows in 10 equal folds, 90 train and 10 are predicted. False means that no model
// could be built.
bool GepCrossValidateFold(GepCvRun* run, int fold)
{
  ProjectClass* project = run->Project;
  CrossValidationFold& f = run->Folds[fold];
  BitSet training(*run->Rows);
  training.AndNotWith(*f.Rows);
  // Folds running at the same time change the same bit set, so the update must not overlap with
  // another thread's.
  CrossValidationLock.Enter("GepCrossValidateFold");
  run->Validated->OrWith(*f.Rows);
  CrossValidationLock.Leave();
  GepModel* model =
      BuildGepModelOnRows(project, &training, nullptr, false, fold, run->FoldCount, true);
  if (!model)
    return false;
  std::vector<double> values(project->ColumnCount + 1), p(CategoryCount(project) + 1);
  double W = 0, E = 0;
  for (int r = f.Rows->NextSetBit(-1); r >= 0; r = f.Rows->NextSetBit(r))
  {
    if (project->Status && project->Status->IsStopped())
      break;
    ReadRowValues(project, r, values.data(), "GepCrossValidateFold");
    // The buffer is reused from row to row, and a model that is not categorical gets no pointer to
    // it, so it is reset here.
    for (double& v : p)
      v = 0;
    const double prediction =
        PredictGep(project, model, values.data(), model->Categorical ? p.data() : nullptr);
    // The lock covers the results and the bit change together. A row that was marked as validated
    // before the build loses its mark when it gets no prediction.
    CrossValidationLock.Enter("GepCrossValidateFold");
    run->Predictions[r] = prediction;
    if (prediction == project->MissingValueCode)
      run->Validated->ClearRange(r, r);
    else if (model->Categorical && run->Probabilities && FocusCategoryValid(project))
      run->Probabilities[r] = p[project->LiftGainCategory];
    CrossValidationLock.Leave();
    if (prediction == project->MissingValueCode)
      continue;
    const double w = project->GetCategoryRowWeight(r);
    W += w;
    if (project->Cache)
      project->Cache->Lock("GepCrossValidateFold2");
    const double target = project->GetTargetValue(r);
    if (project->Cache)
      project->Cache->Unlock();
    E += w * RowError(project, prediction, p.data(), target);
  }
  run->FoldWeight[fold] = W;
  run->FoldError[fold] = E;
  // The fold model belongs to this function and is used for this fold alone, so it is released
  // before the thread claims another.
  model->Free();
  delete model;
  return true;
}

// Each worker claims folds until ClaimNextFold returns a negative number or the analysis is
// stopped. The variable last carries state from one claim to the next, so it has to live outside
// the loop.
int GepCrossValidateWorker(void* data, int)
{
  GepCvRun* run = static_cast<GepCvRun*>(data);
  ProjectClass* project = run->Project;
  int last = -1;
  while (!(project->Status && project->Status->IsStopped()))
  {
    const int fold = ClaimNextFold(run->Folds, run->FoldCount, &last);
    if (fold < 0)
      break;
    // Called for failed folds as well; the result passed here is how the fold's outcome leaves the
    // worker, since the worker itself returns 0 in either case.
    FinishFold(&run->Folds[fold], GepCrossValidateFold(run, fold));
  }
  return 0;
}

// A positive configured limit wins over the processor count, then MostWorkerThreads caps it, and
// the result is at least 1. With MaxThreads 0 and 8 processors it is 8, unless the cap is lower.
int AllowedThreads()
{
  int threads = GlobalConfig.MaxThreads > 0 ? GlobalConfig.MaxThreads : GetProcessorCount();
  if (threads > MostWorkerThreads)
    threads = MostWorkerThreads;
  return threads > 0 ? threads : 1;
}

// The prediction error of the rows with one variable's values taken from
// the permuted rows.
double GepImportanceError(ProjectClass* p, GepModel* model, VarClass* permuted, int n,
                          const int* list, const int* shuffled)
{
  std::vector<double> values(p->ColumnCount + 1), probabilities(CategoryCount(p) + 1);
  const double missing = p->MissingValueCode;
  double E = 0, W = 0;
  for (int k = 0; k < n; k++)
  {
    if (k % 100 == 0 && p->SetActivityText("Predicting value for rows (%.0lf%%)", 100.0 * k / n))
      break;
    const int r = list[k];
    ReadRowValues(p, r, values.data(), "GepImportanceError");
    bool skip = false;
    for (VarClass* v = p->Variables; v && !skip; v = v->Next)
    {
      if (!v->IsPredictor() || v->CategoryCount < 2)
        continue;
      // Entry k of both lists belongs together: list[k] supplies the target, weight and other
      // variables, shuffled[k] only the value of the permuted variable.
      double x = v == permuted ? p->GetDataValue(shuffled[k], v->Column) : values[v->Column];
      if (x == missing)
      {
        // Mode 1 puts in the variable's default and mode 2 a surrogate, taken from the row the
        // value came from, so the permuted variable uses the shuffled row. In other modes one
        // missing predictor drops the row from the error.
        if (p->GepMissingValues == 1)
          x = v->DefaultValue;
        else if (p->GepMissingValues == 2)
          x = p->GetSurrogateValue(v == permuted ? shuffled[k] : r, v, true);
        else
          skip = true;
      }
      values[v->Column] = x;
    }
    if (skip)
      continue;
    for (double& v : probabilities)
      v = 0;
    const double prediction =
        PredictGep(p, model, values.data(), model->Categorical ? probabilities.data() : nullptr);
    if (prediction == missing)
      continue;
    const double w = p->GetCategoryRowWeight(r);
    const double y = p->GetTargetValue(r);
    E += w * RowError(p, prediction, probabilities.data(), y);
    // RowError sums over the categories, so counting the weight once per category yields the mean
    // per category. A single row of weight 1 with error 0.14 over three categories gives about
    // 0.047, where PredictionPass would give 0.14.
    W += model->Categorical ? w * CategoryCount(p) : w;
  }
  return E / (W > 0 ? W : 1);
}

// Orders by size and then by spare, which holds the category, so the rows of one size stand
// together with their categories ascending.
int CompareSizeRows(const void* a, const void* b, void*, void*)
{
  const ModelSizeRow* x = static_cast<const ModelSizeRow*>(a);
  const ModelSizeRow* y = static_cast<const ModelSizeRow*>(b);
  if (x->size != y->size)
    return x->size < y->size ? -1 : 1;
  if (x->spare != y->spare)
    return x->spare < y->spare ? -1 : 1;
  return 0;
}

} // namespace

double ComputeGepClassPredictions(ProjectClass* project, const char* prefix, GepModel* model,
                                  BitSet* rows, double* predictions, double* probabilities)
{
  return PredictionPass(project, prefix, model, rows, predictions, probabilities);
}

// The null pointer makes PredictRowInto skip storing focus probabilities, even for a categorical
// model.
double ComputeGepPredictions(ProjectClass* project, const char* prefix, GepModel* model,
                             BitSet* rows, double* predictions)
{
  return PredictionPass(project, prefix, model, rows, predictions, nullptr);
}

double ComputeGepPredictionsByTarget(ProjectClass* project, const char* prefix, GepModel* model,
                                     BitSet* rows, double* predictions, double* probabilities)
{
  if (project->TargetIsCategorical)
    return ComputeGepClassPredictions(project, prefix, model, rows, predictions, probabilities);
  return ComputeGepPredictions(project, prefix, model, rows, predictions);
}

// Trains on a copy of the analysis rows, so the caller's set stays whole, but edits
// validationRows: a row that gets no prediction is taken out. False means that no model was built,
// and validationRows is then unchanged.
bool ValidateGepHoldout(ProjectClass* project, BitSet* analysisRows, BitSet* validationRows,
                        double* predictions, double* probabilities)
{
  BitSet training(*analysisRows);
  training.AndNotWith(*validationRows);
  project->SetStageText("Validating using hold-out validation data");
  GepModel* model = BuildGepModelOnRows(project, &training, nullptr, false, 0, 0, false);
  if (!model)
    return false;
  std::vector<double> values(project->ColumnCount + 1), p(CategoryCount(project) + 1);
  const int total = validationRows->CountSetBits(0, -1);
  int k = 0;
  for (int r = validationRows->NextSetBit(-1); r >= 0; r = validationRows->NextSetBit(r))
  {
    k++;
    if (project->SetActivityText("Computing predicted value for row %d (%.0lf%%)", k,
                                 100.0 * k / (total > 0 ? total : 1)))
      break;
    const double prediction = PredictRowInto(project, model, r, values.data(), p.data(),
                                             predictions, probabilities, "GepCrossValidateFold");
    if (prediction == project->MissingValueCode)
      validationRows->ClearRange(r, r);
  }
  model->Free();
  delete model;
  return true;
}

// The arrays need RowCount elements, and validationRows is emptied and refilled by the folds. True
// requires that every fold finished without failure.
bool CrossValidateGep(ProjectClass* project, const char* prefix, int folds, BitSet* rows,
                      BitSet* validationRows, double* predictions, double* probabilities)
{
  const int n = rows->CountSetBits(0, -1);
  if (n < 2)
  {
    ReportPrintf(project, "There are too few rows to do cross-validation.\n");
    return false;
  }
  validationRows->Resize(project->RowCount);
  validationRows->ClearAll();
  // Rows that no fold reaches keep the missing code, so they cannot be mistaken for predicted
  // ones.
  for (int i = 0; i < project->RowCount; i++)
  {
    predictions[i] = project->MissingValueCode;
    if (probabilities && project->TargetIsCategorical)
      probabilities[i] = 0;
  }
  CrossValidationFold* array = nullptr;
  // There can be no more folds than rows: 10 folds asked for 6 rows become 6, which leaves out one
  // row at a time.
  const int count = project->CreateCrossValidationFolds(rows, &array, folds < n ? folds : n, 0);
  if (!array || count <= 0)
    return false;
  // The values are matched to the fields by position, so this list must follow the order of
  // declaration in GepCvRun.
  GepCvRun run{project, prefix, rows, validationRows, predictions, probabilities, array, count,
               std::vector<double>(count, 0.0), std::vector<double>(count, 0.0)};
  const int threads = AllowedThreads();
  {
    // The workers hold a pointer to run, which lives on this stack frame, so they have to be
    // finished before the function goes on to free the folds and return.
    ThreadPool pool;
    pool.Create(threads < count ? threads : count, GepCrossValidateWorker,
                GlobalConfig.GetExecutionPriority());
    pool.StartAll(&run, 0, true);
    // The waiting thread shows the folds that are running.
    RunningFoldsReport report = {project, array, count, prefix};
    pool.WaitAll(ReportRunningFolds, &report);
    ReportRunningFolds(&report);
    pool.StopAll(true);
    pool.DestroyAll();
  }
  bool ok = true;
  for (int i = 0; i < count; i++)
    if (array[i].Failed || !array[i].Finished)
      ok = false;
  FreeCrossValidationFolds(array, count);
  return ok;
}

void ComputeGepImportance(ProjectClass* p, GepModel* model, BitSet* rows)
{
  // The shared routine supplies the variable and the two row lists; the lambda adds the project
  // and model and returns the error for that variable.
  ComputePermutationImportance(p, rows, [p, model](VarClass* v, int n, const int* list,
                                                   const int* permuted) {
    return GepImportanceError(p, model, v, n, list, permuted);
  });
}

// Replaces the error of each category's row by the share-weighted sum of the latest errors of all
// categories. With shares 0.6 and 0.4, rows (size 1, category 0, 0.5), (1, 1, 0.3), (2, 0, 0.4)
// become 0.30, 0.42 and 0.36. A category without a row so far adds 0.
void MergeGepModelSizeRows(ProjectClass* project, BitSet* rows, ModelSizeRow* sizeRows, int count)
{
  if (!sizeRows || count <= 0)
    return;
  // The merge carries errors forward from row to row, so the rows must be in size order first.
  HeapSortRecords(sizeRows, sizeof(ModelSizeRow), count, CompareSizeRows, nullptr, nullptr);
  const int categories = CategoryCount(project);
  std::vector<double> share(categories, 0.0), current(categories, 0.0);
  double total = 0;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    const double y = project->GetTargetValue(r);
    if (y == project->MissingValueCode)
      continue;
    const int c = static_cast<int>(y);
    if (c < 0 || c >= categories)
      continue;
    const double w = project->GetCategoryRowWeight(r);
    share[c] += w;
    total += w;
  }
  for (double& s : share)
    s /= total > 0 ? total : 1;
  for (int i = 0; i < count; i++)
  {
    ModelSizeRow& row = sizeRows[i];
    // A row without an error keeps the missing code and leaves the errors carried forward
    // unchanged.
    if (row.trainingError == project->MissingValueCode)
      continue;
    const int c = static_cast<int>(row.spare);
    if (c >= 0 && c < categories)
      current[c] = row.trainingError;
    double merged = 0;
    for (int k = 0; k < categories; k++)
      merged += share[k] * current[k];
    row.trainingError = merged;
  }
}
