// Bracketing and Brent's method along a line.
#include "foundation/minimise/LineMinimize.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace NEWMAT;

namespace
{

const double GoldenRatio = 1.618034;
const double GoldenFraction = 0.381966;
// Keeps the parabolic extrapolation's denominator away from zero.
const double TinyDenominator = 1e-20;
// The farthest parabolic extrapolation, in multiples of the last step.
const double ExtrapolationLimit = 100.0;
// A walk that has not bracketed a minimum after this many rounds has gone
// some 1.6^200 steps out: the objective falls without bound that way.
const int MaxBracketRounds = 200;

// Tolerance and iteration limit of the refinement inside LineMinimize.
const double LineTolerance = 2e-4;
const int LineIterations = 200;
// Absolute floor of the refinement's tolerance, for minima at 0.
const double AbsoluteFloor = 1e-10;

double SignOf(double magnitude, double sign)
{
  return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

} // namespace

double EvaluateAlongLine(double t, int n, const Matrix& point, const ColumnVector& direction,
                         VectorObjective fn, void* userData, MinimizerStatus* status)
{
  Matrix trial(1, n);
  for (int j = 1; j <= n; ++j)
    trial(1, j) = point(1, j) + t * direction(j);
  return fn(n, trial, userData, status);
}

// ax and bx are starting guesses and must differ for the walk to move; cx is output only. With
// ordinary numbers each round keeps fa >= fb and goes on while fb > fc, so the walk ends once the
// middle value is no higher than either end. The triple may run downwards in t, since the swap can
// reverse it.
void BracketScalarMinimum(double& ax, double& bx, double& cx, double& fa, double& fb, double& fc,
                          ScalarObjective fn, void* userData)
{
  auto f = [&](double t) { return fn(t, userData); };
  fa = f(ax);
  fb = f(bx);
  if (fb > fa)
  {
    std::swap(ax, bx);
    std::swap(fa, fb);
  }
  cx = bx + GoldenRatio * (bx - ax);
  fc = f(cx);
  for (int round = 0; fb > fc && round < MaxBracketRounds; ++round)
  {
    if (!std::isfinite(cx) || !std::isfinite(fc) || cx == bx)
      return;
    // r and q give the vertex u of the parabola through the three points. For (t - 3)^2 from 0 and
    // 1, cx is 2.618, r is 3.854 and q is 8.090, so u = 1 + 16.944 / 8.472 = 3.
    const double r = (bx - ax) * (fb - fc);
    const double q = (bx - cx) * (fb - fa);
    double u = bx - ((bx - cx) * q - (bx - ax) * r) /
                        (2.0 * SignOf(std::max(std::fabs(q - r), TinyDenominator), q - r));
    const double ulim = bx + ExtrapolationLimit * (cx - bx);
    double fu;
    if ((bx - u) * (u - cx) > 0.0)
    {
      // u between bx and cx.
      fu = f(u);
      // fb > fc > fu here, so bx, u and cx already bracket a minimum.
      if (fu < fc)
      {
        ax = bx;
        bx = u;
        fa = fb;
        fb = fu;
        return;
      }
      // u rose above bx while fa >= fb, so ax, bx and u are the bracket.
      if (fu > fb)
      {
        cx = u;
        fc = fu;
        return;
      }
      u = cx + GoldenRatio * (cx - bx);
      fu = f(u);
    }
    else if ((cx - u) * (u - ulim) > 0.0)
    {
      // u between cx and the extrapolation limit.
      fu = f(u);
      // Still falling at u: move on by one point and probe a golden step further. In the example
      // the shift after this leaves 2.618, 3 and 3.618, with the lowest value at 3.
      if (fu < fc)
      {
        bx = cx;
        cx = u;
        u = cx + GoldenRatio * (cx - bx);
        fb = fc;
        fc = fu;
        fu = f(u);
      }
    }
    else if ((u - ulim) * (ulim - cx) >= 0.0)
    {
      u = ulim;
      fu = f(u);
    }
    else
    {
      u = cx + GoldenRatio * (cx - bx);
      fu = f(u);
    }
    ax = bx;
    bx = cx;
    cx = u;
    fa = fb;
    fb = fc;
    fc = fu;
  }
}

namespace
{

// The line function of BracketMinimum as a scalar objective.
struct AlongLine
{
  int n;
  const Matrix& point;
  const ColumnVector& direction;
  VectorObjective fn;
  void* userData;
  MinimizerStatus* status;
};

double AlongLineValue(double t, void* userData)
{
  const AlongLine* line = static_cast<const AlongLine*>(userData);
  return EvaluateAlongLine(t, line->n, line->point, line->direction, line->fn, line->userData,
                           line->status);
}

} // namespace

void BracketMinimum(double& ax, double& bx, double& cx, double& fa, double& fb, double& fc,
                    int n, const Matrix& point, const ColumnVector& direction,
                    VectorObjective fn, void* userData, MinimizerStatus* status)
{
  AlongLine line{n, point, direction, fn, userData, status};
  BracketScalarMinimum(ax, bx, cx, fa, fb, fc, AlongLineValue, &line);
}

double BrentLineMinimize(double ax, double bx, double cx, double tol, int itmax, double& xmin,
                         int n, const Matrix& point, const ColumnVector& direction,
                         VectorObjective fn, void* userData, MinimizerStatus* status)
{
  auto f = [&](double t) { return EvaluateAlongLine(t, n, point, direction, fn, userData, status); };
  double a = std::min(ax, cx);
  double b = std::max(ax, cx);
  // x is the best point so far, w the next best and v the one before; all start at bx, which is
  // evaluated again here.
  double x = bx, w = bx, v = bx;
  double fx = f(bx);
  double fw = fx, fv = fx;
  double d = 0.0, e = 0.0;
  for (int iter = 0; iter < itmax; ++iter)
  {
    const double xm = 0.5 * (a + b);
    const double tol1 = tol * std::fabs(x) + AbsoluteFloor;
    const double tol2 = 2.0 * tol1;
    // True once the farther end of the bracket lies within tol2 of x.
    if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a))
      break;
    bool golden = true;
    // e is the step before last; starting at 0, it makes the first iteration a golden one.
    if (std::fabs(e) > tol1)
    {
      // Try a parabola through x, v and w.
      const double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0)
        p = -p;
      q = std::fabs(q);
      const double etemp = e;
      e = d;
      // The parabola's step p / q counts only if it lands inside (a, b) and is shorter than half
      // the step before last, which keeps the steps shrinking.
      if (!(std::fabs(p) >= std::fabs(0.5 * q * etemp) || p <= q * (a - x) || p >= q * (b - x)))
      {
        golden = false;
        d = p / q;
        const double u = x + d;
        if (u - a < tol2 || b - u < tol2)
          d = SignOf(tol1, xm - x);
      }
    }
    if (golden)
    {
      // Steps into the longer part: with a = 0, b = 2.618 and x = 1, e is 1.618 and d is 0.618, so
      // u is 1.618.
      e = (x >= xm ? a : b) - x;
      d = GoldenFraction * e;
    }
    const double u = std::fabs(d) >= tol1 ? x + d : x + SignOf(tol1, d);
    const double fu = f(u);
    if (fu <= fx)
    {
      if (u >= x)
        a = x;
      else
        b = x;
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    }
    else
    {
      if (u < x)
        a = u;
      else
        b = u;
      // While w still duplicates x, u takes its place even when it is worse; the parabola needs
      // distinct points.
      if (fu <= fw || w == x)
      {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      }
      else if (fu <= fv || v == x || v == w)
      {
        v = u;
        fv = fu;
      }
    }
  }
  xmin = x;
  return fx;
}

// The first probes are point itself and one full direction away, so the length of direction sets
// the scale of the search. point changes only after both searches are done.
void LineMinimize(Matrix& point, ColumnVector& direction, int n, double& fret,
                  VectorObjective fn, void* userData, MinimizerStatus* status)
{
  double ax = 0.0, bx = 1.0, cx = 0.0, fa = 0.0, fb = 0.0, fc = 0.0;
  BracketMinimum(ax, bx, cx, fa, fb, fc, n, point, direction, fn, userData, status);
  double xmin = bx;
  fret = BrentLineMinimize(ax, bx, cx, LineTolerance, LineIterations, xmin, n, point, direction,
                           fn, userData, status);
  // Scale first, then add: direction (2, -4) with xmin 0.5 becomes (1, -2), the very step added to
  // point.
  direction *= xmin;
  for (int j = 1; j <= n; ++j)
    point(1, j) += direction(j);
}
