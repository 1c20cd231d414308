// The inverse of the standard normal distribution function.
#pragma once

namespace WESKOlib
{
// The x with Phi(x) = p, to double precision; -DBL_MAX for p <= 0 and
// DBL_MAX for p >= 1.
double InverseNormal(double p);
} // namespace WESKOlib
