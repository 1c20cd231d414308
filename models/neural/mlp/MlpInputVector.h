// The scaled input vector of a multilayer perceptron's row, from the data or
// from a record's values.
#pragma once

class NetworkModel;
class ProjectClass;

// The input vector of a data row (inputCount + 1 values, the bias 1.0
// last): continuous inputs scaled to (x - centre) / half-range, indicators
// +1/-1, a missing value replaced by the median or the surrogate value by
// the network's missing-value mode. The row weight and the stored target
// when asked.
bool GetMlpInputVector(ProjectClass* project, int row, const NetworkModel* network,
                       double* weight, double* x, double* target);

// The same from a record's values (one per data column); false when a
// value is missing and cannot be replaced.
bool MlpInputVectorFromValues(ProjectClass* project, const NetworkModel* network,
                              const double* values, double* x);
