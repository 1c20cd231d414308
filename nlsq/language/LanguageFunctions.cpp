// Built-in functions: the table and what each computes, with its checks.
#include "nlsq/language/LanguageFunctions.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "nlsq/solver/WeskoRegression.h"

namespace WESKOlib
{
namespace
{
const WeskoFunctionEntry functions[] = {
    {"ACOS", 1, 1, false},   {"ARCCOS", 1, 1, false}, {"ASIN", 2, 1, false},
    {"ARCSIN", 2, 1, false}, {"ATAN", 3, 1, false},   {"ARCTAN", 3, 1, false},
    {"COS", 4, 1, false},    {"EXP", 5, 1, false},    {"ABS", 6, 1, false},
    {"FABS", 6, 1, false},   {"LN", 7, 1, false},     {"LOG", 7, 1, false},
    {"LOG10", 8, 1, false},  {"SIN", 9, 1, false},    {"SQRT", 10, 1, false},
    {"TAN", 11, 1, false},   {"DEG", 12, 1, false},   {"RAD", 13, 1, false},
    {"COT", 14, 1, false},   {"HAV", 15, 1, false},   {"COSH", 16, 1, false},
    {"SINH", 17, 1, false},  {"TANH", 18, 1, false},  {"NORMAL", 19, 1, false},
    {"MAX", 20, 2, false},   {"MIN", 21, 2, false},   {"STEP", 22, 2, false},
    {"PULSE", 23, 3, false}, {"SEC", 26, 1, false},   {"CSC", 27, 1, false},
    {"SEL", 36, 4, false},   {"GAMMALN", 42, 1, false}, {"ERF", 44, 1, false},
    {"LOG2", 45, 1, false},  {"MOD", 53, 2, false},   {"INT", 54, 1, false},
    {"FLOOR", 54, 1, false}, {"CEIL", 55, 1, false},  {"ROUND", 56, 1, false},
    {"SIN3", 87, 3, false},  {"COS3", 88, 3, false},
};

std::string Message(const char* format, double v)
{
  char buffer[200];
  snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}
} // namespace

const WeskoFunctionEntry* FindFunction(const std::string& upperName)
{
  for (const WeskoFunctionEntry& row : functions)
    if (upperName == row.name)
      return &row;
  return nullptr;
}

double ComputeFunction(int code, const double* a, int n, std::string* error)
{
  (void)n;
  const double halfPi = 1.5707963267948966;
  switch (code)
  {
  case 1:
  case 2:
  {
    double x = a[0];
    // A little rounding past the range is taken as the end of the range.
    if (x > 1 && x < 1.0000001)
      x = 1;
    if (x < -1 && x > -1.0000001)
      x = -1;
    if (x > 1 || x < -1)
    {
      *error = Message(code == 1 ? "ACOS argument %lG not in range -1 to 1"
                                 : "ASIN argument %lG not in range -1 to 1",
                       a[0]);
      return 0;
    }
    return code == 1 ? std::acos(x) : std::asin(x);
  }
  case 3: return std::atan(a[0]);
  case 4: return std::cos(a[0]);
  case 5:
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
      if (a[0] > -1e-7)
        return 0;
      *error = Message("Attempt to take square root of negative number: %lG", a[0]);
      return 0;
    }
    return std::sqrt(a[0]);
  case 11:
    if (std::fabs(a[0] - halfPi) < 1e-20)
    {
      *error = "TAN function argument = 90 degrees";
      return 0;
    }
    return std::tan(a[0]);
  case 12: return a[0] * 57.29577951308232;
  case 13: return a[0] * 0.0174532925199433;
  case 14:
  {
    if (std::fabs(std::fmod(a[0], halfPi)) < 1e-10)
      return 0;
    double t = std::tan(a[0]);
    if (t == 0)
    {
      *error = "COT function is infinite";
      return 0;
    }
    return 1 / t;
  }
  case 15: return (1 - std::cos(a[0])) / 2;
  case 16: return std::cosh(a[0]);
  case 17:
    if (a[0] > 710 || a[0] < -710)
    {
      *error = Message(a[0] > 0 ? "Argument to sinh function is too large: %lG"
                                : "Argument to sinh function is too small: %lG",
                       a[0]);
      return 0;
    }
    return std::sinh(a[0]);
  case 18: return std::tanh(a[0]);
  case 19: return std::exp(-0.5 * a[0] * a[0]) / 2.506628275;
  case 20: return a[0] > a[1] ? a[0] : a[1];
  case 21: return a[0] < a[1] ? a[0] : a[1];
  case 22: return a[0] <= a[1] ? 1 : 0;
  case 23: return a[0] <= a[1] && a[1] <= a[2] ? 1 : 0;
  case 26:
  case 27:
  {
    double d = code == 26 ? std::cos(a[0]) : std::sin(a[0]);
    if (d == 0)
    {
      *error = code == 26 ? "SEC function is infinite" : "CSC function is infinite";
      return 0;
    }
    return 1 / d;
  }
  case 36: return a[0] < a[1] ? a[2] : a[3];
  case 42:
    if (a[0] <= 0)
    {
      *error = Message("Invalid argument to gammln function: %lG", a[0]);
      return 0;
    }
    return gammln(a[0]);
  case 44: return std::erf(a[0]);
  case 45:
    if (a[0] <= 0)
    {
      *error = Message("attempt to take log2 of zero or negative: %lG", a[0]);
      return 0;
    }
    return std::log(a[0]) * 1.442695040888963165;
  case 53:
    if (a[1] == 0)
    {
      *error = "Modulo 0 attempted";
      return 0;
    }
    return std::fmod(a[0], a[1]);
  case 54: return std::floor(a[0]);
  case 55: return std::ceil(a[0]);
  case 56: return a[0] >= 0 ? std::floor(a[0] + 0.5) : std::ceil(a[0] - 0.5);
  case 87: return std::sin(a[1] * (a[0] - a[2]));
  case 88: return std::cos(a[1] * (a[0] - a[2]));
  default: *error = "Unknown function"; return 0;
  }
}
} // namespace WESKOlib
