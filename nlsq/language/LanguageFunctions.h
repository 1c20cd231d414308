// The built-in function table of the modelling language.
#pragma once

#include <string>

namespace WESKOlib
{
struct WeskoFunctionEntry
{
  const char* name;  // upper-case name
  int code;          // function code
  int args;          // argument count
  bool neverFold;    // computed only at run time
};

// The row for an upper-case name, or null.
const WeskoFunctionEntry* FindFunction(const std::string& upperName);

// Computes function code with n arguments. On a domain error returns 0 and
// sets *error to the message; compile-time folding and the interpreter use
// this same routine, so a constant and a variable argument give one value.
double ComputeFunction(int code, const double* a, int n, std::string* error);
} // namespace WESKOlib
