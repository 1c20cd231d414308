// The forest in a project file: item 93 of the main record with the
// forest's figures, and one tree record per tree after the main record.
#include "models/trees/forest/ForestRecords.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "foundation/ParallelLoop.h"
#include "platform/MessagePump.h"

#include "models/trees/forest/ForestClass.h"
#include "models/trees/core/CompactTree.h"
#include "models/trees/core/CompactTreeRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeRecords.h"
#include "project/ProjectClass.h"
#include "projectfile/ProjectFile.h"
#include "projectfile/ProjectRecordHeader.h"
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

// Threads that decode a forest's tree records at most. A tree being
// decoded holds all its groups (several times its compact block) and its
// row sets stay cached in the set pool afterwards, so each thread adds
// that much to the open's peak; the decoding waits on memory and on the
// pool's lock, and more threads than this made the open no faster.
const int MaxForestReadingThreads = 4;

// What the forest's reader gathers from its trees as they are read.
struct ForestReading
{
  std::atomic<int> MaxDepth{0}; // the deepest tree's depth so far
};

// A tree just read (on any of the reading threads): its depth counts
// toward the forest's, and it is kept compact as a grown forest keeps its
// trees, so a large forest is never all groups at once (a tree the block
// cannot hold keeps its groups).
bool KeepReadTree(TreeClass* tree, void* context)
{
  ForestReading* reading = static_cast<ForestReading*>(context);
  int depth = 0, terminal = 0;
  tree->Project->ComputeTreeDepthAndSize(tree, &depth, &terminal);
  int deepest = reading->MaxDepth.load();
  while (depth > deepest && !reading->MaxDepth.compare_exchange_weak(deepest, depth))
  {
  }
  if (CompactTreeGroups(tree))
    DropCompactedGroups(tree);
  return true;
}

// The serialised body of one tree record, made on a loop helper.
struct TreeRecordBody
{
  std::vector<unsigned char> Bytes; // the body
  bool Made = false;                // false when it could not be made
};

// Makes the record body of a tree, as WriteTreeRecord does, without
// pumping the window messages (it runs on the loop helpers): straight from
// a compact tree's block, else from its groups (a tree kept compact is
// expanded for the while; writing changes nothing of its groups, so the
// block stays).
void MakeTreeRecordBody(ProjectClass* project, TreeClass* tree, TreeRecordBody* body)
{
  if (SerialiseCompactForestTree(project, tree, &body->Bytes))
  {
    body->Made = true;
    return;
  }
  TreeGroupsInUse groups(tree, true);
  if (!groups.Ready())
    return;
  TioItemList items;
  size_t length = 0;
  unsigned char* bytes =
      AddTreeItems(project, tree, &items, TreeListForm::Forest, false) ? items.Serialise(&length) : nullptr;
  if (!bytes)
    return;
  try
  {
    body->Bytes.assign(bytes, bytes + length);
    body->Made = true;
  }
  catch (const std::bad_alloc&)
  {
  }
  free(bytes);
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
  // The trees are decoded and compacted on the program's threads, at most
  // a few at once.
  ForestReading reading;
  if (!ReadTreeRecords(project, file, 0, 0, count, &forest->FirstTree, percentOut, KeepReadTree,
                       &reading, std::min(ThreadLimit(0), MaxForestReadingThreads)))
  {
    delete forest;
    return false;
  }
  forest->MaxDepth = std::max(forest->MaxDepth, reading.MaxDepth.load());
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
  std::vector<TreeClass*> trees;
  try
  {
    for (TreeClass* tree = forest->FirstTree; tree; tree = tree->NextTree)
      trees.push_back(tree);
  }
  catch (const std::bad_alloc&)
  {
    sink->Failed = true;
    return false;
  }
  // The trees' record bodies are made on the loop helpers a few at a time
  // (a batch holds a few bodies and a tree's groups per thread) and
  // written by this thread in tree order, so the file is the same bytes
  // whatever the thread count.
  const int helpers = ThreadLimit(0) - 1;
  const int batch = 2 * (helpers > 0 ? helpers + 1 : 1);
  const int count = static_cast<int>(trees.size());
  std::vector<TreeRecordBody> bodies;
  for (int first = 0; first < count; first += batch)
  {
    const int n = std::min(batch, count - first);
    try
    {
      bodies.clear();
      bodies.resize((size_t)n);
      RunParallelLoop(n, helpers, [&](int item, int) {
        // Nothing may leave a helper by an exception: a body not made
        // fails the save below.
        try
        {
          MakeTreeRecordBody(project, trees[(size_t)(first + item)], &bodies[(size_t)item]);
        }
        catch (...)
        {
          bodies[(size_t)item].Made = false;
        }
      });
    }
    catch (const std::bad_alloc&)
    {
      sink->Failed = true;
      return false;
    }
    for (int i = 0; i < n; i++)
    {
      const TreeRecordBody& body = bodies[(size_t)i];
      if (!body.Made || !WriteProjectRecord(sink, PROJECT_RECORD_TREE, 0, first + i,
                                            body.Bytes.data(), body.Bytes.size()))
      {
        sink->Failed = true;
        return false;
      }
    }
    PumpUiMessages();
  }
  return true;
}
