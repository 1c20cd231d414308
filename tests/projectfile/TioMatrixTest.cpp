// Matrix items.
#include "projectfile/TioMatrix.h"

#include "TioTestHelpers.h"

#include <gtest/gtest.h>

using NEWMAT::DiagonalMatrix;
using NEWMAT::Matrix;
using NEWMAT::SymmetricMatrix;

namespace
{

// Each double is written as an item of tag 1, whose header is one tag byte and one length byte.
// Skipping those two leaves the eight value bytes. The expected elements thus rest on
// WriteTioDouble, which has its own byte test.
Bytes Encode(std::initializer_list<double> values)
{
  Bytes bytes;
  for (double value : values)
  {
    unsigned char item[16];
    unsigned char* p = WriteTioDouble(item, item + sizeof item, 1, value);
    bytes.insert(bytes.end(), item + 2, p);
  }
  return bytes;
}

Bytes Count(int value)
{
  // Going through an unsigned type gives negative counts a defined bit pattern for the shifts: -1
  // becomes four bytes of 0xFF, lowest byte first.
  uint32_t bits = static_cast<uint32_t>(value);
  return MakeBytes({static_cast<int>(bits & 0xFF), static_cast<int>((bits >> 8) & 0xFF),
                    static_cast<int>((bits >> 16) & 0xFF), static_cast<int>(bits >> 24)});
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A list holding one blob item of tag 40 with the given value.
Bytes ListWithValue(const Bytes& value)
{
  // The 16 extra bytes are ample for the tag, a length varint of at most five bytes and the end
  // byte.
  Bytes buffer(value.size() + 16);
  unsigned char* end = buffer.data() + buffer.size();
  unsigned char* p = WriteTioBlob(buffer.data(), end, 40, value.data(), value.size());
  p = EndTioList(p, end);
  buffer.resize(static_cast<size_t>(p - buffer.data()));
  return buffer;
}

TEST(TioMatrix, StoresCountsThenElementsRowByRow)
{
  Matrix matrix(2, 3);
  matrix << 1 << 2 << 3 << 4 << 5 << 6.5;
  Bytes buffer(128);
  unsigned char* p = WriteTioMatrix(buffer.data(), buffer.data() + buffer.size(), 40, matrix);
  ASSERT_NE(p, nullptr);
  buffer.resize(static_cast<size_t>(p - buffer.data()));
  // The length is 2 counts * 4 + 6 elements * 8 = 56 bytes, rows before columns.
  EXPECT_EQ(buffer, Concat({MakeBytes({40, 56}), Count(2), Count(3), Encode({1, 2, 3, 4, 5, 6.5})}));
  EXPECT_EQ(GetTioMatrixLength(matrix), 56u);

  ExactBuffer list(Concat({buffer, MakeBytes({0})}));
  // The matrix starts at another size, so the reader has to resize it to 2 x 3.
  Matrix read(1, 1);
  EXPECT_NE(ReadTioMatrix(list.View(), 40, &read), nullptr);
  ASSERT_EQ(read.Nrows(), 2);
  ASSERT_EQ(read.Ncols(), 3);
  // Together (1, 3) and (2, 1) show the order: read column by column, the elements would land in
  // other places.
  EXPECT_EQ(read(1, 3), 3.0);
  EXPECT_EQ(read(2, 1), 4.0);
  EXPECT_EQ(read(2, 3), 6.5);
}

TEST(TioMatrix, SymmetricAndDiagonalKeepOnlyTheirStoredElements)
{
  SymmetricMatrix symmetric(3);
  symmetric(1, 1) = 1;
  symmetric(2, 1) = 2;
  symmetric(2, 2) = 3;
  symmetric(3, 1) = 4;
  symmetric(3, 2) = 5;
  symmetric(3, 3) = 6;
  DiagonalMatrix diagonal(2);
  diagonal(1, 1) = -1;
  diagonal(2, 2) = 0.25;

  Bytes buffer(256);
  unsigned char* end = buffer.data() + buffer.size();
  unsigned char* p = WriteTioSymmetricMatrix(buffer.data(), end, 7, symmetric);
  unsigned char* middle = p;
  p = WriteTioDiagonalMatrix(p, end, 8, diagonal);
  p = EndTioList(p, end);
  ASSERT_NE(p, nullptr);
  // A symmetric matrix stores one count and its lower triangle row by row: 3 * 4 / 2 = 6 elements,
  // so 4 + 48 = 52 bytes. The diagonal matrix below needs 4 + 2 * 8 = 20.
  EXPECT_EQ(Bytes(buffer.data(), middle), Concat({MakeBytes({7, 52}), Count(3), Encode({1, 2, 3, 4, 5, 6})}));
  EXPECT_EQ(Bytes(middle, p - 1), Concat({MakeBytes({8, 20}), Count(2), Encode({-1, 0.25})}));

  ExactBuffer list(Bytes(buffer.data(), p));
  SymmetricMatrix readSymmetric;
  DiagonalMatrix readDiagonal;
  ASSERT_NE(ReadTioSymmetricMatrix(list.View(), 7, &readSymmetric), nullptr);
  ASSERT_NE(ReadTioDiagonalMatrix(list.View(), 8, &readDiagonal), nullptr);
  ASSERT_EQ(readSymmetric.Nrows(), 3);
  EXPECT_EQ(readSymmetric(1, 3), 4.0);
  EXPECT_EQ(readSymmetric(3, 2), 5.0);
  ASSERT_EQ(readDiagonal.Nrows(), 2);
  EXPECT_EQ(readDiagonal(2, 2), 0.25);
}

// The counts come from the data, so they must be checked against the value's length before
// anything is sized by them. Counts of -1 and -2 multiply to 2 and would match the two elements,
// so the sign needs its own check. 0x40000000 * 4 is 2 to the power 32, which is 0 in 32 bits, so
// the product must be taken in a wider type or bounded first.
TEST(TioMatrix, RejectsValuesWhoseLengthDoesNotMatchTheirCounts)
{
  const Bytes badValues[] = {
      Concat({Count(3), Count(3), Encode({1, 2, 3, 4})}),  // 2 x 2 worth of elements
      Concat({Count(-1), Count(-2), Encode({1, 2})}),      // negative counts
      Concat({Count(0x40000000), Count(4), Encode({1})}),  // counts far beyond the bytes
      Concat({Count(2), Count(0x7FFFFFFF)}),
      Count(1),                                            // shorter than the counts
  };
  for (const Bytes& value : badValues)
  {
    ExactBuffer list(ListWithValue(value));
    Matrix matrix(1, 1);
    matrix(1, 1) = 42;
    EXPECT_EQ(ReadTioMatrix(list.View(), 40, &matrix), nullptr);
    EXPECT_EQ(matrix.Nrows(), 1) << "the matrix stays as it was";
    EXPECT_EQ(matrix(1, 1), 42.0);
  }
  // Order 3 needs six elements when symmetric and three when diagonal, so two elements are too few
  // for both readers.
  const Bytes badOrders[] = {
      Concat({Count(3), Encode({1, 2})}),
      Concat({Count(-3)}),
      Concat({Count(0x7FFFFFFF), Encode({1})}),
      MakeBytes({1, 0}),
  };
  for (const Bytes& value : badOrders)
  {
    ExactBuffer list(ListWithValue(value));
    SymmetricMatrix symmetric;
    DiagonalMatrix diagonal;
    EXPECT_EQ(ReadTioSymmetricMatrix(list.View(), 40, &symmetric), nullptr);
    EXPECT_EQ(ReadTioDiagonalMatrix(list.View(), 40, &diagonal), nullptr);
  }
  // Empty matrices are fine, and quick however many rows they claim.
  ExactBuffer empty(ListWithValue(Concat({Count(0), Count(5)})));
  // A count of zero asks for no elements, so the eight count bytes are the whole value. The read
  // succeeds and replaces the 2 x 2 matrix.
  Matrix matrix(2, 2);
  EXPECT_NE(ReadTioMatrix(empty.View(), 40, &matrix), nullptr);
  EXPECT_EQ(matrix.Nrows(), 0);
  ExactBuffer tall(ListWithValue(Concat({Count(0x7FFFFFFF), Count(0)})));
  EXPECT_NE(ReadTioMatrix(tall.View(), 40, &matrix), nullptr);
  EXPECT_EQ(matrix.Ncols(), 0);
}

} // namespace
