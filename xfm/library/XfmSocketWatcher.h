// The socket time-out watcher of one run-time context. A blocking socket
// operation registers its socket with a deadline; when the deadline passes
// before the operation ends, the watcher shuts the socket down, which ends
// the blocked call, and marks the entry fired. It never closes a
// descriptor: the handle that owns it is closed by FCLOSE alone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

struct SocketWatchEntry
{
  int socket;                                     // the watched socket
  std::chrono::steady_clock::time_point deadline; // when the operation has blocked too long
  bool fired;                                     // the watcher shut the socket down
};

class XfmSocketWatch
{
public:
  XfmSocketWatch();
  // Stops and joins the watcher thread.
  ~XfmSocketWatch();
  XfmSocketWatch(const XfmSocketWatch&) = delete;
  XfmSocketWatch& operator=(const XfmSocketWatch&) = delete;

  // Registers an operation on a socket; seconds <= 0 registers nothing.
  void WatchSocket(int socket, double seconds);
  // Ends the newest registration of a socket: true when it fired.
  bool UnwatchSocket(int socket);

private:
  void StartLocked();
  void UserSocketTimeoutThread();

  bool started;                        // the thread runs
  bool stopping;                       // the destructor asks the thread to end
  std::mutex lock;                     // guards the entries and the flags
  std::condition_variable wake;        // ends the thread's pause early
  std::thread watcher;                 // the watcher thread
  std::list<SocketWatchEntry> entries; // newest first
};
