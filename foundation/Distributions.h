// Incomplete gamma and beta functions and the Student t, F, chi-square and
// normal distributions built on them.
//
// The regression reports take their p-values and critical values from here:
// the t test and confidence interval of each coefficient, the F test of a
// regression, the chi-square tests and normal intervals of logistic
// regression. All functions are free functions of doubles without state.
//
// The continued fractions and series stop at a relative tolerance of 3e-7,
// so results carry about six to seven significant digits. Invalid arguments
// give fixed fallback values (stated per function) and compose an error text
// that the caller may read with GetLastMathError; nothing is shown.
#pragma once

// ln Gamma(x) for x > 0 by Lanczos' approximation (absolute error below
// 2e-10). x is not checked.
double gammln(double x);

// The continued fraction of the regularized incomplete beta function
// I_x(a, b), at most 120 terms; the last approximation when it has not
// converged.
double IncompleteBetaFraction(double a, double b, double x);

// The regularized incomplete beta function I_x(a, b); -1 when x < 0 or
// x > 1.
double IncompleteBeta(double a, double b, double x);

// P(a, x) by its series, and ln Gamma(a) in lnGammaA. After 400 terms
// without convergence an error text is composed and the partial sum is
// used.
void gser(double* result, double a, double x, double* lnGammaA);

// Q(a, x) by its continued fraction, and ln Gamma(a) in lnGammaA. After 400
// terms without convergence an error text is composed and the last
// approximation is used.
void gcf(double* result, double a, double x, double* lnGammaA);

// The regularized lower incomplete gamma function P(a, x); 0 when x < 0 or
// a <= 0.
double gammp(double a, double x);

// The regularized upper incomplete gamma function Q(a, x) = 1 - P(a, x); 0
// when x < 0 or a <= 0.
double gammq(double a, double x);

// P(T <= |t|) for Student's t with df degrees of freedom; the two-sided
// p-value is 2 * (1 - result).
double StudentTCdf(double t, double df);

// P(F' >= f), the upper tail of the F distribution with df1 and df2 degrees
// of freedom.
double FDistributionTail(double f, double df1, double df2);

// The t >= 0 with StudentTCdf(t, df) = p, by bracketing and bisection to
// 0.0001 in at most 40 steps. p is a probability of at least 0.5 (for
// p <= 0.5 the result tends to 0).
double StudentTQuantileBisect(double p, double df);

// P(chi-square <= x) and P(chi-square >= x) with df degrees of freedom.
double ChiSquareCdf(double x, double df);
double ChiSquareTail(double x, double df);

// erf(x) and erfc(x) through the incomplete gamma function.
double ErrorFunction(double x);
double ErrorFunctionComplement(double x);

// Phi(x), the standard normal distribution function.
double NormalCdf(double x);

// The two-sided standard-normal critical value z of a confidence level,
// 2 (1 - Phi(z)) = 1 - level, by bisection to 1e-10: 1.959964 for 0.95.
// 10 for a level of 1 or more, 0 for a level of 0 or less.
double NormalCriticalValue(double level);

// Composes "Error: <message>" from a printf-style format into a bounded
// buffer of the calling thread; the text is shown nowhere.
void ComposeMathError(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The last text ComposeMathError composed on the calling thread, "" when
// none; ClearMathError empties it.
const char* GetLastMathError();
void ClearMathError();
