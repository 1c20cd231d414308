/*
 * Turns the trees' answers for one row into the forest's prediction. PredictForestRow reads a node
 * table cached in the forest, built under RowTableLock when first needed; without a table it falls
 * back to PredictForestValue or PredictForestCategory, which walk the expanded trees one by one.
 * The walks only gather weighted sums or votes, and the two Finish functions turn these into a
 * value or a category. Code that changes the trees has to call DropForestRowTable, or later rows
 * may be answered from the old ones.
 */
#include "models/trees/forest/ForestPrediction.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "models/trees/forest/ForestClass.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

double FinishForestValue(ProjectClass* project, ForestClass* forest, double sum, double total)
{
  // With fitted weights the sum is not divided by the total. Terminal means 10 and 20 with weights
  // 1 and 3 give sum 70 and total 4: a mean of 17.5, but 72 with fitted weights and a constant of
  // 2.
  if (forest->WeightsFitted)
    return forest->WeightConstant + sum;
  return total > 0 ? sum / total : forest->MedianTarget;
}

double FinishForestCategory(ProjectClass* project, double* votes, int K, double V,
                            double* probabilities)
{
  if (V > 0)
    for (int k = 0; k < K; k++)
      votes[k] /= V;
  // A tie goes to the lower index, as only a strictly larger share replaces the leader. With two
  // categories and a threshold of 0.3, shares of 0.35 and 0.65 give category 0, against the
  // majority.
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

double PredictForestValue(ProjectClass* project, ForestClass* forest, const double* values)
{
  // The walk follows group objects, which a tree kept compact has dropped, so the trees are
  // expanded first.
  if (!forest || !ExpandForestTrees(forest))
    return project->MissingValueCode;
  double sum = 0, total = 0;
  for (TreeClass* tree = forest->FirstTree; tree; tree = tree->NextTree)
  {
    GroupClass* group = project->FindTerminalGroupForValues(tree, values);
    // A skipped tree adds to neither figure, so the mean is taken over the remaining trees.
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
  // At least one element is asked for, so null means a failed allocation even when K is 0.
  double* votes = work ? work : static_cast<double*>(calloc(K > 0 ? K : 1, sizeof(double)));
  if (!votes)
    return project->MissingValueCode;
  // A caller's buffer may still hold the shares of an earlier row.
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

namespace
{

// A tree that kept its growth work searches a group's surrogate splits the
// first time a row needs them, which a node table cannot do.
bool MaySearchSurrogates(ProjectClass* project, ForestClass* forest)
{
  for (TreeClass* tree = forest->FirstTree; tree; tree = tree->NextTree)
  {
    // One tree that meets the test rules out the table for the whole forest.
    const bool surrogates = IsForestTree(tree) ? project->ForestMissingValues == 1
                                               : project->UseSurrogateSplitters != 0;
    if (surrogates && tree->Predictors && tree->RowList && tree->RowSides && tree->SideMass &&
        tree->Table)
      return true;
  }
  return false;
}

// The forest's row table for the project, made when there is none or the
// project's settings changed; null when none can be made.
std::shared_ptr<const ForestNodeTable> GetRowTable(ProjectClass* project, ForestClass* forest)
{
  // Held through the build, so threads that arrive together make one table and the others wait for
  // it.
  std::lock_guard<std::mutex> hold(forest->RowTableLock);
  if (forest->RowTable && forest->RowTable->Fits(project))
    return forest->RowTable;
  forest->RowTable.reset();
  if (MaySearchSurrogates(project, forest))
    return nullptr;
  try
  {
    auto table = std::make_shared<ForestNodeTable>();
    if (!table->Build(project, forest))
      return nullptr;
    forest->RowTable = table;
  }
  catch (const std::bad_alloc&)
  {
    return nullptr;
  }
  return forest->RowTable;
}

} // namespace

double PredictForestRow(ProjectClass* project, void* model, double* values, double* probabilities)
{
  ForestClass* forest = static_cast<ForestClass*>(model);
  // This reference keeps the table alive for the prediction even if another thread drops it from
  // the forest meanwhile.
  std::shared_ptr<const ForestNodeTable> table = forest ? GetRowTable(project, forest) : nullptr;
  if (table)
  {
    // One row: the votes of each category and the total, or the sum and
    // the total (WorkSize(1) doubles).
    const int K = project->TargetIsCategorical && project->TargetCategoryCount > 0
                      ? project->TargetCategoryCount
                      : 0;
    double small[16];
    std::vector<double> large;
    double* work = small;
    if (table->WorkSize(1) > sizeof(small) / sizeof(small[0]))
    {
      try
      {
        large.resize(table->WorkSize(1));
      }
      catch (const std::bad_alloc&)
      {
        return project->MissingValueCode;
      }
      work = large.data();
    }
    double prediction = 0;
    char done = 0;
    table->PredictRows(values, (size_t)project->ColumnCount, 1, work,
                       K > 0 ? probabilities : nullptr, (size_t)K, &prediction, &done, false);
    return prediction;
  }
  if (project->TargetIsCategorical)
    return PredictForestCategory(project, forest, values, nullptr, probabilities);
  return PredictForestValue(project, forest, values);
}

void DropForestRowTable(ForestClass* forest)
{
  std::lock_guard<std::mutex> hold(forest->RowTableLock);
  forest->RowTable.reset();
}
