#include "models/trees/core/ParallelSplitSearch.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "foundation/LoopTeam.h"
#include "foundation/ParallelLoop.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitSearch.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/ValueTable.h"
#include "project/ProjectClass.h"

namespace
{

// The work area of a helper thread, kept from search to search and remade
// when a tree needs a wider table or other target categories. Helpers live
// as long as the program, so each holds at most one area.
class HelperArea
{
public:
  ~HelperArea() { Free(); }

  // The area for the tree, or false when memory runs out.
  bool Fit(const TreeClass* tree, SplitWorkArea* area)
  {
    const int classes = tree->CategoryCount;
    const int capacity = tree->Table ? tree->Table->Capacity : 1;
    if (!table || table->ClassCount != classes || table->Capacity < capacity)
    {
      Free();
      table = CreateValueTable(capacity, classes);
      left = static_cast<double*>(calloc(classes + 1, sizeof(double)));
      right = static_cast<double*>(calloc(classes + 1, sizeof(double)));
      if (!table || !left || !right)
      {
        Free();
        return false;
      }
    }
    *area = {table, left, right, &counts[0], &counts[1]};
    return true;
  }

private:
  void Free()
  {
    FreeValueTable(table);
    free(left);
    free(right);
    table = nullptr;
    left = right = nullptr;
  }

  ValueCategoryTable* table = nullptr;
  double* left = nullptr;
  double* right = nullptr;
  int counts[2] = {0, 0};
};

thread_local HelperArea OwnArea;

// The regression tables a thread fills together over a group's rows,
// kept from search to search and remade when a tree needs wider ones.
class PassTables
{
public:
  ~PassTables() { Free(); }

  // `count` tables for the tree's searches, or false when memory runs out.
  bool Fit(const TreeClass* tree, int count, ValueCategoryTable** tables)
  {
    const int capacity = tree->Table ? tree->Table->Capacity : 1;
    for (int t = 0; t < count; t++)
    {
      if (!held[t] || held[t]->Capacity < capacity)
      {
        FreeValueTable(held[t]);
        held[t] = CreateValueTable(capacity, 0);
      }
      // A table whose sums could not be had is kept without them.
      if (!held[t] || !FitPassSums(held[t]))
        return false;
      tables[t] = held[t];
    }
    return true;
  }

private:
  void Free()
  {
    for (ValueCategoryTable*& table : held)
    {
      FreeValueTable(table);
      table = nullptr;
    }
  }

  ValueCategoryTable* held[MaxTablesPerPass] = {};
};

thread_local PassTables OwnPassTables;

// Predictors whose tables an item of a search fills together at most.
const int TablesPerPass = 5;
// A group's tables are filled together when its rows number at least the
// widest predictor's categories divided by this (filling them so lists a
// table's entries by walking all its categories).
const int TablePassRowShare = 2;

// True when filling the candidates' tables together pays for the group of
// the figures.
bool PaysToFillTablesTogether(const GroupRowFigures& figures, PredictorEntry* const* candidates,
                              int count)
{
  int widest = 0;
  for (int i = 0; i < count; i++)
    widest = std::max(widest, candidates[i]->Column.CategoryCount);
  return count > 0 && (long long)figures.Count * TablePassRowShare >= widest;
}

// The fixed cost of an item of a search, in rows of a table's pass: its
// claim, its tables' set-up and their scans.
const long long ItemOverheadRows = 64;
// A block size whose loop ends within this share of the quickest one's
// time is preferred when smaller: the finer the items, the better a loop
// absorbs a thread that another job has pushed off its processor.
const double BlockTimeSlack = 0.02;

// The time, in rows of a table's pass, a loop of the groups' searches in
// blocks of k candidates takes on `participants` threads, each free thread
// claiming the next item in the loop's order (the largest group's first).
long long SearchLoopTime(GroupRowFigures* const* figures, int groups, int largest, int count,
                         int k, int participants, std::vector<long long>* loads)
{
  loads->assign(participants, 0);
  for (int i = 0; i < groups; i++)
  {
    const long long rows = figures[(i + largest) % groups]->Count;
    for (int first = 0; first < count; first += k)
    {
      const long long cost = rows * std::min(k, count - first) + ItemOverheadRows;
      *std::min_element(loads->begin(), loads->end()) += cost;
    }
  }
  return *std::max_element(loads->begin(), loads->end());
}

// The candidates each item of a search of `groups` groups of `count`
// candidates takes on one thread: the block size that leaves the fewest
// tables in short blocks; of two as good, the larger.
int CandidatesPerItemAlone(int groups, int count)
{
  int best = 1;
  long long bestTables = 0;
  for (int k = 1; k <= std::min(TablesPerPass, count); k++)
  {
    const long long tables = (long long)groups * ((count + k - 1) / k) * k;
    if (k == 1 || tables <= bestTables)
    {
      best = k;
      bestTables = tables;
    }
  }
  return best;
}

// The candidates each item of a loop searching `groups` groups of `count`
// candidates takes on `participants` threads: the block size whose items
// end soonest, of those about as quick the smallest.
int CandidatesPerItem(GroupRowFigures* const* figures, int groups, int largest, int count,
                      int participants)
{
  if (participants <= 1)
    return CandidatesPerItemAlone(groups, count);
  const int most = std::min(TablesPerPass, count);
  std::vector<long long> times(most + 1, 0), loads;
  long long quickest = 0;
  for (int k = 1; k <= most; k++)
  {
    times[k] = SearchLoopTime(figures, groups, largest, count, k, participants, &loads);
    if (k == 1 || times[k] < quickest)
      quickest = times[k];
  }
  for (int k = 1; k <= most; k++)
    if (static_cast<double>(times[k]) <= static_cast<double>(quickest) * (1.0 + BlockTimeSlack))
      return k;
  return 1;
}

} // namespace

int SearchHelperCount(const TreeClass* tree, const GroupClass* group, int candidates)
{
  if (tree->SearchThreads <= 1 || candidates <= 1 || group->RowCount < ParallelSearchRows)
    return 0;
  int threads = tree->SearchThreads;
  if (tree->SharedSearchThreads)
  {
    const int trees = tree->SharedSearchThreads->load(std::memory_order_relaxed);
    if (trees > 1)
      threads /= trees;
  }
  return threads - 1;
}

void RunTreeLoop(TreeClass* tree, int count, int helpers,
                 const std::function<void(int item, int participant)>& body)
{
  if (helpers <= 0)
    for (int item = 0; item < count; item++)
      body(item, 0);
  else if (tree->Team)
    tree->Team->Run(count, body);
  else
    RunParallelLoop(count, helpers, body);
}

void RunOnTreeTeam(TreeClass* tree, int count,
                   const std::function<void(int item, int participant)>& body)
{
  if (tree->Team)
    tree->Team->Run(count, body);
  else
    for (int item = 0; item < count; item++)
      body(item, 0);
}

void SearchCandidatesInParallel(TreeClass* tree, GroupClass* group,
                                PredictorEntry* const* candidates, int count, int helpers,
                                SplitRecord** found)
{
  std::unique_ptr<bool[]> searched(new (std::nothrow) bool[count > 0 ? count : 1]());
  const SplitWorkArea own = TreeWorkArea(tree);
  if (searched)
    RunTreeLoop(tree, count, helpers, [&](int i, int participant) {
      SplitWorkArea area = own;
      if (participant > 0 && !OwnArea.Fit(tree, &area))
        return;
      found[i] = SearchPredictorSplit(tree, group, candidates[i], area);
      searched[i] = true;
    });
  for (int i = 0; i < count; i++)
    if (!searched || !searched[i])
      found[i] = SearchPredictorSplit(tree, group, candidates[i], own);
}

void SearchGroupsInParallel(TreeClass* tree, GroupRowFigures* const* figures, int groups,
                            PredictorEntry* const* candidates, int count, int helpers,
                            SplitRecord** found)
{
  // The searches of the largest group are handed out first, so the loop
  // does not end waiting for a late large one.
  int largest = 0;
  for (int g = 1; g < groups; g++)
    if (figures[g]->Count > figures[largest]->Count)
      largest = g;
  // Each item searches a block of one group's candidates, their tables
  // filled together where that pays.
  const int perPass =
      CandidatesPerItem(figures, groups, largest, count, std::max(helpers, 0) + 1);
  const int blocks = (count + perPass - 1) / perPass;
  const int items = groups * blocks;
  std::unique_ptr<bool[]> searched(new (std::nothrow) bool[(size_t)groups * count + 1]());
  const SplitWorkArea own = TreeWorkArea(tree);
  if (searched)
    RunTreeLoop(tree, items, helpers, [&](int claim, int participant) {
      const int item = (claim + largest * blocks) % items;
      const int g = item / blocks;
      const int first = (item % blocks) * perPass;
      const int k = std::min(perPass, count - first);
      const size_t place = (size_t)g * count + first;
      ValueCategoryTable* tables[MaxTablesPerPass];
      if (PaysToFillTablesTogether(*figures[g], candidates + first, k) &&
          OwnPassTables.Fit(tree, k, tables))
      {
        SearchRegressionSplitsFrom(tree, *figures[g], candidates + first, k, tables,
                                   found + place);
        for (int j = 0; j < k; j++)
          searched[place + j] = true;
        return;
      }
      SplitWorkArea area = own;
      if (participant > 0 && !OwnArea.Fit(tree, &area))
        return;
      for (int j = 0; j < k; j++)
      {
        found[place + j] =
            SearchRegressionSplitFrom(tree, *figures[g], candidates[first + j], area);
        searched[place + j] = true;
      }
    });
  for (int item = 0; item < groups * count; item++)
    if (!searched || !searched[item])
      found[item] = SearchRegressionSplitFrom(tree, *figures[item / count],
                                              candidates[item % count], own);
}
