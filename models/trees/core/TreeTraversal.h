// Rows down a grown tree: the child a row goes to (primary split, then the
// surrogate splits, then the more probable child), the group where it
// stops, the predicted value, the group class probabilities, and the walks
// that count, list and chain the groups. A pruned group counts as terminal
// everywhere; walks go left before right.
#pragma once

class TreeClass;
class GroupClass;
class SplitRecord;
class BitSet;
class ProjectClass;

// The values of one row: a data row of the project, or (Values set) an
// array of values by data column.
struct RowValueSource
{
  ProjectClass* Project;   // the project (borrowed)
  int Row;                 // data row, used when Values is null
  const double* Values;    // values by data column (borrowed), or null
  // The value of a column (the missing code outside the data).
  double Get(int column) const;
};

// The first surrogate split of the group whose variable the row has and
// that can route its value; null when surrogates are off or none fits.
SplitRecord* FindSurrogateForSource(TreeClass* tree, GroupClass* group,
                                    const RowValueSource& source);
// The child a row goes to from a group, or null (the row stops).
// The child a row that no split routes goes to under the larger-child rule:
// the right child only when its weight (its routing probability for a
// categorical target, once both children have one) is greater.
GroupClass* LargerChildOf(bool categorical, GroupClass* group);
GroupClass* ChildForSource(TreeClass* tree, GroupClass* group, const RowValueSource& source);

// The child a data row goes to from a group, or null (the row stops).
GroupClass* ChildForRow(TreeClass* tree, GroupClass* group, int row);
// The predicted value of a row: the target mean of the group where its walk
// ends plus the values of the function splits passed. With `accumulate` the
// row's weight is added to the class-probability entry of its target
// category in every group it reaches. The missing code without a root.
double PredictTreeValue(TreeClass* tree, int row, bool accumulate);
// PredictTreeValue of every analysis row into the project's training
// predictions (allocated when missing); false when memory runs out.
bool StoreRegressionPredictions(TreeClass* tree);
// Class probabilities of every reachable group from the given rows; the
// root gets the priors. False when memory runs out.
bool ComputeGroupClassProbabilities(TreeClass* tree, const BitSet& rows);

// The terminal groups left to right into out (room for CountTerminalGroups);
// returns their number, 0 without a root.
int ListTerminalGroups(TreeClass* tree, GroupClass** out);
// Chains the terminal groups left to right; returns the first.
GroupClass* LinkTerminalGroups(GroupClass* group);
int CountTreeNodes(const GroupClass* group);
int CountTerminalGroups(const GroupClass* group);
int CountSplitGroups(const GroupClass* group);
// Sum of the row counts of the groups without children (pruned marks ignored).
int CountTerminalRows(const GroupClass* group);
// Empties the rows of every group of the subtree (handed-down mark).
void ReleaseSubtreeRows(GroupClass* group);
// The primary split when the row's value is present, else the first usable
// surrogate split.
SplitRecord* GetRowSplit(TreeClass* tree, GroupClass* group, int row);
// True when the tree has no root or the root lacks a child.
bool TreeHasNoSplit(const TreeClass* tree);
// Empties (and frees) the three category sets of every split and surrogate
// split record of the subtree.
void ReleaseSplitCategorySets(GroupClass* group);

// A value and the index it belongs to (a group number, a column), for
// lists shown best first.
struct ValueIndexRecord
{
  double Value;
  int Index;
};
// Comparator of ValueIndexRecord records for the heap sorts: the larger
// value first; equal values by the smaller index first, so the order of
// ties is fixed.
int CompareValueDescendingIndexAscending(const void* a, const void* b, void* context,
                                         void* user);
