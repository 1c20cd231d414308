// An int counter that threads change under a critical section of its own.
#pragma once

#include <mutex>

class LockedCounter
{
public:
  // The argument is not used; the counter starts at 0.
  explicit LockedCounter(int = 0) {}
  LockedCounter(const LockedCounter&) = delete;
  LockedCounter& operator=(const LockedCounter&) = delete;

  int Get();
  // Change the value by n; the value after the change.
  int Add(int n);
  int Subtract(int n);

private:
  std::mutex section;  // guards value
  int value = 0;       // the count
};
