// The event log ring: overwriting the oldest entry, the 79-character cut,
// the new-entry counter, clearing, and waiting for a log another thread holds.
#include "tests/xfm/XfmTestSupport.h"
#include "xfm/runtime/XfmEventLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
std::string Entry(const XfmEventLog& log, int index)
{
  char text[100];
  log.EntryText(index, text, sizeof text);
  return text;
}

TEST(XfmEventLog, RingKeepsTheNewestTwenty)
{
  XfmEventLog log(20);
  EXPECT_EQ(Entry(log, 0), "");
  for (int i = 1; i <= 21; i++)
    log.Append("event %d", i);
  EXPECT_EQ(log.EntryCount(), 20);
  // "hh:mm:ss  " then the message.
  EXPECT_EQ(Entry(log, 0).substr(10), "event 2");
  EXPECT_EQ(Entry(log, 19).substr(10), "event 21");
  EXPECT_EQ(Entry(log, 20), "");
  EXPECT_EQ(Entry(log, 0)[2], ':');
  EXPECT_EQ(log.NewEntries(0), 21);
  log.Append("one more");
  EXPECT_EQ(log.NewEntries(0), 1);
}

TEST(XfmEventLog, LongMessagesAreCut)
{
  XfmEventLog log(20);
  log.Append("%s", std::string(200, 'm').c_str());
  std::string entry = Entry(log, 0);
  EXPECT_EQ(entry.size(), 79u);
  EXPECT_EQ(entry.substr(10), std::string(69, 'm'));
}

TEST(XfmEventLog, ClearEmptiesTheRing)
{
  XfmEventLog log(3);
  log.Append("a");
  log.Clear();
  EXPECT_EQ(log.EntryCount(), 0);
  EXPECT_EQ(Entry(log, 0), "");
  log.Append("b");
  EXPECT_EQ(Entry(log, 0).substr(10), "b");
}

long long MillisecondsOf(XfmEventLog& log, const std::thread::id* thread)
{
  auto start = std::chrono::steady_clock::now();
  log.WaitUntilFree(thread);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

TEST(XfmEventLog, WaitUntilFreeWaitsForTheThreadHoldingTheLog)
{
  // The log mirrors to a pipe nobody reads yet, so a second thread's appends
  // block while it holds the log once the pipe is full.
  TempFolder folder;
  std::string fifo = folder.File("log.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::atomic<bool> draining{false}, stopDrain{false};
  std::thread drainer([&] {
    char buffer[8192];
    while (!stopDrain)
      if (!draining || read(reader, buffer, sizeof buffer) <= 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  const int appends = 100; // far more than the pipe holds
  std::atomic<int> done{0};
  {
    XfmEventLog log(5);
    log.SetLogFile(fifo.c_str());
    std::thread writer([&] {
      for (int i = 0; i < appends; i++, done++)
        log.Append("%s", std::string(1100, 'w').c_str());
    });
    std::thread::id writerId = writer.get_id(), self = std::this_thread::get_id();
    // Wait until the writer stops making progress: it is blocked holding the log.
    int last = -1;
    for (int quiet = 0; quiet < 3 && done < appends;)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      quiet = done == last ? quiet + 1 : 0;
      last = done;
    }
    bool blocked = done < appends;
    if (blocked)
    {
      EXPECT_GE(MillisecondsOf(log, nullptr), 490);   // held: five waits of 100 ms
      EXPECT_GE(MillisecondsOf(log, &writerId), 490); // held by that thread
      EXPECT_LT(MillisecondsOf(log, &self), 400);     // held, but not by this thread: no five waits
      // Once the pipe drains the writer finishes and the wait ends early.
      draining = true;
      EXPECT_LT(MillisecondsOf(log, nullptr), 490);
    }
    draining = true;
    writer.join();
    EXPECT_EQ(done, appends);
    EXPECT_LT(MillisecondsOf(log, nullptr), 400); // free: no five waits
    log.Clear(); // flushes the mirror into the pipe while it drains
    if (!blocked)
      GTEST_SKIP() << "the pipe took every line; nothing held the log";
  }
  stopDrain = true;
  drainer.join();
  close(reader);
}
} // namespace

