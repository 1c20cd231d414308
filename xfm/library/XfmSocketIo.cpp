// Socket transfers: polled waits, connect and accept with their codes, and
// the handle transfers under the watcher.
#include "xfm/library/XfmSocketIo.h"
#include "xfm/library/XfmHandleTable.h"
#include "xfm/library/XfmSocketWatcher.h"
#include "xfm/runtime/XfmRuntime.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Longest single pause of a wait, so a stop request is seen in time.
const int PollStepMs = 200;

using Clock = std::chrono::steady_clock;

// Turns a limit in seconds into a fixed point in time. Zero, negative and NaN limits give
// time_point::max(), which WaitUntil treats as no deadline.
Clock::time_point DeadlineOf(double limit)
{
  if (!(limit > 0))
    return Clock::time_point::max();
  // The cap of 10,000,000 seconds, about 115 days, keeps the conversion to clock ticks from
  // overflowing.
  if (limit > 1.0e7)
    limit = 1.0e7;
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
}

// Waits against a fixed deadline: 0, 29, or 6.
int WaitUntil(XfmProcess* p, int socket, short events, Clock::time_point deadline)
{
  for (;;)
  {
    // Tested before each poll, so a stop request is noticed after at most one step of about 200
    // ms.
    if (XfmSocketStopRequested(p))
      return XfmSocketIoCode;
    auto now = Clock::now();
    // The deadline is tested before polling, so once it has passed the result is 29 even if the
    // socket has just become ready.
    if (now >= deadline)
      return XfmSocketTimeoutCode;
    int step = PollStepMs;
    if (deadline != Clock::time_point::max())
    {
      // The cast drops fractions of a millisecond, and the added 1 makes up for it: with 0.4 ms
      // left the step is 1, not 0, which would make the loop spin.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
      if (left < step)
        step = (int)left;
    }
    struct pollfd entry = {socket, events, 0};
    int ready = poll(&entry, 1, step);
    // An interrupted poll and a step that ran out both go round again.
    if (ready < 0 && errno != EINTR)
      return XfmSocketIoCode;
    // Ready includes error and hang-up events; the caller's next socket call finds out which it
    // was.
    if (ready > 0)
      return 0;
  }
}

// Serves both an immediate failure of connect and one read later from SO_ERROR.
int ConnectCode(int error)
{
  switch (error)
  {
  case EADDRINUSE: return 30;
  case EADDRNOTAVAIL: return 27;
  case ETIMEDOUT: return 29;
  case ECONNREFUSED: return 28;
  default: return 8;
  }
}
} // namespace

bool XfmSocketStopRequested(XfmProcess* p)
{
  // A null process never counts as stopped. The root is checked too, so stopping it ends the waits
  // of the processes under it.
  return p && (p->stopped || (p->root && p->root->stopped));
}

int XfmMakeStreamSocket()
{
  // Being non-blocking is what makes connect return at once with EINPROGRESS and leaves the
  // waiting to WaitUntil.
  return socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

void XfmSetSocketOptions(int socket)
{
  struct linger lingerTime = {1, 120};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, &lingerTime, sizeof lingerTime);
  int on = 1;
  setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
}

void XfmCloseSocket(int socket)
{
  if (socket < 0)
    return;
  // The shutdown ends the connection even if another descriptor still refers to the same socket;
  // close alone would not.
  shutdown(socket, SHUT_RDWR);
  close(socket);
}

int XfmWaitSocket(XfmProcess* p, int socket, short events, double limit)
{
  return WaitUntil(p, socket, events, DeadlineOf(limit));
}

int XfmConnectSocket(XfmProcess* p, int socket, uint32_t address, int port, double limit)
{
  struct sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons((uint16_t)port);
  to.sin_addr.s_addr = address;
  if (connect(socket, (struct sockaddr*)&to, sizeof to) == 0)
    return 0;
  // After EINPROGRESS or EINTR the connection attempt goes on in the background and must be waited
  // for, not started again.
  if (errno != EINPROGRESS && errno != EINTR)
    return ConnectCode(errno);
  int code = WaitUntil(p, socket, POLLOUT, DeadlineOf(limit));
  if (code == XfmSocketTimeoutCode)
    return 29;
  // A stop request or poll failure comes back from WaitUntil as 6 and is reported as 8, the
  // general connect failure.
  if (code != 0)
    return 8;
  // Becoming writable only says that the attempt has ended. SO_ERROR holds its outcome: 0 for
  // connected, or for example ECONNREFUSED, which gives 28.
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
    return 8;
  return error == 0 ? 0 : ConnectCode(error);
}

int XfmAcceptSocket(XfmProcess* p, int listener, double limit, uint32_t* peer, int* code)
{
  // Set once before the loop, so retries do not extend the limit.
  Clock::time_point deadline = DeadlineOf(limit);
  for (;;)
  {
    int waited = WaitUntil(p, listener, POLLIN, deadline);
    if (waited != 0)
    {
      *code = waited;
      return -1;
    }
    struct sockaddr_in from = {};
    socklen_t size = sizeof from;
    // The flags are given again because an accepted socket does not inherit them from the listener
    // on Linux.
    int accepted = accept4(listener, (struct sockaddr*)&from, &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (accepted >= 0)
    {
      if (peer)
        *peer = from.sin_addr.s_addr;
      *code = 0;
      return accepted;
    }
    // The client may give up between the poll and the accept. These errors say only that no
    // connection is there now, so the wait starts again.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
    {
      *code = 26;
      return -1;
    }
  }
}

int XfmSendAll(XfmProcess* p, int socket, const void* bytes, size_t count, double limit)
{
  // One deadline covers the whole transfer, not each piece of it.
  Clock::time_point deadline = DeadlineOf(limit);
  const char* at = (const char*)bytes;
  while (count > 0)
  {
    // MSG_NOSIGNAL makes a closed connection an error code here; without it SIGPIPE could end the
    // whole program.
    ssize_t sent = send(socket, at, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0)
    {
      // The kernel may take only part: if 4000 of 10000 bytes go out, the next send starts at byte
      // 4000 with 6000 left.
      at += sent;
      count -= (size_t)sent;
      continue;
    }
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      return XfmSocketIoCode;
    int waited = WaitUntil(p, socket, POLLOUT, deadline);
    if (waited != 0)
      return waited;
  }
  return 0;
}

int XfmReceiveSome(XfmProcess* p, int socket, void* bytes, size_t count, double limit, size_t* got)
{
  *got = 0;
  Clock::time_point deadline = DeadlineOf(limit);
  for (;;)
  {
    // Receives before waiting, so data that has already arrived is returned without a poll, even
    // after a stop request.
    ssize_t n = recv(socket, bytes, count, MSG_DONTWAIT);
    if (n > 0)
    {
      *got = (size_t)n;
      return 0;
    }
    if (n == 0)
      return XfmSocketClosedCode;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      return XfmSocketIoCode;
    int waited = WaitUntil(p, socket, POLLIN, deadline);
    if (waited != 0)
      return waited;
  }
}

namespace
{
// One watched transfer on a handle: the watcher's registration around it.
template <typename Transfer> int Watched(XfmProcess* p, XfmHandle* h, double timeout, Transfer transfer)
{
  // A handle marked failed is turned away before its socket is touched, because the watcher has
  // already shut that socket down.
  if (!(h->state & XfmHandleInUse) || !(h->state & XfmHandleSocket) || (h->state & XfmHandleFailed))
    return XfmSocketIoCode;
  XfmSocketWatch* watch = p->runtime->socketWatch.get();
  // The transfers run with a limit of 0, so this registration is what enforces the time-out. It
  // must be paired with UnwatchSocket, or the entry would fire later during an unrelated transfer.
  watch->WatchSocket(h->socket, timeout);
  int code = transfer();
  // The watcher's shutdown can look like a close by the peer (3) to the transfer. A fired entry
  // therefore replaces whatever code came back, even a success.
  if (watch->UnwatchSocket(h->socket))
  {
    h->state |= XfmHandleFailed;
    code = XfmSocketIoCode;
  }
  return code;
}
} // namespace

int XfmHandleSend(XfmProcess* p, XfmHandle* h, const void* bytes, size_t count, double timeout)
{
  return Watched(p, h, timeout, [&] { return XfmSendAll(p, h->socket, bytes, count, 0); });
}

int XfmHandleReceive(XfmProcess* p, XfmHandle* h, void* bytes, size_t count, double timeout, size_t* got)
{
  *got = 0;
  return Watched(p, h, timeout, [&] { return XfmReceiveSome(p, h->socket, bytes, count, 0, got); });
}

// The handle's time-out applies to each byte anew, not to the whole line. With capacity 5, "hello"
// and a line feed give "hell", and the next call gives "o".
int XfmSocketReadLine(XfmProcess* p, XfmHandle* h, std::string* line, int capacity)
{
  line->clear();
  bool any = false;
  while ((int)line->size() < capacity - 1)
  {
    char c = 0;
    size_t got = 0;
    int code = XfmHandleReceive(p, h, &c, 1, h->timeout, &got);
    if (code == XfmSocketClosedCode && any)
      return 0; // a last line without a line feed; the next read gives 3
    if (code != 0)
      return code;
    // Set for a dropped carriage return too, so a close right after one still counts as an empty
    // last line.
    any = true;
    if (c == '\n')
      return 0;
    if (c != '\r')
      line->push_back(c);
  }
  return 0;
}
