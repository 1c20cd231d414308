// Socket built-ins against servers and clients of the test on 127.0.0.1:
// connection codes, time-outs through the watcher, transfers through the
// handle built-ins, servers made by BIND, LISTEN and ACCEPT, and lookups
// through the resolver seam.
#include "tests/xfm/XfmBuiltinCaller.h"
#include "tests/xfm/XfmLoopbackServer.h"
#include "xfm/library/XfmHandleTable.h"
#include "xfm/runtime/XfmNetworkSeam.h"
#include "xfm/runtime/XfmUtilities.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// Takes its time from the steady clock, so an adjustment of the wall clock during a test cannot
// bend the bounds checked with it.
double SecondsSince(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Replaces the resolver and host name for one test.
struct ResolverSeam
{
  // Static because the resolver replacement below is a lambda without captures and so cannot reach
  // a member of one object. The constructor sets it back to 0, which makes each count start with
  // the seam.
  static int lookups;
  // Copied by the member initializer, which runs before the constructor body changes the settings;
  // the destructor puts this copy back, so the next test sees the settings as they were.
  XfmNetworkSettings saved = XfmNetwork();
  ResolverSeam()
  {
    lookups = 0;
    // No pause between repeated lookups, so names that fail cost no waiting time. A test that
    // needs the pause sets it after it has made the seam, or this line would overwrite it.
    XfmNetwork().lookupPauseMs = 0;
    XfmNetwork().hostName = [](char* buffer, int size) {
      snprintf(buffer, (size_t)size, "kavex-test-host");
      return 0;
    };
    // Answers with an address in network byte order; 0 means the name is not known. Only two names
    // are known, so a successful lookup of any other spelling shows that the name was replaced
    // before it got here.
    XfmNetwork().resolve = [](const char* name) -> uint32_t {
      lookups++;
      if (strcmp(name, "kavex-test-host") == 0 || strcmp(name, "echo.test") == 0)
        return htonl(INADDR_LOOPBACK);
      return 0;
    };
  }
  ~ResolverSeam() { XfmNetwork() = saved; }
};
int ResolverSeam::lookups = 0;

// Gives the handle number, or 0 when the connection failed; the reason is then in the process's
// lastError.
int Connect(BuiltinCaller& c, const std::string& host, int port)
{
  return c.Call("CONNECT", {Text(host), Int(port)}).integer;
}
} // namespace

TEST(XfmSockets, AStopRequestEndsThePausesBetweenLookups)
{
  ResolverSeam seam;
  // A pause of one minute against a limit of ten seconds below: only a wait that notices the stop
  // request can pass. The count of 1 also shows that no second lookup was begun after the stop.
  XfmNetwork().lookupPauseMs = 60000;
  BuiltinCaller c;
  XfmProcess* p = c.Process();
  DelayedStop stop(p, 300);
  auto start = Clock::now();
  EXPECT_EQ(XfmLookupHost(p, "no.such.host"), 0u);
  EXPECT_LT(SecondsSince(start), 10.0) << "the lookup slept through the stop request";
  EXPECT_EQ(ResolverSeam::lookups, 1);
}

TEST(XfmSockets, ConnectionFailuresGiveTheirCodes)
{
  ResolverSeam seam;
  BuiltinCaller c;
  EXPECT_EQ(Connect(c, "127.0.0.1", ClosedLoopbackPort()), 0);
  EXPECT_EQ(c.Process()->lastError, 28);
  EXPECT_EQ(Connect(c, "no.such.host", 80), 0);
  EXPECT_EQ(c.Process()->lastError, 7);
  // The count covers both calls above. All three lookups belong to the unknown name, so the
  // numeric address of the first call never reached the resolver.
  EXPECT_EQ(ResolverSeam::lookups, 3) << "a name is looked up three times";
  EXPECT_FALSE(c.Process()->stopped);
  // Every failed CONNECT gave its slot back.
  for (int k = 1; k < XfmHandleSlots; k++)
    EXPECT_EQ(XfmHandles(c.Process())->slots[k].state, 0);
}

TEST(XfmSockets, LocalhostAndAnEmptyNameMeanThisMachinesHostName)
{
  ResolverSeam seam;
  LoopbackServer server([](int fd) { SendText(fd, "hello\n"); });
  BuiltinCaller c;
  // The replaced resolver does not know "localhost" in any case, so a handle above 0 proves that
  // the name was exchanged for the machine's host name first.
  int h = Connect(c, "LocalHost", server.port);
  ASSERT_GT(h, 0);
  EXPECT_EQ(c.Call("FGETC", {Int(h)}).text, "h");
  c.Call("FCLOSE", {Int(h)});
  EXPECT_EQ(c.Call("DNSGETIP", {Text("")}).text, "127.0.0.1");
  EXPECT_EQ(c.Call("DNSGETIP", {Text("echo.test")}).text, "127.0.0.1");
  // The resolver would answer 0 for this text; a numeric address comes back without its help,
  // while the unknown name after it gives an empty text.
  EXPECT_EQ(c.Call("DNSGETIP", {Text("10.1.2.3")}).text, "10.1.2.3");
  EXPECT_EQ(c.Call("DNSGETIP", {Text("nothing.test")}).text, "");
}

TEST(XfmSockets, ATimeOutFailsTheReadAndEveryLaterOne)
{
  // Shared with the server's thread, therefore atomic. It is declared before the server and so
  // destroyed after it, and it keeps the server silent until the test has measured the time-out.
  std::atomic<bool> release{false};
  LoopbackServer server([&](int fd) {
    while (!release)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SendText(fd, "late\n");
  });
  BuiltinCaller c;
  int h = Connect(c, "127.0.0.1", server.port);
  ASSERT_GT(h, 0);
  c.Call("SETTIMEOUT", {Int(h), Real(2)});
  Clock::time_point start = Clock::now();
  CallResult read = c.Call("FGETC", {Int(h)});
  double waited = SecondsSince(start);
  EXPECT_EQ(read.text, "");
  EXPECT_EQ(c.Process()->lastError, 6);
  EXPECT_GE(waited, 2.0);
  EXPECT_LT(waited, 4.0); // the limit, not twice it; the server would send nothing before the release
  release = true;
  // Leaves time for the late text to arrive, so that the next read fails because of the handle's
  // state and not for lack of data.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The handle stays failed though data came and the limit is lifted.
  c.Call("SETTIMEOUT", {Int(h), Real(0)});
  EXPECT_EQ(c.Call("FGETC", {Int(h)}).text, "");
  EXPECT_EQ(c.Process()->lastError, 6);
  EXPECT_EQ(c.Call("FPRINT", {Int(h), Text("x")}).integer, 6);
  c.Call("FCLOSE", {Int(h)});
  // A handle that has timed out must still be closed; FCLOSE frees its slot in spite of the
  // earlier failure.
  EXPECT_EQ(XfmHandles(c.Process())->slots[h].state, 0);
}

TEST(XfmSockets, OneMegabyteEchoesThroughBinaryTransfers)
{
  const size_t size = 1 << 20;
  std::string bytes(size, '\0');
  // The k / 3 part stretches the pattern's period from 256 to 768 bytes. A lost or doubled block
  // of 4096 bytes shifts it by 256 places (4096 = 5 * 768 + 256) and shows up in the comparison.
  for (size_t k = 0; k < size; k++)
    bytes[k] = (char)((k * 7919 + k / 3) & 0xff);
  // The server takes in the whole megabyte before it sends the first byte back. The client can
  // therefore finish its write before it starts to read, without both sides blocking on full
  // buffers.
  LoopbackServer server([&](int fd) { SendText(fd, ReceiveBytes(fd, size)); });
  BuiltinCaller c;
  int h = Connect(c, "127.0.0.1", server.port);
  ASSERT_GT(h, 0);
  EXPECT_EQ(c.Call("FWRITEBIN", {Int(h), Text(bytes)}).integer, (int)size);
  CallResult r = c.Call("FREADBIN", {Int(h), Output(XfmTypeString), Int((int)size), Int((int)size), Real(10)});
  EXPECT_EQ(r.integer, (int)size);
  ASSERT_EQ(r.textOutputs.size(), 1u);
  EXPECT_TRUE(r.textOutputs[0] == bytes);
  c.Call("FCLOSE", {Int(h)});
}

TEST(XfmSockets, LinesTravelBothWaysAndAClosedPeerGivesThree)
{
  std::string received;
  LoopbackServer server([&](int fd) {
    ReceiveLine(fd, &received);
    SendText(fd, "12, 2.5, abc\r\npartial");
  });
  BuiltinCaller c;
  int h = Connect(c, "127.0.0.1", server.port);
  ASSERT_GT(h, 0);
  EXPECT_EQ(c.Call("FPRINT", {Int(h), Text("one"), Text("two")}).integer, 0);
  // One line is split at its commas into outputs of three types; neither the blank after a comma
  // nor the carriage return ends up in "abc".
  CallResult line =
    c.Call("FREAD", {Int(h), Output(XfmTypeInteger), Output(XfmTypeReal), Output(XfmTypeString)});
  EXPECT_EQ(line.integer, 0);
  EXPECT_EQ(line.intOutputs, std::vector<int32_t>{12});
  EXPECT_EQ(line.realOutputs, std::vector<double>{2.5});
  EXPECT_EQ(line.textOutputs, std::vector<std::string>{"abc"});
  CallResult last = c.Call("FREAD", {Int(h), Output(XfmTypeString)});
  EXPECT_EQ(last.integer, 0) << "a last line without a line feed is delivered";
  EXPECT_EQ(last.textOutputs, std::vector<std::string>{"partial"});
  EXPECT_EQ(c.Call("FREAD", {Int(h), Output(XfmTypeString)}).integer, 3);
  // The server's thread filled this before it sent the lines read above, so it is complete by now.
  EXPECT_EQ(received, "one two") << "a socket writes no carriage return";
  c.Call("FCLOSE", {Int(h)});
}

TEST(XfmSockets, AServerAcceptsAClientAndEndsOnAStop)
{
  BuiltinCaller c;
  int port = ClosedLoopbackPort();
  int server = c.Call("BIND", {Text("127.0.0.1"), Int(port)}).integer;
  ASSERT_GT(server, 0);
  EXPECT_EQ(c.Call("LISTEN", {Int(server)}).integer, 1);
  std::string heard;
  // The client needs its own thread because ACCEPT blocks this one. It may connect before ACCEPT
  // is called, since LISTEN has already been done and the system queues the connection.
  std::thread client([&] {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (struct sockaddr*)&to, sizeof to) == 0)
    {
      SendText(fd, "ping\n");
      ReceiveLine(fd, &heard);
    }
    close(fd);
  });
  int connection = c.Call("ACCEPT", {Int(server)}).integer;
  ASSERT_GT(connection, 0);
  CallResult ping = c.Call("FREAD", {Int(connection), Output(XfmTypeString)});
  EXPECT_EQ(ping.textOutputs, std::vector<std::string>{"ping"});
  c.Call("FPRINT", {Int(connection), Text("pong")});
  // The join comes before the check because the client's thread writes heard.
  client.join();
  EXPECT_EQ(heard, "pong");
  c.Call("FCLOSE", {Int(connection)});

  // A blocked ACCEPT ends soon after the program is asked to stop.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c.Process()->stopped = 1;
  });
  Clock::time_point start = Clock::now();
  EXPECT_EQ(c.Call("ACCEPT", {Int(server)}).integer, 0);
  stopper.join();
  EXPECT_LT(SecondsSince(start), 5.0); // no client ever comes: only the stop ends the wait
}

TEST(XfmSockets, HandleMisuseStopsOrFailsAsDocumented)
{
  BuiltinCaller c;
  std::string path = c.h.folder.File("plain.txt");
  int file = c.Call("FOPEN", {Text(path), Text("W")}).integer;
  ASSERT_GT(file, 0);
  CallResult listen = c.Call("LISTEN", {Int(file)});
  EXPECT_TRUE(listen.stopped);
  EXPECT_NE(listen.printed.find("listen function used with non-socket handle"), std::string::npos);

  BuiltinCaller full;
  // Fills the table from slot 1 upward; slot 0 is not handed out. Port 0 lets the system pick a
  // port, so the BIND that follows fails for want of a slot and not because of the port.
  for (int k = 1; k < XfmHandleSlots; k++)
    ASSERT_EQ(XfmAllocateHandle(full.Process()), k);
  CallResult bind = full.Call("BIND", {Text("127.0.0.1"), Int(0)});
  EXPECT_EQ(bind.integer, 0);
  EXPECT_EQ(full.Process()->lastError, 22);
  EXPECT_FALSE(bind.stopped);
}

TEST(XfmSockets, FindLineSearchesWhatThePeerSends)
{
  LoopbackServer server([](int fd) { SendText(fd, "alpha one\r\nbeta two\r\n\r\ngamma beta\r\nlast"); });
  BuiltinCaller c;
  int h = Connect(c, "127.0.0.1", server.port);
  ASSERT_GT(h, 0);
  // The query stays with the handle, and each FINDLINE goes on behind the last line found: it
  // passes over "alpha one", the empty line and the unfinished "last", then reports the end with
  // code 3.
  ASSERT_EQ(c.Call("FINDBEGIN", {Int(h), Text("beta")}).integer, 0);
  EXPECT_EQ(c.Call("FINDLINE", {Int(h)}).text, "beta two");
  EXPECT_EQ(c.Call("FINDLINE", {Int(h)}).text, "gamma beta");
  EXPECT_EQ(c.Call("FINDLINE", {Int(h)}).text, "");
  EXPECT_EQ(c.Process()->lastError, 3);
  c.Call("FCLOSE", {Int(h)});
}
