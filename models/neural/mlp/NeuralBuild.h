// The perceptron's build steps as free functions of the project: network
// creation, validation, the hidden-layer size search and the reports.
#pragma once

#include <functional>

#include "models/common/PermutationImportance.h"

class BitSet;
class NetworkModel;
class ProjectClass;
class VarClass;
struct CrossValidationFold;

// ---- Creation and class weights (NetworkCreate.cpp)
// A trained network of the rows (unusable rows leave the set), or null
// after the reason went into the report. h1 0 takes the default sizes; h2
// above 0 makes a second hidden layer. onWorker: built on a validation
// worker thread (no status, no report).
NetworkModel* CreateNeuralNetwork(ProjectClass* project, BitSet* rows, int kind, int h1, int h2,
                                  bool reportErrors, bool reportSetup, bool onWorker);
// Moves int(count x fraction) randomly drawn rows of the list to a new
// hold-out list (malloc); the list closes up in order.
int* SelectOverfitHoldoutRows(ProjectClass* project, int* list, int* count, int* holdoutCount);
// The network's category weights by the prior method, normalised to sum 1.
void ComputeClassWeights(ProjectClass* project, NetworkModel* network, int priorMethod);
// The K category factors of a prior method (1 equal, 2 data frequencies, 3
// the category weight page, 4 the mix) into w, normalised to sum 1.
void ComputePriorFactors(ProjectClass* project, int K, int priorMethod, double* w);

// ---- Validation (NeuralValidation.cpp). Arrays are per data row.
// The hold-out rows of a network build by its validation method (3 random
// percent, 7 by control variable, the last rows of a time series), written
// to the validation-row file when asked and taken out of training; false
// (holdout empty) when the method holds none out.
bool SelectNetworkHoldoutRows(ProjectClass* project, int method, int percent, BitSet* training,
                              BitSet* holdout);
double NeuralMisclassificationRate(ProjectClass* project, const char* prefix, NetworkModel* network,
                                   BitSet* rows, double* predictions, double* probabilities);
double NeuralWeightedSquaredError(ProjectClass* project, const char* prefix, NetworkModel* network,
                                  BitSet* rows, double* predictions);
// The misclassification rate for a categorical target, else the weighted
// squared error.
double NeuralValidationError(ProjectClass* project, const char* prefix, NetworkModel* network,
                             BitSet* rows, double* predictions, double* probabilities);
// The error of a network of allRows minus holdout scored on holdout; the
// missing code when no network could be built.
double ValidateNetworkHoldout(ProjectClass* project, const char* prefix, int kind, BitSet* allRows,
                              BitSet* holdout, int h1, int h2, double* predictions,
                              double* probabilities);
double ValidateNetworkOnTrainingData(ProjectClass* project, const char* prefix, int kind,
                                     BitSet* training, BitSet* scored, int h1, int h2,
                                     double* predictions, double* probabilities);
// V-fold cross-validation on worker threads (folds null: made here). True
// when every fold built a network.
bool CrossValidateNetwork(ProjectClass* project, const char* prefix, int kind, BitSet* rows,
                          BitSet* validated, double* totalWeight, double* totalError, int h1,
                          int h2, double* predictions, double* probabilities, int foldCount,
                          CrossValidationFold* folds, int givenFolds);
// Worker threads of a validation run: the run's thread count, else
// MaxThreads, else the processors; 1 to 16.
int NeuralWorkerThreads(ProjectClass* project);
// Leave-one-out on worker threads: each training row predicted by a
// network of the other rows. True when every row's network was built and
// predicted it; the waiting thread shows the progress.
bool LeaveOneOutNetwork(ProjectClass* project, const char* prefix, int kind, BitSet* rows,
                        BitSet* validated, int h1, int h2, double* predictions,
                        double* probabilities);
// One row of leave-one-out (on a worker: no status, no report): a network
// of the training rows (without the row) predicts the row into the arrays.
// False when no network could be built or it gave no prediction.
bool NeuralLeaveOneOutRow(ProjectClass* project, const char* prefix, int kind, BitSet* training,
                          int row, int h1, int h2, double* predictions, double* probabilities);
// A network of the rows before the series' validation rows predicts the
// held-out periods by recursion into the time-series table, standing in for
// the project's network meanwhile; with arrays, the held-out rows also get
// their one-step predictions. Nothing is predicted when no network could be
// built.
void ValidateNetworkTimeSeriesHoldout(ProjectClass* project, const char* prefix, int kind,
                                      BitSet* rows, int h1, int h2, double* predictions = nullptr,
                                      double* probabilities = nullptr);

// ---- Size search (HiddenLayerSearch.cpp)
// The searched hidden-layer-1 size, or -1 when the search could not run
// or was stopped.
int SearchHiddenLayerSize(ProjectClass* project, BitSet* training, int h2);
void WriteNetworkSizeSummary(ProjectClass* project);
// Orders rows a and b of the project's model-size table by validation
// error, then by the second validation figure, ascending: -1, 0 or 1.
int CompareSizeRows(ProjectClass* project, int a, int b);

// ---- Validation sections of a network build (MlpBuild.cpp), over
// RunRowsCopy (training) and ValidationRows; method 1 writes no validation.
void WriteNeuralClassificationSections(ProjectClass* project, int method);
void WriteNeuralRegressionSections(ProjectClass* project, int method);
void WriteNeuralLiftGain(ProjectClass* project, int method);

// ---- Reports (NeuralReports.cpp)
void WriteNetworkArchitecture(ProjectClass* project, NetworkModel* network);
void WriteNeuronWeightFile(ProjectClass* project, NetworkModel* network, const char* path);
void WriteTrainingStatistics(ProjectClass* project, NetworkModel* network);
// Permutation importance of every predictor into its Importance.
void ComputeNeuralImportance(ProjectClass* project, NetworkModel* network, BitSet* rows);
double NeuralPermutedError(ProjectClass* project, NetworkModel* network, VarClass* variable, int n,
                           const int* list, const int* permuted);
// A network's prediction of a record's values (probabilities when given).
typedef std::function<double(ProjectClass*, const double* values, double* probabilities)>
    NetworkRowPredictor;
// The weighted error of the rows of list (the squared distance of the
// probabilities from the actual category, or the squared residual) with
// the variable's values taken from the rows of permuted; a missing value
// replaced by missing-value mode 1 or 2, or (mode 0) the row skipped.
double PermutedRowsError(ProjectClass* project, const NetworkRowPredictor& predict, int mode,
                         VarClass* variable, int n, const int* list, const int* permuted);

// ---- Shared build steps (MlpBuild.cpp)
// A new per-data-row array filled with fill (the old one freed); false when
// memory runs out.
bool AllocateNeuralRowArray(ProjectClass* project, double** array, double fill);
// The result sections of a network build over the project's training rows
// (RunRowsCopy) and validation rows, by the validation method reported (1:
// no validation sections): misclassification, confusion, sensitivity,
// calibration and threshold reports, or the analysis of variance; and the
// lift and gain tables.
void WriteNeuralClassificationSections(ProjectClass* project, int method);
void WriteNeuralRegressionSections(ProjectClass* project, int method);
void WriteNeuralLiftGain(ProjectClass* project, int method);

// ---- Prediction (NeuralPrediction.cpp)
// The category (probabilities filled) or the value of a record's values
// (one per data column); the missing code when an input cannot be formed.
double PredictNeuralNetwork(ProjectClass* project, NetworkModel* network, const double* values,
                            double* probabilities);
