// The event log ring: overwriting the oldest entry, the 79-character cut,
// the new-entry counter and clearing.
#include "xfm/runtime/XfmEventLog.h"

#include <gtest/gtest.h>

#include <string>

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
} // namespace
