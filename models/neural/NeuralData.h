// The rows and inputs of a neural network: which rows and predictors take
// part, the input-neuron list, and the scaled input vector of one row.
// Shared by every network type that prepares its data this way.
#pragma once

class BitSet;
class NetworkModel;
class ProjectClass;
struct ModelInput;

// The value of a data cell; under the data cache's lock when the project
// reads through a cache.
double NeuralDataValue(ProjectClass* project, int row, int column);

// Clears unusable rows from rows (and the same rows from second when
// given), builds the input list and, when rowList is given, the ascending
// list of usable rows (malloc, the caller's). Null with the reason in
// errorText (at least 100 bytes) when no predictor can be used or memory
// runs out. The exclusion counts go into the report when report is set.
// A validation worker (onWorker) shows no status and does not stop the
// analysis.
ModelInput* SetupNeuralData(ProjectClass* project, BitSet* rows, BitSet* second, int missingMode,
                            int* variablesUsed, int* inputCount, int** rowList, int* rowCount,
                            bool report, char* errorText, bool onWorker = false);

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
