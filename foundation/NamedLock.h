// A lock whose Enter names its caller.
//
// The name ("GetGepNode", "GetCategoryObject", "KMeansBuildThread1") says in
// the source which routine takes the lock; it is not kept. The same thread
// may enter a lock again before leaving it, and must then leave it as often.
// Named locks guard one pool or one shared record each and are never nested.
#pragma once

#include <mutex>

class NamedLock
{
public:
  NamedLock() = default;
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // Enters the lock, waiting while another thread holds it.
  void Enter(const char* callerName) { mutex.lock(); }

  // Leaves the lock.
  void Leave() { mutex.unlock(); }

private:
  std::recursive_mutex mutex; // the critical section
};
