// Decision trees in a project file: one tree list holds a tree's groups,
// each group list its split and surrogate split records
// (models/trees/core/TreeRecords.cpp). The single or function tree is item 36 of
// the main record; the trees of a TreeBoost series or forest are records of
// their own after it (models/trees/core/TreeRecordFile.cpp).
#pragma once

#include <cstddef>
#include <cstdio>

#include "projectfile/Tio.h"

class ProjectClass;
class TreeClass;
class TioItemList;

// Rebuilds a tree from its list into a new tree (*treeOut). false, with
// *treeOut null, when the list does not describe one tree: a damaged list,
// fewer or more groups than its group count says, a group or split list
// that is damaged, more split or surrogate records than a group holds, a
// split group without its primary split, group numbers that repeat,
// children that do not name their group as parent, a right child without
// a left one, groups the root does not reach, more than 10000 levels, a
// category set or class-probability array shorter than its count. A child number without a group gives no
// child; a split variable not in the project gives a split without one.
// A caller on a loop helper passes pumpMessages false: only the window's
// thread may pump.
bool ReadTree(ProjectClass* project, TioListView list, TreeClass** treeOut, bool pumpMessages = true);

// What a tree list holds of each group. Whole: every field and every split
// and surrogate record (single trees, TreeBoost series). Forest: what a
// forest's prediction and translation read, each field only when it differs
// from the value its absence reads as: the links, level, weight, routing
// probability, vote weight, target mean (continuous target), category name
// and class probabilities (categorical target), the primary split (without
// its search statistics) and the surrogate splits. ReadTree reads both.
enum class TreeListForm
{
  Whole,
  Forest
};

// Adds the items of the tree's list (groups in preorder, not below a
// terminal or pruned group) to items. false when memory runs out. A caller
// on a loop helper passes pumpMessages false: only the window's thread may
// pump.
bool AddTreeItems(ProjectClass* project, TreeClass* tree, TioItemList* items,
                  TreeListForm form = TreeListForm::Whole, bool pumpMessages = true);

// ---- Tree records after the main record (models/trees/core/TreeRecordFile.cpp):
// the trees of a forest (word 3 of the header 0) or of TreeBoost series s
// (word 3 s), word 4 counting the trees of each from 0.

struct ProjectFileSink;

// ---- The tree models' project-file entries of their registrations
// (models/trees/single/TreeModelItems.cpp).

// Item of the main record that holds the single or function tree.
const int SingleTreeItemTag = 36;

// Reads the single or function tree of item 36 into the project's tree slot
// (nothing when the item is absent); false when the item is not one tree.
bool ReadSingleTreeItems(ProjectClass* project, const TioListView* body, FILE* file,
                         int* percentOut);
// Adds item 36 for the project's single or function tree, when it holds
// one; false when memory runs out.
bool AddSingleTreeItems(ProjectClass* project, TioItemList* items);

// Writes one tree record: a header of kind 2 with the two indexes, then the
// tree list in the given form. false when memory runs out or a write fails.
bool WriteTreeRecord(ProjectClass* project, TreeClass* tree, int seriesIndex, int treeIndex,
                     ProjectFileSink* sink, TreeListForm form = TreeListForm::Whole);

// Reads the record at the file's position as tree treeIndex of series (or
// forest) seriesIndex into a new tree. Null when the header does not carry
// both indexes, its body length is not above 0 or runs past the end of the
// file, or the body is not one tree.
TreeClass* ReadTreeRecord(ProjectClass* project, FILE* file, int seriesIndex, int treeIndex);

// Load percent after tree treeIndex (from 0) of a forest of treeCount trees:
// (treeIndex + 1) x 100 / treeCount.
int GetForestLoadPercent(int treeIndex, int treeCount);

// Load percent after tree treeIndex (from 0) of series seriesIndex of
// seriesCount, the series holding treeCount trees: ((treeIndex + 1) /
// treeCount + seriesIndex) / seriesCount x 100, truncated.
int GetSeriesLoadPercent(int treeIndex, int treeCount, int seriesIndex, int seriesCount);

// Reads the count tree records of one forest (seriesCount 0) or of series
// seriesIndex of seriesCount, in order, chaining the trees through their
// next links from *firstOut on. *percentOut (may be null) is 1 when reading
// starts and then the load percent after each tree. false at the first
// record that is not the next tree; the trees read before it stay chained.
// eachTree (may be null) is called with every tree as soon as it is read
// (its Index set, before it is chained), with context; false from it ends
// the reading as a damaged record does, that tree still chained. With
// threads above 1 the records are decoded, and eachTree called, on that
// many threads (the caller and loop helpers) a batch at a time while this
// thread reads the file and chains the trees in order: eachTree then may
// change nothing but its tree, and must be safe to call at once for several
// trees; only the caller pumps the window messages. The trees, the percent
// and the result are the same whatever the thread count.
bool ReadTreeRecords(ProjectClass* project, FILE* file, int seriesIndex, int seriesCount, int count,
                     TreeClass** firstOut, int* percentOut,
                     bool (*eachTree)(TreeClass* tree, void* context) = nullptr,
                     void* context = nullptr, int threads = 1);

// Item of the main record that holds the TreeBoost series list; its trees
// are the tree records after the main record.
const int TreeBoostItemTag = 60;

// Reads the series list of item 60 and the tree records of every series
// into the project's series list (nothing when the item is absent or holds
// no series); false when the list, a series or any of its tree records is
// missing or damaged (no series is kept then).
bool ReadTreeBoostItems(ProjectClass* project, const TioListView* body, FILE* file,
                        int* percentOut);
// Adds item 60 for the project's series list, when it holds one; false
// when memory runs out.
bool AddTreeBoostItems(ProjectClass* project, TioItemList* items);
// Writes one tree record per tree of every series; false when a write
// fails or memory runs out.
bool WriteTreeBoostRecords(ProjectClass* project, ProjectFileSink* sink);
