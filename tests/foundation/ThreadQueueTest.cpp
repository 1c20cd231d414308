#include "foundation/ThreadQueue.h"

#include "foundation/ManualEvent.h"
#include "platform/MessagePump.h"
#include "foundation/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Items are ints; the item function adds one to the item's count.
std::atomic<int> Processed{0};
std::atomic<int> Starts{0};
std::atomic<int> Ends{0};
void CountStart() { ++Starts; }
void CountEnd() { ++Ends; }
int ProcessItem(void* item)
{
  ++*static_cast<std::atomic<int>*>(item);
  ++Processed;
  return 0;
}

// Items that wait for the gate before they count.
ManualEvent Gate;
ManualEvent FirstTaken;
int GatedItem(void* item)
{
  FirstTaken.Set();
  Gate.Wait(false, 0);
  return ProcessItem(item);
}

ThreadQueue* PumpQueue = nullptr;
int QueuedWhenPumped = -1;
int PumpCalls = 0;
int OpenGateFromPump()
{
  if (PumpCalls++ == 0)
    QueuedWhenPumped = PumpQueue->GetQueuedCount();
  Gate.Set();
  return 1;
}

void ResetCounters()
{
  Processed = 0;
  Starts = 0;
  Ends = 0;
  Gate.Reset();
  FirstTaken.Reset();
}
} // namespace

TEST(ThreadQueue, EveryItemIsProcessedOnce)
{
  ResetCounters();
  std::vector<std::atomic<int>> counts(2000);
  {
    ThreadQueue queue;
    ASSERT_EQ(queue.StartWorkers(8, 4, CountStart, CountEnd, ProcessItem, -1), 4);
    for (auto& count : counts)
      ASSERT_TRUE(queue.Enqueue(&count));
    EXPECT_TRUE(queue.WaitUntilIdle());
    EXPECT_EQ(queue.GetQueuedCount(), 0);
    EXPECT_EQ(queue.GetActiveCount(), 0);
    EXPECT_EQ(Processed.load(), 2000);
    queue.StopWorkers();
    EXPECT_EQ(Starts.load(), 4);
    EXPECT_EQ(Ends.load(), 4);

    // Workers can be started again after a stop.
    ASSERT_EQ(queue.StartWorkers(0, 2, nullptr, nullptr, ProcessItem, 0), 2);
    for (auto& count : counts)
      ASSERT_TRUE(queue.Enqueue(&count));
    EXPECT_TRUE(queue.WaitUntilIdle());
  } // the destructor stops the workers
  for (auto& count : counts)
    ASSERT_EQ(count.load(), 2);
}

TEST(ThreadQueue, FullQueueBlocksUntilAWorkerTakesAnItem)
{
  ResetCounters();
  std::atomic<int> a{0}, b{0}, c{0}, d{0};
  ThreadQueue queue;
  ASSERT_EQ(queue.StartWorkers(2, 1, nullptr, nullptr, GatedItem, 0), 1);
  ASSERT_TRUE(queue.Enqueue(&a));
  FirstTaken.Wait(false, 0); // the worker holds a, waiting for the gate
  ASSERT_TRUE(queue.Enqueue(&b));
  ASSERT_TRUE(queue.Enqueue(&c));
  ASSERT_EQ(queue.GetQueuedCount(), 2);

  // The only way out of this Enqueue is the pump opening the gate: it must
  // wait, pumping, while the queue is full.
  PumpQueue = &queue;
  PumpCalls = 0;
  SetUiPumpThread(OpenGateFromPump);
  ASSERT_TRUE(queue.Enqueue(&d));
  SetUiPumpThread(nullptr);
  EXPECT_GE(PumpCalls, 1);
  EXPECT_EQ(QueuedWhenPumped, 2);
  EXPECT_TRUE(queue.WaitUntilIdle());
  EXPECT_EQ(a + b + c + d, 4);
}

TEST(ThreadQueue, StopDropsQueuedItems)
{
  ResetCounters();
  std::atomic<int> a{0}, b{0}, c{0};
  ThreadQueue queue;
  ASSERT_EQ(queue.StartWorkers(0, 1, nullptr, CountEnd, GatedItem, 0), 1);
  ASSERT_TRUE(queue.Enqueue(&a));
  FirstTaken.Wait(false, 0);
  ASSERT_TRUE(queue.Enqueue(&b));
  ASSERT_TRUE(queue.Enqueue(&c));

  // Open the gate only once the stop has begun, so b and c are still queued.
  std::thread opener([&queue] {
    while (!queue.IsStopping())
      std::this_thread::yield();
    Gate.Set();
  });
  queue.StopWorkers();
  opener.join();
  EXPECT_EQ(a.load(), 1) << "the item being worked on is finished";
  EXPECT_EQ(b + c, 0);
  EXPECT_EQ(queue.GetQueuedCount(), 0);
  EXPECT_EQ(Ends.load(), 1);
  EXPECT_FALSE(queue.Enqueue(&b));
}

TEST(ThreadQueue, QueueWithoutWorkersNeverHangs)
{
  ResetCounters();
  FailNextThreadStarts(3);
  std::atomic<int> a{0}, b{0};
  ThreadQueue queue;
  EXPECT_EQ(queue.StartWorkers(1, 3, nullptr, nullptr, ProcessItem, 0), 0);
  EXPECT_EQ(queue.GetWorkerCount(), 0);
  EXPECT_TRUE(queue.Enqueue(&a));
  EXPECT_FALSE(queue.Enqueue(&b)) << "full with nobody to empty it";
  EXPECT_FALSE(queue.WaitUntilIdle());
  EXPECT_EQ(queue.GetQueuedCount(), 1);
  FailNextThreadStarts(0);
}
