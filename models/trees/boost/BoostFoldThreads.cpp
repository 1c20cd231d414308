// The folds of a TreeBoost cross-validation on worker threads. A worker
// builds each fold it claims into the fold's own result and touches
// nothing shared but the fold flags; the waiting thread shows the running
// folds and adds the results in fold order once every worker has ended.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "foundation/Config.h"
#include "foundation/StaticObjects.h"
#include "foundation/ThreadPool.h"
#include "models/common/ClassifierRuns.h"
#include "models/trees/boost/BoostDriver.h"
#include "models/trees/boost/BoostFolds.h"
#include "project/CrossValidationFolds.h"
#include "project/ProjectClass.h"
#include "project/ReportCapture.h"
#include "project/ResultCodes.h"

namespace
{

// The record the workers of one run share.
struct BoostFoldRun
{
  ProjectClass* Project;              // the project (borrowed)
  const BoostRunSettings* Settings;   // the build's settings (borrowed)
  const BitSet* Rows;                 // rows being cross-validated
  CrossValidationFold* Folds;         // the folds; their flags change under CrossValidationLock
  int Count;                          // folds
  int TreeLimit;                      // longest fold series
  std::vector<BoostFoldResult>* Results; // one per fold, each written by its worker only
  std::atomic<bool> OutOfMemory{false};  // a fold ran out of memory: claim no more
};

// The worker: claims folds until none is left, Stop is pressed or a fold
// ran out of memory.
int BoostFoldWorker(void* data, int)
{
  BoostFoldRun* run = static_cast<BoostFoldRun*>(data);
  int last = -1;
  while (!IsRunStopped(run->Project) && !run->OutOfMemory)
  {
    const int fold = ClaimNextFold(run->Folds, run->Count, &last);
    if (fold < 0)
      break;
    BoostFoldResult& result = (*run->Results)[fold];
    try
    {
      // The fold's report lines wait for the fold's turn.
      ReportCapture capture(&result.Report);
      RunBoostFold(run->Project, *run->Settings, fold, *run->Rows, *run->Folds[fold].Rows,
                   run->TreeLimit, true, &result);
    }
    catch (const std::bad_alloc&)
    {
      result.Failure = RESULT_OUT_OF_MEMORY;
    }
    if (result.Failure != RESULT_SUCCESS)
      run->OutOfMemory = true;
    FinishFold(&run->Folds[fold], result.Failure == RESULT_SUCCESS);
  }
  return 0;
}

// The waiting thread's report: the folds now running as the activity.
void ShowRunningFolds(void* context)
{
  const BoostFoldRun* run = static_cast<const BoostFoldRun*>(context);
  // Eleven characters per fold number and comma cover any int.
  std::vector<char> text(64 + 12 * static_cast<size_t>(run->Count));
  CrossValidationLock.Enter("ShowRunningBoostFolds");
  const bool any = FormatRunningFolds(run->Count, run->Folds, text.data());
  CrossValidationLock.Leave();
  if (any)
    run->Project->SetActivityText("%s", text.data());
}

} // namespace

int RunBoostFoldsThreaded(ProjectClass* project, const BoostRunSettings& settings, int count,
                          TreeBoostSeries* main, const BitSet& rows, CrossValidationFold* folds,
                          int treeLimit)
{
  if (count <= 0)
    return RESULT_SUCCESS;
  std::vector<BoostFoldResult> results(count);
  for (int e = 0; e < count; e++)
    folds[e].Started = folds[e].Finished = folds[e].Failed = 0;
  BoostFoldRun run;
  run.Project = project;
  run.Settings = &settings;
  run.Rows = &rows;
  run.Folds = folds;
  run.Count = count;
  run.TreeLimit = treeLimit;
  run.Results = &results;
  ThreadPool pool;
  const int workers = pool.Create(std::min(StatBuildThreadCount(project), count),
                                  BoostFoldWorker, GlobalConfig.GetExecutionPriority());
  // Without a worker thread the folds run here, with the same results.
  if (workers <= 0)
    return RunBoostFolds(project, settings, count, main, rows, folds, treeLimit);
  pool.StartAll(&run, 0, false);
  pool.WaitAll(ShowRunningFolds, &run);
  pool.StopAll(true);
  pool.DestroyAll();
  int failure = RESULT_SUCCESS;
  for (int e = 0; e < count && failure == RESULT_SUCCESS; e++)
  {
    // A fold that never ran (Stop, or an earlier failure) ends the sums
    // where the folds one after another would have stopped.
    if (!folds[e].Finished)
      break;
    AddBoostFold(project, main, e, results[e]);
    failure = results[e].Failure;
  }
  if (failure == RESULT_SUCCESS && run.OutOfMemory)
    failure = RESULT_OUT_OF_MEMORY;
  return failure;
}
