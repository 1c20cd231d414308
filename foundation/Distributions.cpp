// Incomplete gamma and beta functions and the distributions built on them.
#include "foundation/Distributions.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
// Term limit and relative tolerance of the incomplete-beta continued fraction.
const int BetaFractionTerms = 120;
const double BetaFractionTolerance = 3e-7;

// Term limit and relative tolerance of the incomplete-gamma series and
// continued fraction.
const int GammaTerms = 400;
const double GammaTolerance = 3e-7;

// Bisection tolerances of the normal critical value and the t quantile.
const double NormalCriticalTolerance = 1e-10;
const double StudentTBisectTolerance = 0.0001;

// Size of the composed error text, terminating zero included.
const int MathErrorSize = 256;

// The last composed error text of each thread.
thread_local char LastMathError[MathErrorSize] = "";

// e^(-x) x^a / Gamma(a), the factor shared by the series and the fraction.
double GammaPrefactor(double a, double x, double lnGammaA)
{
  return std::exp(-x + a * std::log(x) - lnGammaA);
}

// P(a, x) and Q(a, x), by the series below x = a + 1 and by the continued
// fraction from there on. Returns false, composing invalidText, when x < 0
// or a <= 0.
bool IncompleteGamma(double a, double x, double* lower, double* upper, const char* invalidText)
{
  if (x < 0.0 || a <= 0.0)
  {
    ComposeMathError("%s", invalidText);
    return false;
  }
  double lnGammaA = 0.0;
  if (x < a + 1.0)
  {
    gser(lower, a, x, &lnGammaA);
    *upper = 1.0 - *lower;
  }
  else
  {
    gcf(upper, a, x, &lnGammaA);
    *lower = 1.0 - *upper;
  }
  return true;
}

// Two-sided standard-normal tail 2 (1 - Phi(z)).
double NormalTwoSidedTail(double z) { return 2.0 * (1.0 - NormalCdf(z)); }
} // namespace

double gammln(double x)
{
  static const double coefficients[6] = {76.18009173,  -86.50532033,  24.01409822,
                                         -1.231739516, 0.00120858003, -0.00000536382};
  double y = x - 1.0;
  double tmp = y + 5.5;
  tmp -= (y + 0.5) * std::log(tmp);
  double ser = 1.0;
  for (int j = 0; j < 6; j++)
  {
    y += 1.0;
    ser += coefficients[j] / y;
  }
  return -tmp + std::log(2.50662827465 * ser);
}

double IncompleteBetaFraction(double a, double b, double x)
{
  double qab = a + b;
  double qap = a + 1.0;
  double qam = a - 1.0;
  double az = 1.0;
  double am = 1.0;
  double bm = 1.0;
  double bz = 1.0 - qab * x / qap;
  for (int m = 1; m <= BetaFractionTerms; m++)
  {
    double e = 2.0 * m;
    double d = m * (b - m) * x / ((qam + e) * (a + e));
    double ap = az + d * am;
    double bp = bz + d * bm;
    d = -(a + m) * (qab + m) * x / ((qap + e) * (a + e));
    double app = ap + d * az;
    double bpp = bp + d * bz;
    double aold = az;
    am = ap / bpp;
    bm = bp / bpp;
    az = app / bpp;
    bz = 1.0;
    if (std::fabs(az - aold) < BetaFractionTolerance * std::fabs(az))
      return az;
  }
  return az;
}

double IncompleteBeta(double a, double b, double x)
{
  if (x < 0.0 || x > 1.0)
    return -1.0;
  double bt = 0.0;
  if (x != 0.0 && x != 1.0)
    bt = std::exp(gammln(a + b) - gammln(a) - gammln(b) + a * std::log(x) + b * std::log(1.0 - x));
  if (x < (a + 1.0) / (a + b + 2.0))
    return bt * IncompleteBetaFraction(a, b, x) / a;
  return 1.0 - bt * IncompleteBetaFraction(b, a, 1.0 - x) / b;
}

void gser(double* result, double a, double x, double* lnGammaA)
{
  *lnGammaA = gammln(a);
  if (x <= 0.0)
  {
    if (x < 0.0)
      ComposeMathError("x is negative in gser: %lG\n", x);
    *result = 0.0;
    return;
  }
  double ap = a;
  double sum = 1.0 / a;
  double del = sum;
  for (int n = 1; n <= GammaTerms; n++)
  {
    ap += 1.0;
    del *= x / ap;
    sum += del;
    if (std::fabs(del) < GammaTolerance * std::fabs(sum))
    {
      *result = sum * GammaPrefactor(a, x, *lnGammaA);
      return;
    }
  }
  // Not converged: the partial sum is the best value at hand.
  ComposeMathError("a too large or itmax too small in routine gser\n");
  *result = sum * GammaPrefactor(a, x, *lnGammaA);
}

void gcf(double* result, double a, double x, double* lnGammaA)
{
  *lnGammaA = gammln(a);
  double gold = 0.0;
  double g = 0.0;
  double fac = 1.0;
  double b1 = 1.0;
  double b0 = 0.0;
  double a0 = 1.0;
  double a1 = x;
  for (int n = 1; n <= GammaTerms; n++)
  {
    double ana = n - a;
    a0 = (a1 + a0 * ana) * fac;
    b0 = (b1 + b0 * ana) * fac;
    double anf = n * fac;
    a1 = x * a0 + anf * a1;
    b1 = x * b0 + anf * b1;
    if (a1 != 0.0)
    {
      fac = 1.0 / a1;
      g = b1 * fac;
      if (std::fabs((g - gold) / g) < GammaTolerance)
      {
        *result = GammaPrefactor(a, x, *lnGammaA) * g;
        return;
      }
      gold = g;
    }
  }
  // Not converged: the last approximation is the best value at hand.
  ComposeMathError("a too large, itmax too small in gcf\n");
  *result = GammaPrefactor(a, x, *lnGammaA) * g;
}

double gammp(double a, double x)
{
  double lower = 0.0;
  double upper = 0.0;
  if (!IncompleteGamma(a, x, &lower, &upper, "Invalid argument to gammp\n"))
    return 0.0;
  return lower;
}

double gammq(double a, double x)
{
  double lower = 0.0;
  double upper = 0.0;
  if (!IncompleteGamma(a, x, &lower, &upper, "Invalid argument to gammq\n"))
    return 0.0;
  return upper;
}

double StudentTCdf(double t, double df)
{
  return 1.0 - IncompleteBeta(0.5 * df, 0.5, df / (df + t * t)) / 2.0;
}

double FDistributionTail(double f, double df1, double df2)
{
  return IncompleteBeta(0.5 * df2, 0.5 * df1, df2 / (df2 + df1 * f));
}

double StudentTQuantileBisect(double p, double df)
{
  double step = df < 5.0 ? 20.0 : 3.0;
  double lo;
  double hi;
  if (StudentTCdf(2.0, df) <= p)
  {
    lo = 2.0;
    hi = 2.0 * step;
    for (int i = 0; i < 200 && StudentTCdf(hi, df) <= p; i++)
      hi *= step;
  }
  else
  {
    hi = 2.0;
    lo = step / 2.0;
    for (int i = 0; i < 200 && StudentTCdf(lo, df) >= p; i++)
      lo /= step;
  }
  for (int i = 0; i < 40 && std::fabs(hi - lo) > StudentTBisectTolerance; i++)
  {
    double mid = 0.5 * (lo + hi);
    if (StudentTCdf(mid, df) >= p)
      hi = mid;
    else
      lo = mid;
  }
  return 0.5 * (lo + hi);
}

double ChiSquareCdf(double x, double df) { return gammp(0.5 * df, 0.5 * x); }

double ChiSquareTail(double x, double df) { return gammq(0.5 * df, 0.5 * x); }

double ErrorFunction(double x)
{
  double value = gammp(0.5, x * x);
  return x < 0.0 ? -value : value;
}

double ErrorFunctionComplement(double x)
{
  if (x < 0.0)
    return 1.0 + gammp(0.5, x * x);
  return gammq(0.5, x * x);
}

double NormalCdf(double x) { return 0.5 * (1.0 + ErrorFunction(x / std::sqrt(2.0))); }

double NormalCriticalValue(double level)
{
  double alpha = 1.0 - level;
  if (alpha <= 0.0)
    return 10.0;
  if (alpha >= 1.0)
    return 0.0;

  // Bracket the root between whole numbers; the tail falls as z grows.
  double lo = 19.0;
  double hi = 20.0;
  for (int z = 1; z < 20; z++)
  {
    double tail = NormalTwoSidedTail(z);
    if (tail == alpha)
      return z;
    if (alpha > tail)
    {
      lo = z - 1;
      hi = z;
      break;
    }
  }

  for (;;)
  {
    double mid = 0.5 * (lo + hi);
    double tail = NormalTwoSidedTail(mid);
    if (tail == alpha)
      return mid;
    if (alpha > tail)
      hi = mid;
    else
      lo = mid;
    if (hi - lo <= NormalCriticalTolerance)
      return 0.5 * (lo + hi);
  }
}

void ComposeMathError(const char* format, ...)
{
  static const char prefix[] = "Error: ";
  const size_t prefixLength = sizeof prefix - 1;
  std::memcpy(LastMathError, prefix, prefixLength);
  va_list args;
  va_start(args, format);
  std::vsnprintf(LastMathError + prefixLength, sizeof LastMathError - prefixLength, format, args);
  va_end(args);
}

const char* GetLastMathError() { return LastMathError; }

void ClearMathError() { LastMathError[0] = '\0'; }
