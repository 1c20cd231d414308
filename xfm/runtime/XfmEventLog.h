// A ring of the most recent engine events, each stamped with the local time
// of day, optionally mirrored line by line to a text file.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

class XfmEventLog
{
public:
  explicit XfmEventLog(int capacity);
  ~XfmEventLog();

  // Adds one entry: "hh:mm:ss  " and the formatted message, cut to 79 characters.
  void Append(const char* format, ...);
  int EntryCount() const { return held; }
  // Text of the index-th oldest held entry (0 = oldest), or empty.
  void EntryText(int index, char* buffer, int size) const;
  // Events appended since the previous call; the read position goes n back.
  int NewEntries(int n);
  // While the log is held (by that thread, when given), waits up to 5 x 100 ms.
  void WaitUntilFree(const std::thread::id* thread);
  // Frees the entries and closes the log file.
  void Clear();
  // Mirrors every later entry to the named file (empty name: off).
  void SetLogFile(const char* path);

private:
  void Acquire();
  void Release();

  struct Entry
  {
    char text[80];
  };
  int capacity;          // entries in the ring
  int held;              // entries holding an event
  long appended;         // all appends
  long appendedTotal;    // all appends, never reset
  long mark;             // appended at the last NewEntries
  int lockDepth;         // reentrant hold count
  std::thread::id owner; // thread holding the log
  Entry* entries;        // allocated on the first append
  int writeAt;           // next entry to overwrite
  int readAt;            // read position
  std::mutex guard;      // guards the lock fields
  bool fileLogging;
  FILE* logFile;
  char logName[224];
};

// The engine's error log and the reserved second log, capacity 20 each.
XfmEventLog& XfmErrorLog();
XfmEventLog& XfmSecondLog();
