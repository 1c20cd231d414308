// The rows and inputs of a neural network or GEP model: which rows and
// predictors take part and the input-neuron list. Shared by every model
// type that prepares its data this way.
#pragma once

class BitSet;
class ProjectClass;
struct ModelInput;

// The value of a data cell; under the data cache's lock when the project
// reads through a cache.
double NeuralDataValue(ProjectClass* project, int row, int column);

// The weighted variance of the target over the listed rows, with the row
// weights the build trains with: W = the sum of the weights (1 when not
// above 0), mean = sum w y / W, variance = sum w (y - mean)^2 / W; the
// mean into *mean when given.
double WeightedTargetVariance(ProjectClass* project, int count, const int* rows, double* mean);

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
