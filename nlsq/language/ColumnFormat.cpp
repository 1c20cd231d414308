/*
 * Scans a column once for its largest magnitude, its signs and the decimals it needs, then builds
 * one printf format from them. For 12.5 and -3.25 that is two decimals, and a width of 2 digits,
 * sign and point, giving "%6.2lf".
 */
#include "nlsq/language/ColumnFormat.h"

#include <cmath>
#include <cstdio>

namespace WESKOlib
{
std::string ChooseColumnFormat(const double* values, int count)
{
  int decimals = 0;
  double largest = 0;
  bool negative = false;
  for (int i = 0; i < count; i++)
  {
    double v = std::fabs(values[i]);
    negative = negative || values[i] < 0;
    largest = std::fmax(largest, v);
    int needed = 6;
    for (int k = 0; k <= 6; k++)
    {
      double scale = std::pow(10.0, k);
      double scaled = v * scale;
      // The small addition lifts a product just below a whole number over it: 0.29 * 100 gives
      // 28.999999999999996, which counts as whole, so two decimals suffice.
      double fraction = scaled - std::floor(scaled) + scale * 1e-14;
      if (fraction < scale * 1e-12 || fraction >= 1)
      {
        needed = k;
        break;
      }
    }
    if (needed > decimals)
      decimals = needed;
  }
  if (largest > 1e9 || (largest > 1e-30 && largest < 0.00001))
    return negative ? "%13.5lE" : "%12.5lE";
  int width = 1;
  for (double m = largest; m >= 10 && width < 10; m /= 10)
    width++;
  if (negative)
    width++;
  if (decimals > 0)
    width++;
  // Decimals give way before integer digits: 123456.789 has width 7 with its point, so 3 decimals
  // become 2.
  if (decimals + width > 9)
    decimals = 9 - width < 0 ? 0 : 9 - width;
  char format[32]; // room for any two ints, which the compiler cannot rule out
  snprintf(format, sizeof format, "%%%d.%dlf", width + decimals, decimals);
  return format;
}
} // namespace WESKOlib
