// The prediction of a function tree for a row given as values by data
// column: the fitted node functions met on the path plus the mean left at
// the group where the walk ends.
#pragma once

class ProjectClass;
class TreeClass;
class GroupClass;
class SplitRecord;

// The split a function-tree walk uses at a group: the primary ordinary
// split when it accepts the row's value (else the first surrogate that
// does), the primary function split when its predictor is present, else
// the first further function split whose predictor is present; null for a
// leaf, a terminal group or a group without splits.
SplitRecord* SelectFunctionTreeSplit(ProjectClass* project, GroupClass* group,
                                     const double* values);
// The missing code for a tree without a root.
double PredictFunctionTree(ProjectClass* project, TreeClass* tree, const double* values);
// The row predictor of the function tree's registration.
double PredictFunctionTreeRow(ProjectClass* project, void* model, double* values,
                              double* probabilities);
