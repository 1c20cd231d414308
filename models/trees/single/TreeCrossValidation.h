// Choosing the size of a single tree from its pruning sequence by the error
// of each subtree on rows the tree was not grown from: V cross-validation
// trees, each grown without one fold and tested on it, or one set of
// hold-out rows. The complexities of the main tree's steps are mapped to the
// steps of the test sequences, the error curve is smoothed and its minimum
// found, and a standard-error allowance lets a smaller tree win.
#pragma once

#include "models/trees/single/Pruning.h"

class BitSet;
class TreeClass;

// Results of choosing a tree size.
struct TreeSizeChoice
{
  int Step;                // the chosen step of the sequence
  int MinimumStep;         // step with the minimum validation error
  int MinimumSize;         // its terminal groups
  int ResubstitutionSize;  // terminal groups of the minimum resubstitution error
  int ChosenSize;          // terminal groups of the chosen tree; -1 when not pruned by choice
};

// Moving average of `window` values around i within start..count-1.
double SmoothedValue(int i, const double* values, int count, int start, int window);

// The step of the sequence at complexity a: from the last step down to step
// 1 the first whose complexity is at most a + 1e-10; step 0 when none.
int FindStepForComplexity(const PruningSequence* sequence, double a);

// The test figures of one step of a sequence.
struct StepFigures
{
  double TestCost;          // the step's test cost
  double TestRelative;      // its test relative error
  double TestStandardError; // the standard error of that
  double FocusImpurity;     // its focus impurity
  double FocusLoss;         // its focus loss
};

// The figures of the step of the sequence at complexity a
// (FindStepForComplexity).
void LookUpStepFigures(const PruningSequence* sequence, double a, StepFigures* figures);

// Divides the tree's analysis rows into V folds stratified by target, the
// root's split variable and a random draw (the validation seed); the
// entries receive their held-out row sets.
void CreateTreeFolds(TreeClass* tree, CrossValidationFold* entries, int folds, int rows);
// Grows fold d's tree on the other folds' rows with its test sequence; the
// new tree (caller owns), or null when memory runs out. Reads the project
// and the main tree only, so folds may be grown on worker threads at once;
// a tree grown on a worker leaves the status services alone.
TreeClass* BuildCrossValidationTree(TreeClass* tree, CrossValidationFold* entries, int folds,
                                    int d, bool onWorkerThread);
// The tree's folds (tree->Folds) and their trees (tree->FoldTrees), grown
// on up to the project's thread count of workers; returns their number, 0
// when there are too few rows for two folds.
int CreateCrossValidationTrees(TreeClass* tree);
// One fold per category of the cross-validation control variable.
int CreateTreeFoldsByControlVariable(TreeClass* tree);
// Forms the folds and starts growing their trees on workers while the main
// tree goes on growing (the hook a main tree calls once its root is split,
// when it will be cross-validated). Nothing with one thread allowed;
// CreateCrossValidationTrees then collects the trees.
void StartEarlyFoldTrees(TreeClass* tree);
// The main tree has finished growing: its fold trees get its share of the
// threads.
void EndMainTreeGrowth(TreeClass* tree);
// Stops the tree's fold trees from starting and waits for those growing;
// the trees grown stay with the tree until FreeCrossValidationTrees.
void DiscardEarlyFoldTrees(TreeClass* tree);
void FreeCrossValidationTrees(TreeClass* tree);

// The chosen figures of the tree's sequence from its fold trees, or from a
// single test sequence; relative figures are scaled by the last step's.
void ComputeCrossValidatedErrors(TreeClass* tree);
void LookUpTestFigures(TreeClass* tree, const PruningSequence* testSequence);

// Chooses the step of the tree's sequence by the project's pruning control
// and smoothing, writing the size lines of the report.
int ChooseTreeSize(TreeClass* tree, int validationMethod, TreeSizeChoice* choice);

// The "Validation Statistics" table of the tree's sequence, marking the
// minimum-error and the chosen size; it also replaces the project's
// model-size table with one row per step.
void WriteValidationStatistics(TreeClass* tree, int minimumSize, int chosenSize);
// The held-out rows of every fold run down their fold tree pruned to n
// terminal groups: validation predictions, the validation confusion matrix
// and the tree's per-category tally (categorical target).
void TallyCrossValidation(TreeClass* tree, int n);
// The same for a continuous target: each held-out row's validation
// prediction is the target mean of the group where it stops.
void PredictCrossValidationRows(TreeClass* tree, int n);
// Chooses the size with hold-out rows, prunes, and predicts and tallies
// those rows. Returns 0, or 18 when memory runs out.
int ValidateTreeWithHoldout(TreeClass* tree, BitSet* testRows);
// Chooses the size with cross-validation trees (or prunes to the fixed
// number of terminal groups), prunes, and predicts the held-out rows.
// Returns 0, or 18 when memory runs out (also in a fold tree).
int ValidateTreeByCrossValidation(TreeClass* tree);
