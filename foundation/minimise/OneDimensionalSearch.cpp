// Grid scan with outward extension, and Brent's refinement of a bracket.
#include "foundation/minimise/OneDimensionalSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/MessagePump.h"
#include "foundation/minimise/MinimizerStatus.h"

namespace
{

// An extension that has not found a rising value after this many tripling
// rounds has walked 3^60 grid steps: the objective has no minimum that way.
const int MaxExtensionRounds = 60;

// Golden-section fraction of Brent's method.
const double GoldenFraction = 0.381966;

// The grid's geometry: a step added or a factor multiplied.
struct GridStep
{
  bool logScale;
  double size; // step on a linear scale, factor on a logarithmic one

  double Up(double x) const { return logScale ? x * size : x + size; }
  double Down(double x) const { return logScale ? x / size : x - size; }
  void Widen() { size *= 3.0; }
};

// The stop check between points: true when the search must stop.
bool StopRequested(MinimizerStatus* status)
{
  if (status)
    return status->IsMinimizerStopped();
  PumpUiMessages();
  return false;
}

} // namespace

int GridSearch(double low, double high, int npts, bool logScale, double critlim,
               ScalarObjective fn, void* userData, double& x1, double& y1, double& x2,
               double& y2, double& x3, double& y3, MinimizerStatus* status, bool showError)
{
  bool firstGiven = false;
  if (npts < 0)
  {
    npts = -npts;
    firstGiven = true;
  }
  if (npts < 2)
    npts = 2;
  GridStep step{logScale, logScale ? std::exp(std::log(high / low) / (npts - 1))
                                   : (high - low) / (npts - 1)};

  // Scan the grid, keeping the best point and the values on either side.
  double x = low;
  double previous = 0.0;
  int bestIndex = -1;
  bool turnedUp = false;
  for (int i = 0; i < npts; ++i)
  {
    if (status && status->IsMinimizerStopped())
      return 1;
    const double value = (i == 0 && firstGiven) ? y2 : fn(x, userData);
    if (value < 0.0)
      return 1;
    if (status)
    {
      bool stop = status->IsMinimizerStopped();
      if (showError && status->ShowMinimizerError(value))
        stop = true;
      if (stop)
        return 1;
    }
    else
      PumpUiMessages();
    if (i == 0 || value < y2)
    {
      x2 = x;
      y2 = value;
      y1 = previous;
      bestIndex = i;
      turnedUp = false;
    }
    else if (i == bestIndex + 1)
    {
      y3 = value;
      turnedUp = true;
    }
    if (y2 <= critlim && bestIndex > 0 && turnedUp)
      break;
    x = step.Up(x);
    PumpUiMessages();
    previous = value;
  }
  x1 = step.Down(x2);
  x3 = step.Up(x2);
  if (turnedUp && bestIndex > 0)
    return 0;

  if (turnedUp)
  {
    // The best point is the first: walk downward until a value rises.
    for (int round = 0; round < MaxExtensionRounds; ++round)
    {
      if (!std::isfinite(x1) || x1 == x2)
        return 0;
      if (StopRequested(status))
        return 1;
      y1 = fn(x1, userData);
      if (y1 < 0.0)
        return 1;
      if (status && showError)
        status->ShowMinimizerError(y1);
      if (!(y1 <= y2)) // a rise, or no number: the bracket closes here
        return 0;
      if (y1 == y2 && y3 == y2)
        return 0;
      x3 = x2;
      y3 = y2;
      x2 = x1;
      y2 = y1;
      step.Widen();
      x1 = step.Down(x1);
    }
    return 0;
  }

  // The best point is the last: walk upward the same way.
  for (int round = 0; round < MaxExtensionRounds; ++round)
  {
    if (!std::isfinite(x3) || x3 == x2)
      return 0;
    if (StopRequested(status))
      return 1;
    y3 = fn(x3, userData);
    if (y3 < 0.0)
      return 1;
    if (status && showError)
      status->ShowMinimizerError(y3);
    if (!(y3 <= y2))
      return 0;
    if (y2 == y1 && y3 == y2)
      return 0;
    x1 = x2;
    y1 = y2;
    x2 = x3;
    y2 = y3;
    step.Widen();
    x3 = step.Up(x3);
  }
  return 0;
}

double BrentMinimize(int itmax, double critlim, double eps, double tol, ScalarObjective fn,
                     void* userData, double& xlow, double& xbest, double& xhigh, double ybest)
{
  // The best three points so far: (x0, y0) best, then (x1, y1), (x2, y2).
  double x0 = xbest, y0 = ybest;
  double x1 = xbest, y1 = ybest;
  double x2 = xbest, y2 = ybest;
  double xleft = xlow, xright = xhigh;
  double movement = 0.0, trial = 0.0;
  bool aborted = false;

  for (int iter = 0; iter < itmax; ++iter)
  {
    if (y0 < critlim)
      break;
    const double xmid = 0.5 * (xleft + xright);
    const double small = tol * std::max(std::fabs(x0), 1.0);
    if (std::fabs(x0 - xmid) <= 2.0 * small - 0.5 * (xright - xleft))
      break;
    if (iter >= 4 && (y2 - y0) / (y0 + 1.0) < eps)
      break;

    // A parabola through the three points, when the last moves were not tiny.
    bool parabolic = false;
    if (std::fabs(movement) > small)
    {
      const double temp1 = (y0 - y1) * (x0 - x2);
      const double temp2 = (y0 - y2) * (x0 - x1);
      const double denom = 2.0 * (temp1 - temp2);
      const double previous = movement;
      movement = trial;
      trial = std::fabs(denom) > 1e-40 ? ((x0 - x1) * temp2 - (x0 - x2) * temp1) / denom : 1e40;
      if (std::fabs(trial) < 0.5 * std::fabs(previous) && xleft < x0 + trial &&
          x0 + trial < xright)
      {
        parabolic = true;
        if (x0 + trial - xleft < 2.0 * small || xright - (x0 + trial) < 2.0 * small)
          trial = x0 < xmid ? small : -small;
      }
    }
    if (!parabolic)
    {
      movement = (x0 < xmid ? xright : xleft) - x0;
      trial = GoldenFraction * movement;
    }

    const double x = std::fabs(trial) >= small ? x0 + trial : (trial > 0.0 ? x0 + small : x0 - small);
    const double y = fn(x, userData);
    if (y < 0.0)
    {
      aborted = true;
      break;
    }
    if (y <= y0)
    {
      if (x >= x0)
        xleft = x0;
      else
        xright = x0;
      x2 = x1;
      y2 = y1;
      x1 = x0;
      y1 = y0;
      x0 = x;
      y0 = y;
    }
    else
    {
      if (x >= x0)
        xright = x;
      else
        xleft = x;
      if (y <= y1 || x1 == x0)
      {
        x2 = x1;
        y2 = y1;
        x1 = x;
        y1 = y;
      }
      else if (y <= y2 || x2 == x0 || x2 == x1)
      {
        x2 = x;
        y2 = y;
      }
    }
  }
  xlow = xleft;
  xbest = x0;
  xhigh = xright;
  return aborted ? -y0 : y0;
}
