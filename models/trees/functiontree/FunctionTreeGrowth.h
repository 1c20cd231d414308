// Growing a function tree: at every group each predictor may offer an
// ordinary split (two children) or, for a continuous predictor, a fitted
// node function (one child that carries the residuals); candidates are
// judged by their sum of squares after a look-ahead that grows the subtree
// below them a few levels. The tree is not pruned.
#pragma once

class TreeClass;
class GroupClass;
class SplitRecord;

// Flags of the growth.
enum FunctionTreeFlags
{
  FUNCTION_TREE_MAIN = 1,      // count splits in the status block
  FUNCTION_TREE_LOOKAHEAD = 2  // a tentative subtree of the look-ahead
};

// Grows the tree from its rows (the predictor table is made here); true
// when the root was split, false when stopped, the root stayed terminal
// or memory ran out (tree->GrowthResult 18).
bool GrowFunctionTree(TreeClass* tree, int flags, int maxLevels);
// True when candidate a is better than b.
bool CompareFunctionTreeSplits(const SplitRecord* a, const SplitRecord* b);
// Inserts a candidate into the group's six split slots ranked by
// CompareFunctionTreeSplits (the group then owns it; one that ranks below
// six kept is deleted).
void AddFunctionTreeSplitCandidate(GroupClass* group, SplitRecord* candidate);
// The function of a split record evaluated for a row given as values by
// data column; the missing code when the split holds none or x is missing.
double EvaluateSplitFunction(const SplitRecord* split, const double* values, double missing);
