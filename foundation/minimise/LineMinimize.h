// Minimisation along a direction in n dimensions.
//
// LineMinimize moves a point to the minimum of an objective along a
// direction: BracketMinimum walks downhill in golden-ratio steps (with
// parabolic extrapolation) until a triple brackets a minimum of
// t -> fn(point + t * direction), and BrentLineMinimize refines it to a
// relative tolerance. The direction-set minimiser searches each of its
// directions this way.
#pragma once

#include <newmat/newmat.h>

#include "foundation/minimise/OneDimensionalSearch.h"

class MinimizerStatus;

// An objective of n parameters; point is a 1 x n row vector. status is the
// minimiser's caller's, handed through (it may be null).
typedef double (*VectorObjective)(int n, const NEWMAT::Matrix& point, void* userData,
                                  MinimizerStatus* status);

// fn at point + t * direction (a new 1 x n row vector).
double EvaluateAlongLine(double t, int n, const NEWMAT::Matrix& point,
                         const NEWMAT::ColumnVector& direction, VectorObjective fn,
                         void* userData, MinimizerStatus* status);

// Brackets a minimum of the line function starting from ax and bx. Returns
// the triple with its values; fb is the smallest unless the walk ended on a
// value or abscissa that is no finite number, on a step that no longer
// moves, or after a fixed number of rounds, which leave the last triple.
void BracketMinimum(double& ax, double& bx, double& cx, double& fa, double& fb, double& fc,
                    int n, const NEWMAT::Matrix& point, const NEWMAT::ColumnVector& direction,
                    VectorObjective fn, void* userData, MinimizerStatus* status);

// The same walk for any scalar function of t.
void BracketScalarMinimum(double& ax, double& bx, double& cx, double& fa, double& fb, double& fc,
                          ScalarObjective fn, void* userData);

// Brent's minimisation of the line function within the bracket (ax, bx, cx),
// to the relative tolerance tol, at most itmax iterations. Returns the
// minimum value with its abscissa in xmin; with itmax below 1, bx and its
// value.
double BrentLineMinimize(double ax, double bx, double cx, double tol, int itmax, double& xmin,
                         int n, const NEWMAT::Matrix& point,
                         const NEWMAT::ColumnVector& direction, VectorObjective fn,
                         void* userData, MinimizerStatus* status);

// Moves point (1 x n) to the minimum along direction (n), replaces
// direction by the step actually taken and sets fret to the value there.
void LineMinimize(NEWMAT::Matrix& point, NEWMAT::ColumnVector& direction, int n, double& fret,
                  VectorObjective fn, void* userData, MinimizerStatus* status);
