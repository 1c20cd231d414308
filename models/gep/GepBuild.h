// The GEP build steps as free functions of the project: the model of a row
// set, its predictions, validation, importance, model-size merge, reports,
// row prediction and project-file items.
#pragma once

#include <cstdio>

class BitSet;
class GepModel;
class ProjectClass;
class TioItemList;
struct ModelSizeRow;
struct TioListView;

// ---- Build (GepBuild.cpp)
// A new model of the training rows (unusable rows leave the set), or null
// after the reason went into the report. onWorker: built on a validation
// worker thread (no status lines, no report).
GepModel* BuildGepModelOnRows(ProjectClass* project, BitSet* rows, BitSet* validationRows,
                              bool writeModelSizeRows, int foldIndex, int foldCount,
                              bool onWorker);
// "category 1 of 4 " or "categories 1,3 of 4 ": the categories started and
// not finished. started and finished hold one flag per category.
void MakeCategoryProgressText(int count, const unsigned char* started,
                              const unsigned char* finished, char* out, int size);

// ---- Predictions and validation (GepValidation.cpp). Arrays are per data row.
double ComputeGepClassPredictions(ProjectClass* project, const char* prefix, GepModel* model,
                                  BitSet* rows, double* predictions, double* probabilities);
double ComputeGepPredictions(ProjectClass* project, const char* prefix, GepModel* model,
                             BitSet* rows, double* predictions);
// The class pass for a categorical target, else the value pass (the builder
// calls the two passes itself).
double ComputeGepPredictionsByTarget(ProjectClass* project, const char* prefix, GepModel* model,
                                     BitSet* rows, double* predictions, double* probabilities);
bool ValidateGepHoldout(ProjectClass* project, BitSet* analysisRows, BitSet* validationRows,
                        double* predictions, double* probabilities);
bool CrossValidateGep(ProjectClass* project, const char* prefix, int folds, BitSet* rows,
                      BitSet* validationRows, double* predictions, double* probabilities);
void ComputeGepImportance(ProjectClass* project, GepModel* model, BitSet* rows);
// Sorts the rows by size, then category, and gives each row the training
// accuracy of the whole model: the categories' latest values weighted by
// their share of the training weight.
void MergeGepModelSizeRows(ProjectClass* project, BitSet* rows, ModelSizeRow* sizeRows,
                           int count);

// ---- Reports (GepReport.cpp)
void WriteGepParameters(ProjectClass* project, GepModel* model);
// The result sections; method is the validation method the build followed.
void WriteGepResultSections(ProjectClass* project, int method);

// ---- Row prediction (GepPrediction.cpp)
// The model's input vector of a record's values; false when a missing value
// cannot be replaced.
bool GepInputsFromValues(ProjectClass* project, const GepModel* model, const double* values,
                         double* x);
double PredictGepCategoryOfInputs(ProjectClass* project, const GepModel* model, const double* x,
                                  double* probabilities);
double PredictGep(ProjectClass* project, const GepModel* model, const double* values,
                  double* probabilities);

// ---- Project file (GepRecords.cpp): item 431
const int GepModelItemTag = 431;
bool ReadGepItems(ProjectClass* project, const TioListView* body, FILE* file, int* percentOut);
bool AddGepItems(ProjectClass* project, TioItemList* items);
