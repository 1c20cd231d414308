// Predictions and validation of PNN/GRNN networks over row sets; arrays are
// per data row.
#pragma once

class BitSet;
class NetworkModel;
class ProjectClass;

// Predicts the rows from their data values into predictions and, for a PNN,
// the focus category's probability into probabilities (when given).
void PredictPnnRows(ProjectClass* project, const char* prefix, NetworkModel* network,
                    BitSet* rows, double* predictions, double* probabilities);
// A network of rows minus the hold-out rows scores the hold-out rows into
// the validation arrays; for a time series it also predicts the held-out
// end of the series by recursion. False when that network cannot be built.
bool PnnValidateHoldout(ProjectClass* project, const char* prefix, BitSet* rows, BitSet* holdout,
                        bool timeSeries = false);
// V-fold cross-validation of the training rows: every fold's rows are
// predicted by a network of the other folds into the validation arrays and
// join the validated set. True when every fold built its network.
bool PnnCrossValidate(ProjectClass* project, const char* prefix, BitSet* training,
                      BitSet* validated, int folds);
