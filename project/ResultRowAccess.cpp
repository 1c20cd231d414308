// What the prediction statistics read of a data row and of the target's
// categories: target values, row weights, category texts and report order.
#include "project/ProjectClass.h"

#include <cstdlib>

#include "project/VarClass.h"

double ProjectClass::GetTargetValue(int row)
{
  return GetDataValue(row, TargetColumn);
}

// Category indexes stored with the target variable come first. Without them, or for a row outside
// the data, the target value itself is cut to an integer, so 2.0 gives category 2. Both paths
// return -1 for no category.
int ProjectClass::GetActualCategory(int row)
{
  const VarClass* target = TargetVariable;
  if (target && target->RowCategories && row >= 0 && row < RowCount)
    return target->RowCategories[row] == NoCategory ? -1 : target->RowCategories[row];
  double value = GetTargetValue(row);
  return value == MissingValueCode || value < 0 ? -1 : static_cast<int>(value);
}

double ProjectClass::GetStatisticsRowWeight(int row)
{
  return WeightConfusionMatrix ? GetCategoryRowWeight(row) : 1.0;
}

void ProjectClass::GetTargetCategoryText(int category, char* out, int size, bool useLabels)
{
  if (!out || size <= 0)
    return;
  // Emptied first, so a project without a target variable yields an empty text instead of old
  // buffer contents.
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
  // The sorted order is used only when its length matches the project's category count; otherwise
  // the order is 0, 1, 2 and so on.
  if (TargetVariable && TargetVariable->CategoryCount == TargetCategoryCount)
    return TargetVariable->GetSortedCategoryOrder(useLabels);
  int n = TargetCategoryCount;
  int* order = static_cast<int*>(malloc(sizeof(int) * (n > 0 ? n : 1)));
  for (int k = 0; order && k < n; k++)
    order[k] = k;
  return order;
}
