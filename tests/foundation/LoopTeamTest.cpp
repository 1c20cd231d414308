#include "foundation/LoopTeam.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/WorkerThread.h"

namespace
{

// Runs `loops` loops of `count` items one after another on one team and
// checks every item of every loop ran once, on a participant in range that
// no other thread used at the same time.
void CheckTeam(int helpers, int count, int loops)
{
  LoopTeam team(helpers);
  ASSERT_LE(team.Helpers(), helpers < 0 ? 0 : helpers);
  std::vector<int> runs(count);
  std::vector<std::atomic<int>> inUse(team.Helpers() + 1);
  std::atomic<int> clashes{0}, outOfRange{0};
  for (int loop = 0; loop < loops; loop++)
  {
    team.Run(count, [&](int item, int participant) {
      if (participant < 0 || participant > team.Helpers())
      {
        outOfRange++;
        return;
      }
      if (inUse[participant].fetch_add(1) != 0)
        clashes++;
      runs[item]++; // each item has its own place
      inUse[participant].fetch_sub(1);
    });
  }
  for (int item = 0; item < count; item++)
    ASSERT_EQ(runs[item], loops) << "item " << item << " of " << count << " on " << helpers;
  EXPECT_EQ(clashes.load(), 0);
  EXPECT_EQ(outOfRange.load(), 0);
}

} // namespace

TEST(LoopTeamTest, EveryItemOfEveryLoopRunsOnceWithItsOwnParticipantNumber)
{
  // Helpers, items, loops: many short loops in a row are where a helper
  // late from one loop could claim items of the next; a long loop runs in
  // parts.
  const int cases[][3] = {{0, 5, 3}, {3, 0, 3}, {3, 1, 3}, {7, 8, 20000}, {7, 3, 20000}, {2, 1000, 200}, {16, 64, 500}, {3, 150000, 2}};
  for (const auto& c : cases)
    CheckTeam(c[0], c[1], c[2]);
}

TEST(LoopTeamTest, WithoutHelpersItemsRunInOrderOnTheCaller)
{
  FailNextThreadStarts(1000);
  LoopTeam team(4);
  FailNextThreadStarts(0);
  EXPECT_EQ(team.Helpers(), 0);
  std::vector<int> order;
  team.Run(5, [&](int item, int participant) { order.push_back(item * 10 + participant); });
  EXPECT_EQ(order, (std::vector<int>{0, 10, 20, 30, 40}));
}

TEST(LoopTeamTest, AFailureOnTheCallerReachesItAndTheTeamGoesOn)
{
  // Each helper holds its first item until the caller's item has failed, so
  // the helpers claim at most one item each and the caller is certain to
  // take one, however the system shares the processors. The run must not
  // end while a helper is still inside a body.
  LoopTeam team(4);
  std::atomic<bool> callerFailed{false};
  std::atomic<int> inside{0}, callerItems{0};
  struct Inside
  {
    std::atomic<int>& count;
    explicit Inside(std::atomic<int>& c) : count(c) { count++; }
    ~Inside() { count--; }
  };
  EXPECT_THROW(team.Run(1000,
                        [&](int item, int participant) {
                          Inside hold(inside);
                          if (participant == 0)
                          {
                            callerItems++;
                            callerFailed = true;
                            throw std::runtime_error("stop");
                          }
                          while (!callerFailed)
                            std::this_thread::yield();
                        }),
               std::runtime_error);
  EXPECT_EQ(callerItems.load(), 1);
  EXPECT_EQ(inside.load(), 0);
  CheckTeam(4, 50, 100);
  std::atomic<int> total{0};
  team.Run(100, [&](int, int) { total++; });
  EXPECT_EQ(total.load(), 100);
}

TEST(LoopTeamTest, ATeamLeftIdleWakesForTheNextLoop)
{
  LoopTeam team(3);
  std::atomic<int> total{0};
  for (int round = 0; round < 3; round++)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // past the watch time: helpers sleep
    team.Run(64, [&](int, int) { total++; });
  }
  EXPECT_EQ(total.load(), 3 * 64);
}
