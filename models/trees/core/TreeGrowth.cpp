#include "models/trees/core/TreeGrowth.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "foundation/AllocationFailure.h"
#include "foundation/LoopTeam.h"
#include "foundation/ParallelLoop.h"
#include "foundation/TurnTokens.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/LevelGrowth.h"
#include "models/trees/core/NodeStatistics.h"
#include "models/trees/core/ParallelSplitSearch.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/SplitSearch.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeData.h"
#include "models/trees/core/TreeGrowthSteps.h"
#include "models/trees/core/ValueTable.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/StatusClass.h"
#include "project/VarClass.h"

namespace
{

// Guards the project's group counter.
std::mutex GroupNumberLock;

// The next group number of the project.
int TakeGroupNumber(ProjectClass* project)
{
  std::lock_guard<std::mutex> hold(GroupNumberLock);
  return ++project->NextGroupNumber;
}

// Surrogate splits route missing values (forests: their own setting).
bool SurrogatesInUse(const TreeClass* tree)
{
  const ProjectClass* project = tree->Project;
  return IsForestTree(tree) ? project->ForestMissingValues == 1
                            : project->UseSurrogateSplitters != 0;
}

// Makes the predictor table and the work arrays of the split search.
bool SetupGrowing(TreeClass* tree)
{
  ProjectClass* project = tree->Project;
  const int rows = project->RowCount > 0 ? project->RowCount : 1;
  free(tree->RowSides);
  tree->RowSides = static_cast<signed char*>(calloc(rows, 1));
  if (!tree->RowSides)
    return false;
  tree->RowList = nullptr;
  tree->RowListGroup = nullptr;

  FreePredictorTable(tree->Predictors, tree->PredictorCount);
  tree->Predictors = nullptr;
  tree->PredictorCount = 0;
  int widest = 1;
  bool complete = false;
  tree->Predictors = MakePredictorTable(project, tree->SharedPredictors,
                                        tree->SharedPredictorCount, &tree->PredictorCount,
                                        &widest, &complete);
  if (!complete)
    return false;
  FreeValueTable(tree->Table);
  tree->Table = CreateValueTable(widest, tree->CategoryCount);
  free(tree->SideMass);
  tree->SideMass = static_cast<double*>(calloc((size_t)widest * 2, sizeof(double)));
  return tree->Table && tree->SideMass;
}

// Adds a row to a child group; false when memory runs out.
bool AddRowToChild(TreeClass* tree, GroupClass* child, int row)
{
  if (!child->Rows.Add(row))
    return false;
  child->RowCount++;
  child->Weight += tree->RowWeight(row);
  return true;
}

// Sends a row by the first surrogate split whose variable the row has;
// false when that surrogate gives no direction or none applies.
bool RouteBySurrogate(TreeClass* tree, GroupClass* group, int row)
{
  ProjectClass* project = tree->Project;
  for (int s = 0; s < group->SurrogateCount; s++)
  {
    SplitRecord* surrogate = group->Surrogates[s];
    double value = project->GetDataValue(row, surrogate->Variable->Column);
    if (value == project->MissingValueCode)
      continue;
    int direction = project->GetSplitDirection(surrogate, value);
    if (direction == 0)
      return false;
    if (!AddRowToChild(tree, direction > 0 ? group->Left : group->Right, row))
      tree->GrowthResult = RESULT_OUT_OF_MEMORY;
    group->MissingToSurrogates++;
    return true;
  }
  return false;
}

// The root's one candidate: the predictor marked to make the first split,
// or null.
PredictorEntry* InitialSplitPredictor(TreeClass* tree)
{
  for (int i = 0; i < tree->PredictorCount; i++)
    if (IsInitialSplitVariable(tree->Predictors[i].Variable))
      return &tree->Predictors[i];
  return nullptr;
}

} // namespace

// A cross-validation tree numbers its own groups: it may grow while its
// main tree still takes the project's numbers, which must stay those of a
// main tree grown alone (the project's counter is advanced by the fold
// trees' numbers when they are collected). A forest tree numbers its own
// too: its forest renumbers it when adding it.
int TakeGroupNumber(TreeClass* tree)
{
  if (tree->CrossValidationTree || tree->NumbersOwnGroups)
    return ++tree->OwnGroupNumbers;
  return TakeGroupNumber(tree->Project);
}

bool SearchGroupSplits(TreeClass* tree, GroupClass* group, PredictorEntry* forced)
{
  auto isCandidate = [forced](const PredictorEntry* predictor) {
    return forced ? predictor == forced : predictor->Usable && predictor->Drawn;
  };
  int count = 0;
  for (int i = 0; i < tree->PredictorCount; i++)
    count += isCandidate(&tree->Predictors[i]) ? 1 : 0;
  // A regression tree's searches share the group's per-row terms.
  struct RowFiguresInUse
  {
    TreeClass* Tree;
    ~RowFiguresInUse() { ForgetGroupRowFigures(Tree); }
  } inUse = {tree};
  if (!tree->Categorical && !IsForestTree(tree) && count > 1)
    PrepareGroupRowFigures(tree, group);
  const int helpers = SearchHelperCount(tree, group, count);
  const GroupRowFigures* figures =
      tree->RowFigures && tree->RowFigures->Group == group ? tree->RowFigures : nullptr;
  std::unique_ptr<PredictorEntry*[]> candidates(
      helpers > 0 || figures ? new (std::nothrow) PredictorEntry*[count] : nullptr);
  std::unique_ptr<SplitRecord*[]> found(candidates ? new (std::nothrow) SplitRecord*[count]()
                                                   : nullptr);
  if (found)
  {
    int listed = 0;
    for (int i = 0; i < tree->PredictorCount; i++)
      if (isCandidate(&tree->Predictors[i]))
        candidates[listed++] = &tree->Predictors[i];
    // With row figures, a large group's tables are filled several at a
    // time.
    if (figures)
      SearchGroupsInParallel(tree, &tree->RowFigures, 1, candidates.get(), count, helpers,
                             found.get());
    else
      SearchCandidatesInParallel(tree, group, candidates.get(), count, helpers, found.get());
    for (int i = 0; i < count; i++)
      if (found[i])
        AddSplitCandidate(group, found[i]);
    return !IsGrowthStopped(tree);
  }
  const SplitWorkArea area = TreeWorkArea(tree);
  for (int i = 0; i < tree->PredictorCount; i++)
  {
    PredictorEntry* predictor = &tree->Predictors[i];
    if (!isCandidate(predictor))
      continue;
    SplitRecord* split = SearchPredictorSplit(tree, group, predictor, area);
    if (split)
      AddSplitCandidate(group, split);
    if (IsGrowthStopped(tree))
      return false;
  }
  return true;
}

GroupClass* NewChildGroup(TreeClass* tree, GroupClass* parent)
{
  ProjectClass* project = tree->Project;
  GroupClass* child = AllocationRefused() ? nullptr : new (std::nothrow) GroupClass();
  if (!child)
    return nullptr;
  child->Parent = parent;
  child->Number = tree->NumbersLater ? 0 : TakeGroupNumber(tree);
  child->Level = parent->Level + 1;
  if (parent->Residuals && project->RowCount > 0)
  {
    child->Residuals = static_cast<double*>(malloc(sizeof(double) * project->RowCount));
    if (!child->Residuals)
    {
      delete child;
      return nullptr;
    }
    memcpy(child->Residuals, parent->Residuals, sizeof(double) * project->RowCount);
    child->OwnsResiduals = true;
  }
  if (!tree->CrossValidationTree && !tree->OnWorkerThread && !tree->NumbersLater)
    project->UpdateStatusMaxDepth(parent->Level);
  return child;
}

namespace
{

// The right side's rows while a thread sorts rows of an ordered split.
struct RightRowsScratch
{
  std::unique_ptr<int[]> Rows;
  int Capacity = 0;

  // Room for n rows; null when memory runs out.
  int* Room(int n)
  {
    if (n > Capacity)
    {
      Rows.reset(new (std::nothrow) int[n]);
      Capacity = Rows ? n : 0;
    }
    return Rows.get();
  }
};

thread_local RightRowsScratch OwnRightRows;

} // namespace

void SortRowsToSides(const SplitRecord* split, const uint16_t* cats, const int* rows, int first,
                     int last, int* to, int* sides)
{
  int* rights = split->Continuous ? OwnRightRows.Room(last - first) : nullptr;
  if (rights)
  {
    // One pass without a jump on the side, which goes either way from row
    // to row: each row is written at the next place of both sides and
    // kept by the side it goes to (a row missing the value by neither).
    // A place of the left side written before it is kept lies at or below
    // the row's own index, inside `to`.
    const int cut = split->SortedIndex;
    int left = 0, right = 0;
    for (int i = first; i < last; i++)
    {
      const int row = rows[i];
      const unsigned category = cats[row];
      const int known = category != NoValueCategory;
      const int goesLeft = known & static_cast<int>(static_cast<int>(category) < cut);
      to[left] = row;
      rights[right] = row;
      left += goesLeft;
      right += known - goesLeft;
    }
    if (right > 0)
      memcpy(to + left, rights, sizeof(int) * right);
    sides[0] = left;
    sides[1] = right;
    return;
  }
  int left = 0;
  for (int i = first; i < last; i++)
    left += SideOfCategory(split, cats[rows[i]]) > 0 ? 1 : 0;
  int* toLeft = to;
  int* toRight = to + left;
  for (int i = first; i < last; i++)
  {
    const int side = SideOfCategory(split, cats[rows[i]]);
    if (side > 0)
      *toLeft++ = rows[i];
    else if (side < 0)
      *toRight++ = rows[i];
  }
  sides[0] = left;
  sides[1] = static_cast<int>(toRight - to) - left;
}

void PrepareChosenSplit(TreeClass* tree, GroupClass* group, SplitRecord* primary, int flags)
{
  ProjectClass* project = tree->Project;
  group->MissingCount = CountMissingRows(tree, group, primary);
  const bool counted = (flags & GROW_MAIN_TREE) && !(flags & GROW_NO_COUNTS);
  bool surrogates;
  if (IsForestTree(tree))
    surrogates = (project->AlwaysComputeSurrogates && counted) ||
                 (group->MissingCount > 0 && project->ForestMissingValues == 1);
  else
    surrogates = (project->AlwaysComputeSurrogates && (flags & GROW_MAIN_TREE)) ||
                 (group->MissingCount > 0 && project->UseSurrogateSplitters);
  if (surrogates)
    project->FindSurrogateSplits(tree, group);
}

void FinishSplitTurn(TreeClass* tree, GroupClass* group, int flags)
{
  ProjectClass* project = tree->Project;
  tree->SplitsMade++;
  FreeGroupResiduals(group);
  for (int i = 0; i < group->SplitCount; i++)
  {
    free(group->Splits[i]->Residuals);
    group->Splits[i]->Residuals = nullptr;
  }
  if (project->MissingToMostProbableGroup && tree->Categorical &&
      (project->PriorMethod != 1 || project->MisclassificationMode == 2) &&
      ((project->AlwaysComputeSurrogates && (flags & GROW_MAIN_TREE)) || group->MissingCount > 0))
  {
    group->Left->RoutingProbability =
        ComputeRowSetProbability(tree, group->Left->Rows, tree->CategoryWeights);
    group->Right->RoutingProbability =
        ComputeRowSetProbability(tree, group->Right->Rows, tree->CategoryWeights);
    group->Left->RoutingProbabilitySet = group->Right->RoutingProbabilitySet = true;
  }
  group->ReleaseRows();
  const bool counted = (flags & GROW_MAIN_TREE) && !(flags & GROW_NO_COUNTS);
  if (counted && !tree->OnWorkerThread)
    project->AddStatusTerminalNodes(1, false);
  if (group == tree->Root && tree->AfterRootSplit)
    tree->AfterRootSplit(tree);
}

bool StartGroupTurn(TreeClass* tree, const GroupClass* group)
{
  if (IsGrowthStopped(tree))
    return false;
  if (tree->Turns)
    tree->Turns->YieldIfDue(&tree->TurnStart, TreeTurnSlice);
  if (group->Level > tree->MaxLevelReached)
    tree->MaxLevelReached = group->Level;
  return true;
}

bool WillSearchGroup(TreeClass* tree, GroupClass* group, int maxDepth)
{
  const bool pure = tree->Categorical ? group->MisclassificationCost < PureLimit
                                      : group->Variance < PureLimit;
  return group->Level < maxDepth && group->RowCount >= tree->MinNodeToSplit && !pure &&
         !group->RowsReleased();
}

void FreeGroupResiduals(GroupClass* group)
{
  if (group->OwnsResiduals)
    free(group->Residuals);
  group->Residuals = nullptr;
  group->OwnsResiduals = false;
}

bool IsGrowthStopped(TreeClass* tree)
{
  ProjectClass* project = tree->Project;
  if (tree->OnWorkerThread)
    return project->Status && project->Status->IsStopped();
  return project->CheckStop();
}

bool CompareSplits(const SplitRecord* a, const SplitRecord* b)
{
  if (!a)
    return false;
  if (!b)
    return true;
  double d = a->WeightedImprovement - b->WeightedImprovement;
  if (d >= 1e-16 || d <= -1e-16)
    return d > 0.0;
  d = a->Improvement - b->Improvement;
  if (d >= 1e-16 || d <= -1e-16)
    return d > 0.0;
  bool ap = IsPreferredVariable(a->Variable), bp = IsPreferredVariable(b->Variable);
  if (ap != bp)
    return ap;
  bool ai = IsInitialSplitVariable(a->Variable), bi = IsInitialSplitVariable(b->Variable);
  if (ai != bi)
    return ai;
  if (a->RankKey1 != b->RankKey1)
    return a->RankKey1 < b->RankKey1;
  if (a->RankKey2 != b->RankKey2)
    return a->RankKey2 < b->RankKey2;
  return false;
}

void AddSplitCandidate(GroupClass* group, SplitRecord* split)
{
  InsertSplitCandidate(group, split, CompareSplits);
}

void InsertSplitCandidate(GroupClass* group, SplitRecord* split,
                          bool (*better)(const SplitRecord*, const SplitRecord*))
{
  for (int i = 0; i < group->SplitCount; i++)
  {
    if (!better(split, group->Splits[i]))
      continue;
    if (group->SplitCount == MaxGroupSplits)
    {
      delete group->Splits[MaxGroupSplits - 1];
      group->SplitCount--;
    }
    for (int j = group->SplitCount; j > i; j--)
      group->Splits[j] = group->Splits[j - 1];
    group->Splits[i] = split;
    group->SplitCount++;
    return;
  }
  if (group->SplitCount < MaxGroupSplits)
    group->Splits[group->SplitCount++] = split;
  else
    delete split;
}

int CountMissingRows(TreeClass* tree, GroupClass* group, SplitRecord* split)
{
  PredictorEntry* predictor = tree->FindPredictor(split->Variable);
  if (!predictor || predictor->Column.MissingCount == 0)
    return 0;
  if (IsForestTree(tree) && tree->Project->ForestMissingValues == 2)
    return 0;
  int count = 0;
  for (int row : group->Rows)
    if (predictor->Column.RowCategories[row] == NoValueCategory)
      count++;
  return count;
}

void ChooseRandomPredictors(TreeClass* tree)
{
  const int count = tree->PredictorCount;
  if (tree->RandomPredictors <= 0)
    return;
  if (tree->RandomPredictors >= count)
  {
    for (int i = 0; i < count; i++)
      tree->Predictors[i].Drawn = true;
    return;
  }
  for (int i = 0; i < count; i++)
    tree->Predictors[i].Drawn = false;
  int active = 0;
  while (active < tree->RandomPredictors)
  {
    int i = tree->Random->IntInRange(0, count - 1);
    if (!tree->Predictors[i].Drawn)
    {
      tree->Predictors[i].Drawn = true;
      active++;
    }
  }
}

void MakeTerminalGroup(TreeClass* tree, GroupClass* group)
{
  if (IsForestTree(tree) || tree->CrossValidationTree)
    group->ReleaseRows();
}

namespace
{

// Rows of a group in one item of the partition over threads.
const int PartitionBlockRows = 1024;

// Makes both children of a group and lists their rows in one pass over the
// group's rows, taken in blocks (over the tree's threads for a large group):
// each block puts its left rows and then its right rows, ascending, in its
// own place of a scratch list, and the blocks are joined in order, so the
// children hold their rows in the order, with the weights added up in the
// order, that MakeChildGroup gives. False when the scratch list cannot be
// had (the caller then makes the children); else true, with no children
// when memory ran out.
bool MakeChildrenInBlocks(TreeClass* tree, GroupClass* group, SplitRecord* split)
{
  const int n = group->Rows.Count();
  const int blocks = (n + PartitionBlockRows - 1) / PartitionBlockRows;
  const int helpers = SearchHelperCount(tree, group, blocks);
  PredictorEntry* predictor = tree->FindPredictor(split->Variable);
  if (!predictor || !ListGroupRows(tree, group))
    return false;
  std::unique_ptr<int[]> sorted(new (std::nothrow) int[n]);
  std::unique_ptr<int[]> sides(new (std::nothrow) int[(size_t)blocks * 2]);
  if (!sorted || !sides)
    return false;
  group->Left = NewChildGroup(tree, group);
  group->Right = group->Left ? NewChildGroup(tree, group) : nullptr;
  if (!group->Right)
    return true;
  const int* rows = group->Rows.begin();
  const uint16_t* cats = predictor->Column.RowCategories;
  RunTreeLoop(tree, blocks, helpers, [&](int block, int) {
    const int first = block * PartitionBlockRows;
    const int last = std::min(n, first + PartitionBlockRows);
    SortRowsToSides(split, cats, rows, first, last, &sorted[first], &sides[2 * block]);
  });
  GroupClass* children[2] = {group->Left, group->Right};
  int* places[2] = {nullptr, nullptr};
  for (int c = 0; c < 2; c++)
  {
    int count = 0;
    for (int block = 0; block < blocks; block++)
      count += sides[2 * block + c];
    places[c] = children[c]->Rows.Fill(count);
    if (!places[c])
    {
      delete group->Left;
      delete group->Right;
      group->Left = group->Right = nullptr;
      return true;
    }
    children[c]->RowCount += count;
  }
  // Each child's rows and weight (on a thread of its own for a large group).
  auto fillChild = [&](int c, int) {
    int* to = places[c];
    for (int block = 0; block < blocks; block++)
    {
      const int* from = &sorted[block * PartitionBlockRows] + (c == 0 ? 0 : sides[2 * block]);
      memcpy(to, from, sizeof(int) * (size_t)sides[2 * block + c]);
      to += sides[2 * block + c];
    }
    GroupClass* child = children[c];
    for (int row : child->Rows)
      child->Weight += tree->RowWeight(row);
  };
  RunTreeLoop(tree, 2, helpers, fillChild);
  return true;
}

// Searches both children of a group just split at the same time, on the
// tree's team, before the first of them has its turn to split: twice the
// items in one loop instead of two loops, so the team waits less at the end
// of its loops. Only where the searches are those each child would make at
// its turn: a regression tree with a team, children without residuals that
// will be searched, and candidates that do not depend on the order of the
// groups (every usable predictor, none drawn at random per group). Each
// child's candidates are offered to it in predictor order, as its own
// search would; a child left unsearched here is searched at its turn.
void SearchChildrenAhead(TreeClass* tree, GroupClass* group, int maxDepth)
{
  if (!tree->Team || tree->Categorical || IsForestTree(tree) || tree->CrossValidationTree ||
      (tree->RandomPredictors > 0 && tree->RandomPredictors < tree->PredictorCount))
    return;
  GroupClass* children[2] = {group->Left, group->Right};
  for (GroupClass* child : children)
    if (!child || child->Residuals || !WillSearchGroup(tree, child, maxDepth))
      return;
  if (children[0]->RowCount + children[1]->RowCount < ParallelSearchRows)
    return;
  int count = 0;
  for (int i = 0; i < tree->PredictorCount; i++)
    count += tree->Predictors[i].Usable && tree->Predictors[i].Drawn ? 1 : 0;
  if (count < 2)
    return;
  for (GroupRowFigures*& figures : tree->ChildFigures)
    if (!figures && !(figures = NewGroupRowFigures()))
      return;
  bool made[2] = {false, false};
  RunOnTreeTeam(tree, 2, [&](int c, int) {
    made[c] = MakeGroupRowFigures(tree, children[c], tree->ChildFigures[c]);
  });
  std::unique_ptr<PredictorEntry*[]> candidates(
      made[0] && made[1] ? new (std::nothrow) PredictorEntry*[count] : nullptr);
  std::unique_ptr<SplitRecord*[]> found(candidates ? new (std::nothrow) SplitRecord*[2 * count]()
                                                   : nullptr);
  if (found)
  {
    int listed = 0;
    for (int i = 0; i < tree->PredictorCount; i++)
      if (tree->Predictors[i].Usable && tree->Predictors[i].Drawn)
        candidates[listed++] = &tree->Predictors[i];
    SearchGroupsInParallel(tree, tree->ChildFigures, 2, candidates.get(), count,
                           tree->Team->Helpers(), found.get());
    for (int c = 0; c < 2; c++)
    {
      for (int i = 0; i < count; i++)
        if (found[c * count + i])
          AddSplitCandidate(children[c], found[c * count + i]);
      children[c]->SearchedAhead = true;
    }
  }
  for (GroupRowFigures* figures : tree->ChildFigures)
    figures->Group = nullptr;
}

} // namespace

GroupClass* MakeChildGroup(TreeClass* tree, GroupClass* parent, SplitRecord* split, bool left)
{
  GroupClass* child = NewChildGroup(tree, parent);
  if (!child)
    return nullptr;
  PredictorEntry* predictor = tree->FindPredictor(split->Variable);
  if (!predictor || !ListGroupRows(tree, parent))
    return child;
  const uint16_t* cats = predictor->Column.RowCategories;
  const int wanted = left ? 1 : -1;
  int count = 0;
  for (int row : parent->Rows)
    if (SideOfCategory(split, cats[row]) == wanted)
      count++;
  if (!child->Rows.Reserve(count))
  {
    delete child;
    return nullptr;
  }
  for (int row : parent->Rows)
    if (SideOfCategory(split, cats[row]) == wanted)
      AddRowToChild(tree, child, row);
  return child;
}

void RouteMissingRows(TreeClass* tree, GroupClass* group, SplitRecord* split)
{
  ProjectClass* project = tree->Project;
  PredictorEntry* predictor = tree->FindPredictor(split->Variable);
  if (!predictor || !group->Left || !group->Right || !ListGroupRows(tree, group))
    return;
  const uint16_t* cats = predictor->Column.RowCategories;
  const bool surrogates = SurrogatesInUse(tree);
  bool compared = false;
  int larger = 0;
  for (int row : group->Rows)
  {
    if (cats[row] != NoValueCategory)
      continue;
    if (surrogates && RouteBySurrogate(tree, group, row))
      continue;
    if (!project->MissingToMostProbableGroup)
    {
      group->MissingStopped++;
      continue;
    }
    if (!compared)
    {
      double l, r;
      if (tree->Categorical)
      {
        l = ComputeRowSetProbability(tree, group->Left->Rows, tree->CategoryWeights);
        r = ComputeRowSetProbability(tree, group->Right->Rows, tree->CategoryWeights);
        group->Left->RoutingProbability = l;
        group->Right->RoutingProbability = r;
      }
      else
      {
        l = group->Left->Weight;
        r = group->Right->Weight;
      }
      larger = l > r ? 1 : (r > l ? -1 : 0);
      compared = true;
    }
    if (larger == 0)
    {
      group->MissingStopped++;
      continue;
    }
    if (!AddRowToChild(tree, larger > 0 ? group->Left : group->Right, row))
      tree->GrowthResult = RESULT_OUT_OF_MEMORY;
    group->MissingToMostProbable++;
  }
}

bool ApplySplit(TreeClass* tree, GroupClass* group, SplitRecord* split)
{
  group->Improvement = split->Improvement;
  group->WeightedImprovement = split->WeightedImprovement;
  group->WithinSumOfSquares = split->WithinSumOfSquares;
  if (!MakeChildrenInBlocks(tree, group, split))
  {
    group->Left = MakeChildGroup(tree, group, split, true);
    group->Right = group->Left ? MakeChildGroup(tree, group, split, false) : nullptr;
  }
  if (!group->Left || !group->Right)
  {
    delete group->Left;
    delete group->Right;
    group->Left = group->Right = nullptr;
    return false;
  }
  if (group->MissingCount > 0)
    RouteMissingRows(tree, group, split);
  if (tree->GrowthResult != RESULT_SUCCESS)
    return false;
  if (!tree->Categorical && tree->Team && group->RowCount >= ParallelSearchRows)
  {
    // The statistics of each child on a thread of its own: the sums of a
    // regression group read and write only that group.
    GroupClass* children[2] = {group->Left, group->Right};
    RunOnTreeTeam(tree, 2, [&](int c, int) { ComputeRegressionNodeStats(tree, children[c]); });
    return true;
  }
  RecomputeGroupStats(tree, group->Left);
  RecomputeGroupStats(tree, group->Right);
  return true;
}

bool SplitGroup(TreeClass* tree, GroupClass* group, int maxDepth, int flags)
{
  if (!StartGroupTurn(tree, group))
    return false;
  const bool pure = tree->Categorical ? group->MisclassificationCost < PureLimit
                                      : group->Variance < PureLimit;
  if (group->Level >= maxDepth || group->RowCount < tree->MinNodeToSplit || pure)
  {
    MakeTerminalGroup(tree, group);
    return false;
  }
  PredictorEntry* forced = group == tree->Root ? InitialSplitPredictor(tree) : nullptr;
  ChooseRandomPredictors(tree);
  if (!ListGroupRows(tree, group))
  {
    MakeTerminalGroup(tree, group);
    return false;
  }
  if (group->SearchedAhead ? IsGrowthStopped(tree) : !SearchGroupSplits(tree, group, forced))
    return false;
  SplitRecord* primary = group->PrimarySplit();
  if (!primary)
  {
    FreeGroupResiduals(group);
    MakeTerminalGroup(tree, group);
    return false;
  }
  PrepareChosenSplit(tree, group, primary, flags);
  if (!ApplySplit(tree, group, primary))
  {
    // Out of memory: the growth ends and the caller fails the build.
    tree->GrowthResult = RESULT_OUT_OF_MEMORY;
    MakeTerminalGroup(tree, group);
    return false;
  }
  FinishSplitTurn(tree, group, flags);
  if (IsGrowthStopped(tree))
    return false;
  SearchChildrenAhead(tree, group, maxDepth);
  SplitGroup(tree, group->Left, maxDepth, flags);
  if (group->Right && tree->GrowthResult == RESULT_SUCCESS)
    SplitGroup(tree, group->Right, maxDepth, flags);
  return true;
}

int NextTreeGroupNumber(ProjectClass* project)
{
  return TakeGroupNumber(project);
}

namespace
{

// Rows of the tree's set in one item of the team's listing of the root's
// rows.
const int RootListBlockRows = 8192;

// Lists the tree's rows as the root's, ascending: with a team, each block of
// the set's positions counted and then listed in its own place on its
// threads.
bool ListRootRows(TreeClass* tree, GroupClass* root)
{
  const BitSet& set = tree->Rows;
  const int size = set.GetSize();
  const int blocks = (size + RootListBlockRows - 1) / RootListBlockRows;
  if (!tree->Team || blocks < 2)
    return root->Rows.AssignBits(set);
  std::unique_ptr<int[]> start(new (std::nothrow) int[blocks + 1]);
  if (!start)
    return false;
  start[0] = 0;
  RunOnTreeTeam(tree, blocks, [&](int block, int) {
    start[block + 1] = set.CountSetBits(block * RootListBlockRows,
                                        std::min(size, (block + 1) * RootListBlockRows));
  });
  for (int block = 0; block < blocks; block++)
    start[block + 1] += start[block];
  int* rows = root->Rows.Fill(start[blocks]);
  if (!rows)
    return false;
  RunOnTreeTeam(tree, blocks, [&](int block, int) {
    int* to = rows + start[block];
    set.ForEachSetBit(block * RootListBlockRows, std::min(size, (block + 1) * RootListBlockRows),
                      [&](int row) { *to++ = row; });
  });
  return true;
}

// The tree's row count and total weight, added up in row order: over its
// set, or over the root's list of the same rows.
void CountTreeRows(TreeClass* tree, const GroupClass* root)
{
  tree->RowCount = 0;
  tree->TotalWeight = 0.0;
  auto count = [tree](int row) {
    tree->RowCount++;
    tree->TotalWeight += tree->RowWeight(row);
  };
  if (root)
    ForEachRow(root->Rows, count);
  else
    ForEachRow(tree->Rows, count);
}

// PrepareTreeGrowth, with a regression tree's row totals left for the
// caller when `totals` is false.
int PrepareGrowth(TreeClass* tree, bool totals)
{
  tree->MaxLevelReached = 0;
  tree->SplitsMade = 0;
  tree->GrowthResult = RESULT_SUCCESS;
  if (!SetupTreeTargets(tree))
    return RESULT_OUT_OF_MEMORY;
  if (tree->Categorical)
  {
    if (!ComputeCategoryReferenceWeights(tree))
      return RESULT_OUT_OF_MEMORY;
    if (IsForestTree(tree))
      SetForestPriors(tree);
  }
  else if (totals)
    CountTreeRows(tree, nullptr);
  if (!SetupGrowing(tree))
    return RESULT_OUT_OF_MEMORY;
  return RESULT_SUCCESS;
}

} // namespace

int PrepareTreeGrowth(TreeClass* tree)
{
  return PrepareGrowth(tree, true);
}

int GrowTree(TreeClass* tree, int flags, int maxDepth)
{
  // A regression tree with a team counts its rows from the root's list,
  // made on the team, rather than walking its set on this thread.
  const bool countFromList = tree->Team && !tree->Categorical;
  int prepared = PrepareGrowth(tree, !countFromList);
  if (prepared != RESULT_SUCCESS)
    return prepared;

  delete tree->Root;
  GroupClass* root = tree->Root = new (std::nothrow) GroupClass();
  if (!root)
    return RESULT_OUT_OF_MEMORY;
  root->Number = TakeGroupNumber(tree);
  root->Level = 1;
  if (!ListRootRows(tree, root))
    return RESULT_OUT_OF_MEMORY;
  if (countFromList)
    CountTreeRows(tree, root);
  root->RowCount = tree->RowCount;
  root->Weight = tree->TotalWeight;
  if (tree->Categorical)
  {
    root->Impurity = ComputeClassNodeStats(tree, root);
    ComputeRootTargetStats(tree, root);
  }
  else
    ComputeRegressionRootStats(tree, root);
  tree->RootVariance = root->Variance;
  tree->RootSumOfSquares = root->SumOfSquares;
  bool split;
  if (CanGrowByLevels(tree))
    split = GrowByLevels(tree, root, maxDepth, flags, InitialSplitPredictor(tree));
  else
    split = SplitGroup(tree, root, maxDepth, flags);
  if (split && tree->GrowthResult == RESULT_SUCCESS)
  {
    tree->Grown = true;
    for (int i = 0; i < tree->PredictorCount; i++)
      FreeVariableColumn(&tree->Predictors[i].Column);
    delete[] tree->Predictors;
    tree->Predictors = nullptr;
    tree->PredictorCount = 0;
  }
  return tree->GrowthResult;
}
