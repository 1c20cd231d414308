// The inverse of the standard normal distribution function, its polynomial
// helpers and the engine's math-error report.
#include "nlsq/language/InverseNormal.h"

#include "nlsq/solver/WeskoRegression.h"

#include <cfloat>
#include <cmath>

namespace WESKOlib
{
double PolynomialValue(double x, const double* c, int n)
{
  if (n < 0)
    return 0;
  double value = c[0];
  for (int i = 1; i <= n; i++)
    value = value * x + c[i];
  return value;
}

double PolynomialValueMonic(double x, const double* c, int n)
{
  double value = 1;
  for (int i = 0; i < n; i++)
    value = value * x + c[i];
  return value;
}
} // namespace WESKOlib

using namespace WESKOlib;

void WeskoRegression::MathError(const char* name, int code)
{
  static const char* const kinds[] = {"domain", "singularity", "overflow", "underflow",
                                      "total loss of precision"};
  OutputPrintf("\n%s ", name);
  OutputPrintf("%s error\n", code >= 1 && code <= 5 ? kinds[code - 1] : "unknown");
}

double WeskoRegression::InverseNormal(double p)
{
  if (p <= 0)
  {
    MathError("ndtri", 1);
    return -DBL_MAX;
  }
  if (p >= 1)
  {
    MathError("ndtri", 1);
    return DBL_MAX;
  }
  // A rational first guess (relative error about 1e-9) ... The
  // denominators carry their constant term 1 as their last coefficient.
  static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                             -2.759285104469687e+02, 1.383577518672690e+02,
                             -3.066479806614716e+01, 2.506628277459239e+00};
  static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                             -1.556989798598866e+02, 6.680131188771972e+01,
                             -1.328068155288572e+01, 1};
  static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                             -2.400758277161838e+00, -2.549732539343734e+00,
                             4.374664141464968e+00, 2.938163982698783e+00};
  static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                             2.445134137142996e+00, 3.754408661907416e+00, 1};
  const double low = 0.02425;
  double x;
  if (p < low)
  {
    double q = std::sqrt(-2 * std::log(p));
    x = PolynomialValue(q, c, 5) / PolynomialValue(q, d, 4);
  }
  else if (p <= 1 - low)
  {
    double q = p - 0.5, r = q * q;
    x = PolynomialValue(r, a, 5) * q / PolynomialValue(r, b, 5);
  }
  else
  {
    double q = std::sqrt(-2 * std::log(1 - p));
    x = -PolynomialValue(q, c, 5) / PolynomialValue(q, d, 4);
  }
  // ... refined by Halley steps on Phi(x) - p, with Phi from erfc so that
  // the tails keep their relative accuracy.
  for (int i = 0; i < 2; i++)
  {
    double e = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
    double u = e * std::sqrt(2 * M_PI) * std::exp(x * x / 2);
    x = x - u / (1 + x * u / 2);
  }
  return x;
}
