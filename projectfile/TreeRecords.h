// Decision trees in a project file: one tree list holds a tree's groups,
// each group list its split and surrogate split records
// (projectfile/TreeRecords.cpp). The single or function tree is item 36 of
// the main record; the trees of a TreeBoost series or forest are records of
// their own after it (projectfile/TreeRecordFile.cpp).
#pragma once

#include <cstddef>

#include "projectfile/Tio.h"

class ProjectClass;
class TreeClass;
class TioItemList;

// Rebuilds a tree from its list into a new tree (*treeOut). false, with
// *treeOut null, when the list does not describe one tree: a damaged list,
// fewer or more groups than its group count says, a group or split list
// that is damaged, more split or surrogate records than a group holds, a
// split group without its primary split, group numbers that repeat,
// children that do not name their group as parent, a group with one child,
// groups the root does not reach, a category set or class-probability
// array shorter than its count. A child number without a group gives no
// child; a split variable not in the project gives a split without one.
bool ReadTree(ProjectClass* project, TioListView list, TreeClass** treeOut);

// Adds the items of the tree's list (groups in preorder, not below a
// terminal or pruned group) to items. false when memory runs out.
bool AddTreeItems(ProjectClass* project, TreeClass* tree, TioItemList* items);
