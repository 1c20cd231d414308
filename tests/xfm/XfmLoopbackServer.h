// A scripted TCP server on 127.0.0.1 for the network tests: it listens on a
// port the system chooses and serves each accepted connection with the
// test's function on its own thread.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Blocking helpers on a connected descriptor.
inline bool SendText(int fd, const std::string& text)
{
  size_t done = 0;
  while (done < text.size())
  {
    ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    done += (size_t)n;
  }
  return true;
}

// One line up to LF (kept out), CR dropped; false when the peer closed first.
inline bool ReceiveLine(int fd, std::string* line)
{
  line->clear();
  char c;
  for (;;)
  {
    ssize_t n = recv(fd, &c, 1, 0);
    if (n <= 0)
      return false;
    if (c == '\n')
      return true;
    if (c != '\r')
      line->push_back(c);
  }
}

inline std::string ReceiveBytes(int fd, size_t count)
{
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < count)
  {
    size_t want = count - bytes.size() < sizeof buffer ? count - bytes.size() : sizeof buffer;
    ssize_t n = recv(fd, buffer, want, 0);
    if (n <= 0)
      break;
    bytes.append(buffer, (size_t)n);
  }
  return bytes;
}

inline std::string ReceiveAll(int fd)
{
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
    bytes.append(buffer, (size_t)n);
  return bytes;
}

// A listening socket on 127.0.0.1 with a system-chosen port.
inline int ListenOnLoopback(int* port)
{
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  if (fd < 0 || bind(fd, (struct sockaddr*)&at, sizeof at) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, (struct sockaddr*)&at, &size) != 0)
  {
    if (fd >= 0)
      close(fd);
    return -1;
  }
  *port = ntohs(at.sin_port);
  return fd;
}

// A port on which nothing listens (it was just free).
inline int ClosedLoopbackPort()
{
  int port = 0;
  int fd = ListenOnLoopback(&port);
  close(fd);
  return port;
}

class LoopbackServer
{
public:
  // Serves up to connections connections, one after the other.
  explicit LoopbackServer(std::function<void(int)> serve, int connections = 1)
  {
    listener = ListenOnLoopback(&port);
    worker = std::thread([this, serve, connections] {
      for (int k = 0; k < connections && !stopping; k++)
      {
        struct pollfd entry = {listener, POLLIN, 0};
        int ready = 0;
        while (!stopping && (ready = poll(&entry, 1, 100)) == 0)
          continue;
        if (stopping || ready < 0)
          return;
        int fd = accept(listener, nullptr, nullptr);
        if (fd < 0)
          return;
        serve(fd);
        close(fd);
        accepted++;
      }
    });
  }
  ~LoopbackServer()
  {
    stopping = true;
    if (worker.joinable())
      worker.join();
    close(listener);
  }
  void Join()
  {
    if (worker.joinable())
      worker.join();
  }
  int port = 0;
  int listener = -1;
  std::atomic<int> accepted{0};

private:
  std::atomic<bool> stopping{false};
  std::thread worker;
};
