// A decision tree forest: unpruned trees, each grown on a bootstrap sample
// of the training rows with a random subset of the predictors offered at
// every split, and the statistics the forest keeps about its training
// target. The out-of-bag votes of the rows a tree did not draw give every
// training row a prediction from which the forest's error is measured after
// every tree.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class ProjectClass;
class TreeClass;
class ForestNodeTable;

// Columns of one row of the per-tree-count statistics (16 doubles per row:
// row 0 before any tree, row i after i trees).
enum ForestStatisticColumn
{
  FOREST_STAT_MISCLASSIFIED = 0,   // categorical: out-of-bag misclassification share
  FOREST_STAT_COST = 1,            // categorical: average cost; continuous: MSE
  FOREST_STAT_MSE = 2,             // continuous: MSE (row 0: initial variance)
  FOREST_STAT_MAE = 3,             // continuous: MAE (row 0: initial absolute deviation)
  FOREST_STAT_FALSE_FOCUS = 4,     // predicted focus, actually another
  FOREST_STAT_MISSED_FOCUS = 5,    // focus rows predicted as another
  FOREST_STAT_VALIDATION_MSE = 10, // hold-out rows: MSE
  FOREST_STAT_VALIDATION_MAE = 11, // hold-out rows: MAE
  FOREST_STAT_VALIDATION_MISCLASSIFIED = 12, // hold-out rows: misclassification share
  FOREST_STAT_VALIDATION_COST = 13, // hold-out rows: average cost
  FOREST_STAT_VOTED_ROWS = 14,     // training rows with an out-of-bag vote
  FOREST_STAT_COLUMNS = 16
};

class ForestClass
{
public:
  // No trees, every statistic 0, no arrays, weights not fitted.
  ForestClass();
  // Deletes every tree and frees both statistics arrays.
  ~ForestClass();

  ForestClass(const ForestClass&) = delete;
  ForestClass& operator=(const ForestClass&) = delete;

  // The statistics row of i trees (null without statistics).
  double* StatisticsRow(int i) { return Statistics ? Statistics + (long)i * FOREST_STAT_COLUMNS : nullptr; }

  int TreeCount;                 // trees built
  TreeClass* FirstTree;          // the trees through NextTree, the newest first
  bool WeightsFitted;            // tree weights were fitted (never in this design)
  double WeightConstant;         // constant of fitted tree weights
  double MeanTarget;             // regression: weighted mean of the training target
  double MedianTarget;           // regression: weighted median; the fallback prediction
  double FurtherStatistic;       // kept in the project file; 0
  double InitialVariance;        // regression: sum w (mean - y)^2 / W
  double InitialAbsoluteDeviation; // regression: sum w |median - y| / W
  double ValidationVariance;     // hold-out rows: variance of their target (divisor)
  double ValidationAbsoluteDeviation; // hold-out rows: mean |median - y| (divisor)
  double* Statistics;            // (trees + 1) x 16 per-tree-count figures (malloc), or null
  double* SecondStatistics;      // same layout for cross-validation columns; never filled
  int StatisticsRows;            // rows of Statistics
  int MaxDepth;                  // deepest level of any tree
  long TotalSplits;              // group splits of all trees
  // Every tree has its groups (none waits in its compact block only); set
  // by ExpandForestTrees, cleared when trees are kept compact again.
  std::atomic<bool> TreesExpanded{false};
  std::mutex ExpandLock;         // held while ExpandForestTrees expands
  // The node table the row predictor walks (ForestPrediction.cpp), made on
  // first use and dropped when a tree is added; held by RowTableLock.
  std::shared_ptr<const ForestNodeTable> RowTable;
  std::mutex RowTableLock;       // guards RowTable
};

// A forest keeps each tree it grows, or reads from a project file, as a
// compact block of its groups (models/trees/core/CompactTree.h), a fraction
// of the memory of the group and split objects; the readers of its trees
// ask for the groups, or read the blocks in place.

// Gives every tree kept compact its groups, for good (and frees the
// blocks): the row predictor. The scoring of many rows reads the blocks
// through the node table instead (ForestNodeTable.h). Safe to call from
// several threads at once. False when memory runs out.
bool ExpandForestTrees(ForestClass* forest);

// The forest's trees as groups while the object lives (a translation, the
// out-of-bag votes of a permuted column): the trees it expanded are kept
// compact again when it ends, as their groups then are, and their groups
// dropped. Nothing may keep a group of the forest past its end.
class ForestTreesInUse
{
public:
  explicit ForestTreesInUse(ForestClass* forest);
  ~ForestTreesInUse();
  ForestTreesInUse(const ForestTreesInUse&) = delete;
  ForestTreesInUse& operator=(const ForestTreesInUse&) = delete;
  // False when memory ran out before every tree had its groups.
  bool Ready() const { return Sound; }

private:
  ForestClass* Forest;
  std::vector<TreeClass*> Expanded;
  bool Sound;
};

// The same for one tree of a forest (saving it, adding its split
// improvements). A reader that changes nothing of the groups (readOnly)
// leaves the block as it was and only drops the groups, which saves
// making the block again.
class TreeGroupsInUse
{
public:
  explicit TreeGroupsInUse(TreeClass* tree, bool readOnly = false);
  ~TreeGroupsInUse();
  TreeGroupsInUse(const TreeGroupsInUse&) = delete;
  TreeGroupsInUse& operator=(const TreeGroupsInUse&) = delete;
  bool Ready() const { return Sound; }

private:
  TreeClass* Tree;
  bool Made;
  bool ReadOnly;
  bool Sound;
};

// Registers the release of the project's forest (done once at start).
void RegisterForestRelease();
