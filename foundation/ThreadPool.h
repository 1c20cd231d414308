// Worker threads and pools of them.
//
// A ThreadControl is one reusable worker thread: created once, it waits for
// a start, runs its work function once with the data and index it was given,
// reports the result and waits for the next start. A ThreadPool is a list of
// such workers that all run the same work function; the function claims its
// own items (folds, categories, candidates) from a shared record under a lock
// and loops until none is left.
//
// The waits run on the user-interface thread: they wait at most 150 ms at a
// time and pump the window messages in between (PumpUiMessages), so the
// window stays alive and Stop can be pressed while workers run.
//
// A worker whose thread could not be created never counts as busy, so no wait
// hangs on it; ThreadControl::Create and ThreadPool::Create report such a
// failure to their caller.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// The work of a worker: returns its result (the pool keeps the largest).
typedef int (*WorkFunction)(void* data, int index);

class ThreadControl
{
public:
  ThreadControl();
  ThreadControl(const ThreadControl&) = delete;
  ThreadControl& operator=(const ThreadControl&) = delete;

  // Stops the worker, waiting for its thread to end.
  ~ThreadControl();

  // Starts the worker's thread at the priority (0 normal, -1 below normal,
  // -2 lowest) with the work function; the thread waits for its first start.
  // False when the thread could not be created or the worker already has a
  // running thread.
  bool Create(WorkFunction work, int priority);

  // Hands the worker a run: unless its data are fixed, data and index are
  // stored; with forceIndex the index is stored in any case. Starting a worker
  // that is still busy shows an internal-error message and goes on. False
  // (and nothing started) when the worker has no running thread.
  bool Start(void* data, int index, bool forceIndex);

  // Waits until the worker has finished its run and returns the run's result.
  // With a report function, it is called on the waiting thread after every
  // wait step (workers leave the status lines to the thread that waits).
  int Wait(void (*report)(void* context) = nullptr, void* context = nullptr);

  // Tells the worker's thread to end; with wait, waits until it has ended.
  // Nothing happens when the worker has no thread.
  void Stop(bool wait);

  // Replaces the work function used from the next start on.
  void SetWorkFunction(WorkFunction work);

  // Replaces the data handed to the next run.
  void SetData(void* data);

  // Fixes data and index: starts then keep them (the index unless forced).
  void SetFixedData(void* data, int index);

  // True while a run that was started has not finished.
  bool IsBusy();

  // True while the worker's thread exists and has not been told to end.
  bool IsRunning();

  ThreadControl* next; // the next worker of a ThreadPool

private:
  enum Command
  {
    COMMAND_NONE = 0,
    COMMAND_QUIT = 1,
    COMMAND_RUN = 2
  };

  // Body of the worker's thread.
  void RunWorker(int priority);

  // Joins the ended thread, unless called on that thread.
  void JoinThread();

  std::mutex lock;                     // guards every field below but next and thread
  std::condition_variable startSignal; // notified when a command is issued
  std::condition_variable doneSignal;  // notified when a run ends or the thread ends
  std::thread thread;                  // the worker's thread; joined once it has ended
  bool threadRunning;                  // the thread exists and has not ended
  bool stopRequested;                  // the quit command was issued
  bool fixedData;                      // starts keep data and index
  void* data;                          // data handed to the work function
  int index;                           // index handed to the work function
  int command;                         // a Command waiting for the worker
  bool busy;                           // a command has been issued and not finished
  int result;                          // result of the last run
  WorkFunction work;                   // the work function
};

class ThreadPool
{
public:
  ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Stops and deletes every worker.
  ~ThreadPool();

  // Adds n workers with the work function (may be null, see SetWorkFunction)
  // at the priority, each linked at the head of the list. A worker whose
  // thread cannot be created is not added. Returns the number added.
  int Create(int n, WorkFunction work, int priority);

  // Adds one worker like Create, with fixed data and index. False when its
  // thread could not be created.
  bool AddFixedWorker(WorkFunction work, void* data, int index, int priority);

  // Set the work function, or the data, of every worker.
  void SetWorkFunction(WorkFunction work);
  void SetData(void* data);

  // Starts every worker from the head of the list. With numberWorkers each
  // worker gets its position in the list (0, 1, 2, ...; newest first) as its
  // index, also when its data are fixed; otherwise every worker gets index.
  void StartAll(void* data, int index, bool numberWorkers);

  // Waits for every worker in list order; returns the largest result, at
  // least 0. A report function is called on the waiting thread after every
  // wait step, so it can show the workers' progress for them.
  int WaitAll(void (*report)(void* context) = nullptr, void* context = nullptr);

  // Tells every worker's thread to end; with wait, waits until all have.
  void StopAll(bool wait);

  // True when a worker is busy.
  bool AnyBusy();

  // StopAll (true), then deletes every worker.
  void DestroyAll();

  // The number of workers in the pool.
  int GetWorkerCount() const { return workerCount; }

private:
  // Creates one worker and links it at the head; null when its thread failed.
  ThreadControl* AddWorker(WorkFunction work, int priority);

  int workerCount;       // workers in the list
  ThreadControl* workers; // head of the list of workers, newest first
};
