// The result sections that the logistic and discriminant builders write
// after their own: the misclassification, confusion, sensitivity,
// calibration and threshold reports of a categorical target, and the lift
// and gain tables.
#pragma once

#include <string>

class BitSet;
class ProjectClass;
class VarClass;
struct ModelInput;

// The classification sections over the training and validation rows; the
// validation tables when withValidation.
void WriteClassificationSections(ProjectClass* project, BitSet* training, BitSet* validation,
                                 bool withValidation);
// The "Lift and Gain" section; `predictions` are the per-row categories
// (or values) and `probabilities` those of the lift/gain category;
// `cutoffColumn` keeps the bins' cut-off probabilities in the category tables.
void WriteLiftGainSections(ProjectClass* project, BitSet* training, BitSet* validation,
                           bool withValidation, bool categorical, bool cutoffColumn);

// A variable's name and a category's label text as the reports show them.
std::string ReportVariableName(const VarClass* variable);
std::string ReportCategoryLabel(const VarClass* variable, int category);
// Width of a report's name column: at least `least`; each variable's name
// (plus an indent of 3 for a categorical variable) and each indicator
// term's category label plus 3.
int ReportNameWidth(const ModelInput* terms, int count, int least);
