// The TreeBoost series object, the growth of one small tree with its
// terminal-node limit and the row subsample of each tree.
#include "models/trees/boost/TreeBoostSeries.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "models/trees/boost/ClassSubsample.h"
#include "foundation/LoopTeam.h"
#include "foundation/ParallelLoop.h"
#include "foundation/HeapSort.h"
#include "foundation/MersenneRandom.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeGrowth.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/OwnedObjects.h"
#include "project/ProjectClass.h"

namespace
{

void ReleaseSeriesList(void* object)
{
  DeleteSeriesList(static_cast<TreeBoostSeries*>(object));
}

// A project that holds a series can free it without the install call.
struct SeriesReleaseRegistration
{
  SeriesReleaseRegistration() { SetOwnedObjectRelease(OWNED_TREEBOOST, ReleaseSeriesList); }
} RegisterSeriesRelease;

// One split group of the terminal-node limit.
struct LimitEntry
{
  double Improvement;  // its primary split's improvement
  int Position;        // preorder position (keeps the sort's ties in tree order)
  GroupClass* Group;   // the group (borrowed)
  bool Mark;           // both children are terminal
};

int CompareLimitEntries(const void* a, const void* b, void*, void*)
{
  const LimitEntry* x = static_cast<const LimitEntry*>(a);
  const LimitEntry* y = static_cast<const LimitEntry*>(b);
  if (x->Improvement != y->Improvement)
    return x->Improvement < y->Improvement ? -1 : 1;
  return x->Position < y->Position ? -1 : (x->Position > y->Position ? 1 : 0);
}

bool IsLeaf(const GroupClass* group)
{
  return !group->IsSplit();
}

void ListSplitGroups(GroupClass* group, std::vector<LimitEntry>* out)
{
  if (!group || IsLeaf(group))
    return;
  SplitRecord* primary = group->PrimarySplit();
  out->push_back({primary ? primary->Improvement : 0.0, static_cast<int>(out->size()), group,
                  IsLeaf(group->Left) && group->Right && IsLeaf(group->Right)});
  ListSplitGroups(group->Left, out);
  ListSplitGroups(group->Right, out);
}

// Makes a split group with two terminal children terminal: it takes back
// their rows and loses its children, splits and surrogates.
void CollapseGroup(GroupClass* group)
{
  group->Rows.Assign(group->Left->Rows);
  group->Rows.SetMark(0);
  group->RowCount = group->Left->RowCount;
  if (group->Right)
  {
    group->Rows.UnionWith(group->Right->Rows);
    group->RowCount += group->Right->RowCount;
  }
  delete group->Left;
  delete group->Right;
  group->Left = group->Right = nullptr;
  for (SplitRecord*& split : group->Splits)
  {
    delete split;
    split = nullptr;
  }
  for (SplitRecord*& surrogate : group->Surrogates)
  {
    delete surrogate;
    surrogate = nullptr;
  }
  group->SplitCount = group->SurrogateCount = 0;
}

} // namespace

bool BoostReferencePaths = false;

TreeBoostSeries::TreeBoostSeries()
    : Next(nullptr), TreeCount(0), InitialValue(0.0), TargetMean(0.0), TargetMedian(0.0),
      TargetVariance(0.0), TargetAbsDeviation(0.0), ValidationMean(0.0),
      ValidationVariance(0.0), ValidationAbsDeviation(0.0), Trees(nullptr), TreeStats(nullptr),
      CvStats(nullptr), CvTreeCount(0), SpareInt(0), SpareDouble(0.0)
{
}

TreeBoostSeries::~TreeBoostSeries()
{
  TruncateTrees(0);
  FreeStatistics();
}

void TreeBoostSeries::AppendTree(TreeClass* tree)
{
  tree->NextTree = nullptr;
  TreeClass** link = &Trees;
  while (*link)
    link = &(*link)->NextTree;
  *link = tree;
}

void TreeBoostSeries::TruncateTrees(int count)
{
  TreeClass** link = &Trees;
  for (int i = 0; i < count && *link; i++)
    link = &(*link)->NextTree;
  TreeClass* tree = *link;
  *link = nullptr;
  while (tree)
  {
    TreeClass* next = tree->NextTree;
    delete tree;
    tree = next;
  }
  if (TreeCount > count)
    TreeCount = count;
}

void TreeBoostSeries::FreeStatistics()
{
  free(TreeStats);
  free(CvStats);
  TreeStats = CvStats = nullptr;
}

void DeleteSeriesList(TreeBoostSeries* first)
{
  while (first)
  {
    TreeBoostSeries* next = first->Next;
    delete first;
    first = next;
  }
}

int CountSeries(const TreeBoostSeries* first)
{
  int n = 0;
  for (; first; first = first->Next)
    n++;
  return n;
}

double BoostGroupValue(const GroupClass* group)
{
  return group && !group->IsSplit() ? group->Mean : 0.0;
}

double BoostStatisticsWeight(ProjectClass* project, int row)
{
  return project->GetCategoryRowWeight(row);
}

double BoostLeafValue(ProjectClass* project, TreeClass* tree, int row)
{
  GroupClass* group = project->FindTerminalGroup(tree, row);
  return group && !group->IsSplit() ? BoostGroupValue(group) : 0.0;
}

TreeClass* MakeBoostTree(ProjectClass* project, const BitSet& rows, double* targets,
                         double* weights, int predictorsPerSplit)
{
  TreeClass* tree = new (std::nothrow) TreeClass(project, &rows);
  if (!tree)
    return nullptr;
  // Every tree of a series is a regression tree on the working residuals,
  // whatever the target.
  tree->Categorical = false;
  tree->SplitCriterion = CRITERION_LEAST_SQUARES;
  tree->TargetOverride = targets;
  if (weights)
    tree->SetRowWeights(weights);
  tree->MinNodeToSplit = project->BoostMinNodeToSplit;
  tree->RandomPredictors = predictorsPerSplit;
  return tree;
}

void LimitTerminalGroups(TreeClass* tree, int limit)
{
  if (limit <= 2 || !tree->Root)
    return;
  int terminals = CountTerminalGroups(tree->Root);
  if (terminals <= limit)
    return;
  std::vector<LimitEntry> entries;
  ListSplitGroups(tree->Root, &entries);
  if (entries.empty())
    return;
  HeapSortRecords(entries.data(), sizeof(LimitEntry), static_cast<int>(entries.size()),
                  CompareLimitEntries, nullptr, nullptr);
  while (terminals > limit)
  {
    LimitEntry* chosen = nullptr;
    for (LimitEntry& entry : entries)
      if (entry.Mark)
      {
        chosen = &entry;
        break;
      }
    if (!chosen)
      break;
    chosen->Mark = false;
    GroupClass* group = chosen->Group;
    CollapseGroup(group);
    chosen->Group = nullptr;
    terminals--;
    GroupClass* parent = group->Parent;
    if (parent && IsLeaf(parent->Left) && parent->Right && IsLeaf(parent->Right))
      for (LimitEntry& entry : entries)
        if (entry.Group == parent)
          entry.Mark = true;
  }
}

bool GrowBoostTree(ProjectClass* project, TreeClass* tree, int mode)
{
  int depth = project->BoostTreeDepth;
  int limit = project->BoostLimitNodes ? project->BoostMaxNodes : 0;
  if (limit > 1 && limit < depth)
    depth = limit;
  // A tree grown on a worker beside other workers searches on that thread.
  tree->SearchThreads = tree->OnWorkerThread ? 1 : ThreadLimit(project->ThreadCount);
  if (GrowTree(tree, mode + BoostGrowthBit, depth) != 0)
    return false;
  LimitTerminalGroups(tree, limit);
  return true;
}

namespace
{

// Draws rows as IntInRange(0, rows - 1) draws them (rows > 1), the words
// left in the generator's state at a time, and hands each to take(row)
// until it answers that it has enough; the words not needed are given
// back, so the generator stands where the draws one by one leave it.
template <typename Take>
void DrawRows(MersenneRandom* random, int rows, Take take)
{
  uint32_t words[MersenneRandom::StateSize];
  int drawn[MersenneRandom::StateSize];
  for (;;)
  {
    const int got = random->NextWords(words, MersenneRandom::StateSize);
    for (int j = 0; j < got; j++)
      drawn[j] = MersenneRandom::IntInRangeOfWord(words[j], 0, rows - 1);
    for (int j = 0; j < got; j++)
      if (take(drawn[j]))
      {
        random->PutBackWords(got - j - 1);
        return;
      }
  }
}

} // namespace

void DrawBoostSubsample(ProjectClass* project, BitSet* out, const BitSet& source,
                        int sourceCount, int count, ClassRowIndex* index,
                        MersenneRandom* random)
{
  if (index)
  {
    DrawClassSubsample(project, out, source, sourceCount, count, index, random);
    return;
  }
  const int rows = project->RowCount;
  if (count >= sourceCount || rows <= 0)
  {
    *out = source;
    return;
  }
  // The draws go to a copy of the set's bytes, each updated without a
  // branch on the drawn bit (half the draws of a half sample miss): the
  // same draws and the same rows as a test of the set for each draw.
  const bool choose = count < sourceCount / 2;
  const int size = choose ? rows : source.GetSize();
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[(size + 7) / 8 + 1]);
  std::unique_ptr<unsigned char[]> from(
      choose ? new (std::nothrow) unsigned char[(size + 7) / 8 + 1] : nullptr);
  if (bytes && (!choose || from) && !BoostReferencePaths && rows > 1)
  {
    if (choose)
    {
      source.ExportBytes(from.get(), size);
      std::memset(bytes.get(), 0, (size + 7) / 8);
      int chosen = 0;
      if (count > 0)
        DrawRows(random, rows, [&](int row) {
          const int byte = row >> 3;
          const unsigned bit = 1u << (row & 7);
          const unsigned take = from[byte] & ~bytes[byte] & bit;
          bytes[byte] = static_cast<unsigned char>(bytes[byte] | take);
          chosen += take != 0;
          return chosen >= count;
        });
    }
    else
    {
      source.ExportBytes(bytes.get(), size);
      int removed = 0;
      const int target = sourceCount - count;
      DrawRows(random, rows, [&](int row) {
        if (row < size)
        {
          const int byte = row >> 3;
          const unsigned bit = 1u << (row & 7);
          removed += (bytes[byte] & bit) != 0;
          bytes[byte] = static_cast<unsigned char>(bytes[byte] & ~bit);
        }
        return removed >= target;
      });
    }
    if (!choose)
      *out = source;
    out->ImportBytes(bytes.get(), size);
    return;
  }
  if (choose)
  {
    out->Resize(rows);
    out->ClearAll();
    int chosen = 0;
    while (chosen < count)
    {
      const int row = random->IntInRange(0, rows - 1);
      if (source.TestBit(row) && !out->TestBit(row))
      {
        out->SetBitGrowing(row, 0);
        chosen++;
      }
    }
    return;
  }
  *out = source;
  int removed = 0;
  while (removed < sourceCount - count)
  {
    const int row = random->IntInRange(0, rows - 1);
    if (out->TestBit(row))
    {
      out->ClearRange(row, row);
      removed++;
    }
  }
}
