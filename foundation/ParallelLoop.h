// A loop whose items run on the calling thread and on shared helper threads.
//
// RunParallelLoop hands the items 0 .. count-1 of a loop to the calling
// thread and to at most `helpers` helper threads of one process-wide set;
// each item runs once, and the call returns when every item has run. The
// caller always takes items itself, so a loop finishes even when no helper is
// free (or none could be started), and a loop started on a helper or on any
// other worker thread cannot wait for itself.
//
// Every participant of a loop has its own number: 0 for the calling thread,
// 1 .. helpers for the helpers that joined, so a body can keep one work area
// per participant. The order in which items run is not fixed: a body writes
// each item's result to the item's own place, and the caller combines the
// results in item order after the loop, so results never depend on the
// number of threads.
//
// Helpers are started on first use, up to the most that any loop asked for
// (at most MaxLoopHelpers), and end when the program does. They only run
// loop bodies: a body must not call the status services or pump the window
// messages.
#pragma once

#include <functional>
#include <memory>

// Helper threads at most.
const int MaxLoopHelpers = 31;

// Runs body(item, participant) for every item of [0, count) as described
// above. With helpers <= 0 or count <= 1 every item runs on the caller, in
// order.
void RunParallelLoop(int count, int helpers, const std::function<void(int item, int participant)>& body);

// A loop opened to the helpers that the calling thread joins later, so it
// can do work of its own meanwhile (read the next records while the last
// ones are predicted, say). Start opens the loop: helpers may take its
// items at once. Finish runs on the caller (participant 0) every item no
// helper has claimed and returns when every item has run. Without helpers
// every item runs in Finish, on the caller, in order. One loop at a time;
// the destructor finishes a loop still open. The caller's own work between
// Start and Finish must not touch what the items use.
class ParallelLoopTask
{
public:
  ParallelLoopTask();
  ~ParallelLoopTask();
  ParallelLoopTask(const ParallelLoopTask&) = delete;
  ParallelLoopTask& operator=(const ParallelLoopTask&) = delete;

  // Opens the loop body(item, participant) over [0, count) to at most
  // `helpers` helpers (finishing the one still open first).
  void Start(int count, int helpers, std::function<void(int item, int participant)> body);
  // Runs what is left on the caller and waits for the helpers.
  void Finish();
  // A loop was started and not yet finished.
  bool IsOpen() const;

private:
  struct State;
  std::unique_ptr<State> Loop; // the loop and whether it is open
};

// The threads a piece of work may use: `setting` when above 0 (a run's
// thread count), else the program's MaxThreads, else the processors.
int ThreadLimit(int setting);

// Helper threads started so far (for tests).
int ParallelLoopHelperCount();
