/*
 * Runs work functions on reusable threads that sleep between runs. Start, Stop and the setters
 * store data or a command under the worker's lock; RunWorker takes the command, runs the work
 * unlocked, stores the result and notifies doneSignal, which Wait and Stop watch while pumping
 * messages. A worker is created, started and waited for as often as needed, then stopped, and can
 * be created again once its thread has ended. ThreadPool applies the same calls to a linked list
 * of workers.
 */
#include "foundation/ThreadPool.h"

#include "platform/MessagePump.h"
#include "foundation/WorkerThread.h"
#include "platform/MessageBox.h"

#include <chrono>

namespace
{
// Longest wait of the user-interface thread between two message pumps.
const std::chrono::milliseconds WorkerWaitStep(150);
} // namespace

ThreadControl::ThreadControl()
    : next(nullptr), threadRunning(false), stopRequested(false), fixedData(false), data(nullptr), index(0),
      command(COMMAND_NONE), busy(false), result(0), work(nullptr)
{
}

ThreadControl::~ThreadControl()
{
  Stop(true);
  JoinThread();
  if (thread.joinable())
    thread.detach(); // deleted by its own work function: the thread ends on its own
}

bool ThreadControl::Create(WorkFunction workFunction, int priority)
{
  {
    std::lock_guard<std::mutex> guard(lock);
    if (threadRunning)
      return false;
  }
  // A thread that ended earlier must be joined before its std::thread object can take a new one.
  JoinThread();
  if (thread.joinable())
    return false;
  std::lock_guard<std::mutex> guard(lock);
  work = workFunction;
  command = COMMAND_NONE;
  index = 0;
  data = nullptr;
  result = 0;
  busy = false;
  stopRequested = false;
  // Set before the thread starts. The new thread needs the lock held here, so it sees these fields
  // complete.
  threadRunning = true;
  if (!StartWorkerThread(&thread, [this, priority] { RunWorker(priority); }))
  {
    threadRunning = false;
    return false;
  }
  return true;
}

void ThreadControl::RunWorker(int priority)
{
  SetCurrentThreadPriority(priority);
  std::unique_lock<std::mutex> guard(lock);
  for (;;)
  {
    // The condition is tested before sleeping, so a command issued before the thread gets here is
    // not lost.
    startSignal.wait(guard, [this] { return command != COMMAND_NONE; });
    int taken = command;
    // Cleared before the run, so that a command found afterwards must have been issued during it.
    command = COMMAND_NONE;
    if (taken == COMMAND_QUIT)
    {
      busy = false;
      threadRunning = false;
      doneSignal.notify_all();
      return;
    }
    // Copies taken under the lock: setters called during the run change only the next one.
    void* runData = data;
    int runIndex = index;
    WorkFunction runWork = work;
    // The work runs without the lock, so other threads can query, start or stop this worker
    // meanwhile.
    guard.unlock();
    int runResult = runWork != nullptr ? runWork(runData, runIndex) : 0;
    guard.lock();
    result = runResult;
    // A start issued during the run keeps the worker busy until that run ends.
    if (command == COMMAND_NONE)
      busy = false;
    doneSignal.notify_all();
  }
}

bool ThreadControl::Start(void* runData, int runIndex, bool forceIndex)
{
  bool wasBusy;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!threadRunning || stopRequested)
      return false;
    // The lock is released before the message is shown; the worker needs it to finish its run.
    wasBusy = busy;
  }
  if (wasBusy)
    ShowMessageBox("Internal error:\nAttempt to start thread that is already running.", nullptr,
                   MESSAGE_ICON_ERROR);
  std::lock_guard<std::mutex> guard(lock);
  // The worker may have been stopped while the lock was free, so the test is repeated. Refusing
  // after a stop request also keeps a run from overwriting a waiting quit command.
  if (!threadRunning || stopRequested)
    return false;
  if (!fixedData)
  {
    data = runData;
    index = runIndex;
  }
  // Overwrites even a fixed index, and the new value stays for later starts.
  if (forceIndex)
    index = runIndex;
  result = 0;
  busy = true;
  command = COMMAND_RUN;
  startSignal.notify_all();
  return true;
}

int ThreadControl::Wait(void (*report)(void* context), void* context)
{
  std::unique_lock<std::mutex> guard(lock);
  // An idle worker returns its last result at once, without pumping or reporting. Otherwise the
  // lock is dropped in each round, so that the worker can finish and pumped messages can call into
  // this object.
  while (busy)
  {
    doneSignal.wait_for(guard, WorkerWaitStep, [this] { return !busy; });
    guard.unlock();
    PumpUiMessages();
    if (report != nullptr)
      report(context);
    guard.lock();
  }
  return result;
}

void ThreadControl::Stop(bool wait)
{
  std::unique_lock<std::mutex> guard(lock);
  if (!threadRunning)
  {
    // JoinThread takes the same lock, which is not recursive.
    guard.unlock();
    JoinThread();
    return;
  }
  data = nullptr;
  index = 0;
  busy = true;
  // Replaces a run the worker has not yet taken; a run in progress finishes first, and the thread
  // then finds this command.
  command = COMMAND_QUIT;
  stopRequested = true;
  startSignal.notify_all();
  // A worker that stops itself cannot wait for its own end; it quits after its work function
  // returns.
  if (!wait || thread.get_id() == std::this_thread::get_id())
    return;
  while (threadRunning)
  {
    doneSignal.wait_for(guard, WorkerWaitStep, [this] { return !threadRunning; });
    guard.unlock();
    PumpUiMessages();
    guard.lock();
  }
  guard.unlock();
  JoinThread();
}

// Joins only when threadRunning is already false, so the call never waits for a run in progress.
// The lock is released before join, because the ending thread may still hold it.
void ThreadControl::JoinThread()
{
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
  {
    bool ended;
    {
      std::lock_guard<std::mutex> guard(lock);
      ended = !threadRunning;
    }
    if (ended)
      thread.join();
  }
}

void ThreadControl::SetWorkFunction(WorkFunction workFunction)
{
  std::lock_guard<std::mutex> guard(lock);
  work = workFunction;
}

void ThreadControl::SetData(void* newData)
{
  std::lock_guard<std::mutex> guard(lock);
  data = newData;
}

void ThreadControl::SetFixedData(void* newData, int newIndex)
{
  std::lock_guard<std::mutex> guard(lock);
  data = newData;
  index = newIndex;
  fixedData = true;
}

bool ThreadControl::IsBusy()
{
  std::lock_guard<std::mutex> guard(lock);
  return busy;
}

bool ThreadControl::IsRunning()
{
  std::lock_guard<std::mutex> guard(lock);
  return threadRunning && !stopRequested;
}

ThreadPool::ThreadPool() : workerCount(0), workers(nullptr) {}

ThreadPool::~ThreadPool() { DestroyAll(); }

ThreadControl* ThreadPool::AddWorker(WorkFunction work, int priority)
{
  ThreadControl* worker = new ThreadControl;
  if (!worker->Create(work, priority))
  {
    delete worker;
    return nullptr;
  }
  // Linking at the head means that the worker added last comes first and gets position 0 in
  // StartAll.
  worker->next = workers;
  workers = worker;
  ++workerCount;
  return worker;
}

int ThreadPool::Create(int n, WorkFunction work, int priority)
{
  int added = 0;
  for (int i = 0; i < n; ++i)
    if (AddWorker(work, priority) != nullptr)
      ++added;
  return added;
}

bool ThreadPool::AddFixedWorker(WorkFunction work, void* data, int index, int priority)
{
  ThreadControl* worker = AddWorker(work, priority);
  if (worker == nullptr)
    return false;
  // Setting the data after the thread exists is in time, because the thread waits for its first
  // start.
  worker->SetFixedData(data, index);
  return true;
}

void ThreadPool::SetWorkFunction(WorkFunction work)
{
  for (ThreadControl* worker = workers; worker != nullptr; worker = worker->next)
    worker->SetWorkFunction(work);
}

void ThreadPool::SetData(void* data)
{
  // Replaces the data of fixed workers too; they then keep the new value through later starts.
  for (ThreadControl* worker = workers; worker != nullptr; worker = worker->next)
    worker->SetData(data);
}

void ThreadPool::StartAll(void* data, int index, bool numberWorkers)
{
  int position = 0;
  for (ThreadControl* worker = workers; worker != nullptr; worker = worker->next, ++position)
    worker->Start(data, numberWorkers ? position : index, numberWorkers);
}

int ThreadPool::WaitAll(void (*report)(void* context), void* context)
{
  // Results of -1, 3 and 5 give 5; if all are negative, the answer is 0.
  int largest = 0;
  for (ThreadControl* worker = workers; worker != nullptr; worker = worker->next)
  {
    int result = worker->Wait(report, context);
    if (result > largest)
      largest = result;
  }
  return largest;
}

void ThreadPool::StopAll(bool wait)
{
  // Tell them all first, so they end side by side.
  for (ThreadControl* worker = workers; worker != nullptr; worker = worker->next)
    worker->Stop(false);
  // The second pass waits for each thread in turn, or just joins it if it has already ended.
  if (wait)
    for (ThreadControl* worker = workers; worker != nullptr; worker = worker->next)
      worker->Stop(true);
}

bool ThreadPool::AnyBusy()
{
  for (ThreadControl* worker = workers; worker != nullptr; worker = worker->next)
    if (worker->IsBusy())
      return true;
  return false;
}

void ThreadPool::DestroyAll()
{
  StopAll(true);
  while (workers != nullptr)
  {
    ThreadControl* worker = workers;
    // The next link is read before the worker that holds it is deleted.
    workers = worker->next;
    delete worker;
  }
  workerCount = 0;
}
