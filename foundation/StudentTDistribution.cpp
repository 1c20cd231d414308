// Upper tail and quantile of Student's t distribution.
#include "foundation/StudentTDistribution.h"

#include <cmath>
#include <limits>

namespace
{
// Relative tolerance and term limit of the continued fraction.
const double FractionTolerance = 1e-15;
const int FractionTerms = 20000;
// Smallest magnitude the modified Lentz recurrence lets a divisor take.
const double Tiny = 1e-300;
// Above this argument the Stirling form gives ln Gamma differences.
const double StirlingFrom = 20.0;
// From these degrees of freedom on the quantile comes from its expansion.
const double ExpansionFrom = 1e5;

// ln Gamma(x) - (x - 1/2) ln x + x - ln(2 pi)/2 for x >= StirlingFrom: the
// correction of Stirling's series (six terms: below 1e-17 there).
double StirlingCorrection(double x)
{
  const double x2 = x * x;
  return (1.0 / 12.0 -
          (1.0 / 360.0 - (1.0 / 1260.0 - (1.0 / 1680.0 - (1.0 / 1188.0 - 691.0 / 360360.0 / x2) / x2) / x2) / x2) / x2) /
         x;
}

double LogGamma(double x)
{
  int sign = 0;
  return lgamma_r(x, &sign);
}

// ln Gamma(a) - ln Gamma(a + b) for a, b > 0, without the cancellation of
// two large logarithms when a is large.
double LogGammaRatio(double a, double b)
{
  if (a < StirlingFrom)
    return LogGamma(a) - LogGamma(a + b);
  return -(a - 0.5) * std::log1p(b / a) - b * std::log(a + b) + b + StirlingCorrection(a) -
         StirlingCorrection(a + b);
}

// ln B(a, b) = ln Gamma(a) + ln Gamma(b) - ln Gamma(a + b).
double LogBeta(double a, double b)
{
  if (a < b)
    return LogBeta(b, a);
  return LogGamma(b) + LogGammaRatio(a, b);
}

// The continued fraction of I_x(a, b) (modified Lentz), which converges
// quickly for x < (a + 1) / (a + b + 2). y is 1 - x: the first divisor
// 1 - (a + b) x / (a + 1) is formed from it, as (1 - b + (a + b) y) / (a + 1),
// since for large a and x near 1 the difference loses most of its digits.
double BetaFraction(double a, double b, double x, double y)
{
  const double qab = a + b;
  const double qap = a + 1.0;
  const double qam = a - 1.0;
  double c = 1.0;
  double d = (1.0 - b + qab * y) / qap;
  if (std::fabs(d) < Tiny)
    d = Tiny;
  d = 1.0 / d;
  double h = d;
  // One Lentz step with the partial numerator aa; returns its factor.
  auto step = [&](double aa) {
    d = 1.0 + aa * d;
    if (std::fabs(d) < Tiny)
      d = Tiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < Tiny)
      c = Tiny;
    d = 1.0 / d;
    return d * c;
  };
  for (int m = 1; m <= FractionTerms; m++)
  {
    const int m2 = 2 * m;
    h *= step(m * (b - m) * x / ((qam + m2) * (a + m2)));
    const double factor = step(-(a + m) * (qab + m) * x / ((a + m2) * (qap + m2)));
    h *= factor;
    if (std::fabs(factor - 1.0) < FractionTolerance)
      break;
  }
  return h;
}

// I_x(a, b) from x, y = 1 - x and their logarithms, each formed directly by
// the caller.
double RegularizedBeta(double a, double b, double x, double y, double logX, double logY)
{
  if (x <= 0.0)
    return 0.0;
  if (y <= 0.0)
    return 1.0;
  const double front = std::exp(a * logX + b * logY - LogBeta(a, b));
  if (x < (a + 1.0) / (a + b + 2.0))
    return front * BetaFraction(a, b, x, y) / a;
  return 1.0 - front * BetaFraction(b, a, y, x) / b;
}

// P(T > t) for t >= 0.
double UpperTailNonNegative(double t, double df)
{
  if (t == 0.0)
    return 0.5;
  if (std::isinf(t))
    return 0.0;
  // x = df / (df + t^2) and 1 - x = t^2 / (df + t^2), each without cancellation.
  const double ratio = t * t / df;
  double x, y, logX, logY;
  if (ratio < 1.0)
  {
    x = 1.0 / (1.0 + ratio);
    y = ratio / (1.0 + ratio);
    logX = -std::log1p(ratio);
    logY = std::log(ratio) + logX;
  }
  else
  {
    const double inverse = df / (t * t);
    x = inverse / (1.0 + inverse);
    y = 1.0 / (1.0 + inverse);
    logY = -std::log1p(inverse);
    logX = std::log(inverse) + logY;
  }
  return 0.5 * RegularizedBeta(0.5 * df, 0.5, x, y, logX, logY);
}

// The density of t.
double Density(double t, double df)
{
  const double logScale = -LogGammaRatio(0.5 * df, 0.5) - 0.5 * std::log(df * M_PI);
  return std::exp(logScale - 0.5 * (df + 1.0) * std::log1p(t * t / df));
}

// The z with P(Z > z) = q for 0 < q <= 1/2: Newton steps on the normal
// upper tail erfc(z / sqrt 2) / 2, which the C library gives to full
// precision.
double NormalUpperQuantile(double q)
{
  double z = std::sqrt(-2.0 * std::log(q)); // a start above the root
  z = z - (2.515517 + 0.802853 * z + 0.010328 * z * z) /
              (1.0 + 1.432788 * z + 0.189269 * z * z + 0.001308 * z * z * z);
  for (int i = 0; i < 50; i++)
  {
    const double f = 0.5 * std::erfc(z / M_SQRT2) - q;
    const double density = std::exp(-0.5 * z * z) / std::sqrt(2.0 * M_PI);
    const double step = f / density;
    z += step;
    if (std::fabs(step) <= 1e-16 * std::fabs(z))
      break;
  }
  return z;
}

// The Cornish-Fisher expansion of the t quantile in powers of 1/df about
// the normal quantile z (Abramowitz and Stegun 26.7.5, four terms); its
// error is of order z^11 / df^5.
double CornishFisherQuantile(double z, double df)
{
  const double z2 = z * z;
  const double g1 = (z2 + 1.0) * z / 4.0;
  const double g2 = ((5.0 * z2 + 16.0) * z2 + 3.0) * z / 96.0;
  const double g3 = (((3.0 * z2 + 19.0) * z2 + 17.0) * z2 - 15.0) * z / 384.0;
  const double g4 = ((((79.0 * z2 + 776.0) * z2 + 1482.0) * z2 - 1920.0) * z2 - 945.0) * z / 92160.0;
  return z + (g1 + (g2 + (g3 + g4 / df) / df) / df) / df;
}

} // namespace

double StudentTUpperTail(double t, double df)
{
  if (std::isnan(t) || std::isnan(df) || df <= 0.0)
    return std::numeric_limits<double>::quiet_NaN();
  if (t >= 0.0)
    return UpperTailNonNegative(t, df);
  return 1.0 - UpperTailNonNegative(-t, df);
}

double StudentTQuantileExact(double p, double df)
{
  if (std::isnan(p) || std::isnan(df) || df <= 0.0 || p < 0.0 || p > 1.0)
    return std::numeric_limits<double>::quiet_NaN();
  if (p == 0.0)
    return -std::numeric_limits<double>::infinity();
  if (p == 1.0)
    return std::numeric_limits<double>::infinity();
  if (p == 0.5)
    return 0.0;
  // Solve for the positive quantile of the smaller tail q.
  const double sign = p > 0.5 ? 1.0 : -1.0;
  const double q = p > 0.5 ? 1.0 - p : p;
  // With very many degrees of freedom the incomplete beta function loses
  // digits to rounding in its fraction, while the expansion is exact to
  // double precision there.
  if (df >= ExpansionFrom && q > 1e-300)
    return sign * CornishFisherQuantile(NormalUpperQuantile(q), df);

  // Bracket: the tail falls from 1/2 at 0 towards 0.
  double lo = 0.0;
  double hi = 1.0;
  for (int i = 0; i < 2100 && UpperTailNonNegative(hi, df) > q; i++)
  {
    lo = hi;
    hi *= 2.0;
  }
  // Newton steps on tail(t) - q, kept inside the bracket; a step that
  // would leave it is replaced by halving the bracket (geometrically once
  // it spans orders of magnitude).
  double t = lo > 0.0 ? std::sqrt(lo * hi) : 0.5 * hi;
  for (int i = 0; i < 400; i++)
  {
    const double f = UpperTailNonNegative(t, df) - q;
    if (f == 0.0)
      break;
    if (f > 0.0)
      lo = t;
    else
      hi = t;
    const double slope = Density(t, df);
    double next = slope > 0.0 ? t + f / slope : -1.0;
    if (!(next > lo && next < hi))
      next = lo > 0.0 && hi > 4.0 * lo ? std::sqrt(lo * hi) : 0.5 * (lo + hi);
    const double change = std::fabs(next - t);
    t = next;
    if (change <= 1e-15 * t || hi - lo <= 1e-15 * hi)
      break;
  }
  return sign * t;
}
