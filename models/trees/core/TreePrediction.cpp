// Single-tree predictions for a value array and for the analysis rows.
#include "models/trees/core/TreePrediction.h"

#include <cstdlib>

#include "models/trees/core/GroupClass.h"
#include "models/trees/core/TreeClass.h"
#include "project/ProjectClass.h"

namespace
{

// A per-row array of the project, allocated on first use and then filled
// with the missing code.
double* EnsureRowArray(double** array, int rows, double missing)
{
  // An existing array is returned untouched, so earlier values survive. At least one element is
  // requested because malloc(0) may return null, which the caller would take for a failure.
  if (!*array)
  {
    *array = static_cast<double*>(malloc(sizeof(double) * (rows > 0 ? rows : 1)));
    for (int i = 0; *array && i < rows; i++)
      (*array)[i] = missing;
  }
  return *array;
}

// Gives 0.0, not the missing code, when the group holds no probabilities or the category is out of
// range.
double GroupClassProbability(const GroupClass* group, int category, int categories)
{
  if (!group->ClassProbabilities || category < 0 || category >= categories)
    return 0.0;
  return group->ClassProbabilities[category];
}

} // namespace

double PredictSingleTreeValues(ProjectClass* project, TreeClass* tree, const double* values,
                               double* probabilities)
{
  // A null tree is turned into a null group here, which PredictFromTerminalGroup answers with the
  // missing code.
  GroupClass* group = tree ? project->FindTerminalGroupForValues(tree, values) : nullptr;
  return PredictFromTerminalGroup(project, group, probabilities);
}

double PredictFromTerminalGroup(ProjectClass* project, const GroupClass* group,
                                double* probabilities)
{
  if (!group)
    return project->MissingValueCode;
  if (!project->TargetIsCategorical)
    return group->TargetMean;
  const int categories = project->TargetCategoryCount;
  // Filled only for a categorical target; on the earlier returns the caller's array is left as it
  // was.
  if (probabilities)
    for (int k = 0; k < categories; k++)
      probabilities[k] = GroupClassProbability(group, k, categories);
  return group->AssignedCategory;
}

bool ProjectClass::StoreTreePredictions(TreeClass* tree)
{
  if (!EnsureRowArray(&TrainingPredictions, RowCount, MissingValueCode))
    return false;
  const bool categorical = TargetIsCategorical;
  if (categorical && !EnsureRowArray(&TrainingProbabilities, RowCount, MissingValueCode))
    return false;
  // The analysis rows: the copy the build keeps, else the run's rows.
  const BitSet& rows = RunRowsCopy.CountSetBits(0, -1) > 0 ? RunRowsCopy : RunRows;
  // Only rows in the set are written; the others keep the missing code or their values from an
  // earlier call.
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
  {
    GroupClass* group = tree ? FindTerminalGroup(tree, row) : nullptr;
    if (!group)
    {
      TrainingPredictions[row] = MissingValueCode;
      if (categorical)
        TrainingProbabilities[row] = MissingValueCode;
      continue;
    }
    if (!categorical)
    {
      TrainingPredictions[row] = group->TargetMean;
      continue;
    }
    TrainingPredictions[row] = group->AssignedCategory;
    // With three categories, focus 1 stores the group's second probability, focus 3 stores 0.0 and
    // focus -1 the missing code.
    TrainingProbabilities[row] =
        FocusCategory >= 0 ? GroupClassProbability(group, FocusCategory, TargetCategoryCount)
                           : MissingValueCode;
  }
  return true;
}
