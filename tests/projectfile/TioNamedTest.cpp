// Items keyed by name.
#include "projectfile/TioNamed.h"

#include "TioTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// A named list with one item of each type.
Bytes NamedList()
{
  // Each writer returns the position behind its item, which is where the next one starts, so the
  // result is checked once, after EndTioList.
  Bytes buffer(256);
  unsigned char* end = buffer.data() + buffer.size();
  unsigned char* p = WriteTioNamedInt(buffer.data(), end, "Count", -2);
  p = WriteTioNamedDouble(p, end, "Rate", 0.5);
  p = WriteTioNamedString(p, end, "Title", "Churn model");
  const unsigned char blob[] = {9, 0, 9};
  p = WriteTioNamedBlob(p, end, "Data", blob, sizeof blob);
  p = WriteTioNamedDateTime(p, end, "Saved", 63000000000.0);
  p = WriteTioNamedFlag(p, end, "Hidden", true);
  p = EndTioList(p, end);
  EXPECT_NE(p, nullptr);
  // EXPECT_NE does not leave the function, so a null end pointer must not reach the subtraction;
  // the list is then empty.
  buffer.resize(p ? static_cast<size_t>(p - buffer.data()) : 0);
  return buffer;
}

TEST(TioNamed, ItemsHoldTypeNameNulAndDatum)
{
  Bytes buffer(64);
  unsigned char* end = buffer.data() + buffer.size();
  unsigned char* p = WriteTioNamedInt(buffer.data(), end, "Ab", 300);
  p = WriteTioNamedFlag(p, end, "F", true);
  p = WriteTioNamedString(p, end, "S", "xy");
  ASSERT_NE(p, nullptr);
  buffer.resize(static_cast<size_t>(p - buffer.data()));
  // The second byte counts name, NUL and datum but not the two header bytes: "Ab" gives 2 + 1 + 4
  // = 7. The integer is low byte first (300 is 2C 01 00 00), a flag takes four bytes, and a string
  // datum has no NUL of its own.
  EXPECT_EQ(buffer, MakeBytes({0x01, 0x07, 'A', 'b', 0, 0x2C, 0x01, 0, 0,  //
                               0x06, 0x06, 'F', 0, 0x01, 0, 0, 0,          //
                               0x03, 0x04, 'S', 0, 'x', 'y'}));
}

TEST(TioNamed, ReadersMatchNameWithoutCaseAndOnlyTheirOwnType)
{
  ExactBuffer list(NamedList());
  TioListView view = list.View();
  int32_t number = 0;
  EXPECT_NE(ReadTioNamedInt(view, "COUNT", &number), nullptr);
  EXPECT_EQ(number, -2);
  double real = 0;
  EXPECT_NE(ReadTioNamedDouble(view, "rate", &real), nullptr);
  EXPECT_EQ(real, 0.5);
  EXPECT_NE(ReadTioNamedDateTime(view, "Saved", &real), nullptr);
  EXPECT_EQ(real, 63000000000.0);
  bool flag = false;
  EXPECT_NE(ReadTioNamedFlag(view, "hidden", &flag), nullptr);
  EXPECT_TRUE(flag);
  // Six bytes hold five characters and the NUL, so "Churn model" is cut to "Churn" and the read
  // still succeeds.
  char text[6];
  EXPECT_NE(ReadTioNamedString(view, "title", text, sizeof text), nullptr);
  EXPECT_STREQ(text, "Churn");
  unsigned char blob[3];
  size_t count = 0;
  EXPECT_NE(ReadTioNamedBlob(view, "data", blob, sizeof blob, &count), nullptr);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(Bytes(blob, blob + 3), MakeBytes({9, 0, 9}));
  size_t length = 0;
  const unsigned char* found = FindTioNamedBlob(view, "DATA", &length);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(found[2], 9);

  // Right name, wrong type.
  EXPECT_EQ(ReadTioNamedDouble(view, "Count", &real), nullptr);
  // A reader that finds nothing clears its output: real still held 63000000000.0 from the "Saved"
  // read.
  EXPECT_EQ(real, 0.0);
  EXPECT_EQ(ReadTioNamedInt(view, "Rate", &number), nullptr);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(ReadTioNamedDouble(view, "Saved", &real), nullptr);
  EXPECT_EQ(ReadTioNamedFlag(view, "Count", &flag), nullptr);
  EXPECT_FALSE(flag);
  EXPECT_EQ(FindTioNamedBlob(view, "Title", &length), nullptr);
  // A mere prefix of "Count" is no match.
  EXPECT_EQ(ReadTioNamedInt(view, "Coun", &number), nullptr);
}

TEST(TioNamed, DamagedNamedItemsAreSkippedOrUnusable)
{
  // An integer item without a NUL in its value, then one whose datum is 3 bytes.
  const Bytes bytes = MakeBytes({0x01, 0x03, 'a', 'b', 'c', 0x01, 0x05, 'N', 0, 1, 2, 3, 0x00});
  ExactBuffer list(bytes);
  int32_t number = 5;
  EXPECT_EQ(ReadTioNamedInt(list.View(), "abc", &number), nullptr);
  EXPECT_EQ(ReadTioNamedInt(list.View(), "n", &number), nullptr);
  EXPECT_EQ(number, 0);
  char names[16];
  // The directory needs only a name closed by its NUL, so "N" is listed although its datum is too
  // short to read; the first item has no such name and is passed over.
  EXPECT_EQ(ListTioNames(list.View(), names, sizeof names), 3u);
  EXPECT_STREQ(names, "IN;");
}

TEST(TioNamed, DirectoryListsTypesOneToFiveAndStopsBeforeTheBufferEnds)
{
  ExactBuffer list(NamedList());
  char names[64];
  ListTioNames(list.View(), names, sizeof names);
  // "Hidden" is missing because a flag is type 6.
  EXPECT_STREQ(names, "ICount;RRate;STitle;BData;DSaved;");

  // The name of an entry must end before the buffer's last two bytes.
  struct Case
  {
    size_t size;
    const char* text;
  };
  // An entry is written whole or not at all: "ICount;" has 7 characters and needs 8 bytes with the
  // NUL, and "RRate;" brings that to 14.
  const Case cases[] = {{1, ""}, {7, ""}, {8, "ICount;"}, {13, "ICount;"}, {14, "ICount;RRate;"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.size);
    // The four bytes beyond the size passed in are guards that must still be "Z" afterwards.
    std::string buffer(c.size + 4, 'Z');
    size_t length = ListTioNames(list.View(), &buffer[0], c.size);
    EXPECT_STREQ(buffer.c_str(), c.text);
    EXPECT_EQ(length, std::string(c.text).size());
    EXPECT_EQ(buffer.substr(c.size), "ZZZZ");
  }
}

} // namespace
