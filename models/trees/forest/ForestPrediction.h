// The prediction of a decision tree forest for one row given as values by
// data column: the vote-weighted mean of the trees' terminal means for a
// continuous target, the category with the most votes (or by the
// probability threshold) for a categorical one.
#pragma once

class ProjectClass;
class ForestClass;

// The weighted mean of the target means of the groups the row reaches;
// the forest's median target when no tree gives a value.
double PredictForestValue(ProjectClass* project, ForestClass* forest, const double* values);
// The predicted category; probabilities (one per target category, may be
// null) get the vote shares, or the missing code when no tree voted. work
// (one double per category) may be null.
double PredictForestCategory(ProjectClass* project, ForestClass* forest, const double* values,
                             double* work, double* probabilities);
// The row predictor of the forest's registration.
double PredictForestRow(ProjectClass* project, void* model, double* values, double* probabilities);
