// Building a decision tree forest: the base weights of the rows, bootstrap
// samples, the growth of each tree with random predictors, the out-of-bag
// votes with the error measures they give after every tree, and the search
// for the number of random predictors per split.
#pragma once

#include "foundation/BitSet.h"

class ProjectClass;
class ForestClass;
class TreeClass;
class GroupClass;
class ConfusionMatrix;

// Summed votes of the trees for which a row was out of the bag, one block
// of floats per data row: for a categorical target the total vote weight
// and one vote sum per target category; for a continuous target the total
// vote weight, with the sum of vote weight x predicted value as a double.
struct OobVotes
{
  int Rows;          // data rows
  int Categories;    // target categories; 0 for a continuous target
  float* Blocks;     // Rows x (Categories + 1) floats (malloc)
  double* Sums;      // continuous target: Rows sums (malloc), else null

  float Total(int row) const { return Blocks[(long)row * (Categories + 1)]; }
  float* Votes(int row) { return Blocks + (long)row * (Categories + 1) + 1; }
  const float* Votes(int row) const { return Blocks + (long)row * (Categories + 1) + 1; }
};

// Zeroed vote blocks for every data row; false when memory runs out.
bool AllocateOobVotes(ProjectClass* project, OobVotes* votes);
void ClearOobVotes(OobVotes* votes);
void FreeOobVotes(OobVotes* votes);

// The rows a forest is built from, and its settings.
struct ForestRows
{
  BitSet* Training;      // training rows
  int* List;             // training rows in row order
  int Count;             // entries of List
  int* HoldoutList;      // hold-out rows in row order (out of every bag), or null
  int HoldoutCount;      // entries of HoldoutList
  double* BaseWeights;   // base weight per data row
};

struct ForestSettings
{
  int Trees;             // trees to grow
  int Predictors;        // random predictors per split (N)
  int MaxLevels;         // maximum tree levels
  int MinSplit;          // minimum rows of a group that is split
  bool KeepStatistics;   // fill the per-tree-count statistics
  int Threads;           // trees grown at once (1: on the calling thread)
  // The out-of-bag and hold-out rows walk each grown tree's groups, the
  // walk its node table must equal, rather than the table.
  bool OobByGroups = false;
};

// The base weights of the rows (one per data row, new array (malloc), or
// null when memory runs out): the row weights, times the target category's
// factor when the category-weighted bootstrap applies (categorical target
// with a prior method other than the data distribution).
double* MakeForestRowWeights(ProjectClass* project, const ForestRows& rows);

// Draws the bootstrap sample of tree t (from 1) into inBag and weights (the
// base weight of a row times the times it was drawn); drawn records every
// position any tree drew. The last tree first draws every position no tree
// drew. Returns the mean base weight of a draw.
double DrawBootstrapSample(ProjectClass* project, int t, const ForestRows& rows, BitSet* drawn,
                           bool lastTree, BitSet* inBag, double* weights);

// Adds the votes of the tree for each listed row that is not in its bag.
void AddTreeOobVotes(ProjectClass* project, TreeClass* tree, OobVotes* votes, const int* list,
                     int count);
// The first step of the same, which may run where the tree grew: the
// terminal group each listed row reaches when it is not in the tree's bag
// (null otherwise, and for a row reaching none) into groups (count
// entries), whose votes the build adds later in tree order.
void FindOobGroups(ProjectClass* project, TreeClass* tree, const int* list, int count,
                   GroupClass** groups);
// Zeroes the votes and adds every tree's out-of-bag votes for the listed rows.
void AccumulateOobVotes(ProjectClass* project, ForestClass* forest, OobVotes* votes,
                        const int* list, int count);

// Out-of-bag classification of the listed rows with votes: predicted
// category and focus probability stored per row; returns the
// misclassification share, with the average cost and the false- and
// missed-focus shares when their places are given.
double ComputeOobClassificationError(ProjectClass* project, const OobVotes* votes,
                                     const int* list, int count, double* predicted,
                                     double* probabilities, double* cost, double* falseFocus,
                                     double* missedFocus);
// Out-of-bag regression of the listed rows: prediction stored per row (the
// missing code without votes); returns the vote-weighted MSE, with the MAE.
double ComputeOobRegressionError(ProjectClass* project, const OobVotes* votes, const int* list,
                                 int count, double* predicted, double* absoluteError);
// Adds the predicted categories of the listed rows to the matrix.
void TallyOobConfusion(ProjectClass* project, const double* predicted, const int* list, int count,
                       ConfusionMatrix* matrix);

// Builds a forest (null when memory runs out). predictions and
// probabilities receive the out-of-bag predictions of the training rows
// and, with hold-out rows, validationPredictions and validationProbabilities
// theirs from every tree. A stop request ends it after the current tree.
ForestClass* BuildForest(ProjectClass* project, const ForestSettings& settings,
                         const ForestRows& rows, double* predictions, double* probabilities,
                         double* validationPredictions, double* validationProbabilities);

// The candidate counts of random predictors the search tries for P
// predictors (into out, at most room); returns their number, 0 when the
// default is taken without trial. *defaultCount gets the default.
int ListPredictorCountCandidates(int P, int* out, int room, int* defaultCount);
// The number of random predictors that gives the smallest out-of-bag error
// of trial forests.
int SearchRandomPredictorCount(ProjectClass* project, const ForestSettings& settings,
                               const ForestRows& rows, int P, double* predictions,
                               double* probabilities);

// Number of usable predictors (more than one category or value category).
int CountForestPredictors(ProjectClass* project);

// Writes over every missing predictor cell of the data the weighted median
// (continuous) or mode (categorical) of the predictor and rebuilds its
// categories; false when no predictor had a missing value.
bool FillMissingWithMedians(ProjectClass* project);
