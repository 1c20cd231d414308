// Pending item lists.
#include "projectfile/TioItemList.h"

#include "projectfile/TioMatrix.h"
#include "projectfile/TioNamed.h"

#include "TioTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

using NEWMAT::DiagonalMatrix;
using NEWMAT::Matrix;
using NEWMAT::SymmetricMatrix;

namespace
{

// Serialise hands over a buffer that the caller must free, here through HeapBytes, and empties the
// list, so a second call with the same list yields a lone end byte. The starting length of 99
// exposes a call that does not set it.
Bytes SerialiseAll(TioItemList& list)
{
  size_t length = 99;
  HeapBytes buffer(list.Serialise(&length));
  EXPECT_NE(buffer, nullptr);
  if (!buffer)
    return Bytes();
  return Bytes(buffer.get(), buffer.get() + length);
}

TEST(TioItemList, SerialisesItemsInAddingOrder)
{
  TioItemList list;
  ASSERT_TRUE(list.AddInt(624, 5));
  EXPECT_EQ(SerialiseAll(list), MakeBytes({0xF0, 0x04, 0x01, 0x05, 0x00}));
  EXPECT_EQ(list.GetCount(), 0) << "empty after serialising";
  EXPECT_EQ(SerialiseAll(list), MakeBytes({0x00}));

  ASSERT_TRUE(list.AddFlag(800, true));
  ASSERT_TRUE(list.AddString(17, "ab", false));
  ASSERT_TRUE(list.AddDouble(3, 1.0));
  ASSERT_TRUE(list.AddBlob(2, "\x01\x00", 2, true));
  // Named items get a tag for their kind, here 1 for an integer, 6 for a flag and 3 for a string.
  // Their value is the name, a zero byte and then the data. Named integers and flags take four
  // bytes whatever their size, so "n" = 1 has length 2 + 4 = 6, unlike the single byte of a plain
  // integer.
  ASSERT_TRUE(list.AddNamedInt("n", 1));
  ASSERT_TRUE(list.AddNamedFlag("f", false));
  ASSERT_TRUE(list.AddNamedString("s", "x", true));
  ASSERT_TRUE(list.AddInt(4, -1));
  EXPECT_EQ(SerialiseAll(list), MakeBytes({0xA0, 0x06, 0x01, 0x01,                          //
                                           0x11, 0x02, 'a', 'b',                             //
                                           0x03, 0x08, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,         //
                                           0x02, 0x02, 0x01, 0x00,                           //
                                           0x01, 0x06, 'n', 0, 0x01, 0, 0, 0,                //
                                           0x06, 0x06, 'f', 0, 0x00, 0, 0, 0,                //
                                           0x03, 0x03, 's', 0, 'x',                          //
                                           0x04, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
}

// The last argument decides when the caller's data is read: true copies it while adding, false
// keeps a reference that Serialise follows later. Referenced data must therefore stay alive and
// unchanged until then.
TEST(TioItemList, CopiesOrReferencesTheCallersData)
{
  char referenced[] = "old";
  char copied[] = "old";
  unsigned char bytes[] = {1, 2};
  Matrix matrix(1, 1);
  matrix(1, 1) = 1.0;
  TioItemList list;
  ASSERT_TRUE(list.AddString(1, referenced, false));
  ASSERT_TRUE(list.AddString(2, copied, true));
  ASSERT_TRUE(list.AddBlob(3, bytes, 2, true));
  ASSERT_TRUE(list.AddString(4, nullptr, false));
  // A null pointer wins over the stated length of 10, and the item is stored empty.
  ASSERT_TRUE(list.AddBlob(5, nullptr, 10, false));
  ASSERT_TRUE(list.AddMatrix(6, matrix, true));
  ASSERT_TRUE(list.AddMatrix(7, matrix, false));
  // Changing the sources between adding and serialising separates the two modes: item 1 becomes
  // "nld" and item 7 becomes 2.0, while items 2, 3 and 6 keep their old values.
  referenced[0] = copied[0] = 'n';
  bytes[0] = 9;
  matrix(1, 1) = 2.0;

  Bytes serialised = SerialiseAll(list);
  ExactBuffer buffer(serialised);
  TioListView view = buffer.View();
  ASSERT_EQ(CheckTioList(view.Data, 10, view.Size, view.Size), TioListWellFormed);
  std::string text;
  ReadTioString(view, 1, &text);
  EXPECT_EQ(text, "nld");
  ReadTioString(view, 2, &text);
  EXPECT_EQ(text, "old");
  EXPECT_EQ(FindTioItem(view, 3, nullptr)[0], 1);
  EXPECT_EQ(GetTioItemLength(view, 4), 0);
  EXPECT_EQ(GetTioItemLength(view, 5), 0);
  Matrix read;
  ASSERT_NE(ReadTioMatrix(view, 6, &read), nullptr);
  EXPECT_EQ(read(1, 1), 1.0);
  ASSERT_NE(ReadTioMatrix(view, 7, &read), nullptr);
  EXPECT_EQ(read(1, 1), 2.0);
}

TEST(TioItemList, RefusesBadTagsAndLongNames)
{
  TioItemList list;
  EXPECT_FALSE(list.AddInt(0, 1));
  EXPECT_FALSE(list.AddString(-4, "x", true));
  // The longest name allowed has 19 characters. A name of 20 is refused rather than cut, and so is
  // a null name.
  EXPECT_TRUE(list.AddNamedInt("nineteen_characters", 1));
  EXPECT_FALSE(list.AddNamedInt("twenty__characters__", 1));
  EXPECT_FALSE(list.AddNamedDouble(nullptr, 1.0));
  // A refused item leaves nothing behind, so only the one accepted name is counted.
  EXPECT_EQ(list.GetCount(), 1);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(TioItemList, AllMatrixKindsAndNamedValuesRoundTrip)
{
  SymmetricMatrix symmetric(2);
  symmetric(1, 1) = 1;
  symmetric(2, 1) = 2;
  symmetric(2, 2) = 3;
  DiagonalMatrix diagonal(3);
  diagonal = 4.0;
  TioItemList list;
  ASSERT_TRUE(list.AddSymmetricMatrix(20, symmetric, true));
  // The diagonal matrix and the blob are added by reference, so both must outlive the SerialiseAll
  // call below.
  ASSERT_TRUE(list.AddDiagonalMatrix(21, diagonal, false));
  const unsigned char blob[] = {7, 7};
  ASSERT_TRUE(list.AddNamedBlob("b", blob, 2, false));
  ASSERT_TRUE(list.AddNamedDouble("d", -0.5));
  Bytes serialised = SerialiseAll(list);
  ExactBuffer buffer(serialised);

  SymmetricMatrix readSymmetric;
  DiagonalMatrix readDiagonal;
  ASSERT_NE(ReadTioSymmetricMatrix(buffer.View(), 20, &readSymmetric), nullptr);
  ASSERT_NE(ReadTioDiagonalMatrix(buffer.View(), 21, &readDiagonal), nullptr);
  // Only (2, 1) was set; a symmetric matrix returns the same element for (1, 2).
  EXPECT_EQ(readSymmetric(1, 2), 2.0);
  EXPECT_EQ(readDiagonal(3, 3), 4.0);
  size_t length = 0;
  // Names are found without regard to case: "b" was stored and "B" finds it, and likewise "d" and
  // "D".
  ASSERT_NE(FindTioNamedBlob(buffer.View(), "B", &length), nullptr);
  EXPECT_EQ(length, 2u);
  double real = 0;
  ReadTioNamedDouble(buffer.View(), "D", &real);
  EXPECT_EQ(real, -0.5);
}

TEST(TioItemList, LargeListsAreSerialisedWholeInBuffersOfTheirExactSize)
{
  // Many long texts and a nested list of many items, as a big project holds.
  TioItemList categories;
  // The text belongs to a temporary string that is gone at the end of the statement, so it has to
  // be copied. Tags run from 10 to 3009 and lengths from 50 to 56.
  for (int i = 0; i < 3000; i++)
    ASSERT_TRUE(categories.AddString(10 + i, std::string(50 + i % 7, 'c').c_str(), true));
  size_t nestedLength = 0;
  HeapBytes nested(categories.Serialise(&nestedLength));
  ASSERT_NE(nested, nullptr);

  TioItemList list;
  const std::string longText(100000, 'r');
  ASSERT_TRUE(list.AddString(14, longText.c_str(), false));
  // The nested buffer is added by reference, which is sound because the smart pointer holds it
  // until after the outer list is serialised.
  ASSERT_TRUE(list.AddBlob(16, nested.get(), nestedLength, false));
  Bytes serialised = SerialiseAll(list);
  // The buffer must hold the two items and the end byte with nothing to spare. A length of 100000
  // takes three varint bytes, so item 14 needs 1 + 3 + 100000 bytes.
  EXPECT_EQ(serialised.size(), GetTioEncodedItemSize(14, 100000) + GetTioEncodedItemSize(16, nestedLength) + 1);

  ExactBuffer buffer(serialised);
  ASSERT_EQ(CheckTioList(buffer.Data(), 800, buffer.Size(), buffer.Size()), TioListWellFormed);
  EXPECT_EQ(GetTioItemLength(buffer.View(), 14), 100000);
  TioListView inner;
  ASSERT_TRUE(FindTioList(buffer.View(), 16, &inner));
  // The nested tags go beyond 800, so this check needs a higher limit than the one for the outer
  // list.
  ASSERT_EQ(CheckTioList(inner.Data, 1000000, inner.Size, inner.Size), TioListWellFormed);
  EXPECT_EQ(GetTioItemLength(inner, 10 + 2999), 50 + 2999 % 7);
}

} // namespace
