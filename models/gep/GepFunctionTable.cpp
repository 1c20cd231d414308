// The rows of the GEP function table and the arithmetic of every function.
#include "models/gep/GepFunctionTable.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "models/gep/GepEvaluate.h"
#include "models/gep/GepRewriteRules.h"

namespace
{
// Short names for the Kind column, so that each table row stays on one line.
const int OP = GEP_KIND_OPERATOR;
const int FN = GEP_KIND_FUNCTION;
const int CN = GEP_KIND_CONSTANT;
// Evaluate entry shared by the rows that name it; IntPow is the one row with a different routine,
// and the remaining rows hold nullptr there.
const GepEvaluateRoutine OWN = EvaluateGepOwnRow;
} // namespace

// clang-format off
const GepFunction GepFunctions[GepFunctionCount + 1] = {
  {"Addition", "+", GEP_ADD, OP, OWN, SimplifyGepAddition, 2, 1, 4, "(a+b)"},
  {"Subtraction", "-", GEP_SUB, OP, OWN, SimplifyGepSubtraction, 2, 1, 4, "(a-b)"},
  {"Multiplication", "*", GEP_MUL, OP, OWN, SimplifyGepMultiplication, 2, 1, 4, "(a*b)"},
  {"Division", "/", GEP_DIV, OP, OWN, SimplifyGepDivision, 2, 1, 4, "(a/b)"},
  {"Negation", "-", GEP_NEG, OP, OWN, SimplifyGepNegation, 1, 0, 4, "-a"},
  {"Inverse(a)", "Inverse", GEP_INVERSE, FN, nullptr, SimplifyGepInverse, 1, 0, 4, "1/a"},
  {"Sqrt", "Sqrt", GEP_SQRT, FN, OWN, SimplifyGepSqrt, 1, 0, 4, "sqrt(a)"},
  {"AND(a,b)", "&", GEP_AND, OP, OWN, SimplifyGepAnd, 2, 1, 4, "if (a != 0 AND b != 0) then 1 else 0"},
  {"OR(a,b)", "|", GEP_OR, OP, OWN, SimplifyGepOr, 2, 1, 4, "if (a != 0 OR b != 0) then 1 else 0"},
  {"NOT(a)", "!", GEP_NOT, OP, OWN, SimplifyGepNot, 1, 0, 4, "if (a == 0) then 1 else 0"},
  {"NAND(a,b)", "nand", GEP_NAND, FN, nullptr, SimplifyGepNand, 2, 1, 4, "if (a != 0 AND b != 0) then 0 else 1"},
  {"NOR(a,b)", "nor", GEP_NOR, FN, nullptr, SimplifyGepNor, 2, 1, 4, "if (a OR b) then 0 else 1"},
  {"XOR(a,b)", "xor", GEP_XOR, FN, nullptr, SimplifyGepXor, 2, 1, 4, "if (a OR b) AND NOT (a AND b) then 1 else 0"},
  {"Sin(x)", "sin", GEP_SIN, FN, OWN, SimplifyGepSin, 1, 0, 4, "sin(x)"},
  {"Sin3(x,a,b)", "sin3", GEP_SIN3, FN, nullptr, nullptr, 3, 0, 4, "sin(a*(x-b))"},
  {"Cos(x)", "cos", GEP_COS, FN, OWN, SimplifyGepCos, 1, 0, 4, "cos(x)"},
  {"Cos3(x,a,b)", "cos3", GEP_COS3, FN, nullptr, nullptr, 3, 0, 4, "cos(a*(x-b))"},
  {"Tan(x)", "tan", GEP_TAN, FN, OWN, nullptr, 1, 0, 4, "tan(x)"},
  {"Cot(x)", "cot", GEP_COT, FN, nullptr, nullptr, 1, 0, 4, "cotangent(x)"},
  {"Sec(x)", "sec", GEP_SEC, FN, nullptr, nullptr, 1, 0, 4, "secant(x)"},
  {"Csc(x)", "csc", GEP_CSC, FN, nullptr, nullptr, 1, 0, 4, "cosecant(x)"},
  {"ASin(x)", "asin", GEP_ASIN, FN, OWN, nullptr, 1, 0, 4, "arc sin(x)"},
  {"ACos(x)", "acos", GEP_ACOS, FN, OWN, nullptr, 1, 0, 4, "arc cos(x)"},
  {"ATan(x)", "atan", GEP_ATAN, FN, OWN, nullptr, 1, 0, 4, "arc tan(x)"},
  {"Sinh(x)", "sinh", GEP_SINH, FN, nullptr, nullptr, 1, 0, 4, "hyperbolic sin(x)"},
  {"Cosh(x)", "cosh", GEP_COSH, FN, nullptr, nullptr, 1, 0, 4, "hyperbolic cos(x)"},
  {"Tanh(x)", "tanh", GEP_TANH, FN, nullptr, nullptr, 1, 0, 4, "hyberbolic tan(x)"},
  {"Exp(a)", "exp", GEP_EXP, FN, OWN, SimplifyGepExp, 1, 0, 4, "exp(a)"},
  {"Exp2(a)", "exp2", GEP_EXP2, FN, nullptr, nullptr, 1, 0, 4, "(2^a)"},
  {"Exp10(a)", "exp10", GEP_EXP10, FN, nullptr, nullptr, 1, 0, 4, "(10^a)"},
  {"Log(a)", "log", GEP_LOG, FN, OWN, SimplifyGepLog, 1, 0, 4, "log(a) base e"},
  {"Log2(a)", "log2", GEP_LOG2, FN, nullptr, nullptr, 1, 0, 4, "log(a) base 2"},
  {"Log10(a)", "log10", GEP_LOG10, FN, nullptr, nullptr, 1, 0, 4, "log(a) base 10"},
  {"Square(a)", "square", GEP_SQUARE, FN, nullptr, SimplifyGepSquare, 1, 0, 4, "(a*a)"},
  {"Cube(a)", "cube", GEP_CUBE, FN, nullptr, SimplifyGepCube, 1, 0, 4, "(a*a*a)"},
  {"Quadratic(a)", "quadratic", GEP_QUADRATIC, FN, nullptr, nullptr, 1, 0, 4, "(a*a*a*a)"},
  {"Pow(a,b)", "pow", GEP_POW, FN, OWN, SimplifyGepPow, 2, 1, 4, "(a**b)"},
  {"IntPow(a,n)", "**", GEP_INTPOW, OP, EvaluateGepIntPowRow, SimplifyGepIntPow, 2, 1, 4, "Integer power: (a**n)"},
  {"Logistic(x)", "logistic", GEP_LOGISTIC, FN, nullptr, nullptr, 1, 1, 4, "1/(1+exp(-x))"},
  {"Logistic2(x,a,b)", "logistic2", GEP_LOGISTIC2, FN, nullptr, nullptr, 2, 1, 4, "1/(1+exp(a*x))"},
  {"Logistic3(x,a,b)", "logistic3", GEP_LOGISTIC3, FN, nullptr, nullptr, 3, 1, 4, "b/(1+exp(a*x))"},
  {"Logistic4(x,a,b,c)", "logistic4", GEP_LOGISTIC4, FN, nullptr, nullptr, 4, 1, 4, "b/(1+exp(a*(x-c)))"},
  {"Logistic5(x,a,b,c,d)", "logistic5", GEP_LOGISTIC5, FN, nullptr, nullptr, 5, 1, 4, "d+b/(1+exp(a*(x-c)))"},
  {"Gauss(x)", "gauss", GEP_GAUSS, FN, nullptr, nullptr, 1, 1, 4, "exp(-(x^2))"},
  {"Gauss2(x,a)", "gauss2", GEP_GAUSS2, FN, nullptr, nullptr, 2, 1, 4, "exp(-(x-a)^2)"},
  {"Gauss3(x,a,b)", "gauss3", GEP_GAUSS3, FN, nullptr, nullptr, 3, 1, 4, "exp(-(x-a)^2/(2*b^2))"},
  {"Gauss4(x,a,b,c)", "gauss4", GEP_GAUSS4, FN, nullptr, nullptr, 4, 1, 4, "c*exp(-(x-a)^2/(2*b^2))"},
  {"Gauss5(x,a,b,c,d)", "gauss5", GEP_GAUSS5, FN, nullptr, nullptr, 5, 1, 4, "d + c*exp(-(x-a)^2/(2*b^2))"},
  {"Min(a,b)", "min", GEP_MIN, FN, OWN, nullptr, 2, 1, 4, "if (a<=b) then a else b"},
  {"Max(a,b)", "max", GEP_MAX, FN, OWN, nullptr, 2, 1, 4, "if (a>=b) then a else b"},
  {"Ave(a,b)", "ave", GEP_AVE, FN, OWN, nullptr, 2, 1, 4, "(a+b)/2"},
  {"Ceil(a)", "ceil", GEP_CEIL, FN, nullptr, nullptr, 1, 1, 4, "Ceiling(a)"},
  {"Floor(a)", "floor", GEP_FLOOR, FN, nullptr, nullptr, 1, 1, 4, "Floor(a)"},
  {"Abs(a)", "abs", GEP_ABS, FN, nullptr, SimplifyGepAbs, 1, 1, 4, "Absolute value(a)"},
  {"Mod(a,b)", "mod", GEP_MOD, FN, nullptr, nullptr, 2, 1, 4, "a modulo b"},
  {"EQZERO(a)", "EQZERO", GEP_EQZERO, FN, nullptr, nullptr, 1, 1, 4, "if (a==0) then 1 else 0"},
  {"NEZERO(a)", "NEZERO", GEP_NEZERO, FN, nullptr, nullptr, 1, 1, 4, "if (a!=0) then 1 else 0"},
  {"LTZERO(a)", "LTZERO", GEP_LTZERO, FN, nullptr, nullptr, 1, 1, 4, "if (a<0) then 1 else 0"},
  {"LEZERO(a)", "LEZERO", GEP_LEZERO, FN, nullptr, nullptr, 1, 1, 4, "if (a<=0) then 1 else 0"},
  {"GTZERO(a)", "GTZERO", GEP_GTZERO, FN, nullptr, nullptr, 1, 1, 4, "if (a>0) then 1 else 0"},
  {"GEZERO(a)", "GEZERO", GEP_GEZERO, FN, nullptr, nullptr, 1, 1, 4, "if (a>=0) then 1 else 0"},
  {"IF(a,b,c)", "IF", GEP_IF, FN, nullptr, SimplifyGepIf, 3, 1, 4, "if (a!=0) then b else c"},
  {"IFZERO(a,b,c)", "IFZERO", GEP_IFZERO, FN, nullptr, nullptr, 3, 1, 4, "if (a==0) then b else c"},
  {"IFLTZERO(a,b,c)", "IFLTZERO", GEP_IFLTZERO, FN, nullptr, nullptr, 3, 1, 4, "if (a<0) then b else c"},
  {"IFLEZERO(a,b,c)", "IFLEZERO", GEP_IFLEZERO, FN, nullptr, nullptr, 3, 1, 4, "if (a<=0) then b else c"},
  {"IFGTZERO(a,b,c)", "IFGTZERO", GEP_IFGTZERO, FN, nullptr, nullptr, 3, 1, 4, "if (a>0) then b else c"},
  {"IFGEZERO(a,b,c)", "IFGEZERO", GEP_IFGEZERO, FN, nullptr, nullptr, 3, 1, 4, "if (a>=0) then b else c"},
  {"0", "0", GEP_ZERO, CN, nullptr, nullptr, 0, 0, 0.9, "Constant 0 (zero)"},
  {"1", "1", GEP_ONE, CN, nullptr, nullptr, 0, 0, 0.9, "Constant 1 (one)"},
  {"-1", "-1", GEP_MINUS_ONE, CN, nullptr, nullptr, 0, 0, 0.9, "Constant -1"},
  {"2", "2", GEP_TWO, CN, nullptr, nullptr, 0, 0, 0.9, "Constant 2"},
  {"Pi", "Pi", GEP_PI, CN, nullptr, nullptr, 0, 0, 0.9, "Constant Pi = 3.1415927..."},
  {"e", "e", GEP_E, CN, nullptr, nullptr, 0, 0, 0.9, "Constant e = 2.7182818... (base of natural logs)"},
  {"c", "c", GEP_LIGHT, CN, nullptr, nullptr, 0, 0, 0.9, "Speed of light, meters/sec"},
  {nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0, nullptr}};
// clang-format on

int GepFunctionIndex(int32_t id)
{
  // Built once from the table; the compiled evaluator looks rows up per row.
  struct RowsById
  {
    // Row number for each id, needed because table order differs from id order: GEP_SQRT has id 5
    // but sits in row 6.
    int Rows[GepFunctionFlagCount];
    RowsById()
    {
      // Ids that no row claims must still read as 0, so the array is cleared before it is filled.
      for (int& row : Rows)
        row = 0;
      // Runs from the last row to the first so that, if two rows ever shared an id, the earlier
      // row would be written last and win, as in a forward search. The end row is outside the
      // range and never enters the lookup.
      for (int row = GepFunctionCount - 1; row >= 0; row--)
        if (GepFunctions[row].Id >= 0 && GepFunctions[row].Id < GepFunctionFlagCount)
          Rows[GepFunctions[row].Id] = row;
    }
  };
  // A function-local static is constructed on the first call, and the language makes that
  // construction happen once even when threads arrive together.
  static const RowsById lookup;
  // Row 0 is also the row of Addition, so a caller that must tell an unknown id from GEP_ADD has
  // to compare the Id of the returned row.
  return id >= 0 && id < GepFunctionFlagCount ? lookup.Rows[id] : 0;
}

// Scans in table order up to the end row, whose Name is null, and returns the first match. Order
// matters for shared symbols: "-" belongs to both Subtraction and Negation and yields Subtraction,
// which comes first.
int FindGepFunctionBySymbol(const char* symbol)
{
  for (int row = 0; GepFunctions[row].Name; row++)
    if (strcasecmp(GepFunctions[row].Symbol, symbol) == 0)
      return row;
  return -1;
}

// Multiplies |n| - 1 times, so the cost grows with the exponent. A negative n inverts the finished
// product: 2 to the -3 builds 8 and returns 0.125.
double IntegerPower(double a, int n)
{
  // Tested before n == 0, so zero to any power is 0, including 0 to the 0, and a negative n never
  // divides by zero.
  if (a == 0)
    return 0;
  if (a == 1 || n == 0)
    return 1;
  if (n == 1)
    return a;
  double product = a;
  // Widened before negation because the lowest int has no positive counterpart in 32 bits.
  long long count = n > 0 ? n : -static_cast<long long>(n);
  for (long long i = 1; i < count; i++)
    product *= a;
  return n > 0 ? product : 1 / product;
}

// Tries the exact cases first, then repeated multiplication, and leaves the rest to std::pow. It
// does no validity check: a negative base with a fractional exponent yields NaN, which the caller
// has to reject.
double GeneralPower(double a, double b)
{
  // As in IntegerPower, a zero base gives 0 whatever the exponent, so 0 to the -1 is 0 and does
  // not reach the reciprocal below.
  if (a == 0)
    return 0;
  if (a == 1 || b == 0)
    return 1;
  if (b == 1)
    return a;
  if (b == -1)
    return 1 / a;
  // Admits the whole exponents -30 to 29; the range test also keeps the cast to int within bounds.
  if (b == std::floor(b) && b > -31 && b < 30)
    return IntegerPower(a, static_cast<int>(b));
  return std::pow(a, b);
}

namespace
{
// Truncation toward zero; through a 32-bit integer where one holds the value,
// else in double precision, so values beyond that range keep a defined result.
double TruncateTowardZero(double a)
{
  // NaN fails both comparisons and goes to std::trunc, since converting it to an integer would be
  // undefined. The integer path also drops the sign of zero: -0.5 becomes plain 0.
  if (a > -2147483648.0 && a < 2147483648.0)
    return static_cast<double>(static_cast<int32_t>(a));
  return std::trunc(a);
}

// IntPow with an integral exponent in [-20, 20].
bool SmallIntegerPower(double a, int n, double* value)
{
  if (a == 0)
    *value = 0;
  else if (a == 1 || n == 0)
    *value = 1;
  else if (n == 1)
    *value = a;
  else
    *value = IntegerPower(a, n);
  // Overflow is reported here: 1e200 squared is infinite and returns false, although *value has
  // already been written.
  return std::isfinite(*value);
}

// NaN fails the equality, and an infinity, which equals its own floor, fails a bound. A true
// result therefore means that n can be cast to int exactly.
bool IsSmallInteger(double n, double low, double high)
{
  return n == std::floor(n) && n >= low && n <= high;
}

// Power for positive bases, with 0 and 1 settled first. Every path after those two ends in a
// finiteness check, so an overflowing result is invalid and not passed on as infinity.
bool ComputePow(double a, double b, double* value)
{
  // Comes before the sign check and the exponent cases, so 0 to the 0 and 0 to a negative power
  // are both a valid 0.
  if (a == 0)
  {
    *value = 0;
    return true;
  }
  if (a == 1)
  {
    *value = 1;
    return true;
  }
  // Negative bases are refused even for whole exponents: Pow(-2, 3) is invalid, while IntPow(-2,
  // 3) gives -8 because it reaches SmallIntegerPower directly.
  if (a < 0 || std::isnan(a))
    return false;
  if (b == 0)
    *value = 1;
  else if (b == 1)
    *value = a;
  else if (b == 0.5)
    *value = std::sqrt(a);
  else if (b == std::floor(b) && b > -21 && b < 20)
    return SmallIntegerPower(a, static_cast<int>(b), value);
  else
    *value = std::pow(a, b);
  return std::isfinite(*value);
}

// Logistic with exponent argument t = the power of e in the denominator.
bool LogisticDenominator(double t, double* denominator)
{
  // Written as a negated comparison so that NaN is refused along with large exponents; below 500
  // std::exp stays finite in double precision.
  if (!(t < 500))
    return false;
  *denominator = 1 + std::exp(t);
  return std::fabs(*denominator) >= 1e-10;
}

// Computes the divisor 2*b*b and refuses widths too close to zero: b = 1e-5 gives 2e-10 and
// passes, b = 5e-6 gives 5e-11 and fails. NaN fails too.
bool GaussianScale(double b, double* scale)
{
  *scale = 2 * b * b;
  return std::fabs(*scale) >= 1e-10;
}
} // namespace

// One switch on the id serves both evaluators. *value is meaningful only on true: some failing
// guards leave it untouched, while an overflowing power has already stored its result. Guards of
// the form !(x >= limit) also reject NaN, whereas plain tests such as a < 0 let it through.
bool ComputeGepFunction(int32_t id, const double* v, bool compiled, double* value)
{
  // Arguments are read only where the function has them: the compiled
  // evaluator hands over its value stack, which ends at the last argument.
#define a (v[0])
// These letters are macros until the #undef lines at the end, so no local variable in this
// function may be called a, b, c or d. A fifth argument is written v[4].
#define b (v[1])
#define c (v[2])
#define d (v[3])
  // Scratch for a denominator or scale that has to be checked before it is used.
  double t = 0;
  switch (id)
  {
  case GEP_ADD: *value = a + b; return true;
  case GEP_SUB: *value = a - b; return true;
  case GEP_MUL: *value = a * b; return true;
  case GEP_DIV:
    // The compiled rule refuses only an exact zero, the tree rule any divisor smaller than 1e-50
    // in magnitude, and NaN. With b = 1e-60, 1/b is 1e60 for the compiled evaluator and invalid
    // for the tree.
    if (compiled ? b == 0 : !(std::fabs(b) >= 1e-50))
      return false;
    *value = a / b;
    return true;
  case GEP_NEG: *value = -a; return true;
  case GEP_INVERSE:
    // Both evaluators share this limit, and it is stricter than that of GEP_DIV: Inverse(1e-40) is
    // invalid although 1/1e-40 is a valid division.
    if (!(std::fabs(a) >= 1e-30))
      return false;
    *value = 1 / a;
    return true;
  case GEP_SQRT:
    if (a < 0)
      return false;
    *value = std::sqrt(a);
    return true;
  // In the logical cases any nonzero value counts as true, negative numbers and NaN included.
  case GEP_AND: *value = (a != 0 && b != 0) ? 1 : 0; return true;
  case GEP_OR: *value = (a != 0 || b != 0) ? 1 : 0; return true;
  case GEP_NOT: *value = a == 0 ? 1 : 0; return true;
  case GEP_NAND: *value = (a != 0 && b != 0) ? 0 : 1; return true;
  case GEP_NOR: *value = (a == 0 && b == 0) ? 1 : 0; return true;
  // Compares truth values, not numbers: 2 and 3 are both true, so the result is 0.
  case GEP_XOR: *value = ((a != 0) != (b != 0)) ? 1 : 0; return true;
  case GEP_SIN: *value = std::sin(a); return true;
  case GEP_COS: *value = std::cos(a); return true;
  case GEP_TAN: *value = std::tan(a); return true;
  // The letters here are argument positions, not those of the table's Description. In Sin3(x,a,b)
  // the macro a is x, b is the factor and c the shift.
  case GEP_SIN3: *value = std::sin(b * (a - c)); return true;
  case GEP_COS3: *value = std::cos(b * (a - c)); return true;
  case GEP_COT:
    if (std::fabs(std::fmod(a, 1.5707963267948966)) < 1e-10)
    {
      *value = 0;
      return true;
    }
    t = std::tan(a);
    if (t == 0)
      return false;
    *value = 1 / t;
    return true;
  case GEP_SEC:
    t = std::cos(a);
    if (t == 0)
      return false;
    *value = 1 / t;
    return true;
  case GEP_CSC:
    t = std::sin(a);
    // Only an exact zero fails. The double nearest to pi has a tiny nonzero sine, so its cosecant
    // is a huge valid number.
    if (t == 0)
      return false;
    *value = 1 / t;
    return true;
  case GEP_ASIN:
    if (a < -1 || a > 1)
      return false;
    *value = std::asin(a);
    return true;
  case GEP_ACOS:
    if (a < -1 || a > 1)
      return false;
    *value = std::acos(a);
    return true;
  case GEP_ATAN: *value = std::atan(a); return true;
  case GEP_SINH: *value = std::sinh(a); return true;
  case GEP_COSH: *value = std::cosh(a); return true;
  case GEP_TANH: *value = std::tanh(a); return true;
  case GEP_EXP:
    // Refuses NaN and arguments that approach overflow; large negative arguments pass and tend to
    // 0.
    if (!(a < 500))
      return false;
    *value = std::exp(a);
    return true;
  // A negative exponent is computed as the reciprocal of the positive power: a = -3 gives 1/8.
  // When that power overflows to infinity the result is 0.
  case GEP_EXP2: *value = a < 0 ? 1 / std::pow(2.0, -a) : std::pow(2.0, a); return true;
  case GEP_EXP10: *value = a < 0 ? 1 / std::pow(10.0, -a) : std::pow(10.0, a); return true;
  case GEP_LOG:
  case GEP_LOG2:
  case GEP_LOG10:
    // Zero, negatives and NaN all fail this single test. The other bases divide the natural
    // logarithm: Log2(8) is 2.0794/0.6931 = 3.
    if (!(a > 0))
      return false;
    *value = std::log(a);
    if (id == GEP_LOG2)
      *value /= 0.6931471805599453;
    else if (id == GEP_LOG10)
      *value /= 2.302585092994046;
    return true;
  case GEP_SQUARE: *value = a * a; return true;
  case GEP_CUBE: *value = a * a * a; return true;
  case GEP_QUADRATIC: *value = a * a * a * a; return true;
  case GEP_POW: return ComputePow(a, b, value);
  case GEP_INTPOW:
    // Whole exponents from -20 to 20 take the multiplication path in both evaluators, so negative
    // bases work here.
    if (IsSmallInteger(b, -20, 20))
      return SmallIntegerPower(a, static_cast<int>(b), value);
    // Outside that range the evaluators part: IntPow(-2, 25) is invalid for the tree, because
    // ComputePow refuses negative bases, but -33554432 when compiled.
    if (!compiled)
      return ComputePow(a, b, value);
    *value = GeneralPower(a, b);
    // Also turns the NaN of a negative base with a fractional exponent into an invalid result.
    return std::isfinite(*value);
  case GEP_LOGISTIC:
    // The sign flip means that large negative inputs hit the limit: a = -500 passes t = 500 and is
    // invalid. a = 0 gives 1/2.
    if (!LogisticDenominator(-a, &t))
      return false;
    *value = 1 / t;
    return true;
  case GEP_LOGISTIC2:
  case GEP_LOGISTIC3:
    // Logistic2 has two arguments, so c may be read only in the Logistic3 branch of the
    // conditional below.
    if (!LogisticDenominator(b * a, &t))
      return false;
    *value = (id == GEP_LOGISTIC2 ? 1 : c) / t;
    return true;
  case GEP_LOGISTIC4:
  case GEP_LOGISTIC5:
    // The shift is the fourth argument and the numerator the third; Logistic5 adds its fifth as an
    // offset.
    if (!LogisticDenominator(b * (a - d), &t))
      return false;
    *value = c / t;
    if (id == GEP_LOGISTIC5)
      *value += v[4];
    return true;
  case GEP_GAUSS: *value = std::exp(-(a * a)); return true;
  case GEP_GAUSS2: *value = std::exp(-((a - b) * (a - b))); return true;
  case GEP_GAUSS3:
  case GEP_GAUSS4:
  case GEP_GAUSS5:
    // Here b is the centre and c the width. With x = 3, centre 1 and width 1, t is 2 and the
    // result exp(-4/2), about 0.135.
    if (!GaussianScale(c, &t))
      return false;
    *value = std::exp(-((a - b) * (a - b)) / t);
    // The height d and the offset v[4] lie past the end of the shorter argument lists, hence the
    // id checks before each read.
    if (id != GEP_GAUSS3)
      *value *= d;
    if (id == GEP_GAUSS5)
      *value += v[4];
    return true;
  // A comparison with NaN is false, so both Min and Max return b when either argument is NaN.
  case GEP_MIN: *value = a <= b ? a : b; return true;
  case GEP_MAX: *value = a >= b ? a : b; return true;
  case GEP_AVE: *value = (a + b) * 0.5; return true;
  case GEP_CEIL:
    t = TruncateTowardZero(a);
    *value = t != a ? t + 1 : t;
    return true;
  case GEP_FLOOR: *value = TruncateTowardZero(a); return true;
  case GEP_ABS: *value = std::fabs(a); return true;
  case GEP_MOD:
    // The divisor must be positive. The result keeps the sign of a, as std::fmod does: Mod(-7, 3)
    // is -1.
    if (!(b > 0))
      return false;
    *value = std::fmod(a, b);
    return true;
  // NaN gives 0 in each of these six tests except NEZERO, where it gives 1.
  case GEP_EQZERO: *value = a == 0 ? 1 : 0; return true;
  case GEP_NEZERO: *value = a != 0 ? 1 : 0; return true;
  case GEP_LTZERO: *value = a < 0 ? 1 : 0; return true;
  case GEP_LEZERO: *value = a <= 0 ? 1 : 0; return true;
  case GEP_GTZERO: *value = a > 0 ? 1 : 0; return true;
  case GEP_GEZERO: *value = a >= 0 ? 1 : 0; return true;
  // Both branch values are already computed when they arrive here; the case merely picks one. A
  // NaN condition selects b for IF and c for the five variants below.
  case GEP_IF: *value = a != 0 ? b : c; return true;
  case GEP_IFZERO: *value = a == 0 ? b : c; return true;
  case GEP_IFLTZERO: *value = a < 0 ? b : c; return true;
  case GEP_IFLEZERO: *value = a <= 0 ? b : c; return true;
  case GEP_IFGTZERO: *value = a > 0 ? b : c; return true;
  case GEP_IFGEZERO: *value = a >= 0 ? b : c; return true;
  // The constants never touch v, so a caller needs no arguments for them.
  case GEP_ZERO: *value = 0; return true;
  case GEP_ONE: *value = 1; return true;
  case GEP_MINUS_ONE: *value = -1; return true;
  case GEP_TWO: *value = 2; return true;
  case GEP_PI: *value = 3.141592653589793; return true;
  case GEP_E: *value = 2.718281828459045; return true;
  case GEP_LIGHT: *value = 299792458; return true;
  default: return false;
  }
}
#undef a
#undef b
#undef c
#undef d
