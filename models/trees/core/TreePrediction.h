// Predictions of a single decision tree: one row given as values by data
// column (the form every one-row predictor takes), and the per-row
// predictions of the analysis rows stored in the project.
#pragma once

class ProjectClass;
class TreeClass;
class GroupClass;

// The prediction of a single tree for a row given as one value per data
// column (the missing code where missing, the category index of a
// categorical variable): the assigned category of the group where the row
// stops for a categorical target, with that group's class probabilities
// copied into `probabilities` (one per target category, may be null); the
// group's target mean for a continuous target. The missing code for a tree
// without a root.
double PredictSingleTreeValues(ProjectClass* project, TreeClass* tree, const double* values,
                               double* probabilities);
// The prediction of a single tree's terminal group, as PredictSingleTreeValues
// gives it for a row that reaches the group (the missing code for none).
double PredictFromTerminalGroup(ProjectClass* project, const GroupClass* group,
                                double* probabilities);
