// The steps of a group's turn to split that the depth-first growth and the
// level-by-level growth of a tree with a team share.
#pragma once

#include <chrono>
#include <cstdint>

#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeData.h"

class TreeClass;
class GroupClass;
class SplitRecord;
struct PredictorEntry;

// A group whose target spread is below this is pure and not split.
const double PureLimit = 1e-10;

// How long a tree sharing the processors works before it lets a waiting
// tree have its turn.
const std::chrono::microseconds TreeTurnSlice(20000);

// The number of a new group of the tree.
int TakeGroupNumber(TreeClass* tree);

// Searches the group's candidate predictors (the forced one alone when
// given), spread over the tree's threads when the group is large, and offers
// their splits to the group in predictor order. False when growth was
// stopped.
bool SearchGroupSplits(TreeClass* tree, GroupClass* group, PredictorEntry* forced);

// The side of the split a row's value category falls on: 1 left, -1 right,
// 0 none (missing or an unknown category). Inline: the partitions ask it
// for every row.
inline int SideOfCategory(const SplitRecord* split, unsigned category)
{
  if (category == NoValueCategory)
    return 0;
  if (split->Continuous)
    return (int)category < split->SortedIndex ? 1 : -1;
  if (split->LeftCategories.TestBit(category))
    return 1;
  if (split->RightCategories.TestBit(category))
    return -1;
  return 0;
}

// Puts rows[first, last) of a group, in their order, at `to`: those going
// left by the split, then those going right (rows on neither side left
// out); sides[0] and sides[1] get their counts.
void SortRowsToSides(const SplitRecord* split, const uint16_t* cats, const int* rows, int first,
                     int last, int* to, int* sides);

// Once a group's primary split is chosen: its rows missing the split's
// value counted, and its surrogate splits found when the settings ask for
// them.
void PrepareChosenSplit(TreeClass* tree, GroupClass* group, SplitRecord* primary, int flags);

// Once a group is split: the growth's count, the group's residuals and
// rows released, the children's routing probabilities, the progress
// window's count and the root's follow-up.
void FinishSplitTurn(TreeClass* tree, GroupClass* group, int flags);

// A new child of the parent, with no rows yet; null when memory runs out.
GroupClass* NewChildGroup(TreeClass* tree, GroupClass* parent);

// True when SplitGroup will search the group's splits: the tests it makes
// before its search.
bool WillSearchGroup(TreeClass* tree, GroupClass* group, int maxDepth);

// The start of a group's turn to split: false when growth was stopped;
// else the processors handed to a waiting tree when this tree's slice is
// used up, and the group's level noted as reached.
bool StartGroupTurn(TreeClass* tree, const GroupClass* group);
