#include "models/trees/forest/ForestClass.h"

#include <cstdlib>
#include <new>

#include "foundation/ParallelLoop.h"
#include "models/trees/core/CompactTree.h"
#include "models/trees/core/TreeClass.h"
#include "project/OwnedObjects.h"

namespace
{

void ReleaseForest(void* object)
{
  delete static_cast<ForestClass*>(object);
}

// A program that can make a forest can also free the one a project holds.
struct ForestReleaseRegistration
{
  ForestReleaseRegistration() { RegisterForestRelease(); }
} RegisterReleaseAtStart;

// Gives the forest's trees kept compact their groups on the loop helpers,
// listing them in *trees; with forGood each frees its block once it has its
// groups. False when memory runs out (*trees then lists the trees tried).
bool ExpandCompactTrees(ForestClass* forest, bool forGood, std::vector<TreeClass*>* trees)
{
  try
  {
    for (TreeClass* tree = forest->FirstTree; tree; tree = tree->NextTree)
      if (!tree->Root && tree->Compact)
        trees->push_back(tree);
  }
  catch (const std::bad_alloc&)
  {
    trees->clear();
    return false;
  }
  std::atomic<bool> sound{true};
  RunParallelLoop(static_cast<int>(trees->size()), ThreadLimit(0) - 1, [&](int item, int) {
    TreeClass* tree = (*trees)[item];
    if (!ExpandTreeGroups(tree))
    {
      sound = false;
      return;
    }
    if (forGood)
    {
      FreeCompactGroups(tree->Compact);
      tree->Compact = nullptr;
    }
  });
  return sound;
}

} // namespace

void RegisterForestRelease()
{
  SetOwnedObjectRelease(OWNED_FOREST, ReleaseForest);
}

ForestClass::ForestClass()
    : TreeCount(0), FirstTree(nullptr), WeightsFitted(false), WeightConstant(0.0),
      MeanTarget(0.0), MedianTarget(0.0), FurtherStatistic(0.0), InitialVariance(0.0),
      InitialAbsoluteDeviation(0.0), ValidationVariance(0.0), ValidationAbsoluteDeviation(0.0),
      Statistics(nullptr), SecondStatistics(nullptr), StatisticsRows(0), MaxDepth(0),
      TotalSplits(0)
{
}

ForestClass::~ForestClass()
{
  while (FirstTree)
  {
    TreeClass* next = FirstTree->NextTree;
    delete FirstTree;
    FirstTree = next;
  }
  free(Statistics);
  free(SecondStatistics);
}

namespace
{

// Keeps a tree compact again as its groups now are (a surrogate search made
// while they were out is kept) and drops the groups; without memory for
// the new block the tree keeps its groups.
bool RecompactTree(TreeClass* tree)
{
  if (!CompactTreeGroups(tree))
    return false;
  DropCompactedGroups(tree);
  return true;
}

} // namespace

bool ExpandForestTrees(ForestClass* forest)
{
  if (!forest)
    return false;
  if (forest->TreesExpanded.load(std::memory_order_acquire))
    return true;
  std::lock_guard<std::mutex> hold(forest->ExpandLock);
  if (forest->TreesExpanded.load(std::memory_order_relaxed))
    return true;
  // The groups stay; the blocks go.
  std::vector<TreeClass*> trees;
  if (!ExpandCompactTrees(forest, true, &trees))
    return false;
  forest->TreesExpanded.store(true, std::memory_order_release);
  return true;
}

ForestTreesInUse::ForestTreesInUse(ForestClass* forest) : Forest(forest), Sound(true)
{
  if (!forest || forest->TreesExpanded.load(std::memory_order_acquire))
    return;
  Sound = ExpandCompactTrees(forest, false, &Expanded);
}

ForestTreesInUse::~ForestTreesInUse()
{
  RunParallelLoop(static_cast<int>(Expanded.size()), ThreadLimit(0) - 1, [&](int item, int) {
    if (Expanded[item]->Root)
      RecompactTree(Expanded[item]);
  });
  if (!Expanded.empty())
    Forest->TreesExpanded.store(false, std::memory_order_release);
}

TreeGroupsInUse::TreeGroupsInUse(TreeClass* tree, bool readOnly)
    : Tree(tree), Made(tree && !tree->Root && tree->Compact), ReadOnly(readOnly), Sound(true)
{
  if (Made)
    Sound = ExpandTreeGroups(tree);
}

TreeGroupsInUse::~TreeGroupsInUse()
{
  if (Made && Tree->Root && ReadOnly)
    DropCompactedGroups(Tree);
  else if (Made && Tree->Root)
    RecompactTree(Tree);
}
