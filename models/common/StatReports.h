// Report sections and small helpers that the statistical builders share:
// the regression statistics of a continuous target for one row set, the
// overall importance of the variables, the variable ranges that scale
// inputs and the progress text of running cross-validation folds.
#pragma once

class BitSet;
class ProjectClass;

// The statistics block of a continuous target over `rows` (predicted is
// indexed by data row). A parameterCount above 1 adds the analysis of
// variance; validation writes the rows to the validation data file.
void WriteRegressionStatistics(ProjectClass* project, BitSet* rows, const double* predicted,
                               bool validation, int parameterCount);

// The "Overall Importance of Variables" section from each variable's
// Importance.
void WriteVariableImportance(ProjectClass* project);

// RangeLow and RangeHigh of every variable over the rows (in ascending
// order; a variable without a present value keeps both missing); sets
// RangesComputed.
void ComputeVariableRanges(ProjectClass* project, const BitSet* rows);

