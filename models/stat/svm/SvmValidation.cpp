// Prediction of row sets and V-fold cross-validation of the support vector
// machine; folds run on worker threads when the project allows more than
// one, each training its own model.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/Config.h"
#include "foundation/DataCache.h"
#include "foundation/ParallelLoop.h"
#include "foundation/StaticObjects.h"
#include "foundation/ThreadPool.h"
#include "models/common/ClassifierRuns.h"
#include "models/stat/svm/SvmProject.h"
#include "project/CrossValidationFolds.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/StatusClass.h"

namespace
{

// Reads a row's values, under the data cache's lock when threads share it.
void ReadSvmRow(ProjectClass* project, int row, double* values, const char* owner)
{
  DataCache* cache = project->Cache && project->ThreadCount > 1 ? project->Cache : nullptr;
  if (cache)
    cache->Lock(owner);
  for (int c = 0; c < project->ColumnCount; c++)
    values[c] = project->GetDataValue(row, c);
  if (cache)
    cache->Unlock();
}

} // namespace

// Stores the prediction in predicted[row] even when it equals MissingValueCode; the false result
// then tells the caller that the row has no usable prediction, and probabilities[row] keeps its
// old value. The values and category arrays are work space of the caller, so threads that run at
// the same time must each pass their own.
bool PredictSvmRowInto(ProjectClass* project, const svm_model* model, const ModelInput* terms,
                       int termCount, const double* values, double* category, int row,
                       double* predicted, double* probabilities, const SvmDenseVectors* dense)
{
  double p;
  if (project->TargetIsCategorical)
    p = PredictSvmCategory(project, model, terms, termCount, values, category, dense);
  else
    p = PredictSvmValue(project, model, terms, termCount, values, dense);
  predicted[row] = p;
  if (p == project->MissingValueCode)
    return false;
  // The category index is checked against both ends of the range before it indexes category, so a
  // project without a valid lift/gain category gets no probabilities written.
  if (project->TargetIsCategorical && probabilities && project->LiftGainCategory >= 0 &&
      project->LiftGainCategory < project->TargetCategoryCount)
    probabilities[row] = category[project->LiftGainCategory];
  return true;
}

namespace
{

// The project's own setting wins, then the global one, then the processor count. ThreadCount 0
// with MaxThreads 4 gives 4; the result is at least 1, so callers can divide work by it or
// multiply buffer sizes with it.
int AllowedThreads(ProjectClass* project)
{
  int threads = project->ThreadCount > 0 ? project->ThreadCount : GlobalConfig.MaxThreads;
  if (threads <= 0)
    threads = GetProcessorCount();
  return threads > 0 ? threads : 1;
}

// The shared record of one cross-validation.
struct SvmCvRun
{
  ProjectClass* Project;        // the project (borrowed)
  BitSet* Rows;                 // rows being cross-validated
  // Every change is made under CrossValidationLock because folds on different threads share this
  // one set.
  BitSet* Validated;            // rows that received a prediction
  // Written without a lock: a fold stores only at the indexes of its own rows.
  double* Predicted;            // predictions by data row
  double* Probabilities;        // lift/gain category probability by row, or null
  CrossValidationFold* Folds;   // the folds
  int FoldCount;                // folds
  bool ProbabilityWanted;       // fit probability information in the fold models
};

// One fold: the model of the other rows predicts the fold's rows.
bool RunSvmFold(SvmCvRun* run, int fold, const char* prefix)
{
  ProjectClass* project = run->Project;
  CrossValidationFold& f = run->Folds[fold];
  // Works on a copy because the other folds still need run->Rows whole. With rows 0 to 9 and a
  // fold holding 2 and 5, the model trains on the other eight.
  BitSet training(*run->Rows);
  training.AndNotWith(*f.Rows);
  CrossValidationLock.Enter("SvmCrossValidateFold1");
  // All rows of the fold are marked up front; the rows that turn out to have no prediction are
  // taken out again one by one below.
  run->Validated->OrWith(*f.Rows);
  CrossValidationLock.Leave();

  svm_status_info(project, "Setting up data arrays for SVM cross-validation");
  svm_node** x = nullptr;
  double* y = nullptr;
  int variables = 0, termCount = 0, rowCount = 0;
  ModelInput* terms = SetupSvmData(project, &training, &x, &variables, &termCount, &rowCount, &y, false);
  if (!terms)
    return false;
  svm_dataset prob = {rowCount, y, x};
  // The fourth argument differs per fold but is the same in every run: 750 for fold 0, 13095 for
  // fold 1, 25440 for fold 2. It depends on the fold number and not on the thread, so the order in
  // which workers claim folds does not change it.
  svm_parameter* param = MakeSvmParameter(project, &prob, run->ProbabilityWanted, 750 + 12345 * fold, false);
  // A stop seen before training counts as a failure, so the fold's rows are withdrawn from
  // Validated at the end.
  bool ok = param != nullptr && !IsRunStopped(project);
  svm_model* model = nullptr;
  double* values = static_cast<double*>(malloc(sizeof(double) * (project->ColumnCount + 1)));
  // At least one element is requested even for a numeric target, because a null pointer from
  // malloc is taken as out of memory below.
  const int categories = project->TargetCategoryCount > 0 ? project->TargetCategoryCount : 1;
  double* category = static_cast<double*>(malloc(sizeof(double) * categories));
  if (ok && (!values || !category))
    ok = false;
  if (ok)
  {
    // Running out of memory in training becomes a failed fold here, so that the releases further
    // down still take place.
    try
    {
      model = svm_build_model(&prob, param);
    }
    catch (const std::bad_alloc&)
    {
      ok = false;
    }
  }
  SvmDenseVectors* dense = ok ? SvmDenseVectors::Make(model) : nullptr;
  if (ok)
  {
    const int n = f.Rows->CountSetBits(0, -1);
    int k = 0;
    for (int r = f.Rows->NextSetBit(-1); r >= 0; r = f.Rows->NextSetBit(r))
    {
      k++;
      // The count k drives the percentage: the 5th of 20 rows shows 25%. A nonzero result from the
      // status call ends the loop just as a stopped run does.
      if (svm_status_info(project, "%sComputing predicted value for row %d (%.0lf%%)", prefix, k,
                                   100.0 * k / (n > 0 ? n : 1)) ||
          IsRunStopped(project))
        break;
      ReadSvmRow(project, r, values, "SvmCrossValidateFold");
      if (!PredictSvmRowInto(project, model, terms, termCount, values, category, r,
                             run->Predicted, run->Probabilities, dense))
      {
        CrossValidationLock.Enter("SvmCrossValidateFold2");
        // Both ends of the range are included, so this clears the single row r.
        run->Validated->ClearRange(r, r);
        CrossValidationLock.Leave();
      }
    }
  }
  // Things are released in the reverse order of their making: the dense vectors came from the
  // model, and the model from the parameters and the training rows. Keep that order, so that
  // nothing is freed while something built on it still exists.
  delete dense;
  svm_release_model(model);
  FreeSvmParameter(param);
  FreeSvmRows(x, rowCount);
  free(y);
  free(terms);
  free(values);
  free(category);
  if (!ok)
  {
    // A failed fold validates none of its rows.
    CrossValidationLock.Enter("SvmCrossValidateFold3");
    run->Validated->AndNotWith(*f.Rows);
    CrossValidationLock.Leave();
  }
  return ok;
}

// Thread function of the pool. Each worker claims folds until ClaimNextFold returns a negative
// number or the run is stopped, so a thread that gets quick folds simply takes more of them.
int SvmCrossValidateFold(void* data, int)
{
  SvmCvRun* run = static_cast<SvmCvRun*>(data);
  SvmMarkWorkerThread(true);
  int last = -1;
  while (!IsRunStopped(run->Project))
  {
    const int fold = ClaimNextFold(run->Folds, run->FoldCount, &last);
    if (fold < 0)
      break;
    char prefix[80];
    snprintf(prefix, sizeof(prefix), "Creating cross-validation fold %d of %d ", fold + 1, run->FoldCount);
    // The fold's outcome goes into its own record, not into the thread's return value;
    // CrossValidateSvm later reads the Failed flags to form its result.
    FinishFold(&run->Folds[fold], RunSvmFold(run, fold, prefix));
  }
  SvmMarkWorkerThread(false);
  return 0;
}

} // namespace

namespace
{

// Rows a thread predicts at a time, and the rows of one block between two
// progress lines per thread.
const int PredictionChunk = 16;
// With 4 threads a block is 2048 rows, or 128 chunks of 16. A larger value means fewer progress
// lines and a longer wait before a stop takes effect.
const int PredictionBlockPerThread = 512;

// PredictSvmRows over the run's threads: blocks of rows, each block's rows
// split over the threads, a progress line and a stop check before every
// block. Each row's prediction is made alone into its own place, so the
// results are those of the serial loop. False when memory ran out before
// any row was predicted.
bool PredictSvmRowsInParallel(ProjectClass* project, const char* prefix, const svm_model* model,
                              BitSet* rows, double* probabilities, double* predicted,
                              const ModelInput* terms, int termCount, int threads,
                              const SvmDenseVectors* dense)
{
  const int n = rows->CountSetBits(0, -1);
  const int categories = project->TargetCategoryCount > 0 ? project->TargetCategoryCount : 1;
  const size_t valueCount = static_cast<size_t>(project->ColumnCount + 1);
  // The set can only be walked from one row to the next, while a chunk must start anywhere, so the
  // row numbers are first laid out in an array.
  int* list = static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(n > 0 ? n : 1)));
  // One slice of valueCount doubles for each participant. The participant index given to the loop
  // body must stay below threads, or the slices would run past the end.
  double* values = static_cast<double*>(malloc(sizeof(double) * valueCount * threads));
  double* category = static_cast<double*>(malloc(sizeof(double) * categories * threads));
  const bool ready = list && values && category;
  std::atomic<bool> outOfMemory(false);
  if (ready)
  {
    int k = 0;
    for (int r = rows->NextSetBit(-1); r >= 0 && k < n; r = rows->NextSetBit(r))
      list[k++] = r;
    DataCache* cache = project->Cache;
    const int block = PredictionBlockPerThread * threads;
    for (int first = 0; first < n; first += block)
    {
      // Leaving here still returns true, so the caller does not start the serial loop after a
      // stop. Rows of later blocks keep whatever predicted held before.
      if (svm_status_info(project, "%sComputing predicted value for row %d (%.0lf%%)",
                          prefix ? prefix : "", first + 1, 100.0 * (first + 1) / n))
        break;
      const int end = first + block < n ? first + block : n;
      // Rounds up so that a short remainder gets a chunk: 100 rows make (100 + 15) / 16 = 7
      // chunks, the last with 4 rows.
      const int chunks = (end - first + PredictionChunk - 1) / PredictionChunk;
      RunParallelLoop(chunks, threads - 1, [&](int chunk, int participant) {
        // Messages of the coupling only read the stop flag here.
        const bool mark = SvmMarkWorkerThread(true);
        // Slices go by participant, not by chunk: one participant works through its chunks in turn
        // and can reuse its slice.
        double* own = values + valueCount * participant;
        double* ownCategory = category + static_cast<size_t>(categories) * participant;
        const int from = first + chunk * PredictionChunk;
        const int to = from + PredictionChunk < end ? from + PredictionChunk : end;
        try
        {
          for (int k = from; k < to; k++)
          {
            // The lock covers only the reading of the row. The prediction runs outside it, which
            // is where the threads gain their time.
            if (cache)
              cache->Lock("PredictSvmRows");
            for (int c = 0; c < project->ColumnCount; c++)
              own[c] = project->GetDataValue(list[k], c);
            if (cache)
              cache->Unlock();
            PredictSvmRowInto(project, model, terms, termCount, own, ownCategory, list[k],
                              predicted, probabilities, dense);
          }
        }
        catch (const std::bad_alloc&)
        {
          // Handed to the calling thread below, as the serial loop would throw.
          outOfMemory.store(true);
        }
        // Puts back the earlier mark instead of false, since the chunk may have run on a thread
        // that was already marked.
        SvmMarkWorkerThread(mark);
      });
      if (outOfMemory.load())
        break;
    }
  }
  free(list);
  free(values);
  free(category);
  // Thrown only after the three buffers are freed, and on the calling thread.
  if (outOfMemory.load())
    throw std::bad_alloc();
  return ready;
}

} // namespace

void PredictSvmRows(ProjectClass* project, const char* prefix, const svm_model* model,
                    BitSet* rows, double* probabilities, double* predicted,
                    const ModelInput* terms, int termCount, bool timeSeriesHoldout)
{
  (void)timeSeriesHoldout;
  const int threads = AllowedThreads(project);
  const int n = rows->CountSetBits(0, -1);
  // The support vectors as dense arrays for the many rows (the sparse walk without them).
  std::unique_ptr<SvmDenseVectors> dense(n >= 2 ? SvmDenseVectors::Make(model) : nullptr);
  // Two full chunks, that is 32 rows, are the least worth splitting. When the parallel version
  // returns false, no row has been predicted yet and the serial loop below does the whole job.
  if (threads >= 2 && n >= 2 * PredictionChunk &&
      PredictSvmRowsInParallel(project, prefix, model, rows, probabilities, predicted, terms,
                               termCount, threads, dense.get()))
  {
    if (project->TargetIsCategorical)
      svm_status_info(project, "%s", "");
    return;
  }
  double* values = static_cast<double*>(malloc(sizeof(double) * (project->ColumnCount + 1)));
  const int categories = project->TargetCategoryCount > 0 ? project->TargetCategoryCount : 1;
  double* category = static_cast<double*>(malloc(sizeof(double) * categories));
  if (values && category)
  {
    int k = 0;
    for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
    {
      k++;
      if (svm_status_info(project, "%sComputing predicted value for row %d (%.0lf%%)",
                                   prefix ? prefix : "", k, 100.0 * k / (n > 0 ? n : 1)))
        break;
      ReadSvmRow(project, r, values, "PredictSvmRows");
      PredictSvmRowInto(project, model, terms, termCount, values, category, r, predicted,
                        probabilities, dense.get());
    }
  }
  free(values);
  free(category);
  if (project->TargetIsCategorical)
    svm_status_info(project, "%s", "");
}

// Cross-validates on the caller's folds or, when givenFolds is null, on folds made here. The
// result is false when there are too few rows, no folds could be made, or a fold failed.
bool CrossValidateSvm(ProjectClass* project, const char* prefix, int folds, BitSet* rows,
                      BitSet* validatedRows, double* predicted, double* probabilities,
                      CrossValidationFold* givenFolds, int givenCount, bool probabilityWanted)
{
  const int n = rows->CountSetBits(0, -1);
  // With a single row, the fold holding it would leave nothing to train on.
  if (n < 2)
  {
    ReportPrintf(project, "There are too few rows to do cross-validation.\n");
    return false;
  }
  validatedRows->Resize(project->RowCount);
  validatedRows->ClearAll();
  for (int i = 0; i < project->RowCount; i++)
  {
    // Rows that no fold predicts thus read as missing.
    predicted[i] = project->MissingValueCode;
    if (project->TargetIsCategorical && probabilities)
      probabilities[i] = 0;
  }
  CrossValidationFold* foldArray = givenFolds;
  int count = givenCount;
  if (!foldArray)
  {
    // No more folds than rows: 10 folds asked for 6 rows become 6.
    count = project->CreateCrossValidationFolds(rows, &foldArray, folds < n ? folds : n, 0);
    if (!foldArray || count <= 0)
      return false;
  }
  // Given folds may carry flags from an earlier run, and an old Failed flag would spoil the result
  // below.
  for (int i = 0; i < count; i++)
    foldArray[i].Started = foldArray[i].Finished = foldArray[i].Failed = 0;
  SvmCvRun run = {project, rows, validatedRows, predicted, probabilities, foldArray, count, probabilityWanted};
  const int threads = AllowedThreads(project);
  if (threads >= 2 && count >= 2)
  {
    ThreadPool pool;
    // Threads beyond the number of folds would find nothing to claim: 8 threads and 5 folds start
    // 5. The workers hold a pointer to the local run, so they must be finished before this
    // function returns.
    pool.Create(threads < count ? threads : count, SvmCrossValidateFold,
                GlobalConfig.GetExecutionPriority());
    pool.StartAll(&run, 0, true);
    RunningFoldsReport report = {project, foldArray, count, prefix};
    pool.WaitAll(ReportRunningFolds, &report);
    // Reports once more for folds that ended after the last call made during the wait.
    ReportRunningFolds(&report);
    pool.StopAll(true);
    pool.DestroyAll();
  }
  else
    for (int b = 0; b < count; b++)
    {
      if (prefix)
        project->SetStepText("%s(%d/%d)", prefix, b + 1, count);
      if (project->CheckStop())
        break;
      char foldPrefix[80];
      snprintf(foldPrefix, sizeof(foldPrefix), "Cross-validation (%d/%d): ", b + 1, count);
      // Without workers, this loop keeps the flags itself that ClaimNextFold and FinishFold handle
      // otherwise.
      foldArray[b].Started = 1;
      foldArray[b].Failed = RunSvmFold(&run, b, foldPrefix) ? 0 : 1;
      foldArray[b].Finished = 1;
      if (foldArray[b].Failed)
        break;
    }
  bool ok = true;
  for (int i = 0; i < count; i++)
    if (foldArray[i].Failed)
      ok = false;
  // Given folds stay with the caller.
  if (!givenFolds)
    FreeCrossValidationFolds(foldArray, count);
  return ok;
}

// The mean is that of the predictions, not of the target. Weights 1 and 3, predictions 2 and 4,
// targets 3 and 4 give a mean of 14 / 4 = 3.5 and an error of 1 / 4 = 0.25. No value is tested for
// missing, so rows should hold only rows with a prediction and a target.
void ComputeWeightedMeanAndMse(ProjectClass* project, BitSet* rows, const double* values,
                               double* mean, double* mse)
{
  double total = 0, sum = 0, squares = 0;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    const double w = project->RowWeight(r);
    const double e = project->GetDataValue(r, project->TargetColumn) - values[r];
    total += w;
    sum += w * values[r];
    squares += w * e * e;
  }
  // An empty set leaves both sums at 0, so the results are 0 instead of a division by zero.
  if (total <= 0)
    total = 1;
  *mean = sum / total;
  *mse = squares / total;
}

// The k-th row of x and y must belong to the k-th set bit of rows, because the predictions come
// back by position and are spread to data rows in that order.
void PredictSvmFolds(ProjectClass* project, int folds, int rowCount, BitSet* rows, svm_node** x,
                     double* y, double* predicted, double* probabilities)
{
  project->SetStepText("Performing %d fold cross validation", folds);
  svm_dataset problem = {rowCount, y, x};
  svm_parameter* param = MakeSvmParameter(project, &problem, false, 713, false);
  // On this path predicted and probabilities stay as the caller left them.
  if (!param || project->CheckStop())
  {
    FreeSvmParameter(param);
    return;
  }
  std::vector<double> buffer(rowCount > 0 ? rowCount : 1);
  svm_fold_predictions(&problem, param, folds, buffer.data());
  const bool categorical = project->TargetIsCategorical;
  int k = 0;
  for (int r = rows->NextSetBit(-1); r >= 0 && k < rowCount; r = rows->NextSetBit(r), k++)
  {
    predicted[r] = buffer[k];
    // Only the predicted category is known here, so the probability is all or nothing: with
    // LiftGainCategory 2, a prediction of 2 gives 1 and any other gives 0.
    if (categorical && probabilities)
      probabilities[r] = static_cast<int>(buffer[k]) == project->LiftGainCategory ? 1 : 0;
  }
  FreeSvmParameter(param);
}

// Builds the parameters as a training run would and drops them at once; nothing is trained, and x
// and y remain the caller's.
bool CheckSvmParameters(ProjectClass* project, int rowCount, svm_node** x, double* y)
{
  svm_dataset problem = {rowCount, y, x};
  svm_parameter* param = MakeSvmParameter(project, &problem, false, 1, false);
  if (!param)
    return false;
  FreeSvmParameter(param);
  return true;
}
