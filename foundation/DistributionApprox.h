// Closed-form approximations of the normal, Student t, chi-square and F
// distributions.
//
// Fast alternatives to the incomplete-function routines of Distributions.h.
// Every quantile here returns the value whose UPPER-tail probability is p:
// NormalQuantile(0.025) is about +1.96 and StudentTQuantile(0.025, 10) about
// +2.228. A probability of 0 or less is taken as 0.0001 and one of 1
// or more as 0.9999. All functions are free functions of doubles without state.
//
// Accuracy: NormalCdfApprox within 7.5e-8; NormalQuantile within 4.5e-4. The
// others rest on normal approximations (Cornish-Fisher, Wilson-Hilferty,
// Paulson) whose error shrinks as the degrees of freedom grow.
#pragma once

// Phi(x), the standard normal distribution function.
double NormalCdfApprox(double x);

// z with 1 - Phi(z) = p.
double NormalQuantile(double p);

// Upper tail probability of Student's t with df degrees of freedom.
double StudentTTailApprox(double t, double df);

// t with upper tail probability p.
double StudentTQuantile(double p, double df);

// Upper tail probability of chi-square with df degrees of freedom.
double ChiSquareTailApprox(double x, double df);

// x with upper tail probability p. With 1 or 2 degrees of freedom and p
// near 1 the approximation breaks down (its cube goes negative).
double ChiSquareQuantile(double p, double df);

// Upper tail probability of F with df1 and df2 degrees of freedom.
double FTailApprox(double f, double df1, double df2);

// F with upper tail probability p. The approximation needs
// g^2 > z^2 (1 - g), g = 1 - 2/(9 df2), z = NormalQuantile(p): with df2 of 1
// or 2 and p in a tail it breaks down and the value is meaningless.
double FQuantile(double p, double df1, double df2);
