/*
 * Checks a growable byte buffer by its capacity as well as by its contents. The two constructor
 * numbers are the starting capacity and the growth increment. An append that does not fit makes
 * the capacity length + increment + bytes needed, and the expected capacities after growth follow
 * from that sum. Contents are mostly compared through a helper that reads by length, since the
 * held bytes may include NUL.
 */
#include "foundation/ExpandableString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// A buffer made with capacity 0 has no block and GetBytes gives null, which std::string must not
// be given, so an empty literal takes its place with length 0.
std::string TextOf(const ExpandableString& text)
{
  return std::string(text.GetBytes() ? text.GetBytes() : "", text.GetLength());
}
} // namespace

TEST(ExpandableString, AppendsGrowByIncrementOnTopOfNeed)
{
  ExpandableString text(4, 10);
  EXPECT_EQ(text.GetCapacity(), 4);
  text.Append("abc");
  EXPECT_EQ(text.GetCapacity(), 4);
  text.Append("de"); // 2 needed, 1 free: grows to 3 + 10 + 2
  EXPECT_EQ(text.GetCapacity(), 15);
  // Length 5 plus 'f' plus "g", CR and LF makes 9, which fits the 15 bytes without another growth.
  text.AppendChar('f');
  text.AppendLine("g"); // one character and CR LF
  EXPECT_EQ(TextOf(text), "abcdefg\r\n");

  ExpandableString unallocated(0, 5);
  EXPECT_EQ(unallocated.GetBytes(), nullptr);
  unallocated.AppendChar('x'); // full at once: grows to 0 + 5 + 1
  EXPECT_EQ(unallocated.GetCapacity(), 6);
  EXPECT_EQ(TextOf(unallocated), "x");
}

TEST(ExpandableString, IgnoresNulCharacterAndEmptyAppends)
{
  ExpandableString text(8, 8);
  text.Append("ab");
  text.AppendChar('\0');
  text.AppendBytes("zz", 0);
  text.AppendBytes("zz", -3);
  text.Append("");
  EXPECT_EQ(TextOf(text), "ab");
  EXPECT_EQ(text.GetCapacity(), 8);
}

TEST(ExpandableString, HoldsBytesIncludingNul)
{
  ExpandableString text(2, 2);
  text.AppendBytes("a\0b", 3);
  EXPECT_EQ(TextOf(text), std::string("a\0b", 3));
}

TEST(ExpandableString, ClearLeavesOneByteBlockOnlyWhenTextWasHeld)
{
  ExpandableString empty(50, 7);
  empty.Clear();
  EXPECT_EQ(empty.GetCapacity(), 50);

  ExpandableString text(50, 7);
  text.Append("report line");
  text.Clear();
  EXPECT_EQ(text.GetCapacity(), 1);
  EXPECT_EQ(text.GetLength(), 0);
  text.Append("xy"); // grows from the 1-byte block: 0 + 7 + 2
  EXPECT_EQ(text.GetCapacity(), 9);
  EXPECT_EQ(TextOf(text), "xy");
}

TEST(ExpandableString, DuplicateTextAddsTerminatingNul)
{
  ExpandableString empty(0, 10);
  char* copy = empty.DuplicateText();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy[0], '\0');
  free(copy);

  ExpandableString text(3, 10);
  text.Append("abc"); // exactly full: the copy must not rely on a spare byte
  copy = text.DuplicateText();
  EXPECT_STREQ(copy, "abc");
  free(copy);
}

TEST(ExpandableString, AppendFormatHandlesTextsOfAnyLength)
{
  ExpandableString text(10, 100);
  text.AppendFormat("%d-%s-%5.2f|", 42, "rows", 3.14159);
  EXPECT_EQ(TextOf(text), "42-rows- 3.14|");

  // Longer than the scratch area: nothing is cut and nothing overruns.
  std::string longText(3 * ExpandableString::FormatScratchSize + 17, 'q');
  text.AppendFormat("<%s>", longText.c_str());
  EXPECT_EQ(TextOf(text), "42-rows- 3.14|<" + longText + ">");

  std::string boundary(ExpandableString::FormatScratchSize - 1, 'b');
  ExpandableString exact(0, 0);
  exact.AppendFormat("%s", boundary.c_str());
  // The first text and its NUL take exactly FormatScratchSize bytes; this one is a character
  // longer, so the pair covers both sides of the limit.
  exact.AppendFormat("%s!", boundary.c_str());
  EXPECT_EQ(TextOf(exact), boundary + boundary + "!");
}

TEST(ExpandableString, AppendsFromItsOwnBuffer)
{
  ExpandableString text(4, 0);
  text.Append("abcd");
  text.AppendBytes(text.GetBytes(), 4); // grows while the source is the old block
  // With increment 0 the buffer is full again at 8 bytes, so this append grows too, now from a
  // source inside the block.
  text.AppendBytes(text.GetBytes() + 1, 2);
  EXPECT_EQ(TextOf(text), "abcdabcdbc");
}

TEST(ExpandableString, CopiesOutBoundedAndShrinks)
{
  ExpandableString text(100, 100);
  text.Append("hello");
  char out[8];
  memset(out, '#', sizeof out);
  EXPECT_EQ(text.CopyBytes(out, 3), 3);
  EXPECT_EQ(out[3], '#'); // no NUL written
  // The size passed to CopyText counts the NUL: 4 leaves room for three characters, and 0 writes
  // nothing at all.
  EXPECT_EQ(text.CopyText(out, 4), 3);
  EXPECT_STREQ(out, "hel");
  EXPECT_EQ(text.CopyText(out, sizeof out), 5);
  EXPECT_STREQ(out, "hello");
  out[0] = '#';
  EXPECT_EQ(text.CopyText(out, 0), 0);
  EXPECT_EQ(out[0], '#');

  text.ShrinkToLength();
  EXPECT_EQ(text.GetCapacity(), 5);
  EXPECT_EQ(TextOf(text), "hello");
  EXPECT_TRUE(text.ReserveRoom(3));
  EXPECT_EQ(text.GetCapacity(), 5 + 3 + 100);
  EXPECT_TRUE(text.ReserveRoom(50)); // already free: no growth
  EXPECT_EQ(text.GetCapacity(), 108);

  ExpandableString empty(20, 1);
  // Shrinking an empty text leaves 1 byte, not 0.
  empty.ShrinkToLength();
  EXPECT_EQ(empty.GetCapacity(), 1);
}
