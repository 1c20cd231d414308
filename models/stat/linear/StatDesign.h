// The design steps that the logistic regression and discriminant analysis
// set-ups share: the first pass that drops unusable rows, the term list of
// the predictors that vary, and a term's value in a row; and the check of
// a design for aliased terms that the logistic and linear fits share.
#pragma once

#include "project/RowArrays.h"

#include <string>
#include <vector>

#include "project/VarClass.h"

class BitSet;
class ProjectClass;

// Rows a set-up left out, by reason.
struct RowExclusions
{
  int MissingTarget;     // the target is missing
  int MissingWeight;     // the weight is missing or too small
  int MissingPredictor;  // a predictor (method 0) or every used variable is missing
};

// A predictor in the design's sense: the predictor role and two values.
bool IsDesignVariable(const VarClass* v);

// Drops the rows with a missing target, a missing weight or one below
// minWeight (outside a time series), and under method 0 a missing
// predictor. weightAboveZero makes the weight test "0 or below".
void ExcludeUnusableRows(ProjectClass* project, BitSet* rows, int missingMethod, double minWeight,
                         bool weightAboveZero, RowExclusions* counts);

// The terms of the predictors that vary over the rows: one per continuous
// variable, the selected indicator categories of a categorical one, the
// constant last when asked. Term array (malloc) or null; the counts to the outs.
ModelInput* BuildModelTerms(ProjectClass* project, BitSet* rows, int missingMethod,
                            bool includeConstant, int* termCount, int* usedVariables);

// Whether every used variable (the variables of the terms) is missing in
// the row, and whether any is.
void CountMissingTermValues(ProjectClass* project, const ModelInput* terms, int termCount, int row,
                            bool* allMissing, bool* anyMissing);

// The second pass of a set-up: a row in which every used variable is
// missing leaves the set (a missing predictor); a row with none missing,
// or any row when the method is not 0, is listed: int(weight + 0.5) times
// with byWeight (a time series keeps a light row once), else once.
void ListDesignRows(ProjectClass* project, BitSet* rows, const ModelInput* terms, int termCount,
                    int missingMethod, bool byWeight, RowExclusions* counts,
                    std::vector<int>* list);

// The design value of a term in a row, a missing value replaced by the
// default value (method 1) or the surrogate value (method 2 and, when
// surrogateOtherwise, any method but 1).
double DesignTermValue(ProjectClass* project, const ModelInput& term, int row, int missingMethod,
                       bool surrogateOtherwise);

// The three exclusion lines for the counts above 0.
void ReportRowExclusions(ProjectClass* project, const RowExclusions& counts);

// True when the rows are at least four and the first `count` targets are
// not all equal; otherwise the reason goes to the report.
bool CheckLdaRows(ProjectClass* project, BitSet* rows, const double* targets, int count);

// The terms of a design that are exact linear combinations of the terms
// before them: one flag per term, from X'X (p by p, row-major) by a
// Cholesky factorisation taken in a fixed order, the constant first (the
// last term when constantLast) and then the terms in their order, so the
// later of two interchangeable terms is the aliased one. Plain arithmetic:
// safe on a worker thread, nothing throws but std::bad_alloc.
std::vector<char> FindAliasedTerms(const double* xtx, int p, bool constantLast);
// The report's note on a term FindAliasedTerms found, named termName.
void WriteAliasedTermNote(ProjectClass* project, const std::string& termName);
