// The forest in a project file: item 93 of the main record with the
// forest's figures, and one tree record per tree after the main record.
#include "models/trees/forest/ForestRecords.h"

#include <new>

#include "models/trees/forest/ForestClass.h"
#include "models/trees/core/CompactTree.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeRecords.h"
#include "project/ProjectClass.h"
#include "projectfile/ProjectFile.h"
#include "projectfile/TioItemList.h"
#include "projectfile/VariableRecords.h"

namespace
{

// Items of the forest list.
enum ForestTag
{
  FOREST_TREE_COUNT = 10,
  FOREST_INITIAL_VARIANCE = 13,
  FOREST_MEAN = 14,
  FOREST_MEDIAN = 15,
  FOREST_FURTHER = 16
};

// Trees a forest may claim: no file holds more tree records than bytes.
const int MaxForestTrees = 1 << 24;

// A tree just read: its depth counts toward the forest's, and it is kept
// compact as a grown forest keeps its trees, so a large forest is never
// all groups at once (a tree the block cannot hold keeps its groups).
bool KeepReadTree(TreeClass* tree, void* context)
{
  ForestClass* forest = static_cast<ForestClass*>(context);
  int depth = 0, terminal = 0;
  tree->Project->ComputeTreeDepthAndSize(tree, &depth, &terminal);
  if (depth > forest->MaxDepth)
    forest->MaxDepth = depth;
  if (CompactTreeGroups(tree))
    DropCompactedGroups(tree);
  return true;
}

} // namespace

bool ReadForestItems(ProjectClass* project, const TioListView* body, FILE* file, int* percentOut)
{
  TioListView list;
  // Without the file (the main record read alone) there are no tree
  // records to read: the forest is left out.
  if (!FindTioList(*body, ForestItemTag, &list) || !file)
    return true;
  int32_t count = 0;
  if (!ReadTioInt(list, FOREST_TREE_COUNT, &count) || count < 0 || count > MaxForestTrees)
    return false;
  ForestClass* forest = new (std::nothrow) ForestClass();
  if (!forest)
    return false;
  ReadTioDouble(list, FOREST_INITIAL_VARIANCE, &forest->InitialVariance);
  ReadTioDouble(list, FOREST_MEAN, &forest->MeanTarget);
  ReadTioDouble(list, FOREST_MEDIAN, &forest->MedianTarget);
  ReadTioDouble(list, FOREST_FURTHER, &forest->FurtherStatistic);
  // Every tree the list counts must follow: a forest with fewer trees would
  // predict differently from the one that was saved.
  if (!ReadTreeRecords(project, file, 0, 0, count, &forest->FirstTree, percentOut, KeepReadTree,
                       forest))
  {
    delete forest;
    return false;
  }
  forest->TreeCount = count;
  project->Forest = forest;
  return true;
}

bool AddForestItems(ProjectClass* project, TioItemList* items)
{
  ForestClass* forest = project->Forest;
  if (!forest)
    return true;
  TioItemList list;
  return list.AddInt(FOREST_TREE_COUNT, forest->TreeCount) &&
         list.AddDouble(FOREST_INITIAL_VARIANCE, forest->InitialVariance) &&
         list.AddDouble(FOREST_MEAN, forest->MeanTarget) &&
         list.AddDouble(FOREST_FURTHER, forest->FurtherStatistic) &&
         list.AddDouble(FOREST_MEDIAN, forest->MedianTarget) &&
         AddSerialisedList(items, ForestItemTag, &list);
}

bool WriteForestRecords(ProjectClass* project, ProjectFileSink* sink)
{
  ForestClass* forest = project->Forest;
  if (!forest)
    return true;
  // In list order, so the reopened forest sums its trees in the same order;
  // each tree holds only what the forest reads of its groups.
  int index = 0;
  for (TreeClass* tree = forest->FirstTree; tree; tree = tree->NextTree)
  {
    // A tree kept compact is written from its groups, expanded one at a
    // time; writing changes nothing of them, so the block stays.
    TreeGroupsInUse groups(tree, true);
    if (!groups.Ready() || !WriteTreeRecord(project, tree, 0, index++, sink, TreeListForm::Forest))
      return false;
  }
  return true;
}
