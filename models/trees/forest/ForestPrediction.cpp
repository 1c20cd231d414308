#include "models/trees/forest/ForestPrediction.h"

#include <cstdlib>
#include <new>

#include "models/trees/forest/ForestClass.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{

// The regression prediction from the trees' weighted sum and total vote.
double FinishForestValue(ProjectClass* project, ForestClass* forest, double sum, double total)
{
  if (forest->WeightsFitted)
    return forest->WeightConstant + sum;
  return total > 0 ? sum / total : forest->MedianTarget;
}

// The predicted category from the votes per category (K of them, turned
// into shares here) and their total V; the shares, or the missing code
// without votes, into probabilities when not null.
double FinishForestCategory(ProjectClass* project, double* votes, int K, double V,
                            double* probabilities)
{
  if (V > 0)
    for (int k = 0; k < K; k++)
      votes[k] /= V;
  int category = 0;
  if (project->UsesProbabilityThreshold() && K == 2)
    category = votes[0] >= project->FirstCategoryThreshold ? 0 : 1;
  else
    for (int k = 1; k < K; k++)
      if (votes[k] > votes[category])
        category = k;
  if (probabilities)
    for (int k = 0; k < K; k++)
      probabilities[k] = V > 0 ? votes[k] : project->MissingValueCode;
  return category;
}

// Whether a row missing the split value may make the group search its
// surrogate splits first (which changes the group).
bool MaySearchSurrogates(ProjectClass* project, TreeClass* tree, const GroupClass* group)
{
  bool inUse = IsForestTree(tree) ? project->ForestMissingValues == 1 : project->UseSurrogateSplitters != 0;
  return inUse && !group->SurrogatesEvaluated;
}

// The child that ChildForSource gives a row before it would turn to the
// surrogate splits: the only child without a right one, or the side of the
// primary split for a value it routes; null when the row needs more.
GroupClass* ChildBeforeSurrogates(GroupClass* group, const RowValueSource& source)
{
  if (!group->Right)
    return group->Left;
  SplitRecord* primary = group->PrimarySplit();
  if (!primary || !primary->Variable || primary->IsFunction())
    return nullptr;
  const double x = source.Get(primary->Variable->Column);
  if (x == source.Project->MissingValueCode)
    return nullptr;
  if (primary->Continuous)
    return x < primary->CutValue ? group->Left : group->Right;
  const int category = x >= 0.0 && x < 65535.0 ? static_cast<int>(x) : -1;
  if (primary->LeftCategories.TestBit(category))
    return group->Left;
  if (primary->RightCategories.TestBit(category))
    return group->Right;
  return nullptr;
}

} // namespace

double PredictForestValue(ProjectClass* project, ForestClass* forest, const double* values)
{
  if (!forest || !ExpandForestTrees(forest))
    return project->MissingValueCode;
  double sum = 0, total = 0;
  for (TreeClass* tree = forest->FirstTree; tree; tree = tree->NextTree)
  {
    GroupClass* group = project->FindTerminalGroupForValues(tree, values);
    if (!group)
      continue;
    sum += group->TargetMean * group->GroupWeight;
    total += group->GroupWeight;
  }
  return FinishForestValue(project, forest, sum, total);
}

double PredictForestCategory(ProjectClass* project, ForestClass* forest, const double* values,
                             double* work, double* probabilities)
{
  const int K = project->TargetCategoryCount > 0 ? project->TargetCategoryCount : 0;
  if (forest && !ExpandForestTrees(forest))
    return project->MissingValueCode;
  double* votes = work ? work : static_cast<double*>(calloc(K > 0 ? K : 1, sizeof(double)));
  if (!votes)
    return project->MissingValueCode;
  for (int k = 0; k < K; k++)
    votes[k] = 0;
  double V = 0;
  for (TreeClass* tree = forest ? forest->FirstTree : nullptr; tree; tree = tree->NextTree)
  {
    GroupClass* group = project->FindTerminalGroupForValues(tree, values);
    if (!group || group->AssignedCategory < 0 || group->AssignedCategory >= K)
      continue;
    votes[group->AssignedCategory] += group->GroupWeight;
    V += group->GroupWeight;
  }
  double category = FinishForestCategory(project, votes, K, V, probabilities);
  if (!work)
    free(votes);
  return category;
}

double PredictForestRow(ProjectClass* project, void* model, double* values, double* probabilities)
{
  ForestClass* forest = static_cast<ForestClass*>(model);
  if (project->TargetIsCategorical)
    return PredictForestCategory(project, forest, values, nullptr, probabilities);
  return PredictForestValue(project, forest, values);
}

void ForestNodeTable::AddTree(TreeClass* tree)
{
  // A group waiting for its node; the right child names its parent's node.
  struct Pending
  {
    GroupClass* Group;
    int RightOf; // node whose right child the group is, or -1
  };
  std::vector<Pending> pending;
  pending.push_back(Pending{tree->Root, -1});
  while (!pending.empty())
  {
    const Pending next = pending.back();
    pending.pop_back();
    GroupClass* group = next.Group;
    const int index = static_cast<int>(Nodes.size());
    if (next.RightOf >= 0)
      Nodes[next.RightOf].Right = index;
    Node node;
    node.Number = group->TargetMean;
    node.Column = group->GroupWeight == 1.0 ? EndNode : WeightedEnd;
    node.Right = group->AssignedCategory;
    if (group->IsSplit())
    {
      // As ChildForSource routes: an ordered primary split on a variable
      // inside the data columns sends a value it has by its cut value.
      SplitRecord* primary = group->PrimarySplit();
      const int column = primary && primary->Variable ? primary->Variable->Column : -1;
      node.Column = GroupRouted;
      if (group->Right && primary && primary->Variable && !primary->IsFunction() &&
          primary->Continuous && column >= 0 && column < Project->ColumnCount)
      {
        node.Column = column;
        node.Number = primary->CutValue;
      }
      if (MaySearchSurrogates(Project, tree, group))
        node.Column = node.Column >= 0 ? SearchFirst - 1 - column : SearchFirst;
      node.Right = -1;
      // The left child is taken next, so it is the node after this one.
      if (group->Right)
        pending.push_back(Pending{group->Right, index});
      pending.push_back(Pending{group->Left, -1});
    }
    Nodes.push_back(node);
    Groups.push_back(group);
    Votes.push_back(group->GroupWeight);
  }
}

bool ForestNodeTable::Build(ProjectClass* project, ForestClass* forest)
{
  Project = project;
  Forest = forest;
  Categories = project->TargetIsCategorical && project->TargetCategoryCount > 0
                   ? project->TargetCategoryCount
                   : 0;
  Nodes.clear();
  Groups.clear();
  Votes.clear();
  Roots.clear();
  Trees.clear();
  // The table borrows the trees' groups, so a forest kept compact gives
  // them for good.
  if (!forest || !ExpandForestTrees(forest))
    return false;
  try
  {
    for (TreeClass* tree = forest->FirstTree; tree; tree = tree->NextTree)
    {
      Trees.push_back(tree);
      Roots.push_back(tree->Root ? static_cast<int>(Nodes.size()) : -1);
      if (tree->Root)
        AddTree(tree);
    }
  }
  catch (const std::bad_alloc&)
  {
    Nodes.clear();
    Groups.clear();
    Votes.clear();
    Roots.clear();
    Trees.clear();
    return false;
  }
  return true;
}

int ForestNodeTable::Walk(int t, int index, const double* values, bool mayEvaluate,
                          bool* deferred) const
{
  if (index < 0)
    return -1;
  const double missing = Project->MissingValueCode;
  const Node* nodes = Nodes.data();
  for (;;)
  {
    const Node& node = nodes[index];
    int column = node.Column;
    if (column >= 0)
    {
      const double x = values[column];
      if (x != missing)
      {
        index = x < node.Number ? index + 1 : node.Right;
        continue;
      }
    }
    else if (column == EndNode || column == WeightedEnd)
      return index;
    else if (column < SearchFirst)
    {
      // An ordered split whose group may search its surrogates: a row with
      // the value passes as above, one without needs the searching thread.
      column = SearchFirst - 1 - column;
      const double x = values[column];
      if (x != missing)
      {
        index = x < node.Number ? index + 1 : node.Right;
        continue;
      }
    }
    GroupClass* group = Groups[index];
    RowValueSource source = {Project, -1, values};
    GroupClass* child;
    if (node.Column <= SearchFirst && !mayEvaluate)
    {
      child = ChildBeforeSurrogates(group, source);
      if (!child)
      {
        *deferred = true;
        return -1;
      }
    }
    else
      child = ChildForSource(Trees[t], group, source);
    // A row no split routes stops at this group.
    if (!child)
      return index;
    index = child == group->Left ? index + 1 : node.Right;
  }
}

void ForestNodeTable::PredictRows(const double* values, size_t stride, int count, double* work,
                                  double* probabilities, size_t shareStride, double* predictions,
                                  char* done, bool mayEvaluate) const
{
  const int trees = static_cast<int>(Trees.size());
  const int K = Categories;
  const bool categorical = Project->TargetIsCategorical;
  // Per row: the votes of each category (categorical target) or the
  // weighted sum of the means (continuous target), and the total vote.
  const int width = K + 2;
  for (int i = 0; i < count; i++)
  {
    done[i] = 1;
    std::fill(work + (size_t)i * width, work + (size_t)(i + 1) * width, 0.0);
  }
  // Tree by tree, each row adding the votes in the forest's order. The
  // walks of a few rows go down together through the splits the table
  // routes, so the processor overlaps their reads; each then finishes alone.
  const double missing = Project->MissingValueCode;
  const Node* nodes = Nodes.data();
  const int together = 8;
  int at[together];
  for (int t = 0; t < trees; t++)
    for (int first = 0; first < count; first += together)
    {
      const int n = std::min(together, count - first);
      for (int r = 0; r < n; r++)
        at[r] = Roots[t];
      if (Roots[t] >= 0)
        for (bool moved = true; moved;)
        {
          moved = false;
          for (int r = 0; r < n; r++)
          {
            const Node& node = nodes[at[r]];
            if (node.Column < 0)
              continue;
            const double x = values[(size_t)(first + r) * stride + node.Column];
            if (x == missing)
              continue;
            at[r] = x < node.Number ? at[r] + 1 : node.Right;
            moved = true;
          }
        }
      for (int r = 0; r < n; r++)
      {
        const int i = first + r;
        if (!done[i])
          continue;
        bool deferred = false;
        const int index = Walk(t, at[r], values + (size_t)i * stride, mayEvaluate, &deferred);
        if (deferred)
        {
          done[i] = 0;
          continue;
        }
        if (index < 0)
          continue;
        double* row = work + (size_t)i * width;
        // A walk may stop at a split group, whose figures the group holds.
        const int kind = Nodes[index].Column;
        const bool end = kind == EndNode || kind == WeightedEnd;
        const double vote = kind == EndNode ? 1.0 : Votes[index];
        if (categorical)
        {
          const int category = end ? Nodes[index].Right : Groups[index]->AssignedCategory;
          if (category < 0 || category >= K)
            continue;
          row[category] += vote;
          row[K] += vote;
        }
        else
        {
          const double mean = end ? Nodes[index].Number : Groups[index]->TargetMean;
          row[0] += mean * vote;
          row[1] += vote;
        }
      }
    }
  for (int i = 0; i < count; i++)
  {
    if (!done[i])
      continue;
    double* row = work + (size_t)i * width;
    if (categorical)
    {
      double* shares = probabilities ? probabilities + (size_t)i * shareStride : nullptr;
      predictions[i] = FinishForestCategory(Project, row, K, row[K], shares);
    }
    else
      predictions[i] = FinishForestValue(Project, Forest, row[0], row[1]);
  }
}
