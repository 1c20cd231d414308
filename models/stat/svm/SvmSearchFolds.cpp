// The folds of a parameter search by cross-validation, made once, and the
// points' folds judged on the run's threads.
#include "models/stat/svm/SvmSearchFolds.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "foundation/BitSet.h"
#include "foundation/ParallelLoop.h"
#include "models/common/ClassifierRuns.h"
#include "models/stat/svm/SvmKernel.h"
#include "project/CrossValidationFolds.h"
#include "project/ProjectClass.h"
#include "project/ReportCapture.h"
#include "project/ReportWriter.h"

namespace
{

// Points a worker may run ahead of the point being taken, per thread: enough
// that a slow point (a large C) does not leave the threads idle, few enough
// that the points' prediction arrays stay small.
const int PointsAheadPerThread = 4;

// The longest the calling thread waits before it lets the window answer.
const std::chrono::milliseconds WaitStep(50);

} // namespace

// The results of one point's folds until the point is taken.
struct SvmSearchFolds::Slot
{
  std::vector<double> predicted;            // prediction by data row
  std::vector<double> probabilities;        // lift/gain category probability by data row
  std::vector<std::vector<int>> missing;    // per fold: its rows without a prediction
  std::vector<std::string> report;          // per fold: the report lines it wrote
  std::vector<char> ran;                    // per fold: it ran
  std::vector<char> failed;                 // per fold: it failed
  int done = 0;                             // folds finished (under the judging lock)
};

bool SvmSearchFolds::Prepare(ProjectClass* project, BitSet* rows, CrossValidationFold* folds,
                             int foldCount)
{
  Free();
  Project = project;
  Started = 0;
  try
  {
    Folds.resize(foldCount);
    for (int f = 0; f < foldCount; f++)
    {
      SvmSearchFold& fold = Folds[f];
      // The rows and values the fold's own run would make: SetupSvmData of the
      // other rows, and each fold row's values as the prediction reads them.
      BitSet training(*rows);
      training.AndNotWith(*folds[f].Rows);
      int variables = 0;
      fold.terms = SetupSvmData(project, &training, &fold.x, &variables, &fold.termCount,
                                &fold.rowCount, &fold.y, false);
      if (!fold.terms)
      {
        Free();
        return false;
      }
      const int columns = project->ColumnCount;
      for (int r = folds[f].Rows->NextSetBit(-1); r >= 0; r = folds[f].Rows->NextSetBit(r))
      {
        fold.rows.push_back(r);
        for (int c = 0; c < columns; c++)
          fold.values.push_back(project->GetDataValue(r, c));
      }
    }
  }
  catch (const std::bad_alloc&)
  {
    Free();
    return false;
  }
  return true;
}

void SvmSearchFolds::Free()
{
  for (SvmSearchFold& fold : Folds)
  {
    FreeSvmRows(fold.x, fold.rowCount);
    free(fold.y);
    free(fold.terms);
  }
  Folds.clear();
}

bool SvmSearchFolds::RunFold(const SvmParameterValues& point, int f, bool probabilityWanted, Slot& slot)
{
  ProjectClass* project = Project;
  const SvmSearchFold& fold = Folds[f];
  ReportCapture capture(&slot.report[f]);
  slot.ran[f] = 1;
  svm_dataset prob = {fold.rowCount, fold.y, fold.x};
  svm_parameter* param = MakeSvmParameterAt(project, &prob, probabilityWanted, 750 + 12345 * f, false, point);
  bool ok = param != nullptr && !IsRunStopped(project);
  const int categories = project->TargetCategoryCount > 0 ? project->TargetCategoryCount : 1;
  std::vector<double> category;
  svm_model* model = nullptr;
  try
  {
    if (ok)
    {
      category.resize(categories);
      model = svm_build_model(&prob, param);
    }
  }
  catch (const std::bad_alloc&)
  {
    ok = false;
  }
  std::unique_ptr<SvmDenseVectors> dense(ok ? SvmDenseVectors::Make(model) : nullptr);
  if (ok)
  {
    const int columns = project->ColumnCount;
    try
    {
      for (size_t k = 0; k < fold.rows.size(); k++)
      {
        if (IsRunStopped(project))
          break;
        if (!PredictSvmRowInto(project, model, fold.terms, fold.termCount, &fold.values[k * columns],
                               category.data(), fold.rows[k], slot.predicted.data(),
                               slot.probabilities.data(), dense.get()))
          slot.missing[f].push_back(fold.rows[k]);
      }
    }
    catch (const std::bad_alloc&)
    {
      ok = false;
    }
  }
  dense.reset();
  svm_release_model(model);
  FreeSvmParameter(param);
  slot.failed[f] = ok ? 0 : 1;
  return ok;
}

void SvmSearchFolds::ClearSlot(Slot& slot)
{
  const int rows = Project->RowCount > 0 ? Project->RowCount : 1;
  const int count = FoldCount();
  slot.predicted.assign(rows, Project->MissingValueCode);
  slot.probabilities.assign(rows, 0.0);
  slot.missing.assign(count, std::vector<int>());
  slot.report.assign(count, std::string());
  slot.ran.assign(count, 0);
  slot.failed.assign(count, 0);
  slot.done = 0;
}

double SvmSearchFolds::TakeSlot(Slot& slot, const Measure& measure)
{
  // The lines of the folds a run one fold after another would have made:
  // up to the first that failed.
  bool failed = false;
  for (int f = 0; f < FoldCount() && !failed; f++)
  {
    if (slot.ran[f] && !slot.report[f].empty())
      ReportPrintf(Project, "%s", slot.report[f].c_str());
    failed = !slot.ran[f] || slot.failed[f];
  }
  if (failed || Project->CheckStop())
    return Project->MissingValueCode;
  BitSet validated(Project->RowCount);
  for (int f = 0; f < FoldCount(); f++)
  {
    for (int r : Folds[f].rows)
      validated.SetRange(r, r);
    for (int r : slot.missing[f])
      validated.ClearRange(r, r);
  }
  return measure(&validated, slot.predicted.data(), slot.probabilities.data());
}

void SvmSearchFolds::JudgeSerially(const std::vector<SvmParameterValues>& points, bool probabilityWanted,
                                   const Measure& measure, const Take& take, const Progress& progress)
{
  Slot slot;
  for (size_t i = 0; i < points.size(); i++)
  {
    ClearSlot(slot);
    progress(static_cast<int>(i));
    Started++;
    for (int f = 0; f < FoldCount(); f++)
      if (Project->CheckStop() || !RunFold(points[i], f, probabilityWanted, slot))
        break;
    if (!take(static_cast<int>(i), TakeSlot(slot, measure)))
      return;
  }
}

void SvmSearchFolds::JudgeInParallel(const std::vector<SvmParameterValues>& points, bool probabilityWanted,
                                     const Measure& measure, const Take& take, const Progress& progress,
                                     int threads)
{
  const int count = FoldCount();
  const int n = static_cast<int>(points.size());
  const long long tasks = static_cast<long long>(n) * count;
  const int ahead = PointsAheadPerThread * threads;
  std::unique_ptr<Slot[]> slots(new Slot[ahead]);
  for (int s = 0; s < ahead && s < n; s++)
    ClearSlot(slots[s]);
  std::mutex lock;
  std::condition_variable workReady;  // a point was taken: room ahead again
  std::condition_variable pointDone;  // a fold finished
  long long nextTask = 0;             // next fold to claim: point nextTask / count, fold nextTask % count
  int taken = 0;                      // points taken by the calling thread
  bool abandon = false;               // the calling thread ends the judging

  auto work = [&]() {
    SvmMarkWorkerThread(true);
    // The worker's folds, one solve after another, keep their kernel columns in one block.
    KernelCacheReserve reserve;
    for (;;)
    {
      int point = 0, fold = 0;
      {
        std::unique_lock<std::mutex> hold(lock);
        for (;;)
        {
          if (abandon || nextTask >= tasks)
          {
            SvmMarkWorkerThread(false);
            return;
          }
          point = static_cast<int>(nextTask / count);
          if (point < taken + ahead)
            break;
          workReady.wait(hold);
        }
        fold = static_cast<int>(nextTask % count);
        nextTask++;
        if (fold == 0)
          Started++;
      }
      Slot& slot = slots[point % ahead];
      try
      {
        if (!IsRunStopped(Project))
          RunFold(points[point], fold, probabilityWanted, slot);
      }
      catch (const std::bad_alloc&)
      {
        // Memory ran out outside the fit (a held-back report line): the fold fails.
        slot.failed[fold] = 1;
      }
      {
        std::lock_guard<std::mutex> hold(lock);
        slot.done++;
      }
      pointDone.notify_one();
    }
  };

  std::vector<std::thread> workers;
  try
  {
    for (int t = 0; t < threads; t++)
      workers.emplace_back(work);
  }
  catch (const std::system_error&)
  {
    // Fewer workers than asked: those that started do the work; none at all
    // leaves it to the calling thread below.
  }
  // An exception on the calling thread (memory) ends the workers before it
  // leaves.
  auto finish = [&]() {
    {
      std::lock_guard<std::mutex> hold(lock);
      abandon = true;
    }
    workReady.notify_all();
    for (std::thread& worker : workers)
      worker.join();
  };
  try
  {
    for (int i = 0; i < n; i++)
    {
      Slot& slot = slots[i % ahead];
      bool stopped = false;
      for (;;)
      {
        {
          std::unique_lock<std::mutex> hold(lock);
          if (slot.done >= count)
            break;
          if (workers.empty())
          {
            // No worker could start: the calling thread claims the point's folds.
            const int fold = static_cast<int>(nextTask % count);
            nextTask++;
            if (fold == 0)
              Started++;
            hold.unlock();
            if (!Project->CheckStop())
              RunFold(points[i], fold, probabilityWanted, slot);
            hold.lock();
            slot.done++;
            continue;
          }
          pointDone.wait_for(hold, WaitStep);
          if (slot.done >= count)
            break;
        }
        progress(i);
        // A stop ends the folds at their next check; the slot is left alone
        // until they have.
        if (Project->CheckStop())
          stopped = true;
      }
      const double value = stopped ? Project->MissingValueCode : TakeSlot(slot, measure);
      const bool more = take(i, value);
      if (!more)
        break;
      if (i + ahead < n)
        ClearSlot(slot);
      {
        std::lock_guard<std::mutex> hold(lock);
        taken = i + 1;
      }
      workReady.notify_all();
    }
  }
  catch (...)
  {
    finish();
    throw;
  }
  finish();
}

void SvmSearchFolds::Judge(const std::vector<SvmParameterValues>& points, bool probabilityWanted,
                           const Measure& measure, const Take& take, const Progress& progress)
{
  if (points.empty() || Folds.empty())
    return;
  const int threads = ThreadLimit(Project->ThreadCount);
  if (threads < 2)
  {
    // The points' solves, one after another, keep their kernel columns in one block.
    KernelCacheReserve reserve;
    JudgeSerially(points, probabilityWanted, measure, take, progress);
  }
  else
    JudgeInParallel(points, probabilityWanted, measure, take, progress, threads);
}
