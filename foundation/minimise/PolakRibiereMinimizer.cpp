// Polak-Ribiere minimiser; its line search is a bracket and Brent's method
// with derivatives.
#include "foundation/minimise/PolakRibiereMinimizer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/minimise/LineMinimize.h"
#include "foundation/minimise/MinimizerStatus.h"

namespace
{

const double LineTolerance = 2e-4;
const int LineIterations = 100;
// Absolute floors of the line-search tolerance and of the convergence test,
// for minima at 0.
const double LineFloor = 1e-10;
const double ConvergenceFloor = 1e-10;

double SignOf(double magnitude, double sign)
{
  return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

} // namespace

// p moves in place from one line minimum to the next, so a stop request, checked before each line
// search, leaves the last point reached in p and its value in *fret. With maxIterations below 1
// only the start is evaluated and *iterations stays unset.
void PolakRibiereMinimizer::Minimize(double* p, int n, int maxIterations, double ftol,
                                     int* iterations, double* fret, PlainObjective fn,
                                     PlainGradient dfn, void* userData)
{
  std::vector<double> g(n), h(n), xi(n);
  double fp = fn(userData, p);
  *fret = fp;
  dfn(userData, p, xi.data());
  for (int j = 0; j < n; ++j)
  {
    // g keeps minus the gradient and h the search direction; xi serves as gradient and direction
    // in turn.
    g[j] = -xi[j];
    xi[j] = h[j] = g[j];
  }
  for (int its = 1; its <= maxIterations; ++its)
  {
    if (iterations)
      *iterations = its;
    if (status && status->IsMinimizerStopped())
      return;
    LineMinimize(p, xi.data(), n, fret, fn, dfn, userData);
    // fp is the value before the line search. Going from 2.0 to 1.999 with ftol 1e-3 gives 0.002
    // <= 0.003999, so the run ends.
    if (2.0 * std::fabs(*fret - fp) <= ftol * (std::fabs(*fret) + std::fabs(fp) + ConvergenceFloor))
      return;
    fp = fn(userData, p);
    dfn(userData, p, xi.data());
    double gg = 0.0, dgg = 0.0;
    for (int j = 0; j < n; ++j)
    {
      gg += g[j] * g[j];
      // xi is now the new gradient and g is minus the old one, so xi + g is their difference.
      // Gradients (2, 0) then (0, 1) give gg = 4, dgg = 1 and gamma = 0.25, which turns h = (-2,
      // 0) into (-0.5, -1).
      dgg += (xi[j] + g[j]) * xi[j];
    }
    // A zero old gradient leaves no way down and would divide by zero below.
    if (gg == 0.0)
      return;
    const double gamma = dgg / gg;
    for (int j = 0; j < n; ++j)
    {
      g[j] = -xi[j];
      xi[j] = h[j] = g[j] + gamma * h[j];
    }
  }
}

void PolakRibiereMinimizer::LineMinimize(double* p, double* xi, int n, double* fret,
                                         PlainObjective fn, PlainGradient dfn, void* userData)
{
  // Four blocks of n: base, direction, scratch and, behind scratch, the gradient that
  // LineDerivative fills. The line functions reach them through members, which must be set before
  // Bracket runs.
  std::vector<double> work(4 * (size_t)n);
  this->userData = userData;
  this->fn = fn;
  this->dfn = dfn;
  this->n = n;
  base = work.data();
  direction = base + n;
  scratch = direction + n;
  for (int j = 0; j < n; ++j)
  {
    base[j] = p[j];
    direction[j] = xi[j];
  }
  double ax = 0.0, bx = 1.0, cx = 0.0;
  Bracket(ax, bx, cx);
  double xmin = bx;
  *fret = BrentWithDerivatives(ax, bx, cx, LineIterations, LineTolerance, &xmin);
  for (int j = 0; j < n; ++j)
  {
    xi[j] *= xmin;
    p[j] += xi[j];
  }
  // These pointers lead into work, which is freed on return.
  base = direction = scratch = nullptr;
}

double PolakRibiereMinimizer::LineValue(double t)
{
  for (int j = 0; j < n; ++j)
    scratch[j] = base[j] + t * direction[j];
  return fn(userData, scratch);
}

// The slope along the line is the dot product of direction with the gradient at base + t *
// direction.
double PolakRibiereMinimizer::LineDerivative(double t)
{
  double* gradient = scratch + n;
  for (int j = 0; j < n; ++j)
    scratch[j] = base[j] + t * direction[j];
  dfn(userData, scratch, gradient);
  double sum = 0.0;
  for (int j = 0; j < n; ++j)
    sum += gradient[j] * direction[j];
  return sum;
}

double PolakRibiereMinimizer::LineValueThunk(double t, void* self)
{
  return static_cast<PolakRibiereMinimizer*>(self)->LineValue(t);
}

void PolakRibiereMinimizer::Bracket(double& ax, double& bx, double& cx)
{
  double fa, fb, fc;
  BracketScalarMinimum(ax, bx, cx, fa, fb, fc, LineValueThunk, this);
}

double PolakRibiereMinimizer::BrentWithDerivatives(double ax, double bx, double cx, int itmax,
                                                   double tol, double* xmin)
{
  double a = std::min(ax, cx), b = std::max(ax, cx);
  double x = bx, w = bx, v = bx;
  double fx = LineValue(x), fw = fx, fv = fx;
  double gx = LineDerivative(x), gw = gx, gv = gx;
  double d = 0.0, e = 0.0;
  for (int iter = 0; iter < itmax; ++iter)
  {
    const double xm = 0.5 * (a + b);
    const double tol1 = tol * std::fabs(x) + LineFloor;
    const double tol2 = 2.0 * tol1;
    if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a))
      break;
    bool bisect = true;
    if (std::fabs(e) > tol1)
    {
      // Secant steps from the derivatives at w and at v.
      double d1 = 2.0 * (b - a), d2 = d1;
      // Equal derivatives leave d1 at twice the bracket's width, which lands outside and is
      // rejected below. For (t - 3)^2 with x = 1 and w = 0, gx = -4 and gw = -6 give d1 = 4 / 2 =
      // 2, so u1 = 3.
      if (gw != gx)
        d1 = (w - x) * gx / (gx - gw);
      if (gv != gx)
        d2 = (v - x) * gx / (gx - gv);
      const double u1 = x + d1, u2 = x + d2;
      // A secant step counts only if it stays inside the bracket and does not head uphill from x.
      const bool ok1 = (a - u1) * (u1 - b) > 0.0 && gx * d1 <= 0.0;
      const bool ok2 = (a - u2) * (u2 - b) > 0.0 && gx * d2 <= 0.0;
      const double olde = e;
      e = d;
      if (ok1 || ok2)
      {
        const double di = (ok1 && ok2) ? (std::fabs(d1) < std::fabs(d2) ? d1 : d2) : (ok1 ? d1 : d2);
        if (std::fabs(di) <= std::fabs(0.5 * olde))
        {
          bisect = false;
          d = di;
          const double u = x + d;
          if (u - a < tol2 || b - u < tol2)
            d = SignOf(tol1, xm - x);
        }
      }
    }
    if (bisect)
    {
      // The sign of the slope tells which side of x falls; the step goes halfway to that end.
      e = gx >= 0.0 ? a - x : b - x;
      d = 0.5 * e;
    }
    double u, fu;
    if (std::fabs(d) >= tol1)
    {
      u = x + d;
      fu = LineValue(u);
    }
    else
    {
      u = x + SignOf(tol1, d);
      fu = LineValue(u);
      // Even the smallest step allowed raises the value, so x is taken as the minimum and no
      // further gradient is computed.
      if (fu > fx)
        break;
    }
    const double gu = LineDerivative(u);
    if (fu <= fx)
    {
      if (u >= x)
        a = x;
      else
        b = x;
      // Each point moves together with its value and slope, oldest first, because the secants pair
      // them.
      v = w;
      fv = fw;
      gv = gw;
      w = x;
      fw = fx;
      gw = gx;
      x = u;
      fx = fu;
      gx = gu;
    }
    else
    {
      if (u < x)
        a = u;
      else
        b = u;
      if (fu <= fw || w == x)
      {
        v = w;
        fv = fw;
        gv = gw;
        w = u;
        fw = fu;
        gw = gu;
      }
      else if (fu < fv || v == x || v == w)
      {
        v = u;
        fv = fu;
        gv = gu;
      }
    }
  }
  *xmin = x;
  return fx;
}
