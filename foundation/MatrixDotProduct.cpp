// Dot products with the long loops unrolled into blocks of 32, 16, 8 and 4
// products; every product is added to one running total in element order.
#include "foundation/MatrixHelpers.h"

using namespace NEWMAT;

namespace
{
// Adds the Size products of one block to sum, in order, and moves a and b on.
template <int Size> inline void AddBlock(double& sum, const double*& a, const double*& b)
{
#pragma GCC unroll 32
  for (int k = 0; k < Size; ++k)
    sum += a[k] * b[k];
  a += Size;
  b += Size;
}

// The length of a vector dot product: the default when n is negative, cut to
// the shorter of the two storages.
int DotLength(int n, int defaultLength, const Matrix& a, const Matrix& b)
{
  if (n < 0)
    n = defaultLength;
  if (n > a.Storage())
    n = a.Storage();
  if (n > b.Storage())
    n = b.Storage();
  return n;
}
} // namespace

double DotProduct(const double* a, const double* b, int n)
{
  double sum = 0.0;
  for (; n >= 32; n -= 32)
    AddBlock<32>(sum, a, b);
  if (n >= 16)
  {
    AddBlock<16>(sum, a, b);
    n -= 16;
  }
  if (n >= 8)
  {
    AddBlock<8>(sum, a, b);
    n -= 8;
  }
  if (n >= 4)
  {
    AddBlock<4>(sum, a, b);
    n -= 4;
  }
  for (; n > 0; --n)
    sum += *a++ * *b++;
  return sum;
}

double DotProductFourLanes(const double* a, const double* b, int n)
{
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  int i = 0;
  for (; i + 4 <= n; i += 4)
  {
    s0 += a[i] * b[i];
    s1 += a[i + 1] * b[i + 1];
    s2 += a[i + 2] * b[i + 2];
    s3 += a[i + 3] * b[i + 3];
  }
  for (; i < n; i++)
    s0 += a[i] * b[i];
  return (s0 + s1) + (s2 + s3);
}

double DotProductRowVector(const RowVector& a, const Matrix& b, int n)
{
  return DotProduct(a.Store(), b.Store(), DotLength(n, a.Ncols(), a, b));
}

double DotProductColumnVector(const ColumnVector& a, const ColumnVector& b, int n)
{
  return DotProduct(a.Store(), b.Store(), DotLength(n, a.Nrows(), a, b));
}

double DotProductColumnVectorMatrix(const ColumnVector& a, const Matrix& b, int n)
{
  return DotProduct(a.Store(), b.Store(), DotLength(n, a.Nrows(), a, b));
}
