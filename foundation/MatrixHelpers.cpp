// Element-wise arithmetic, constructors, extractors and products.
#include "foundation/MatrixHelpers.h"

#include "foundation/MatrixHelpersInternal.h"

#include <climits>
#include <mutex>
#include <cmath>

using namespace NEWMAT;
using MatrixInternal::ForEachIndex;
using MatrixInternal::RequireAtLeast;

namespace MatrixInternal
{
// Passes when b covers the top left rows x cols block; a larger b is accepted. For a smaller b,
// the submatrix reaches outside it, which makes newmat raise its own exception, so callers see
// false only if it did not.
bool RequireAtLeast(const Matrix& b, int rows, int cols)
{
  if (b.Nrows() >= rows && b.Ncols() >= cols)
    return true;
  Matrix refused = b.SubMatrix(1, rows, 1, cols);
  return false;
}

// Works like RequireAtLeast for a single column: asking newmat for a column outside 1 .. Ncols()
// raises its exception.
bool RequireColumn(const Matrix& x, int j)
{
  if (j >= 1 && j <= x.Ncols())
    return true;
  ColumnVector refused = x.Column(j);
  return false;
}
} // namespace MatrixInternal

namespace
{
// True when a * b can be formed; otherwise newmat raises its
// incompatible-dimensions exception (false only if it did not).
bool RequireProduct(const Matrix& a, const Matrix& b)
{
  if (a.Ncols() == b.Nrows())
    return true;
  Matrix refused = a * b;
  return false;
}

// result(i, j) = op(a(i, j), b(i, j)) over a's shape, b indexed by its own
// column count.
template <class Op> Matrix CombineElements(const Matrix& a, const Matrix& b, Op op)
{
  const int rows = a.Nrows();
  const int cols = a.Ncols();
  if (!RequireAtLeast(b, rows, cols))
    return Matrix();
  Matrix result(rows, cols);
  // b may be wider than a, so each has its own row step. With a 2 x 2 and b 2 x 3, the second row
  // starts at element 2 of a and at element 3 of b.
  const int stride = b.Ncols();
  for (int i = 0; i < rows; ++i)
  {
    const double* ar = a.Store() + (size_t)i * cols;
    const double* br = b.Store() + (size_t)i * stride;
    double* out = result.Store() + (size_t)i * cols;
    ForEachIndex(cols, [&](int j) { out[j] = op(ar[j], br[j]); });
  }
  return result;
}

// result element = op(x element) over x's storage.
template <class Op> Matrix MapElements(const Matrix& x, Op op)
{
  Matrix result(x.Nrows(), x.Ncols());
  const double* in = x.Store();
  double* out = result.Store();
  ForEachIndex(x.Storage(), [&](int i) { out[i] = op(in[i]); });
  return result;
}

template <class Op>
ColumnVector CombineVectorElements(const ColumnVector& a, const ColumnVector& b, Op op)
{
  // A column vector has one element per row, so its storage size is also the row count asked of b.
  // Further elements of a longer b are ignored.
  const int n = a.Storage();
  if (!RequireAtLeast(b, n, 1))
    return ColumnVector();
  ColumnVector result(n);
  const double* as = a.Store();
  const double* bs = b.Store();
  double* out = result.Store();
  ForEachIndex(n, [&](int i) { out[i] = op(as[i], bs[i]); });
  return result;
}
} // namespace

Matrix ElementwisePower(const Matrix& x, double p)
{
  // The range test comes first because converting a double that does not fit an int is undefined;
  // a NaN fails it as well. For p = 2.5 the cast gives 2, which differs from p, so pow() is used.
  const bool whole = std::fabs(p) <= (double)INT_MAX && p == (double)(int)p;
  if (whole && p >= 0.0)
  {
    const int times = (int)p;
    return MapElements(x, [times](double value) {
      double result = 1.0;
      for (int k = 0; k < times; ++k)
        result *= value;
      return result;
    });
  }
  return MapElements(x, [p](double value) { return std::pow(value, p); });
}

Matrix ElementwiseSqrt(const Matrix& x)
{
  return MapElements(x, [](double value) { return std::sqrt(value); });
}

Matrix ElementwiseProduct(const Matrix& a, const Matrix& b)
{
  return CombineElements(a, b, [](double u, double v) { return u * v; });
}

Matrix ElementwiseQuotient(const Matrix& a, const Matrix& b)
{
  return CombineElements(a, b, [](double u, double v) { return u / v; });
}

Matrix ElementwiseReciprocal(const Matrix& a)
{
  return MapElements(a, [](double value) { return 1.0 / value; });
}

ColumnVector VectorElementwiseProduct(const ColumnVector& a, const ColumnVector& b)
{
  return CombineVectorElements(a, b, [](double u, double v) { return u * v; });
}

ColumnVector VectorElementwiseQuotient(const ColumnVector& a, const ColumnVector& b)
{
  return CombineVectorElements(a, b, [](double u, double v) { return u / v; });
}

Matrix MakeIdentityMatrix(int n)
{
  Matrix result(n, n);
  // newmat leaves the elements of a new matrix unset, so the zeros must be written before the
  // diagonal.
  result = 0.0;
  for (int i = 1; i <= n; ++i)
    result(i, i) = 1.0;
  return result;
}

Matrix MakeFilledMatrix(int rows, int cols, double value)
{
  Matrix result(rows, cols);
  result = value;
  return result;
}

Matrix ExtractDiagonal(const Matrix& x)
{
  const int n = x.Nrows();
  // The shorter side limits the diagonal. A 3 x 2 matrix gives n = 3 and diagonal = 2, so the last
  // row of the result stays zero; a 2 x 3 matrix gives 2 for both.
  const int diagonal = n < x.Ncols() ? n : x.Ncols();
  Matrix result(n, n);
  result = 0.0;
  for (int i = 1; i <= diagonal; ++i)
    result(i, i) = x(i, i);
  return result;
}

Matrix DiagonalAsColumn(const Matrix& x)
{
  const int n = x.Nrows();
  const int diagonal = n < x.Ncols() ? n : x.Ncols();
  Matrix result(n, 1);
  result = 0.0;
  for (int i = 1; i <= diagonal; ++i)
    result(i, 1) = x(i, i);
  return result;
}

Matrix DiagonalOfProduct(const Matrix& a, const Matrix& b)
{
  const int n = a.Nrows();
  if (!RequireProduct(a, b) || !RequireAtLeast(b, b.Nrows(), n))
    return Matrix();
  // Row i of the transpose is column i of b, so both operands of each dot product lie contiguously
  // in storage. A transposed row has b.Nrows() elements, which RequireProduct has shown equal to
  // inner; columns of b beyond n are never read.
  Matrix transposed = b.t();
  const int inner = a.Ncols();
  Matrix result(n, 1);
  for (int i = 0; i < n; ++i)
    result.Store()[i] =
        DotProduct(a.Store() + (size_t)i * inner, transposed.Store() + (size_t)i * inner, inner);
  return result;
}

Matrix RowSums(const Matrix& x)
{
  const int rows = x.Nrows();
  const int cols = x.Ncols();
  Matrix result(rows, 1);
  for (int i = 0; i < rows; ++i)
  {
    const double* row = x.Store() + (size_t)i * cols;
    double sum = 0.0;
    ForEachIndex(cols, [&](int j) { sum += row[j]; });
    result.Store()[i] = sum;
  }
  return result;
}

Matrix ColumnSums(const Matrix& x)
{
  const int rows = x.Nrows();
  const int cols = x.Ncols();
  Matrix result(1, cols);
  // The sums of a single row are the row itself, so it is copied.
  if (rows == 1)
  {
    result = x;
    return result;
  }
  double* out = result.Store();
  for (int j = 0; j < cols; ++j)
  {
    // Elements of one column lie cols apart in row-major storage, hence the step of i * cols
    // below.
    const double* column = x.Store() + j;
    double sum = 0.0;
    ForEachIndex(rows, [&](int i) { sum += column[(size_t)i * cols]; });
    out[j] = sum;
  }
  return result;
}

Matrix RepeatFirstColumn(const Matrix& x, int count)
{
  const int rows = x.Nrows();
  if (count < 0)
    count = 0;
  Matrix result(rows, count);
  // Returning here, before the column check, lets a count of 0 or less succeed even when x has no
  // columns.
  if (count == 0)
    return result;
  if (!MatrixInternal::RequireColumn(x, 1))
    return Matrix();
  const int cols = x.Ncols();
  for (int i = 0; i < rows; ++i)
  {
    const double value = x.Store()[(size_t)i * cols];
    double* out = result.Store() + (size_t)i * count;
    ForEachIndex(count, [&](int j) { out[j] = value; });
  }
  return result;
}

Matrix MultiplyMatrices(const Matrix& a, const Matrix& b) { return a * b; }

double ProductAsScalar(const Matrix& a, const Matrix& b)
{
  // The inner dimensions are checked before the square shape, since the product formed below for
  // the refusal needs them to agree.
  if (!RequireProduct(a, b))
    return 0.0;
  const int n = a.Nrows();
  if (b.Ncols() != n)
  {
    // newmat refuses to factor a matrix that is not square. (The product is
    // evaluated first: newmat's exception report reads the matrix it names.)
    Matrix product = a * b;
    CroutMatrix refused(product);
    return 0.0;
  }
  const int inner = a.Ncols();
  const double* as = a.Store();
  const double* bs = b.Store();
  double trace = 0.0;
  for (int i = 0; i < n; ++i)
  {
    const double* row = as + (size_t)i * inner;
    // b has n columns here, so its element (k, i), counted from 0, is at k * n + i. For a = (1 2)
    // and b the column (3 4), n is 1 and inner is 2, and the trace is 1*3 + 2*4 = 11.
    ForEachIndex(inner, [&](int k) { trace += row[k] * bs[(size_t)k * n + i]; });
  }
  return trace;
}

// One section for the whole process: newmat's trace is one global. The
// same thread may nest sections (a helper that takes one, called inside
// another).
static std::recursive_mutex& NewmatMutex()
{
  // A local static is built on the first call, and the language makes that safe between threads,
  // so the mutex exists even for a section entered during static initialisation.
  static std::recursive_mutex mutex;
  return mutex;
}

namespace
{
// Sections the calling thread is inside (the mutex is recursive).
thread_local int SectionDepth = 0;
} // namespace

NewmatSection::NewmatSection()
{
  // The depth rises only once the mutex is held, so a thread still waiting here does not count as
  // inside. The counter is per thread and needs no lock of its own.
  NewmatMutex().lock();
  SectionDepth++;
}

NewmatSection::~NewmatSection()
{
  // Each destructor undoes one lock; other threads can enter only after the outermost section of
  // this thread has ended.
  SectionDepth--;
  NewmatMutex().unlock();
}

bool NewmatSection::HeldByThisThread()
{
  // Reads only the calling thread's counter, so it never blocks, even while another thread holds
  // the section.
  return SectionDepth > 0;
}
