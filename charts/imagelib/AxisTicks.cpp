#include "charts/imagelib/AxisTicks.h"

#include <cmath>

namespace
{

const int Multipliers[] = {1, 2, 5, 10, 20, 50, 100, 200, 500};
// Minor intervals per major one for each multiplier: fifths of 1 and 5,
// halves of 2.
const int MinorCounts[] = {5, 2, 5, 5, 2, 5, 5, 2, 5};
const int MaxTickCount = 100;

} // namespace

bool ComputeAxisTicks(double low, double high, int length, int minSpacing, bool integerSteps,
                      AxisTicks* ticks)
{
  // A NaN or infinite end would reach the logarithm below and give no scale.
  if (!std::isfinite(low) || !std::isfinite(high) || minSpacing <= 0)
    return false;
  if (low >= high)
    high = low + 1;
  // A range wider than the largest double has no step either.
  if (!std::isfinite(high - low))
    return false;
  double intervals = std::floor((double)length / minSpacing + 0.00001);
  if (intervals <= 0.001)
    return false;

  double power = std::pow(10.0, std::floor(std::log10((high - low) / intervals)));
  if (integerSteps && power < 1)
    power = 1;
  double tolerance = power * 0.01;

  double step = 0, first = 0;
  int minor = 0;
  for (int i = 0; i < 9; i++)
  {
    step = power * Multipliers[i];
    first = std::floor(low / step) * step;
    if (first + step * intervals >= high - tolerance)
    {
      minor = MinorCounts[i];
      break;
    }
  }

  int count = 1;
  while (count < MaxTickCount && first + count * step + tolerance < high)
    count++;

  // Ranges at the ends of double precision can leave no usable step.
  if (!(step > 0) || !std::isfinite(first) || !std::isfinite(first + count * step))
    return false;

  ticks->count = count;
  ticks->spacing = length / count;
  ticks->step = step;
  ticks->first = first;
  ticks->last = first + count * step;
  ticks->pixelsPerUnit = ticks->spacing / step;
  ticks->minorCount = minor;
  return true;
}

bool ComputeValueAxisTicks(double low, double high, int length, int minSpacing, bool integerSteps,
                           AxisTicks* ticks)
{
  AxisTicks chosen;
  if (!ComputeAxisTicks(low, high, length, minSpacing, integerSteps, &chosen))
    return false;
  // One more tick of the same step, even where the ticks then stand a
  // little closer than the spacing asked: a coarser step would leave much
  // of the plot empty.
  const bool onLastTick = (chosen.last - high) * chosen.pixelsPerUnit < 1;
  if (onLastTick && chosen.count < MaxTickCount && length / (chosen.count + 1) > 0)
  {
    chosen.count++;
    chosen.last = chosen.first + chosen.count * chosen.step;
    chosen.spacing = length / chosen.count;
    chosen.pixelsPerUnit = chosen.spacing / chosen.step;
  }
  *ticks = chosen;
  return true;
}
