/*
 * Passes pointers from producers to worker threads through one deque, with one mutex guarding the
 * items, the counts, the flags and the worker list. StartWorkers links a control for each thread
 * it gets running; Enqueue appends items, and RunWorker takes them off and runs the item function
 * with the mutex released. Producers wait on itemTaken and drainers on itemFinished, and both give
 * up once no worker runs. StopWorkers raises the flags, waits for the threads to finish, drops
 * what is queued and deletes the controls, after which StartWorkers can begin again.
 */
#include "foundation/ThreadQueue.h"

#include "platform/MessagePump.h"
#include "foundation/WorkerThread.h"

#include <chrono>

namespace
{
// Waits of the user-interface thread between two message pumps.
const std::chrono::milliseconds FullQueueWaitStep(10);
const std::chrono::milliseconds DrainWaitStep(20);
} // namespace

ThreadQueueControl::ThreadQueueControl(ThreadQueue* owner)
    : next(nullptr), queue(owner), stopCommand(false), running(false), onStart(nullptr), onEnd(nullptr),
      onItem(nullptr)
{
}

ThreadQueueControl::~ThreadQueueControl()
{
  if (thread.joinable())
    thread.join();
}

bool ThreadQueueControl::Start(QueueWorkerCallback startCallback, QueueWorkerCallback endCallback,
                               QueueItemFunction itemFunction, int priority)
{
  // A finished thread stays joinable until it is joined, so a control runs at most one thread.
  if (thread.joinable())
    return false;
  onStart = startCallback;
  onEnd = endCallback;
  onItem = itemFunction;
  {
    // Set before the thread exists: set afterwards, it could overwrite the false of a worker that
    // had already ended.
    std::lock_guard<std::mutex> guard(queue->lock);
    stopCommand = false;
    running = true;
  }
  if (StartWorkerThread(&thread, [this, priority] { RunWorker(priority); }))
    return true;
  std::lock_guard<std::mutex> guard(queue->lock);
  running = false;
  return false;
}

void ThreadQueueControl::RunWorker(int priority)
{
  SetCurrentThreadPriority(priority);
  if (onStart != nullptr)
    onStart();
  std::unique_lock<std::mutex> guard(queue->lock);
  for (;;)
  {
    queue->itemAvailable.wait(guard, [this] { return stopCommand || queue->stop || !queue->items.empty(); });
    // Stopping is tested before the items, so a stopped worker leaves the rest of the queue
    // untouched.
    if (stopCommand || queue->stop)
      break;
    void* item = queue->items.front();
    queue->items.pop_front();
    // Raised under the same lock as the pop, so WaitUntilIdle cannot find the item neither queued
    // nor active.
    ++queue->active;
    queue->itemTaken.notify_all();
    guard.unlock();
    if (onItem != nullptr)
      onItem(item);
    guard.lock();
    --queue->active;
    queue->itemFinished.notify_all();
  }
  // running stays true during onEnd, so StopWorkers does not return before that callback has.
  guard.unlock();
  if (onEnd != nullptr)
    onEnd();
  guard.lock();
  running = false;
  // Enqueue waits on itemTaken, WaitUntilIdle and StopWorkers on itemFinished; all must notice
  // when the last worker ends.
  queue->itemTaken.notify_all();
  queue->itemFinished.notify_all();
}

ThreadQueue::ThreadQueue() : workerCount(0), workers(nullptr), active(0), maxLength(0), stop(false) {}

ThreadQueue::~ThreadQueue() { StopWorkers(); }

bool ThreadQueue::AnyWorkerRunning() const
{
  for (const ThreadQueueControl* worker = workers; worker != nullptr; worker = worker->next)
    if (worker->running)
      return true;
  return false;
}

int ThreadQueue::StartWorkers(int maximum, int n, QueueWorkerCallback onStart, QueueWorkerCallback onEnd,
                              QueueItemFunction onItem, int priority)
{
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!AnyWorkerRunning())
      stop = false; // started again after StopWorkers
    maxLength = maximum > 0 ? maximum : 0;
  }
  int started = 0;
  for (int i = 0; i < n; ++i)
  {
    ThreadQueueControl* worker = new ThreadQueueControl(this);
    if (!worker->Start(onStart, onEnd, onItem, priority))
    {
      delete worker;
      continue;
    }
    std::lock_guard<std::mutex> guard(lock);
    worker->next = workers;
    workers = worker;
    ++workerCount;
    ++started;
  }
  return started;
}

bool ThreadQueue::Enqueue(void* item)
{
  std::unique_lock<std::mutex> guard(lock);
  // Tested again after each pump, because other producers may fill the queue while the lock is
  // released. With a maximum of 4, a queue of 3 accepts the item and a queue of 4 waits.
  while (!stop && maxLength > 0 && static_cast<int>(items.size()) >= maxLength)
  {
    if (!AnyWorkerRunning())
      return false;
    itemTaken.wait_for(guard, FullQueueWaitStep, [this] {
      return stop || static_cast<int>(items.size()) < maxLength || !AnyWorkerRunning();
    });
    guard.unlock();
    PumpUiMessages();
    guard.lock();
  }
  if (stop)
    return false;
  items.push_back(item);
  itemAvailable.notify_one();
  return true;
}

bool ThreadQueue::WaitUntilIdle()
{
  std::unique_lock<std::mutex> guard(lock);
  while (!items.empty() || active > 0)
  {
    if (!AnyWorkerRunning())
      return false;
    itemFinished.wait_for(guard, DrainWaitStep,
                          [this] { return (items.empty() && active == 0) || !AnyWorkerRunning(); });
    guard.unlock();
    PumpUiMessages();
    guard.lock();
  }
  return true;
}

void ThreadQueue::StopWorkers()
{
  ThreadQueueControl* ended;
  {
    std::unique_lock<std::mutex> guard(lock);
    stop = true;
    for (ThreadQueueControl* worker = workers; worker != nullptr; worker = worker->next)
      worker->stopCommand = true;
    itemAvailable.notify_all();
    // A worker busy with an item finishes it first, so this wait lasts as long as the longest item
    // function still running.
    itemFinished.wait(guard, [this] { return !AnyWorkerRunning(); });
    items.clear();
    ended = workers;
    workers = nullptr;
    workerCount = 0;
  }
  while (ended != nullptr)
  {
    ThreadQueueControl* worker = ended;
    // Read before the delete, which joins the thread and frees the control holding the link.
    ended = worker->next;
    delete worker;
  }
}

int ThreadQueue::GetQueuedCount()
{
  std::lock_guard<std::mutex> guard(lock);
  return static_cast<int>(items.size());
}

int ThreadQueue::GetActiveCount()
{
  std::lock_guard<std::mutex> guard(lock);
  return active;
}

int ThreadQueue::GetWorkerCount()
{
  std::lock_guard<std::mutex> guard(lock);
  return workerCount;
}

bool ThreadQueue::IsStopping()
{
  std::lock_guard<std::mutex> guard(lock);
  return stop;
}
