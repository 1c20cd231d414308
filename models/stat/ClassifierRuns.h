// Pieces that the classifier builds of this folder share: the per-row
// result arrays, the claiming of cross-validation folds by workers and the
// result sections of a categorical target.
#pragma once

class ProjectClass;
struct CrossValidationFold;

// Replaces *array by one double per data row, each `fill`; false when
// memory runs out.
bool FillRowArray(ProjectClass* project, double** array, double fill);

// Under CrossValidationLock: the first fold not yet started, searching from
// the one after *last; marks it started and sets *last. -1 when none is left.
int ClaimNextFold(CrossValidationFold* folds, int count, int* last);
// Under CrossValidationLock: marks the fold finished, and failed unless ok.
void FinishFold(CrossValidationFold* fold, bool ok);

// The misclassification, confusion, sensitivity, calibration (two
// categories) and lift/gain sections of the training rows (RunRowsCopy)
// and, by the validation method, of the validated rows (ValidationRows).
void WriteClassifierResultSections(ProjectClass* project, int method);
