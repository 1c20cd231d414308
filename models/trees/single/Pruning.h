// Minimal cost-complexity pruning of a grown tree.
//
// Every split group gets the complexity at which its split stops paying for
// its extra terminal groups; pruning the weakest link again and again gives
// the nested subtrees from the full tree (step 0) down to the root alone
// (the last step). A step can carry test figures from rows the tree was not
// grown on. Pruning never deletes a group: it marks it pruned (terminal) and
// unpruning clears the mark; only CollapseUselessSplits deletes groups.
//
// R(t) of a group is its share of the tree's weight times its
// misclassification cost (categorical target) or its variance (continuous).
#pragma once

#include <vector>

#include "models/trees/core/TreeClass.h"

class GroupClass;
class BitSet;

// The complexity of a group that cannot be pruned (terminal), and the
// smallest-value start of a weakest-link search.
const double NoComplexity = 1e20;

// One subtree of the pruning sequence.
struct PruningStep
{
  int Step;                   // index in the sequence
  GroupClass* PrunedGroup;    // group made terminal to reach this step from the previous one (null for step 0)
  int TerminalNodes;          // terminal groups of this subtree
  double Complexity;          // weakest-link value at which the step was reached (0 for step 0)
  double TestCost;            // classification: prior-weighted test cost; regression: test mean squared error
  double TestRelative;        // classification: the test cost again; regression: test relative error
  double TestStandardError;   // standard error of TestRelative
  double ChosenCost;          // figure used to choose the tree size (cross-validation)
  double ChosenRelative;      // relative error used to choose the tree size
  double ChosenStandardError; // its standard error
  double RegressionSums[6];   // sums of w e^2, w, w d^2, w e^4, w d^4, w e^2 d^2
  double FocusRates[4];       // focus impurity, validation focus impurity, focus loss, validation focus loss
};

// Indexes of PruningStep::RegressionSums and GroupValidation::Sums
// (the stopped-rows sums follow the six all-rows sums in the group).
enum RegressionSumIndex
{
  SUM_WEIGHTED_E2 = 0,
  SUM_WEIGHT = 1,
  SUM_WEIGHTED_D2 = 2,
  SUM_WEIGHTED_E4 = 3,
  SUM_WEIGHTED_D4 = 4,
  SUM_WEIGHTED_E2D2 = 5
};

// Indexes of PruningStep::FocusRates.
enum FocusRateIndex
{
  FOCUS_IMPURITY = 0,
  FOCUS_VALIDATION_IMPURITY = 1,
  FOCUS_LOSS = 2,
  FOCUS_VALIDATION_LOSS = 3
};

// The steps of a sequence.
inline PruningStep* GetPruningSteps(const PruningSequence* sequence)
{
  return static_cast<PruningStep*>(sequence->Entries);
}

// R(t) of every group of the subtree (pruned marks ignored).
void ComputeNodeRisks(TreeClass* tree, GroupClass* group);
// Removes, children first, the splits whose two terminal children do not
// lower the risk; the rows of the removed children go back to the group
// while the tree keeps its rows.
void CollapseUselessSplits(TreeClass* tree, GroupClass* group);
// Complexity of every split group (pruned marks ignored); returns R(T) of
// the subtree and its node and terminal counts.
double ComputeComplexities(TreeClass* tree, GroupClass* group, int* nodes, int* terminalNodes);
// Complexities on the currently pruned tree; the group with the smallest
// below *smallest (children before their parent, left before right; the
// first wins a tie) goes to *weakest. Returns the capped subtree risk.
double FindWeakestLink(TreeClass* tree, GroupClass* group, double* smallest,
                       GroupClass** weakest, int* terminalNodes);
// The sequence of the tree (new, caller owns) with test figures from
// testRows when given; null when memory runs out.
PruningSequence* BuildPruningSequence(TreeClass* tree, const BitSet* testRows);
// Frees a sequence made by BuildPruningSequence.
void DeletePruningSequence(PruningSequence* sequence);

// Per-category test costs of the test rows into every group's arrays.
bool AccumulateClassTestCosts(TreeClass* tree, const BitSet& rows);
// Regression test sums of the test rows into every group's sums; false
// when memory runs out.
bool AccumulateRegressionTestSums(TreeClass* tree, const BitSet& rows);
// The test figures of a step from the accumulated arrays over the pruned tree.
void ComputeClassTestCost(TreeClass* tree, PruningStep* step);
void ComputeRegressionTestError(TreeClass* tree, PruningStep* step);
// Focus-category tallies of rows: each row walks the unpruned tree once;
// per group (by WalkIndex) the weight of the rows that reach it and of those
// that stop in it, each split into rows of the focus category and others.
// False when memory runs out.
bool TallyFocusRows(TreeClass* tree, const BitSet& rows, std::vector<double>* tallies);
// Adds the focus-category impurity and loss of the tallied rows over the
// currently pruned tree to *impurity and *loss: each row counts in the group
// where its walk ends in that tree.
void ComputeFocusRates(TreeClass* tree, const std::vector<double>& tallies, double* impurity,
                       double* loss);
// The relative error and its standard error of regression sums (see
// ComputeRegressionTestError); *cost receives the mean squared error.
void ComputeRegressionRelativeError(const double* sums, double* cost, double* relative,
                                    double* standardError);

// Prunes the tree to step k of its sequence (the last step when beyond).
void PruneToStep(TreeClass* tree, int k);
// The same after the activity text "Pruning the tree".
void PruneTreeWithStatus(TreeClass* tree, int k);
// Prunes to the first step with at most n terminal groups (or the last).
void PruneToTerminalCount(TreeClass* tree, int n);
// Marks the groups whose complexity is at most a pruned; returns the
// terminal groups left.
int PruneAtComplexity(TreeClass* tree, GroupClass* group, double a);
// Clears the pruned mark of the group and its whole subtree.
void UnpruneSubtree(GroupClass* group);
// Adds the rows of every terminal or pruned group of the subtree to rows,
// emptying their own sets with the handed-down mark.
void GatherTerminalRows(GroupClass* group, BitSet* rows);
// Marks one group pruned, gathering its rows back when they were handed down.
void MarkGroupTerminal(TreeClass* tree, GroupClass* group);
// The smallest complexity of the currently pruned tree (NoComplexity when
// none); its group in *weakest.
double FindTreeWeakestLink(TreeClass* tree, GroupClass** weakest);
// Risks, collapse, complexities, a sequence on the tree's own rows, and
// pruning to n terminal groups.
void PruneTreeToSize(TreeClass* tree, int n);
