// PARSEUNIXTIME against Python's datetime, and GETSTANDARDTIME against a
// daytime server on 127.0.0.1 that the test runs itself.
#include "tests/xfm/XfmBuiltinCaller.h"
#include "xfm/library/XfmDateTime.h"
#include "xfm/library/XfmTimeService.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
TEST(XfmTimeService, ParseUnixTimeMatchesPythonsDatetime)
{
  std::ifstream file(std::string(KAVEX_FIXTURES) + "/unixtime.txt");
  ASSERT_TRUE(file.good());
  BuiltinCaller c;
  long long seconds, value;
  int year, month, day, hour, minute, second, lines = 0;
  while (file >> seconds >> value >> year >> month >> day >> hour >> minute >> second)
  {
    lines++;
    double t = c.Call("PARSEUNIXTIME", {Int((int32_t)seconds)}).real;
    EXPECT_EQ(t, (double)value) << seconds;
    int y, m, d;
    XfmSplitDate(t, &y, &m, &d);
    EXPECT_EQ(y * 10000 + m * 100 + d, year * 10000 + month * 100 + day) << seconds;
    EXPECT_EQ(XfmTimeFromFields(year, month, day, hour, minute, second), t) << seconds;
  }
  EXPECT_GT(lines, 200);
}

// A daytime server on a free loopback port: each connection gets the
// answer and is closed, or, with hold set, gets nothing until the test ends.
struct DaytimeServer
{
  int listener = -1;
  int port = 0;
  std::string answer;
  bool hold = false;
  std::atomic<int> connections{0};
  std::atomic<bool> done{false};
  std::thread serving;

  DaytimeServer(const std::string& text, bool holdOpen) : answer(text), hold(holdOpen)
  {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (bind(listener, (struct sockaddr*)&at, sizeof at) == 0 && listen(listener, 4) == 0 &&
        getsockname(listener, (struct sockaddr*)&at, &size) == 0)
      port = ntohs(at.sin_port);
    serving = std::thread([this] { Serve(); });
  }
  ~DaytimeServer()
  {
    done = true;
    serving.join();
    close(listener);
  }
  void Serve()
  {
    std::vector<int> held;
    while (!done)
    {
      struct pollfd ready = {listener, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0)
        continue;
      int s = accept(listener, nullptr, nullptr);
      if (s < 0)
        continue;
      connections++;
      if (hold)
      {
        held.push_back(s);
        continue;
      }
      ssize_t sent = send(s, answer.data(), answer.size(), MSG_NOSIGNAL);
      (void)sent;
      close(s);
    }
    for (int s : held)
      close(s);
  }
};

// The server thread counts a connection when it gets round to accepting it:
// waits up to ten seconds for it to have counted `count`.
void WaitForConnections(const DaytimeServer& server, int count)
{
  for (int i = 0; i < 1000 && server.connections < count; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

uint32_t TestLookup(XfmProcess*, const char* name)
{
  return strcmp(name, "daytime.test") == 0 ? htonl(INADDR_LOOPBACK) : 0;
}

// Points the daytime query at the test's server and puts it back afterwards.
// A query that must get its answer has ten seconds, so a loaded machine's
// slow server thread never fails it; one that must time out waits half a
// second.
const int AnswerTimeoutMs = 10000, NoAnswerTimeoutMs = 500;
struct DaytimeSeam
{
  XfmDaytimeSettings saved = XfmDaytime();
  DaytimeSeam(int port, std::vector<std::string> servers, int timeoutMs)
  {
    XfmDaytime().port = port;
    XfmDaytime().servers = servers;
    XfmDaytime().timeoutMs = timeoutMs;
    XfmDaytime().lookup = TestLookup;
  }
  ~DaytimeSeam() { XfmDaytime() = saved; }
};

// A port on which nothing listens.
int ClosedPort()
{
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  bind(s, (struct sockaddr*)&at, sizeof at);
  getsockname(s, (struct sockaddr*)&at, &size);
  close(s);
  return ntohs(at.sin_port);
}

TEST(XfmTimeService, GetStandardTimeReadsTheDaytimeAnswer)
{
  struct Case
  {
    const char* answer;
    bool hold;
    std::vector<std::string> servers; // the list; empty: the server is named
    double expected;
    int lastError;
    int connections;
  };
  const double t2026 = XfmTimeFromFields(2026, 12, 17, 7, 10, 19);
  const Case cases[] = {
    {"\n61391 26-12-17 07:10:19 00 0 0 512.3 UTC(NIST) * \n", false, {}, t2026, 0, 1},
    {"\r\n50600 97-05-04 23:59:58 50 0 0  50.0 UTC(NIST) * \n", false, {}, XfmTimeFromFields(1997, 5, 4, 23, 59, 58), 0, 1},
    {"61391 26-12-17 07:10:19", false, {}, 0.0, 6, 1},                 // fewer than 30 bytes
    {"", true, {}, 0.0, 29, 1},                                        // no answer in time
    {"\n61391 26-12-17 07:10:19 00 0 0 512.3 UTC(NIST) * \n", false, {"unknown.test", "daytime.test"}, t2026, 0, 1},
  };
  for (const Case& c : cases)
  {
    DaytimeServer server(c.answer, c.hold);
    ASSERT_GT(server.port, 0);
    DaytimeSeam seam(server.port, c.servers, c.hold ? NoAnswerTimeoutMs : AnswerTimeoutMs);
    BuiltinCaller caller;
    std::vector<Arg> args;
    if (c.servers.empty())
      args = {Text("daytime.test"), Int(1)};
    CallResult r = caller.Call("GETSTANDARDTIME", args);
    if (!c.servers.empty())
    {
      // Without keep UTC the answer is turned into local time.
      r.real += XfmReadUtcOffset();
    }
    EXPECT_EQ(r.real, c.expected) << c.answer;
    EXPECT_EQ(caller.Call("LASTERROR", {}).integer, c.lastError) << c.answer;
    WaitForConnections(server, c.connections);
    EXPECT_EQ(server.connections, c.connections) << c.answer;
  }
}

TEST(XfmTimeService, FailedQueriesLeaveTheirCode)
{
  DaytimeServer server("", true);
  struct Case
  {
    const char* name;
    int port;
    int code;
  };
  const Case cases[] = {
    {"unknown.test", server.port, 7}, // no lookup, no connection
    {"daytime.test", ClosedPort(), 28},
    {"daytime.test", server.port, 29},
  };
  for (const Case& c : cases)
  {
    DaytimeSeam seam(c.port, {}, NoAnswerTimeoutMs);
    char answer[XfmDaytimeAnswerSize];
    int length = -1;
    EXPECT_EQ(QueryDaytimeServer(nullptr, c.name, answer, &length), c.code) << c.name << " " << c.port;
    EXPECT_EQ(length, 0);
  }
  WaitForConnections(server, 1);
  EXPECT_EQ(server.connections, 1);
}

TEST(XfmTimeService, AStopRequestEndsTheWaitForAnAnswer)
{
  DaytimeServer server("", true);
  DaytimeSeam seam(server.port, {}, 60000);
  BuiltinCaller caller;
  XfmProcess* p = caller.Process();
  DelayedStop stop(p, 300);
  auto start = std::chrono::steady_clock::now();
  char answer[XfmDaytimeAnswerSize];
  int length = -1;
  EXPECT_EQ(QueryDaytimeServer(p, "daytime.test", answer, &length), 6);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 10.0) << "the query waited for its limit instead of the stop request";
  EXPECT_EQ(length, 0);
  WaitForConnections(server, 1);
  EXPECT_EQ(server.connections, 1);
}
} // namespace
