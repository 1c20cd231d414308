// Report sections that the statistical builders share: the regression
// statistics of a continuous target for one row set, and the overall
// importance of the variables.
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
