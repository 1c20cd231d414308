/*
 * Starts threads with failure reported as a bool, and shifts the calling thread's niceness. A
 * shared atomic counter lets starts be made to fail on demand.
 */
#include "foundation/WorkerThread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace
{
std::atomic<int> FailuresToSimulate{0};

// Niceness steps per priority level.
const int NiceStep = 5;
} // namespace

bool StartWorkerThread(std::thread* thread, std::function<void()> body)
{
  int failures = FailuresToSimulate.load();
  // A failed exchange reloads failures, so concurrent callers each use up a different count and it
  // never drops below zero.
  while (failures > 0 && !FailuresToSimulate.compare_exchange_weak(failures, failures - 1))
  {
  }
  if (failures > 0)
    return false;
  try
  {
    *thread = std::thread(std::move(body));
  }
  catch (const std::system_error&)
  {
    return false;
  }
  return true;
}

void SetCurrentThreadPriority(int priority)
{
  if (priority == 0)
    return;
  // On Linux the niceness of a thread is its own: address it by thread id.
  id_t thread = static_cast<id_t>(syscall(SYS_gettid));
  // -1 is also a valid niceness, so errno must be cleared first to tell an error apart.
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, thread);
  if (nice == -1 && errno != 0)
    return;
  // From niceness 0, priority -2 gives 10.
  int wanted = std::min(19, std::max(-20, nice - priority * NiceStep));
  setpriority(PRIO_PROCESS, thread, wanted);
}

void FailNextThreadStarts(int count) { FailuresToSimulate.store(count > 0 ? count : 0); }
