// The split search of one group spread over threads.
//
// A large group's candidate predictors are searched at the same time, one
// predictor (or a block of predictors whose tables one pass over the rows
// fills) per item of a parallel loop; the caller keeps the tree's own work
// area and each helper thread tables of its own. The candidates
// are then offered to the group in predictor order, so the group keeps the
// same splits, in the same order, whatever the number of threads.
#pragma once

#include <functional>

class TreeClass;
class GroupClass;
class ProjectClass;
class SplitRecord;
struct PredictorEntry;
struct GroupRowFigures;

// Groups with fewer rows are searched on one thread: below this the
// hand-over costs more than the search.
const int ParallelSearchRows = 1024;

// The helper threads for the search of the group's candidates: none for a
// small group or a tree with one thread; a tree that shares its threads with
// other trees growing at once (fold trees) takes its share of them, so busy
// trees search alone and the last ones to finish use what the others left.
int SearchHelperCount(const TreeClass* tree, const GroupClass* group, int candidates);

// Runs body(item, participant) for the items of [0, count) as
// RunParallelLoop does: in order on the caller without helpers, else on
// the tree's team when it has one, else on up to `helpers` of the shared
// helpers.
void RunTreeLoop(TreeClass* tree, int count, int helpers,
                 const std::function<void(int item, int participant)>& body);

// Runs body(item, participant) for the items of [0, count) on the tree's
// team when it has one, else in order on the caller (a loop too short to
// be worth waking the shared helpers).
void RunOnTreeTeam(TreeClass* tree, int count,
                   const std::function<void(int item, int participant)>& body);

// Searches every candidate in the group (whose rows are listed) and puts
// the best split of candidates[i] (or null) in found[i]. A candidate whose
// helper could not make its work area is searched by the caller afterwards.
void SearchCandidatesInParallel(TreeClass* tree, GroupClass* group,
                                PredictorEntry* const* candidates, int count, int helpers,
                                SplitRecord** found);

// Searches the candidates in one or several groups of a regression tree at
// once, a group and a block of its candidates (their tables filled in one
// pass where that pays) per item of a loop on the tree's team, on up to
// `helpers` shared helpers, or on the caller alone without helpers:
// found[g * count + i] gets the best split of candidates[i] in the group of
// figures[g] (its row figures, made and in use), or null.
void SearchGroupsInParallel(TreeClass* tree, GroupRowFigures* const* figures, int groups,
                            PredictorEntry* const* candidates, int count, int helpers,
                            SplitRecord** found);
