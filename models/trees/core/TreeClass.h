// One decision tree: alone (single tree, function tree) or one member of the
// list of a forest or TreeBoost series. It holds the rows it is grown from,
// its root group, the settings copied from the project and the work arrays
// of growing (FreeWorkArrays drops them once the tree is built).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "foundation/BitSet.h"
#include "foundation/MersenneRandom.h"
#include "project/CrossValidationFolds.h"

class ProjectClass;
class VarClass;
class GroupClass;
struct CategoryEntry;
struct ValueCategoryTable;
struct GroupRowFigures;
class LoopTeam;
struct FoldTreeRun;
class TurnTokens;
struct CompactGroups;

// Split criteria.
enum SplitCriterionCode
{
  CRITERION_LEAST_SQUARES = 1,
  CRITERION_GINI = 2,
  CRITERION_ENTROPY = 3,
  CRITERION_TWOING = 4,
  CRITERION_MISCLASSIFICATION_COST = 5
};

// A tree's view of one predictor's values over the data rows: the value
// category of every row and the rows where the value is missing (in no
// category). Made when a tree starts growing.
struct VariableColumn
{
  uint16_t* RowCategories;   // value category per data row, 0xFFFF when missing
  bool OwnsCategories;       // RowCategories was made here (malloc), else the variable's
  BitSet MissingRows;        // rows in no value category; empty when there are none
  int MissingCount;          // number of those rows
  CategoryEntry** Entries;   // category entry of each index (malloc)
  int CategoryCount;         // value categories of the predictor
  bool Borrowed;             // RowCategories and Entries are another column's (not freed here)
};

// One usable predictor of a tree.
struct PredictorEntry
{
  VarClass* Variable;        // a predictor with at least two value categories (borrowed)
  double Spare;              // 0
  bool Usable;               // the predictor takes part (1)
  bool Drawn;                // drawn for the current split (forests; 1 otherwise)
  VariableColumn Column;     // its values over the data rows
};

// The nested subtrees of cost-complexity pruning.
struct PruningSequence
{
  void Init() { Count = 0; Entries = nullptr; }
  void Free();
  int Count;                 // subtrees in the sequence
  void* Entries;             // the steps (malloc), filled by pruning
};

class TreeClass
{
public:
  // Settings from the project (categorical target, criterion, row weights,
  // minimum node sizes); rows copied when given.
  TreeClass(ProjectClass* project, const BitSet* rows);
  virtual ~TreeClass();

  TreeClass(const TreeClass&) = delete;
  TreeClass& operator=(const TreeClass&) = delete;

  // Frees the work arrays of growing and the predictor table.
  void FreeWorkArrays();
  // Sets the row weights and returns the previous ones; null chooses the
  // project's (balancing weights when balancing by weighting).
  double* SetRowWeights(double* weights);

  // Weight of a data row (1 without row weights).
  double RowWeight(int row) const { return RowWeights ? RowWeights[row] : 1.0; }
  // Target category of a data row, -1 when it has none.
  int RowCategory(int row) const { return RowTargets ? RowTargets[row] : -1; }
  // The predictor table entry of a variable, or null.
  PredictorEntry* FindPredictor(const VarClass* variable) const;

  TreeClass* NextTree;             // next tree of a forest or series
  ProjectClass* Project;           // owning project (borrowed)
  int Index;                       // index in the forest or series
  double TreeWeight;               // 1.0
  double* RowWeights;              // weight of each data row (borrowed), or null for 1
  PruningSequence* Pruning;        // pruning sequence (owned), null until pruning
  void* ValidationMisclassification; // validation misclassification figures (malloc)
  CrossValidationFold* Folds;      // held-out rows of each cross-validation fold (owned)
  TreeClass** FoldTrees;           // the tree grown without each fold (owned), parallel to Folds
  int FoldCount;                   // entries of Folds and FoldTrees
  BitSet Rows;                     // data rows the tree is grown from
  double* TargetOverride;          // per-row values replacing the target (borrowed), or null
  double* CategoryWeights;         // N_k: weight of the tree's rows per target category (work)
  double* CategoryWork;            // w_k: per-category sums of the node being computed (work)
  int LeftCount;                   // running left row count of a scan
  int RightCount;                  // running right row count of a scan
  double* LeftCategoryWeights;     // per-category left sums of a scan (work)
  double* RightCategoryWeights;    // per-category right sums of a scan (work)
  GroupClass* Root;                // root group (owned)
  // The groups kept as one block (owned; models/trees/core/CompactTree.h),
  // or null. A forest keeps its grown trees so, with Root null while no
  // reader has expanded them.
  CompactGroups* Compact;
  int RowCount;                    // rows in Rows
  double TotalWeight;              // their weight
  double RootVariance;             // root target variance after growing
  double RootSumOfSquares;         // root sum of squares after growing
  bool Categorical;                // categorical target
  int SplitCriterion;              // SplitCriterionCode
  int SpareInts[2];                // 0
  bool Grown;                      // the tree has been grown
  bool CrossValidationTree;        // grown for cross-validation (rows released as it grows)
  bool OnWorkerThread;             // grown on a worker thread: stop checks only read the flag
  int SearchThreads;               // threads the split search of a large group may use; 1 alone
  // Trees growing at once that share SearchThreads (borrowed), or null
  // when this tree has them to itself.
  std::atomic<int>* SharedSearchThreads;
  // A team of helper threads the growth's loops run on (borrowed: a series
  // of trees grown one after another on the calling thread keeps one for all
  // of them), or null: the loops use the shared helpers.
  LoopTeam* Team;
  int OwnGroupNumbers;             // group numbers a tree that numbers its own groups gave
  // Numbers its groups itself, from 1, rather than from the project's
  // counter (a forest tree, which its forest renumbers from the counter
  // when it adds the tree, in tree order).
  bool NumbersOwnGroups;
  // New groups wait for their numbers (given afterwards in the order a
  // depth-first growth makes them): set while a tree grows level by level.
  bool NumbersLater;
  // Called once the root is split (a main tree's early start of its fold
  // trees), or null.
  void (*AfterRootSplit)(TreeClass* tree);
  FoldTreeRun* FoldRun;            // fold trees growing on workers (owned), or null
  // Turns of the processors this tree shares with the other trees growing
  // at once (borrowed), held while it grows; null when it has its own.
  TurnTokens* Turns;
  std::chrono::steady_clock::time_point TurnStart; // when the turn held began
  int RandomPredictors;            // predictors drawn per split; 0 all
  int ForestSetting;               // forest setting copied by the forest builder
  int MinNodeToSplit;              // a group with fewer rows is not split
  int MinRowsInNode;               // minimum rows allowed in a node
  int MinFunctionNodeToSplit;      // the same limit of the function tree
  int MaxLevelReached;             // deepest level reached while growing
  int SplitsMade;                  // groups split while growing
  int GrowthResult;                // result code of the growth: 0, or 18 when memory ran out
  const int* RowList;              // row numbers of the group being searched (its own list, borrowed)
  GroupClass* RowListGroup;        // the group RowList holds (borrowed)
  PredictorEntry* Predictors;      // usable predictors (work)
  int PredictorCount;              // entries of Predictors
  // Predictor columns made once for many trees of the same rows' data (a
  // TreeBoost series), which the growth borrows instead of making its own
  // (borrowed, read only, only while growing), or null.
  const PredictorEntry* SharedPredictors;
  int SharedPredictorCount;        // entries of SharedPredictors
  MersenneRandom* Random;          // the tree's generator (owned)

  // ---- Work of the split search, made when growing starts
  const int* RowTargets;           // target category per data row, -1 for none: RowTargetCopy or the source's
  int* RowTargetCopy;              // the per-row target categories made for this tree (work), or null
  int CategoryCount;               // target categories
  double* Priors;                  // pi_k (borrowed from the project, or EqualPriors)
  double* AlteredPriors;           // pi'_k (borrowed from the project, or EqualPriors)
  double* EqualPriors;             // 1/n per category when the project has no priors (work)
  double* Costs;                   // cost matrix n x n in cost mode 2 (borrowed), else null
  ValueCategoryTable* Table;       // value-category table of the split search (work)
  ValueCategoryTable* SecondTable; // a second table for the surrogate search (work)
  GroupRowFigures* RowFigures;     // regression: row terms of the group searched (work), or null
  GroupRowFigures* ChildFigures[2]; // regression: row terms of two children searched at once (work)
  signed char* RowSides;           // per data row side of the primary split: 1 left, -1 right, 0 none (work)
  double* SideMass;                // per value category two sums of the surrogate search (work)
  const double* Targets;           // target value per data row: TargetOverride, TargetCopy or the source's
  double* TargetCopy;              // the data target column (work), when there is no override
  // A tree grown on the same data and target as this one (a fold tree's
  // main tree), whose target arrays this tree reads instead of making its
  // own while that tree keeps them (borrowed, read only), or null.
  const TreeClass* TargetSource;
};

// True when the tree belongs to a decision tree forest (the project's model
// type is a forest): forest trees draw their predictors per split and use
// the forest's missing-value method.
bool IsForestTree(const TreeClass* tree);
