// Growing a regression tree with a team level by level.
//
// A depth-first growth hands its team the groups one or two at a time,
// and at the deeper levels, where groups are small, the team spends much of
// its time waiting at the ends of short loops. Grown level by level, every
// group of a level is searched in one loop, split in one and its children's
// statistics made in one. Each group's split depends only on its own rows,
// so the tree is the one the depth-first growth makes: the same splits, the
// same children with their rows in the same order, and the same group
// numbers, given once the tree is grown in the order the depth-first growth
// would have made the groups.
#pragma once

class TreeClass;
class GroupClass;
struct PredictorEntry;

// True when the tree may grow level by level: a regression tree (not a
// forest's or a cross-validation tree) with a team, whose groups have no
// residuals and whose every split may use every predictor.
bool CanGrowByLevels(const TreeClass* tree);

// Grows the tree from its root (made, with its statistics) level by level;
// `forced` is the root's one candidate, or null. True when the root was
// split, as SplitGroup of the root answers.
bool GrowByLevels(TreeClass* tree, GroupClass* root, int maxDepth, int flags,
                  PredictorEntry* forced);
