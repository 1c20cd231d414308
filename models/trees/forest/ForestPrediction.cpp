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

double FinishForestValue(ProjectClass* project, ForestClass* forest, double sum, double total)
{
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

