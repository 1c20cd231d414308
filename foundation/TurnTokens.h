// Turns of threads that share fewer processors than there are threads.
//
// At most `count` threads hold a turn at once; a thread that asks for a
// turn while all are held waits, and waiting threads get their turns in
// the order they asked. A thread doing long work gives its turn back from
// time to time (YieldIfDue), so more threads than turns all make progress
// at the same pace and finish together, where turns held to the end would
// leave the last ones to run alone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class TurnTokens
{
public:
  explicit TurnTokens(int count) : granted(count > 0 ? count : 1) {}
  TurnTokens(const TurnTokens&) = delete;
  TurnTokens& operator=(const TurnTokens&) = delete;

  // Waits for a turn.
  void Acquire()
  {
    std::unique_lock<std::mutex> hold(lock);
    const long long ticket = nextTicket.fetch_add(1);
    turn.wait(hold, [&]() { return ticket < granted.load(); });
  }

  // Gives a turn back.
  void Release()
  {
    {
      std::lock_guard<std::mutex> hold(lock);
      granted.fetch_add(1);
    }
    turn.notify_all();
  }

  // The threads waiting for a turn.
  int Waiting() const
  {
    const long long waiting = nextTicket.load() - granted.load();
    return waiting > 0 ? static_cast<int>(waiting) : 0;
  }
  bool AnyWaiting() const { return Waiting() > 0; }

  // When a thread waits and the caller has held its turn for at least
  // `slice` since *since, gives the turn back and waits for the next one;
  // *since is then the time the new turn began.
  void YieldIfDue(std::chrono::steady_clock::time_point* since, std::chrono::microseconds slice)
  {
    if (!AnyWaiting())
      return;
    const auto now = std::chrono::steady_clock::now();
    if (now - *since < slice)
      return;
    Release();
    Acquire();
    *since = std::chrono::steady_clock::now();
  }

private:
  std::mutex lock;
  std::condition_variable turn;
  std::atomic<long long> nextTicket{0}; // the next ticket to hand out
  std::atomic<long long> granted;       // tickets below this may run
};
