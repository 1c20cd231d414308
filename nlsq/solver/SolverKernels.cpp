// Small dense kernels and machine constants of the adaptive least-squares
// solver.
#include "nlsq/solver/SolverKernels.h"

#include <cfloat>
#include <cmath>

namespace WESKOlib
{
namespace
{
// Supplies the vector, packed-triangle and reflection arithmetic on which the solver's larger
// steps are built. Cholesky produces the factor that the triangular solves, products and inverse
// take as l, while SolveLower, SymmetricTimes and TriangularTimesVector sum through DotProduct and
// so inherit its underflow tests. Loop directions matter: several routines run from the last row
// up so that a result may overwrite its input. Cholesky, InvertTriangular and
// TriangularTransposeSquare count rows from 1 inside and subtract 1 on access.
const double Machep = DBL_EPSILON; // 2^-52
const double Eta = DBL_MIN;        // smallest normal number
const double Big = DBL_MAX;
// This is 2^-511, whose square is exactly Eta, so a product of two values below it falls under the
// smallest normal number.
const double Sqteta = 1.4916681462400413e-154; // sqrt(256 * Eta) / 16
} // namespace

double MachineReal(int k)
{
  switch (k)
  {
  case 1:
    return Eta;
  case 2:
    return std::sqrt(256.0 * Eta) / 16.0;
  case 3:
    return Machep;
  case 4:
    return std::sqrt(Machep);
  case 5:
    return std::sqrt(Big / 256.0) * 16.0;
  case 6:
    return Big;
  default:
    return 0.0;
  }
}

int MachineInteger(int k)
{
  static const int constants[16] = {5,  6,          7, 6,  32,   4,   2,     31,
                                    2147483647, 2,  24, -125, 128, 53, -1021, 1024};
  if (k < 1 || k > 16)
    return k;
  return constants[k - 1];
}

int MachineIntegerUnits(int k)
{
  static const int entries[3] = {2, 4, 1};
  if (k < 1 || k > 3)
    return k;
  return MachineInteger(entries[k - 1]);
}

void CombineLeadingIntegers(int a, int b, int c, int words[2])
{
  // Unsigned arithmetic so a negative a shifts as the two's-complement
  // word does, without undefined behaviour.
  words[0] = static_cast<int>((static_cast<unsigned>(a) << 24) + static_cast<unsigned>(b));
  words[1] = c;
}

void CombineTrailingIntegers(int a, int b, int c, int words[2])
{
  words[0] = a;
  // With b = 1 and c = 5 this word is 16777221.
  words[1] = static_cast<int>((static_cast<unsigned>(b) << 24) + static_cast<unsigned>(c));
}

double DotProduct(int n, const double* x, const double* y)
{
  double sum = 0.0;
  for (int i = 0; i < n; i++)
  {
    double t = std::fmax(std::fabs(x[i]), std::fabs(y[i]));
    // With one factor above 1 the product is no smaller than the other factor, so the underflow
    // tests are not needed.
    if (t > 1.0)
    {
      sum += x[i] * y[i];
      continue;
    }
    if (t < Sqteta)
      continue;
    // Tests whether |x[i] y[i]| is below Eta without forming the product. For 1e-150 and 1e-160
    // the quotient is about 6704 and t about 6.7e-157, below Sqteta, so the term is dropped.
    t = (x[i] / Sqteta) * y[i];
    if (std::fabs(t) < Sqteta)
      continue;
    sum += x[i] * y[i];
  }
  return sum;
}

double ScaledNorm(int n, const double* x)
{
  int i = 0;
  for (; i < n; i++)
    if (x[i] != 0.0)
      break;
  if (i >= n)
    return 0.0;
  // Invariant: the norm of the elements seen so far is scale * sqrt(r), with scale their largest
  // magnitude. For {3, 4}, r starts at 1 with scale 3; then t = 0.75, r = 1.5625 and scale = 4,
  // giving 4 * 1.25 = 5.
  double scale = std::fabs(x[i]);
  double r = 1.0;
  for (int j = i + 1; j < n; j++)
  {
    double xi = std::fabs(x[j]);
    if (xi > scale)
    {
      double t = scale / xi;
      // The square of so small a ratio would underflow, so the earlier elements count as nothing
      // beside the new scale.
      if (t <= Sqteta)
        t = 0.0;
      r = 1.0 + r * t * t;
      scale = xi;
    }
    else
    {
      double t = xi / scale;
      if (t > Sqteta)
        r += t * t;
    }
  }
  return scale * std::sqrt(r);
}

void AxPlusY(int n, double* w, double a, const double* x, const double* y)
{
  for (int i = 0; i < n; i++)
    w[i] = a * x[i] + y[i];
}

void CopyVector(int n, double* y, const double* x)
{
  for (int i = 0; i < n; i++)
    y[i] = x[i];
}

void ScaleVector(int n, double* x, double a, const double* y)
{
  for (int i = 0; i < n; i++)
    x[i] = a * y[i];
}

void SetVector(int n, double* x, double s)
{
  for (int i = 0; i < n; i++)
    x[i] = s;
}

void MultiplyDivideVector(int n, double* x, const double* y, const double* z, int k)
{
  if (k < 0)
    for (int i = 0; i < n; i++)
      x[i] = y[i] / z[i];
  else
    for (int i = 0; i < n; i++)
      x[i] = y[i] * z[i];
}

void PermuteVector(int n, const int* ip, double* x)
{
  // Cycles are followed with a marker array of signs held in a copy of ip,
  // so ip itself stays untouched.
  for (int i = 0; i < n; i++)
  {
    // Element i of the result is element ip[i] - 1 of the input; walk the
    // cycle starting at i once, when i is its smallest member.
    int j = ip[i] - 1;
    if (j == i)
      continue;
    int k = j;
    bool smallest = true;
    // ip must be a permutation of 1 to n: the walk ends only on coming back to i or meeting a
    // smaller index.
    while (k != i)
    {
      if (k < i)
      {
        smallest = false;
        break;
      }
      k = ip[k] - 1;
    }
    if (!smallest)
      continue;
    // x[i] is overwritten first, so its value is held until the cycle closes. With ip = {2, 3, 1},
    // {a, b, c} becomes {b, c, a}.
    double first = x[i];
    int current = i;
    int next = ip[current] - 1;
    while (next != i)
    {
      x[current] = x[next];
      current = next;
      next = ip[current] - 1;
    }
    x[current] = first;
  }
}

void ShiftVector(int n, int k, double* x)
{
  if (k >= n)
    return;
  // With n = 4 and k = 2, {a, b, c, d} becomes {a, c, d, b}.
  double t = x[k - 1];
  for (int i = k; i < n; i++)
    x[i - 1] = x[i];
  x[n - 1] = t;
}

void CopyIntegers(int n, int* y, const int* x)
{
  for (int i = 0; i < n; i++)
    y[i] = x[i];
}

void InversePermutation(int n, int* x, const int* ip)
{
  // x must not overlap ip, because entries of x are written out of order while ip is still being
  // read.
  for (int i = 0; i < n; i++)
    x[ip[i] - 1] = i + 1;
}

void ShiftIntegers(int n, int k, int* x)
{
  if (k >= 0)
  {
    if (k >= n)
      return;
    int t = x[k - 1];
    for (int i = k; i < n; i++)
      x[i - 1] = x[i];
    x[n - 1] = t;
    return;
  }
  int k1 = -k;
  if (k1 >= n)
    return;
  int t = x[n - 1];
  // Runs downward so each value is read before it is overwritten. With n = 4 and k = -2, {1, 2, 3,
  // 4} becomes {1, 4, 2, 3}.
  for (int i = n - 1; i >= k1; i--)
    x[i] = x[i - 1];
  x[k1 - 1] = t;
}

void SolveLower(int n, double* x, const double* l, const double* y)
{
  // Leading zeros of y give zeros in x, so the elimination can start at the first nonzero entry.
  // The zeros must still be stored, since the later dot products read x from index 0.
  int k = 0;
  for (; k < n; k++)
  {
    if (y[k] != 0.0)
      break;
    x[k] = 0.0;
  }
  if (k >= n)
    return;
  int j = (k + 1) * (k + 2) / 2 - 1; // diagonal (k, k)
  x[k] = y[k] / l[j];
  for (int i = k + 1; i < n; i++)
  {
    const double* row = l + i * (i + 1) / 2;
    double t = DotProduct(i, row, x);
    x[i] = (y[i] - t) / row[i];
  }
}

void SolveLowerTranspose(int n, double* x, const double* l, const double* y)
{
  for (int i = 0; i < n; i++)
    x[i] = y[i];
  for (int i = n - 1; i >= 0; i--)
  {
    const double* row = l + i * (i + 1) / 2;
    double xi = x[i] / row[i];
    x[i] = xi;
    // Once x[i] is known, its multiples are taken out of the earlier unknowns. This uses L' while
    // reading l along its rows, and a zero x[i] has nothing to take out.
    if (xi == 0.0)
      continue;
    for (int j = 0; j < i; j++)
      x[j] -= xi * row[j];
  }
}

void LowerTransposeTimes(int n, double* x, const double* l, const double* y)
{
  // Row by row from the top: x[j] only receives contributions from rows
  // i >= j, and y[i] is read before x[i] is first written, so x and y may
  // share storage.
  for (int i = 0; i < n; i++)
  {
    double yi = y[i];
    x[i] = 0.0;
    const double* row = l + i * (i + 1) / 2;
    for (int j = 0; j <= i; j++)
      x[j] += yi * row[j];
  }
}

void LowerTimes(int n, double* x, const double* l, const double* y)
{
  // Row i reads only y[0] to y[i], so going from the bottom up lets x overwrite y.
  for (int i = n - 1; i >= 0; i--)
  {
    const double* row = l + i * (i + 1) / 2;
    double t = 0.0;
    for (int j = 0; j <= i; j++)
      t += row[j] * y[j];
    x[i] = t;
  }
}

void LowerSquare(int n, double* a, const double* l)
{
  // Rows run upward and columns leftward so that a may overwrite l: each entry written is no
  // longer needed by those still to come.
  for (int i = n - 1; i >= 0; i--)
  {
    int i0 = i * (i + 1) / 2;
    for (int j = i; j >= 0; j--)
    {
      int j0 = j * (j + 1) / 2;
      double t = 0.0;
      for (int k = 0; k <= j; k++)
        t += l[i0 + k] * l[j0 + k];
      a[i0 + j] = t;
    }
  }
}

int Cholesky(int n1, int n, double* l, const double* a)
{
  // Offset of row n1 in packed storage, 3 for n1 = 3. Starting beyond row 1 requires the earlier
  // rows of l to be factored already.
  int i0 = (n1 - 1) * n1 / 2;
  for (int i = n1; i <= n; i++)
  {
    double td = 0.0;
    int j0 = 0;
    for (int j = 1; j < i; j++)
    {
      double t = 0.0;
      for (int k = 1; k < j; k++)
        t += l[i0 + k - 1] * l[j0 + k - 1];
      int ij = i0 + j;
      j0 += j;
      t = (a[ij - 1] - t) / l[j0 - 1];
      l[ij - 1] = t;
      td += t * t;
    }
    i0 += i;
    double t = a[i0 - 1] - td;
    // td holds the squares of row i left of the diagonal. For a = {4, 2, 5} the factor is {2, 1,
    // 2}; for {4, 2, 1} the reduced diagonal is 1 - 1 = 0 and row 2 is returned.
    if (t <= 0.0)
    {
      l[i0 - 1] = t;
      return i;
    }
    l[i0 - 1] = std::sqrt(t);
  }
  return 0;
}

void SymmetricTimes(int p, double* y, const double* s, const double* x)
{
  for (int i = 0; i < p; i++)
    y[i] = DotProduct(i + 1, s + i * (i + 1) / 2, x);
  // The first pass covered the diagonal and what lies left of it; this one adds the mirrored upper
  // part. It still reads x, so y must not share storage with it.
  for (int i = 1; i < p; i++)
  {
    const double* row = s + i * (i + 1) / 2;
    double xi = x[i];
    for (int k = 0; k < i; k++)
      y[k] += row[k] * xi;
  }
}

namespace
{
// Exchanges rows and columns a and b (from 0) of a packed symmetric matrix.
void SwapSymmetric(int p, double* h, int a, int b)
{
  auto at = [h](int i, int j) -> double&
  { return i >= j ? h[i * (i + 1) / 2 + j] : h[j * (j + 1) / 2 + i]; };
  for (int m = 0; m < p; m++)
  {
    // Entry (a, b) maps to itself under the exchange, and the two diagonal entries are swapped
    // after the loop.
    if (m == a || m == b)
      continue;
    double t = at(a, m);
    at(a, m) = at(b, m);
    at(b, m) = t;
  }
  double t = at(a, a);
  at(a, a) = at(b, b);
  at(b, b) = t;
}
} // namespace

void PermuteSymmetric(int p, int* ip, double* h)
{
  // Each cycle i -> ip[i] -> ... is applied as exchanges along it; visited
  // entries of ip are marked by negation and restored at the end.
  for (int i = 0; i < p; i++)
  {
    if (ip[i] < 0 || ip[i] - 1 == i)
      continue;
    int current = i;
    int next = ip[i] - 1;
    ip[i] = -ip[i];
    while (next != i)
    {
      // For ip = {2, 3, 1} the exchanges are (0, 1) and then (1, 2), which put old indices 1, 2, 0
      // in places 0, 1, 2, the same order PermuteVector gives.
      SwapSymmetric(p, h, current, next);
      current = next;
      next = ip[current] - 1;
      ip[current] = -ip[current];
    }
  }
  for (int i = 0; i < p; i++)
    if (ip[i] < 0)
      ip[i] = -ip[i];
}

void DiagonalScaleSymmetric(int n, double* x, const double* y, const double* z, int k)
{
  int l = 0;
  for (int i = 0; i < n; i++)
  {
    double t = k < 0 ? 1.0 / z[i] : z[i];
    for (int j = 0; j <= i; j++, l++)
      x[l] = k < 0 ? t * y[l] / z[j] : t * y[l] * z[j];
  }
}

void DiagonalScaleLower(int n, double* x, const double* y, const double* z, int k)
{
  int l = 0;
  for (int i = 0; i < n; i++)
  {
    double t = k < 0 ? 1.0 / y[i] : y[i];
    for (int j = 0; j <= i; j++, l++)
      x[l] = t * z[l];
  }
}

void InvertTriangular(int n, double* lin, const double* l)
{
  // 1-based transcription of the column sweep: work from the last row up so
  // lin may overwrite l.
  int np1 = n + 1;
  int j0 = n * np1 / 2;
  for (int ii = 1; ii <= n; ii++)
  {
    int i = np1 - ii;
    lin[j0 - 1] = 1.0 / l[j0 - 1];
    if (i <= 1)
      return;
    int j1 = j0;
    int im1 = i - 1;
    for (int jj = 1; jj <= im1; jj++)
    {
      double t = 0.0;
      j0 = j1;
      int k0 = j1 - jj;
      for (int k = 1; k <= jj; k++)
      {
        // Multiplies column i - jj of l, from row i upward, by the entries of row i of lin already
        // found. The step k - i moves k0 up one row in that column, so it ends on the diagonal
        // used as divisor. For l = {2, 1, 4}, lin is {0.5, -0.125, 0.25}.
        t -= l[k0 - 1] * lin[j0 - 1];
        j0--;
        k0 += k - i;
      }
      lin[j0 - 1] = t / l[k0 - 1];
    }
    j0--;
  }
}

void TriangularTransposeSquare(int n, double* a, const double* l)
{
  int ii = 0;
  for (int i = 1; i <= n; i++)
  {
    int i1 = ii + 1;
    ii += i;
    int m = 1;
    if (i > 1)
    {
      // Adds the products of row i's off-diagonal entries to the rows of a finished so far, with m
      // running through them from the first element.
      for (int j = i1; j <= ii - 1; j++)
      {
        double lj = l[j - 1];
        for (int k = i1; k <= j; k++)
        {
          a[m - 1] += lj * l[k - 1];
          m++;
        }
      }
    }
    // Saved first because the last pass of the loop overwrites this diagonal when a and l share
    // storage. For l = {2, 1, 4} the result is {5, 4, 16}.
    double lii = l[ii - 1];
    for (int j = i1; j <= ii; j++)
      a[j - 1] = lii * l[j - 1];
  }
}

void SymmetricRankUpdate(int count, int p, double* s, const double* w, const double* y,
                         const double* z)
{
  for (int k = 0; k < count; k++)
  {
    double wk = w[k];
    if (wk == 0.0)
      continue;
    int m = 0;
    for (int i = 0; i < p; i++)
    {
      double yi = wk * y[k * p + i];
      for (int j = 0; j <= i; j++, m++)
        s[m] += yi * z[k * p + j];
    }
  }
}

double HouseholderPair(double a, double b, double* x, double* y, double* z)
{
  // All-zero factors make ApplyHouseholderPair leave its pairs unchanged.
  if (b == 0.0)
  {
    *x = *y = *z = 0.0;
    return a;
  }
  double t = std::fabs(a) + std::fabs(b);
  double a1 = a / t;
  double b1 = b / t;
  double c = std::sqrt(a1 * a1 + b1 * b1);
  // Giving c the sign opposite to a1 makes a1 - c add magnitudes, which avoids cancellation. For
  // (3, 4) the factors are x = -1.6, y = -0.8 and z = 0.5, and the result is -5.
  if (a1 > 0.0)
    c = -c;
  a1 -= c;
  *z = b1 / a1;
  *x = a1 / c;
  *y = b1 / c;
  return t * c;
}

void ApplyHouseholderPair(int n, double* a, double* b, double x, double y, double z)
{
  for (int i = 0; i < n; i++)
  {
    double t = a[i] * x + b[i] * y;
    a[i] += t;
    b[i] += t * z;
  }
}

double RelativeStepSize(int p, const double* d, const double* x, const double* x0)
{
  double emax = 0.0;
  double xmax = 0.0;
  for (int i = 0; i < p; i++)
  {
    double t = std::fabs(d[i] * (x[i] - x0[i]));
    if (emax < t)
      emax = t;
    // The entries of d are taken as positive here. With d = 1, x = 1.1 and x0 = 0.9 the result is
    // 0.2 / 2 = 0.1.
    t = d[i] * (std::fabs(x[i]) + std::fabs(x0[i]));
    if (xmax < t)
      xmax = t;
  }
  return xmax > 0.0 ? emax / xmax : 0.0;
}

void TriangularTimesVector(int n, int p, double* y, const double* d, const double* u,
                           const double* x)
{
  int pl = n < p ? n : p;
  // Element i reads only x[0] to x[i], so the downward order lets y overwrite x. Elements of y
  // from min(n, p) on are left untouched.
  for (int i = pl - 1; i >= 0; i--)
  {
    double t = x[i] * d[i];
    if (i > 0)
      t += DotProduct(i, u + i * n, x);
    y[i] = t;
  }
}
} // namespace WESKOlib
