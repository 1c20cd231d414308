// Small private stand-ins for foundation pieces that the project core uses
// and that are still being written: the growable text buffer, the row set,
// the named lock, the system settings and the clock. They live in their own
// namespace, so they never clash with the real classes, and offer only the
// calls the project core makes, with the same names and meanings. Each goes
// once its foundation header is available.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/time.h>
#include <vector>

namespace ProjectStandIn
{

class ExpandableString
{
public:
  ExpandableString(int initialCapacity, int growthIncrement) {}
  virtual ~ExpandableString() {}
  void Clear() { text.clear(); }
  bool AppendBytes(const void* data, int count)
  {
    if (count > 0)
      text.append(static_cast<const char*>(data), count);
    return true;
  }
  bool Append(const char* value) { return AppendBytes(value, (int)strlen(value)); }
  char* DuplicateText() const
  {
    char* copy = static_cast<char*>(malloc(text.size() + 1));
    if (copy)
      memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
  }
  const char* GetBytes() const { return text.data(); }
  int GetLength() const { return (int)text.size(); }

private:
  std::string text; // the text held
};

class BitSet
{
public:
  BitSet() {}
  bool Resize(int count)
  {
    bits.resize(count > 0 ? count : 0, false);
    return true;
  }
  void ClearAll() { std::fill(bits.begin(), bits.end(), false); }
  void SetBitGrowing(int i, int growth)
  {
    if (i >= (int)bits.size())
      bits.resize(i + 1 + (growth > 0 ? growth : 0), false);
    bits[i] = true;
  }
  bool TestBit(int i) const { return i >= 0 && i < (int)bits.size() && bits[i]; }
  int GetSize() const { return (int)bits.size(); }
  int NextSetBit(int after) const
  {
    for (int i = after + 1; i < (int)bits.size(); i++)
      if (bits[i])
        return i;
    return -1;
  }
  void FreeStorage() { bits.clear(); bits.shrink_to_fit(); }

private:
  std::vector<bool> bits; // one entry per position
};

class NamedLock
{
public:
  void Enter(const char* callerName) { mutex.lock(); }
  void Leave() { mutex.unlock(); }

private:
  std::recursive_mutex mutex; // the critical section
};

struct ConfigStandIn
{
  int DefModelType = 1; // model type code given to new projects
  int MaxThreads = -1;  // worker threads; <= 0 the processor count
};
inline ConfigStandIn GlobalConfig;

typedef double DateTime;

inline DateTime GetLocalDateTime()
{
  struct timeval now;
  gettimeofday(&now, nullptr);
  return (double)now.tv_sec + now.tv_usec / 1e6;
}

// "YYYYMMDDhhmmss" of the local time now.
inline void FormatTimestampText(DateTime x, char* out)
{
  time_t now = time(nullptr);
  struct tm parts;
  localtime_r(&now, &parts);
  snprintf(out, 15, "%04d%02d%02d%02d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1,
           parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

} // namespace ProjectStandIn

using ProjectStandIn::BitSet;
using ProjectStandIn::DateTime;
using ProjectStandIn::ExpandableString;
using ProjectStandIn::FormatTimestampText;
using ProjectStandIn::GetLocalDateTime;
using ProjectStandIn::GlobalConfig;
using ProjectStandIn::NamedLock;
