/*
 * Keeps two separate registrations, each a thread id and a step function under its own mutex, and
 * runs a step only when the caller is the registered thread. Other callers get 1 at once, the same
 * answer as after a normal step.
 */
#include "platform/MessagePump.h"

#include <mutex>
#include <thread>

namespace
{
struct PumpRegistration
{
  std::mutex lock;                 // guards the two fields below
  std::thread::id thread;          // the registered thread
  PumpStepFunction step = nullptr; // its pump step; null when none
};

PumpRegistration& UiPump()
{
  static PumpRegistration registration;
  return registration;
}

PumpRegistration& MatrixPump()
{
  static PumpRegistration registration;
  return registration;
}

void Register(PumpRegistration& reg, PumpStepFunction step)
{
  std::lock_guard<std::mutex> guard(reg.lock);
  reg.step = step;
  reg.thread = step ? std::this_thread::get_id() : std::thread::id();
}

int Pump(PumpRegistration& reg)
{
  PumpStepFunction step;
  {
    std::lock_guard<std::mutex> guard(reg.lock);
    if (reg.step == nullptr || reg.thread != std::this_thread::get_id())
      return 1;
    step = reg.step;
  }
  // Runs outside the lock: the mutex is not recursive, so a step that registers or pumps again
  // would otherwise block on itself.
  return step() == 0 ? 0 : 1;
}
} // namespace

void SetUiPumpThread(PumpStepFunction step) { Register(UiPump(), step); }

void SetMatrixPumpThread(PumpStepFunction step) { Register(MatrixPump(), step); }

int PumpUiMessages() { return Pump(UiPump()); }

void PumpMatrixMessages() { Pump(MatrixPump()); }
