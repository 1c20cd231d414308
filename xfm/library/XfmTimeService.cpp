/*
 * Asks a daytime server for its answer over a stream socket and turns the digits of that answer
 * into a time value. QueryDaytimeServer looks the name up, connects, and collects bytes until the
 * server closes, the buffer fills or the time runs out; XfmDaytimeAnswerTime then reads the fields
 * from the collected text. The settings are one shared object handed out by reference, so a change
 * made through it applies to the queries that follow.
 */
#include "xfm/library/XfmTimeService.h"
#include "xfm/library/XfmDateTime.h"
#include "xfm/library/XfmSocketIo.h"
#include "xfm/runtime/XfmUtilities.h"

#include <chrono>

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

// Seconds left until the deadline, 0 once it has passed.
double SecondsLeft(Clock::time_point deadline)
{
  double left = std::chrono::duration<double>(deadline - Clock::now()).count();
  return left > 0 ? left : 0;
}
} // namespace

int QueryDaytimeServer(XfmProcess* process, const char* server, char* answer, int* length)
{
  *length = 0;
  answer[0] = 0;
  XfmDaytimeSettings& settings = XfmDaytime();
  uint32_t address = settings.lookup ? settings.lookup(process, server) : 0;
  if (address == 0)
    return 7;
  int s = XfmMakeStreamSocket();
  if (s < 0)
    return 23;
  // The connection rules of CONNECT: linger and keep-alive, waits that a stop request ends.
  XfmSetSocketOptions(s);
  // The deadline is set before connecting, so the reads get only the time the connect left over.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(settings.timeoutMs);
  int code = XfmConnectSocket(process, s, address, settings.port, settings.timeoutMs / 1000.0);
  // Read until the server closes the connection or the buffer is full.
  while (code == 0 && *length < XfmDaytimeAnswerSize - 1)
  {
    double left = SecondsLeft(deadline);
    if (left <= 0)
    {
      code = XfmSocketTimeoutCode;
      break;
    }
    size_t got = 0;
    int received = XfmReceiveSome(process, s, answer + *length, (size_t)(XfmDaytimeAnswerSize - 1 - *length), left, &got);
    // The server closing the connection is the normal end of an answer, so the code stays 0 and
    // the length check below decides.
    if (received == XfmSocketClosedCode)
      break;
    if (received != 0)
      code = received == XfmSocketTimeoutCode ? XfmSocketTimeoutCode : XfmSocketIoCode;
    else
      *length += (int)got;
  }
  answer[*length] = 0;
  XfmCloseSocket(s);
  // The last field ends at offset 23, so 30 bytes leave room for seven leading CR or LF
  // characters.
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
    // A field cut off by the end of the answer is read from one digit, or counts as 0 when none is
    // left.
    int n = length - from < 2 ? length - from : 2;
    field[i] = n > 0 ? XfmParseDigits(answer + from, n) : 0;
  }
  int year = field[0] < 97 ? 2000 + field[0] : 1900 + field[0];
  return XfmTimeFromFields(year, field[1], field[2], field[3], field[4], field[5]);
}
