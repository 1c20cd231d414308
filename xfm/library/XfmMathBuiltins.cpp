// Mathematical built-ins: the real functions with their domain messages and
// substitutes, MAX and MIN, the density and angle conversions, and unsigned
// integer division.
#include "foundation/SpecialFunctions.h"
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/runtime/XfmRuntime.h"

#include <cmath>
#include <cstdio>

namespace
{
const double HalfPi = 1.5707963267948966;
const double Pi = 3.141592653589793;

// The value a reciprocal function gives where it is infinite (1 / 0.00001).
const double InfiniteReciprocal = 100000.0;

double RealArg(XfmProcess* p, int index, int argc, XfmStacks& st, const uint8_t* d)
{
  return XfmArgReal(p, index, argc, st, d, nullptr);
}

// Tells of the trouble without ending the built-in: the callers go on to give a substitute value.
void Report(XfmProcess* p, const char* message)
{
  p->runtime->ReportError(p, message, false);
}

// x is within 1e-10 of an odd multiple of pi/2.
bool NearOddHalfPi(double x)
{
  // fmod keeps the sign of its first operand, so r lies between -Pi and Pi, and rounding can leave
  // it near 0 or near either end. For x just under 3*pi/2, r is just under Pi and only the second
  // test catches it.
  double r = std::fmod(x - HalfPi, Pi);
  return std::fabs(r) < 1e-10 || std::fabs(std::fabs(r) - Pi) < 1e-10;
}

// Takes x! as the inverse of the reciprocal gamma function at x + 1, so fractions work too: for x
// = 4 it inverts 1/24 and gives 24.
double Factorial(XfmProcess* p, double x)
{
  // Both limits are themselves allowed. 169! is about 4.3e304, still within a double.
  if (x < -5.0 || x > 169.0)
  {
    Report(p, "Factorial function argument out of range");
    return p->missing;
  }
  double reciprocal = ReciprocalGammaReduced(x + 1.0);
  // 1/gamma is zero where gamma is infinite, which for x means the negative integers; this test
  // keeps the division below from giving infinity.
  if (reciprocal == 0.0)
  {
    Report(p, "Factorial function is infinite");
    return 10000.0;
  }
  return 1.0 / reciprocal;
}

// The functions of one real argument, by id; the caller has handled a
// missing argument.
double Evaluate(XfmProcess* p, int id, double x)
{
  // The ids are the numbers the functions are registered under. A new OneReal id needs a case
  // here, or it gives the missing value without a message.
  switch (id)
  {
  case 1:
  case 2:
    if (x < -1.0 || x > 1.0)
    {
      Report(p, id == 1 ? "ACOS argument not in range -1 to 1" : "ASIN argument not in range -1 to 1");
      return p->missing;
    }
    return id == 1 ? std::acos(x) : std::asin(x);
  case 3: return std::atan(x);
  case 4: return std::cos(x);
  case 5:
    // exp overflows a double only past about 709, so this limit acts well before infinity; 500
    // itself is still computed.
    if (x > 500.0)
    {
      Report(p, "Argument to exp function is too large");
      return 1e20;
    }
    // Very negative arguments become 0 quietly, since exp(-700) is already about 1e-304.
    return x < -700.0 ? 0.0 : std::exp(x);
  case 6: return std::fabs(x);
  case 7:
  case 8:
    if (x <= 0.0)
    {
      Report(p, "attempt to take log of zero or negative");
      return p->missing;
    }
    return id == 7 ? std::log(x) : std::log10(x);
  case 9: return std::sin(x);
  case 10:
    if (x < 0.0)
    {
      Report(p, "Attempt to take square root of negative number");
      return p->missing;
    }
    return std::sqrt(x);
  case 11:
    // Doubles near pi/2 lie about 2e-16 apart, so this is in effect a test for x equal to HalfPi.
    // Other odd multiples, -pi/2 among them, go on to std::tan.
    if (std::fabs(x - HalfPi) < 1e-20)
    {
      Report(p, "TAN function argument = 90 degrees");
      return 1e10;
    }
    return std::tan(x);
  // Radians to degrees, 180 / pi; case 13 is the way back.
  case 12: return x * 57.29577951308232;
  case 13: return x * 0.0174532925199433;
  case 14:
  {
    // Must come before the division: 1 / tan(HalfPi) would leave about 6e-17 instead of a clean 0.
    if (NearOddHalfPi(x))
      return 0.0;
    double t = std::tan(x);
    // Only an exact zero, as at x = 0, takes the substitute; x = 1e-8 still gives about 1e8, which
    // is larger than it.
    if (t == 0.0)
    {
      Report(p, "COT function is infinite");
      return InfiniteReciprocal;
    }
    return 1.0 / t;
  }
  case 15: return std::cosh(x);
  case 16: return std::sinh(x);
  case 17: return std::tanh(x);
  case 20:
  case 21:
  {
    double t = id == 20 ? std::cos(x) : std::sin(x);
    if (t == 0.0)
    {
      Report(p, id == 20 ? "SEC function is infinite" : "CSC function is infinite");
      return InfiniteReciprocal;
    }
    return 1.0 / t;
  }
  case 22: return Factorial(p, x);
  case 31: return std::floor(x);
  case 32: return std::ceil(x);
  // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3, where floor(x + 0.5) alone would
  // give -2.
  case 33: return x >= 0.0 ? std::floor(x + 0.5) : std::ceil(x - 0.5);
  default: return p->missing;
  }
}

// The id is a template argument so that each function gets its own address to register, though
// they share this body.
template <int Id>
void OneReal(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  double x = RealArg(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  // A missing argument is passed on before Evaluate sees it, so it sets off no domain message.
  st.PushR(x == p->missing ? x : Evaluate(p, Id, x));
}

// Keeps the best value so far: MAX of 3, 7, 5 goes 3, 7, 7. One missing argument makes the whole
// result missing. The loop still fetches the arguments after it, and as it reaches them all, no
// XfmDiscardArgs is needed.
template <bool Maximum>
void Extreme(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  double result = RealArg(p, 0, argc, st, d);
  bool missing = false;
  for (int i = 1; i < argc; i++)
  {
    double x = RealArg(p, i, argc, st, d);
    if (missing || x == p->missing || result == p->missing)
    {
      missing = true;
      result = p->missing;
    }
    else if (Maximum ? result < x : result > x)
      result = x;
  }
  st.PushR(result);
}

// Bad input gives the missing value with no message, unlike the domain errors in Evaluate. The
// spread test is written as !(sd > 0.0) so that a NaN is turned away too.
void NormalDensityBuiltin(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  double x = RealArg(p, 0, argc, st, d);
  double mean = RealArg(p, 1, argc, st, d);
  double sd = RealArg(p, 2, argc, st, d);
  XfmDiscardArgs(3, argc, st, d);
  // A density needs a positive spread; sd <= 0 has none.
  if (x == p->missing || mean == p->missing || sd == p->missing || !(sd > 0.0))
    st.PushR(p->missing);
  else
    st.PushR(NormalDensity(x, mean, sd));
}

// RTOPA 24, RTOPD 25, PTORX 26, PTORY 27.
template <int Id>
void TwoReals(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  double a = RealArg(p, 0, argc, st, d);
  double b = RealArg(p, 1, argc, st, d);
  XfmDiscardArgs(2, argc, st, d);
  switch (Id)
  {
  // Only this id tests for missing arguments here; the other three hand a and b to their helpers
  // as they are.
  case 24: st.PushR(a == p->missing || b == p->missing ? p->missing : RectToPolarAngle(a, b)); break;
  case 25: st.PushR(RectToPolarDistance(a, b)); break;
  case 26: st.PushR(PolarToRectX(a, b)); break;
  default: st.PushR(PolarToRectY(a, b)); break;
  }
}

// PTOC and CTOP are the same map.
void CompassPolar(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  double angle = RealArg(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  st.PushR(CompassToPolarAngle(angle));
}

// Reads both operands' bits as unsigned: -1 divided by 2 is 4294967295 / 2 = 2147483647, and -1
// mod 10 is 5. A quotient above 2147483647 comes back as a negative integer.
template <bool Division>
void Unsigned(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int32_t a = XfmArgInteger(p, 0, argc, st, d, nullptr);
  int32_t b = XfmArgInteger(p, 1, argc, st, d, nullptr);
  XfmDiscardArgs(2, argc, st, d);
  if (b == 0)
  {
    // As the integer operators do: a message, then a for a quotient and 0 for a remainder.
    char message[80];
    // The message shows a as a signed number, though the division would take it as unsigned.
    snprintf(message, sizeof message, Division ? "Attempt to divide %ld by 0. " : "Attempt to mod %ld with 0. ",
             (long)a);
    Report(p, message);
    st.PushI(Division ? a : 0);
    return;
  }
  uint32_t ua = (uint32_t)a, ub = (uint32_t)b;
  st.PushI((int32_t)(Division ? ua / ub : ua % ub));
}
} // namespace

// The number and the template argument must agree on each OneReal and TwoReals line: the table
// calls by the first, the body chooses by the second, and a mismatch still compiles.
void XfmInstallMathBuiltins()
{
  XfmRegisterBuiltin(1, OneReal<1>);
  XfmRegisterBuiltin(2, OneReal<2>);
  XfmRegisterBuiltin(3, OneReal<3>);
  XfmRegisterBuiltin(4, OneReal<4>);
  XfmRegisterBuiltin(5, OneReal<5>);
  XfmRegisterBuiltin(6, OneReal<6>);
  XfmRegisterBuiltin(7, OneReal<7>);
  XfmRegisterBuiltin(8, OneReal<8>);
  XfmRegisterBuiltin(9, OneReal<9>);
  XfmRegisterBuiltin(10, OneReal<10>);
  XfmRegisterBuiltin(11, OneReal<11>);
  XfmRegisterBuiltin(12, OneReal<12>);
  XfmRegisterBuiltin(13, OneReal<13>);
  XfmRegisterBuiltin(14, OneReal<14>);
  XfmRegisterBuiltin(15, OneReal<15>);
  XfmRegisterBuiltin(16, OneReal<16>);
  XfmRegisterBuiltin(17, OneReal<17>);
  XfmRegisterBuiltin(18, Extreme<true>);
  XfmRegisterBuiltin(19, Extreme<false>);
  XfmRegisterBuiltin(20, OneReal<20>);
  XfmRegisterBuiltin(21, OneReal<21>);
  XfmRegisterBuiltin(22, OneReal<22>);
  XfmRegisterBuiltin(23, NormalDensityBuiltin);
  XfmRegisterBuiltin(24, TwoReals<24>);
  XfmRegisterBuiltin(25, TwoReals<25>);
  XfmRegisterBuiltin(26, TwoReals<26>);
  XfmRegisterBuiltin(27, TwoReals<27>);
  XfmRegisterBuiltin(28, CompassPolar);
  XfmRegisterBuiltin(29, CompassPolar);
  XfmRegisterBuiltin(31, OneReal<31>);
  XfmRegisterBuiltin(32, OneReal<32>);
  XfmRegisterBuiltin(33, OneReal<33>);
  XfmRegisterBuiltin(684, Unsigned<true>);
  XfmRegisterBuiltin(685, Unsigned<false>);
}
