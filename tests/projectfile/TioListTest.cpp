// The structural check of a list and walking, measuring, copying and
// printing whole lists.
#include "projectfile/Tio.h"

#include "TioTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// The order of the tests matters for the result. The tag 0xFFFFFFFF is a valid 32-bit varint and
// fails as too high, whereas 33 bits or a sixth byte make a bad number. The bytes 0x80 0x80 0x80
// 0x80 0x08 give 8 << 28, which is negative as a 32-bit integer. A zero tag spread over two bytes
// is refused as well, so a list has just one way to end.
TEST(TioCheck, ClassifiesWellFormedAndDamagedLists)
{
  struct Case
  {
    const char* what;
    Bytes bytes;
    int highestTag;
    size_t longestLength; // SIZE_MAX: the list's size
    int result;
  };
  // The size of each list is not known in the table, so this marker stands for it and is replaced
  // in the loop.
  const size_t Whole = SIZE_MAX;
  const Case cases[] = {
      {"empty list", MakeBytes({0x00}), 800, Whole, TioListWellFormed},
      {"no bytes at all", Bytes(), 800, Whole, TioPastEnd},
      {"two items", MakeBytes({0xF0, 0x04, 0x01, 0x05, 0xA0, 0x06, 0x00, 0x00}), 800, Whole, TioListWellFormed},
      {"bytes after the end byte", MakeBytes({0x01, 0x01, 0x05, 0x00, 0x99, 0x99}), 800, Whole, TioListWellFormed},
      {"tag at the limit", MakeBytes({0xA0, 0x06, 0x00, 0x00}), 800, Whole, TioListWellFormed},
      {"tag above the limit", MakeBytes({0xA1, 0x06, 0x00, 0x00}), 800, Whole, TioTagTooHigh},
      {"tag above 31 bits", MakeBytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x00}), 1000000, Whole, TioTagTooHigh},
      {"tag of six bytes", MakeBytes({0x81, 0x80, 0x80, 0x80, 0x80, 0x00, 0x00, 0x00}), 1000000, Whole, TioBadNumber},
      {"tag of 33 bits", MakeBytes({0x81, 0x80, 0x80, 0x80, 0x10, 0x00, 0x00}), 1000000, Whole, TioBadNumber},
      {"length above the limit", MakeBytes({0x01, 0x03, 1, 2, 3, 0x00}), 800, 2, TioBadNumber},
      {"length at the limit", MakeBytes({0x01, 0x03, 1, 2, 3, 0x00}), 800, 3, TioListWellFormed},
      {"end tag of two bytes", MakeBytes({0x01, 0x01, 0x05, 0x80, 0x00}), 800, Whole, TioBadNumber},
      {"negative length", MakeBytes({0x01, 0x80, 0x80, 0x80, 0x80, 0x08, 0x00}), 800, Whole, TioBadNumber},
      {"length past the end", MakeBytes({0x01, 0x05, 1, 2, 0x00}), 800, Whole, TioPastEnd},
      {"value ends at the buffer's end", MakeBytes({0x01, 0x02, 1, 2}), 800, Whole, TioPastEnd},
      {"no end byte after an item", MakeBytes({0x01, 0x01, 0x05}), 800, Whole, TioPastEnd},
      {"tag varint runs off", MakeBytes({0x01, 0x01, 0x05, 0x81}), 800, Whole, TioPastEnd},
      {"length varint runs off", MakeBytes({0x01, 0x81}), 800, Whole, TioPastEnd},
      {"length missing", MakeBytes({0x01}), 800, Whole, TioPastEnd},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    ExactBuffer list(c.bytes);
    size_t longest = c.longestLength == Whole ? list.Size() : c.longestLength;
    EXPECT_EQ(CheckTioList(list.Data(), c.highestTag, longest, list.Size()), c.result);
  }
  // A null list is reported like one without bytes, and is not read.
  EXPECT_EQ(CheckTioList(nullptr, 800, 0, 0), TioPastEnd);
}

TEST(TioCheck, BoundsTheNestedListByItsOwnItem)
{
  // Item 16 holds a nested list whose only item claims 3 bytes: inside the
  // outer buffer but past the nested value.
  const Bytes outer = MakeBytes({0x10, 0x03, 0x01, 0x03, 0x00, 0x07, 0x01, 0x09, 0x00});
  ExactBuffer list(outer);
  ASSERT_EQ(CheckTioList(list.Data(), 800, list.Size(), list.Size()), TioListWellFormed);
  TioListView nested;
  ASSERT_TRUE(FindTioList(list.View(), 16, &nested));
  EXPECT_EQ(CheckTioList(nested.Data, 1000000, nested.Size, nested.Size), TioPastEnd);
  int32_t value = 0;
  EXPECT_EQ(ReadTioInt(nested, 1, &value), nullptr);
}

TEST(TioWalk, ParsesItemByItemToTheEndByte)
{
  // Item 624 takes bytes 0 to 3 with its value at 3, item 2 takes bytes 4 and 5 and is empty, and
  // the end byte is at 6. The 0xAA behind it belongs to no list.
  const Bytes bytes = MakeBytes({0xF0, 0x04, 0x01, 0x05, 0x02, 0x00, 0x00, 0xAA});
  ExactBuffer list(bytes);
  TioItemView item;
  TioListView next;
  ASSERT_EQ(ParseTioItem(list.View(), &item, &next), 624);
  EXPECT_EQ(item.Length, 1u);
  EXPECT_EQ(item.Value, list.Data() + 3);
  EXPECT_EQ(next.Data, list.Data() + 4);
  // The next view keeps the end of the whole buffer, so its size shrinks by the four bytes passed:
  // 8 - 4 = 4.
  EXPECT_EQ(next.Size, 4u);

  TioListView second = NextTioItem(list.View());
  EXPECT_EQ(second.Data, list.Data() + 4);
  ASSERT_EQ(ParseTioItem(second, &item, &next), 2);
  EXPECT_EQ(item.Length, 0u);
  // The end byte is reported as tag 0. The same view serves as input and output, so the input has
  // to be used before the output is written.
  EXPECT_EQ(ParseTioItem(next, nullptr, &next), 0);
  EXPECT_EQ(next.Data, list.Data() + 7) << "just past the end byte";
  // The first step reaches the end byte and the second finds no item there, so a null Data pointer
  // ends a walk.
  EXPECT_EQ(NextTioItem(NextTioItem(second)).Data, nullptr);

  EXPECT_EQ(GetTioListLength(list.View()), 7u);
  EXPECT_EQ(GetTioListLength(MakeTioListView(bytes.data() + 6, 1)), 1u);
  EXPECT_EQ(GetTioListLength(TioListView{nullptr, 0}), 0u);
  // Two bytes hold the tag but no length. Damage gives -1, distinct from the 0 of a proper end.
  EXPECT_EQ(ParseTioItem(MakeTioListView(bytes.data(), 2), nullptr, nullptr), -1);
}

TEST(TioWalk, AppendCopiesAWholeListAndLeavesItOpenForMoreItems)
{
  const Bytes source = MakeBytes({0x03, 0x01, 0x07, 0x00, 0xEE});
  Bytes destination(8, 0x55);
  unsigned char* end = destination.data() + destination.size();
  // The result points at the place of the end byte, not past it. The next writer overwrites that
  // byte, so the joined list is closed once, by EndTioList.
  unsigned char* open = AppendTioList(ViewOf(source), destination.data(), end);
  ASSERT_EQ(open, destination.data() + 3);
  unsigned char* p = WriteTioInt(open, end, 4, 8);
  p = EndTioList(p, end);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Bytes(destination.data(), p), MakeBytes({0x03, 0x01, 0x07, 0x04, 0x01, 0x08, 0x00}));

  // Three bytes would hold the item but not the end byte, and the append needs room for the whole
  // list.
  EXPECT_EQ(AppendTioList(ViewOf(source), destination.data(), destination.data() + 3), nullptr) << "no room";
  // Without its fourth byte the source has no end byte, so its length cannot be found.
  EXPECT_EQ(AppendTioList(MakeTioListView(source.data(), 3), destination.data(), end), nullptr) << "damaged";
}

TEST(TioWalk, DumpPrintsTagAndLengthOfEachItem)
{
  const Bytes bytes = MakeBytes({0xF0, 0x04, 0x01, 0x05, 0x11, 0x02, 'h', 'i', 0x00});
  // Capturing must begin before the dump, since the list is printed to standard output. The end
  // byte gets no line of its own.
  testing::internal::CaptureStdout();
  DumpTioList(ViewOf(bytes));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n--- TIO record list ---\n 624    1\n  17    2\n\n");
}

} // namespace
