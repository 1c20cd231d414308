// Dot products with the long loops unrolled into blocks of 32, 16, 8 and 4
// products; every product is added to one running total in element order.
#include "foundation/MatrixHelpers.h"

using namespace NEWMAT;

double DotProduct(const double* a, const double* b, int n)
{
  double sum = 0.0;
  while (n >= 32)
  {
    sum += a[0] * b[0];
    sum += a[1] * b[1];
    sum += a[2] * b[2];
    sum += a[3] * b[3];
    sum += a[4] * b[4];
    sum += a[5] * b[5];
    sum += a[6] * b[6];
    sum += a[7] * b[7];
    sum += a[8] * b[8];
    sum += a[9] * b[9];
    sum += a[10] * b[10];
    sum += a[11] * b[11];
    sum += a[12] * b[12];
    sum += a[13] * b[13];
    sum += a[14] * b[14];
    sum += a[15] * b[15];
    sum += a[16] * b[16];
    sum += a[17] * b[17];
    sum += a[18] * b[18];
    sum += a[19] * b[19];
    sum += a[20] * b[20];
    sum += a[21] * b[21];
    sum += a[22] * b[22];
    sum += a[23] * b[23];
    sum += a[24] * b[24];
    sum += a[25] * b[25];
    sum += a[26] * b[26];
    sum += a[27] * b[27];
    sum += a[28] * b[28];
    sum += a[29] * b[29];
    sum += a[30] * b[30];
    sum += a[31] * b[31];
    a += 32;
    b += 32;
    n -= 32;
  }
  if (n >= 16)
  {
    sum += a[0] * b[0];
    sum += a[1] * b[1];
    sum += a[2] * b[2];
    sum += a[3] * b[3];
    sum += a[4] * b[4];
    sum += a[5] * b[5];
    sum += a[6] * b[6];
    sum += a[7] * b[7];
    sum += a[8] * b[8];
    sum += a[9] * b[9];
    sum += a[10] * b[10];
    sum += a[11] * b[11];
    sum += a[12] * b[12];
    sum += a[13] * b[13];
    sum += a[14] * b[14];
    sum += a[15] * b[15];
    a += 16;
    b += 16;
    n -= 16;
  }
  if (n >= 8)
  {
    sum += a[0] * b[0];
    sum += a[1] * b[1];
    sum += a[2] * b[2];
    sum += a[3] * b[3];
    sum += a[4] * b[4];
    sum += a[5] * b[5];
    sum += a[6] * b[6];
    sum += a[7] * b[7];
    a += 8;
    b += 8;
    n -= 8;
  }
  if (n >= 4)
  {
    sum += a[0] * b[0];
    sum += a[1] * b[1];
    sum += a[2] * b[2];
    sum += a[3] * b[3];
    a += 4;
    b += 4;
    n -= 4;
  }
  for (; n > 0; --n)
    sum += *a++ * *b++;
  return sum;
}

namespace
{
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
