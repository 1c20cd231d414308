#include "foundation/ParallelLoop.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/WorkerThread.h"

namespace
{

// Runs a loop and checks that every item ran once, that participant
// numbers stay in range and that no two threads used one number at once.
void CheckLoop(int count, int helpers)
{
  std::vector<std::atomic<int>> runs(count);
  std::vector<std::atomic<int>> inUse(MaxLoopHelpers + 1);
  std::atomic<int> clashes{0}, outOfRange{0};
  RunParallelLoop(count, helpers, [&](int item, int participant) {
    if (participant < 0 || participant > (helpers > 0 ? helpers : 0))
    {
      outOfRange++;
      return;
    }
    if (inUse[participant].fetch_add(1) != 0)
      clashes++;
    volatile double sink = 0.0; // a little work, so loops overlap
    for (int i = 0; i < 2000; i++)
      sink = sink + i;
    runs[item]++;
    inUse[participant].fetch_sub(1);
  });
  for (int item = 0; item < count; item++)
    EXPECT_EQ(runs[item].load(), 1) << "item " << item << " of " << count;
  EXPECT_EQ(clashes.load(), 0);
  EXPECT_EQ(outOfRange.load(), 0);
}

} // namespace

TEST(ParallelLoopTest, EveryItemRunsOnceWithItsOwnParticipantNumber)
{
  const int cases[][2] = {{0, 3}, {1, 3}, {5, 0}, {7, 3}, {500, 7}, {64, 40}};
  for (const auto& c : cases)
    CheckLoop(c[0], c[1]);
}

TEST(ParallelLoopTest, WithoutHelpersItemsRunInOrderOnTheCaller)
{
  std::vector<int> order;
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  RunParallelLoop(6, 0, [&](int item, int participant) {
    order.push_back(item * 10 + participant);
    elsewhere |= std::this_thread::get_id() != caller;
  });
  EXPECT_EQ(order, (std::vector<int>{0, 10, 20, 30, 40, 50}));
  EXPECT_FALSE(elsewhere);
}

TEST(ParallelLoopTest, LoopsStartedInsideLoopsAndOnManyThreadsFinish)
{
  // Loops inside loop bodies (a helper waiting for its own loop) and loops
  // from several threads at once share the helpers without waiting on
  // each other.
  std::atomic<int> total{0};
  auto outer = [&]() {
    RunParallelLoop(8, 4, [&](int, int) {
      RunParallelLoop(16, 4, [&](int, int) { total++; });
    });
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back(outer);
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(total.load(), 4 * 8 * 16);
}

TEST(ParallelLoopTest, HelpersThatCannotStartLeaveTheItemsToTheCaller)
{
  FailNextThreadStarts(1000);
  CheckLoop(200, MaxLoopHelpers);
  FailNextThreadStarts(0);
  EXPECT_LE(ParallelLoopHelperCount(), MaxLoopHelpers);
}

// A started loop runs on the helpers while the caller is busy elsewhere;
// Finish returns when every item has run, each once. Without helpers
// nothing runs before Finish, and then in order on the caller. A task
// starts loop after loop, and one left open is closed by its destructor.
TEST(ParallelLoopTest, AStartedLoopRunsOnTheHelpersUntilTheCallerFinishesIt)
{
  ParallelLoopTask task;
  std::vector<int> order;
  task.Start(5, 0, [&](int item, int participant) { order.push_back(item * 10 + participant); });
  EXPECT_TRUE(task.IsOpen());
  EXPECT_TRUE(order.empty());
  task.Finish();
  EXPECT_FALSE(task.IsOpen());
  EXPECT_EQ(order, (std::vector<int>{0, 10, 20, 30, 40}));

  for (int round = 0; round < 3; round++)
  {
    std::vector<std::atomic<int>> runs(40);
    std::atomic<int> done{0}, byHelpers{0};
    task.Start(40, 3, [&](int item, int participant) {
      runs[item]++;
      if (participant > 0)
        byHelpers++;
      done++;
    });
    if (ParallelLoopHelperCount() == 0)
      GTEST_SKIP() << "no helper thread could start";
    // The caller runs no item before Finish: every item done meanwhile
    // was a helper's.
    while (done.load() == 0)
      std::this_thread::yield();
    EXPECT_GE(byHelpers.load(), 1);
    task.Finish();
    for (int item = 0; item < 40; item++)
      EXPECT_EQ(runs[item].load(), 1) << "round " << round << " item " << item;
  }

  std::atomic<int> started{0};
  {
    ParallelLoopTask open;
    open.Start(1000, 2, [&](int, int) { started++; });
  }
  EXPECT_LE(started.load(), 1000);
}
