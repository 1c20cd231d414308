#include "foundation/ThreadPool.h"

#include "foundation/ManualEvent.h"
#include "platform/MessagePump.h"
#include "foundation/NamedLock.h"
#include "foundation/WorkerThread.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace
{
// Shared record of a pool run: each worker records the index it was given
// and returns the result stored for that index.
struct IndexRecord
{
  NamedLock lock;             // guards seen
  std::vector<int> seen;      // indices handed to the workers
  std::vector<int> results;   // result to return for each index
};

int RecordIndex(void* data, int index)
{
  IndexRecord* record = static_cast<IndexRecord*>(data);
  record->lock.Enter("RecordIndex");
  record->seen.push_back(index);
  record->lock.Leave();
  return index < static_cast<int>(record->results.size()) ? record->results[static_cast<size_t>(index)] : 0;
}

// The usual pattern: workers claim items of a shared record until none is left.
struct ClaimRecord
{
  NamedLock lock;          // guards next
  int next = 0;            // next unclaimed item
  int count = 0;           // number of items
  std::vector<int> done;   // times each item was processed
};

int ClaimItems(void* data, int)
{
  ClaimRecord* record = static_cast<ClaimRecord*>(data);
  for (;;)
  {
    record->lock.Enter("ClaimItems1");
    int item = record->next < record->count ? record->next++ : -1;
    record->lock.Leave();
    if (item < 0)
      return 0;
    ++record->done[static_cast<size_t>(item)]; // each item belongs to one worker
  }
}

// A run that waits until the test opens the gate.
struct GateRecord
{
  ManualEvent started;          // set when a run has begun
  ManualEvent gate;             // opened by the test
  std::atomic<int> runs{0};     // runs finished
};

int WaitForGate(void* data, int)
{
  GateRecord* record = static_cast<GateRecord*>(data);
  record->started.Set();
  record->gate.Wait(false, 0);
  ++record->runs;
  return 5;
}

std::vector<std::string> Boxes;
int RecordBox(const char* text, const char*, int)
{
  Boxes.push_back(text);
  return MESSAGE_ANSWER_OK;
}

GateRecord* PumpGate = nullptr;
int PumpCalls = 0;
int OpenGateFromPump()
{
  ++PumpCalls;
  PumpGate->gate.Set();
  return 1;
}
} // namespace

TEST(ThreadPool, WaitAllGivesLargestResultAtLeastZero)
{
  struct Case
  {
    std::vector<int> results; // result of the worker with each index
    int expected;             // WaitAll's result
  };
  const Case cases[] = {{{0, 3, -1}, 3}, {{-5, -1, -2}, 0}, {{7}, 7}};
  for (const Case& c : cases)
  {
    IndexRecord record;
    record.results = c.results;
    ThreadPool pool;
    int n = static_cast<int>(c.results.size());
    ASSERT_EQ(pool.Create(n, RecordIndex, 0), n);
    pool.StartAll(&record, 0, true);
    EXPECT_EQ(pool.WaitAll(), c.expected);
    EXPECT_EQ(record.seen.size(), c.results.size());
    pool.DestroyAll();
  }
}

TEST(ThreadPool, StartAllHandsOutIndices)
{
  // Fixed workers keep their data and index when not numbered; numbered,
  // they get their position in list order (newest first) as index and keep
  // their data.
  ThreadPool fixed;
  IndexRecord first, second, third;
  ASSERT_TRUE(fixed.AddFixedWorker(RecordIndex, &first, 100, 0));
  ASSERT_TRUE(fixed.AddFixedWorker(RecordIndex, &second, 200, 0));
  ASSERT_TRUE(fixed.AddFixedWorker(RecordIndex, &third, 300, 0));
  IndexRecord shared;
  fixed.StartAll(&shared, 7, false);
  fixed.WaitAll();
  fixed.StartAll(&shared, 7, true);
  fixed.WaitAll();
  EXPECT_EQ(third.seen, (std::vector<int>{300, 0}));
  EXPECT_EQ(second.seen, (std::vector<int>{200, 1}));
  EXPECT_EQ(first.seen, (std::vector<int>{100, 2}));
  EXPECT_TRUE(shared.seen.empty());

  // Not numbered, plain workers: every one gets the given index and data.
  ThreadPool plain;
  ASSERT_EQ(plain.Create(3, RecordIndex, -1), 3);
  plain.StartAll(&shared, 7, false);
  plain.WaitAll();
  EXPECT_EQ(shared.seen, (std::vector<int>{7, 7, 7}));
}

TEST(ThreadPool, WorkersShareTheItemsOfOneRecord)
{
  ClaimRecord record;
  record.count = 5000;
  record.done.assign(5000, 0);
  ThreadPool pool;
  ASSERT_EQ(pool.Create(4, nullptr, -1), 4);
  // The work function and data can be set after creation, and a pool runs
  // again after a wait.
  pool.SetWorkFunction(ClaimItems);
  pool.SetData(&record);
  for (int round = 0; round < 2; ++round)
  {
    record.next = 0;
    pool.StartAll(&record, 0, false);
    EXPECT_EQ(pool.WaitAll(), 0);
    EXPECT_FALSE(pool.AnyBusy());
  }
  for (int item = 0; item < record.count; ++item)
    ASSERT_EQ(record.done[static_cast<size_t>(item)], 2) << item;
  pool.StopAll(false);
  pool.DestroyAll();
  EXPECT_EQ(pool.GetWorkerCount(), 0);
}

TEST(ThreadControl, StartingABusyWorkerWarnsAndRunsAgain)
{
  Boxes.clear();
  SetMessageBoxHook(RecordBox);
  GateRecord record;
  ThreadControl worker;
  ASSERT_TRUE(worker.Create(WaitForGate, 0));
  ASSERT_TRUE(worker.Start(&record, 0, false));
  record.started.Wait(false, 0); // the first run is under way
  EXPECT_TRUE(worker.IsBusy());
  ASSERT_TRUE(worker.Start(&record, 0, false));
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0], "Internal error:\nAttempt to start thread that is already running.");
  record.gate.Set();
  EXPECT_EQ(worker.Wait(), 5);
  // The second start ran too: the worker stays busy until both have ended.
  EXPECT_EQ(record.runs.load(), 2);
  SetMessageBoxHook(nullptr);
}

TEST(ThreadControl, WaitPumpsMessagesWhileTheWorkerRuns)
{
  // The run ends only when the pump opens its gate, so Wait must pump.
  GateRecord record;
  PumpGate = &record;
  PumpCalls = 0;
  SetUiPumpThread(OpenGateFromPump);
  ThreadControl worker;
  ASSERT_TRUE(worker.Create(WaitForGate, 0));
  ASSERT_TRUE(worker.Start(&record, 0, false));
  EXPECT_EQ(worker.Wait(), 5);
  EXPECT_GE(PumpCalls, 1);
  SetUiPumpThread(nullptr);
  worker.Stop(true);
  EXPECT_FALSE(worker.IsRunning());
  // A stopped worker takes no more runs and never counts as busy.
  EXPECT_FALSE(worker.Start(&record, 0, false));
  EXPECT_EQ(worker.Wait(), 5);
}

TEST(ThreadControl, WorkerWithoutThreadNeverBlocks)
{
  ThreadControl never;
  never.Stop(true); // never created: returns at once

  FailNextThreadStarts(1);
  ThreadControl failed;
  EXPECT_FALSE(failed.Create(RecordIndex, 0));
  IndexRecord record;
  EXPECT_FALSE(failed.Start(&record, 1, false));
  EXPECT_FALSE(failed.IsBusy());
  EXPECT_EQ(failed.Wait(), 0);
  failed.Stop(true);

  // The same object can be created again later.
  EXPECT_TRUE(failed.Create(RecordIndex, 0));
  EXPECT_TRUE(failed.Start(&record, 1, false));
  failed.Wait();
  EXPECT_EQ(record.seen, std::vector<int>{1});
}

TEST(ThreadPool, WorkersWhoseThreadFailedAreLeftOut)
{
  FailNextThreadStarts(2);
  ThreadPool pool;
  EXPECT_EQ(pool.Create(3, ClaimItems, 0), 1);
  EXPECT_EQ(pool.GetWorkerCount(), 1);
  FailNextThreadStarts(1);
  EXPECT_FALSE(pool.AddFixedWorker(ClaimItems, nullptr, 0, 0));
  EXPECT_EQ(pool.GetWorkerCount(), 1);

  // The worker that exists does all the work; nothing waits for the others.
  ClaimRecord record;
  record.count = 100;
  record.done.assign(100, 0);
  pool.StartAll(&record, 0, false);
  EXPECT_EQ(pool.WaitAll(), 0);
  EXPECT_EQ(record.next, 100);

  FailNextThreadStarts(5);
  ThreadPool empty;
  EXPECT_EQ(empty.Create(5, ClaimItems, 0), 0);
  empty.StartAll(&record, 0, false);
  EXPECT_EQ(empty.WaitAll(), 0);
  FailNextThreadStarts(0);
}
