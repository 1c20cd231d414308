#include "platform/StopSignals.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace
{
// The first stop signal's number; 0 while none arrived. Lock-free, so the
// signal handler may store it.
std::atomic<int> StopSignal(0);
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

void OnStopSignal(int signalNumber)
{
  int none = 0;
  StopSignal.compare_exchange_strong(none, signalNumber);
}
} // namespace

void InstallStopSignalHandlers()
{
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Reads and writes go on after the handler; the second signal takes the
  // default action.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signalNumber, &action, nullptr);
}

bool StopSignalReceived() { return StopSignal.load() != 0; }

int ReceivedStopSignal() { return StopSignal.load(); }

void RequestStopFromOutside(int signalNumber) { OnStopSignal(signalNumber); }

void ClearStopSignal() { StopSignal.store(0); }
