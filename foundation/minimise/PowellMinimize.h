// Powell's direction-set minimiser.
//
// Minimises a function of n parameters without derivatives: n directions,
// starting as the coordinate axes, are each searched in turn with
// LineMinimize, and the direction of largest decrease gives way to the
// overall displacement when an extrapolation test allows it. The support
// vector machine's parameter search can use it over the model's parameters.
#pragma once

#include <newmat/newmat.h>

#include "foundation/minimise/LineMinimize.h"

// Called after every pass but the first with the pass number, the value, its
// change over the previous pass, the point and the step of the last pass;
// false stops the minimisation.
typedef bool (*PowellProgress)(int iteration, double value, double change,
                               const NEWMAT::Matrix& point, const NEWMAT::Matrix& step,
                               void* userData, MinimizerStatus* status);

// Result codes of PowellMinimize.
enum PowellResult
{
  PowellStopped = -1,        // the progress callback or the stop request ended it
  PowellIterationLimit = 0,  // maxIterations + 1 passes made (none when it is negative)
  PowellTargetReached = 1,   // |fret| <= absoluteTolerance (tested when that is not 0)
  PowellConverged = 2        // one pass changed the value by at most relativeTolerance
};

// Minimises fn from point (a 1 x n row vector that receives the final
// point); fret receives the value there. With a status the stop request is
// checked before every pass.
int PowellMinimize(int n, NEWMAT::Matrix& point, void* userData, MinimizerStatus* status,
                   int maxIterations, double absoluteTolerance, double relativeTolerance,
                   VectorObjective fn, double& fret, PowellProgress progress);

// Minimises (p1 - 2)^2 + (p2 - 3)^2 from (100, 100); returns the result
// code with the point and value found.
int PowellSelfTest(NEWMAT::Matrix& point, double& fret);
