// Straight-line least squares between two transformed columns.
#include "models/stat/linear/SimpleRegression.h"

#include <cmath>

#include <newmat/newmat.h>

#include "foundation/StudentTDistribution.h"

// Fits a straight line from six running sums, answers queries on it, and ranks pairs of transforms
// by how well they straighten the data. Init comes first, then Accumulate as often as needed, then
// Compute; the queries rely on the Computed flag, which Accumulate clears. Compute leaves the sums
// as they are, so more rows can be added and the line fitted again. The limits and tests here take
// their two-sided critical value from CriticalTValue, which accepts the confidence level as a
// percentage or a fraction.
double CriticalTValue(double level, double df)
{
  // Levels above 1 are percentages: 95 and 0.95 both leave a tail of 0.025 and ask for the 0.975
  // quantile. Exactly 1 counts as a fraction, with no tail.
  const double tail = level > 1.0 ? 0.5 - level / 200.0 : 0.5 - level / 2.0;
  return StudentTQuantileExact(1.0 - tail, df);
}

// The x transform comes before the y transform, the reverse of PolynomialRegression::Init.
void SimpleRegression::Init(ValueTransform xTransform, ValueTransform yTransform,
                            ValueTransform yBack, int xColumn, int yColumn, int filter,
                            double filterBound)
{
  XTransform = xTransform;
  YTransform = yTransform;
  YBack = yBack;
  XColumn = xColumn;
  YColumn = yColumn;
  Filter = filter;
  FilterBound = filterBound;
  SumX = SumXX = Count = SumY = SumYY = SumXY = 0.0;
  Computed = false;
}

void SimpleRegression::Accumulate(const NEWMAT::Matrix& data, int rowCount)
{
  for (int r = 1; r <= rowCount && r <= data.Nrows(); r++)
  {
    const double rawX = data(r, XColumn);
    const double rawY = data(r, YColumn);
    // The raw values are compared, before any transform; a row counts only if both lie strictly
    // above the bound.
    if (Filter && !(rawX > FilterBound && rawY > FilterBound))
      continue;
    const double x = Apply(XTransform, rawX);
    const double y = Apply(YTransform, rawY);
    SumX += x;
    SumXX += x * x;
    SumY += y;
    SumYY += y * y;
    SumXY += x * y;
    Count += 1.0;
  }
  Computed = false;
}

bool SimpleRegression::Compute()
{
  Computed = false;
  const double n = Count;
  // Three rows are the least that leave a residual degree of freedom, by which ResidualSs is
  // divided.
  if (n < 3.0)
    return false;
  MeanX = SumX / n;
  MeanY = SumY / n;
  const double sxx = SumXX - SumX * SumX / n;
  const double syy = SumYY - SumY * SumY / n;
  // A constant x would make the slope divide by 0, and a constant y would do the same to R^2.
  if (!(sxx > 0.0) || !(syy > 0.0))
    return false;
  SdX = std::sqrt(sxx / (n - 1.0));
  SdY = std::sqrt(syy / (n - 1.0));
  // SdX squared times n - 1 is sxx, so this is Sxy / Sxx. The points (0,0), (1,1), (2,1), (3,2)
  // give (9 - 4 * 1.5 * 1) / 5 = 0.6 and an intercept of 0.1.
  Slope = (SumXY - n * MeanX * MeanY) / (SdX * SdX) / (n - 1.0);
  Intercept = MeanY - Slope * MeanX;
  RSquared = (SdX * Slope / SdY) * (SdX * Slope / SdY);
  const double sxy = SumXY - MeanX * SumY;
  RegressionSs = sxy * sxy / ((n - 1.0) * SdX * SdX);
  TotalSs = syy;
  ResidualSs = TotalSs - RegressionSs;
  // On a near-perfect fit the subtraction can round below 0, and the roots taken below would be
  // NaN.
  if (ResidualSs < 0.0)
    ResidualSs = 0.0;
  RegressionDf = 1.0;
  ResidualDf = n - 2.0;
  TotalDf = n - 1.0;
  ResidualMs = ResidualSs / ResidualDf;
  SlopeError = std::sqrt(ResidualMs) / std::sqrt(sxx);
  // This is s * sqrt(sum x^2 / (n * sxx)); in the example sqrt(0.1 * 14 / (4 * 5)) = 0.265.
  InterceptError = std::sqrt(ResidualMs) * std::sqrt(SumXX / n / (SdX * SdX) / (n - 1.0));
  // A perfect fit has no residual: its F is infinite.
  F = ResidualMs > 0.0 ? RegressionSs / ResidualMs : HUGE_VAL;
  Computed = true;
  return true;
}

// The arguments are ordered differently from PolynomialRegression::Predict, which takes the level
// before x and returns the lower limit first.
bool SimpleRegression::Predict(double x, double level, double* predicted, double* upper,
                               double* lower) const
{
  if (!Computed)
    return false;
  const double q = CriticalTValue(level, ResidualDf);
  const double xt = Apply(XTransform, x);
  const double value = Slope * xt + Intercept;
  // The centred sum of squares is rebuilt from SdX. Count still belongs to the fit, since adding
  // rows clears Computed.
  const double sxx = (Count - 1.0) * SdX * SdX;
  // The 1 under the root is the scatter of a single new observation, so the limits are for a
  // prediction and not for the mean line; they widen as xt leaves MeanX.
  const double h = std::sqrt(1.0 + 1.0 / Count + (xt - MeanX) * (xt - MeanX) / sxx);
  const double w = q * std::sqrt(ResidualMs) * h;
  *predicted = Apply(YBack, value);
  *upper = Apply(YBack, value + w);
  *lower = Apply(YBack, value - w);
  return true;
}

bool SimpleRegression::ConfidenceLimits(double level, double* slopeUpper, double* slopeLower,
                                        double* interceptUpper, double* interceptLower) const
{
  if (!Computed)
    return false;
  const double q = CriticalTValue(level, ResidualDf);
  *slopeUpper = Slope + q * SlopeError;
  *slopeLower = Slope - q * SlopeError;
  *interceptUpper = Intercept + q * InterceptError;
  *interceptLower = Intercept - q * InterceptError;
  return true;
}

// The t test of a coefficient against a value.
static bool TestValue(bool computed, double coefficient, double error, double value,
                      double critical, double* t, double* criticalOut, int* accepted)
{
  *accepted = 0;
  if (!computed)
    return false;
  // With a zero error an exact match gives t = 0 and is accepted, while any other difference gives
  // an infinite t.
  const double difference = coefficient - value;
  *t = error > 0.0 ? difference / error : difference == 0.0 ? 0.0 : std::copysign(HUGE_VAL, difference);
  *criticalOut = critical;
  *accepted = std::fabs(*t) <= critical ? 1 : 0;
  return *accepted != 0;
}

bool SimpleRegression::TestSlope(double level, double value, double* t, double* critical,
                                 int* accepted) const
{
  // The critical value is evaluated before TestValue can check the flag, so without a fit 0 is
  // passed and ResidualDf is not read.
  return TestValue(Computed, Slope, SlopeError, value,
                   Computed ? CriticalTValue(level, ResidualDf) : 0.0, t, critical, accepted);
}

bool SimpleRegression::TestIntercept(double level, double value, double* t, double* critical,
                                     int* accepted) const
{
  return TestValue(Computed, Intercept, InterceptError, value,
                   Computed ? CriticalTValue(level, ResidualDf) : 0.0, t, critical, accepted);
}

// Accepted means that zero correlation is not rejected, the opposite sense of
// PolynomialRegression::TestFit. As t is a root it is never negative and needs no absolute value.
bool SimpleRegression::TestCorrelation(double level, double* t, double* critical,
                                       int* accepted) const
{
  *accepted = 0;
  if (!Computed)
    return false;
  *t = RSquared < 1.0 ? std::sqrt((Count - 2.0) * RSquared / (1.0 - RSquared)) : HUGE_VAL;
  *critical = CriticalTValue(level, ResidualDf);
  *accepted = *t <= *critical ? 1 : 0;
  return *accepted != 0;
}

// Transform i of x is tried only with transform i of y, not in all combinations. The results array
// needs room for transformCount entries, and each keeps its pair's index, since sorting moves it.
bool RankTransformPairs(const NEWMAT::Matrix& data, int rowCount, int transformCount,
                        int xColumn, int yColumn, const ValueTransform* xTransforms,
                        const ValueTransform* yTransforms, TransformFit* results)
{
  if (xColumn == yColumn || rowCount < 3 || transformCount < 2)
    return false;
  for (int i = 0; i < transformCount; i++)
  {
    SimpleRegression fit;
    fit.Init(xTransforms[i], yTransforms[i], nullptr, xColumn, yColumn, 0, 0.0);
    fit.Accumulate(data, rowCount);
    // A pair that cannot be fitted (a constant transformed column) ranks
    // last with R^2 0.
    if (fit.Compute())
      results[i] = {i, fit.RSquared, fit.Slope, fit.Intercept};
    else
      results[i] = {i, 0.0, 0.0, 0.0};
  }
  // Comb sort by R^2, largest first.
  int gap = transformCount;
  bool swapped = true;
  // The loop ends only after a pass with gap 1 and no swap, which proves the order. For 10 pairs
  // the gaps run 7, 5, 3, 2, 1; equal R^2 values are not swapped, or the loop would not end.
  while (gap > 1 || swapped)
  {
    gap = gap * 8 / 11;
    if (gap < 1)
      gap = 1;
    swapped = false;
    for (int i = 0; i + gap < transformCount; i++)
      if (results[i + gap].RSquared > results[i].RSquared)
      {
        TransformFit keep = results[i];
        results[i] = results[i + gap];
        results[i + gap] = keep;
        swapped = true;
      }
  }
  return true;
}
