// Built-in functions: the table and what each computes, with its checks.
#include "nlsq/language/LanguageFunctions.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/Distributions.h"
#include "foundation/SpecialFunctions.h"
#include "nlsq/solver/WeskoRegression.h"

namespace WESKOlib
{
namespace
{
// Finds built-in functions by name and computes them by code. FindFunction yields a table row, and
// ComputeFunction switches on its code, so aliases such as LN and LOG share one calculation. A
// failed check puts a text in *error and returns 0; the caller passes an empty string and tests it
// afterwards. CompileTimeMessage can then swap that text for the wording used while parsing. The
// helpers hold checks shared by several functions, and WithMathError collects error texts that
// special functions leave in shared state.
const bool N = false, Y = true;

// Searched in order; every name occurs once.
const WeskoFunctionEntry functions[] = {
    {"ACOS", 1, 1, N, N, N},       {"ARCCOS", 1, 1, N, N, N},     {"ASIN", 2, 1, N, N, N},
    {"ARCSIN", 2, 1, N, N, N},     {"ATAN", 3, 1, N, N, N},       {"ARCTAN", 3, 1, N, N, N},
    {"COS", 4, 1, N, N, N},        {"EXP", 5, 1, N, N, N},        {"ABS", 6, 1, N, N, N},
    {"FABS", 6, 1, N, N, N},       {"LN", 7, 1, N, N, N},         {"LOG", 7, 1, N, N, N},
    {"LOG10", 8, 1, N, N, N},      {"SIN", 9, 1, N, N, N},        {"SQRT", 10, 1, N, N, N},
    {"TAN", 11, 1, N, N, N},       {"DEG", 12, 1, N, N, N},       {"RAD", 13, 1, N, N, N},
    {"COT", 14, 1, N, N, N},       {"HAV", 15, 1, N, N, N},       {"COSH", 16, 1, N, N, N},
    {"SINH", 17, 1, N, N, N},      {"TANH", 18, 1, N, N, N},      {"NORMAL", 19, 1, N, N, N},
    {"MAX", 20, 2, N, N, N},       {"MIN", 21, 2, N, N, N},       {"STEP", 22, 2, N, N, N},
    {"PULSE", 23, 3, N, N, N},     {"GAMMA", 24, 1, N, N, N},     {"GAMMAI", 25, 1, N, N, N},
    {"SEC", 26, 1, N, N, N},       {"CSC", 27, 1, N, N, N},       {"J0", 28, 1, N, N, N},
    {"J1", 29, 1, N, N, N},        {"JN", 30, 2, N, N, N},        {"Y0", 31, 1, N, N, N},
    {"Y1", 32, 1, N, N, N},        {"YN", 33, 2, N, N, N},        {"CHEBY", 34, 2, N, N, N},
    {"T", 34, 2, N, N, N},         {"FAC", 35, 1, N, N, N},       {"SEL", 36, 4, N, N, N},
    {"EI1", 37, 2, N, N, N},       {"EI2", 38, 2, N, N, N},       {"EIC1", 39, 1, N, N, N},
    {"EIC2", 40, 1, N, N, N},      {"BETAI", 41, 3, N, N, N},     {"GAMMALN", 42, 1, N, N, N},
    {"PAREA", 43, 1, N, N, N},     {"ERF", 44, 1, N, N, N},       {"LOG2", 45, 1, N, N, N},
    {"NPD", 46, 3, N, N, N},       {"RTOPA", 47, 2, N, N, N},     {"RTOPD", 48, 2, N, N, N},
    {"PTORX", 49, 2, N, N, N},     {"PTORY", 50, 2, N, N, N},     {"PTOC", 51, 1, N, N, N},
    {"CTOP", 52, 1, N, N, N},      {"MOD", 53, 2, N, N, N},       {"INT", 54, 1, N, N, N},
    {"FLOOR", 54, 1, N, N, N},     {"CEIL", 55, 1, N, N, N},      {"ROUND", 56, 1, N, N, N},
    {"RANDOM", 57, 0, Y, N, N},    {"PRINTF", 58, -1, Y, Y, N},   {"RETURN", 59, -1, Y, Y, N},
    {"EI1D", 60, 2, N, N, N},      {"EI2D", 61, 2, N, N, N},      {"EIC1D", 62, 1, N, N, N},
    {"EIC2D", 63, 1, N, N, N},     {"ACOSD", 64, 1, N, N, N},     {"ARCCOSD", 64, 1, N, N, N},
    {"ASIND", 65, 1, N, N, N},     {"ARCSIND", 65, 1, N, N, N},   {"ATAND", 66, 1, N, N, N},
    {"ARCTAND", 66, 1, N, N, N},   {"COSD", 67, 1, N, N, N},      {"SIND", 68, 1, N, N, N},
    {"TAND", 69, 1, N, N, N},      {"COTD", 70, 1, N, N, N},      {"HAVD", 71, 1, N, N, N},
    {"SECD", 72, 1, N, N, N},      {"CSCD", 73, 1, N, N, N},      {"RTOPAD", 74, 2, N, N, N},
    {"PTORXD", 75, 2, N, N, N},    {"PTORYD", 76, 2, N, N, N},    {"PTOCD", 77, 1, N, N, N},
    {"CTOPD", 78, 1, N, N, N},     {"GAMMP", 79, 2, N, N, N},     {"INTEGRAL", 80, 4, Y, N, Y},
    {"INTEGRATE", 80, 4, Y, N, Y}, {"ARRAYSIZE", 81, 2, N, Y, N}, {"GAMMAPDF", 82, 4, N, N, N},
    {"INCOMPLETEGAMMA", 83, 2, N, N, N}, {"ASINH", 84, 1, N, N, N}, {"ACOSH", 85, 1, N, N, N},
    {"ATANH", 86, 1, N, N, N},     {"SIN3", 87, 3, N, N, N},      {"COS3", 88, 3, N, N, N},
    {"VARMEAN", 89, 1, N, N, Y},   {"VARSTDDEV", 90, 1, N, N, Y}, {"VARMIN", 91, 1, N, N, Y},
    {"VARMAX", 92, 1, N, N, Y},
};

const double HalfPi = 1.5707963267948966;
// The degree variants scale their argument by ToRadians or their result by ToDegrees: ASIND(1) is
// 1.5707963 * 57.2957795 = 90.
const double ToRadians = 0.0174532925199433;
const double ToDegrees = 57.29577951308232;

// The format must hold exactly one floating conversion, for v; a text longer than 199 characters
// is cut off. Checks that show two values or an integer build their text themselves.
std::string Message(const char* format, double v)
{
  char buffer[200];
  snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

// Runs a special function of the foundation and turns the error text it
// composed (if any) into the call's error.
template <typename F>
double WithMathError(F compute, std::string* error)
{
  // Cleared first so that a text left by an earlier calculation is not blamed on this one, and
  // again at the end so that this one does not leak into the next. The text is copied in between,
  // before the second call.
  ClearMathError();
  double value = compute();
  const char* text = GetLastMathError();
  if (text != nullptr && text[0] != '\0')
  {
    std::string message = text;
    // Keeps the bare sentence: "Error: bad modulus" followed by a newline becomes "bad modulus".
    if (message.compare(0, 7, "Error: ") == 0)
      message.erase(0, 7);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
      message.pop_back();
    *error = message;
  }
  ClearMathError();
  // The computed value is handed back even after an error, so a caller has to judge by *error and
  // not by the number.
  return value;
}

// The arc sine and cosine with their small tolerance at the range ends.
double ArcSineOrCosine(bool cosine, double x, const char* format, std::string* error)
{
  // Rounding can push a computed sine or cosine just past 1: 1.00000005 is taken as 1, while
  // 1.0000001 and beyond is an error.
  if (x > 1 && x < 1.0000001)
    x = 1;
  if (x < -1 && x > -1.0000001)
    x = -1;
  if (x > 1 || x < -1)
  {
    *error = Message(format, x);
    return 0;
  }
  return cosine ? std::acos(x) : std::asin(x);
}

double Tangent(double x, const char* message, std::string* error)
{
  if (std::fabs(x - HalfPi) < 1e-20)
  {
    *error = message;
    return 0;
  }
  return std::tan(x);
}

double Cotangent(double x, const char* message, std::string* error)
{
  if (std::fabs(std::fmod(x, HalfPi)) < 1e-10)
    return 0;
  double t = std::tan(x);
  if (t == 0)
  {
    *error = message;
    return 0;
  }
  return 1 / t;
}

// Shared by the secant and cosecant variants, which pass in the cosine or sine: CSC(0) arrives
// with d = 0 and gets the message. Only an exact 0 is caught; a tiny d gives a very large result.
double Reciprocal(double d, const char* message, std::string* error)
{
  if (d == 0)
  {
    *error = message;
    return 0;
  }
  return 1 / d;
}

// GAMMA (and FAC through a + 1) as 1 over the reciprocal gamma function.
double Gamma(double a, double low, double high, const char* rangeFormat, const char* infinite,
             double argument, std::string* error)
{
  // argument is what the user passed and what the message shows, while a goes to the reciprocal.
  // For FAC they differ by one: FAC(5) checks 5 against -5 to 169, then takes a = 6 and returns
  // 120.
  if (argument < low || argument > high)
  {
    *error = Message(rangeFormat, argument);
    return 0;
  }
  double r = ReciprocalGamma(a);
  // The reciprocal gamma function is 0 where gamma has a pole, at 0 and the negative whole
  // numbers; FAC(-1), with a = 0, is such a case.
  if (r == 0)
  {
    *error = infinite;
    return 0;
  }
  return 1 / r;
}

// which selects both the message and the function: 0 for Y0, 1 for Y1, 2 for YN. order matters
// only for YN and loses its fraction in the cast. These functions fall to minus infinity at 0,
// hence the check on x.
double BesselSecondKind(int which, double order, double x, std::string* error)
{
  if (x <= 0)
  {
    static const char* const formats[] = {"Argument to Y0 function is negative or zero: %lG",
                                          "Argument to Y1 function is negative or zero: %lG",
                                          "Argument to YN function is negative or zero: %lG"};
    *error = Message(formats[which], x);
    return 0;
  }
  if (which == 0)
    return y0(x);
  if (which == 1)
    return y1(x);
  return yn(static_cast<int>(order), x);
}

// The Chebyshev coefficients of the inverse hyperbolic sine and tangent
// series: asinh(x) = x (1 + S(2x^2 - 1)) on |x| <= 1 and
// atanh(x) = x (1 + S(8x^2 - 1)) on |x| <= 0.5.
const double AsinhSeries[20] = {
    -0.12820039911738187,  -0.058811761189951769, 0.0047274654322124799,
    -0.00049383631626535873, 5.850620705856015e-5, -7.4669983289385683e-6,
    1.0011693583566087e-6, -1.3903543858283894e-7, 1.9823169482057345e-8,
    -2.8847468408299423e-9, 4.2672964739638607e-10, -6.3976093006613144e-11,
    9.6991753216186616e-12, -1.4844153877491387e-12, 2.2903698570706875e-13,
    -3.5591182476542417e-14, 5.5660488265019911e-15, -8.7861102853159656e-16,
    1.4547659767986896e-16, -1.5757148023174605e-17};
// The calls of ChebyshevSeries write out the table lengths, 20 and 15, so a table and its call
// must change together.
const double AtanhSeries[15] = {
    0.094395102393195495,   0.049198437055786161,   0.0021025935224554338,
    0.00010735544497760962, 5.9782672492915713e-6,  3.5050620309336255e-7,
    2.126374343737138e-8,   1.321694532954569e-9,   8.3658755339209657e-11,
    5.3705038194028482e-12, 3.4867134694023768e-13, 2.2851027908812503e-14,
    1.5036643529396355e-15, 9.1615531663742387e-17, 6.1539891103814903e-18};

// About the spacing of doubles at 1. Its square root, about 1.5e-8, and the inverse of that, about
// 6.7e7, mark where the functions below can switch to a shorter formula.
const double Epsilon = 2.2204e-16;
} // namespace

// The comparison is exact, so the name must already be in capitals, as ParseCall makes it. The
// result points into the static table and must not be freed; an unknown name gives null.
const WeskoFunctionEntry* FindFunction(const std::string& upperName)
{
  for (const WeskoFunctionEntry& row : functions)
    if (upperName == row.name)
      return &row;
  return nullptr;
}

// Sums the series from the last term back by Clenshaw's recurrence, without computing the
// polynomials themselves. c[0] counts half: for n = 2 the loop ends with b0 = 2 * x * c[1] + c[0]
// and b2 = 0, so the result is c[0] / 2 + c[1] * x. x has to lie between -1 and 1.
double ChebyshevSeries(double x, const double* c, int n)
{
  double b0 = 0, b1 = 0, b2 = 0;
  for (int i = n - 1; i >= 0; i--)
  {
    b2 = b1;
    b1 = b0;
    b0 = 2 * x * b1 - b2 + c[i];
  }
  return (b0 - b2) / 2;
}

// Works on |x| and restores the sign at the end, since for a large negative x the sum x + sqrt(x *
// x + 1) would cancel nearly all its digits.
double InverseHyperbolicSine(double x)
{
  static const double sqrtEps = std::sqrt(Epsilon);
  static const double large = 1 / sqrtEps;
  double y = std::fabs(x);
  double value;
  if (y <= 1)
  {
    // This close to 0 the next term, x^3 / 6, is too small to alter a double.
    if (y <= sqrtEps)
      return x;
    return x * (1 + ChebyshevSeries(2 * x * x - 1, AsinhSeries, 20));
  }
  // Beyond large the 1 under the root no longer counts: the sum is 2 * y, and its logarithm is
  // log(y) plus log(2), the constant below. This also avoids an overflow of y * y for huge y.
  if (y < large)
    value = std::log(y + std::sqrt(y * y + 1));
  else
    value = std::log(y) + 0.6931471805599452862;
  return x < 0 ? -value : value;
}

// Defined from 1 upwards, where x = 1 gives log(1 + 0) = 0. Large x uses the same shortcut as
// InverseHyperbolicSine.
double InverseHyperbolicCosine(double x)
{
  static const double large = 1 / std::sqrt(Epsilon);
  if (x < large)
    return std::log(x + std::sqrt(x * x - 1));
  return std::log(x) + 0.6931471805599452862;
}

double InverseHyperbolicTangent(double x)
{
  // At this bound x * x / 3, the relative size of the first correction, is about 2.2e-16, so x
  // itself is accurate enough below it.
  static const double small = std::sqrt(6.6612e-16);
  double y = std::fabs(x);
  if (y <= small)
    return x;
  // For these x the argument 8 * x * x - 1 runs from -1 to 1, the range the series needs; at 0.5
  // it is exactly 1.
  if (y <= 0.5)
    return x * (1 + ChebyshevSeries(8 * x * x - 1, AtanhSeries, 15));
  // Used only away from 0, because near 0 the quotient is close to 1 and its logarithm loses
  // digits. For x = 0.8 it is log(1.8 / 0.2) / 2 = log(9) / 2, about 1.0986.
  return std::log((1 + x) / (1 - x)) / 2;
}

// The result depends on the code and the arguments alone, which is what lets FoldConstants call
// this during parsing. a must hold as many values as the function reads; n is not consulted, as
// ParseCall has checked the count.
double ComputeFunction(int code, const double* a, int n, std::string* error)
{
  (void)n;
  switch (code)
  {
  case 1: return ArcSineOrCosine(true, a[0], "ACOS argument %lG not in range -1 to 1", error);
  case 2: return ArcSineOrCosine(false, a[0], "ASIN argument %lG not in range -1 to 1", error);
  case 3: return std::atan(a[0]);
  case 4: return std::cos(a[0]);
  case 5:
    // The upper limit keeps the result far from overflow. Below -700 the true value is under
    // 1e-304 and 0 is returned outright.
    if (a[0] > 500)
    {
      *error = Message("Argument to exp function is too large (%lG)", a[0]);
      return 0;
    }
    return a[0] < -700 ? 0 : std::exp(a[0]);
  case 6: return std::fabs(a[0]);
  case 7:
  case 8:
    if (a[0] <= 0)
    {
      *error = Message("Attempt to take log of zero or negative: %lG", a[0]);
      return 0;
    }
    return code == 7 ? std::log(a[0]) : std::log10(a[0]);
  case 9: return std::sin(a[0]);
  case 10:
    if (a[0] < 0)
    {
      // Slightly negative arguments count as rounding noise: -1e-8 gives 0, while -1e-6 is an
      // error.
      if (a[0] > -1e-7)
        return 0;
      *error = Message("Attempt to take square root of negative number: %lG", a[0]);
      return 0;
    }
    return std::sqrt(a[0]);
  case 11: return Tangent(a[0], "TAN function argument = 90 degrees", error);
  case 12: return a[0] * ToDegrees;
  case 13: return a[0] * ToRadians;
  case 14: return Cotangent(a[0], "COT function is infinite", error);
  case 15: return (1 - std::cos(a[0])) / 2;
  case 16: return std::cosh(a[0]);
  case 17:
    // sinh(710) still fits in a double, sinh(711) does not.
    if (a[0] > 710 || a[0] < -710)
    {
      *error = Message(a[0] > 0 ? "Argument to sinh function is too large: %lG"
                                : "Argument to sinh function is too small: %lG",
                       a[0]);
      return 0;
    }
    return std::sinh(a[0]);
  case 18: return std::tanh(a[0]);
  // The standard normal density: NORMAL(0) is 1 / 2.506628275, about 0.3989.
  case 19: return std::exp(-0.5 * a[0] * a[0]) / 2.506628275;
  case 20: return a[0] > a[1] ? a[0] : a[1];
  case 21: return a[0] < a[1] ? a[0] : a[1];
  // STEP(a, x) becomes 1 as soon as x reaches a. PULSE in the next case includes both its ends as
  // well: PULSE(1, 3, 3) is 1.
  case 22: return a[0] <= a[1] ? 1 : 0;
  case 23: return a[0] <= a[1] && a[1] <= a[2] ? 1 : 0;
  case 24:
    return Gamma(a[0], -4, 170, "Gamma function argument out of range: %lG",
                 "Gamma function is infinite", a[0], error);
  case 25:
    // The reciprocal itself is the answer here, so a pole of gamma gives an ordinary 0 and needs
    // no message, unlike in GAMMA.
    if (a[0] < -4 || a[0] > 170)
    {
      *error = Message("Gammai function argument out of range: %lG", a[0]);
      return 0;
    }
    return ReciprocalGamma(a[0]);
  case 26: return Reciprocal(std::cos(a[0]), "SEC function is infinite", error);
  case 27: return Reciprocal(std::sin(a[0]), "CSC function is infinite", error);
  case 28: return j0(a[0]);
  case 29: return j1(a[0]);
  // The order is cut to a whole number: JN(2.7, x) uses order 2.
  case 30: return jn(static_cast<int>(a[0]), a[1]);
  case 31: return BesselSecondKind(0, 0, a[0], error);
  case 32: return BesselSecondKind(1, 0, a[0], error);
  case 33: return BesselSecondKind(2, a[0], a[1], error);
  case 34:
  {
    // A little allowance so that an order computed as 2.9999999 is 3.
    long order = static_cast<long>(a[0] + 0.00001);
    // The order is passed on as unsigned, so a negative one must be stopped first or it would turn
    // into a huge number. -0.5 has already been truncated to 0 and passes.
    if (order < 0)
    {
      char buffer[100];
      snprintf(buffer, sizeof buffer, "Arg 1 (order) negative for Chebyshev function: %ld", order);
      *error = buffer;
      return 0;
    }
    return ChebyshevT(static_cast<unsigned>(order), a[1]);
  }
  case 35:
    return Gamma(a[0] + 1, -5, 169, "Factorial function argument out of range: %lG",
                 "Factorial function is infinite", a[0], error);
  // Equal first arguments select the fourth: SEL(1, 2, 10, 20) is 10, SEL(2, 2, 10, 20) is 20.
  case 36: return a[0] < a[1] ? a[2] : a[3];
  case 37: return WithMathError([&] { return EllipticF(a[0], a[1]); }, error);
  case 38: return WithMathError([&] { return EllipticEIncomplete(a[0], a[1]); }, error);
  case 39: return WithMathError([&] { return EllipticK(a[0]); }, error);
  case 40: return WithMathError([&] { return EllipticE(a[0]); }, error);
  case 41:
    // The user writes x first, while IncompleteBeta takes it last. The chain reports only the
    // first bad argument, and its failures share the return 0 below.
    if (a[0] < 0 || a[0] > 1)
      *error = Message("Invalid x value for BETAI function: %lG", a[0]);
    else if (a[1] <= 0)
      *error = Message("Invalid a argument for BETAI function: %lG", a[1]);
    else if (a[2] <= 0)
      *error = Message("Invalid b argument for BETAI function: %lG", a[2]);
    else
      return IncompleteBeta(a[1], a[2], a[0]);
    return 0;
  case 42:
    if (a[0] <= 0)
    {
      *error = Message("Invalid argument to gammln function: %lG", a[0]);
      return 0;
    }
    return gammln(a[0]);
  case 43:
  {
    // p is the probability that a standard normal value lies within |x| of 0, and half of it is
    // added to or taken from one half. For x = 1, p is about 0.6827 and the area 0.8413; for x =
    // -1 the area is 0.1587.
    double p = WithMathError([&] { return ::gammp(0.5, a[0] * a[0] / 2); }, error);
    return a[0] >= 0 ? (1 + p) / 2 : (1 - p) / 2;
  }
  case 44: return std::erf(a[0]);
  case 45:
    if (a[0] <= 0)
    {
      *error = Message("attempt to take log2 of zero or negative: %lG", a[0]);
      return 0;
    }
    // The factor is 1 / ln 2: LOG2(8) is 2.07944 * 1.442695 = 3.
    return std::log(a[0]) * 1.442695040888963165;
  case 46: return NormalDensity(a[0], a[1], a[2]);
  case 47: return RectToPolarAngle(a[0], a[1]);
  case 48: return RectToPolarDistance(a[0], a[1]);
  case 49: return PolarToRectX(a[0], a[1]);
  case 50: return PolarToRectY(a[0], a[1]);
  case 51: return PolarToCompassAngle(a[0]);
  case 52: return CompassToPolarAngle(a[0]);
  case 53:
    if (a[1] == 0)
    {
      *error = "Modulo 0 attempted";
      return 0;
    }
    // The result takes the sign of the dividend: MOD(-7, 3) is -1.
    return std::fmod(a[0], a[1]);
  // INT shares this code with FLOOR, so it goes down and not towards zero: INT(-2.5) is -3.
  case 54: return std::floor(a[0]);
  case 55: return std::ceil(a[0]);
  // Halves go away from zero: 2.5 becomes floor(3.0) = 3 and -2.5 becomes ceil(-3.0) = -3.
  case 56: return a[0] >= 0 ? std::floor(a[0] + 0.5) : std::ceil(a[0] - 0.5);
  case 64:
    // After an error the helper returns 0, which the scaling leaves at 0.
    return ArcSineOrCosine(true, a[0], "ACOSD argument %lG not in range -1 to 1", error) *
           ToDegrees;
  case 65:
    return ArcSineOrCosine(false, a[0], "ASIND argument %lG not in range -1 to 1", error) *
           ToDegrees;
  case 66: return std::atan(a[0]) * ToDegrees;
  case 67: return std::cos(a[0] * ToRadians);
  case 68: return std::sin(a[0] * ToRadians);
  case 69: return Tangent(a[0] * ToRadians, "TAND function argument = 90 degrees", error);
  case 70: return Cotangent(a[0] * ToRadians, "COTD function is infinite", error);
  case 71: return (1 - std::cos(a[0] * ToRadians)) / 2;
  case 72: return Reciprocal(std::cos(a[0] * ToRadians), "SECD function is infinite", error);
  case 73: return Reciprocal(std::sin(a[0] * ToRadians), "CSCD function is infinite", error);
  case 79:
    if (a[0] <= 0 || a[1] < 0)
    {
      *error = "Invalid arguments for gammp function";
      return 0;
    }
    return WithMathError([&] { return ::gammp(a[0], a[1]); }, error);
  case 82:
    // The arguments are checked in the order 2, 1, 4, and the first bad one supplies the message.
    if (a[1] <= 0)
      *error = Message("GammaPDF arg2 <= 0 (%lg)", a[1]);
    else if (a[0] < a[2])
    {
      char buffer[200];
      snprintf(buffer, sizeof buffer, "GammaPDF arg1 (%lg) < arg3 (%lg)", a[0], a[2]);
      *error = buffer;
    }
    else if (a[3] <= 0)
      *error = Message("GammaPDF arg 4 (scale) <= 0: %lg", a[3]);
    else
      return GammaDensity(a[0], a[1], a[2], a[3]);
    return 0;
  case 83: return WeskoRegression::IncompleteGammaIgam(a[0], a[1]);
  case 84: return InverseHyperbolicSine(a[0]);
  case 85: return InverseHyperbolicCosine(a[0]);
  case 86: return InverseHyperbolicTangent(a[0]);
  // SIN3 and COS3 subtract the third argument from the first and multiply by the second: COS3(5,
  // 2, 5) is cos(2 * 0) = 1.
  case 87: return std::sin(a[1] * (a[0] - a[2]));
  case 88: return std::cos(a[1] * (a[0] - a[2]));
  default: *error = "Unknown function"; return 0;
  }
}

// Call it only after ComputeFunction has failed with the same code and arguments, for it does not
// test again whether they are valid. The codes listed get a fixed text without the value; others
// keep the run-time text, so the message for ACOS(2) still shows the 2.
std::string CompileTimeMessage(int code, const double* a, const std::string& runTimeError)
{
  switch (code)
  {
  case 7: return "Attempt to take log of negative or zero value";
  case 8: return "Attempt to take log10 of negative or zero value";
  case 45: return "Attempt to take log of negative or zero number";
  case 10: return "Attempt to take square root of negative number";
  case 31:
  case 32:
  case 33: return "Argument to Bessel function is negative or zero";
  case 24:
  case 25: return "Gamma function argument out of range";
  case 35:
    // Tells the two failures of FAC apart: FAC(200) is out of range and gets the first text, while
    // a pole within the range, as at FAC(-1), gets the second.
    return a[0] < -5 || a[0] > 169 ? "Invalid argument to factorial function"
                                   : "Invalid argument to inverse gamma function";
  case 26: return "Invalid argument to secent function";
  case 27: return "Invalid argument to cosecant function";
  case 14: return "Invalid argument to cotangent function";
  case 72: return "Invalid argument to SECD function";
  case 73: return "Invalid argument to CSCD function";
  case 70: return "Invalid argument to COTD function";
  case 41:
    // Follows the order of the checks in ComputeFunction; once x and a are good, only b can have
    // failed.
    if (a[0] < 0 || a[0] > 1)
      return "Invalid x value for BETAI function";
    return a[1] <= 0 ? "Invalid a argument for BETAI function" : "Invalid b argument for BETAI function";
  case 42: return "Invalid argument to gammln function";
  case 79: return "Invalid arguments for gammp function";
  default: return runTimeError;
  }
}
} // namespace WESKOlib
