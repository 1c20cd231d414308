// Varints, item writers and item readers of the TIO encoding.
#include "projectfile/Tio.h"

#include "TioTestHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace
{

// Writes items with the given writer into a roomy buffer and returns the bytes written.
template <typename Write>
Bytes Written(Write write)
{
  // The buffer is filled with 0xEE instead of zeros, so a byte that a writer claims but never sets
  // shows up in the comparison.
  Bytes buffer(256, 0xEE);
  unsigned char* end = write(buffer.data(), buffer.data() + buffer.size());
  EXPECT_NE(end, nullptr);
  // EXPECT_NE lets the test run on, so a null end has to leave here before the subtraction below
  // uses it. The caller then compares against empty bytes and fails as well.
  if (!end)
    return Bytes();
  buffer.resize(static_cast<size_t>(end - buffer.data()));
  return buffer;
}

// A varint holds seven bits per byte, lowest group first, and bit 0x80 says that another byte
// follows. For example 624 = 4 * 128 + 112, so the first byte is 112 | 0x80 = 0xF0 and the second
// is 0x04. The cases sit on both sides of the points where the size grows: 127 and 128, 16383 and
// 16384.
TEST(TioVarint, EncodesSevenBitGroupsLowFirstAndReadsBack)
{
  struct Case
  {
    uint32_t value;
    Bytes bytes;
  };
  const Case cases[] = {
      {0, MakeBytes({0x00})},
      {127, MakeBytes({0x7F})},
      {128, MakeBytes({0x80, 0x01})},
      {624, MakeBytes({0xF0, 0x04})},
      {800, MakeBytes({0xA0, 0x06})},
      {16383, MakeBytes({0xFF, 0x7F})},
      {16384, MakeBytes({0x80, 0x80, 0x01})},
      {1000000, MakeBytes({0xC0, 0x84, 0x3D})},
      {0xFFFFFFFFu, MakeBytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.value);
    Bytes written = Written([&](unsigned char* p, unsigned char* e) { return WriteTioVarint(p, e, c.value); });
    EXPECT_EQ(written, c.bytes);
    EXPECT_EQ(GetTioVarintSize(c.value), c.bytes.size());

    // The end pointer handed to the reader is the end of the encoding itself. The last byte has no
    // continuation bit, so the reader must stop there without asking for one more.
    ExactBuffer exact(c.bytes);
    const unsigned char* position = exact.Data();
    // 12345 is not among the cases, so a reader that reports success without storing a value is
    // caught.
    uint32_t read = 12345;
    EXPECT_EQ(ReadTioVarint(&position, exact.Data() + exact.Size(), &read), TioListWellFormed);
    EXPECT_EQ(read, c.value);
    EXPECT_EQ(position, exact.Data() + exact.Size());
  }
}

// Two kinds of failure are kept apart: TioBadNumber for a number that cannot fit 32 bits or five
// bytes, and TioPastEnd for one that is cut off. In the 33-bit case the fifth byte 0x1F is shifted
// by 28, and its five bits would reach bit 32; the largest allowed fifth byte is 0x0F, as in
// 0xFFFFFFFF.
TEST(TioVarint, RejectsOverlongAndTruncatedInput)
{
  struct Case
  {
    Bytes bytes;
    int result;
  };
  const Case cases[] = {
      {MakeBytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x01}), TioBadNumber}, // sixth byte
      {MakeBytes({0xFF, 0xFF, 0xFF, 0xFF, 0x1F}), TioBadNumber},       // 33 bits
      {MakeBytes({0x80}), TioPastEnd},
      {MakeBytes({0xF0, 0x84, 0x80}), TioPastEnd},
      {Bytes(), TioPastEnd},
  };
  for (const Case& c : cases)
  {
    ExactBuffer exact(c.bytes);
    const unsigned char* position = exact.Data();
    uint32_t value = 7;
    EXPECT_EQ(ReadTioVarint(&position, exact.Data() + exact.Size(), &value), c.result);
    // On success the reader moves the position past the number; on failure it leaves it at the
    // first byte, so a caller still knows where the bad number began.
    EXPECT_EQ(position, exact.Data()) << "position must stay on failure";
  }
}

// Integer values are stored low byte first without leading zero bytes, but zero still takes one
// byte. The bits count as unsigned for this, so -1 and INT_MIN need all four. Shorter values are
// widened with zeros when read: 0xC8 must come back as 200, not as -56.
TEST(TioWriters, IntegerItemsTakeTheFewestBytesAndReadBack)
{
  struct Case
  {
    int32_t value;
    Bytes bytes;
  };
  const Case cases[] = {
      {0, MakeBytes({0x05, 0x01, 0x00})},
      {200, MakeBytes({0x05, 0x01, 0xC8})},
      {255, MakeBytes({0x05, 0x01, 0xFF})},
      {256, MakeBytes({0x05, 0x02, 0x00, 0x01})},
      {65535, MakeBytes({0x05, 0x02, 0xFF, 0xFF})},
      {65536, MakeBytes({0x05, 0x03, 0x00, 0x00, 0x01})},
      {16777215, MakeBytes({0x05, 0x03, 0xFF, 0xFF, 0xFF})},
      {16777216, MakeBytes({0x05, 0x04, 0x00, 0x00, 0x00, 0x01})},
      {-1, MakeBytes({0x05, 0x04, 0xFF, 0xFF, 0xFF, 0xFF})},
      {INT_MIN, MakeBytes({0x05, 0x04, 0x00, 0x00, 0x00, 0x80})},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.value);
    Bytes written = Written([&](unsigned char* p, unsigned char* e) { return WriteTioInt(p, e, 5, c.value); });
    EXPECT_EQ(written, c.bytes);

    Bytes list = written;
    // WriteTioInt writes one item and no end byte. The zero added here closes the list so that it
    // can be searched.
    list.push_back(0);
    int32_t read = 99;
    // A successful read returns the position just past the item, which here is the end byte.
    EXPECT_EQ(ReadTioInt(ViewOf(list), 5, &read), list.data() + written.size());
    EXPECT_EQ(read, c.value);
  }
}

TEST(TioWriters, OtherValueKindsHaveTheirByteLayout)
{
  // Tag and length are both varints, followed by the value. Tag 624 takes the two bytes 0xF0 0x04,
  // then come length 1 and the flag as a single byte.
  EXPECT_EQ(Written([](unsigned char* p, unsigned char* e) { return WriteTioBool(p, e, 624, true); }),
            MakeBytes({0xF0, 0x04, 0x01, 0x01}));
  EXPECT_EQ(Written([](unsigned char* p, unsigned char* e) { return WriteTioBool(p, e, 800, false); }),
            MakeBytes({0xA0, 0x06, 0x01, 0x00}));
  // A double is stored as its eight IEEE 754 bytes, lowest first, so the sign and exponent of -2.5
  // come last as 0x04 0xC0.
  EXPECT_EQ(Written([](unsigned char* p, unsigned char* e) { return WriteTioDouble(p, e, 3, -2.5); }),
            MakeBytes({0x03, 0x08, 0, 0, 0, 0, 0, 0, 0x04, 0xC0}));
  // The length gives the number of characters, and no terminating zero is stored.
  EXPECT_EQ(Written([](unsigned char* p, unsigned char* e) { return WriteTioString(p, e, 17, "Ab c"); }),
            MakeBytes({0x11, 0x04, 'A', 'b', ' ', 'c'}));
  // A null text is no failure: it becomes an item of length 0, the same bytes as an empty string.
  EXPECT_EQ(Written([](unsigned char* p, unsigned char* e) { return WriteTioString(p, e, 17, nullptr); }),
            MakeBytes({0x11, 0x00}));
  // The blob holds a zero byte on purpose. Values are delimited by their length, so a zero inside
  // a value does not end the list.
  const unsigned char blob[] = {0, 1, 0x80};
  EXPECT_EQ(Written([&](unsigned char* p, unsigned char* e) { return WriteTioBlob(p, e, 129, blob, 3); }),
            MakeBytes({0x81, 0x01, 0x03, 0x00, 0x01, 0x80}));
  EXPECT_EQ(Written([](unsigned char* p, unsigned char* e) { return EndTioList(p, e); }), MakeBytes({0x00}));

  // A 200-byte value has a two-byte length.
  std::string text(200, 'x');
  // 200 = 128 + 72 gives the length bytes 0xC8 0x01, so the item takes 1 + 2 + 200 = 203 bytes.
  Bytes written = Written([&](unsigned char* p, unsigned char* e) { return WriteTioString(p, e, 1, text.c_str()); });
  ASSERT_EQ(written.size(), 203u);
  EXPECT_EQ(written[1], 0xC8);
  EXPECT_EQ(written[2], 0x01);
}

TEST(TioWriters, NeverWritePastTheBufferAndPassFailureOn)
{
  // Room for exactly an integer item, a string item and the end byte.
  const size_t needed = GetTioEncodedItemSize(624, 2) + GetTioEncodedItemSize(17, 5) + 1;
  // The integer item takes 2 tag bytes, 1 length byte and 2 value bytes, as 300 is above 255. The
  // string item takes 1 + 1 + 5, and the end byte one more, 13 in all.
  ASSERT_EQ(needed, 5u + 7u + 1u);
  // Trying each room from 0 to 13 makes the space run out at every byte of the tags, lengths,
  // values and end byte in turn.
  for (size_t room = 0; room <= needed; room++)
  {
    SCOPED_TRACE(room);
    // The four spare bytes keep the memory behind the stated end inside the vector, so an overrun
    // changes a 0xEE the loop below can see.
    Bytes buffer(needed + 4, 0xEE);
    unsigned char* end = buffer.data() + room;
    // The results are chained without checks in between. With room for 5 bytes the integer fits
    // and the string fails, so EndTioList receives null and must return null too. This is what
    // lets callers test just the last result.
    unsigned char* p = WriteTioInt(buffer.data(), end, 624, 300);
    p = WriteTioString(p, end, 17, "hello");
    p = EndTioList(p, end);
    if (room < needed)
      EXPECT_EQ(p, nullptr);
    else
      EXPECT_EQ(p, buffer.data() + needed);
    for (size_t i = room; i < buffer.size(); i++)
      ASSERT_EQ(buffer[i], 0xEE) << "byte " << i << " written past the end";
  }
}

// Tag 0 would be encoded as the end byte and cut the list short for a reader, and a negative tag
// has no place in the encoding. Writers answer both with null, even though the buffer has room.
TEST(TioWriters, RefuseTagsBelowOne)
{
  unsigned char buffer[16];
  EXPECT_EQ(WriteTioInt(buffer, buffer + sizeof buffer, 0, 1), nullptr);
  EXPECT_EQ(WriteTioDouble(buffer, buffer + sizeof buffer, -3, 1.0), nullptr);
  EXPECT_EQ(WriteTioString(buffer, buffer + sizeof buffer, 0, "x"), nullptr);
}

// A list of: 10 = 7 (1 byte), 11 = 2.5, 12 = "first", 12 = "second",
// 13 = a double item of 4 bytes, 14 = an integer item of 5 bytes, 15 = a
// nested list {1 = 300}, 16 = an empty string.
Bytes SampleList()
{
  Bytes buffer(200);
  unsigned char* end = buffer.data() + buffer.size();
  unsigned char* p = WriteTioInt(buffer.data(), end, 10, 7);
  p = WriteTioDouble(p, end, 11, 2.5);
  p = WriteTioString(p, end, 12, "first");
  p = WriteTioString(p, end, 12, "second");
  // WriteTioBlob takes a value of any length, which makes it the way to build items 13 and 14 with
  // lengths that the double and integer readers must refuse.
  const unsigned char four[] = {0, 0, 0x80, 0x3F};
  p = WriteTioBlob(p, end, 13, four, 4);
  const unsigned char five[] = {1, 2, 3, 4, 5};
  p = WriteTioBlob(p, end, 14, five, 5);
  // A nested list is a complete list, end byte included, stored as the value of an item. Here it
  // takes 2 + 2 + 1 = 5 of the 8 bytes.
  unsigned char nested[8];
  unsigned char* q = WriteTioInt(nested, nested + sizeof nested, 1, 300);
  q = EndTioList(q, nested + sizeof nested);
  p = WriteTioBlob(p, end, 15, nested, static_cast<size_t>(q - nested));
  p = WriteTioString(p, end, 16, "");
  p = EndTioList(p, end);
  // Cutting the buffer at the end byte leaves no unused zeros behind the list that could pass for
  // an end byte.
  buffer.resize(static_cast<size_t>(p - buffer.data()));
  return buffer;
}

TEST(TioReaders, FindValuesAndTakeTheFirstItemOfATag)
{
  ExactBuffer list(SampleList());
  TioListView view = list.View();

  int32_t number = 0;
  EXPECT_NE(ReadTioInt(view, 10, &number), nullptr);
  EXPECT_EQ(number, 7);
  // A flag is read from an integer item, and a value other than zero counts as true, so 7 gives
  // true.
  bool flag = false;
  EXPECT_NE(ReadTioBool(view, 10, &flag), nullptr);
  EXPECT_TRUE(flag);
  double real = 0;
  EXPECT_NE(ReadTioDouble(view, 11, &real), nullptr);
  EXPECT_EQ(real, 2.5);

  std::string text;
  EXPECT_NE(ReadTioString(view, 12, &text), nullptr);
  EXPECT_EQ(text, "first");
  // The length covers the value alone, while the size adds the bytes of the length varint but not
  // the tag: 5 and 6 for "first", 0 and 1 for the empty string.
  EXPECT_EQ(GetTioItemLength(view, 12), 5);
  EXPECT_EQ(GetTioItemSize(view, 12), 6);
  EXPECT_EQ(GetTioItemLength(view, 16), 0);
  EXPECT_EQ(GetTioItemSize(view, 16), 1);

  TioListView nested;
  // The view of the nested list covers just the value of item 15, so the check and the read that
  // follow are bounded by that item and not by the outer list.
  ASSERT_TRUE(FindTioList(view, 15, &nested));
  EXPECT_EQ(CheckTioList(nested.Data, 10, nested.Size, nested.Size), TioListWellFormed);
  EXPECT_NE(ReadTioInt(nested, 1, &number), nullptr);
  EXPECT_EQ(number, 300);
}

TEST(TioReaders, UnusableOrAbsentItemsReadAsMissingAndZero)
{
  ExactBuffer list(SampleList());
  TioListView view = list.View();

  // The outputs start out non-zero in this test, because readers must clear them on failure
  // instead of leaving an old value behind.
  double real = 9;
  EXPECT_EQ(ReadTioDouble(view, 13, &real), nullptr) << "a 4-byte double is unusable";
  EXPECT_EQ(real, 0.0);
  int32_t number = 9;
  EXPECT_EQ(ReadTioInt(view, 14, &number), nullptr) << "a 5-byte integer is unusable";
  EXPECT_EQ(number, 0);
  bool flag = true;
  EXPECT_EQ(ReadTioBool(view, 14, &flag), nullptr);
  EXPECT_FALSE(flag);

  // Four ways to be absent: 0 is the tag of the end byte, -1 is no valid tag, 9 lies just below
  // the tags in the list and 99 above them.
  for (int absent : {0, -1, 9, 99})
  {
    SCOPED_TRACE(absent);
    number = 9;
    real = 9;
    flag = true;
    EXPECT_EQ(ReadTioInt(view, absent, &number), nullptr);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(ReadTioDouble(view, absent, &real), nullptr);
    EXPECT_EQ(real, 0.0);
    EXPECT_EQ(ReadTioBool(view, absent, &flag), nullptr);
    EXPECT_FALSE(flag);
    // The length tells absent from empty: -1 here, but 0 for the empty item 16. The size needs no
    // such value, since an empty item still has size 1.
    EXPECT_EQ(GetTioItemLength(view, absent), -1);
    EXPECT_EQ(GetTioItemSize(view, absent), 0);
    size_t length = 5;
    EXPECT_EQ(FindTioItem(view, absent, &length), nullptr);
    EXPECT_EQ(length, 0u);
    char text[4] = "abc";
    EXPECT_EQ(ReadTioStringBounded(view, absent, text, sizeof text), nullptr);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(ReadTioStringAlloc(view, absent), nullptr);
    int count = 5;
    EXPECT_EQ(ReadTioBlobAlloc(view, absent, &count), nullptr);
    // A count of -1 means no such item, while an empty item gives 0. The returned pointer is null
    // in both cases, so callers need the count to tell them apart.
    EXPECT_EQ(count, -1);
  }
}

TEST(TioReaders, TextAndBlobCopiesStayInsideTheirBuffers)
{
  Bytes raw(64);
  unsigned char* end = raw.data() + raw.size();
  unsigned char* p = WriteTioString(raw.data(), end, 2, "abcdefghijklmnopqrst"); // 20 characters
  p = EndTioList(p, end);
  raw.resize(static_cast<size_t>(p - raw.data()));
  ExactBuffer list(raw);

  // 15 bytes hold 14 of the 20 characters and the terminating zero. The 'Z' fill would make a
  // missing terminator visible.
  char text[15];
  std::memset(text, 'Z', sizeof text);
  EXPECT_NE(ReadTioStringBounded(list.View(), 2, text, sizeof text), nullptr);
  EXPECT_STREQ(text, "abcdefghijklmn");
  // A buffer of one byte has room for the terminator alone.
  char one[1] = {'Z'};
  ReadTioStringBounded(list.View(), 2, one, 1);
  EXPECT_EQ(one[0], '\0');

  // One byte too small. Unlike text, a blob is never shortened: the call returns null but still
  // reports 20, so a caller can learn how much room is needed.
  unsigned char small[19];
  size_t count = 0;
  EXPECT_EQ(ReadTioBlob(list.View(), 2, small, sizeof small, &count), nullptr) << "too large: copy nothing";
  EXPECT_EQ(count, 20u);
  unsigned char roomy[20];
  EXPECT_NE(ReadTioBlob(list.View(), 2, roomy, sizeof roomy, &count), nullptr);
  EXPECT_EQ(std::memcmp(roomy, "abcdefghijklmnopqrst", 20), 0);

  // The allocated copies belong to the caller, and the smart pointers release them even if an
  // assertion below leaves the test early.
  std::unique_ptr<char, FreeDeleter> copy(ReadTioStringAlloc(list.View(), 2));
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy.get(), "abcdefghijklmnopqrst");
  int stored = 0;
  HeapBytes bytes(ReadTioBlobAlloc(list.View(), 2, &stored));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(stored, 20);
  EXPECT_EQ(std::memcmp(bytes.get(), "abcdefghijklmnopqrst", 20), 0);
}

// An allocating reader returns null for an empty value too, so null alone does not mean that the
// item is absent. The blob count of 0 shows that it was found.
TEST(TioReaders, EmptyValuesAllocateNothing)
{
  ExactBuffer list(SampleList());
  EXPECT_EQ(ReadTioStringAlloc(list.View(), 16), nullptr);
  int count = -5;
  EXPECT_EQ(ReadTioBlobAlloc(list.View(), 16, &count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(TioReaders, StopAtDamageInsteadOfReadingPastTheBytes)
{
  // Each list holds item 1 = 5 first, then damage, then (maybe) item 9.
  const Bytes damaged[] = {
      MakeBytes({0x01, 0x01, 0x05, 0x02, 0x7F, 0x00}),             // length past the end
      MakeBytes({0x01, 0x01, 0x05, 0x02}),                         // no length, no end byte
      MakeBytes({0x01, 0x01, 0x05, 0x82}),                         // tag varint runs off
      MakeBytes({0x01, 0x01, 0x05, 0x02, 0x90}),                   // length varint runs off
      MakeBytes({0x01, 0x01, 0x05, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x09, 0x01, 0x01, 0x00}),
      MakeBytes({0x01, 0x01, 0x05, 0x02, 0x01, 0x00}),             // no end byte
      MakeBytes({0x01, 0x01, 0x05, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x00}),
  };
  // Item 1 lies before the damage and stays readable, while a search for item 9 has to pass the
  // damage and must give up. In the fifth list a proper item 9 follows the oversized length, and
  // it must not be found either, because nothing after a bad length can be located reliably.
  for (const Bytes& bytes : damaged)
  {
    ExactBuffer list(bytes);
    int32_t number = 0;
    EXPECT_NE(ReadTioInt(list.View(), 1, &number), nullptr);
    EXPECT_EQ(number, 5);
    EXPECT_EQ(ReadTioInt(list.View(), 9, &number), nullptr);
    std::string text;
    EXPECT_EQ(ReadTioString(list.View(), 9, &text), nullptr);
    // A length of 0 marks a damaged list; a proper one has at least its end byte, so its length is
    // 1 or more.
    EXPECT_EQ(GetTioListLength(list.View()), 0u);
    EXPECT_NE(CheckTioList(list.Data(), 800, list.Size(), list.Size()), TioListWellFormed);
  }
  EXPECT_EQ(GetTioItemLength(TioListView{nullptr, 0}, 1), -1);
}

} // namespace
