#include "models/trees/core/LevelGrowth.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "foundation/LoopTeam.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/NodeStatistics.h"
#include "models/trees/core/ParallelSplitSearch.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeData.h"
#include "models/trees/core/TreeGrowth.h"
#include "models/trees/core/TreeGrowthSteps.h"
#include "models/trees/core/ValueTable.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

namespace
{

// Rows of a group in one item of the loops that split a level.
const int SplitBlockRows = 1024;

// The row figures of a level's groups, one place per group of the level,
// kept from level to level: those of a level's children are made while
// the level is split, after its own were used by its search.
class FiguresPool
{
public:
  ~FiguresPool()
  {
    for (GroupRowFigures* figures : pool)
      FreeGroupRowFigures(figures);
  }

  // Places for `count` groups; false when memory runs out.
  bool Fit(int count)
  {
    while (static_cast<int>(pool.size()) < count)
    {
      GroupRowFigures* figures = NewGroupRowFigures();
      if (!figures)
        return false;
      pool.push_back(figures);
    }
    return true;
  }

  GroupRowFigures* operator[](int i) const { return pool[i]; }

  void ForgetAll()
  {
    for (GroupRowFigures* figures : pool)
      figures->Group = nullptr;
  }

private:
  std::vector<GroupRowFigures*> pool;
};

// Searches the level's groups listed in `searched` (places in `level`) in
// one loop on the team, each group's candidates offered to it in predictor
// order (the splits its own search finds). Figures the split of the level
// above did not make are made first. False, with nothing offered, when
// memory runs out or there are fewer than two candidates: the caller then
// searches group by group.
bool SearchLevel(TreeClass* tree, const std::vector<GroupClass*>& level,
                 const std::vector<int>& searched, FiguresPool* pool)
{
  const int n = static_cast<int>(searched.size());
  int count = 0;
  for (int i = 0; i < tree->PredictorCount; i++)
    count += tree->Predictors[i].Usable && tree->Predictors[i].Drawn ? 1 : 0;
  if (count < 2 || !pool->Fit(static_cast<int>(level.size())))
    return false;
  // Largest groups first, so the loop does not end waiting for a late
  // large one.
  std::vector<int> order(searched);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return level[a]->RowCount > level[b]->RowCount; });
  std::vector<int> missing;
  for (int place : order)
    if ((*pool)[place]->Group != level[place])
      missing.push_back(place);
  std::unique_ptr<bool[]> made(new (std::nothrow) bool[missing.size() + 1]());
  std::unique_ptr<GroupRowFigures*[]> figures(new (std::nothrow) GroupRowFigures*[n]);
  std::unique_ptr<PredictorEntry*[]> candidates(new (std::nothrow) PredictorEntry*[count]);
  std::unique_ptr<SplitRecord*[]> found(new (std::nothrow) SplitRecord*[(size_t)n * count]());
  if (!made || !figures || !candidates || !found)
    return false;
  RunOnTreeTeam(tree, static_cast<int>(missing.size()), [&](int i, int) {
    made[i] = MakeGroupRowFigures(tree, level[missing[i]], (*pool)[missing[i]]);
  });
  for (size_t i = 0; i < missing.size(); i++)
    if (!made[i])
      return false;
  for (int s = 0; s < n; s++)
    figures[s] = (*pool)[order[s]];
  int listed = 0;
  for (int i = 0; i < tree->PredictorCount; i++)
    if (tree->Predictors[i].Usable && tree->Predictors[i].Drawn)
      candidates[listed++] = &tree->Predictors[i];
  SearchGroupsInParallel(tree, figures.get(), n, candidates.get(), count, tree->Team->Helpers(),
                         found.get());
  for (int s = 0; s < n; s++)
    for (int i = 0; i < count; i++)
      if (found[(size_t)s * count + i])
        AddSplitCandidate(level[order[s]], found[(size_t)s * count + i]);
  return true;
}

// The split of a level's groups without missing values at their splits,
// made in blocks of rows over the team: each block puts its left rows and
// then its right rows, in row order, in its place of a scratch list; the
// blocks are copied into the children in order, so each child lists its
// rows in the parent's order, as MakeChildGroup lists them.
class PlainSplit
{
public:
  // Makes both (empty) children of each group; false when memory runs out.
  bool MakeChildren(TreeClass* tree, const std::vector<GroupClass*>& groups)
  {
    parents = groups;
    const int n = static_cast<int>(groups.size());
    firstBlock.assign(n + 1, 0);
    firstRow.assign(n + 1, 0);
    cats.assign(n, nullptr);
    for (int g = 0; g < n; g++)
    {
      GroupClass* group = groups[g];
      SplitRecord* split = group->PrimarySplit();
      const PredictorEntry* predictor = tree->FindPredictor(split->Variable);
      cats[g] = predictor ? predictor->Column.RowCategories : nullptr;
      group->Improvement = split->Improvement;
      group->WeightedImprovement = split->WeightedImprovement;
      group->WithinSumOfSquares = split->WithinSumOfSquares;
      group->Left = NewChildGroup(tree, group);
      group->Right = group->Left ? NewChildGroup(tree, group) : nullptr;
      if (!group->Right)
      {
        delete group->Left;
        group->Left = nullptr;
        return false;
      }
      const int rows = group->Rows.Count();
      firstBlock[g + 1] = firstBlock[g] + (rows + SplitBlockRows - 1) / SplitBlockRows;
      firstRow[g + 1] = firstRow[g] + rows;
    }
    try
    {
      scratch.resize(firstRow[n]);
      sides.assign(2 * (size_t)firstBlock[n], 0);
      blockGroup.resize(firstBlock[n]);
    }
    catch (const std::bad_alloc&)
    {
      return false;
    }
    for (int g = 0; g < n; g++)
      for (int b = firstBlock[g]; b < firstBlock[g + 1]; b++)
        blockGroup[b] = g;
    return true;
  }

  // Sorts each block's rows to their sides, over the team.
  void SortBlocks(TreeClass* tree)
  {
    RunOnTreeTeam(tree, firstBlock.back(), [&](int block, int) {
      const int g = blockGroup[block];
      const GroupClass* group = parents[g];
      const SplitRecord* split = group->PrimarySplit();
      const int* rows = group->Rows.begin();
      const int first = (block - firstBlock[g]) * SplitBlockRows;
      const int last = std::min(group->Rows.Count(), first + SplitBlockRows);
      int* to = &scratch[firstRow[g] + first];
      int* counts = &sides[2 * (size_t)block];
      if (cats[g])
        SortRowsToSides(split, cats[g], rows, first, last, to, counts);
      else
        counts[0] = counts[1] = 0;
    });
  }

  // Makes room for each child's rows and, for each child the next level may
  // search, its row figures (in the pool's places 2g and 2g + 1); false when
  // memory runs out.
  bool PlaceRows(TreeClass* tree, int maxDepth, FiguresPool* pool, int firstPlace)
  {
    const int n = static_cast<int>(parents.size());
    if (!pool->Fit(firstPlace + 2 * n))
      return false;
    for (int g = 0; g < n; g++)
    {
      GroupClass* children[2] = {parents[g]->Left, parents[g]->Right};
      for (int c = 0; c < 2; c++)
      {
        int count = 0;
        for (int b = firstBlock[g]; b < firstBlock[g + 1]; b++)
          count += sides[2 * (size_t)b + c];
        int* rows = children[c]->Rows.Fill(count);
        if (!rows)
          return false;
        childRows.push_back(rows);
        children[c]->RowCount = count;
        GroupRowFigures* figures = (*pool)[firstPlace + 2 * g + c];
        figures->Group = nullptr;
        const bool searched =
            children[c]->Level < maxDepth && count >= tree->MinNodeToSplit && count > 0;
        if (searched && !FitGroupRowFigures(figures, count))
          return false;
        childFigures.push_back(searched ? figures : nullptr);
      }
    }
    return true;
  }

  // Copies the blocks' rows into the children and makes the children's
  // row terms, over the team.
  void FillChildren(TreeClass* tree)
  {
    // Where each block's rows start in each child.
    std::vector<int> at(sides.size());
    for (size_t g = 0; g + 1 < firstBlock.size(); g++)
    {
      int places[2] = {0, 0};
      for (int b = firstBlock[g]; b < firstBlock[g + 1]; b++)
        for (int c = 0; c < 2; c++)
        {
          at[2 * (size_t)b + c] = places[c];
          places[c] += sides[2 * (size_t)b + c];
        }
    }
    RunOnTreeTeam(tree, firstBlock.back(), [&](int block, int) {
      const int g = blockGroup[block];
      const int first = (block - firstBlock[g]) * SplitBlockRows;
      const int* from = &scratch[firstRow[g] + first];
      for (int c = 0; c < 2; c++)
      {
        const int count = sides[2 * (size_t)block + c];
        const int start = at[2 * (size_t)block + c];
        int* rows = childRows[2 * g + c];
        std::copy(from, from + count, rows + start);
        from += count;
        if (GroupRowFigures* figures = childFigures[2 * g + c])
          MakeRowTerms(tree, rows, start, start + count, figures);
      }
    });
  }

  // The children's statistics (and the sums of their row terms), a child
  // per item.
  void FinishChildren(TreeClass* tree)
  {
    RunOnTreeTeam(tree, static_cast<int>(childFigures.size()), [&](int i, int) {
      GroupClass* child = i % 2 == 0 ? parents[i / 2]->Left : parents[i / 2]->Right;
      GroupRowFigures* figures = childFigures[i];
      if (!figures)
      {
        ComputeRegressionNodeStats(tree, child);
        return;
      }
      // The weight and the weighted target sum are the sums of the row
      // terms, added in the same order.
      const int n = child->Rows.Count();
      FinishGroupRowFigures(figures, child, child->Rows.begin(), n);
      FinishRegressionNodeStats(tree, child, figures->TotalW, figures->TotalWY, n);
    });
  }

private:
  std::vector<GroupClass*> parents;
  std::vector<const uint16_t*> cats;  // per group, its split predictor's categories
  std::vector<int> firstBlock;        // per group, its first block (and the count at the end)
  std::vector<int> firstRow;          // per group, where its rows start in scratch
  std::vector<int> blockGroup;        // per block, its group
  std::vector<int> scratch;           // the groups' rows sorted to their sides by block
  std::vector<int> sides;             // per block, its left and right row counts
  std::vector<int*> childRows;        // per child, its row list's storage
  std::vector<GroupRowFigures*> childFigures; // per child, its figures or null
};

// Gives the groups below `group` their numbers in the order the depth-first
// growth makes them: both children of a split group, then the left child's
// subtree, then the right's.
void NumberChildren(TreeClass* tree, GroupClass* group)
{
  if (!group->Left)
    return;
  ProjectClass* project = tree->Project;
  for (GroupClass* child : {group->Left, group->Right})
  {
    if (!child)
      continue;
    child->Number = TakeGroupNumber(tree);
    if (!tree->CrossValidationTree && !tree->OnWorkerThread)
      project->UpdateStatusMaxDepth(group->Level);
  }
  NumberChildren(tree, group->Left);
  if (group->Right)
    NumberChildren(tree, group->Right);
}

// The places in `level` of the groups that will be searched, after the
// tests SplitGroup makes at each group's turn; false when growth was
// stopped.
bool ListSearchedGroups(TreeClass* tree, const std::vector<GroupClass*>& level, int maxDepth,
                        std::vector<int>* searched)
{
  searched->clear();
  for (int place = 0; place < static_cast<int>(level.size()); place++)
  {
    GroupClass* group = level[place];
    if (!StartGroupTurn(tree, group))
      return false;
    if (!WillSearchGroup(tree, group, maxDepth) || !ListGroupRows(tree, group))
    {
      MakeTerminalGroup(tree, group);
      continue;
    }
    searched->push_back(place);
  }
  return true;
}

// Makes the children of the groups (their primary splits chosen), in the
// level's order: those with rows missing at their splits one at a time as
// ApplySplit does, the others in blocks over the team, with the row figures
// of their children in the pool's places 2g and 2g + 1 (g the group's
// place in `groups`). False when memory runs out.
bool SplitLevel(TreeClass* tree, const std::vector<GroupClass*>& groups, int maxDepth,
                FiguresPool* pool)
{
  if (!pool->Fit(2 * static_cast<int>(groups.size())))
    return false;
  pool->ForgetAll();
  // Runs of plain groups between groups with missing rows keep their
  // places in the pool.
  size_t g = 0;
  while (g < groups.size())
  {
    if (groups[g]->MissingCount > 0)
    {
      if (!ApplySplit(tree, groups[g], groups[g]->PrimarySplit()))
        return false;
      g++;
      continue;
    }
    size_t end = g;
    while (end < groups.size() && groups[end]->MissingCount == 0)
      end++;
    PlainSplit plain;
    const std::vector<GroupClass*> run(groups.begin() + g, groups.begin() + end);
    if (!plain.MakeChildren(tree, run))
      return false;
    plain.SortBlocks(tree);
    if (!plain.PlaceRows(tree, maxDepth, pool, 2 * static_cast<int>(g)))
      return false;
    plain.FillChildren(tree);
    plain.FinishChildren(tree);
    g = end;
  }
  return tree->GrowthResult == RESULT_SUCCESS;
}

} // namespace

bool CanGrowByLevels(const TreeClass* tree)
{
  return tree->Team && tree->Team->Helpers() > 0 && !tree->Categorical && !IsForestTree(tree) &&
         !tree->CrossValidationTree && tree->Root && !tree->Root->Residuals &&
         !(tree->RandomPredictors > 0 && tree->RandomPredictors < tree->PredictorCount);
}

bool GrowByLevels(TreeClass* tree, GroupClass* root, int maxDepth, int flags,
                  PredictorEntry* forced)
{
  FiguresPool pool;
  std::vector<GroupClass*> level = {root}, split, next;
  std::vector<int> searched;
  bool rootSplit = false;
  tree->NumbersLater = true;
  while (!level.empty() && tree->GrowthResult == RESULT_SUCCESS)
  {
    ChooseRandomPredictors(tree);
    if (!ListSearchedGroups(tree, level, maxDepth, &searched) || searched.empty())
      break;
    // The root is searched as the depth-first growth searches it, its rows
    // over the team.
    if (level[0] != root && SearchLevel(tree, level, searched, &pool))
    {
      if (IsGrowthStopped(tree))
        break;
    }
    else
    {
      bool going = true;
      for (int place : searched)
        if (!(going = SearchGroupSplits(tree, level[place], level[place] == root ? forced : nullptr)))
          break;
      if (!going)
        break;
    }
    split.clear();
    for (int place : searched)
    {
      GroupClass* group = level[place];
      SplitRecord* primary = group->PrimarySplit();
      if (!primary)
      {
        FreeGroupResiduals(group);
        MakeTerminalGroup(tree, group);
        continue;
      }
      PrepareChosenSplit(tree, group, primary, flags);
      split.push_back(group);
    }
    if (!SplitLevel(tree, split, maxDepth, &pool))
    {
      // Out of memory: the growth ends and the caller fails the build.
      tree->GrowthResult = RESULT_OUT_OF_MEMORY;
      break;
    }
    next.clear();
    bool stopped = false;
    for (GroupClass* group : split)
    {
      FinishSplitTurn(tree, group, flags);
      if (group == root)
      {
        // The depth-first growth answers that the root was not split when
        // a stop comes right after its split.
        rootSplit = !IsGrowthStopped(tree);
        stopped = !rootSplit;
      }
      next.push_back(group->Left);
      next.push_back(group->Right);
    }
    if (stopped)
      break;
    level.swap(next);
  }
  tree->NumbersLater = false;
  NumberChildren(tree, root);
  return rootSplit;
}
