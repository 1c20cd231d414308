#include "foundation/ManualEvent.h"
#include "foundation/LockedCounter.h"
#include "foundation/NamedLock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(NamedLock, GuardsSharedCountsAndMayBeReentered)
{
  NamedLock lock;
  long total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&lock, &total] {
      for (int i = 0; i < 20000; ++i)
      {
        lock.Enter("CountOuter");
        lock.Enter("CountInner"); // the same thread enters twice
        ++total;
        lock.Leave();
        lock.Leave();
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(total, 80000);
}

TEST(ManualEvent, StaysSetUntilReset)
{
  ManualEvent event;
  EXPECT_FALSE(event.Wait(false, 1));
  event.Set();
  EXPECT_TRUE(event.Wait(false, 1));
  EXPECT_TRUE(event.Wait(true, 0)); // passes and resets
  EXPECT_FALSE(event.IsSet());

  // One Set releases every waiter.
  std::vector<std::thread> waiters;
  for (int t = 0; t < 3; ++t)
    waiters.emplace_back([&event] { event.Wait(false, 0); });
  event.Set();
  for (std::thread& waiter : waiters)
    waiter.join();
  EXPECT_TRUE(event.IsSet());
  event.Reset();
  EXPECT_FALSE(event.IsSet());
}

// Four threads add and subtract at once: every change is counted and the
// final value is the sum of the changes; each call gives the value after
// its change.
TEST(LockedCounter, ChangesFromManyThreadsAreAllCounted)
{
  LockedCounter counter(99);
  EXPECT_EQ(counter.Get(), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&counter] {
      for (int i = 0; i < 10000; ++i)
      {
        counter.Add(3);
        counter.Subtract(1);
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(counter.Get(), 4 * 10000 * 2);
  EXPECT_EQ(counter.Add(5), 80005);
  EXPECT_EQ(counter.Subtract(80010), -5);
}
