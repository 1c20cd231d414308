// The socket time-out watcher thread and its registrations.
#include "xfm/library/XfmSocketWatcher.h"

#include <sys/socket.h>

namespace
{
// How often the watcher looks at the deadlines.
const std::chrono::milliseconds WatchPeriod(500);
} // namespace

XfmSocketWatch::XfmSocketWatch() : started(false), stopping(false) {}

XfmSocketWatch::~XfmSocketWatch()
{
  {
    std::lock_guard<std::mutex> hold(lock);
    stopping = true;
  }
  wake.notify_all();
  if (watcher.joinable())
    watcher.join();
}

void XfmSocketWatch::StartLocked()
{
  if (started || stopping)
    return;
  try
  {
    watcher = std::thread(&XfmSocketWatch::UserSocketTimeoutThread, this);
    started = true;
  }
  catch (...)
  {
    // Without the thread no time-out fires; the operations still end on a stop.
  }
}

void XfmSocketWatch::WatchSocket(int socket, double seconds)
{
  std::lock_guard<std::mutex> hold(lock);
  StartLocked();
  if (!(seconds > 0))
    return;
  if (seconds > 1.0e7)
    seconds = 1.0e7;
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  entries.push_front(SocketWatchEntry{socket, deadline, false});
}

bool XfmSocketWatch::UnwatchSocket(int socket)
{
  std::lock_guard<std::mutex> hold(lock);
  StartLocked();
  for (auto entry = entries.begin(); entry != entries.end(); ++entry)
    if (entry->socket == socket)
    {
      bool fired = entry->fired;
      entries.erase(entry);
      return fired;
    }
  return false;
}

void XfmSocketWatch::UserSocketTimeoutThread()
{
  std::unique_lock<std::mutex> hold(lock);
  while (!stopping)
  {
    auto now = std::chrono::steady_clock::now();
    for (SocketWatchEntry& entry : entries)
      if (!entry.fired && entry.deadline <= now)
      {
        // Shutting down wakes the blocked call; the descriptor stays open
        // until its handle is closed, so no other file can take its number.
        shutdown(entry.socket, SHUT_RDWR);
        entry.fired = true;
      }
    wake.wait_for(hold, WatchPeriod);
  }
}
