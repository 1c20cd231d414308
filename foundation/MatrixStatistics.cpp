// Column statistics, covariances, range means, sums of squares and column
// standardisation.
#include "foundation/MatrixHelpers.h"

#include "foundation/MatrixHelpersInternal.h"
#include "platform/MessagePump.h"

#include <cmath>

using namespace NEWMAT;
using MatrixInternal::ForEachIndex;

namespace
{
// Adds the first n weights only, so a w longer than the data is accepted and its tail ignored.
double WeightSum(const ColumnVector& w, int n)
{
  double sum = 0.0;
  const double* wt = w.Store();
  ForEachIndex(n, [&](int r) { sum += wt[r]; });
  return sum;
}

// The columns of x as rows, each centred on its mean. With weights the means
// are weighted: sum w*x / W. divisor receives the divisor of the sums of
// squares: W - 1 with weights, else n - 1.
Matrix CentredColumns(const Matrix& x, const ColumnVector* w, double& divisor)
{
  const int n = x.Nrows();
  const int m = x.Ncols();
  const double weightSum = w ? WeightSum(*w, n) : 0.0;
  // Weights count as repeats of a row: values 1, 2, 3 with weights 2, 1, 1 give W = 4, mean 7 / 4
  // = 1.75 and divisor 3, just as the four rows 1, 1, 2, 3 would without weights.
  divisor = w ? weightSum - 1.0 : n - 1.0;
  // Transposing puts each column of x in one contiguous run of n doubles, since newmat stores row
  // by row; column j then starts at j * n. It also leaves x itself untouched by the centring.
  Matrix t = x.t();
  for (int j = 0; j < m; ++j)
  {
    double* col = t.Store() + (size_t)j * n;
    double sum = 0.0;
    double mean;
    if (w)
    {
      const double* wt = w->Store();
      ForEachIndex(n, [&](int r) { sum += wt[r] * col[r]; });
      mean = sum / weightSum;
    }
    else
    {
      ForEachIndex(n, [&](int r) { sum += col[r]; });
      mean = sum / n;
    }
    // Runs only after the mean is complete, because it overwrites the values the mean was summed
    // from.
    ForEachIndex(n, [&](int r) { col[r] -= mean; });
  }
  return t;
}

// Sum over r of ci[r] * cj[r], weighted by w when given.
double CrossProductSum(const double* ci, const double* cj, const ColumnVector* w, int n)
{
  double sum = 0.0;
  if (w)
  {
    const double* wt = w->Store();
    // The weight enters here once per product; CentredColumns used it for the mean but did not
    // scale the centred values by it.
    ForEachIndex(n, [&](int r) { sum += wt[r] * ci[r] * cj[r]; });
  }
  else
    ForEachIndex(n, [&](int r) { sum += ci[r] * cj[r]; });
  return sum;
}

RowVector Variances(const Matrix& x, const ColumnVector* w)
{
  const int n = x.Nrows();
  const int m = x.Ncols();
  double divisor;
  Matrix t = CentredColumns(x, w, divisor);
  RowVector v(m);
  for (int j = 0; j < m; ++j)
  {
    const double* col = t.Store() + (size_t)j * n;
    // Pairing a column with itself gives the same figure as the diagonal of Covariances.
    v.Store()[j] = CrossProductSum(col, col, w, n) / divisor;
  }
  return v;
}

Matrix Covariances(const Matrix& x, const ColumnVector* w)
{
  const int n = x.Nrows();
  const int m = x.Ncols();
  double divisor;
  Matrix t = CentredColumns(x, w, divisor);
  Matrix c(m, m);
  for (int i = 0; i < m; ++i)
  {
    const double* ci = t.Store() + (size_t)i * n;
    // Starts at i because the matrix is symmetric: each sum is computed once and written to both
    // (i, j) and (j, i).
    for (int j = i; j < m; ++j)
    {
      const double* cj = t.Store() + (size_t)j * n;
      const double sum = CrossProductSum(ci, cj, w, n);
      c.Store()[(size_t)i * m + j] = sum / divisor;
      c.Store()[(size_t)j * m + i] = sum / divisor;
    }
    PumpMatrixMessages();
  }
  return c;
}

// Resolves the range rules of the range means: first <= 0 means 1, last <= 0
// means the last element, and the range is cut at the end of the vector.
void ResolveRange(int length, int& first, int& last)
{
  // With length 10, (0, 0) becomes 1..10 and (4, 99) becomes 4..10. A first beyond last is not
  // adjusted, so callers can get k <= 0.
  if (first <= 0)
    first = 1;
  if (last <= 0 || last > length)
    last = length;
}

// Sum of the k elements of v from element first on (nothing when k <= 0).
double RangeSum(const RowVector& v, int first, int k)
{
  double sum = 0.0;
  // Returns before the pointer below is formed, as first may lie past the end of v when the range
  // is empty.
  if (k <= 0)
    return sum;
  const double* s = v.Store() + first - 1;
  ForEachIndex(k, [&](int i) { sum += s[i]; });
  return sum;
}
} // namespace

// The null weight pointer selects plain means and the divisor n - 1.
RowVector ColumnVariances(const Matrix& x) { return Variances(x, nullptr); }

RowVector WeightedColumnVariances(const Matrix& x, const ColumnVector& w)
{
  if (!MatrixInternal::RequireAtLeast(w, x.Nrows(), 1))
    return RowVector();
  return Variances(x, &w);
}

Matrix ColumnCovariances(const Matrix& x) { return Covariances(x, nullptr); }

Matrix WeightedColumnCovariances(const Matrix& x, const ColumnVector& w)
{
  if (!MatrixInternal::RequireAtLeast(w, x.Nrows(), 1))
    return Matrix();
  return Covariances(x, &w);
}

double VectorRangeMean(const RowVector& v, int first, int last)
{
  // first and last are by-value parameters, so the resolved range stays local to this call.
  ResolveRange(v.Storage(), first, last);
  const int k = last - first + 1;
  return RangeSum(v, first, k) / k;
}

void VectorRangeMeanStdDev(const RowVector& v, double& mean, double& sd, int first, int last)
{
  ResolveRange(v.Storage(), first, last);
  const int k = last - first + 1;
  mean = RangeSum(v, first, k) / k;
  // An empty range keeps s at the start of the storage; the loop below then reads nothing.
  const double* s = v.Store() + (k > 0 ? first - 1 : 0);
  double squares = 0.0;
  const double centre = mean;
  ForEachIndex(k, [&](int i) { squares += (s[i] - centre) * (s[i] - centre); });
  // Sample deviation: 2, 4, 6 has mean 4 and squares 8, so sd = sqrt(8 / 2) = 2.
  sd = std::sqrt(squares / (k - 1));
}

double SumSquares(const ColumnVector& v)
{
  const double* s = v.Store();
  double sum = 0.0;
  // Every element counts here, one equal to MatrixMissingValue included.
  ForEachIndex(v.Storage(), [&](int i) { sum += s[i] * s[i]; });
  return sum;
}

double SumSquaresSkipMissing(const ColumnVector& v)
{
  const double* s = v.Store();
  double sum = 0.0;
  ForEachIndex(v.Storage(), [&](int i) {
    // Missing elements are recognised by exact equality with the marker and add nothing, so a
    // vector with only missing elements gives 0.
    if (s[i] != MatrixMissingValue)
      sum += s[i] * s[i];
  });
  return sum;
}

double ColumnSumSquares(Matrix x, int j)
{
  if (!MatrixInternal::RequireColumn(x, j))
    return 0.0;
  const int m = x.Ncols();
  // j is 1-based and a column's elements lie m apart: with m = 3 and j = 2 the offsets read are 1,
  // 4, 7.
  const double* s = x.Store() + j - 1;
  double sum = 0.0;
  ForEachIndex(x.Nrows(), [&](int r) { sum += s[(size_t)r * m] * s[(size_t)r * m]; });
  return sum;
}

double ColumnNormSkipMissing(const Matrix& x, int j)
{
  if (!MatrixInternal::RequireColumn(x, j))
    return 0.0;
  const int m = x.Ncols();
  const double* s = x.Store() + j - 1;
  double sum = 0.0;
  ForEachIndex(x.Nrows(), [&](int r) {
    const double value = s[(size_t)r * m];
    if (value != MatrixMissingValue)
      sum += value * value;
  });
  // Unlike ColumnSumSquares this returns the root, the column's length.
  return std::sqrt(sum);
}

// Works in place, one column at a time: a first pass finds the mean, a second the variance, a
// third rewrites the values. ExtractComponents runs it on its working copy before extracting
// components.
void StandardizeColumns(Matrix& x)
{
  const int n = x.Nrows();
  const int m = x.Ncols();
  for (int j = 0; j < m; ++j)
  {
    double* s = x.Store() + j;
    int count = 0;
    double sum = 0.0;
    for (int r = 0; r < n; ++r)
    {
      const double value = s[(size_t)r * m];
      if (value != MatrixMissingValue)
      {
        ++count;
        sum += value;
      }
    }
    const double mean = count > 0 ? sum / count : 0.0;
    double scale = 1.0;
    // With fewer than three values present the scale stays 1, so the column is centred but not
    // scaled.
    if (count >= 3)
    {
      double squares = 0.0;
      for (int r = 0; r < n; ++r)
      {
        const double value = s[(size_t)r * m];
        if (value != MatrixMissingValue)
          squares += (value - mean) * (value - mean);
      }
      const double variance = squares / (count - 1);
      // A constant column has variance 0; keeping scale at 1 avoids dividing by zero and turns its
      // values into 0.
      if (variance != 0.0)
        scale = std::sqrt(variance);
    }
    for (int r = 0; r < n; ++r)
    {
      double& value = s[(size_t)r * m];
      // Missing elements keep the marker, so later loops can still skip them. A column 2, 4, 6
      // becomes -1, 0, 1 (mean 4, scale 2).
      if (value != MatrixMissingValue)
        value = (value - mean) / scale;
    }
    PumpMatrixMessages();
  }
}
