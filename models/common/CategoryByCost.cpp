// The predicted category of a classifier from its category probabilities and
// the project's misclassification costs.
#include "models/common/CategoryByCost.h"

#include "project/ProjectClass.h"

int ChooseCategoryByCost(ProjectClass* project, const double* probabilities, int count)
{
  if (count == 2 && project->UsesProbabilityThreshold())
    return probabilities[0] >= project->FirstCategoryThreshold ? 0 : 1;
  int best = 0;
  double bestCost = 0;
  for (int i = 0; i < count; i++)
  {
    double cost = 0;
    for (int j = 0; j < count; j++)
      cost += project->GetMisclassificationCost(j, i) * probabilities[j];
    if (i == 0 || cost < bestCost)
    {
      best = i;
      bestCost = cost;
    }
  }
  return best;
}
