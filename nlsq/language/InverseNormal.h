// Polynomial helpers of the inverse of the standard normal distribution
// function (WeskoRegression::InverseNormal).
#pragma once

namespace WESKOlib
{
// c[0] x^n + c[1] x^(n-1) + ... + c[n] by Horner's rule (n + 1
// coefficients); 0 for n below 0.
double PolynomialValue(double x, const double* c, int n);
// x^n + c[0] x^(n-1) + ... + c[n-1] by Horner's rule: n coefficients, the
// leading 1 implied.
double PolynomialValueMonic(double x, const double* c, int n);
} // namespace WESKOlib
