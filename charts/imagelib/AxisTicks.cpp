#include "charts/imagelib/AxisTicks.h"

#include <cmath>

namespace
{

const int Multipliers[] = {1, 2, 5, 10, 20, 50, 100, 200, 500};
// Minor intervals per major one for each multiplier: fifths of 1 and 5,
// halves of 2.
const int MinorCounts[] = {5, 2, 5, 5, 2, 5, 5, 2, 5};
const int MaxTickCount = 100;

// The ticks of the next finer step than coarse's (5 to 2, 2 to 1, 1 to
// 0.5 times its power of ten) from low to the first tick more than a pixel
// above high; false when that step is below 1 with integerSteps, or its
// ticks would stand closer than half of minSpacing.
bool FinerValueAxisTicks(const AxisTicks& coarse, double low, double high, int length,
                         int minSpacing, bool integerSteps, AxisTicks* ticks)
{
  const double power = std::pow(10.0, std::floor(std::log10(coarse.step) + 1e-9));
  const double mantissa = coarse.step / power;
  double step;
  int minor;
  if (mantissa > 4)
  {
    step = 2 * power;
    minor = 2;
  }
  else if (mantissa > 1.5)
  {
    step = power;
    minor = 5;
  }
  else
  {
    step = power / 2;
    minor = 5;
  }
  if (integerSteps && step < 1)
    return false;
  const double first = std::floor(low / step + 1e-9) * step;
  const double tolerance = step * 1e-9;
  int count = 1;
  while (count < MaxTickCount && first + count * step + tolerance < high)
    count++;
  if (count < MaxTickCount && (first + count * step - high) * ((length / count) / step) < 1)
    count++;
  const int spacing = length / count;
  if (2 * spacing < minSpacing || !std::isfinite(first + count * step))
    return false;
  ticks->count = count;
  ticks->spacing = spacing;
  ticks->step = step;
  ticks->first = first;
  ticks->last = first + count * step;
  ticks->pixelsPerUnit = spacing / step;
  ticks->minorCount = minor;
  return true;
}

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
    // On an axis of few ticks that tick is a large part of it (0 to 1
    // would run to 1.5): the next finer step ends the axis at its first
    // tick above the highest value instead, where its ticks stand at least
    // half the spacing asked apart.
    if (chosen.step > 0.25 * (chosen.last - chosen.first) * (1 + 1e-9))
    {
      AxisTicks finer;
      if (FinerValueAxisTicks(chosen, low, high, length, minSpacing, integerSteps, &finer))
        chosen = finer;
    }
  }
  *ticks = chosen;
  return true;
}
