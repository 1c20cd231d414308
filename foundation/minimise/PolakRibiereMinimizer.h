// Polak-Ribiere conjugate gradient with a derivative line search.
//
// Minimises a function of n parameters given with a separate gradient
// function. Each line search brackets the minimum along the direction and
// refines it by Brent's method using first derivatives along the line.
#pragma once

class MinimizerStatus;

typedef double (*PlainObjective)(void* userData, const double* x);
typedef void (*PlainGradient)(void* userData, const double* x, double* gradient);

class PolakRibiereMinimizer
{
public:
  // status, when given, is asked for the stop request once per iteration.
  explicit PolakRibiereMinimizer(MinimizerStatus* status = nullptr) : status(status) {}

  // Minimises from p (which receives the result) for at most maxIterations
  // iterations, ending when one line search changes the value by at most
  // ftol relative to its size. fret receives the value at p (f(p) when no
  // iteration runs), iterations the number of the last iteration begun.
  void Minimize(double* p, int n, int maxIterations, double ftol, int* iterations, double* fret,
                PlainObjective fn, PlainGradient dfn, void* userData);

  // Moves p to the minimum along xi, replaces xi by the step taken and sets
  // fret to the value there.
  void LineMinimize(double* p, double* xi, int n, double* fret, PlainObjective fn,
                    PlainGradient dfn, void* userData);

private:
  double LineValue(double t);
  double LineDerivative(double t);
  // Brackets a minimum of the line value from ax and bx.
  void Bracket(double& ax, double& bx, double& cx);
  // Brent's method with derivatives in the bracket; returns the minimum
  // value, or after itmax iterations the best value found, with its
  // abscissa in xmin.
  double BrentWithDerivatives(double ax, double bx, double cx, int itmax, double tol,
                              double* xmin);
  static double LineValueThunk(double t, void* self);

  MinimizerStatus* status;
  void* userData = nullptr;
  PlainObjective fn = nullptr;
  PlainGradient dfn = nullptr;
  int n = 0;
  double* base = nullptr;      // the line's origin (n values)
  double* direction = nullptr; // the line's direction (n values)
  double* scratch = nullptr;   // a point on the line and its gradient (2n values)
};
