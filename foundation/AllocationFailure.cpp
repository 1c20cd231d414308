/*
 * Counts down an atomic budget to decide when an allocation must be treated as failed, and reads
 * the system's memory figures. Arming and disarming only store the counter that AllocationRefused
 * consumes, while the memory queries keep no state.
 */
#include "foundation/AllocationFailure.h"

#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
// Checks still allowed to pass; negative when disarmed.
std::atomic<int> AllowedChecks(-1);
} // namespace

void ArmAllocationFailure(int allowed) { AllowedChecks.store(allowed < 0 ? -1 : allowed); }

void DisarmAllocationFailure() { AllowedChecks.store(-1); }

bool AllocationRefused()
{
  int allowed = AllowedChecks.load(std::memory_order_relaxed);
  // Each passing check takes one from the budget; a lost exchange reloads the value and tries
  // again. After arming with 2, two checks pass, and the counter then stays at 0 and refuses.
  while (allowed > 0)
    if (AllowedChecks.compare_exchange_weak(allowed, allowed - 1))
      return false;
  return allowed == 0;
}

uint64_t PhysicalMemoryBytes()
{
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long pageBytes = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageBytes <= 0)
    return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageBytes);
}

long long GetAvailableMemoryBytes()
{
  long long available = 0;
  if (FILE* info = std::fopen("/proc/meminfo", "r"))
  {
    char line[256];
    long long kilobytes = 0;
    while (std::fgets(line, sizeof(line), info))
      if (std::sscanf(line, "MemAvailable: %lld kB", &kilobytes) == 1)
      {
        available = kilobytes * 1024;
        break;
      }
    std::fclose(info);
  }
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
  {
    const long long cap = static_cast<long long>(limit.rlim_cur);
    // The limit also stands in alone when no MemAvailable line was read.
    if (available == 0 || cap < available)
      available = cap;
  }
  return available;
}
