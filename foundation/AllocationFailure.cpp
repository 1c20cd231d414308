#include "foundation/AllocationFailure.h"

#include <atomic>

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
  while (allowed > 0)
    if (AllowedChecks.compare_exchange_weak(allowed, allowed - 1))
      return false;
  return allowed == 0;
}
