// The TreeBoost series object, the growth of one small tree with its
// terminal-node limit, the row subsample of each tree and influence
// trimming.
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

// Influence of a row and its number, for the trimming sort.
struct InfluenceEntry
{
  // Left unset when made for a place that is filled afterwards.
  InfluenceEntry() {}
  InfluenceEntry(double influence, int row) : Influence(influence), Row(row) {}
  double Influence;
  int Row;
};

int CompareInfluenceDescending(const void* a, const void* b, void*, void*)
{
  const InfluenceEntry* x = static_cast<const InfluenceEntry*>(a);
  const InfluenceEntry* y = static_cast<const InfluenceEntry*>(b);
  if (x->Influence != y->Influence)
    return x->Influence > y->Influence ? -1 : 1;
  return x->Row < y->Row ? -1 : (x->Row > y->Row ? 1 : 0);
}

// The same order as a strict weak order (influences are numbers).
bool InfluenceAhead(const InfluenceEntry& x, const InfluenceEntry& y)
{
  if (x.Influence != y.Influence)
    return x.Influence > y.Influence;
  return x.Row < y.Row;
}

// The influence of a row.
inline double RowInfluence(const double* residuals, const double* weights, double a, int row)
{
  const double r = std::fabs(residuals[row]);
  return r * (a - r) * (weights ? weights[row] : 1.0);
}

// Rows of the set in one item of the team's loop of ListInfluences.
const int InfluenceBlockRows = 8192;

// Lists the influence of every row with their total in row order; *plain
// is cleared when an influence is not a finite number >= 0 (then only the
// heap sort fixes the order). With a team the influences are listed on its
// threads (each block of rows in its own places of the list) and then added
// up in row order. Memory running out ends the step as any allocation of
// the build does.
void ListInfluences(const BitSet& rows, const double* residuals, const double* weights,
                    double a, std::vector<InfluenceEntry>* entries, double* total, bool* plain,
                    LoopTeam* team)
{
  const int n = rows.CountSetBits(0, -1);
  const int end = rows.GetSize();
  const int blocks = (end + InfluenceBlockRows - 1) / InfluenceBlockRows;
  if (team && team->Helpers() > 0 && n >= 2 * InfluenceBlockRows)
  {
    entries->resize(static_cast<size_t>(n));
    std::vector<int> start(blocks + 1, 0);
    for (int block = 0; block < blocks; block++)
      start[block + 1] =
          start[block] + rows.CountSetBits(block * InfluenceBlockRows,
                                           std::min(end, (block + 1) * InfluenceBlockRows));
    std::vector<unsigned char> blockPlain(blocks, 1);
    InfluenceEntry* list = entries->data();
    team->Run(blocks, [&](int block, int) {
      const int last = std::min(end, (block + 1) * InfluenceBlockRows) - 1;
      InfluenceEntry* to = list + start[block];
      bool fine = true;
      for (int row = rows.NextSetBit(block * InfluenceBlockRows - 1); row >= 0 && row <= last;
           row = rows.NextSetBit(row))
      {
        const double influence = RowInfluence(residuals, weights, a, row);
        *to++ = {influence, row};
        fine = fine && influence >= 0.0 && std::isfinite(influence);
      }
      blockPlain[block] = fine ? 1 : 0;
    });
    double sum = *total;
    for (int i = 0; i < n; i++)
      sum += list[i].Influence;
    *total = sum;
    for (int block = 0; block < blocks; block++)
      if (!blockPlain[block])
        *plain = false;
  }
  else
  {
    entries->reserve(static_cast<size_t>(n));
    for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
    {
      const double influence = RowInfluence(residuals, weights, a, row);
      entries->push_back({influence, row});
      *total += influence;
      if (!(influence >= 0.0 && std::isfinite(influence)))
        *plain = false;
    }
  }
  if (!std::isfinite(*total))
    *plain = false;
}

// The kept rows by the order itself: the entries sorted by influence,
// largest first (ties by row), are taken while the running total of taken
// influence is below keep. Influences that are plain numbers give a strict
// weak order, whose one sorted sequence the quicker sort finds as well.
int KeepSortedPrefix(ProjectClass* project, std::vector<InfluenceEntry>* entries, double keep,
                     BitSet* out, bool quickSort)
{
  if (quickSort)
    std::sort(entries->begin(), entries->end(), InfluenceAhead);
  else
    HeapSortArray(entries->data(), static_cast<int>(entries->size()),
                  [](const InfluenceEntry& x, const InfluenceEntry& y) {
                    return CompareInfluenceDescending(&x, &y, nullptr, nullptr);
                  });
  out->Resize(project->RowCount);
  out->ClearAll();
  double taken = 0.0;
  int kept = 0;
  for (const InfluenceEntry& entry : *entries)
  {
    if (!(taken < keep))
      break;
    out->SetBitGrowing(entry.Row, 0);
    taken += entry.Influence;
    kept++;
  }
  return kept;
}

// The number of rows the sorted walk of KeepSortedPrefix keeps, found
// without a sort of every row; -1 when it cannot be told for sure.
//
// The walk keeps k rows: the first k with t(k - 1) < keep <= t(k), t(j)
// being the running total of the j largest influences summed largest first
// in doubles (k = n when t(n) < keep). Rounded totals of non-negative
// terms rise with j, so the totals in between decide nothing. The entries
// are bucketed by the high bits of their influences (for numbers >= 0 the
// order of the bit patterns is that of the values), twelve bits at a time:
// the buckets above the one where the sum of the influences from the
// largest down reaches keep are kept whole, those below left out, and the
// one bucket is bucketed again by the next bits until few entries are left,
// which are sorted. The sums are of the influences in other orders (each
// bucket's in double, at most n u of the total off with u = DBL_EPSILON / 2,
// the buckets' sums and the rest in long double); they and t(j), itself
// within n u of the total of the exact sum, differ by less than 2 n u of
// the total, far less than `margin`, so when both totals around k lie more
// than `margin` from keep, t(j) falls on the same sides of keep and k is
// the walk's. Otherwise the caller sorts. The k
// largest end in the first k places of entries.
int CountKeptBySelection(std::vector<InfluenceEntry>* entries, double keep, double total)
{
  const int n = static_cast<int>(entries->size());
  if (!(keep > 0.0))
    return 0;
  auto first = entries->begin();
  // Entries [0, low) are the low largest, summing to `above`; k lies in
  // (low, high].
  int low = 0, high = n;
  long double above = 0.0L;
  const int Buckets = 1 << 12;
  std::vector<int> counts(Buckets);
  std::vector<double> sums(Buckets);
  auto keyOf = [](const InfluenceEntry& e, int shift) {
    std::uint64_t bits;
    std::memcpy(&bits, &e.Influence, sizeof bits);
    return static_cast<int>((bits >> shift) & (Buckets - 1));
  };
  // The first twelve bits below the sign: the exponent and a bit more.
  for (int shift = 51; high - low > 32 && shift >= 0; shift -= 12)
  {
    std::fill(counts.begin(), counts.end(), 0);
    std::fill(sums.begin(), sums.end(), 0.0);
    for (int i = low; i < high; i++)
    {
      const int key = keyOf(first[i], shift);
      counts[key]++;
      sums[key] += first[i].Influence;
    }
    long double sum = above;
    int bucket = Buckets - 1;
    for (; bucket >= 0; bucket--)
    {
      if (counts[bucket] == 0)
        continue;
      if (sum + sums[bucket] >= keep)
        break;
      sum += sums[bucket];
    }
    if (bucket < 0)
      return -1; // these sums and those of the level above disagree
    auto middle = std::partition(first + low, first + high, [&](const InfluenceEntry& e) {
      return keyOf(e, shift) > bucket;
    });
    const int larger = static_cast<int>(middle - first);
    std::partition(middle, first + high,
                   [&](const InfluenceEntry& e) { return keyOf(e, shift) == bucket; });
    low = larger;
    high = larger + counts[bucket];
    above = sum;
  }
  std::sort(first + low, first + high, InfluenceAhead);
  int k = low;
  long double before = above; // the sum of the k largest
  while (k < high && before < keep)
    before += (*entries)[k++].Influence;
  // The walk keeps k rows when t(k - 1) < keep (always so for k <= 1) and,
  // for k < n, t(k) >= keep.
  const long double last = before; // the sum of the k largest
  if (k > 0)
    before -= (*entries)[k - 1].Influence;
  const long double margin = 4.0L * (n + 2) * DBL_EPSILON * total;
  if (k > 1 && !(before + margin < keep))
    return -1;
  if (k < n && !(last - margin > keep))
    return -1;
  return k;
}

// The rows kept by influence trimming, by selection when `quick` is set
// and the influences allow it, else by the heap sort of every row.
int TrimRows(ProjectClass* project, const BitSet& rows, const double* residuals,
             const double* weights, BitSet* out, double a, bool quick, LoopTeam* team)
{
  std::vector<InfluenceEntry> entries;
  double total = 0.0;
  bool plain = true;
  ListInfluences(rows, residuals, weights, a, &entries, &total, &plain, team);
  const double keep = (1.0 - project->BoostInfluenceTrimming) * total;
  quick = quick && plain;
  const int kept = quick ? CountKeptBySelection(&entries, keep, total) : -1;
  if (kept < 0)
    return KeepSortedPrefix(project, &entries, keep, out, quick);
  // The selection left the kept rows first.
  out->Resize(project->RowCount);
  out->ClearAll();
  for (int i = 0; i < kept; i++)
    out->SetBitGrowing(entries[i].Row, 0);
  return kept;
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
  tree->SearchThreads = ThreadLimit(project->ThreadCount);
  if (GrowTree(tree, mode + BoostGrowthBit, depth) != 0)
    return false;
  LimitTerminalGroups(tree, limit);
  return true;
}

void DrawBoostSubsample(ProjectClass* project, BitSet* out, const BitSet& source,
                        int sourceCount, int count, MersenneRandom* random)
{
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
  if (bytes && (!choose || from) && !BoostReferencePaths)
  {
    if (choose)
    {
      source.ExportBytes(from.get(), size);
      std::memset(bytes.get(), 0, (size + 7) / 8);
      int chosen = 0;
      while (chosen < count)
      {
        const int row = random->IntInRange(0, rows - 1);
        const int byte = row >> 3;
        const unsigned bit = 1u << (row & 7);
        const unsigned take = from[byte] & ~bytes[byte] & bit;
        bytes[byte] = static_cast<unsigned char>(bytes[byte] | take);
        chosen += take != 0;
      }
    }
    else
    {
      source.ExportBytes(bytes.get(), size);
      int removed = 0;
      while (removed < sourceCount - count)
      {
        const int row = random->IntInRange(0, rows - 1);
        if (row >= size)
          continue;
        const int byte = row >> 3;
        const unsigned bit = 1u << (row & 7);
        removed += (bytes[byte] & bit) != 0;
        bytes[byte] = static_cast<unsigned char>(bytes[byte] & ~bit);
      }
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

int TrimByInfluence(ProjectClass* project, const BitSet& rows, const double* residuals,
                    const double* weights, BitSet* out, double a, LoopTeam* team)
{
  return TrimRows(project, rows, residuals, weights, out, a, !BoostReferencePaths,
                  BoostReferencePaths ? nullptr : team);
}

int TrimByInfluenceSorted(ProjectClass* project, const BitSet& rows, const double* residuals,
                          const double* weights, BitSet* out, double a)
{
  return TrimRows(project, rows, residuals, weights, out, a, false, nullptr);
}
