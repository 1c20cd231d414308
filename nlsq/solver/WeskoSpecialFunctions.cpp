// Special functions of the least-squares library: thin wrappers over the
// foundation's functions, the ones that report an invalid argument as a
// run-time error of the engine, the signed log-gamma, the incomplete gamma
// functions built on it, the gamma density, and the library's t quantile,
// error function and normal distribution.
#include "nlsq/solver/WeskoRegression.h"

#include "foundation/Distributions.h"
#include "foundation/SpecialFunctions.h"

#include <cmath>
#include <cstring>

namespace
{
// Underflow limit of exp: below it the incomplete gamma prefactor is 0.
const double LogSmallest = -709.782712893384;
const double MacheEps = 1e-15;
const double Big = 4503599627370496.0;        // 2^52
const double BigInverse = 2.220446049250313e-16; // 2^-52

// The foundation's error text without its "Error: " prefixes, or null when
// nothing was composed.
const char* FoundationErrorText()
{
  // The result points into the foundation's own text, so it has to be used before ClearMathError
  // is called. Repeated prefixes are all skipped: "Error: Error: bad x" yields "bad x".
  const char* text = GetLastMathError();
  if (text == nullptr || text[0] == '\0')
    return nullptr;
  static const char prefix[] = "Error: ";
  while (std::strncmp(text, prefix, sizeof prefix - 1) == 0)
    text += sizeof prefix - 1;
  return text;
}
} // namespace

namespace WESKOlib
{
// The leading :: picks the foundation's function. Without it ReciprocalGamma would call itself
// without end, and so would the other wrappers that share their name with what they call.
double ReciprocalGamma(double x) { return ::ReciprocalGamma(x); }
double ChebyshevT(unsigned n, double x) { return ::ChebyshevT(n, x); }
double AssociatedLegendre(int l, int m, double x) { return ::AssociatedLegendre(l, m, x); }
double BulirschCel(double kc, double p, double a, double b) { return ::BulirschCel(kc, p, a, b); }
double gammln(double x) { return ::gammln(x); }
double IncompleteBetaFraction(double a, double b, double x)
{
  return ::IncompleteBetaFraction(a, b, x);
}
double IncompleteBeta(double a, double b, double x) { return ::IncompleteBeta(a, b, x); }
double NormalDensity(double x, double mu, double sigma) { return ::NormalDensity(x, mu, sigma); }
double RectToPolarAngle(double x, double y) { return ::RectToPolarAngle(x, y); }
double RectToPolarDistance(double x, double y) { return ::RectToPolarDistance(x, y); }
double PolarToRectX(double angle, double radius) { return ::PolarToRectX(angle, radius); }
double PolarToRectY(double angle, double radius) { return ::PolarToRectY(angle, radius); }
double CompassToPolarAngle(double angle) { return ::CompassToPolarAngle(angle); }
double PolarToCompassAngle(double angle) { return ::CompassToPolarAngle(angle); }
double ArcTanRatio(double a, double b) { return ::ArcTanRatio(a, b); }

// Returns ln|Gamma(x)| and stores the sign of Gamma(x), 1 or -1, through sign, which must not be
// null. Below -34 it uses reflection, below 13 a shift into [2, 3) with a rational approximation,
// and from there up Stirling's series. A pole returns HUGE_VAL.
double LogGammaSigned(double x, int* sign)
{
  *sign = 1;
  if (x < -34.0)
  {
    // Reflection: Gamma(-q) = -pi / (q sin(pi q) Gamma(q)). The inner call gets q above 34, so it
    // goes straight to Stirling's series and does not recurse again.
    double q = -x;
    int innerSign = 1;
    double w = LogGammaSigned(q, &innerSign);
    double p = std::floor(q);
    if (p == q)
      return HUGE_VAL; // a pole
    *sign = (static_cast<long long>(p) % 2 == 0) ? -1 : 1;
    double z = q - p;
    if (z > 0.5)
    {
      p += 1.0;
      z = p - q;
    }
    z = q * std::sin(3.141592654 * z);
    if (z == 0.0)
      return HUGE_VAL;
    return 1.1447298858494002 - std::log(z) - w;
  }
  if (x < 13.0)
  {
    // Gamma(x + 1) = x Gamma(x) moves the argument to u in [2, 3), while z collects the factors.
    // For x = 4.5, u passes 3.5 and 2.5 and z becomes 8.75; for x = 0.5 the steps divide by 0.5
    // and 1.5 and z becomes 1.333.
    double z = 1.0;
    double p = 0.0;
    double u = x;
    while (u >= 3.0)
    {
      p -= 1.0;
      u = x + p;
      z *= u;
    }
    while (u < 2.0)
    {
      if (u == 0.0)
        return HUGE_VAL; // a pole
      z /= u;
      p += 1.0;
      u = x + p;
    }
    if (z < 0.0)
    {
      *sign = -1;
      z = -z;
    }
    if (u == 2.0)
      return std::log(z);
    p -= 2.0;
    // y is u - 2, so it lies between 0 and 1, where the quotient below approximates ln Gamma(2 +
    // y).
    double y = x + p;
    double numerator =
        ((((((-1378.2515256912086 * y - 38801.631513463784) * y - 331612.9927388712) * y -
            1162370.974927623) *
               y -
           1721737.0082083966) *
              y -
          853555.6642457654) *
         y);
    double denominator =
        ((((((y - 351.81570143652345) * y - 17064.210665188115) * y - 220528.59055385445) * y -
           1139334.4436798252) *
              y -
          2532523.0717758294) *
             y -
         2018891.4143353277);
    return std::log(z) + numerator / denominator;
  }
  // Stirling's formula; the constant is ln(sqrt(2 pi)). Above 1e8 the next term, 1 / (12 x), is
  // too small beside q to show in a double.
  double q = (x - 0.5) * std::log(x) - x + 0.9189385332046728;
  if (x > 1e8)
    return q;
  double w = 1.0 / (x * x);
  if (x >= 1000.0)
    return q + ((0.0007936507936507938 * w - 0.002777777777777778) * w + 0.08333333333333333) / x;
  return q + ((((0.0008116141674705084 * w - 0.0005950619042843014) * w +
                0.0007936503404577169) *
                   w -
               0.002777777777300997) *
                  w +
              0.0833333333333332) /
                 x;
}

double GammaDensity(double x, double b, double c, double d)
{
  double e = (x - c) / d;
  return std::pow(e, b - 1.0) * std::exp(-e) * ::ReciprocalGamma(b) / d;
}
} // namespace WESKOlib

void WeskoRegression::ReportFoundationError()
{
  // The text is cleared last because RuntimeError still reads it. It is passed as an argument to
  // "%s", so a percent sign inside it is not taken as a format.
  const char* text = FoundationErrorText();
  if (text != nullptr)
    RuntimeError("%s", text);
  ClearMathError();
}

double WeskoRegression::BulirschEl2(double x, double kc, double a, double b)
{
  return ::BulirschEl2(x, kc, a, b);
}

void WeskoRegression::gser(double* result, double a, double x, double* lnGammaA)
{
  // Drops any text left by an earlier call, so that ReportFoundationError reports only what this
  // call composes. The other checked wrappers keep the same order.
  ClearMathError();
  ::gser(result, a, x, lnGammaA);
  ReportFoundationError();
}

void WeskoRegression::gcf(double* result, double a, double x, double* lnGammaA)
{
  ClearMathError();
  ::gcf(result, a, x, lnGammaA);
  ReportFoundationError();
}

double WeskoRegression::gammp(double a, double x)
{
  ClearMathError();
  double value = ::gammp(a, x);
  ReportFoundationError();
  return value;
}

double WeskoRegression::gammq(double a, double x)
{
  ClearMathError();
  double value = ::gammq(a, x);
  ReportFoundationError();
  return value;
}

double WeskoRegression::EllipticK(double alpha)
{
  ClearMathError();
  double value = ::EllipticK(alpha);
  ReportFoundationError();
  return value;
}

double WeskoRegression::EllipticE(double alpha)
{
  ClearMathError();
  double value = ::EllipticE(alpha);
  ReportFoundationError();
  return value;
}

double WeskoRegression::EllipticF(double alpha, double phi)
{
  ClearMathError();
  double value = ::EllipticF(alpha, phi);
  ReportFoundationError();
  return value;
}

double WeskoRegression::EllipticEIncomplete(double alpha, double phi)
{
  ClearMathError();
  double value = ::EllipticEIncomplete(alpha, phi);
  ReportFoundationError();
  return value;
}

double WeskoRegression::StudentTCdf(double t, double df) { return ::StudentTCdf(t, df); }

double WeskoRegression::FDistributionTail(double f, double df1, double df2)
{
  return ::FDistributionTail(f, df1, df2);
}

// Lower incomplete gamma function, scaled to run from 0 to 1, by its power series. An x above both
// 1 and a is passed to IncompleteGammaIgamc, which sends back only an x below 1 or below a, so the
// two cannot call each other in circles.
double WeskoRegression::IncompleteGammaIgam(double a, double x)
{
  if (x <= 0.0 || a <= 0.0)
    return 0.0;
  if (x > 1.0 && x > a)
    return 1.0 - IncompleteGammaIgamc(a, x);
  int sign = 1;
  double ax = a * std::log(x) - x - WESKOlib::LogGammaSigned(a, &sign);
  if (ax < LogSmallest)
    return 0.0;
  ax = std::exp(ax);
  // For a = 1, x = 1 the terms 1 + 1/2 + 1/6 + ... add up to 1.71828; times ax = e^-1 this gives
  // 0.63212, which is 1 - e^-1.
  double r = a, c = 1.0, sum = 1.0;
  do
  {
    r += 1.0;
    c *= x / r;
    sum += c;
  } while (c / sum > MacheEps);
  return sum * ax / a;
}

double WeskoRegression::IncompleteGammaIgamc(double a, double x)
{
  if (x <= 0.0 || a <= 0.0)
    return 1.0;
  if (x < 1.0 || x < a)
    return 1.0 - IncompleteGammaIgam(a, x);
  int sign = 1;
  double ax = a * std::log(x) - x - WESKOlib::LogGammaSigned(a, &sign);
  if (ax < LogSmallest)
    return 0.0;
  ax = std::exp(ax);
  // Continued fraction, with each numerator pk and denominator qk built from the two before. For a
  // = 1, x = 2, ans starts as 3 / 6 = 0.5 and the first round gives 14 / 28 = 0.5, so t is 0 and
  // the loop ends; ax = 0.2707 makes the result 0.1353, or e^-2.
  double y = 1.0 - a, z = x + y + 1.0, c = 0.0;
  double pkm2 = 1.0, qkm2 = x, pkm1 = x + 1.0, qkm1 = z * x;
  double ans = pkm1 / qkm1, t;
  do
  {
    c += 1.0;
    y += 1.0;
    z += 2.0;
    double yc = y * c;
    double pk = pkm1 * z - pkm2 * yc;
    double qk = qkm1 * z - qkm2 * yc;
    if (qk != 0.0)
    {
      double r = pk / qk;
      t = std::fabs((ans - r) / r);
      ans = r;
    }
    else
      t = 1.0;
    pkm2 = pkm1;
    pkm1 = pk;
    qkm2 = qkm1;
    qkm1 = qk;
    // Only the ratio of the terms counts, so scaling all four by 2^-52 leaves ans alone and keeps
    // them from overflowing.
    if (std::fabs(pk) > Big)
    {
      pkm2 *= BigInverse;
      pkm1 *= BigInverse;
      qkm2 *= BigInverse;
      qkm1 *= BigInverse;
    }
  } while (t > MacheEps);
  return ans * ax;
}

// Finds the t at which the distribution function reaches p, by bracketing and then bisection. cdf
// depends on t * t and so starts at 0.5: p is expected from 0.5 up. The bracket grows from t = 2
// upwards or downwards by the factor e, which is larger for df below 5, where the tails are heavy.
double WeskoRegression::TQuantile(double p, double df)
{
  auto cdf = [df](double t)
  { return 1.0 - ::IncompleteBeta(df / 2.0, 0.5, df / (df + t * t)) / 2.0; };
  double e = df < 5.0 ? 20.0 : 3.0;
  double lower, upper;
  if (p >= cdf(2.0))
  {
    lower = 2.0;
    upper = 2.0 * e;
    // Bounded: beyond 1e300 the distribution function no longer changes.
    while (p >= cdf(upper) && upper < 1e300)
      upper *= e;
  }
  else
  {
    upper = 2.0;
    // For df below 5 this is 10, above upper. As p is less than cdf(2) here, the loop divides it
    // at least once, to 0.5.
    lower = e / 2.0;
    while (p <= cdf(lower) && lower > 1e-300)
      lower /= e;
  }
  for (int i = 0; i < 40 && upper - lower > 1e-4; i++)
  {
    double mid = 0.5 * (lower + upper);
    if (cdf(mid) < p)
      lower = mid;
    else
      upper = mid;
  }
  return 0.5 * (lower + upper);
}

double WeskoRegression::ErrorFunction(double x)
{
  // Squaring loses the sign of x; it is put back below because the error function is odd.
  double value = gammp(0.5, x * x);
  return x < 0.0 ? -value : value;
}

double WeskoRegression::NormalDistribution(double x)
{
  // For x = 1, y * y is 0.5 and gammp gives 0.6827, so the result is 0.8413; x = -1 takes the
  // other branch and gives 0.1587.
  double y = x / std::sqrt(2.0);
  if (y < 0.0)
    return (1.0 - gammp(0.5, y * y)) / 2.0;
  return (gammp(0.5, y * y) + 1.0) / 2.0;
}
