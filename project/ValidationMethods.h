// The validation methods: their codes, from the one table in
// ValidationMethods.def.
#pragma once

// The method codes, VALIDATION_<Name> of the table (VALIDATION_NONE is 1).
enum ValidationMethodCode
{
#define KX_VALIDATION_METHOD(code, Name) VALIDATION_##Name = code,
#include "project/ValidationMethods.def"
#undef KX_VALIDATION_METHOD
};

// True for the methods that hold rows out of training for validation: a
// random percentage or the rows of a control variable's category.
inline bool ValidationHoldsOutRows(int method)
{
  return method == VALIDATION_RANDOM_PERCENT || method == VALIDATION_CONTROL_VARIABLE;
}

class BitSet;
class ProjectClass;

// The rows a build holds out for validation by its model type's validation
// settings: with VALIDATION_RANDOM_PERCENT the stratified sample of
// `percent` % of `rows` (seeded with the project's validation seed), with
// VALIDATION_CONTROL_VARIABLE the rows of the selected category of the
// validation control variable. `holdout` is resized to the data rows and
// filled; false, and `holdout` left as it was, for a method that holds no
// rows out. The caller removes the rows from training.
bool SelectHeldOutRows(ProjectClass* project, int method, int percent, BitSet* rows,
                       BitSet* holdout);

// True when a build that holds rows out for validation (`method`, of
// `percent` % of `rows`) was left some; false, with the report's error line
// and the run's failure result RESULT_NO_VALIDATION_ROWS, when the hold-out
// is empty, as a random percent of 0 leaves it. The caller then ends its
// build: a model validated on no rows would report figures of nothing.
bool CheckHeldOutRows(ProjectClass* project, int method, int percent, const BitSet& rows,
                      const BitSet& holdout);
