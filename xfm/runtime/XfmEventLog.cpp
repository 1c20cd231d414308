/*
 * Keeps the latest messages in a fixed ring and can copy them to a text file. Append takes a
 * reentrant hold, allocates the ring on first use, writes at writeAt and moves it on, so a full
 * ring loses its oldest entry. EntryText turns an age into a ring position, and NewEntries counts
 * what arrived since its last call. Clear empties the ring, which the next Append allocates again.
 */
#include "xfm/runtime/XfmEventLog.h"
#include "xfm/library/XfmDateTime.h"

#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

XfmEventLog::XfmEventLog(int capacity)
  : capacity(capacity), held(0), appended(0), appendedTotal(0), mark(0), lockDepth(0), entries(nullptr),
    writeAt(0), readAt(0), fileLogging(false), logFile(nullptr)
{
  logName[0] = 0;
}

XfmEventLog::~XfmEventLog()
{
  Clear();
}

// The mutex is held only for the test, not while sleeping, so the owner can release meanwhile. The
// owning thread passes at once and must call Release once per Acquire.
void XfmEventLog::Acquire()
{
  for (;;)
  {
    {
      std::lock_guard<std::mutex> hold(guard);
      if (lockDepth == 0 || owner == std::this_thread::get_id())
      {
        lockDepth++;
        owner = std::this_thread::get_id();
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

void XfmEventLog::Release()
{
  std::lock_guard<std::mutex> hold(guard);
  if (--lockDepth == 0)
    owner = std::thread::id();
}

void XfmEventLog::Append(const char* format, ...)
{
  Acquire();
  if (!entries)
  {
    entries = (Entry*)calloc(capacity, sizeof(Entry));
    writeAt = 0;
  }
  if (entries)
  {
    char text[1200];
    int n = (int)(XfmFormatTime(text, sizeof text, "%X  ", XfmNow()) - text);
    char cut[999];
    snprintf(cut, sizeof cut, "%s", format);
    va_list args;
    va_start(args, format);
    vsnprintf(text + n, sizeof text - n, cut, args);
    va_end(args);
    // The ring keeps 79 characters including the time, while the file line below gets the longer
    // text.
    size_t kept = strnlen(text, sizeof entries[writeAt].text - 1);
    memcpy(entries[writeAt].text, text, kept);
    entries[writeAt].text[kept] = 0;
    writeAt = (writeAt + 1) % capacity;
    appended++;
    appendedTotal++;
    if (held < capacity)
      held++;
    if (!fileLogging)
    {
      if (logFile)
        fclose(logFile);
      logFile = nullptr;
    }
    else
    {
      // The file is opened at the first entry that needs it. If that fails, mirroring is switched
      // off, but the entry stays in the ring.
      if (!logFile)
        logFile = fopen(logName, "a+");
      if (logFile)
        fprintf(logFile, "%s\n", text);
      else
        fileLogging = false;
    }
  }
  Release();
}

void XfmEventLog::EntryText(int index, char* buffer, int size) const
{
  if (size <= 0)
    return;
  buffer[0] = 0;
  if (!entries || index < 0 || index >= held)
    return;
  // Until the ring is full the oldest entry is 0, afterwards the one due to be overwritten. With
  // capacity 20 and writeAt 5, index 16 reads entry 1.
  int oldest = held < capacity ? 0 : writeAt;
  snprintf(buffer, size, "%s", entries[(oldest + index) % capacity].text);
}

int XfmEventLog::NewEntries(int n)
{
  int fresh = (int)(appended - mark);
  mark = appended;
  // C++ remainders can be negative: writeAt 2 and n 5 give -3, which the added capacity turns into
  // 17 of 20.
  readAt = ((writeAt - n) % capacity + capacity) % capacity;
  return fresh;
}

void XfmEventLog::WaitUntilFree(const std::thread::id* thread)
{
  for (int i = 0; i < 5; i++)
  {
    {
      std::lock_guard<std::mutex> hold(guard);
      if (lockDepth == 0 || (thread && owner != *thread))
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void XfmEventLog::Clear()
{
  Acquire();
  free(entries);
  entries = nullptr;
  held = 0;
  writeAt = readAt = 0;
  if (logFile)
    fclose(logFile);
  logFile = nullptr;
  Release();
}

void XfmEventLog::SetLogFile(const char* path)
{
  Acquire();
  snprintf(logName, sizeof logName, "%s", path ? path : "");
  fileLogging = logName[0] != 0;
  Release();
}

XfmEventLog& XfmErrorLog()
{
  static XfmEventLog log(20);
  return log;
}

XfmEventLog& XfmSecondLog()
{
  static XfmEventLog log(20);
  return log;
}
