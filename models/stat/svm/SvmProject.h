// The project's side of the support vector machine: its problem rows from
// the data, its parameter from the settings, training, prediction of rows,
// cross-validation, the parameter search and the report lines.
#pragma once

#include "models/stat/svm/SvmModel.h"

class BitSet;
class ProjectClass;
class VarClass;
struct CrossValidationFold;
struct ModelInput;

// The input terms of the predictors (one per continuous predictor, one per
// category of a categorical one) and the scaled, indicator-coded rows of the
// set's usable rows; rows with a missing target or weight, or with every
// predictor missing, leave the set. Null when memory runs out (nothing is
// left allocated).
ModelInput* SetupSvmData(ProjectClass* project, BitSet* rows, svm_node*** x, int* variableCount,
                         int* termCount, int* rowCount, double** y, bool reportExclusions);
void FreeSvmRows(svm_node** x, int count);
// Minimum and maximum of every variable over the rows (the scaling ranges).
void ComputeSvmScalingRanges(ProjectClass* project, BitSet* rows);
// The parameter of the project's settings; with a problem it is checked,
// and a failure writes its report block and gives null (or, with
// stopOnError, stops the analysis and gives the parameter).
svm_parameter* MakeSvmParameter(ProjectClass* project, const svm_dataset* prob,
                                bool probabilityWanted, int seed, bool stopOnError);
void FreeSvmParameter(svm_parameter* param);
// The five settings a parameter search moves.
struct SvmParameterValues
{
  double C;      // cost
  double gamma;  // kernel scale
  double nu;     // nu of the nu formulations
  double p;      // epsilon of epsilon-SVR
  double coef0;  // kernel offset
};
// MakeSvmParameter with these five values in place of the project's
// settings (the error block shows them); the project is only read, so a
// search can make the parameters of several points at once.
svm_parameter* MakeSvmParameterAt(ProjectClass* project, const svm_dataset* prob,
                                  bool probabilityWanted, int seed, bool stopOnError,
                                  const SvmParameterValues& values);
// Trains the final model on the rows, self-contained; null when stopped or
// when the parameter check failed.
svm_model* TrainSvmModel(ProjectClass* project, int rowCount, svm_node** x, double* y);
// Copies the support-vector rows into one block the model owns.
bool CompactSupportVectors(svm_model* model);
// One-row predictors over the model's terms; the missing-value code when
// a value cannot be had. `dense`, when given, holds the model's support
// vectors for predicting many rows.
double PredictSvmCategory(ProjectClass* project, const svm_model* model, const ModelInput* terms,
                          int termCount, const double* values, double* probabilities,
                          const SvmDenseVectors* dense = nullptr);
double PredictSvmValue(ProjectClass* project, const svm_model* model, const ModelInput* terms,
                       int termCount, const double* values, const SvmDenseVectors* dense = nullptr);
// Predicts one row of values into predicted[row] (and, for a categorical
// target, the lift/gain category's probability into probabilities[row] when
// given; category is a work area of one entry per category); false when the
// prediction is missing. Only reads the project and the model.
bool PredictSvmRowInto(ProjectClass* project, const svm_model* model, const ModelInput* terms,
                       int termCount, const double* values, double* category, int row,
                       double* predicted, double* probabilities, const SvmDenseVectors* dense);
// Predicts every row of the set into predicted[row] (and the lift/gain
// category's probability into probabilities[row]).
void PredictSvmRows(ProjectClass* project, const char* prefix, const svm_model* model,
                    BitSet* rows, double* probabilities, double* predicted,
                    const ModelInput* terms, int termCount, bool timeSeriesHoldout);
// V-fold cross-validation of the rows into predicted (and probabilities);
// on worker threads when the project allows more than one.
bool CrossValidateSvm(ProjectClass* project, const char* prefix, int folds, BitSet* rows,
                      BitSet* validatedRows, double* predicted, double* probabilities,
                      CrossValidationFold* givenFolds, int givenCount, bool probabilityWanted);
// Grid and pattern searches of the SVM parameters.
void SvmGridSearch(ProjectClass* project, BitSet* rows, bool useCv, int folds, int criterion);
void SvmPatternSearch(ProjectClass* project, BitSet* rows, bool useCv, int folds, int criterion);
// "Parameter values:" lines of the trained model's settings.
void WriteSvmParameterValues(ProjectClass* project);
// Permutation importance of the predictors on the rows.
void ComputeSvmImportance(ProjectClass* project, const svm_model* model, BitSet* rows,
                          const ModelInput* terms, int termCount);
// The node row of one row's values; false when a value is missing without
// a replacement or a category has no term. nodes holds termCount + 1.
bool BuildSvmNodeRow(ProjectClass* project, const ModelInput* terms, int termCount,
                     const double* values, svm_node* nodes);
// Writes the problem rows as sparse text ("target index:value ...", the
// numbers with 14 significant digits) to the data file's path up to the
// first "." of its file name, followed by suffix and ".csv"; written whole.
// False when it could not be written or would be the data file itself.
bool WriteSvmProblemFile(ProjectClass* project, const char* suffix, svm_node** x, int rowCount,
                         const double* y);
// Over the rows, with the row weights w (total W, 1 when not positive):
// mean = sum(w v[row]) / W and mse = sum(w (target - v[row])^2) / W; no value
// counts as missing.
void ComputeWeightedMeanAndMse(ProjectClass* project, BitSet* rows, const double* values,
                               double* mean, double* mse);
// Cross-validated predictions of the problem (its rows are the set's, in
// order) into predicted[row]; for a categorical target, probabilities[row]
// (when given) is 1 where the prediction is the lift/gain category, else 0.
void PredictSvmFolds(ProjectClass* project, int folds, int rowCount, BitSet* rows, svm_node** x,
                     double* y, double* predicted, double* probabilities);
// Whether the project's parameter is valid for the problem; a failure
// leaves its error block in the report.
bool CheckSvmParameters(ProjectClass* project, int rowCount, svm_node** x, double* y);
// Writes the support vectors of the built model to a comma-separated file
// at path in the units of the data (the target, then each predictor of the
// model; a categorical value as its category text) and keeps the path in
// the project's setting (marking the document modified when it changes).
// The count written, with "%d vectors have been written to %s" in message;
// -1 with the reason in message ("There are no support vectors", "You must
// specify a file name", "Unable to create output file", "Unable to write
// <path>").
int WriteSupportVectorFile(ProjectClass* project, const char* path, char* message, int size);
