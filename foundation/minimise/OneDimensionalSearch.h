// One-dimensional searches over a scalar objective.
//
// GridSearch scans equally spaced points (or points a constant factor apart)
// and returns a bracketing triple around the best one, extending the range
// outward in tripling steps when the best lies at an end. BrentMinimize then
// refines such a triple by parabolic interpolation and golden-section steps.
// The network trainers scan and refine their smoothing parameters this way,
// and the conjugate-gradient and evolution minimisers use the pair as their
// line search.
//
// Objectives return a non-negative error; a negative value asks the search
// to stop, and the search treats it as an abort.
#pragma once

class MinimizerStatus;

typedef double (*ScalarObjective)(double x, void* userData);

// Scans npts points from low to high (a factor apart when logScale), then
// extends outward while the best point lies at an end. On success returns 0
// with x1, x2, x3 bracketing the best point x2 (x1 below, x3 above) and
// their values. A negative npts scans |npts| points and takes the value at
// low from y2 as passed in, without evaluating it; fewer than 2 points scan
// 2. The scan ends early once a value at or below critlim has been followed
// by a worse one. With a status the stop flag is checked before and after
// every point and, with showError, every value is shown as the current
// error; without one messages are pumped. Returns 1 when stopped or when the
// objective returned a negative value. An extension that meets a value or
// abscissa that is no finite number, or that goes on past a fixed number of
// rounds, ends with the triple it has.
int GridSearch(double low, double high, int npts, bool logScale, double critlim,
               ScalarObjective fn, void* userData, double& x1, double& y1, double& x2,
               double& y2, double& x3, double& y3, MinimizerStatus* status, bool showError);

// Refines a bracket xlow < xbest < xhigh with ybest = fn(xbest), for at most
// itmax iterations. Stops when the best value is below critlim, when the
// bracket has shrunk to tol relative to the best point (at least tol), or,
// from the fifth iteration, when the third-best value improves on the best
// by less than eps relative to (best + 1). Returns the best value with the
// final bracket and best point in the arguments; the negated best value when
// the objective returned a negative one. itmax <= 0 returns ybest at once.
double BrentMinimize(int itmax, double critlim, double eps, double tol, ScalarObjective fn,
                     void* userData, double& xlow, double& xbest, double& xhigh, double ybest);
