// A mutex for a critical section of a few instructions that many threads
// enter at a high rate.
//
// A thread that finds the section held spins for a while before it sleeps:
// the holder is nearly always about to leave, and a wait through the kernel
// costs two system calls and a switch of threads, far more than the section
// itself. glibc's adaptive mutex does exactly that (a bounded, backed-off
// spin, then the ordinary futex wait), so this is a thin wrapper that gives
// it the std::mutex interface for std::lock_guard.
#pragma once

#include <pthread.h>

class SpinningMutex
{
public:
  // Statically initialised, so a global guarded by it is ready before any
  // start-up code runs; an adaptive mutex made this way needs no destroy.
  constexpr SpinningMutex() = default;
  SpinningMutex(const SpinningMutex&) = delete;
  SpinningMutex& operator=(const SpinningMutex&) = delete;

  void lock() { pthread_mutex_lock(&mutex); }
  bool try_lock() { return pthread_mutex_trylock(&mutex) == 0; }
  void unlock() { pthread_mutex_unlock(&mutex); }

private:
  pthread_mutex_t mutex = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
};
