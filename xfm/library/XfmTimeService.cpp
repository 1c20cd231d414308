#include "xfm/library/XfmTimeService.h"
#include "xfm/library/XfmDateTime.h"
#include "xfm/runtime/XfmUtilities.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

XfmDaytimeSettings& XfmDaytime()
{
  static XfmDaytimeSettings settings{{"time-a-g.nist.gov", "time-b-g.nist.gov", "time-c-g.nist.gov",
                                      "time-d-g.nist.gov", "time-e-g.nist.gov", "time-a-wwv.nist.gov",
                                      "time-b-wwv.nist.gov", "time-c-wwv.nist.gov", "time-d-wwv.nist.gov"},
                                     13,
                                     10000,
                                     XfmLookupHost};
  return settings;
}

namespace
{
using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, at least 0.
int Left(Clock::time_point deadline)
{
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? (int)left : 0;
}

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

// Connects within the deadline: 0 or a code.
int Connect(int s, uint32_t address, int port, Clock::time_point deadline)
{
  struct sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons((uint16_t)port);
  to.sin_addr.s_addr = address;
  if (connect(s, (struct sockaddr*)&to, sizeof to) == 0)
    return 0;
  if (errno != EINPROGRESS)
    return ConnectCode(errno);
  struct pollfd ready = {s, POLLOUT, 0};
  int n;
  while ((n = poll(&ready, 1, Left(deadline))) < 0 && errno == EINTR)
  {
  }
  if (n == 0)
    return 29;
  int error = 0;
  socklen_t size = sizeof error;
  if (n < 0 || getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
    return 8;
  return error == 0 ? 0 : ConnectCode(error);
}
} // namespace

int QueryDaytimeServer(const char* server, char* answer, int* length)
{
  *length = 0;
  answer[0] = 0;
  XfmDaytimeSettings& settings = XfmDaytime();
  uint32_t address = settings.lookup ? settings.lookup(server) : 0;
  if (address == 0)
    return 7;
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0)
    return 23;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(settings.timeoutMs);
  int code = Connect(s, address, settings.port, deadline);
  // Read until the server closes the connection or the buffer is full.
  while (code == 0 && *length < XfmDaytimeAnswerSize - 1)
  {
    struct pollfd ready = {s, POLLIN, 0};
    int n = poll(&ready, 1, Left(deadline));
    if (n < 0 && errno == EINTR)
      continue;
    if (n == 0)
      code = 29;
    else if (n < 0)
      code = 6;
    else
    {
      ssize_t got = recv(s, answer + *length, (size_t)(XfmDaytimeAnswerSize - 1 - *length), 0);
      if (got < 0 && (errno == EINTR || errno == EAGAIN))
        continue;
      if (got < 0)
        code = 6;
      else if (got == 0)
        break;
      else
        *length += (int)got;
    }
  }
  answer[*length] = 0;
  shutdown(s, SHUT_RDWR);
  close(s);
  if (code == 0 && *length < 30)
    code = 6;
  return code;
}

double XfmDaytimeAnswerTime(const char* answer, int length)
{
  int at = 0;
  while (at < length && (answer[at] == '\r' || answer[at] == '\n'))
    at++;
  int field[6];
  const int offsets[6] = {6, 9, 12, 15, 18, 21};
  for (int i = 0; i < 6; i++)
  {
    int from = at + offsets[i];
    int n = length - from < 2 ? length - from : 2;
    field[i] = n > 0 ? XfmParseDigits(answer + from, n) : 0;
  }
  int year = field[0] < 97 ? 2000 + field[0] : 1900 + field[0];
  return XfmTimeFromFields(year, field[1], field[2], field[3], field[4], field[5]);
}
