// A decision-tree group: one node of a tree with the rows that reached it,
// the statistics of the target over those rows and, once split, its ranked
// split records, its surrogate splits and its two children.
//
// A group is split when it has a left child and is not marked pruned;
// otherwise it is terminal. Deleting a group deletes its subtree. A group's
// rows are emptied and given the handed-down mark once they have gone to the
// children or are no longer needed.
#pragma once

#include "models/trees/core/GroupRowList.h"

class SplitRecord;

// The sums of test rows a single tree's pruning gathers at a group, made
// when pruning first validates with test rows; other trees never need them.
struct GroupValidation
{
  double Sums[12];                 // regression validation accumulators (reach, stop)
  double* Arrays[6];               // per category: cost, squared cost, weight (reach, stop) (malloc)
};

// Split records a group keeps: the primary split and up to five competitors.
const int MaxGroupSplits = 6;
// Surrogate splits a group keeps.
const int MaxGroupSurrogates = 5;
// Mark of a row list whose rows were handed down to the children.
const char RowsHandedDown = 1;

class GroupClass
{
public:
  // Every link, count, statistic and array empty or zero; group weight 1.0,
  // assigned category -1.
  GroupClass();
  // Deletes both children, every split and surrogate record and every array.
  virtual ~GroupClass();

  GroupClass(const GroupClass&) = delete;
  GroupClass& operator=(const GroupClass&) = delete;

  // True when the group has a left child and is not marked pruned.
  bool IsSplit() const { return Left != nullptr && !Pruned; }
  // The primary split, or null.
  SplitRecord* PrimarySplit() const { return SplitCount > 0 ? Splits[0] : nullptr; }
  // True when the rows were handed down to the children.
  bool RowsReleased() const { return Rows.GetMark() == RowsHandedDown; }
  // Empties the row list and gives it the handed-down mark.
  void ReleaseRows();

  // Diagram position: the saved one while placed, else the current one.
  int GetDiagramX() const { return DiagramPlaced ? SavedDiagramX : DiagramX; }
  int GetDiagramY() const { return DiagramPlaced ? SavedDiagramY : DiagramY; }
  // Placing saves the current position; unplacing restores it. Nothing when
  // the mark already has that value.
  void SetDiagramPlaced(bool placed);

  GroupClass* Parent;              // group this one was split from; null for the root
  GroupClass* ListLink;            // next group of a chain built on demand
  double GroupWeight;              // 1.0
  void* SaveBuffer;                // encoded record while the project file is written (writer's)
  int SaveLength;                  // bytes of SaveBuffer
  int Number;                      // group number, unique within the project
  int Level;                       // 1 for the root, parent's level + 1 otherwise
  int WalkIndex;                   // preorder position while a walk tallies rows per group (work)
  GroupClass* Left;                // left child, or null
  GroupClass* Right;               // right child, or null
  SplitRecord* Splits[MaxGroupSplits];         // best splits, best first (owned)
  SplitRecord* Surrogates[MaxGroupSurrogates]; // surrogate splits, best first (owned)
  int SplitCount;                  // used slots of Splits
  int SurrogateCount;              // used slots of Surrogates
  int SubtreeNodes;                // groups in the subtree including this one
  int SubtreeTerminalNodes;        // terminal groups in the subtree
  GroupRowList Rows;               // data rows of the group, ascending
  double* Residuals;               // per-row residuals replacing the target (function trees), or null
  const int* RowList;              // Rows while the group is searched (borrowed)
  int RowCount;                    // rows in the group
  int MissingCount;                // rows missing the primary split variable
  int MissingToSurrogates;         // of those, rows sent by a surrogate split
  int MissingByTargetValues;       // of those, rows classified by target values (reported only)
  int MissingToMostProbable;       // of those, rows sent to the more probable child
  int MissingStopped;              // of those, rows that stop in this group
  int AssignedCategory;            // predicted target category; -1 until set
  int DiagramPage;                 // page of the printed diagram; 0 on one sheet
  double AssignedWeight;           // weight of the rows in the assigned category
  double Mean;                     // weighted target mean (regression)
  double Weight;                   // sum of the row weights
  double NodeProbability;          // prior-weighted probability p(t)
  double MisclassificationCost;    // r(t), expected cost of the assigned category
  double MisclassifiedShare;       // misclassified weight / group weight
  double NodeRisk;                 // R(t) of cost-complexity pruning
  double PruningComplexity;        // g(t); 1e20 for terminal groups
  double ReportedComplexity;       // complexity printed in the group report
  double TargetMean;               // weighted mean of the target
  double Variance;                 // weighted variance of the target about the mean
  double SumOfSquares;             // weighted sum of squared deviations about the mean
  double WithinSumOfSquares;       // children's within sum of squares of the primary split
  double Impurity;                 // impurity under the tree's criterion
  double Improvement;              // improvement of the primary split
  double WeightedImprovement;      // improvement times the variable weight
  GroupValidation* Validation;     // test-row sums of pruning (owned), or null until made
  double* CategoryShares;          // per target category share of the weight (malloc), or null
  double RoutingProbability;       // prior-weighted probability used to choose the more probable child
  double* ClassProbabilities;      // per target category probability among reaching rows (malloc)
  int DiagramX;                    // tree-diagram position
  int DiagramY;                    // tree-diagram position
  int SavedDiagramX;               // position saved while placed
  int SavedDiagramY;               // position saved while placed
  // Flags last, together, so they pad the group once.
  bool OwnsResiduals;              // Residuals is owned by the group
  bool Pruned;                     // terminal in the current pruned tree
  bool DiagramPlaced;              // the diagram position is frozen
  bool SurrogatesEvaluated;        // the surrogate search has run
  bool RoutingProbabilitySet;      // RoutingProbability holds a value
  bool SearchedAhead;              // its candidate splits were found before its turn to split
};

// Heap-sort comparators on GroupClass pointers: by group number ascending,
// and by target mean ascending. Both return -1, 1 or 0.
int CompareGroupsByNumber(const void* a, const void* b, void* context, void* user);
int CompareGroupsByTargetMean(const void* a, const void* b, void* context, void* user);

// One entry of a group table in preorder: the group number first, so the
// heap sort's group-number comparator orders these records.
struct GroupListEntry
{
  int Number;          // the group's number
  GroupClass* Group;   // the group (borrowed)
};
