// Editing a list in place.
#include "projectfile/TioEdit.h"

#include "projectfile/TioNamed.h"

#include "TioTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// A buffer of capacity bytes starting with the list bytes; the rest 0xEE.
Bytes InBuffer(const Bytes& list, size_t capacity)
{
  // The 0xEE filler is not an end byte, so an edit has to find the end from the list itself, and
  // stray writes past it are visible. The capacity must be at least the list's size, since the
  // copy does not check it.
  Bytes buffer(capacity, 0xEE);
  std::copy(list.begin(), list.end(), buffer.begin());
  return buffer;
}

Bytes ListPart(const Bytes& buffer, long length)
{
  // A refused edit returns -1; an empty result then fails the comparison instead of forming an
  // invalid range.
  return length < 0 ? Bytes() : Bytes(buffer.begin(), buffer.begin() + length);
}

TEST(TioEdit, SetReplacesItemsWhereTheyStandAndAppendsNewTags)
{
  // Each item is a tag, a length and that many value bytes, and a 0 in place of a tag ends the
  // list. Here tag 5 holds 7 and tag 6 holds "ab".
  const Bytes start = MakeBytes({0x05, 0x01, 0x07, 0x06, 0x02, 'a', 'b', 0x00});
  Bytes buffer = InBuffer(start, 32);

  long length = SetTioInt(buffer.data(), buffer.size(), 5, 9);
  EXPECT_EQ(ListPart(buffer, length), MakeBytes({0x05, 0x01, 0x09, 0x06, 0x02, 'a', 'b', 0x00}));

  // 300 is 0x012C and needs two bytes, stored low byte first as 2C 01. The item grows by one byte,
  // so tag 6 and the end byte move up.
  length = SetTioInt(buffer.data(), buffer.size(), 5, 300);
  EXPECT_EQ(ListPart(buffer, length), MakeBytes({0x05, 0x02, 0x2C, 0x01, 0x06, 0x02, 'a', 'b', 0x00}));

  length = SetTioString(buffer.data(), buffer.size(), 6, "xy");
  EXPECT_EQ(ListPart(buffer, length), MakeBytes({0x05, 0x02, 0x2C, 0x01, 0x06, 0x02, 'x', 'y', 0x00}));

  // Tags above 127 take a varint of several bytes: 624 is 4 * 128 + 112, stored as F0 04. The new
  // item goes in just before the end byte.
  length = SetTioDouble(buffer.data(), buffer.size(), 624, 1.0);
  EXPECT_EQ(ListPart(buffer, length), MakeBytes({0x05, 0x02, 0x2C, 0x01, 0x06, 0x02, 'x', 'y', 0xF0, 0x04, 0x08,
                                                 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x00}));

  // An empty text keeps its item with length 0; it does not delete the tag.
  length = SetTioString(buffer.data(), buffer.size(), 6, "");
  EXPECT_EQ(ListPart(buffer, length), MakeBytes({0x05, 0x02, 0x2C, 0x01, 0x06, 0x00, 0xF0, 0x04, 0x08,
                                                 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x00}));

  const unsigned char blob[] = {1, 2, 3};
  length = SetTioBlob(buffer.data(), buffer.size(), 6, blob, sizeof blob);
  // The list was 18 bytes with tag 6 empty, and the three blob bytes make it 21.
  ASSERT_EQ(length, 21);
  TioListView view = MakeTioListView(buffer.data(), static_cast<size_t>(length));
  EXPECT_EQ(CheckTioList(view.Data, 800, view.Size, view.Size), TioListWellFormed);
  EXPECT_EQ(GetTioItemLength(view, 6), 3);
  int32_t number = 0;
  ReadTioInt(view, 5, &number);
  EXPECT_EQ(number, 300);
}

TEST(TioEdit, RefusesEditsThatDoNotFitOrDamagedLists)
{
  const Bytes start = MakeBytes({0x05, 0x01, 0x07, 0x00});
  Bytes buffer = InBuffer(start, 8);
  // The item needs 2 + 9 bytes on top of the 4 in use, 15 in a buffer of 8.
  EXPECT_EQ(SetTioString(buffer.data(), buffer.size(), 6, "long text"), -1);
  EXPECT_EQ(buffer, InBuffer(start, 8)) << "a refused edit changes nothing";
  // 16777216 is 2 to the power 24 and takes four value bytes: 6 for the item and 1 for the end
  // byte make 7.
  EXPECT_EQ(SetTioInt(buffer.data(), buffer.size(), 5, 16777216), 7) << "6 bytes in place of 3 fit";
  // Tag 0 marks the end of a list, so it cannot name an item.
  EXPECT_EQ(SetTioInt(buffer.data(), buffer.size(), 0, 1), -1);

  // The item claims 9 value bytes in a buffer of 6, so both edits must refuse it and leave the
  // bytes alone.
  Bytes damaged = MakeBytes({0x05, 0x09, 0x07, 0x00, 0xEE, 0xEE});
  EXPECT_EQ(SetTioInt(damaged.data(), damaged.size(), 5, 1), -1);
  EXPECT_EQ(DeleteTioItem(damaged.data(), damaged.size(), 5), -1);
  EXPECT_EQ(damaged, MakeBytes({0x05, 0x09, 0x07, 0x00, 0xEE, 0xEE}));
}

TEST(TioEdit, NonMinimalStoredItemsAreReplacedNotCorrupted)
{
  // Tag 5 written with a two-byte varint: same value length, one more byte.
  Bytes buffer = InBuffer(MakeBytes({0x85, 0x00, 0x01, 0x07, 0x00}), 16);
  // 85 00 also decodes to 5. The whole old item has to be measured as stored, 4 bytes, and
  // replaced by 3; assuming a one-byte tag would write the value in the wrong place.
  long length = SetTioInt(buffer.data(), buffer.size(), 5, 8);
  EXPECT_EQ(ListPart(buffer, length), MakeBytes({0x05, 0x01, 0x08, 0x00}));
}

TEST(TioEdit, TheEditedItemStaysTheFirstOfARepeatedTag)
{
  Bytes buffer = InBuffer(MakeBytes({0x05, 0x01, 0x07, 0x05, 0x01, 0x08, 0x00}), 16);
  // Reading a repeated tag gives its first item, so a new value placed after the other tag 5 would
  // be hidden behind the 8.
  long length = SetTioInt(buffer.data(), buffer.size(), 5, 300);
  EXPECT_EQ(ListPart(buffer, length), MakeBytes({0x05, 0x02, 0x2C, 0x01, 0x05, 0x01, 0x08, 0x00}));
  int32_t number = 0;
  ReadTioInt(MakeTioListView(buffer.data(), buffer.size()), 5, &number);
  EXPECT_EQ(number, 300);
}

TEST(TioEdit, DeleteMovesTheRestDown)
{
  Bytes buffer = MakeBytes({0x05, 0x01, 0x07, 0x06, 0x00, 0x05, 0x01, 0x08, 0x00});
  // One call removes the first match alone: 3 of the 9 bytes go, and the later tag 5 stays.
  EXPECT_EQ(DeleteTioItem(buffer.data(), buffer.size(), 5), 6);
  EXPECT_EQ(ListPart(buffer, 6), MakeBytes({0x06, 0x00, 0x05, 0x01, 0x08, 0x00}));
  EXPECT_EQ(DeleteTioItem(buffer.data(), buffer.size(), 9), 6) << "absent tag: unchanged";
}

TEST(TioEdit, NamedItemsAreEditedByTypeAndName)
{
  Bytes buffer(128, 0xEE);
  // A lone end byte is the empty list; without it the filler would be read as an item.
  buffer[0] = 0;
  long length = SetTioNamedInt(buffer.data(), buffer.size(), "Size", 3);
  // Items are matched by type as well as name, so this flag stands beside the integer "Size"
  // instead of replacing it.
  length = SetTioNamedFlag(buffer.data(), buffer.size(), "Size", true);
  length = SetTioNamedString(buffer.data(), buffer.size(), "Name", "abc");
  // Names match regardless of case. The integer becomes 4 and takes the new spelling, which is why
  // the listing shows ISIZE first.
  length = SetTioNamedInt(buffer.data(), buffer.size(), "SIZE", 4);
  length = SetTioNamedDouble(buffer.data(), buffer.size(), "x", 1.5);
  length = SetTioNamedDateTime(buffer.data(), buffer.size(), "When", 2.0);
  length = SetTioNamedBlob(buffer.data(), buffer.size(), "name", "q", 1);
  ASSERT_GT(length, 0);
  TioListView view = MakeTioListView(buffer.data(), static_cast<size_t>(length));
  EXPECT_EQ(CheckTioList(view.Data, 6, view.Size, view.Size), TioListWellFormed);
  int32_t number = 0;
  bool flag = false;
  char text[8];
  ReadTioNamedInt(view, "size", &number);
  ReadTioNamedFlag(view, "size", &flag);
  ReadTioNamedString(view, "name", text, sizeof text);
  EXPECT_EQ(number, 4);
  EXPECT_TRUE(flag);
  EXPECT_STREQ(text, "abc");
  char names[64];
  ListTioNames(view, names, sizeof names);
  EXPECT_STREQ(names, "ISIZE;SName;Rx;DWhen;Bname;") << "the integer was overwritten in place";

  // "NAME" matches both the string "Name" and the blob "name"; the string stands first and is the
  // one removed.
  length = DeleteTioNamedItem(buffer.data(), buffer.size(), "NAME");
  view = MakeTioListView(buffer.data(), static_cast<size_t>(length));
  ListTioNames(view, names, sizeof names);
  EXPECT_STREQ(names, "ISIZE;Rx;DWhen;Bname;") << "the first match of types 1 to 5 goes";
  // The flag does not appear in the name listing, so its survival is checked by reading it.
  EXPECT_NE(ReadTioNamedFlag(view, "Size", &flag), nullptr);
}

} // namespace
