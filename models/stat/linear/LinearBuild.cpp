// The build of a linear regression (model type 14): training and
// validation rows, the model of the training rows and its coefficient
// report, hold-out, V-fold and leave-one-out validation (folds on worker
// threads, as many at once as memory allows), permutation importance and
// the result sections. A validation model that cannot be built fails the
// build with its result code.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/AllocationFailure.h"
#include "foundation/BitSet.h"
#include "foundation/Config.h"
#include "foundation/DataCache.h"
#include "foundation/DateTime.h"
#include "foundation/MatrixHelpers.h"
#include "foundation/MersenneRandom.h"
#include "foundation/StaticObjects.h"
#include "foundation/ThreadPool.h"
#include "models/common/ClassifierRuns.h"
#include "models/stat/linear/LinearModel.h"
#include "models/common/StatReports.h"
#include "project/AnalysisRun.h"
#include "project/CrossValidationFolds.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/ResultTables.h"
#include "project/StatusClass.h"
#include "project/ValidationMethods.h"

namespace
{

// Columns up to this many are read into a buffer on the stack.
const int StackColumns = 300;

// The values of every column of a row (under the data cache's lock).
void ReadRowValues(ProjectClass* project, int row, double* values)
{
  // The lock is held for the whole row, so folds on other threads that read through this function
  // wait rather than mix their cache use with this one. A project without a cache needs no lock
  // here.
  DataCache* cache = project->Cache;
  if (cache)
    cache->Lock("LinearCrossValidateFold");
  for (int c = 0; c < project->ColumnCount; c++)
    values[c] = project->GetDataValue(row, c);
  if (cache)
    cache->Unlock();
}

// Scratch room for one row's values.
class RowBuffer
{
public:
  // Up to StackColumns columns use the array inside the object and need no allocation. Beyond that
  // the room comes from malloc, and Get returns null if it failed, so callers test it before use.
  explicit RowBuffer(int columns)
      : heap(columns > StackColumns ? static_cast<double*>(malloc(sizeof(double) * columns))
                                    : nullptr),
        values(columns > StackColumns ? heap : stack)
  {
  }
  ~RowBuffer() { free(heap); }
  double* Get() { return values; }

private:
  double stack[StackColumns];
  // The heap pointer must stay declared before values: members are initialised in the order of
  // declaration, and values is set from heap.
  double* heap;
  double* values;
};

// Predicts one row into the arrays: the prediction, and for a categorical
// target the probability of the lift/gain category. False when the
// prediction is missing.
bool PredictInto(ProjectClass* project, LinearModel* model, int row, double* values,
                 double* predictions, double* probabilities)
{
  // A continuous target has no categories; the size of 1 keeps the array valid, though in that
  // case PredictLinear is given null in its place.
  const int n = project->TargetCategoryCount > 0 ? project->TargetCategoryCount : 1;
  double stackP[StackColumns];
  double* p = n <= StackColumns ? stackP : static_cast<double*>(malloc(sizeof(double) * n));
  double prediction = PredictLinear(project, model, values, model->Classification ? p : nullptr);
  // The result is stored even when it is the missing code, so the array itself shows which rows
  // have no prediction. The return value tells the validation code the same.
  predictions[row] = prediction;
  bool present = prediction != project->MissingValueCode;
  // A probability is stored just for a present prediction and a lift/gain category within the
  // target's range; otherwise the entry keeps its earlier value.
  if (present && model->Classification && probabilities && p &&
      project->LiftGainCategory >= 0 && project->LiftGainCategory < n)
    probabilities[row] = p[project->LiftGainCategory];
  if (p != stackP)
    free(p);
  return present;
}

// Predicts every row of a set into the arrays on the analysis thread; the
// activity text of each row starts with prefix.
void PredictRowsInto(ProjectClass* project, const char* prefix, LinearModel* model, BitSet* rows,
                     double* predictions, double* probabilities)
{
  // The rows are predicted in ascending order through one reused buffer. After a stop, entries of
  // the rows not yet reached keep their earlier values, so callers check for a stop before they
  // use the arrays.
  RowBuffer buffer(project->ColumnCount);
  if (!buffer.Get())
    return;
  const int total = rows->CountSetBits(0, -1);
  int k = 0;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    k++;
    project->SetActivityText("%sComputing predicted value for row %d (%.0lf%%)", prefix, k,
                             100.0 * k / (total > 0 ? total : 1));
    if (project->CheckStop())
      break;
    ReadRowValues(project, r, buffer.Get());
    PredictInto(project, model, r, buffer.Get(), predictions, probabilities);
  }
  project->SetActivityText("%s", "");
}

// Hold-out validation (and the last rows of a time series): the model of
// the training rows predicts the validation rows; a row without a
// prediction is not validated. 0, or the result code of a validation model
// that could not be built.
int ValidateLinearHoldout(ProjectClass* project, BitSet* analysisRows, BitSet* validationRows)
{
  // Taking the validation rows out of a copy keeps them from training the model that predicts
  // them, and leaves the caller's set as it was. It makes no difference if the caller had already
  // removed them.
  BitSet training(*analysisRows);
  training.AndNotWith(*validationRows);
  project->SetStageText("Validating using hold-out validation data");
  // Starts with a general failure code, so the caller sees a failure even if the builder sets no
  // code of its own.
  int failure = RESULT_BUILD_FAILED;
  LinearModel* model = BuildLinearEquations(project, &training, false, false, &failure);
  if (!model)
  {
    // With the set emptied, no row passes for validated after the failure.
    validationRows->ClearAll();
    ReportPrintf(project, "\nError: Unable to build the model for the validation data, so the model cannot be validated.\n");
    return failure;
  }
  RowBuffer buffer(project->ColumnCount);
  const int total = validationRows->CountSetBits(0, -1);
  int k = 0;
  for (int r = validationRows->NextSetBit(-1); buffer.Get() && r >= 0;
       r = validationRows->NextSetBit(r))
  {
    k++;
    project->SetActivityText("Computing predicted value for row %d (%.0lf%%)", k,
                             100.0 * k / (total > 0 ? total : 1));
    if (project->CheckStop())
      break;
    ReadRowValues(project, r, buffer.Get());
    // Clearing the current row does not disturb the walk, since NextSetBit(r) looks for the next
    // row after r. What remains in the set are the rows with a prediction, plus any not reached
    // after a stop.
    if (!PredictInto(project, model, r, buffer.Get(), project->ValidationPredictions,
                     project->ValidationProbabilities))
      validationRows->ClearRange(r, r);
  }
  delete model;
  project->SetActivityText("%s", "");
  // A stopped run also returns success; BuildLinearModel tests for the stop itself before it goes
  // on.
  return RESULT_SUCCESS;
}

// The shared record of one cross-validation.
struct LinearCvRun
{
  // The record and what it points to belong to CrossValidateLinear and must outlive the worker
  // threads. Rows is just read by the folds, Validated is changed under CrossValidationLock, and
  // Failures has a separate entry for each fold.
  ProjectClass* Project;        // the project (borrowed)
  BitSet* Rows;                 // rows being cross-validated
  BitSet* Validated;            // rows that received a prediction
  CrossValidationFold* Folds;   // the folds
  int FoldCount;                // folds
  int* Failures;                // per fold, the result code of a fold that failed (0 none)
};

// One fold: the model of the other rows predicts the fold's rows. A fold
// whose model could not be built validates none of its rows and keeps the
// result code of its failure.
bool RunLinearCvFold(LinearCvRun* run, int fold)
{
  // Each fold works on its own copy of the row set, so folds running at the same time do not
  // disturb the shared Rows. The model lives just for this call; what remains are the predictions,
  // the validated bits and possibly a failure code.
  ProjectClass* project = run->Project;
  CrossValidationFold& f = run->Folds[fold];
  BitSet training(*run->Rows);
  training.AndNotWith(*f.Rows);
  LinearModel* model;
  int failure = RESULT_BUILD_FAILED;
  {
    // The fold's design and fit are newmat work on a worker thread.
    NewmatSection section;
    // The inner block closes the newmat section as soon as the fit is done, so it is not held
    // through the row predictions that follow.
    model = BuildLinearEquations(project, &training, false, true, &failure);
  }
  if (!model)
  {
    run->Failures[fold] = failure;
    return false;
  }
  RowBuffer buffer(project->ColumnCount);
  bool ok = buffer.Get() != nullptr;
  for (int r = f.Rows->NextSetBit(-1); ok && r >= 0; r = f.Rows->NextSetBit(r))
  {
    // A stop is not a failure: the loop ends, the fold returns true, and its remaining rows stay
    // unvalidated.
    if (IsRunStopped(project))
      break;
    ReadRowValues(project, r, buffer.Get());
    // The row is read before this lock is taken, so the cache lock and this one are not nested
    // here. Marking a row changes a set shared by the folds, and without the lock two threads
    // could lose one another's marks.
    CrossValidationLock.Enter("LinearCvFold");
    if (PredictInto(project, model, r, buffer.Get(), project->ValidationPredictions,
                    project->ValidationProbabilities))
      run->Validated->SetRange(r, r);
    CrossValidationLock.Leave();
  }
  delete model;
  // No buffer means no row was predicted, so the fold counts as failed although its model was
  // built.
  if (!ok)
    run->Failures[fold] = RESULT_OUT_OF_MEMORY;
  return ok;
}

// Each worker keeps claiming folds until a negative number says that none is left. The stop is
// tested between folds, and FinishFold receives the outcome along with the fold, which is how a
// failure gets back to CrossValidateLinear.
int LinearCvWorker(void* data, int)
{
  LinearCvRun* run = static_cast<LinearCvRun*>(data);
  int last = -1;
  while (!IsRunStopped(run->Project))
  {
    const int fold = ClaimNextFold(run->Folds, run->FoldCount, &last);
    if (fold < 0)
      break;
    FinishFold(&run->Folds[fold], RunLinearCvFold(run, fold));
  }
  return 0;
}

// The project's own setting comes first, then the global one, then the number of processors, and 1
// if none of them is positive. With both settings at 0 on eight processors the answer is 8.
int AllowedThreads(ProjectClass* project)
{
  int threads = project->ThreadCount > 0 ? project->ThreadCount : GlobalConfig.MaxThreads;
  if (threads <= 0)
    threads = GetProcessorCount();
  return threads > 0 ? threads : 1;
}

// Folds that may run at once: no more than the threads, and no more than
// the memory the process can still take holds the fits of (each fold's
// fit of about `rows` design rows at its peak, with room to spare); at
// least one.
int FoldsAtOnce(ProjectClass* project, int threads, int rows)
{
  // With 10 GB available and 3 GB per fold, eight threads are cut to 3. With 2 GB the quotient is
  // 0 and is raised to 1, which makes CrossValidateLinear run the folds serially.
  const long long available = GetAvailableMemoryBytes();
  // The estimate is doubled as a reserve. A continuous or two-category target counts as one
  // output, while a target of five categories counts as five.
  const long long perFold =
      2 * LinearFitPeakBytes(rows, project->ColumnCount + 1,
                             project->TargetCategoryCount > 2 ? project->TargetCategoryCount : 1);
  // A memory figure or estimate of 0 or less gives no basis for a limit, so the thread count
  // stands. The quotient is compared before it is narrowed to int, so a very large one cannot
  // overflow.
  if (available <= 0 || perFold <= 0 || available / perFold >= threads)
    return threads;
  return available / perFold > 1 ? static_cast<int>(available / perFold) : 1;
}

// V-fold (or, with as many folds as rows, leave-one-out) cross-validation
// of a row set into the validation arrays. 0, or the result code of the
// first fold that failed (a fold that fails fails the validation, which is
// then said in the report).
int CrossValidateLinear(ProjectClass* project, int folds, BitSet* rows, BitSet* validated)
{
  // The arrays are reset, the folds are made, worker threads take them if two or more may run, and
  // a serial pass then deals with what is left. On success validated holds the rows that received
  // a prediction.
  const int n = rows->CountSetBits(0, -1);
  if (n < 2)
  {
    ReportPrintf(project, "There are too few rows to do cross-validation.\n");
    return RESULT_NO_ROWS;
  }
  validated->Resize(project->RowCount);
  validated->ClearAll();
  // Folds write just the rows they predict, so the arrays are reset first; otherwise rows without
  // a prediction would show values from an earlier run.
  for (int i = 0; i < project->RowCount; i++)
  {
    project->ValidationPredictions[i] = project->MissingValueCode;
    if (project->TargetIsCategorical)
      project->ValidationProbabilities[i] = 0;
  }
  CrossValidationFold* foldArray = nullptr;
  // The number of folds is capped at the number of rows. Leave-one-out relies on this: it asks for
  // RowCount folds, and a set of 40 rows gets a request for 40.
  const int count =
      project->CreateCrossValidationFolds(rows, &foldArray, folds < n ? folds : n, 0);
  // Zeroed memory means that no fold has failed yet.
  int* failures = count > 0 ? static_cast<int*>(calloc(count, sizeof(int))) : nullptr;
  if (!foldArray || count <= 0 || !failures)
  {
    FreeCrossValidationFolds(foldArray, count);
    free(failures);
    ReportPrintf(project, "\nError: Insufficient memory space is available to perform the analysis.\n");
    return RESULT_OUT_OF_MEMORY;
  }
  LinearCvRun run = {project, rows, validated, foldArray, count, failures};
  int threads = AllowedThreads(project);
  // The thread count is first cut to the number of folds and then by memory: 8 threads and 5 folds
  // ask for at most 5. A single thread skips the estimate and goes straight to the serial loop.
  if (threads >= 2)
    threads = FoldsAtOnce(project, threads < count ? threads : count, n);
  if (threads >= 2)
  {
    project->SetStageText("Creating cross-validation folds");
    ThreadPool pool;
    pool.Create(threads < count ? threads : count, LinearCvWorker,
                GlobalConfig.GetExecutionPriority());
    pool.StartAll(&run, 0, true);
    RunningFoldsReport report = {project, foldArray, count, nullptr};
    pool.WaitAll(ReportRunningFolds, &report);
    ReportRunningFolds(&report);
    // The threads must be gone before the function continues, because run and report live in this
    // stack frame and the fold array is freed at the end.
    pool.StopAll(true);
    pool.DestroyAll();
  }
  // Serial run, and the folds no worker took; a failed fold ends the run.
  bool failed = false;
  // After a threaded run this loop mainly reads the outcome of the started folds. A fold that was
  // never claimed is run here on the calling thread, with its flags set just as a worker's fold
  // would have them.
  for (int i = 0; i < count && !failed && !project->CheckStop(); i++)
  {
    failed = foldArray[i].Failed != 0;
    if (foldArray[i].Started)
      continue;
    foldArray[i].Started = 1;
    project->SetStageText("Creating cross-validation fold %d of %d ", i + 1, count);
    foldArray[i].Failed = RunLinearCvFold(&run, i) ? 0 : 1;
    foldArray[i].Finished = 1;
    failed = foldArray[i].Failed != 0;
  }
  int result = RESULT_SUCCESS;
  // The search goes in fold order, so the lowest-numbered failed fold decides the result,
  // whichever thread ended first. After a stop no failure is reported.
  for (int i = 0; i < count && result == RESULT_SUCCESS; i++)
    if (foldArray[i].Failed && !project->CheckStop())
    {
      // A failed fold that left no code of its own still gives a non-zero result.
      result = failures[i] ? failures[i] : RESULT_BUILD_FAILED;
      ReportPrintf(project,
                   "\nError: Unable to build cross-validation fold %d of %d, so the model cannot be validated.\n",
                   i + 1, count);
    }
  FreeCrossValidationFolds(foldArray, count);
  free(failures);
  return result;
}

// The weighted error of the model over the listed rows with one
// variable's values taken from the shuffled rows.
double LinearPermutedError(ProjectClass* project, LinearModel* model, VarClass* permuted, int n,
                           const int* list, const int* shuffled)
{
  // With permuted null no variable matches it, so the same loop gives the base error. The shuffled
  // list must have the same length as list, since entry i of one is paired with entry i of the
  // other.
  RowBuffer buffer(project->ColumnCount);
  if (!buffer.Get())
    return 1;
  double* values = buffer.Get();
  const int categories = project->TargetCategoryCount > 0 ? project->TargetCategoryCount : 1;
  double* p = static_cast<double*>(malloc(sizeof(double) * categories));
  if (!p)
    return 1;
  double error = 0, total = 0;
  for (int i = 0; i < n; i++)
  {
    project->SetActivityText("Predicting value for rows (%.0lf%%)", 100.0 * i / n);
    const int r = list[i];
    bool skip = false;
    for (VarClass* v = project->Variables; v && !skip; v = v->Next)
    {
      if (!v->IsPredictor() || v->CategoryCount < 2)
        continue;
      // Just the permuted variable reads from the other row; the target, the weight and the
      // remaining predictors stay with row r. This breaks the variable's tie to the target but
      // keeps its own spread of values.
      const int source = v == permuted ? shuffled[i] : r;
      double x = project->GetDataValue(source, v->Column);
      if (x == project->MissingValueCode)
      {
        if (project->LinearMissingValues == 1)
          x = v->DefaultValue;
        else if (project->LinearMissingValues == 2)
          x = project->GetSurrogateValue(r, v, true);
        else
          skip = true;
      }
      values[v->Column] = x;
    }
    // A row with a missing value and no replacement adds to neither error nor total, so it does
    // not shift the mean.
    if (skip)
      continue;
    const double w = project->GetCategoryRowWeight(r);
    const double y = project->GetTargetValue(r);
    if (model->Classification)
    {
      double c = PredictLinear(project, model, values, p);
      if (c == project->MissingValueCode)
        continue;
      // The squared gap between probability and the 0 or 1 of the true category is averaged over
      // the categories. Probabilities 0.7 and 0.3 with the first category true give 0.09 + 0.09
      // over a total of 2, so 0.09 at weight 1.
      for (int k = 0; k < categories; k++)
      {
        double delta = static_cast<int>(y) == k ? 1.0 : 0.0;
        error += w * (delta - p[k]) * (delta - p[k]);
        total += w;
      }
    }
    else
    {
      double prediction = PredictLinear(project, model, values, nullptr);
      if (prediction == project->MissingValueCode)
        continue;
      error += w * (y - prediction) * (y - prediction);
      total += w;
    }
  }
  free(p);
  // The result is a weighted mean, so it does not depend on the scale of the weights. If no row
  // could be scored it is 1.
  return total > 0 ? error / total : 1;
}

// A variable's importance is the rise in error when its values are shuffled among the rows,
// divided by the largest such rise. The model is not refitted; the same one is scored once per
// variable.
void ComputeLinearImportance(ProjectClass* project, LinearModel* model, BitSet* rows)
{
  MersenneRandom random;
  random.Seed(43);
  // The shuffle depends on the project's seed, so a repeated build with the same seed and rows
  // shuffles the same way.
  random.Seed(project->SeedVariableImportance);
  project->SetStageText("Calculating importance of variables");
  project->SetStepText("Setting up data for importance calculation");
  project->SetActivityText("%s", "");
  const int n = rows->CountSetBits(0, -1);
  int* list = static_cast<int*>(malloc(sizeof(int) * (n > 0 ? n : 1)));
  int* shuffled = static_cast<int*>(malloc(sizeof(int) * (n > 0 ? n : 1)));
  // Clearing comes before the early return, so no importance from an earlier build survives when
  // there are no rows or no memory.
  for (VarClass* v = project->Variables; v; v = v->Next)
    v->Importance = 0;
  if (!list || !shuffled || n == 0)
  {
    free(list);
    free(shuffled);
    return;
  }
  int k = 0;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
    list[k++] = r;
  // Shuffling a copy of the list by swaps keeps each row in it exactly once, and no value comes
  // from outside the set. The one shuffle serves all the variables, so their errors are compared
  // on equal terms.
  memcpy(shuffled, list, sizeof(int) * n);
  for (int i = 0; i < n; i++)
  {
    int j = random.IntInRange(0, n - 1);
    int t = shuffled[i];
    shuffled[i] = shuffled[j];
    shuffled[j] = t;
  }
  project->SetStepText("Computing base error rate");
  // Scored with the unshuffled rows, this is the level that each variable's error is compared
  // with.
  const double base = LinearPermutedError(project, model, nullptr, n, list, shuffled);
  int done = 0;
  const int usable = project->UsablePredictorCount > 0 ? project->UsablePredictorCount : 1;
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    if (!v->IsPredictor() || v->CategoryCount < 2)
      continue;
    double percent = 100.0 * done / usable;
    char name[100];
    v->GetName(name, sizeof(name), false);
    project->SetStepText("%3.0lf%%:  Computing importance of %s", percent < 100 ? percent : 100,
                         name);
    double e = LinearPermutedError(project, model, v, n, list, shuffled);
    // A shuffle that happens to lower the error counts as 0, not as a negative importance. A base
    // of 0.20 and an error of 0.26 give 0.06.
    v->Importance = (e > base ? e : base) - base;
    done++;
    // After a stop the variables not yet reached keep 0, and the scaling below still runs over
    // those that were done.
    if (project->CheckStop())
      break;
  }
  double largest = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (v->Importance > largest)
      largest = v->Importance;
  // If no variable raised the error, dividing by 1 leaves the zeros as they are.
  if (largest <= 0)
    largest = 1;
  // Rises of 0.06 and 0.03 become 1 and 0.5.
  for (VarClass* v = project->Variables; v; v = v->Next)
    v->Importance /= largest;
  free(list);
  free(shuffled);
}

// The result sections of a categorical target.
void WriteLinearClassificationSections(ProjectClass* project, int method)
{
  // The training rows come from RunRowsCopy and the validated ones from ValidationRows, so both
  // sets and the prediction arrays must be final by now. Opening and closing XML tags enclose the
  // matching report parts, so their order has to be kept when a section is added.
  BitSet* training = &project->RunRowsCopy;
  BitSet* validated = &project->ValidationRows;
  ReportPrintf(project, "\n\n  %s\n\n", "============  Misclassification Tables  ============");
  ReportPrintf(project, " ---  Training Data  ---\n\n");
  XmlPrintf(project, "<misclassification>\n");
  XmlPrintf(project, "<trainingdata>\n");
  project->WriteMisclassificationTable(nullptr, project->TrainingPredictions, training,
                                       project->TrainingConfusion, false);
  XmlPrintf(project, "</trainingdata>\n");
  // The validation table is written just for methods that leave validated rows behind:
  // cross-validation, leave-one-out or held-out rows.
  if (method == VALIDATION_CROSS_VALIDATION || method == VALIDATION_LEAVE_ONE_OUT ||
      ValidationHoldsOutRows(method))
  {
    ReportPrintf(project, "\n ---  Validation Data  ---\n\n");
    XmlPrintf(project, "<validationdata>\n");
    project->WriteMisclassificationTable(nullptr, project->ValidationPredictions,
                                         validated, project->ValidationConfusion, true);
    XmlPrintf(project, "</validationdata>\n");
  }
  XmlPrintf(project, "</misclassification>\n");
  project->WriteConfusionMatrixReport();
  project->WriteSensitivitySpecificityReport(training, validated);
  // Calibration and the threshold report look at a single probability, that of the lift/gain
  // category, which describes the whole outcome just when there are two categories.
  if (project->TargetCategoryCount == 2)
  {
    ReportPrintf(project, "\n  %s\n", "============  Probability Calibration  ============");
    project->WriteCalibrationReport(training, project->TrainingPredictions,
                                    project->TrainingProbabilities,
                                    method != VALIDATION_NONE ? validated : nullptr,
                                    project->ValidationPredictions,
                                    project->ValidationProbabilities, project->LiftGainCategory,
                                    10, false);
    project->WriteProbabilityThresholdReport(training, validated);
  }
}

// Both halves use the term count of the full model, including the validation half, whose
// predictions came from other fits.
void WriteLinearRegressionSections(ProjectClass* project, LinearModel* model, int method)
{
  ReportPrintf(project, "\n\n  %s\n\n", "============  Analysis of Variance  ============");
  XmlPrintf(project, "<variance>\n");
  ReportPrintf(project, " ---  Training Data  ---\n\n");
  WriteRegressionStatistics(project, &project->RunRowsCopy, project->TrainingPredictions, false,
                            model->IdentifiedTermCount());
  if (method != VALIDATION_NONE)
  {
    ReportPrintf(project, "\n ---  Validation Data  ---\n\n");
    WriteRegressionStatistics(project, &project->ValidationRows, project->ValidationPredictions,
                              true, model->IdentifiedTermCount());
  }
  XmlPrintf(project, "</variance>\n");
}

} // namespace

// The name is not used for a categorical target, so the activity text carries no prefix.
void PredictLinearCategoryRows(ProjectClass* project, const char*, LinearModel* model,
                               BitSet* rows, double* predictions, double* probabilities)
{
  PredictRowsInto(project, "", model, rows, predictions, probabilities);
}

// A null name becomes an empty prefix, because it is printed with %s. No probabilities are asked
// for.
void PredictLinearValueRows(ProjectClass* project, const char* name, LinearModel* model,
                            BitSet* rows, double* predictions)
{
  PredictRowsInto(project, name ? name : "", model, rows, predictions, nullptr);
}

// The kind of target picks the route; for a continuous target the probabilities argument is
// ignored.
void PredictLinearRows(ProjectClass* project, const char* name, LinearModel* model, BitSet* rows,
                       double* predictions, double* probabilities)
{
  if (project->TargetIsCategorical)
    PredictLinearCategoryRows(project, name, model, rows, predictions, probabilities);
  else
    PredictLinearValueRows(project, name, model, rows, predictions);
}

// Prepares categories and replacements, splits the rows, fits on the training rows, predicts them,
// validates, and then writes the reports. The order matters: replacements must exist before rows
// are scored, and the validation arrays must be filled before the sections that read them.
bool ProjectClass::BuildLinearModel(BitSet* analysisRows, double* finishTime)
{
  CreateStatus(MODEL_LINEAR);
  SetStageText("Creating Linear Regression Model");
  SetStepText("Initializing for model build");
  SetActivityText("%s", "");
  ClearModels();
  SetActivityText("Setting up information about variables and categories");
  EnsureCategories(false);
  BuildVariableArray();

  // Missing-value replacements.
  if (!MediansComputed && LinearMissingValues == 1)
  {
    SetActivityText("Computing median values");
    ComputePredictorMedians(false, false, false);
  }
  else if (LinearMissingValues == 2 || TimeSeriesMode)
  {
    // Surrogates already computed are kept and not worked out again, but their report is still
    // written if it was asked for.
    if (!SurrogatesComputed)
      ComputeSurrogates(analysisRows);
    if (ReportSurrogates)
      WriteSurrogateReport();
  }
  if (TargetVariable)
    TargetVariable->DefaultValue = VariableMedianOrMode(TargetVariable, nullptr);
  ComputeCategoryWeights();

  // Training and validation rows.
  const int method = LinearValidationMethod;
  BitSet training(*analysisRows);
  // The report sections read the training rows from this member. It is set again further down if
  // rows are held out, so that it always matches the rows the model was fitted on.
  RunRowsCopy = training;
  ValidationRows.Resize(RowCount);
  ValidationRows.ClearAll();
  BitSet holdout(RowCount);
  holdout.ClearAll();
  bool holdsOut = false;
  // A time series does not use the validation method: it holds out rows through its own selection
  // or none at all.
  if (TimeSeriesMode)
  {
    if (TimeSeriesValidateEnd)
    {
      SelectTimeSeriesHoldoutRows(TimeSeriesValidationCount, 0, &holdout);
      holdsOut = true;
    }
  }
  else if (ValidationHoldsOutRows(method))
  {
    SetActivityText("Selecting data rows for training and testing");
    holdsOut = SelectHeldOutRows(this, method, LinearValidationPercent, &training, &holdout);
  }
  else
    SetActivityText("Selecting data rows for training");
  if (holdsOut)
  {
    SetAsideValidationRows(this, &training, &holdout);
    RunRowsCopy = training;
  }

  SetActivityText("Allocating data arrays");
  if (!AllocatePredictionArrays(this))
  {
    // The figure covers four arrays of one double per row: 1000 rows give 32000 bytes.
    ReportPrintf(this, "\n--> Error: Unable to allocate sufficient memory space.  %lld bytes needed.\n\n",
                 4LL * RowCount * static_cast<long long>(sizeof(double)));
    NotifyAnalysisFinished();
    DestroyStatus();
    return false;
  }

  SetStageText("Building the model with all training data");
  Linear = BuildLinearEquations(this, &training, true, false);
  SetStepText("Evaluating the model");
  SetActivityText("%s", "");

  LinearModel* model = Linear;
  // A null model skips scoring, validation and reports, and control goes on to the common ending
  // with Linear still null.
  if (model && !CheckStop())
  {
    WriteLinearParameters(this, model);
    SetActivityText("Computing misclassifications for training data");
    PredictLinearRows(this, "Training data", model, &training, TrainingPredictions,
                      TrainingProbabilities);
    // In modes 4 to 6 the threshold is computed from the training probabilities, so the rows must
    // be predicted before it. They are predicted a second time because the threshold can change
    // the chosen categories.
    if (!CheckStop() && TargetIsCategorical && MisclassificationMode >= 4 &&
        MisclassificationMode <= 6)
    {
      SetActivityText("Computing optimal probability threshold");
      ComputeProbabilityThreshold(MisclassificationMode, LiftGainCategory, TrainingProbabilities,
                                  &training);
      if (TrainingConfusion)
        TrainingConfusion->Clear(1);
      PredictLinearRows(this, "Training data", model, &training, TrainingPredictions,
                      TrainingProbabilities);
    }
    int validation = RESULT_SUCCESS;
    if (!CheckStop())
    {
      if (TimeSeriesMode)
      {
        if (holdsOut)
        {
          SetActivityText("Validating time series");
          // The result is the code of a validation model that could not be built, or success; a
          // series without held-out rows keeps the initial success.
          validation = ValidateLinearHoldout(this, &RunRowsCopy, &ValidationRows);
        }
      }
      else if (method == VALIDATION_CROSS_VALIDATION)
        validation = CrossValidateLinear(this, LinearCvFolds, &training, &ValidationRows);
      else if (ValidationHoldsOutRows(method))
      {
        SetActivityText("Computing misclassification for validation data");
        // The union gives ValidateLinearHoldout the full set of rows, from which it takes the
        // validation rows out again for its own fit. The main model is not used for these
        // predictions.
        BitSet all(RunRowsCopy);
        all.OrWith(ValidationRows);
        validation = ValidateLinearHoldout(this, &all, &ValidationRows);
      }
      else if (method == VALIDATION_LEAVE_ONE_OUT)
        validation = CrossValidateLinear(this, RowCount, &training, &ValidationRows);
    }
    // A validation that failed fails the build: no figures from part of it.
    if (validation != RESULT_SUCCESS && !CheckStop())
    {
      // The failure code is stored before the common ending is called with false. The return skips
      // importance and the result sections, although the parameters of the model have already been
      // written.
      SetBuildFailure(validation);
      *finishTime = GetLocalDateTime();
      SetActivityText("Completing the model analysis");
      return EndClassifierBuild(this, Linear, false);
    }
    // Importance is measured on the training rows with the main model, after validation has
    // succeeded or was not asked for.
    if (LinearComputeImportance && !CheckStop())
      ComputeLinearImportance(this, model, &RunRowsCopy);
    SetStageText("Generating reports");
    SetActivityText("Generating Reports");
    *finishTime = GetLocalDateTime();
    SetStepText("%s", "");
    SetActivityText("%s", "");
    if (!CheckStop())
    {
      const int reported = TimeSeriesMode ? (holdsOut ? 3 : 1) : method;
      // A time series reports its fitted, held-out and forecast rows instead.
      if (TimeSeriesMode)
        PredictAndReportTimeSeries();
      else if (TargetIsCategorical)
        WriteLinearClassificationSections(this, reported);
      else
        WriteLinearRegressionSections(this, model, reported);
      if (!TimeSeriesMode)
      {
        const bool categorical = TargetIsCategorical;
        ReportPrintf(this, "\n\n  %s\n", "============  Lift and Gain  ============");
        XmlPrintf(this, "<liftgain>\n");
        XmlPrintf(this, "<trainingdata>\n");
        WriteLiftGainReport("Lift and Gain for training data", TrainingPredictions,
                            TrainingProbabilities, LiftGainCategory, &RunRowsCopy, categorical);
        XmlPrintf(this, "</trainingdata>\n");
        // The training part of the lift and gain section is written in any case, the validation
        // part just when a validation method was chosen.
        if (method != VALIDATION_NONE)
        {
          XmlPrintf(this, "<validationdata>\n");
          WriteLiftGainReport("Lift and Gain for validation data", ValidationPredictions,
                              ValidationProbabilities, LiftGainCategory, &ValidationRows,
                              categorical);
          XmlPrintf(this, "</validationdata>\n");
        }
        XmlPrintf(this, "</liftgain>\n");
      }
      if (LinearComputeImportance)
        WriteVariableImportance(this);
    }
  }
  else
    *finishTime = GetLocalDateTime();

  SetActivityText("Completing the model analysis");
  // The finish time has been set on both branches by now, so the reported run time covers the same
  // steps with or without a model.
  return EndClassifierBuild(this, Linear, true);
}
