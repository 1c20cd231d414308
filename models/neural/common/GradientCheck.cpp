/*
 * Compares a numeric and an analytic gradient given as parallel arrays, appending text to the
 * caller's string or returning a figure, with no state kept between calls.
 */
#include "models/neural/common/GradientCheck.h"

#include <cmath>
#include <cstdio>

void AppendGradientPairs(std::string* text, const double* numeric, const double* analytic,
                         int first, int last)
{
  char line[128];
  for (int i = first; i < last; i++)
  {
    snprintf(line, sizeof(line), " (%lf %lf)\n", 100 * numeric[i], 100 * analytic[i]);
    *text += line;
  }
}

void AppendGradientCosine(std::string* text, const double* numeric, const double* analytic,
                          int count)
{
  double dot = 0, nn = 0, aa = 0;
  for (int i = 0; i < count; i++)
  {
    dot += numeric[i] * analytic[i];
    nn += numeric[i] * numeric[i];
    aa += analytic[i] * analytic[i];
  }
  char line[128];
  // Gradients (1, 0) and (1, 1) give 1 / sqrt(1 * 2) = 0.707107.
  snprintf(line, sizeof(line), "\nDOT=%lf", nn * aa > 0 ? dot / sqrt(nn * aa) : 0.0);
  *text += line;
}

double GradientSquaredDifference(const double* numeric, const double* analytic, int count)
{
  double sum = 0;
  for (int i = 0; i < count; i++)
    sum += (numeric[i] - analytic[i]) * (numeric[i] - analytic[i]);
  return sum;
}
