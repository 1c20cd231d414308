// Comparisons of an analytic gradient with central differences, shared by
// the perceptron's weight checks and the PNN/GRNN sigma checks: the text of
// a check file and the figures it sums up.
#pragma once

#include <string>

// One line " (%lf %lf)\n" per component first..last - 1: 100 times the
// numeric and 100 times the analytic component.
void AppendGradientPairs(std::string* text, const double* numeric, const double* analytic,
                         int first, int last);

// "\nDOT=%lf": the cosine of the angle between the two gradients, 0 when
// either is zero.
void AppendGradientCosine(std::string* text, const double* numeric, const double* analytic,
                          int count);

// The sum over the components of (numeric - analytic)^2.
double GradientSquaredDifference(const double* numeric, const double* analytic, int count);
