// Growing a maximal tree: from a root group holding every row of the tree,
// each group is split on the best split over all usable predictors,
// depth first, left before right, until a stopping rule holds.
#pragma once

class ProjectClass;
class TreeClass;
class GroupClass;
class SplitRecord;

// Flags of GrowTree.
enum GrowFlags
{
  GROW_MAIN_TREE = 1,        // count splits in the progress window; always-computed surrogates apply
  GROW_NO_COUNTS = 2,        // suppress counts and always-computed surrogates
  GROW_CROSS_VALIDATION = 4  // a cross-validation tree (the caller's own bit)
};

// True when a stop was requested. A tree grown on a worker thread only
// reads the stop flag: the status services belong to the waiting thread.
bool IsGrowthStopped(TreeClass* tree);
// Grows the whole tree from its rows. Returns 0, also after a stop request
// (groups not yet visited stay terminal); 18 when memory runs out, for the
// work arrays or for a new group (the growth then ends at once).
int GrowTree(TreeClass* tree, int flags, int maxDepth);
// The first steps of GrowTree: the targets, the row totals, the predictor
// table and the work arrays of the split search. 0, or 18 when memory runs
// out.
int PrepareTreeGrowth(TreeClass* tree);
// The next group number of the project (guarded: trees grow on workers).
int NextTreeGroupNumber(ProjectClass* project);
// Splits a group and, recursively, its children; true when it was split.
bool SplitGroup(TreeClass* tree, GroupClass* group, int maxDepth, int flags);
// True when split a ranks ahead of split b.
bool CompareSplits(const SplitRecord* a, const SplitRecord* b);
// Inserts a split into the group's ranked splits (six at most kept).
void AddSplitCandidate(GroupClass* group, SplitRecord* split);
// Inserts a split into the group's splits ahead of the first it is better
// than by `better`; with six kept the last is deleted to make room, and a
// split better than none of six is deleted.
void InsertSplitCandidate(GroupClass* group, SplitRecord* split,
                          bool (*better)(const SplitRecord*, const SplitRecord*));
// Creates the two children of an ordinary split, routes the rows and
// computes the children's statistics; false (no children) when memory runs
// out.
bool ApplySplit(TreeClass* tree, GroupClass* group, SplitRecord* split);
// A new child with the parent's rows on one side of the split; null when
// memory runs out.
GroupClass* MakeChildGroup(TreeClass* tree, GroupClass* parent, SplitRecord* split, bool left);
// Sends the group's rows that lack the split variable to a child.
void RouteMissingRows(TreeClass* tree, GroupClass* group, SplitRecord* split);
// Frees the residuals a group owns (function trees).
void FreeGroupResiduals(GroupClass* group);
// Ends a group that is not split.
void MakeTerminalGroup(TreeClass* tree, GroupClass* group);
// Marks the predictors a forest split may use.
void ChooseRandomPredictors(TreeClass* tree);
// Rows of the group that lack the split variable.
int CountMissingRows(TreeClass* tree, GroupClass* group, SplitRecord* split);
