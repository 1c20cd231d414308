// The best split of one predictor in one group.
//
// Ordered searches build the group's value-category table once and scan its
// cut positions with running side totals; categorical predictors under a
// categorical target are searched over category subsets: every subset for
// few categories, an ordered scan by the share of the second target
// category for a two-category target, and an ordered scan by the lean
// toward a target super-class (found by a two-cluster k-means of the target
// categories) above the project's cluster threshold.
#pragma once

class TreeClass;
class GroupClass;
class SplitRecord;
class BitSet;
struct PredictorEntry;
struct GroupRowFigures;
struct ValueCategoryTable;

// The scratch of one search: a value-category table and the running
// per-category sums and row counts of a scan. A tree has one of its own
// (TreeWorkArea); a group searched on several threads at once gives each
// helper thread another (ParallelSplitSearch.cpp). A search only reads the tree and the
// group, so searches with different areas may run at the same time once the
// group's rows are listed.
struct SplitWorkArea
{
  ValueCategoryTable* Table;
  double* LeftWeights;
  double* RightWeights;
  int* LeftCount;
  int* RightCount;
};

// The tree's own area.
SplitWorkArea TreeWorkArea(TreeClass* tree);

// The search that fits the tree's target and the predictor.
SplitRecord* SearchPredictorSplit(TreeClass* tree, GroupClass* group, PredictorEntry* predictor,
                                  const SplitWorkArea& area);
// Least-squares search of any predictor (continuous target).
SplitRecord* SearchRegressionSplit(TreeClass* tree, GroupClass* group, PredictorEntry* predictor,
                                   const SplitWorkArea& area);
// The same search of the group whose row figures are given (see
// BuildRegressionTableFromFigures): searches of several groups can run at
// once.
SplitRecord* SearchRegressionSplitFrom(TreeClass* tree, const GroupRowFigures& figures,
                                       PredictorEntry* predictor, const SplitWorkArea& area);
// The searches of `count` predictors (at most MaxTablesPerPass) in the
// group of the figures, their tables (tables[i] for predictors[i]) filled
// together (BuildRegressionTablesFromFigures): found[i] gets the split
// SearchRegressionSplitFrom finds for predictors[i], or null.
void SearchRegressionSplitsFrom(TreeClass* tree, const GroupRowFigures& figures,
                                PredictorEntry* const* predictors, int count,
                                ValueCategoryTable* const* tables, SplitRecord** found);
// Ordered search of a continuous predictor under a categorical target.
SplitRecord* SearchContinuousClassSplit(TreeClass* tree, GroupClass* group,
                                        PredictorEntry* predictor, const SplitWorkArea& area);
// Category-subset search of a categorical predictor under a categorical target.
SplitRecord* SearchCategoricalClassSplit(TreeClass* tree, GroupClass* group,
                                         PredictorEntry* predictor, const SplitWorkArea& area);
SplitRecord* SearchTwoClassCategorySplit(TreeClass* tree, GroupClass* group,
                                         PredictorEntry* predictor, const SplitWorkArea& area);
SplitRecord* SearchSuperClassSplit(TreeClass* tree, GroupClass* group, PredictorEntry* predictor,
                                   const SplitWorkArea& area);

// The target super-class of a built class table: S gets the target
// categories of the second cluster. False when no super-class can be formed.
bool FindTargetSuperClass(TreeClass* tree, ValueCategoryTable* table, BitSet* S);
// The pair of the `count` points (rows of `points`, `dims` wide) farthest
// apart; false when all coincide.
bool FindFarthestPair(const double* points, int count, int dims, int* first, int* second);

// Turns an ordered split at `position` of the table's scan order into a
// category split: entries before the position with positive weight go left,
// the later ones with positive weight right.
void ConvertToCategorySets(SplitRecord* split, const ValueCategoryTable* table, int position,
                           int categoryCount);

// The group's listed rows whose value of the split's predictor is present
// and falls on `side` (1 left, -1 right); 0 when the rows were handed down.
int CountRowsOnSide(TreeClass* tree, GroupClass* group, const SplitRecord* split, int side);
// True when the tree's minimum rows in a node is at most 1 or both sides of
// the split hold at least that many of the group's rows.
bool CheckMinRowsBothSides(TreeClass* tree, GroupClass* group, const SplitRecord* split);
