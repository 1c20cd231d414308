/*
 * Keeps the paths of open temporary files in a fixed array of slots, so that a signal handler can
 * unlink them without allocating or taking a lock. A slot goes from free to busy to listed, and
 * back, through atomic state changes. Paths are recorded only once one of the two functions that
 * set Installed has run; before that, listing does nothing.
 */
#include "foundation/TemporaryFileCleanup.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace
{
// Fixed room, so the signal handler reads only memory that never moves.
const int SlotCount = 16;
const size_t PathRoom = 4096;

enum SlotState
{
  SLOT_FREE,
  SLOT_BUSY, // being filled or emptied
  SLOT_LISTED
};

struct Slot
{
  std::atomic<int> State{SLOT_FREE};
  char Path[PathRoom];
};

Slot Slots[SlotCount];
std::atomic<bool> Installed{false};

void RemoveListedAndEnd(int signal)
{
  RemoveListedTemporaryFiles();
  // The process ends by the signal, as it would have without the handler.
  ::signal(signal, SIG_DFL);
  // The signal is blocked while its own handler runs, so it stays pending here and ends the
  // process when the handler returns.
  raise(signal);
}

void Unlist(const std::string& path)
{
  for (Slot& slot : Slots)
  {
    int listed = SLOT_LISTED;
    if (slot.State.load() == SLOT_LISTED && path == slot.Path &&
        slot.State.compare_exchange_strong(listed, SLOT_BUSY))
    {
      slot.State.store(SLOT_FREE);
      return;
    }
  }
}
} // namespace

void RemoveTemporariesOnStopSignals()
{
  Installed.store(true);
  struct sigaction action = {};
  action.sa_handler = RemoveListedAndEnd;
  sigemptyset(&action.sa_mask);
  // While one of the three signals is handled, the other two are held back.
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&action.sa_mask, signal);
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signal, &action, nullptr);
}

void KeepTemporaryFileList() { Installed.store(true); }

void RemoveListedTemporaryFiles()
{
  for (Slot& slot : Slots)
    if (slot.State.load() == SLOT_LISTED)
      unlink(slot.Path);
}

void ListTemporaryFile(const std::string& path)
{
  if (!Installed.load() || path.empty() || path.size() >= PathRoom)
    return;
  for (Slot& slot : Slots)
  {
    int free = SLOT_FREE;
    if (slot.State.compare_exchange_strong(free, SLOT_BUSY))
    {
      // The path and its NUL are in place before the slot becomes listed, so the handler never
      // reads half a path.
      memcpy(slot.Path, path.c_str(), path.size() + 1);
      slot.State.store(SLOT_LISTED);
      return;
    }
  }
}

void RemoveTemporaryFile(const std::string& path)
{
  Unlist(path);
  unlink(path.c_str());
}

void ForgetTemporaryFile(const std::string& path)
{
  Unlist(path);
}
