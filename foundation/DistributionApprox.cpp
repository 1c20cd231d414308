// Closed-form approximations of the normal, t, chi-square and F distributions.
#include "foundation/DistributionApprox.h"

#include <cmath>

namespace
{
// Probabilities are clamped into [ClampLow, ClampHigh] before a quantile.
const double ClampLow = 0.0001;
const double ClampHigh = 0.9999;

// Only values at or beyond the ends are replaced: 0.00001 passes unchanged, although it lies below
// ClampLow.
double ClampProbability(double p)
{
  if (p <= 0.0)
    return ClampLow;
  if (p >= 1.0)
    return ClampHigh;
  return p;
}
} // namespace

double NormalCdfApprox(double x)
{
  // The polynomial gives the upper tail beyond |x|; the return turns it into Phi(x) by the
  // symmetry of the normal curve.
  double t = 1.0 / (1.0 + 0.2316419 * std::fabs(x));
  double poly = t * (0.31938153 +
                     t * (-0.356563782 + t * (1.781477937 + t * (-1.821255978 + t * 1.330274429))));
  double q = std::exp(-0.5 * x * x) / std::sqrt(6.283185308) * poly;
  return x < 0.0 ? q : 1.0 - q;
}

double NormalQuantile(double p)
{
  p = ClampProbability(p);
  // Works on the smaller tail, so q stays in (0, 0.5] and the logarithm is positive. For p =
  // 0.975, q is 0.025, t about 2.716 and z about 1.96, returned as -1.96.
  double q = p <= 0.5 ? p : 1.0 - p;
  double t = std::sqrt(std::log(1.0 / (q * q)));
  double z = t - (2.515517 + 0.802853 * t + 0.010328 * t * t) /
                     (1.0 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
  return p <= 0.5 ? z : -z;
}

double StudentTTailApprox(double t, double df)
{
  double z = t * (1.0 - 1.0 / (4.0 * df)) / std::sqrt(1.0 + t * t / (2.0 * df));
  return 1.0 - NormalCdfApprox(z);
}

double StudentTQuantile(double p, double df)
{
  double z = NormalQuantile(ClampProbability(p));
  double z2 = z * z;
  double z3 = z2 * z;
  double z5 = z3 * z2;
  double z7 = z5 * z2;
  double z9 = z7 * z2;
  double df2 = df * df;
  double df3 = df2 * df;
  double df4 = df3 * df;
  // Each further term divides by a higher power of df, so the result tends to z as df grows.
  return z + (z3 + z) / (4.0 * df) + (5.0 * z5 + 16.0 * z3 + 3.0 * z) / (96.0 * df2) +
         (3.0 * z7 + 19.0 * z5 + 17.0 * z3 - 15.0 * z) / (384.0 * df3) +
         (79.0 * z9 + 776.0 * z7 + 1482.0 * z5 - 1920.0 * z3 - 945.0 * z) / (92160.0 * df4);
}

double ChiSquareTailApprox(double x, double df)
{
  // The cube root of x / df is treated as normal with mean 1 - h and variance h.
  double c = std::pow(x / df, 0.33333);
  double h = 2.0 / (9.0 * df);
  return 1.0 - NormalCdfApprox((c - (1.0 - h)) / std::sqrt(h));
}

double ChiSquareQuantile(double p, double df)
{
  double z = NormalQuantile(ClampProbability(p));
  double h = 2.0 / (9.0 * df);
  // Solves ChiSquareTailApprox for x. With p = 0.05 and df = 10, z is about 1.645, h 0.0222 and
  // root 1.223, giving about 18.29.
  double root = z * std::sqrt(h) + 1.0 - h;
  return df * root * root * root;
}

double FTailApprox(double f, double df1, double df2)
{
  double u = std::pow(f, 0.333334);
  double v = std::pow(f, 0.666667);
  double h1 = 2.0 / (9.0 * df1);
  double h2 = 2.0 / (9.0 * df2);
  double z = (u * (1.0 - h2) - (1.0 - h1)) / std::sqrt(h1 + v * h2);
  return 1.0 - NormalCdfApprox(z);
}

double FQuantile(double p, double df1, double df2)
{
  double z = NormalQuantile(ClampProbability(p));
  double f = 1.0 - 2.0 / (9.0 * df1);
  double g = 1.0 - 2.0 / (9.0 * df2);
  double z2 = z * z;
  // Squaring the z relation of FTailApprox, with y the cube root of F, gives a y^2 + b y + c = 0;
  // 1 - f and 1 - g are h1 and h2 there.
  double a = g * g - z2 * (1.0 - g);
  double b = -2.0 * f * g;
  double c = f * f - z2 * (1.0 - f);
  double y = (std::sqrt(b * b - 4.0 * a * c) - b) / (2.0 * a);
  return y * y * y;
}
