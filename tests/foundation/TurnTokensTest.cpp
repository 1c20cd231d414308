#include "foundation/TurnTokens.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

TEST(TurnTokens, NoMoreHoldersThanTurnsAndEveryThreadGetsItsShare)
{
  // Ten threads on three turns, each giving its turn back when it has held
  // it for a while: never more than three at work, and all of them finish.
  TurnTokens turns(3);
  std::atomic<int> holding{0}, most{0}, finished{0};
  auto work = [&]() {
    turns.Acquire();
    auto since = std::chrono::steady_clock::now();
    for (int step = 0; step < 200; step++)
    {
      const int now = ++holding;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now))
      {
      }
      volatile double sink = 0.0;
      for (int i = 0; i < 2000; i++)
        sink = sink + i;
      --holding;
      turns.YieldIfDue(&since, std::chrono::microseconds(50));
    }
    turns.Release();
    finished++;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 10; t++)
    threads.emplace_back(work);
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(finished.load(), 10);
  EXPECT_LE(most.load(), 3);
  EXPECT_FALSE(turns.AnyWaiting());
}

TEST(TurnTokens, WaitingThreadsGetTheirTurnsInTheOrderTheyAsked)
{
  TurnTokens turns(1);
  turns.Acquire();
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
  {
    threads.emplace_back([&, t]() {
      turns.Acquire();
      order.push_back(t); // one holder at a time
      turns.Release();
    });
    // The next thread asks only after this one waits.
    while (turns.Waiting() < t + 1)
      std::this_thread::yield();
  }
  turns.Release();
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}
