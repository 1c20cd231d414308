// Student's t distribution to near machine precision: the upper tail and
// the quantile. The confidence limits of regression coefficients use the
// quantile; the incomplete-function routines of Distributions.h stop at a
// relative tolerance of 3e-7 and are too coarse for that.
//
// The tail comes from the regularized incomplete beta function, evaluated
// by its continued fraction to a relative tolerance of 1e-15 with the
// logarithms of x and 1 - x formed separately (so neither loses digits to
// cancellation) and the Beta-function ratio taken from a Stirling form for
// large degrees of freedom. The quantile is a safeguarded Newton iteration
// on that tail; from 100,000 degrees of freedom on, its
// Cornish-Fisher expansion about the normal quantile. Both are free functions of doubles without state and may be
// called from any thread.
#pragma once

// P(T > t) for Student's t with df > 0 degrees of freedom (any t), relative
// accuracy about 1e-10 up to df = 1e5 (rounding in the fraction grows with
// df beyond); NaN when df is not positive or an argument is NaN.
double StudentTUpperTail(double t, double df);

// The t with P(T <= t) = p for 0 < p < 1 and df > 0, relative accuracy
// about 1e-13; -inf for p = 0, +inf for p = 1, NaN outside [0, 1] or for a
// df that is not positive.
double StudentTQuantileExact(double p, double df);
