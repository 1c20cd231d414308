// The prediction of a decision tree forest for one row given as values by
// data column: the vote-weighted mean of the trees' terminal means for a
// continuous target, the category with the most votes (or by the
// probability threshold) for a categorical one. Many rows are predicted
// through the forest's node table (ForestNodeTable.h), to the same bits.
#pragma once

#include <cstddef>
#include <vector>

#include "models/trees/forest/ForestNodeTable.h"

class ProjectClass;
class ForestClass;
class GroupClass;
class TreeClass;

// The weighted mean of the target means of the groups the row reaches;
// the forest's median target when no tree gives a value.
double PredictForestValue(ProjectClass* project, ForestClass* forest, const double* values);
// The predicted category; probabilities (one per target category, may be
// null) get the vote shares, or the missing code when no tree voted. work
// (one double per category) may be null.
double PredictForestCategory(ProjectClass* project, ForestClass* forest, const double* values,
                             double* work, double* probabilities);
// The row predictor of the forest's registration: the trees walked in
// their compact form through the forest's node table (made on first use),
// to the bits of the two functions above, which it falls back to when no
// table can be made. Safe to call from several threads at once.
double PredictForestRow(ProjectClass* project, void* model, double* values, double* probabilities);
// Drops the forest's row table: its trees changed.
void DropForestRowTable(ForestClass* forest);

// The regression prediction from the trees' weighted sum and total vote.
double FinishForestValue(ProjectClass* project, ForestClass* forest, double sum, double total);
// The predicted category from the votes per category (K of them, turned
// into shares here) and their total V; the shares, or the missing code
// without votes, into probabilities when not null.
double FinishForestCategory(ProjectClass* project, double* votes, int K, double V,
                            double* probabilities);
