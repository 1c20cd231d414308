// Straight-line least-squares fits y = a + b*x.
#include "foundation/MatrixHelpers.h"

#include "foundation/BitSet.h"

#include <cmath>

using namespace NEWMAT;

namespace
{
// Running sums of the points of one fit.
struct LineSums
{
  int count = 0;   // points added
  double sx = 0.0; // sum of x
  double sy = 0.0; // sum of y
  double sxx = 0.0; // sum of x squared
  double sxy = 0.0; // sum of x*y

  void Add(double x, double y)
  {
    ++count;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }

  // Solves for intercept a and slope b; false (a = b = 0) when fewer than
  // two points were added or the x values do not spread.
  bool Solve(double& a, double& b) const
  {
    a = 0.0;
    b = 0.0;
    if (count < 2)
      return false;
    const double k = count;
    const double det = k * sxx - sx * sx;
    if (std::fabs(det) < 1e-20)
      return false;
    b = (k * sxy - sx * sy) / det;
    a = sy / k - sx * b / k;
    return true;
  }
};
} // namespace

bool FitLineRange(const RowVector& x, const Matrix& y, double& a, double& b, int first, int last)
{
  if (first < 1)
    first = 1;
  if (last < 1)
    last = x.Ncols();
  if (last > x.Storage())
    last = x.Storage();
  if (last > y.Storage())
    last = y.Storage();
  LineSums sums;
  for (int i = first - 1; i < last; ++i)
    sums.Add(x.Store()[i], y.Store()[i]);
  return sums.Solve(a, b);
}

bool FitLine(const double* x, const double* y, int n, double& a, double& b)
{
  LineSums sums;
  for (int i = 0; i < n; ++i)
    sums.Add(x[i], y[i]);
  return sums.Solve(a, b);
}

bool FitLineRows(const double* x, const double* y, const BitSet& rows, double& a, double& b)
{
  LineSums sums;
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
  {
    if (x[row] == MatrixMissingValue || y[row] == MatrixMissingValue)
      continue;
    sums.Add(x[row], y[row]);
  }
  return sums.Solve(a, b);
}
