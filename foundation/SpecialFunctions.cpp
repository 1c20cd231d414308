// Gamma, Chebyshev, Legendre, elliptic, density and angle functions.
#include "foundation/SpecialFunctions.h"

#include <cmath>

#include "foundation/Distributions.h"

namespace
{
const double Pi = 3.14159265358979323846;
const double TwoPi = 2.0 * Pi;
const double HalfPi = 0.5 * Pi;

// Taylor coefficients c_1 ... c_26 of 1/Gamma(x) = sum c_k x^k.
const double ReciprocalGammaSeries[26] = {
    1.0000000000000000,  0.5772156649015329,  -0.6558780715202538, -0.0420026350340952,
    0.1665386113822915,  -0.0421977345555443, -0.0096219715278770, 0.0072189432466630,
    -0.0011651675918591, -0.0002152416741149, 0.0001280502823882,  -0.0000201348547807,
    -0.0000012504934821, 0.0000011330272320,  -0.0000002056338417, 0.0000000061160950,
    0.0000000050020075,  -0.0000000011812746, 0.0000000001043427,  0.0000000000077823,
    -0.0000000000036968, 0.0000000000005100,  -0.0000000000000206, -0.0000000000000054,
    0.0000000000000014,  0.0000000000000001};

// Beyond this argument 1/Gamma(x) is below the smallest double, so the
// recurrence would only multiply its way to infinity.
const double ReciprocalGammaZeroFrom = 180.0;

// Relative tolerance of the complete elliptic integral's iteration.
const double CelTolerance = 3e-8;

// Relative tolerance and underflow guard of the incomplete elliptic
// integral's iteration.
const double El2Tolerance = 3e-8;
const double El2Tiny = 1e-16;

// The iterations converge quadratically; this many rounds only stops
// arguments that are not numbers.
const int EllipticRounds = 100;

// Smallest complementary modulus the incomplete integrals use.
const double MinIncompleteKc = 1e-14;

// The complementary modulus sqrt(1 - sin^2 alpha), at least minimum; an
// alpha where 1 - sin^2 alpha is negative composes invalidText.
double ComplementaryModulus(double alpha, const char* invalidText, double minimum)
{
  double sine = std::sin(alpha);
  double s = 1.0 - sine * sine;
  if (s < 0.0)
    ComposeMathError(invalidText, alpha);
  double kc = std::sqrt(s);
  return kc < minimum ? minimum : kc;
}

// Brings an angle into [0, 2 pi).
double WrapAngle(double angle)
{
  angle = std::fmod(angle, TwoPi);
  if (angle < 0.0)
    angle += TwoPi;
  if (angle >= TwoPi)
    angle -= TwoPi;
  return angle;
}
} // namespace

double ReciprocalGamma(double x)
{
  if (x > ReciprocalGammaZeroFrom)
    return 0.0;
  double f = 1.0;
  while (x > 2.0)
  {
    x -= 1.0;
    f *= x;
  }
  double sum = 0.0;
  for (int k = 25; k >= 0; k--)
    sum = (sum + ReciprocalGammaSeries[k]) * x;
  return sum / f;
}

double ReciprocalGammaReduced(double x)
{
  if (x > ReciprocalGammaZeroFrom)
    return 0.0;
  // Far below 0 the product overflows, and the steps up would not end.
  if (x < -ReciprocalGammaZeroFrom)
    return std::nan("");
  // 1/Gamma(x) = (x - 1) / Gamma(x - 1) going down, x / Gamma(x + 1) going up.
  double divisor = 1.0;
  double factor = 1.0;
  while (x > 1.0)
  {
    x -= 1.0;
    divisor *= x;
  }
  while (x < 0.0)
  {
    factor *= x;
    x += 1.0;
  }
  double sum = 0.0;
  for (int k = 25; k >= 0; k--)
    sum = (sum + ReciprocalGammaSeries[k]) * x;
  return sum * factor / divisor;
}

double ChebyshevT(unsigned n, double x)
{
  double x2 = x * x;
  switch (n)
  {
  case 0:
    return 1.0;
  case 1:
    return x;
  case 2:
    return 2.0 * x2 - 1.0;
  case 3:
    return (4.0 * x2 - 3.0) * x;
  case 4:
    return (8.0 * x2 - 8.0) * x2 + 1.0;
  default:
    break;
  }
  double previous = (4.0 * x2 - 3.0) * x;
  double current = (8.0 * x2 - 8.0) * x2 + 1.0;
  for (unsigned k = 5; k <= n; k++)
  {
    double next = 2.0 * x * current - previous;
    previous = current;
    current = next;
  }
  return current;
}

double AssociatedLegendre(int l, int m, double x)
{
  double pmm = 1.0;
  double root = std::sqrt((1.0 - x) * (1.0 + x));
  for (int i = 1; i <= m; i++)
    pmm *= -(2.0 * i - 1.0) * root;
  if (l == m)
    return pmm;
  double pmmp1 = x * (2.0 * m + 1.0) * pmm;
  if (l == m + 1)
    return pmmp1;
  if (l < m)
    return 1.0;
  double pll = pmmp1;
  for (int ll = m + 2; ll <= l; ll++)
  {
    pll = (x * (2.0 * ll - 1.0) * pmmp1 - (ll + m - 1.0) * pmm) / (ll - m);
    pmm = pmmp1;
    pmmp1 = pll;
  }
  return pll;
}

double BulirschCel(double kc, double p, double a, double b)
{
  // A complementary modulus of 0 puts the pole of the integrand on the
  // interval's end: the integral diverges and the iteration never settles.
  if (kc == 0.0)
    return HUGE_VAL;
  double qc = std::fabs(kc);
  double e = qc;
  double em = 1.0;
  if (p > 0.0)
  {
    p = std::sqrt(p);
    b /= p;
  }
  else
  {
    double f = qc * qc;
    double q = 1.0 - f;
    double g = 1.0 - p;
    f -= p;
    q *= b - a * p;
    p = std::sqrt(f / g);
    a = (a - b) / g;
    b = -q / (g * g * p) + a * p;
  }
  for (int round = 0; round < EllipticRounds; round++)
  {
    double f = a;
    a += b / p;
    double g = e / p;
    b += f * g;
    b += b;
    p += g;
    g = em;
    em += qc;
    if (std::fabs(g - qc) <= g * CelTolerance)
      break;
    qc = 2.0 * std::sqrt(e);
    e = qc * em;
  }
  return HalfPi * (b + a * em) / (em * (em + p));
}

double BulirschEl2(double x, double kc, double a, double b)
{
  if (x == 0.0)
    return 0.0;
  // The iteration does not settle for kc = 0; the smallest complementary
  // modulus the incomplete integrals use gives the same value to double
  // precision for every finite x.
  if (kc == 0.0)
    kc = MinIncompleteKc;
  double c = x * x;
  double d = 1.0 + c;
  double p = std::sqrt((1.0 + c * kc * kc) / d);
  d = x / d;
  c = d / (2.0 * p);
  double z = a - b;
  double i = a;
  a = 0.5 * (b + a);
  double y = std::fabs(1.0 / x);
  double f = 0.0;
  int l = 0;
  double em = 1.0;
  double qc = std::fabs(kc);
  double e = 0.0;
  for (int round = 0; round < EllipticRounds; round++)
  {
    b = i * qc + b;
    e = em * qc;
    double g = e / p;
    d = f * g + d;
    f = c;
    i = a;
    p = g + p;
    c = 0.5 * (d / p + c);
    g = em;
    em = qc + em;
    a = 0.5 * (b / em + a);
    y = -e / y + y;
    if (y == 0.0)
      y = std::sqrt(e) * El2Tiny;
    if (!(std::fabs(g - qc) > El2Tolerance * g))
      break;
    qc = 2.0 * std::sqrt(e);
    l += l;
    if (y < 0.0)
      l += 1;
  }
  if (y < 0.0)
    l += 1;
  e = (std::atan(em / y) + Pi * l) * a / em;
  if (x < 0.0)
    e = -e;
  return e + c * z;
}

double EllipticK(double alpha)
{
  double sine = std::sin(alpha);
  double s = 1.0 - sine * sine;
  if (s <= 0.0)
  {
    ComposeMathError("Error: Invalid argument to EIC1 function: %lG\n", alpha);
    return HUGE_VAL;
  }
  return BulirschCel(std::sqrt(s), 1.0, 1.0, 1.0);
}

double EllipticE(double alpha)
{
  double kc = ComplementaryModulus(alpha, "Error: Invalid argument to EIC2 function: %lG\n", 1e-15);
  return BulirschCel(kc, 1.0, 1.0, kc * kc);
}

double EllipticF(double alpha, double phi)
{
  double kc = ComplementaryModulus(alpha, "Error: Invalid first argument to EI1 function: %lG\n",
                                   MinIncompleteKc);
  if (phi >= HalfPi)
    return EllipticK(alpha);
  return BulirschEl2(std::tan(phi), kc, 1.0, 1.0);
}

double EllipticEIncomplete(double alpha, double phi)
{
  double kc = ComplementaryModulus(alpha, "Error: Invalid first argument to EI2 function: %lG\n",
                                   MinIncompleteKc);
  if (phi >= HalfPi)
    return EllipticE(alpha);
  return BulirschEl2(std::tan(phi), kc, 1.0, kc * kc);
}

double NormalDensity(double x, double mu, double sigma)
{
  double d = x - mu;
  return std::exp(-d * d / (2.0 * sigma * sigma)) / (sigma * std::sqrt(TwoPi));
}

double RectToPolarAngle(double x, double y) { return WrapAngle(HalfPi - std::atan2(x, y)); }

double RectToPolarDistance(double x, double y) { return std::sqrt(x * x + y * y); }

double PolarToRectX(double angle, double radius) { return radius * std::cos(angle); }

double PolarToRectY(double angle, double radius) { return radius * std::sin(angle); }

double CompassToPolarAngle(double angle) { return WrapAngle(HalfPi - angle); }

double ArcTanRatio(double a, double b)
{
  if (a == 0.0)
    return 0.0;
  if (b == 0.0)
    return a > 0.0 ? HalfPi : -HalfPi;
  return std::atan(a / b);
}
