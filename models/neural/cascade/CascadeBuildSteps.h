// The steps of the cascade-correlation model build: cross-validation and
// the size searches (CascadeValidation.cpp), and the row predictions,
// importance and size reports (CascadeReports.cpp).
#pragma once

class BitSet;
class CascadeClass;
class ProjectClass;
struct ModelSizeRow;

// V-fold cross-validation of networks of minNeurons..maxNeurons on worker
// threads; the validation-predicted rows, per-row predictions and focus
// probabilities, and the size accumulator (maxNeurons + 1 rows, averaged
// where at least half the folds reached a size) are filled when given.
// True when every fold built a network; *memoryFailed when memory ran out.
bool CascadeCrossValidate(ProjectClass* project, const char* prefix, int foldsAsked,
                          int minNeurons, int maxNeurons, BitSet* rows, BitSet* validated,
                          double* predictions, double* probabilities, ModelSizeRow* accumulator,
                          bool* memoryFailed);
// The neuron count with the least validation error on hold-out rows (or
// the control variable's validation rows), or over cross-validation folds.
int FindCascadeSizeByHoldout(ProjectClass* project, BitSet* rows, int minNeurons, int maxNeurons,
                             bool* memoryFailed);
int FindCascadeSizeByCrossValidation(ProjectClass* project, BitSet* rows, int minNeurons,
                                     int maxNeurons, bool* memoryFailed);
// The size search the growth-validation setting asks for: hold-out rows
// (a random percent or the control variable) or cross-validation.
int FindOptimalCascadeSize(ProjectClass* project, BitSet* rows, int minNeurons, int maxNeurons,
                           bool* memoryFailed);

// Predictions of the rows into per-row arrays (focus probabilities of a
// categorical target when given).
void PredictCascadeRows(ProjectClass* project, const char* prefix, CascadeClass* network,
                        BitSet* rows, double* predictions, double* probabilities);
// Permutation importance of every predictor.
void ComputeCascadeImportance(ProjectClass* project, CascadeClass* network, BitSet* rows);
// The "Model Size Summary Report" of the project's size table, marking
// the optimal size.
void WriteCascadeSizeReport(ProjectClass* project, int optimalSize);
