// Scaled conjugate gradient.
//
// Minimises an error of n parameters without a line search: the curvature
// along the search direction comes from a finite difference of two gradients
// (or from the Hessian's diagonal), and a trust parameter lambda, raised and
// lowered from the ratio of actual to predicted reduction, keeps the step
// sound where the error is not convex. It can follow a second, validation
// error and return the point where that was lowest. The perceptron trainer
// trains its weights with it.
#pragma once

class MinimizerStatus;

// validation = 0: returns the training error at x and fills gradient (the
// error's derivatives, not their negation) and, when hessianDiagonal is not
// null, the second derivatives' diagonal. validation = 1 (both arrays null):
// returns the validation error at x.
typedef double (*GradientObjective)(void* userData, int n, const double* x, double* gradient,
                                    double* hessianDiagonal, int validation);

// Minimises fn from x. Ends when the error reaches critlim, when the largest
// gradient component is 0 or at most gradientTolerance, after more than
// maxNoImprovement iterations that lower the best error by less than
// minImprovement or make no step (off when maxNoImprovement <= 0), after
// maxIterations, after timeLimit seconds (none when <= 0), after more than
// maxValidationFailures iterations without a better validation error (with
// trackValidation), on the stop request, or when a step, curvature or trust
// value is no longer a finite number. x receives the last accepted point,
// or with trackValidation the point of the best validation error; the
// result is the training error at the returned x (0 when the stop request
// is set on entry). iterationsOut (may be null) receives the iteration
// counter, maxIterations + 1 when the limit ended the run. With printTable
// and a status an iteration table goes into the report.
double ConjugateGradientMinimize(MinimizerStatus* status, int n, double* x, GradientObjective fn,
                                 void* userData, bool finiteDifferences, int maxIterations,
                                 double critlim, double gradientTolerance, double minImprovement,
                                 int maxNoImprovement, double timeLimit, int* iterationsOut,
                                 bool printTable, bool trackValidation,
                                 int maxValidationFailures);

// The Euclidean norm of v[0..n), summed with a running scale so that it
// neither overflows nor underflows; 0 for n <= 0.
double ScaledEuclideanNorm(int n, const double* v);

// The index that a uniform number u in [0, 1) picks among count items:
// int(count * u), kept within 0 .. count - 1 (so u = 1 gives the last, a
// negative u or NaN the first). 0 when count is below 1.
int UniformToIndex(double u, int count);
