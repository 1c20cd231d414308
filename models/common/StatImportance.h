// Permutation importance as the logistic and discriminant builders compute
// it: a generator seeded 43 and then with the project's importance seed
// shuffles the row list once; a variable's importance is the increase of
// the model's error when its values come from the shuffled rows, never
// below 0, over the largest increase.
#pragma once

class BitSet;
class ProjectClass;
class VarClass;

// The model's error over the listed rows with `permuted` (null for none)
// taking its values from the shuffled rows.
typedef double (*PermutedErrorFunction)(ProjectClass* project, void* model, VarClass* permuted,
                                        int n, const int* list, const int* shuffled);

// Fills every variable's Importance.
void ComputePermutationImportance(ProjectClass* project, void* model, BitSet* rows,
                                  PermutedErrorFunction error);

// The predictor values of a row (one per data column) with the permuted
// variable's value taken from the partner row; a missing value replaced by
// the default value (method 1) or the surrogate value (method 2). False
// when a value stays missing (the row is left out).
bool PermutedRowValues(ProjectClass* project, VarClass* permuted, int row, int partner,
                       int missingMethod, double* values);

// Adds a classified row to the error and total weight: the cost matrix
// entry (actual, predicted) in cost mode 2, else 1 for a wrong category.
void AddClassificationError(ProjectClass* project, int actual, int predicted, double weight,
                            double* error, double* total);
