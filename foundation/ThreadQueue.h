// A work queue served by worker threads.
//
// Items (pointers the caller owns) go into a first-in first-out queue; each
// worker takes the item at the head and runs the item function on it. With a
// maximum length, Enqueue waits while the queue is full, so the producer
// never runs far ahead of the workers. Waits on the user-interface thread are
// short (10 ms while the queue is full, 20 ms while it drains) with the
// window messages pumped in between.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class ThreadQueue;

// Callbacks of the workers: once when a worker starts and ends, and per item.
typedef void (*QueueWorkerCallback)();
typedef int (*QueueItemFunction)(void* item);

// One worker thread of a ThreadQueue.
class ThreadQueueControl
{
public:
  explicit ThreadQueueControl(ThreadQueue* queue);
  ThreadQueueControl(const ThreadQueueControl&) = delete;
  ThreadQueueControl& operator=(const ThreadQueueControl&) = delete;

  // Waits for the worker's thread to end; the queue must have stopped it.
  ~ThreadQueueControl();

  // Starts the worker's thread at the priority with the callbacks (onStart
  // and onEnd may be null). False when the thread could not be created.
  bool Start(QueueWorkerCallback onStart, QueueWorkerCallback onEnd, QueueItemFunction onItem, int priority);

  ThreadQueueControl* next; // the next worker of the queue

private:
  friend class ThreadQueue;

  // Body of the worker's thread.
  void RunWorker(int priority);

  ThreadQueue* queue;          // the queue served
  bool stopCommand;            // told to stop (under the queue's lock)
  bool running;                // the thread has not finished (under the queue's lock)
  std::thread thread;          // the worker's thread
  QueueWorkerCallback onStart; // called once when the thread starts, or null
  QueueWorkerCallback onEnd;   // called once before the thread ends, or null
  QueueItemFunction onItem;    // called for every item taken
};

class ThreadQueue
{
public:
  ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  // Stops the workers (dropping queued items) and deletes them.
  ~ThreadQueue();

  // Sets the maximum length (0 = unbounded) and starts n workers at the
  // priority. Returns the number of workers started; a worker whose thread
  // could not be created is not kept.
  int StartWorkers(int maxLength, int n, QueueWorkerCallback onStart, QueueWorkerCallback onEnd,
                   QueueItemFunction onItem, int priority);

  // Appends an item and wakes a worker. With a maximum length it first waits
  // while the queue is full. False, with the item not queued, when the queue
  // is stopping, or when it is full and no worker is left to empty it.
  bool Enqueue(void* item);

  // Returns when nothing is queued and no item is being worked on. False
  // when items are left but no worker runs that could take them.
  bool WaitUntilIdle();

  // Tells every worker to stop and waits until all have ended. Items still
  // queued are dropped without being worked on.
  void StopWorkers();

  // Items waiting in the queue, and items taken and not finished.
  int GetQueuedCount();
  int GetActiveCount();

  // Workers started and not stopped.
  int GetWorkerCount();

  // True once StopWorkers has begun, until workers are started again.
  bool IsStopping();

private:
  friend class ThreadQueueControl;

  // True when a worker thread is still running (lock held).
  bool AnyWorkerRunning() const;

  int workerCount;                       // workers started and not stopped
  ThreadQueueControl* workers;           // list of workers, newest first
  int active;                            // items taken and not finished
  int maxLength;                         // 0 unbounded; else Enqueue waits while this many are queued
  bool stop;                             // the queue is shutting down
  std::mutex lock;                       // guards the counts, the flags, the items and the worker states
  std::condition_variable itemAvailable; // an item was queued, or workers are told to stop
  std::condition_variable itemTaken;     // a worker took an item, or a worker ended
  std::condition_variable itemFinished;  // a worker finished an item, or a worker ended
  std::deque<void*> items;               // the queued items, head first
};
