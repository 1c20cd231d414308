// What the prediction statistics read of a data row and of the target's
// categories: target values, row weights, category texts and report order.
#include "project/ProjectClass.h"

#include <cstdlib>

double ProjectClass::GetTargetValue(int row)
{
  return GetDataValue(row, TargetColumn);
}

double ProjectClass::GetStatisticsRowWeight(int row)
{
  return WeightConfusionMatrix ? GetCategoryRowWeight(row) : 1.0;
}

void ProjectClass::GetTargetCategoryText(int category, char* out, int size, bool useLabels)
{
  if (!out || size <= 0)
    return;
  out[0] = '\0';
  if (TargetVariable)
    TargetVariable->GetCategoryText(category, out, size, useLabels, false);
}

void ProjectClass::GetTargetCategoryValueAndLabel(int category, char* out, int size)
{
  if (!out || size <= 0)
    return;
  out[0] = '\0';
  if (TargetVariable)
    TargetVariable->GetCategoryValueAndLabel(category, out, size);
}

int* ProjectClass::GetTargetCategoryOrder(bool useLabels)
{
  if (TargetVariable && TargetVariable->CategoryCount == TargetCategoryCount)
    return TargetVariable->GetSortedCategoryOrder(useLabels);
  int n = TargetCategoryCount;
  int* order = static_cast<int*>(malloc(sizeof(int) * (n > 0 ? n : 1)));
  for (int k = 0; order && k < n; k++)
    order[k] = k;
  return order;
}
