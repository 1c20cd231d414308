// The forest form of a tree's list (TreeRecords.h) written straight from
// the tree's compact block: the same bytes AddTreeItems and Serialise make
// from the tree's groups, without making a group, a split or a pending
// item. Saving a large forest spends most of its time making those.
#pragma once

#include <vector>

class ProjectClass;
class TreeClass;

// Replaces *body with the serialised forest-form list of a tree that keeps
// its groups in its compact block only (no Root). False, with *body
// unspecified, when the tree has groups or no block, the block holds what
// this writer does not take (a class probability count other than the
// project's target categories), or memory runs out: the caller then writes
// the tree from its groups. Reads the tree and the project only, so it may
// run on any thread.
bool SerialiseCompactForestTree(ProjectClass* project, const TreeClass* tree,
                                std::vector<unsigned char>* body);
