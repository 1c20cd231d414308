/*
 * Changes and reads take the same mutex, so the value returned is the caller's own result.
 */
#include "foundation/LockedCounter.h"

int LockedCounter::Get()
{
  std::lock_guard<std::mutex> hold(section);
  return value;
}

int LockedCounter::Add(int n)
{
  std::lock_guard<std::mutex> hold(section);
  value += n;
  return value;
}

int LockedCounter::Subtract(int n)
{
  std::lock_guard<std::mutex> hold(section);
  value -= n;
  return value;
}
