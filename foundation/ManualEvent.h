// A manual-reset event.
//
// Once set, an event stays set, and every waiter passes, until it is reset.
// Worker threads set it to tell a waiting thread that something finished;
// the waiting thread waits a short while, does other work (pumps window
// messages), resets the event and looks at the shared state again.
#pragma once

#include <condition_variable>
#include <mutex>

class ManualEvent
{
public:
  ManualEvent() = default;
  ManualEvent(const ManualEvent&) = delete;
  ManualEvent& operator=(const ManualEvent&) = delete;

  // Sets the event and wakes every waiter.
  void Set();

  // Clears the event.
  void Reset();

  // True when the event is set.
  bool IsSet();

  // Waits until the event is set, at most `milliseconds` (0 or less: without
  // limit). With reset the event is cleared afterwards. True when it was set.
  bool Wait(bool reset, int milliseconds);

private:
  std::mutex lock;                 // guards signalled
  std::condition_variable changed; // notified when the event is set
  bool signalled = false;          // the event's state
};
