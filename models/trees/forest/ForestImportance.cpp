#include "models/trees/forest/ForestImportance.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "foundation/MersenneRandom.h"
#include "foundation/ParallelLoop.h"
#include "platform/MessagePump.h"
#include "models/trees/forest/ForestBuild.h"
#include "models/trees/forest/ForestClass.h"
#include "models/trees/core/CompactTree.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeReport.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{

// Adds value to the variable's entry of sums; a variable outside the
// project's list is not reported, so its sums go nowhere.
void AddToVariable(const std::unordered_map<const VarClass*, size_t>& place, double* sums,
                   const VarClass* variable, double value)
{
  auto found = variable ? place.find(variable) : place.end();
  if (found != place.end())
    sums[found->second] += value;
}

// Adds the split improvements of a tree's split groups to their variables'
// entries of sums, the group before its left and then its right subtree.
void AddSplitImprovements(const GroupClass* group,
                          const std::unordered_map<const VarClass*, size_t>& place,
                          double* sums)
{
  if (!group || !group->IsSplit())
    return;
  if (const SplitRecord* primary = group->PrimarySplit())
    AddToVariable(place, sums, primary->Variable, primary->Improvement);
  for (int s = 0; s < group->SurrogateCount; s++)
    AddToVariable(place, sums, group->Surrogates[s]->Variable,
                  0.5 * group->Surrogates[s]->Improvement);
  AddSplitImprovements(group->Left, place, sums);
  AddSplitImprovements(group->Right, place, sums);
}

// The same sums from a compact tree's block, read in place: the groups come
// in the same order (a group, then its left and its right subtree), and the
// subtrees of a group that is not split (a terminal or pruned group) are
// passed over as the walk down the groups never enters them.
void AddBlockSplitImprovements(const CompactGroups* block,
                               const std::unordered_map<const VarClass*, size_t>& place,
                               double* sums)
{
  // Per child still to come: whether it lies below a group that is not split.
  std::vector<char> passed(1, 0);
  CompactGroupCursor cursor(block);
  CompactGroupView group;
  while (!passed.empty() && cursor.Next(&group))
  {
    const bool skip = passed.back() != 0;
    passed.pop_back();
    const bool split = !skip && group.HasLeft && !group.Pruned;
    if (split)
    {
      if (group.HasPrimary)
        AddToVariable(place, sums, group.Primary.Variable, group.Primary.Improvement);
      for (int s = 0; s < group.SurrogateCount; s++)
        if (group.SurrogatePresent[s])
          AddToVariable(place, sums, group.Surrogates[s].Variable,
                        0.5 * group.Surrogates[s].Improvement);
    }
    if (group.HasRight)
      passed.push_back(split ? 0 : 1);
    if (group.HasLeft)
      passed.push_back(split ? 0 : 1);
  }
}

// A variable that can take part: a predictor with more than one category.
bool IsPermutable(const VarClass* v)
{
  return v->IsPredictor() && v->CategoryCount > 1;
}

// The work of one permutation: the saved column and the votes.
struct PermutationWork
{
  ProjectClass* Project;
  ForestClass* Forest;
  const ForestRows* Rows;
  OobVotes Votes;
  double* Saved;       // the variable's column before shuffling
  double* Predicted;   // per-row predictions of the permuted votes
  double* Margins1;    // margins before shuffling
  double* Margins2;    // margins after
};

// Shuffles the column, re-accumulates the votes on the shuffled data and
// then writes the saved column back.
void VoteWithPermutedColumn(PermutationWork& work, int column)
{
  ProjectClass* project = work.Project;
  for (int row = 0; row < project->RowCount; row++)
    work.Saved[row] = project->GetDataValue(row, column);
  PermuteColumn(project, column);
  AccumulateOobVotes(project, work.Forest, &work.Votes, work.Rows->List, work.Rows->Count);
  for (int row = 0; row < project->RowCount; row++)
    project->SetDataValue(row, column, work.Saved[row]);
}

double Positive(double x) { return x > 0 ? x : 0; }

} // namespace

bool ComputeSplitImportance(ProjectClass* project, ForestClass* forest)
{
  // Each tree's sums start from zero, so the trees are summed on the threads,
  // each from its own groups, and their sums added in tree order afterwards:
  // every figure is the one a tree-by-tree loop makes.
  std::vector<VarClass*> variables;
  std::unordered_map<const VarClass*, size_t> place;
  std::vector<TreeClass*> trees;
  std::vector<double> sums;
  try
  {
    for (VarClass* v = project->Variables; v; v = v->Next)
    {
      place.emplace(v, variables.size());
      variables.push_back(v);
    }
    for (TreeClass* tree = forest->FirstTree; tree; tree = tree->NextTree)
      trees.push_back(tree);
    sums.assign(trees.size() * variables.size(), 0.0);
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }
  const size_t width = variables.size();
  std::atomic<bool> sound{true};
  RunParallelLoop(static_cast<int>(trees.size()), ThreadLimit(0) - 1, [&](int item, int) {
    TreeClass* tree = trees[item];
    try
    {
      if (tree->Root)
        AddSplitImprovements(tree->Root, place, &sums[item * width]);
      else if (tree->Compact)
        AddBlockSplitImprovements(tree->Compact, place, &sums[item * width]);
    }
    catch (const std::bad_alloc&)
    {
      sound = false;
    }
  });
  if (!sound)
    return false;
  for (VarClass* v : variables)
    v->SecondImportance = 0;
  for (size_t t = 0; t < trees.size(); t++)
    for (size_t i = 0; i < width; i++)
      variables[i]->SecondImportance += sums[t * width + i];
  for (VarClass* v : variables)
  {
    v->Importance = forest->TreeCount > 0 ? v->SecondImportance / forest->TreeCount : 0;
    v->SecondImportance = 0;
  }
  return true;
}

void PermuteColumn(ProjectClass* project, int column)
{
  MersenneRandom random(43);
  random.Seed(static_cast<uint32_t>(project->SeedVariableImportance));
  const int rows = project->RowCount;
  for (int i = 0; i < rows; i++)
  {
    int j = random.IntInRange(0, rows - 1);
    double a = project->GetDataValue(i, column);
    double b = project->GetDataValue(j, column);
    project->SetDataValue(i, column, b);
    project->SetDataValue(j, column, a);
  }
}

double ComputeOobMargins(ProjectClass* project, const OobVotes* votes, const int* list, int count,
                         double* margins)
{
  const int K = votes->Categories;
  int voted = 0, errors = 0;
  for (int i = 0; i < count; i++)
  {
    int row = list[i];
    float total = votes->Total(row);
    if (!(total > 0))
    {
      margins[row] = project->MissingValueCode;
      continue;
    }
    const float* v = votes->Votes(row);
    int actual = project->GetActualCategory(row);
    int top = 0;
    for (int k = 1; k < K; k++)
      if (v[k] > v[top])
        top = k;
    float other = -1;
    for (int k = 0; k < K; k++)
      if (k != actual && (other < 0 || v[k] > other))
        other = v[k];
    float own = actual >= 0 && actual < K ? v[actual] : 0;
    margins[row] = (own - (other < 0 ? 0 : other)) / total;
    voted++;
    if (top != actual)
      errors++;
  }
  return voted > 0 ? (double)errors / voted : 0;
}

bool ComputeForestImportance(ProjectClass* project, ForestClass* forest, const ForestRows& rows)
{
  for (VarClass* v = project->Variables; v; v = v->Next)
    v->Importance = v->SecondImportance = 0;
  const int importanceMethod = project->ForestImportanceMethod;
  if (importanceMethod == 1)
  {
    if (!ComputeSplitImportance(project, forest))
      return false;
  }
  else if (importanceMethod == 2 || importanceMethod == 3)
  {
    // Every permuted column walks the out-of-bag rows down every tree.
    ForestTreesInUse trees(forest);
    if (!trees.Ready())
      return false;
    PermutationWork work = {};
    work.Project = project;
    work.Forest = forest;
    work.Rows = &rows;
    const size_t n = project->RowCount > 0 ? project->RowCount : 1;
    work.Saved = static_cast<double*>(malloc(sizeof(double) * n));
    work.Predicted = static_cast<double*>(malloc(sizeof(double) * n));
    work.Margins1 = static_cast<double*>(malloc(sizeof(double) * n));
    work.Margins2 = static_cast<double*>(malloc(sizeof(double) * n));
    if (work.Saved && work.Predicted && work.Margins1 && work.Margins2 &&
        AllocateOobVotes(project, &work.Votes))
    {
      double baseline = 0;
      double baseShare = 0;
      if (!project->TargetIsCategorical)
      {
        AccumulateOobVotes(project, forest, &work.Votes, rows.List, rows.Count);
        baseline = ComputeOobRegressionError(project, &work.Votes, rows.List, rows.Count,
                                             work.Predicted, nullptr);
      }
      else if (importanceMethod == 2)
      {
        AccumulateOobVotes(project, forest, &work.Votes, rows.List, rows.Count);
        baseShare = ComputeOobClassificationError(project, &work.Votes, rows.List, rows.Count,
                                                  work.Predicted, nullptr, nullptr, nullptr,
                                                  nullptr);
      }
      else
      {
        AccumulateOobVotes(project, forest, &work.Votes, rows.List, rows.Count);
        baseShare = ComputeOobMargins(project, &work.Votes, rows.List, rows.Count, work.Margins1);
      }
      for (VarClass* v = project->Variables; v; v = v->Next)
      {
        if (!IsPermutable(v))
          continue;
        project->SetActivityText("Computing importance for %s", v->Name);
        VoteWithPermutedColumn(work, v->Column);
        if (!project->TargetIsCategorical)
          v->Importance = Positive(ComputeOobRegressionError(project, &work.Votes, rows.List,
                                                             rows.Count, work.Predicted, nullptr) -
                                   baseline);
        else if (importanceMethod == 2)
          v->Importance = Positive(ComputeOobClassificationError(project, &work.Votes, rows.List,
                                                                 rows.Count, work.Predicted,
                                                                 nullptr, nullptr, nullptr,
                                                                 nullptr) -
                                   baseShare);
        else
        {
          double share =
              ComputeOobMargins(project, &work.Votes, rows.List, rows.Count, work.Margins2);
          v->Importance = Positive(share - baseShare);
          double sum = 0;
          int both = 0;
          for (int i = 0; i < rows.Count; i++)
          {
            int row = rows.List[i];
            if (work.Margins1[row] == project->MissingValueCode ||
                work.Margins2[row] == project->MissingValueCode)
              continue;
            sum += work.Margins1[row] - work.Margins2[row];
            both++;
          }
          v->SecondImportance = both > 0 ? Positive(sum / both) : 0;
        }
        PumpUiMessages();
        if (project->CheckStop())
          break;
      }
    }
    FreeOobVotes(&work.Votes);
    free(work.Saved);
    free(work.Predicted);
    free(work.Margins1);
    free(work.Margins2);
  }
  // Both measures scaled to 1 and averaged, then scaled to 1 again.
  double c = 0, b = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    if (v->Importance > c)
      c = v->Importance;
    if (v->SecondImportance > b)
      b = v->SecondImportance;
  }
  c = c > 0 ? c : 1;
  b = b > 0 ? b : 1;
  double top = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    v->Importance = (v->SecondImportance / b + v->Importance / c) * 0.5;
    if (v->Importance > top)
      top = v->Importance;
  }
  top = top > 0 ? top : 1;
  for (VarClass* v = project->Variables; v; v = v->Next)
    v->Importance /= top;
  return true;
}

void WriteForestImportance(ProjectClass* project)
{
  WriteVariableImportanceSection(project);
}
