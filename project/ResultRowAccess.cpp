// What the prediction statistics read of a data row and of the target's
// categories: target values, row weights, category texts and report order.
#include "project/ProjectClass.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "foundation/DataCache.h"
#include "foundation/HeapSort.h"

namespace
{

const CategoryEntry* FindTargetCategory(const VarClass* target, int category)
{
  for (const CategoryEntry* entry = target ? target->Categories : nullptr; entry;
       entry = entry->Next)
    if (entry->Index == category)
      return entry;
  return nullptr;
}

// True when text is a whole decimal number; its value goes to *value.
bool ParseWholeNumber(const char* text, double* value)
{
  if (!text || !*text)
    return false;
  char* end = nullptr;
  *value = strtod(text, &end);
  return end && end != text && *end == '\0';
}

struct CategoryOrderContext
{
  ProjectClass* Project; // the project whose target is sorted
  bool UseLabels;        // compare the texts with labels
};

int CompareTargetCategories(const void* a, const void* b, void* context, void*)
{
  const CategoryOrderContext* order = static_cast<const CategoryOrderContext*>(context);
  char textA[160];
  char textB[160];
  order->Project->GetTargetCategoryText(*static_cast<const int*>(a), textA, sizeof(textA),
                                        order->UseLabels);
  order->Project->GetTargetCategoryText(*static_cast<const int*>(b), textB, sizeof(textB),
                                        order->UseLabels);
  double x = 0;
  double y = 0;
  if (ParseWholeNumber(textA, &x) && ParseWholeNumber(textB, &y))
    return x < y ? -1 : (x > y ? 1 : 0);
  return strcasecmp(textA, textB);
}

} // namespace

double ProjectClass::GetTargetValue(int row)
{
  if (row < 0 || row >= AllocatedRows || TargetColumn < 0 || TargetColumn >= ColumnCount)
    return MissingValueCode;
  if (Cache)
    return Cache->GetValue(row, TargetColumn);
  if (!DataMatrix)
    return MissingValueCode;
  return DataMatrix[static_cast<size_t>(row) * ColumnCount + TargetColumn];
}

double ProjectClass::GetBalancedRowWeight(int row)
{
  if (TargetBalancing == 3 && BalancedRowWeights)
    return BalancedRowWeights[row];
  return RowWeights ? RowWeights[row] : 1.0;
}

double ProjectClass::GetStatisticsRowWeight(int row)
{
  return WeightConfusionMatrix ? GetBalancedRowWeight(row) : 1.0;
}

void ProjectClass::GetTargetCategoryText(int category, char* out, int size, bool)
{
  if (!out || size <= 0)
    return;
  const CategoryEntry* entry = FindTargetCategory(TargetVariable, category);
  if (entry && entry->Name)
    snprintf(out, size, "%s", entry->Name);
  else if (entry)
    snprintf(out, size, "%.10lg", entry->Value);
  else
    snprintf(out, size, "%d", category);
}

void ProjectClass::GetTargetCategoryValueAndLabel(int category, char* out, int size)
{
  GetTargetCategoryText(category, out, size, false);
}

int* ProjectClass::GetTargetCategoryOrder(bool useLabels)
{
  int n = TargetCategoryCount;
  int* order = static_cast<int*>(malloc(sizeof(int) * (n > 0 ? n : 1)));
  if (!order)
    return nullptr;
  for (int k = 0; k < n; k++)
    order[k] = k;
  CategoryOrderContext context = {this, useLabels};
  HeapSortRecords(order, sizeof(int), n, CompareTargetCategories, &context, nullptr);
  return order;
}
