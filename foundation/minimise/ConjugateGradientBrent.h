// Conjugate gradient with a grid-and-Brent line search.
//
// Minimises an error of n parameters whose objective delivers the gradient
// and the diagonal of the second derivatives. Each iteration takes a step
// length from the curvature along the search direction, brackets the minimum
// with a three-point GridSearch, refines it with BrentMinimize and builds
// the next direction by the Polak-Ribiere rule, damped after slow iterations
// and restarted from steepest descent after many of them. Every trial point
// is kept at or above a common lower bound. The network trainer refines its
// smoothing parameters with it.
#pragma once

class MinimizerStatus;

// Returns the error at x; with withDerivatives = 1 also fills gradient[0..n)
// and secondDerivatives[0..n) (the Hessian's diagonal), with 0 both arrays
// are null. A negative value asks the minimiser to abort.
typedef double (*CurvatureObjective)(void* userData, double* x, double* gradient,
                                     double* secondDerivatives, int withDerivatives);

// Minimises fn from x (which receives the result). Ends when the error falls
// below critlim, after three successive iterations improving by at most
// relTol (times the previous error when that is above 1), after more than
// maxNoImprovement iterations improving by less than minImprovement (off
// when maxNoImprovement <= 0), at maxIterations, after timeLimit seconds
// (none when <= 0), or on the stop request. brentEps is the relative-
// improvement limit of the line search's refinement in slow phases. Returns
// the final error; its negation after an abort, with x at the best point;
// -failValue when the first evaluation asks for an abort; 0 when the stop
// request is set on entry. With printTable and a status an iteration table
// goes into the report.
double ConjugateGradientBrentMinimize(MinimizerStatus* status, int n, double* x, double failValue,
                                      CurvatureObjective fn, void* userData, int maxIterations,
                                      double critlim, double brentEps, double relTol,
                                      double lowerBound, double minImprovement,
                                      int maxNoImprovement, double timeLimit, bool printTable);

// Sum of gNew * (gNew - gOld) over the sum of gOld squared; 0 when that sum
// is 0.
double PolakRibiereGamma(int n, const double* gOld, const double* gNew);

// For every i: g[i] := d[i], h[i] := d[i] + gamma * h[i], d[i] := h[i].
void UpdateConjugateDirection(double* g, int n, double gamma, double* h, double* d);
