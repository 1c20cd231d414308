// Axis scales of the chart library: a step of 1, 2 or 5 times a power of
// ten chosen from the data range and the pixels available.
#pragma once

// The ticks of one axis.
struct AxisTicks
{
  double first = 0;          // the first tick value
  double last = 0;           // first + count * step
  double pixelsPerUnit = 0;  // spacing / step
  double step = 0;
  int spacing = 0;           // whole pixels between ticks
  int count = 0;             // intervals; the axis is spacing * count long
  int minorCount = 0;        // minor intervals per interval
};

// Chooses the ticks for low .. high over length pixels with at least
// minSpacing pixels between ticks; integerSteps forbids steps below 1.
// False (ticks untouched) when not one interval fits or low or high is not
// finite.
bool ComputeAxisTicks(double low, double high, int length, int minSpacing, bool integerSteps,
                      AxisTicks* ticks);

// ComputeAxisTicks for a value axis: when the highest value would lie on
// the last tick (less than a pixel below it), the axis goes on to the next
// tick of the same step, so the highest point of a line is never drawn on
// the plot frame.
bool ComputeValueAxisTicks(double low, double high, int length, int minSpacing, bool integerSteps,
                           AxisTicks* ticks);

// A pixel offset for a data distance, truncated toward zero and clamped to
// +-1e7, so that values far outside an axis (or not numbers) still give a
// drawable whole number.
inline int ClampToPixel(double value)
{
  if (!(value == value))
    return 0;
  if (value > 1e7)
    return 10000000;
  if (value < -1e7)
    return -10000000;
  return (int)value;
}
