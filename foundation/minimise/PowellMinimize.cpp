// Powell's direction-set method over LineMinimize.
#include "foundation/minimise/PowellMinimize.h"

#include <cmath>

#include "platform/MessagePump.h"
#include "foundation/minimise/MinimizerStatus.h"

using namespace NEWMAT;

// Makes passes of line searches along the columns of a matrix that starts as the identity.
// LineMinimize updates point and fret in place, so each search starts where the last one ended.
// Target, callback and stop request are tested before a pass, convergence after it. A pass that
// has not converged is followed by one sample beyond the new point, which decides whether its
// displacement replaces a column.
int PowellMinimize(int n, Matrix& point, void* userData, MinimizerStatus* status,
                   int maxIterations, double absoluteTolerance, double relativeTolerance,
                   VectorObjective fn, double& fret, PowellProgress progress)
{
  Matrix directions(n, n);
  directions = 0.0;
  for (int i = 1; i <= n; ++i)
    directions(i, i) = 1.0;
  Matrix pt(1, n), extrapolated(1, n);
  ColumnVector direction(n);
  fret = fn(n, point, userData, status);
  double previousStart = fret;

  for (int iteration = 0; iteration <= maxIterations; ++iteration)
  {
    if (absoluteTolerance != 0.0 && std::fabs(fret) <= absoluteTolerance)
      return PowellTargetReached;
    if (progress && iteration > 0)
    {
      Matrix step = point - pt;
      if (!progress(iteration, fret, fret - previousStart, point, step, userData, status))
        return PowellStopped;
    }
    pt = point;
    previousStart = fret;
    const double fp = fret;
    if (status)
    {
      if (status->IsMinimizerStopped())
        return PowellStopped;
    }
    else
      PumpUiMessages();

    // Search each direction, remembering the one of largest decrease.
    double del = 0.0;
    int biggest = 0;
    for (int i = 1; i <= n; ++i)
    {
      // The search works on a copy, so the stored column stays as it was whatever LineMinimize
      // leaves in direction.
      direction = directions.Column(i);
      const double before = fret;
      LineMinimize(point, direction, n, fret, fn, userData, status);
      if (std::fabs(before - fret) > del)
      {
        del = std::fabs(before - fret);
        biggest = i;
      }
    }
    // With relativeTolerance 0.01, a pass from 100 to 99.5 converges: 1.995 >= 1. The >= also ends
    // a run whose value stays at 0.
    if ((std::fabs(fp) + std::fabs(fret)) * relativeTolerance >= 2.0 * std::fabs(fp - fret))
      return PowellConverged;

    // Extrapolate along the pass's displacement; adopt it as a direction when
    // the test says it is worth it.
    for (int j = 1; j <= n; ++j)
    {
      // A pass from 1 to 3 samples 5. Both differences need the old pt, so it is overwritten last.
      extrapolated(1, j) = 2.0 * point(1, j) - pt(1, j);
      direction(j) = point(1, j) - pt(1, j);
      pt(1, j) = point(1, j);
    }
    const double fe = fn(n, extrapolated, userData, status);
    if (fe < fp)
    {
      const double a = fp - fret - del;
      const double b = fp - fe;
      const double t = 2.0 * (fp - 2.0 * fret + fe) * a * a - del * b * b;
      // For fp 10, fret 6, fe 5 and del 3, t is 6 - 75 = -69 and the direction is adopted. biggest
      // is 0 when no search changed the value, and columns count from 1.
      if (t < 0.0 && biggest > 0)
      {
        LineMinimize(point, direction, n, fret, fn, userData, status);
        directions.Column(biggest) = direction;
      }
    }
  }
  return PowellIterationLimit;
}

namespace
{

double SelfTestObjective(int, const Matrix& point, void*, MinimizerStatus*)
{
  const double a = point(1, 1) - 2.0;
  const double b = point(1, 2) - 3.0;
  return a * a + b * b;
}

bool SelfTestProgress(int, double, double, const Matrix&, const Matrix&, void*, MinimizerStatus*)
{
  return true;
}

} // namespace

int PowellSelfTest(Matrix& point, double& fret)
{
  // The starting value is 98 * 98 + 97 * 97 = 19013.
  point.ReSize(1, 2);
  point(1, 1) = 100.0;
  point(1, 2) = 100.0;
  return PowellMinimize(2, point, nullptr, nullptr, 100, 1e-15, 1e-15, SelfTestObjective, fret,
                        SelfTestProgress);
}
