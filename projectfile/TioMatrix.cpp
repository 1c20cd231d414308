/*
 * Converts newmat matrices to and from the values of TIO items. Each writer computes the value
 * length from the dimensions, opens the item with BeginTioItem and then emits counts and doubles
 * byte by byte. Each reader locates the item, recomputes the length from the stored counts and
 * resizes the target only if it equals the actual length. Symmetric and diagonal matrices share
 * one write and one read template, with function pointers supplying the element count and the
 * traversal. The put and fill functions of a type must visit elements in the same order.
 */
#include "projectfile/TioMatrix.h"

#include <cstring>

using NEWMAT::DiagonalMatrix;
using NEWMAT::Matrix;
using NEWMAT::SymmetricMatrix;

namespace
{

// Value length of a header of headerBytes and elementCount doubles; 0 when
// too long for an item.
size_t MatrixValueLength(size_t headerBytes, uint64_t elementCount)
{
  // Dividing the limit, rather than multiplying the count, keeps the test itself from overflowing.
  // Zero is free to mean "too long" because a valid length is at least headerBytes. A 2 by 3
  // matrix gives 8 + 6 * 8 = 56.
  if (elementCount > (TioLargestValue - headerBytes) / 8)
    return 0;
  return headerBytes + static_cast<size_t>(elementCount) * 8;
}

unsigned char* PutCount(unsigned char* position, int count)
{
  // Shifting an unsigned value emits the low byte first on any host, so 258 becomes 2, 1, 0, 0.
  // There is no bounds check here or in PutDouble, so callers must have begun an item of the full
  // length first.
  uint32_t bits = static_cast<uint32_t>(count);
  for (int i = 0; i < 4; i++)
    *position++ = static_cast<unsigned char>(bits >> (8 * i));
  return position;
}

unsigned char* PutDouble(unsigned char* position, double value)
{
  uint64_t bits;
  // The copy takes the bit pattern of the double without breaking aliasing rules, so the value is
  // stored exactly, not converted to an integer.
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; i++)
    *position++ = static_cast<unsigned char>(bits >> (8 * i));
  return position;
}

int GetCount(const unsigned char* value)
{
  // Reads four bytes without a check of its own, so callers first make sure the item is long
  // enough. The result can be negative and must be tested before use as a size.
  int32_t count = 0;
  DecodeTioInt(value, 4, &count);
  return count;
}

double GetDouble(const unsigned char* value)
{
  double result = 0.0;
  DecodeTioDouble(value, 8, &result);
  return result;
}

// Order 3 gives 3 * 4 / 2 = 6 elements. An order that fits in an int cannot overflow the 64-bit
// product.
uint64_t TriangleCount(uint64_t n) { return n * (n + 1) / 2; }
// Exists so that ReadSquareItem can take the diagonal's count through the same function pointer
// type as TriangleCount.
uint64_t DiagonalCount(uint64_t n) { return n; }

// Writes a symmetric or diagonal item of the given value length (0: too
// long): the order, then the doubles that put(position, matrix) writes.
template <typename MatrixType>
unsigned char* WriteSquareItem(unsigned char* position, unsigned char* end, int tag, const MatrixType& matrix,
                               size_t length, unsigned char* (*put)(unsigned char*, const MatrixType&))
{
  if (length == 0)
    return nullptr;
  position = BeginTioItem(position, end, tag, length);
  if (!position)
    return nullptr;
  // PutCount uses the first 4 bytes of the value, and put must fill exactly the remaining length -
  // 4, since end is not passed on to it.
  return put(PutCount(position, matrix.Nrows()), matrix);
}

unsigned char* PutLowerTriangle(unsigned char* position, const SymmetricMatrix& matrix)
{
  // newmat indices start at 1. The order is (1,1), (2,1), (2,2), (3,1) and so on, which
  // FillLowerTriangle repeats when reading.
  for (int i = 1; i <= matrix.Nrows(); i++)
    for (int j = 1; j <= i; j++)
      position = PutDouble(position, matrix(i, j));
  return position;
}

unsigned char* PutDiagonal(unsigned char* position, const DiagonalMatrix& matrix)
{
  for (int i = 1; i <= matrix.Nrows(); i++)
    position = PutDouble(position, matrix(i, i));
  return position;
}

// Resizes a matrix with resize(); false when newmat cannot allocate it.
template <typename Resize>
bool TryResize(Resize resize)
{
  // newmat reports allocation failure by throwing. Catching everything here lets the readers
  // signal it as null like their other failures.
  try
  {
    resize();
    return true;
  }
  catch (...)
  {
    return false;
  }
}

// Reads a symmetric or diagonal item: its order n, then elementCount(n)
// doubles that fill(matrix, n, first double) stores. Null when the length
// does not match the order or the matrix cannot be allocated.
template <typename MatrixType>
const unsigned char* ReadSquareItem(TioListView list, int tag, MatrixType* matrix,
                                    uint64_t (*elementCount)(uint64_t),
                                    void (*fill)(MatrixType*, int, const unsigned char*))
{
  TioItemView item;
  // The order takes 4 bytes, so a shorter value is refused before GetCount reads it.
  if (!LocateTioItem(list, tag, &item) || item.Length < 4)
    return nullptr;
  int order = GetCount(item.Value);
  // A negative order is ruled out before the cast would turn it into a huge count. A count that is
  // too long yields 0, which cannot equal a length of at least 4. Testing before the resize also
  // means the order cannot ask for more elements than the item holds. A symmetric matrix of order
  // 3 needs 4 + 6 * 8 = 52 bytes.
  if (order < 0 || MatrixValueLength(4, elementCount(static_cast<uint64_t>(order))) != item.Length)
    return nullptr;
  if (!TryResize([&] { matrix->ReSize(order); }))
    return nullptr;
  fill(matrix, order, item.Value + 4);
  return item.Value + item.Length;
}

void FillLowerTriangle(SymmetricMatrix* matrix, int order, const unsigned char* value)
{
  // Storing the lower triangle is enough, because a SymmetricMatrix uses the same element for (i,
  // j) and (j, i).
  for (int i = 1; i <= order; i++)
    for (int j = 1; j <= i; j++, value += 8)
      (*matrix)(i, j) = GetDouble(value);
}

void FillDiagonal(DiagonalMatrix* matrix, int order, const unsigned char* value)
{
  for (int i = 1; i <= order; i++, value += 8)
    (*matrix)(i, i) = GetDouble(value);
}

} // namespace

size_t GetTioMatrixLength(const Matrix& matrix)
{
  // The cast makes the multiplication 64-bit, as the product of two int dimensions can exceed the
  // range of an int.
  return MatrixValueLength(8, static_cast<uint64_t>(matrix.Nrows()) * matrix.Ncols());
}

size_t GetTioSymmetricMatrixLength(const SymmetricMatrix& matrix)
{
  return MatrixValueLength(4, TriangleCount(static_cast<uint64_t>(matrix.Nrows())));
}

size_t GetTioDiagonalMatrixLength(const DiagonalMatrix& matrix)
{
  return MatrixValueLength(4, static_cast<uint64_t>(matrix.Nrows()));
}

unsigned char* WriteTioMatrix(unsigned char* position, unsigned char* end, int tag,
                              const Matrix& matrix)
{
  size_t length = GetTioMatrixLength(matrix);
  if (length == 0)
    return nullptr;
  position = BeginTioItem(position, end, tag, length);
  if (!position)
    return nullptr;
  position = PutCount(position, matrix.Nrows());
  position = PutCount(position, matrix.Ncols());
  for (int i = 1; i <= matrix.Nrows(); i++)
    for (int j = 1; j <= matrix.Ncols(); j++)
      position = PutDouble(position, matrix(i, j));
  return position;
}

unsigned char* WriteTioSymmetricMatrix(unsigned char* position, unsigned char* end, int tag,
                                       const SymmetricMatrix& matrix)
{
  return WriteSquareItem(position, end, tag, matrix, GetTioSymmetricMatrixLength(matrix), PutLowerTriangle);
}

unsigned char* WriteTioDiagonalMatrix(unsigned char* position, unsigned char* end, int tag,
                                      const DiagonalMatrix& matrix)
{
  return WriteSquareItem(position, end, tag, matrix, GetTioDiagonalMatrixLength(matrix), PutDiagonal);
}

const unsigned char* ReadTioMatrix(TioListView list, int tag, Matrix* matrix)
{
  TioItemView item;
  if (!LocateTioItem(list, tag, &item) || item.Length < 8)
    return nullptr;
  int rows = GetCount(item.Value);
  int columns = GetCount(item.Value + 4);
  // Both counts are known to be non-negative before they are cast, and their 64-bit product cannot
  // overflow. This match also guarantees that the loop below reads only bytes inside the item.
  if (rows < 0 || columns < 0 ||
      MatrixValueLength(8, static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns)) != item.Length)
    return nullptr;
  if (!TryResize([&] { matrix->ReSize(rows, columns); }))
    return nullptr;
  // One pass over the stored elements: a count of rows with no columns
  // (or the reverse) costs nothing, however large it is.
  const unsigned char* value = item.Value + 8;
  // If columns is 0, the length check has forced this to 0 too, so the divisions in the loop are
  // not reached.
  size_t elements = (item.Length - 8) / 8;
  // The running index is split into row and column: with 3 columns, k = 4 lands on row 4 / 3 + 1 =
  // 2 and column 4 % 3 + 1 = 2.
  for (size_t k = 0; k < elements; k++, value += 8)
    (*matrix)(static_cast<int>(k / columns) + 1, static_cast<int>(k % columns) + 1) = GetDouble(value);
  return item.Value + item.Length;
}

const unsigned char* ReadTioSymmetricMatrix(TioListView list, int tag, SymmetricMatrix* matrix)
{
  return ReadSquareItem(list, tag, matrix, TriangleCount, FillLowerTriangle);
}

const unsigned char* ReadTioDiagonalMatrix(TioListView list, int tag, DiagonalMatrix* matrix)
{
  return ReadSquareItem(list, tag, matrix, DiagonalCount, FillDiagonal);
}
