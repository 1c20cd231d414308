// A grown tree's groups kept as one block of bytes instead of group and
// split objects, for the many trees of a forest: a group object with its
// split record takes several times the bytes of what a grown tree's readers
// use of it. The tree's Root is null while its groups are kept so; the
// readers expand the groups again (ExpandTreeGroups) when they need them,
// and the expanded groups are the ones that were kept: every field a
// grown tree's prediction, translation, importance and project file read,
// with the same values. A reader that only routes rows reads the groups in
// place (CompactGroupCursor) and makes no group objects.
//
// Kept of a group: its links (preorder), number, level, assigned category,
// weight, target mean, mean, vote weight, routing probability, class
// probabilities, the surrogate-search and pruned marks, the handed-down
// mark of its rows, and every split and surrogate record with all the
// fields of a split that is not a function split. Not kept: the rows, the
// work fields and the statistics of growing, pruning and the report, which
// read as a new group's.
#pragma once

#include <vector>

#include "models/trees/core/GroupClass.h"

class TreeClass;
class VarClass;
struct CompactGroups;

// Keeps the groups of tree->Root in a new block (tree->Compact), replacing
// a block the tree had; the groups themselves stay. False when memory runs
// out or the tree holds something the block does not keep (a function
// split, a split's row set or residuals, a group's residuals or a row list
// that was not handed down), with tree->Compact unchanged.
bool CompactTreeGroups(TreeClass* tree);
// Room CompactTreeGroups works in. A caller that keeps tree after tree
// compact (a forest's build) keeps one, so each tree writes into the room
// of the last rather than growing its own.
struct CompactWork
{
  std::vector<GroupClass*> Groups;   // the tree's groups in preorder
  std::vector<GroupClass*> Pending;  // groups still to list
  std::vector<unsigned char> Bytes;  // the records as written, then room
};
// The same, working in the caller's room.
bool CompactTreeGroups(TreeClass* tree, CompactWork* work);
// Deletes tree->Root when the tree has a block, so the block alone holds
// the groups.
void DropCompactedGroups(TreeClass* tree);
// Makes tree->Root from the tree's block; true when the tree already has
// its root or has no block. False when memory runs out (Root stays null).
bool ExpandTreeGroups(TreeClass* tree);
// Frees a block.
void FreeCompactGroups(CompactGroups* groups);
// Gives the groups of the block the numbers *counter + 1, *counter + 2, ...
// in preorder and moves the counter past them.
void RenumberCompactGroups(CompactGroups* groups, int* counter);
// Bytes of the block.
long CompactGroupBytes(const CompactGroups* groups);

// A split of a block as the block holds it, read in place: what routes a
// row. The category sets point into the block (LeftCount bits from Left,
// low bit first), and stay valid while the block does.
struct CompactSplitView
{
  VarClass* Variable;           // the split predictor (borrowed), or null
  bool Continuous;              // cut at CutValue; else the category sets
  bool Reversed;                // the directions of the split are swapped
  bool Function;                // a function split (a block never holds one)
  double CutValue;              // the cut of an ordered split
  double Improvement;           // the improvement the search found (0 when not kept)
  const unsigned char* Left;    // the left category set's bytes, or null
  int LeftCount;                // categories of the left set
  const unsigned char* Right;   // the right category set's bytes, or null
  int RightCount;               // categories of the right set
};

// A group of a block read in place, with the fields rows are routed and
// voted by; its primary split and surrogates as views.
struct CompactGroupView
{
  int Number;                   // the group's number
  int Level;                    // the group's level
  bool HasLeft;                 // the group has a left child
  bool HasRight;                // the group has a right child
  bool Pruned;                  // the pruned mark
  bool RoutingSet;              // RoutingProbability was set
  bool SurrogatesEvaluated;     // the surrogate search has run
  int AssignedCategory;         // the assigned category, -1 for none
  double GroupWeight;           // the vote weight
  double Weight;                // the group's weight
  double RoutingProbability;    // the routing probability
  double TargetMean;            // the target mean
  const unsigned char* ClassProbabilities; // ProbabilityCount doubles (in memory's order), or null
  int ProbabilityCount;         // doubles at ClassProbabilities
  int SplitCount;               // the group's split slots (the primary first)
  bool HasPrimary;              // Primary holds the primary split
  CompactSplitView Primary;     // the primary split
  int SurrogateCount;           // surrogate slots in Surrogates
  bool SurrogatePresent[MaxGroupSurrogates]; // a slot holds a split
  CompactSplitView Surrogates[MaxGroupSurrogates]; // the surrogate splits in order
};

// Reads the groups of a block one at a time in preorder (a group, its left
// subtree, its right subtree) without making group objects.
class CompactGroupCursor
{
public:
  // A cursor at the first group of the block (null: no groups).
  explicit CompactGroupCursor(const CompactGroups* block);
  // Groups of the block.
  int Count() const { return Total; }
  // The next group into view; false past the last.
  bool Next(CompactGroupView* view);

private:
  const unsigned char* At;      // the next record
  int Total;                    // groups of the block
  int Read;                     // groups read so far
  int Probabilities;            // doubles of a record's class probabilities
  bool Numbered;                // each record holds its group's number
  bool Consecutive;             // the numbers are NumberBase + 1 + preorder position
  int NumberBase;               // see Consecutive
};
