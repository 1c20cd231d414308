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
// Called by the handler of a second stop signal; null: none.
std::atomic<void (*)()> SecondSignalCleanup(nullptr);
static_assert(std::atomic<void (*)()>::is_always_lock_free, "the signal handler reads the cleanup");

void OnStopSignal(int signalNumber)
{
  int none = 0;
  if (StopSignal.compare_exchange_strong(none, signalNumber))
    return;
  // A second stop signal: the run no longer answers. What it was writing
  // goes, then the process ends by the signal, as it would by default (the
  // signal stays blocked until the handler returns).
  if (void (*cleanup)() = SecondSignalCleanup.load())
    cleanup();
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}
} // namespace

void InstallStopSignalHandlers()
{
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // One handler at a time: a signal that comes while it runs waits.
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&action.sa_mask, signalNumber);
  // Reads and writes go on after the handler.
  action.sa_flags = SA_RESTART;
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signalNumber, &action, nullptr);
}

void SetSecondStopSignalCleanup(void (*cleanup)()) { SecondSignalCleanup.store(cleanup); }

bool StopSignalReceived() { return StopSignal.load() != 0; }

int ReceivedStopSignal() { return StopSignal.load(); }

void RequestStopFromOutside(int signalNumber)
{
  int none = 0;
  StopSignal.compare_exchange_strong(none, signalNumber);
}

void ClearStopSignal() { StopSignal.store(0); }
