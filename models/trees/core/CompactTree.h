// A grown tree's groups kept as one block of bytes instead of group and
// split objects, for the many trees of a forest: a group object with its
// split record takes several times the bytes of what a grown tree's readers
// use of it. The tree's Root is null while its groups are kept so; the
// readers expand the groups again (ExpandTreeGroups) when they need them,
// and the expanded groups are the ones that were kept: every field a
// grown tree's prediction, translation, importance and project file read,
// with the same values.
//
// Kept of a group: its links (preorder), number, level, assigned category,
// weight, target mean, mean, vote weight, routing probability, class
// probabilities, the surrogate-search and pruned marks, the handed-down
// mark of its rows, and every split and surrogate record with all the
// fields of a split that is not a function split. Not kept: the rows, the
// work fields and the statistics of growing, pruning and the report, which
// read as a new group's.
#pragma once

class TreeClass;
struct CompactGroups;

// Keeps the groups of tree->Root in a new block (tree->Compact), replacing
// a block the tree had; the groups themselves stay. False when memory runs
// out or the tree holds something the block does not keep (a function
// split, a split's row set or residuals, a group's residuals or a row list
// that was not handed down), with tree->Compact unchanged.
bool CompactTreeGroups(TreeClass* tree);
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
