// Tagged record lists: the byte examples of the list format, a sequence of
// puts compared with an independent Python encoder and varint reader
// (fixtures/tio.txt), validation codes, malformed lists, the named-field
// lists, and the record heap sort.
#include "XfmBuiltinCaller.h"
#include "xfm/library/XfmNamedFields.h"
#include "xfm/library/XfmRecordSort.h"
#include "xfm/library/XfmTaggedRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
// Two lower-case digits per byte, high half first, the form in which lists are compared with
// expected bytes.
std::string Hex(const std::string& bytes)
{
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Unsigned, because a plain char from 0x80 up could be negative and index before the digits.
  for (unsigned char b : bytes)
  {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The reverse of Hex, with "-" for an empty string as the fixture writes it. Digits are taken in
// pairs, so an odd last digit is dropped.
std::string FromHex(const std::string& hex)
{
  std::string out;
  if (hex == "-")
    return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
  return out;
}

// The pointer goes into the string's own storage: it is valid while that string lives unchanged,
// and for a temporary until the end of the full expression.
const uint8_t* U(const std::string& s)
{
  return (const uint8_t*)s.data();
}

// The changed list is the return value and the argument stays as it was, so callers can put
// several values into the same starting list.
std::string PutI(BuiltinCaller& c, const std::string& list, int tag, int32_t v)
{
  return c.Call("TIOPUTI", {Text(list), Int(tag), Int(v)}).text;
}

TEST(XfmTaggedRecords, ByteExamplesOfTheFormat)
{
  BuiltinCaller c;
  std::string empty = c.Call("TIOINIT", {}).text;
  EXPECT_EQ(Hex(empty), "00");
  std::string list = PutI(c, empty, 5, 200);
  // Tag 05, length 01, the value 200 as the single byte c8, then the end byte 00.
  EXPECT_EQ(Hex(list), "0501c800");
  // Tags are varints of seven bits a byte, low part first: 300 is 2 * 128 + 44, so 0x2c with the
  // continuation bit gives ac, and 02 follows.
  EXPECT_EQ(Hex(PutI(c, empty, 300, 1)), "ac02010100") << "tag 300 is AC 02";
  // The same length overwrites in place; another length moves the field to the end.
  list = c.Call("TIOPUTS", {Text(list), Int(9), Text("ab")}).text;
  // 7 needs one byte just as 200 did, so field 5 keeps its place before field 9.
  EXPECT_EQ(Hex(PutI(c, list, 5, 7)), "050107090261620" "0");
  // 70000 is 0x011170 and needs three bytes, stored low byte first as 70 11 01, so the old
  // one-byte field goes and the new one follows field 9.
  EXPECT_EQ(Hex(PutI(c, list, 5, 70000)), "09026162" "050370110100");
  // A negative value takes all four bytes, and the get below has to bring back its sign.
  EXPECT_EQ(Hex(PutI(c, empty, 2, -1)), "0204ffffffff00");
  CallResult r = c.Call("TIOGETI", {Text(PutI(c, empty, 2, -1)), Int(2), Output(XfmTypeInteger)});
  EXPECT_EQ(r.integer, 1);
  EXPECT_EQ(r.intOutputs[0], -1);
  // An empty argument string counts as an empty list.
  EXPECT_EQ(Hex(PutI(c, "", 1, 0)), "01010000");
}

TEST(XfmTaggedRecords, ListingOfTagsAndLengths)
{
  BuiltinCaller c;
  // Two fields of 3 and 6 bytes and the end byte make 10 bytes. The field 9 behind them lies
  // outside the list and must not show up in the listing, the size or the result of the delete.
  std::string list = FromHex("0501c8" "ac0203616263" "00" "0901ff");
  c.h.output.clear();
  XfmTioPrintList(&c.h.runtime, U(list), list.size());
  EXPECT_EQ(c.h.output, "\n--- TIO record list ---\n   5    1\n 300    3\n\n");
  EXPECT_EQ(XfmTioListSize(U(list), list.size()), 10u) << "up to its end byte";
  EXPECT_EQ(XfmTioListSize(U(list), 9), 0u) << "cut before its end byte";
  std::string deleted = XfmTioDelete(U(list), list.size(), 5);
  EXPECT_EQ(Hex(deleted), "ac020361626300");
}

TEST(XfmTaggedRecords, GetsGiveTheValueOrTheAbsentResult)
{
  BuiltinCaller c;
  // A string of length zero is still a field: its get returns 1 with an empty text, while a
  // missing tag returns 0 with an empty text. Only the return value tells the two apart.
  std::string list = c.Call("TIOPUTS", {Text(c.Call("TIOINIT", {}).text), Int(4), Text("")}).text;
  list = c.Call("TIOPUTR", {Text(list), Int(6), Real(-2.75)}).text;
  CallResult s = c.Call("TIOGETS", {Text(list), Int(4), Output(XfmTypeString)});
  EXPECT_EQ(s.integer, 1);
  EXPECT_EQ(s.textOutputs[0], "");
  CallResult real = c.Call("TIOGETR", {Text(list), Int(6), Output(XfmTypeReal)});
  EXPECT_EQ(real.integer, 1);
  EXPECT_EQ(real.realOutputs[0], -2.75);
  // A list and a tag whose gets must return 0 and leave 0 or an empty text in the output, whether
  // the tag is missing or the list is malformed.
  struct Absent
  {
    std::string list;
    int tag;
  };
  const Absent cases[] = {
    {list, 5},                                  // no such tag
    {"", 4},                                    // empty list string
    {FromHex("0105616263"), 1},                 // length beyond the bytes present
    {FromHex("01ff"), 1},                       // length varint cut off
    {FromHex("ffffffffff0101"), 0x7fffffff},    // tag above 32 bits
    {FromHex("0101610002016200"), 2},           // a field after the end byte
  };
  for (const Absent& k : cases)
  {
    SCOPED_TRACE(Hex(k.list));
    CallResult i = c.Call("TIOGETI", {Text(k.list), Int(k.tag), Output(XfmTypeInteger)});
    EXPECT_EQ(i.integer, 0);
    EXPECT_EQ(i.intOutputs[0], 0);
    CallResult t = c.Call("TIOGETS", {Text(k.list), Int(k.tag), Output(XfmTypeString)});
    EXPECT_EQ(t.integer, 0);
    EXPECT_EQ(t.textOutputs[0], "");
  }
  // A put on a malformed list keeps its well-formed fields only.
  EXPECT_EQ(Hex(PutI(c, FromHex("0101610205"), 3, 1)), "010161" "03010100");
}

// The fixture is a script run on one growing list: a "put" line changes it, a "list" line compares
// all its bytes with the expected hex, and other lines read one tag back. The order of lines
// matters, since replacing a value can move its field.
TEST(XfmTaggedRecords, PutsAgreeWithAnIndependentEncoderAndVarintReader)
{
  std::ifstream file(std::string(KAVEX_SOURCE_DIR) + "/tests/xfm/fixtures/tio.txt");
  ASSERT_TRUE(file.is_open());
  BuiltinCaller c;
  std::string list = c.Call("TIOINIT", {}).text;
  std::string line;
  int fields = 0;
  while (std::getline(file, line))
  {
    std::istringstream w(line);
    std::string key, kind, value;
    long long tag = 0;
    w >> key;
    if (key == "list")
    {
      w >> value;
      EXPECT_EQ(Hex(list), value);
      continue;
    }
    w >> tag >> kind >> value;
    SCOPED_TRACE(line);
    if (key == "put")
    {
      // Kind i is a decimal integer, r a real, and the rest are strings written in hex, so that
      // they can hold any byte.
      Arg v = kind == "i" ? Int((int32_t)std::stoll(value)) : kind == "r" ? Real(std::stod(value)) : Text(FromHex(value));
      const char* name = kind == "i" ? "TIOPUTI" : kind == "r" ? "TIOPUTR" : "TIOPUTS";
      list = c.Call(name, {Text(list), Int((int32_t)tag), v}).text;
      continue;
    }
    // Counts the gets, so that a fixture cut short fails at the end instead of passing with fewer
    // checks.
    fields++;
    if (kind == "i")
    {
      CallResult r = c.Call("TIOGETI", {Text(list), Int((int32_t)tag), Output(XfmTypeInteger)});
      EXPECT_EQ(r.integer, 1);
      // Compared as 32-bit patterns, so -1 matches whether the fixture writes it as -1 or as
      // 4294967295.
      EXPECT_EQ((uint32_t)r.intOutputs[0], (uint32_t)std::stoull(value));
    }
    else if (kind == "r")
    {
      CallResult r = c.Call("TIOGETR", {Text(list), Int((int32_t)tag), Output(XfmTypeReal)});
      EXPECT_EQ(r.integer, 1);
      EXPECT_EQ(r.realOutputs[0], std::stod(value));
    }
    else
    {
      CallResult r = c.Call("TIOGETS", {Text(list), Int((int32_t)tag), Output(XfmTypeString)});
      EXPECT_EQ(r.integer, 1);
      EXPECT_EQ(Hex(r.textOutputs[0]), value == "-" ? "" : value);
    }
  }
  EXPECT_EQ(fields, 9);
}

TEST(XfmTaggedRecords, ValidationCodes)
{
  // The expected code is 0 for a good list, 1 for a tag above maxTag, 2 for a length above
  // maxField or a tag beyond 32 bits, and 3 when no end byte is reached within maxList and the
  // bytes present. The end byte counts towards maxList: the four-byte list 01 01 61 00 fails with
  // 3 and passes with 4.
  struct Case
  {
    const char* hex;
    int maxTag, maxField, maxList;
    int expected;
  };
  const Case table[] = {
    {"00", 8, 8, 100, 0},
    {"010161" "0201620" "0", 8, 8, 100, 0},
    {"010161" "090162" "00", 8, 8, 100, 1},         // second tag 9, largest allowed 8
    {"010161" "020162", 8, 8, 100, 3},              // cut before its end byte
    {"0103616263" "00", 8, 2, 100, 2},              // length 3 above 2
    {"ffffffff7f" "0100", 8, 8, 100, 2},            // tag varint above 32 bits
    {"010161" "00", 8, 8, 3, 3},                    // the end byte lies at the limit
    {"010161" "00", 8, 8, 4, 0},
    {"01ff", 8, 8, 100, 3},                         // length varint runs to the limit
    {"0105616263", 8, 8, 100, 3},                   // field runs past the bytes
  };
  BuiltinCaller c;
  // An empty string passes as an empty list although it has no end byte.
  EXPECT_EQ(c.Call("TIOVALIDATE", {Text(""), Int(8), Int(8), Int(8)}).integer, 0);
  for (const Case& k : table)
  {
    SCOPED_TRACE(k.hex);
    EXPECT_EQ(c.Call("TIOVALIDATE", {Text(FromHex(k.hex)), Int(k.maxTag), Int(k.maxField), Int(k.maxList)}).integer,
              k.expected);
  }
}

TEST(XfmNamedFields, EntriesByNameWithTheirBytes)
{
  std::string list = "", next;
  // The values go in as their bytes in memory, so the expected hex below assumes a little-endian
  // machine.
  int32_t seven = 7;
  double one = 1.0;
  ASSERT_TRUE(XfmNamedPut(U(list), list.size(), "ab", XfmNamedInteger, std::string((char*)&seven, 4), &next));
  // Type 01, length 07, the name "ab" with its NUL, the four value bytes and the end byte. The
  // length covers name, NUL and value: 2 + 1 + 4.
  EXPECT_EQ(Hex(next), "0107616200070000" "0000");
  // The put reads list through a raw pointer while it fills next, so the result is copied back
  // only after the call.
  list = next;
  ASSERT_TRUE(XfmNamedPut(U(list), list.size(), "t", XfmNamedString, "xyz", &next));
  list = next;
  ASSERT_TRUE(XfmNamedPut(U(list), list.size(), "r", XfmNamedReal, std::string((char*)&one, 8), &next));
  list = next;
  EXPECT_EQ(Hex(list), "0107616200070000000305740078797a" "020a7200000000000000f03f" "00");
  EXPECT_EQ(XfmNamedList(U(list), list.size(), 100), "Iab;St;Rr;");
  // The limit counts characters, not entries, and may cut an entry in the middle.
  EXPECT_EQ(XfmNamedList(U(list), list.size(), 5), "Iab;S");
  int32_t i = 0;
  double r = 0;
  std::string text;
  EXPECT_TRUE(XfmNamedGetInteger(U(list), list.size(), "ab", &i));
  EXPECT_EQ(i, 7);
  EXPECT_TRUE(XfmNamedGetReal(U(list), list.size(), "r", &r));
  EXPECT_EQ(r, 1.0);
  EXPECT_TRUE(XfmNamedGetText(U(list), list.size(), "t", XfmNamedString, &text));
  EXPECT_EQ(text, "xyz");
  EXPECT_FALSE(XfmNamedGetDate(U(list), list.size(), "r", &r)) << "a real is no date";
  // The whole name must match: "a" is just the start of "ab".
  EXPECT_FALSE(XfmNamedGetInteger(U(list), list.size(), "a", &i));
  // A new value moves the entry to the end; deleting takes it out.
  int32_t nine = 9;
  ASSERT_TRUE(XfmNamedPut(U(list), list.size(), "ab", XfmNamedInteger, std::string((char*)&nine, 4), &next));
  EXPECT_EQ(XfmNamedList(U(next), next.size(), 100), "St;Rr;Iab;");
  next = XfmNamedDelete(U(next), next.size(), "r");
  EXPECT_EQ(XfmNamedList(U(next), next.size(), 100), "St;Iab;");
  // Refused: a name with a NUL, an integer of 3 bytes, a name too long for a one-byte length.
  EXPECT_FALSE(XfmNamedPut(U(list), list.size(), std::string("a\0b", 3), XfmNamedString, "", &next));
  EXPECT_FALSE(XfmNamedPut(U(list), list.size(), "x", XfmNamedInteger, "abc", &next));
  // 251 name bytes, the NUL and 4 value bytes make 256, one more than a length byte can hold.
  EXPECT_FALSE(XfmNamedPut(U(list), list.size(), std::string(251, 'n'), XfmNamedInteger, "abcd", &next));
  // An entry whose length does not fit its type, or runs past the bytes, ends the list.
  std::string bad = FromHex("01056100010203" "00");
  // Length 5 less the name and its NUL leaves 3 value bytes, one short of an integer.
  EXPECT_EQ(XfmNamedList(U(bad), bad.size(), 100), "");
  bad = FromHex("010761620007000000" "03ff");
  EXPECT_EQ(XfmNamedList(U(bad), bad.size(), 100), "Iab;");
  EXPECT_FALSE(XfmNamedGetText(U(bad), bad.size(), "x", XfmNamedString, &text));
}

// Compares the first four bytes of two records. memcpy makes no demand on their alignment, and
// comparing instead of subtracting avoids overflow for keys far apart.
int CompareInts(const void* a, const void* b)
{
  int32_t x, y;
  memcpy(&x, a, 4);
  memcpy(&y, b, 4);
  return x < y ? -1 : x > y ? 1 : 0;
}

TEST(XfmRecordSort, SortsRecordsAndLeavesShortArraysAlone)
{
  struct Record
  {
    // Must stay the first member, since CompareInts reads the key from the start of the record.
    int32_t key;
    char name[12];
  };
  Record records[5] = {{4, "d"}, {1, "a"}, {3, "c"}, {5, "e"}, {2, "b"}};
  ASSERT_TRUE(XfmHeapSortRecords(records, (int)sizeof(Record), 5, CompareInts));
  std::string order;
  for (const Record& r : records)
    order += r.name;
  EXPECT_EQ(order, "abcde") << "whole records move with their keys";
  Record one[1] = {{9, "z"}};
  // One record, or none with a null pointer, counts as sorted and returns true.
  EXPECT_TRUE(XfmHeapSortRecords(one, (int)sizeof(Record), 1, CompareInts));
  EXPECT_TRUE(XfmHeapSortRecords(nullptr, (int)sizeof(Record), 0, CompareInts));
  EXPECT_EQ(one[0].key, 9);
  // The value -2 occurs twice and both copies must survive the sort.
  int32_t values[6] = {5, -2, 9, 0, -2, 3};
  XfmHeapSortValues(values, 6, [](int32_t a, int32_t b) { return a < b ? -1 : a > b ? 1 : 0; });
  EXPECT_EQ(std::vector<int32_t>(values, values + 6), std::vector<int32_t>({-2, -2, 0, 3, 5, 9}));
}
} // namespace
