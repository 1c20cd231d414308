// Conjugate gradient whose line search is a three-point grid and Brent.
#include "foundation/minimise/ConjugateGradientBrent.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/DateTime.h"
#include "foundation/minimise/MinimizerStatus.h"
#include "foundation/minimise/OneDimensionalSearch.h"

namespace
{

// What the line search needs to evaluate base + t * direction.
struct LineRecord
{
  // Scratch buffer rewritten by each evaluation. After a search it holds the last trial point,
  // which need not be the best one, so the minimiser rebuilds the result from the step x2.
  double* point;
  const double* base;
  const double* direction;
  int n;
  // A single limit shared by all n parameters. A component that would fall below it is held at it
  // while the others keep moving along the line.
  double lowerBound;
  CurvatureObjective fn;
  void* userData;
};

// Sets the bounded trial point of step t.
void PlaceOnLine(const LineRecord& line, double t, double* point)
{
  for (int i = 0; i < line.n; ++i)
    point[i] = std::max(line.base[i] + t * line.direction[i], line.lowerBound);
}

double ConjugateGradientLineValue(double t, void* userData)
{
  LineRecord* line = static_cast<LineRecord*>(userData);
  PlaceOnLine(*line, t, line->point);
  // A negative value from the objective is passed on unchanged, so an abort request reaches the
  // search that called this function.
  return line->fn(line->userData, line->point, nullptr, nullptr, 0);
}

void WriteTableLine(MinimizerStatus* status, bool printTable, int iteration, double y)
{
  if (printTable)
    MinimizerReport(status, "    %7d     %11.4le\n", iteration, y);
}

} // namespace

double PolakRibiereGamma(int n, const double* gOld, const double* gNew)
{
  double numerator = 0.0, denominator = 0.0;
  for (int i = 0; i < n; ++i)
  {
    numerator += gNew[i] * (gNew[i] - gOld[i]);
    denominator += gOld[i] * gOld[i];
  }
  // Both arguments are negated gradients in the minimiser, and the signs cancel in the products.
  // For gOld = (1, 0) and gNew = (0, 2) the numerator is 4 and the denominator 1, so gamma is 4.
  return denominator == 0.0 ? 0.0 : numerator / denominator;
}

void UpdateConjugateDirection(double* g, int n, double gamma, double* h, double* d)
{
  for (int i = 0; i < n; ++i)
  {
    // On entry d holds the new negated gradient, so it must be saved in g before the last
    // assignment overwrites it. With d = 2, h = 4 and gamma = 0.5, g becomes 2 and both h and d
    // become 4.
    g[i] = d[i];
    h[i] = d[i] + gamma * h[i];
    d[i] = h[i];
  }
}

double ConjugateGradientBrentMinimize(MinimizerStatus* status, int n, double* x, double failValue,
                                      CurvatureObjective fn, void* userData, int maxIterations,
                                      double critlim, double brentEps, double relTol,
                                      double lowerBound, double minImprovement,
                                      int maxNoImprovement, double timeLimit, bool printTable)
{
  if (MinimizerActivity(status, "Initializing conjugate gradient method"))
    return 0.0;
  const DateTime start = GetLocalDateTime();
  if (printTable)
  {
    MinimizerReport(status, "\n --  Conjugate Gradient --\n\n");
    MinimizerReport(status, "     Iteration     Error\n");
    MinimizerReport(status, "     ---------  -----------\n");
  }

  std::vector<double> base(n), direction(n), g(n), h(n), second(n), point(n);
  // The record keeps raw pointers into these vectors, so they must not be resized while it is in
  // use. New contents of base and direction are seen by the line function without rebuilding the
  // record.
  LineRecord line{point.data(), base.data(), direction.data(), n, lowerBound, fn, userData};

  // The direction holds the negated gradient until the direction update.
  double y = fn(userData, x, direction.data(), second.data(), 1);
  // The large start value keeps the first iteration from counting as slow, provided relTol is well
  // below 1.
  double previous = 1e30;
  for (int i = 0; i < n; ++i)
  {
    direction[i] = -direction[i];
    g[i] = h[i] = direction[i];
  }
  if (y < 0.0)
    return -failValue;
  WriteTableLine(status, printTable, 0, y);

  int slow = 0;  // iterations improving by at most the tolerance
  int small = 0; // iterations with a small relative improvement
  int stale = 0; // iterations without the minimum improvement
  bool aborted = false;
  for (int iteration = 1; iteration <= maxIterations; ++iteration)
  {
    if (y < critlim)
      break;
    // With relTol = 1e-4, a previous error of 50 gives a tolerance of 0.005, while any previous
    // error up to 1 gives 1e-4 itself.
    const double tolerance = previous > 1.0 ? relTol * previous : relTol;
    if (previous - y <= tolerance)
    {
      if (++slow > 2)
        break;
    }
    else
      slow = 0;

    // Step length from the curvature along the direction, clamped around a
    // default drawn from the largest second derivative.
    double numerator = 0.0, denominator = 0.0, top = 1e-4;
    // The numerator is the descent slope along the direction, since g is the negated gradient. The
    // denominator is the curvature there, using just the Hessian's diagonal. Starting top at 1e-4
    // limits the default step to 15000 when no second derivative is larger.
    for (int i = 0; i < n; ++i)
    {
      base[i] = x[i];
      numerator += direction[i] * g[i];
      denominator += direction[i] * direction[i] * second[i];
      top = std::max(top, second[i]);
    }
    const double defaultStep = std::max(1.5 / top, 1e-4);
    // A zero denominator yields an infinity or NaN, and negative curvature usually a negative
    // length; the test below then keeps the default step. With a largest second derivative of 3
    // the default is 0.5, so a length of 20 is cut to 5 and one of 0.01 raised to 0.05.
    const double newton = numerator / denominator;
    double step = defaultStep;
    if (newton >= 0.0 && std::isfinite(newton))
      step = std::min(std::max(newton, 0.1 * defaultStep), 10.0 * defaultStep);

    // Bracket along the line with the grid 0, step, 2 step.
    previous = y;
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = y, x3 = 0.0, y3 = 0.0;
    const int stopped = GridSearch(0.0, 2.0 * step, -3, false, critlim, ConjugateGradientLineValue,
                                   &line, x1, y1, x2, y2, x3, y3, nullptr, false);
    if (stopped || y2 < critlim)
    {
      // The grid's step is taken only if it lowers the error; otherwise x goes back to the base
      // point and y stays as it was.
      if (y2 < y)
      {
        PlaceOnLine(line, x2, x);
        y = y2;
      }
      else
        std::copy(base.begin(), base.end(), x);
      // Reaching critlim also leads here but counts as a normal end, so the returned error keeps
      // its sign in that case.
      aborted = stopped != 0;
      break;
    }

    // Refine the bracket.
    const double brent =
        slow > 0 ? BrentMinimize(20, critlim, brentEps, 1e-7, ConjugateGradientLineValue, &line,
                                 x1, x2, x3, y2)
                 : BrentMinimize(10, critlim, 1e-6, 1e-5, ConjugateGradientLineValue, &line, x1,
                                 x2, x3, y2);
    // Going through PlaceOnLine applies the lower bound again, so x is exactly the point the line
    // function evaluates at x2.
    PlaceOnLine(line, x2, x);
    // The sign carries the abort and the magnitude the error, so y remains usable even when the
    // refinement was interrupted.
    y = std::fabs(brent);
    if (brent < 0.0)
    {
      aborted = true;
      break;
    }

    if (status)
    {
      status->ShowMinimizerError(y);
      if (MinimizerActivity(status, "Iteration = %d, Steps without improvement = %d", iteration,
                            stale))
        break;
    }
    WriteTableLine(status, printTable, iteration, y);
    const double improvement = previous - y;
    const double relative = improvement / previous;
    if (y < critlim)
      break;

    // New gradient; its value is not used, y stays the line search's.
    if (fn(userData, x, direction.data(), second.data(), 1) < 0.0)
    {
      aborted = true;
      break;
    }
    // The new negated gradient now sits in direction while g still holds the previous one. The
    // gamma computation needs this pair, so g may not be refreshed before it.
    for (int i = 0; i < n; ++i)
      direction[i] = -direction[i];
    if (status && status->IsMinimizerStopped())
      break;
    if (maxNoImprovement > 0)
    {
      if (improvement < minImprovement)
      {
        if (++stale > maxNoImprovement)
          break;
      }
      else
        stale = 0;
    }
    if (timeLimit > 0.0 && GetLocalDateTime() - start > timeLimit)
      break;

    // Polak-Ribiere direction, damped after slow steps and restarted after
    // many of them.
    double gamma = PolakRibiereGamma(n, g.data(), direction.data());
    // The finite test has to come first, because std::max and std::min would let a NaN through. A
    // negative gamma becomes 0, which makes the next direction plain steepest descent.
    gamma = std::isfinite(gamma) ? std::min(std::max(gamma, 0.0), 10.0) : 0.0;
    // An error going from 2.0 to 1.999 is a relative gain of 0.0005 and counts as small. The
    // second such iteration in a row caps gamma at 1; the sixth sets it to 0 and starts the count
    // again.
    if (relative < 0.001)
    {
      ++small;
      if (small > 1)
        gamma = std::min(gamma, 1.0);
      if (small > 5)
      {
        small = 0;
        gamma = 0.0;
      }
    }
    else
      small = 0;
    UpdateConjugateDirection(g.data(), n, gamma, h.data(), direction.data());
  }
  return aborted ? -y : y;
}
