// A team of helper threads kept by one piece of work for many short loops.
//
// RunParallelLoop wakes its helpers through a lock and a condition for every
// loop, which costs more than a loop of a few tens of microseconds saves (a
// solver step, one group of a tree). A LoopTeam starts its own helpers once;
// between loops they watch for the next one for a short while before they
// sleep, so a loop that follows soon after the last one starts at once.
//
// A loop runs like RunParallelLoop's: items 0 .. count-1 run once each, on
// the caller (participant 0) and on the team's helpers (participants
// 1 .. Helpers()); the order is not fixed, so a body writes each item's
// result to the item's own place and the caller combines them in item order.
// The caller always takes items itself, so a team whose helpers could not
// start still finishes every loop. Only the thread that made the team runs
// loops on it, one at a time. Helpers only run loop bodies: a body must not
// call the status services.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class LoopTeam
{
public:
  // Starts up to `helpers` helper threads (fewer when the system refuses,
  // none for helpers <= 0).
  explicit LoopTeam(int helpers);
  // Ends and joins the helpers.
  ~LoopTeam();

  LoopTeam(const LoopTeam&) = delete;
  LoopTeam& operator=(const LoopTeam&) = delete;

  // Helper threads running (participants are 0 .. Helpers()).
  int Helpers() const { return (int)Threads.size(); }

  // Runs body(item, participant) for every item of [0, count). Without
  // helpers, or for a single item, the items run on the caller in order.
  void Run(int count, const std::function<void(int item, int participant)>& body);

private:
  void Serve(int participant);
  // Claims and runs items of the current loop until none is left.
  void RunItems(int participant);
  void RunPart(int first, int count, const std::function<void(int, int)>& body);

  // The current loop in one word, so a claim can never mix two loops:
  // loop number (high bits), next unclaimed item, item count.
  std::atomic<std::uint64_t> Work{0};
  std::atomic<const std::function<void(int, int)>*> Body{nullptr};
  std::atomic<int> First{0};    // item number of the part's first item
  std::atomic<int> Done{0};     // items of the current part finished
  std::atomic<int> Sleepers{0}; // helpers asleep or about to be
  std::uint64_t Loops = 0;      // loops run (caller's)
  bool Stop = false;            // under Lock
  std::mutex Lock;
  std::condition_variable Wake;
  std::vector<std::thread> Threads;
};
