// Polynomial least squares between two transformed columns.
#include "models/stat/linear/PolynomialRegression.h"

#include <cmath>
#include <vector>

// Fits a polynomial from accumulated power sums and derives limits, tests and predictions from it.
// The order is Init, Accumulate for one or more matrices, Compute, then the queries, which return
// false without a fit. Compute reworks the sums in place: Sums ends as an inverse correlation
// matrix and Coefficients turns from sums of x^i y into the b values, so a new fit has to start at
// Init. Compute also sets Centred aside for Predict, which inverts it on first use.
double PowerBySquaring(double x, int k)
{
  bool invert = k < 0;
  // Negating in unsigned arithmetic keeps the smallest int from overflowing. The bits of e then
  // choose the squares to multiply: k = 5 gives x times x^4.
  unsigned long e = invert ? 0ul - static_cast<unsigned long>(k) : static_cast<unsigned long>(k);
  double result = 1.0;
  double base = x;
  while (e)
  {
    if (e & 1ul)
      result *= base;
    base *= base;
    e >>= 1;
  }
  return invert ? 1.0 / result : result;
}

namespace
{
// Gauss-Jordan inversion in place of rows and columns 1 .. p (0-based power
// indexes) of a matrix, without pivoting; false on a zero pivot.
bool InvertInPlace(NEWMAT::Matrix& m, int p)
{
  for (int k = 1; k <= p; k++)
  {
    const double pivot = m(k + 1, k + 1);
    // The finiteness test also stops on NaN. On false the matrix is left partly reduced.
    if (pivot == 0.0 || !std::isfinite(pivot))
      return false;
    // The 1 stands for the identity matrix's entry, so after the division this cell holds 1 /
    // pivot, its place in the inverse; the 0 set in the other rows does the same.
    m(k + 1, k + 1) = 1.0;
    for (int j = 1; j <= p; j++)
      m(k + 1, j + 1) /= pivot;
    for (int h = 1; h <= p; h++)
    {
      if (h == k)
        continue;
      const double t = m(h + 1, k + 1);
      m(h + 1, k + 1) = 0.0;
      for (int j = 1; j <= p; j++)
        m(h + 1, j + 1) -= t * m(k + 1, j + 1);
    }
  }
  return true;
}
} // namespace

bool PolynomialRegression::Init(int degree, ValueTransform yTransform, ValueTransform xTransform,
                                ValueTransform yBack, int xColumn, int yColumn, int filter,
                                double filterBound)
{
  Computed = false;
  if (degree < 1)
    return false;
  Degree = degree;
  YTransform = yTransform;
  XTransform = xTransform;
  YBack = yBack;
  XColumn = xColumn;
  YColumn = yColumn;
  Filter = filter;
  FilterBound = filterBound;
  Sums.ReSize(degree + 1, degree + 1);
  Sums = 0.0;
  Centred.ReSize(degree + 1, degree + 1);
  Centred = 0.0;
  for (NEWMAT::RowVector* v : {&TValues, &StdErrors, &Coefficients, &PowerMeans})
  {
    v->ReSize(degree + 1);
    *v = 0.0;
  }
  Count = SumY = SumYY = 0.0;
  PredictionReady = 0;
  return true;
}

void PolynomialRegression::Accumulate(const NEWMAT::Matrix& data, int rowCount)
{
  const int p = Degree;
  for (int r = 1; r <= rowCount && r <= data.Nrows(); r++)
  {
    const double rawY = data(r, YColumn);
    const double rawX = data(r, XColumn);
    // The filter looks at the raw values, before the transforms, so it can keep rows out of a
    // logarithm's reach; a NaN in either column fails it too.
    if (Filter && !(rawY > FilterBound && rawX > FilterBound))
      continue;
    const double y = Apply(YTransform, rawY);
    const double x = Apply(XTransform, rawX);
    SumYY += y * y;
    for (int i = 0; i <= p; i++)
    {
      // x^0 is 1 also for x = 0.
      const double xi = std::pow(x, i);
      // Until Compute runs, Coefficients holds the sums of x^i y; entry 1 is therefore the sum of
      // y, and S(0, 0) counts the rows used.
      Coefficients(i + 1) += xi * y;
      for (int j = 0; j <= p; j++)
        S(i, j) += std::pow(x, i + j);
    }
  }
  Computed = false;
}

bool PolynomialRegression::Compute()
{
  const int p = Degree;
  Computed = false;
  const double n = S(0, 0);
  const double sumY = Coefficients(1);
  const double e = n - p - 1;
  if (!(e > 0.0))
    return false;
  // Centred cross-products of the powers with y (in S(b, 0)) and with
  // each other (upper triangle, copied to U).
  for (int b = 1; b <= p; b++)
  {
    // Only column 0 is overwritten here. Row 0 keeps the raw power sums, which the centring below
    // and PowerMeans still need.
    S(b, 0) = Coefficients(b + 1) - S(0, b) * sumY / n;
    for (int j = 1; j <= b; j++)
    {
      S(j, b) = S(j, b) - S(0, j) * S(0, b) / n;
      U(j, b) = S(j, b);
      U(b, j) = S(j, b);
    }
  }
  const double total = SumYY - sumY * sumY / n;
  const double meanY = sumY / n;
  std::vector<double> d(p + 1, 0.0);
  std::vector<double> r(p + 1, 0.0);
  for (int a = 1; a <= p; a++)
  {
    PowerMeans(a + 1) = S(0, a) / n;
    // The centred sums of squares are kept in d because the diagonal of S is set to 1 below, while
    // scaling back needs them. The negated test also refuses NaN.
    d[a] = S(a, a);
    if (!(d[a] > 0.0))
      return false;
  }
  if (!(total > 0.0))
    return false;
  // Correlations of the powers with y and with each other.
  for (int f = 1; f <= p; f++)
  {
    r[f] = S(f, 0) / std::sqrt(d[f] * total);
    for (int g = 1; g < f; g++)
      S(g, f) = S(g, f) / std::sqrt(d[g] * d[f]);
    S(f, f) = 1.0;
  }
  for (int f = 1; f <= p; f++)
    for (int g = 1; g < f; g++)
      S(f, g) = S(g, f);
  // Inverting correlations instead of raw cross-products gives every pivot a comparable scale,
  // although x and x^p may differ by orders of magnitude.
  if (!InvertInPlace(Sums, p))
    return false;
  RSquared = 0.0;
  for (int f = 1; f <= p; f++)
  {
    double beta = 0.0;
    for (int l = 1; l <= p; l++)
      beta += S(l, f) * r[l];
    RSquared += r[f] * beta;
    // beta is the coefficient in standard-deviation units; the root scales it back. For the points
    // (0,0), (1,1), (2,1), (3,2) and degree 1, r = 3 / sqrt(5 * 2) = 0.949, R^2 = 0.9 and b1 =
    // 0.949 * sqrt(2 / 5) = 0.6.
    Coefficients(f + 1) = beta * std::sqrt(total / d[f]);
  }
  // The curve passes through the means of y and of the powers; in the example b0 = 1 - 0.6 * 1.5 =
  // 0.1.
  Intercept = meanY;
  for (int f = 1; f <= p; f++)
    Intercept -= Coefficients(f + 1) * PowerMeans(f + 1);
  Coefficients(1) = Intercept;
  // Rounding can lift R^2 slightly above 1, which would make the residual mean square negative and
  // its root NaN.
  const double unexplained = RSquared < 1.0 ? 1.0 - RSquared : 0.0;
  ResidualMs = unexplained * total / e;
  for (int h = 1; h <= p; h++)
  {
    StdErrors(h + 1) = std::sqrt(ResidualMs * S(h, h) / d[h]);
    const double b = Coefficients(h + 1);
    // With a zero standard error t is 0 for a zero coefficient and otherwise infinite with the
    // coefficient's sign, never 0 / 0.
    TValues(h + 1) = StdErrors(h + 1) > 0.0 ? b / StdErrors(h + 1)
                                            : (b == 0.0 ? 0.0 : std::copysign(HUGE_VAL, b));
  }
  AdjustedRSquared = 1.0 - unexplained * (n - 1.0) / e;
  RegressionDf = p;
  ResidualSs = ResidualMs * e;
  RegressionSs = total - ResidualSs;
  ResidualDf = e;
  CoefficientCount = p + 1;
  TotalSs = total;
  F = unexplained > 0.0 ? (e / p) * RSquared / unexplained : HUGE_VAL;
  Count = n;
  SumY = meanY;
  SumYY = total;
  PredictionReady = 0;
  Computed = true;
  return true;
}

bool PolynomialRegression::ConfidenceLimits(double level, double* upper, double* lower) const
{
  if (!Computed)
    return false;
  const double q = CriticalTValue(level, ResidualDf);
  // The intercept gets no limits: entry 0 of both arrays is left alone, so they need p + 1
  // entries.
  for (int i = 1; i <= Degree; i++)
  {
    upper[i] = Coefficients(i + 1) + q * StdErrors(i + 1);
    lower[i] = Coefficients(i + 1) - q * StdErrors(i + 1);
  }
  return true;
}

bool PolynomialRegression::TestCoefficient(double level, double value, int i, double* t,
                                           double* critical, int* accepted)
{
  *accepted = 0;
  // False means either a rejected value or no test at all; in the second case t and critical are
  // not written.
  if (!Computed || i < 1 || i > Degree)
    return false;
  const double difference = Coefficients(i + 1) - value;
  const double se = StdErrors(i + 1);
  *t = se > 0.0 ? difference / se : difference == 0.0 ? 0.0 : std::copysign(HUGE_VAL, difference);
  *critical = CriticalTValue(level, ResidualDf);
  *accepted = std::fabs(*t) <= *critical ? 1 : 0;
  return *accepted != 0;
}

// For degree 1 this t is the absolute t of the slope: sqrt(2 * 0.9 / 0.1) = 4.24 in the example of
// Compute. False covers both an insignificant fit and a missing one.
bool PolynomialRegression::TestFit(double level, double* t, double* critical, int* significant)
{
  *significant = 0;
  if (!Computed)
    return false;
  *t = RSquared < 1.0 ? std::sqrt(ResidualDf * RSquared / (1.0 - RSquared)) : HUGE_VAL;
  *critical = CriticalTValue(level, ResidualDf);
  *significant = *t <= *critical ? 0 : 1;
  return *significant != 0;
}

bool PolynomialRegression::Predict(double level, double x, double* lower, double* predicted,
                                   double* upper)
{
  if (!Computed)
    return false;
  const int p = Degree;
  const double q = CriticalTValue(level, ResidualDf);
  // Centred is inverted in place, so the flag keeps a second call from inverting it back.
  if (!PredictionReady)
  {
    if (!InvertInPlace(Centred, p))
      return false;
    PredictionReady = 1;
  }
  const double xt = Apply(XTransform, x);
  double value = Intercept;
  std::vector<double> z(p + 1, 0.0);
  for (int v = 1; v <= p; v++)
  {
    const double power = PowerBySquaring(xt, v);
    value += Coefficients(v + 1) * power;
    z[v] = power - PowerMeans(v + 1);
  }
  double quadratic = 0.0;
  for (int v = 1; v <= p; v++)
    for (int w = 1; w <= p; w++)
      quadratic += z[v] * U(v, w) * z[w];
  // The three terms are the distance of x from the centre of the data, the error of the mean and
  // the scatter of a new observation. At x = 4 the example gives 1.25 + 0.25 + 1 = 2.5, times 0.1,
  // so half is 0.5 q around 2.5.
  const double half = q * std::sqrt((quadratic + 1.0 / Count + 1.0) * ResidualMs);
  *lower = Apply(YBack, value - half);
  *upper = Apply(YBack, value + half);
  *predicted = Apply(YBack, value);
  return true;
}
