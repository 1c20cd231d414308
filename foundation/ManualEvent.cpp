/*
 * A flag under a mutex with a condition variable; Set leaves it up, so a later Wait passes at
 * once.
 */
#include "foundation/ManualEvent.h"

#include <chrono>

void ManualEvent::Set()
{
  std::lock_guard<std::mutex> guard(lock);
  signalled = true;
  changed.notify_all();
}

void ManualEvent::Reset()
{
  std::lock_guard<std::mutex> guard(lock);
  signalled = false;
}

bool ManualEvent::IsSet()
{
  std::lock_guard<std::mutex> guard(lock);
  return signalled;
}

bool ManualEvent::Wait(bool reset, int milliseconds)
{
  std::unique_lock<std::mutex> guard(lock);
  bool set;
  if (milliseconds <= 0)
  {
    changed.wait(guard, [this] { return signalled; });
    set = true;
  }
  else
    set = changed.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return signalled; });
  // This clears after a timeout too, under the same lock hold as the test.
  if (reset)
    signalled = false;
  return set;
}
