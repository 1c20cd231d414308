// The daytime query (RFC 867) of GETSTANDARDTIME and the reading of its
// answer in the layout of the NIST time service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct XfmProcess;

// Where the daytime query goes; the tests replace it with loopback servers.
struct XfmDaytimeSettings
{
  std::vector<std::string> servers; // asked in order when no server is named
  int port;                          // 13
  int timeoutMs;                     // limit of one query: connect and answer
  uint32_t (*lookup)(XfmProcess*, const char*); // name to IPv4 address (network order), 0 when unknown
};
XfmDaytimeSettings& XfmDaytime();

// Bytes of an answer buffer (at most one less are read).
const int XfmDaytimeAnswerSize = 500;

// Asks one server: 0 with the answer (NUL-ended) and its length, else 7
// (unknown name), 23, 27, 28, 29 (no answer in time), 30, 8 or 6 (receive
// error, fewer than 30 bytes, or the process asked to stop, which ends
// every wait within 200 ms).
int QueryDaytimeServer(XfmProcess* process, const char* server, char* answer, int* length);

// The UTC time value of an answer: the two-digit fields at offsets 6 (year,
// below 97 meaning 20xx), 9, 12, 15, 18 and 21 after any leading CR and LF.
double XfmDaytimeAnswerTime(const char* answer, int length);
