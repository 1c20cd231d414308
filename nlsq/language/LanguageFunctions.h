// The built-in function table of the modelling language.
#pragma once

#include <string>

namespace WESKOlib
{
struct WeskoFunctionEntry
{
  const char* name;      // upper-case name
  int code;              // function code
  int args;              // argument count, -1 for any number
  bool neverFold;        // computed only at run time
  bool strings;          // string arguments are allowed
  bool notPreEvaluated;  // the call evaluates its own arguments
};

// Codes the interpreter computes itself (they need the program's state).
namespace FunctionCode
{
const int Random = 57, Printf = 58, Return = 59, Integral = 80, ArraySize = 81, VarMean = 89,
          VarStdDev = 90, VarMin = 91, VarMax = 92;
}

// The row for an upper-case name, or null.
const WeskoFunctionEntry* FindFunction(const std::string& upperName);

// Computes function code with n arguments. On a domain error returns 0 and
// sets *error to the message; compile-time folding and the interpreter use
// this same routine, so a constant and a variable argument give one value.
double ComputeFunction(int code, const double* a, int n, std::string* error);

// The message a failed computation gives when the call is folded at compile
// time: some functions say it in other words there.
std::string CompileTimeMessage(int code, const double* a, const std::string& runTimeError);

// Numerical routines of the built-in functions.
double InverseHyperbolicSine(double x);
double InverseHyperbolicCosine(double x);
double InverseHyperbolicTangent(double x);
// Clenshaw's sum of the Chebyshev series c[0]/2 + c[1] T1(x) + ... .
double ChebyshevSeries(double x, const double* coefficients, int n);
} // namespace WESKOlib
