/*
 * Scales each colour channel by a whole percentage and clamps it to 0..255, so a factor of 0.7
 * turns 200 into 140.
 */
#include "charts/imagelib/ImageTypes.h"

#include <algorithm>

ImageColour ShadeColour(ImageColour colour, double factor)
{
  const int percent = (int)(factor * 100);
  int parts[3] = {RedOf(colour), GreenOf(colour), BlueOf(colour)};
  for (int& part : parts)
  {
    // A zero channel counts as 1, so it can still brighten: a factor of 3 makes it 3.
    int base = part == 0 ? 1 : part;
    part = std::min((int)((long long)percent * base / 100), 255);
    part = std::max(part, 0);
  }
  return MakeImageColour(parts[0], parts[1], parts[2]);
}
