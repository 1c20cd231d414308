// Balancing the target categories of a read: the per-category factors of
// subsetting (mode 1) and replication (mode 2), and the balanced row
// weights of mode 3.
#include "project/ProjectClass.h"

#include <cstdlib>

#include "project/ReportWriter.h"
#include "project/ResultCodes.h"

namespace
{

// Row count per target category of the stored rows (malloc), or null.
int* CountTargetRows(ProjectClass* project, int categories)
{
  // At least one element is requested, because calloc may return null for a size of zero and null
  // has to mean failure.
  int* counts = static_cast<int*>(calloc(categories > 0 ? categories : 1, sizeof(int)));
  if (!counts)
    return nullptr;
  for (int row = 0; row < project->RowCount; row++)
  {
    double value = project->GetDataValue(row, project->TargetColumn);
    // The range is tested on the double before the cast, which drops any fraction: 1.7 would count
    // for category 1.
    if (value != project->MissingValueCode && value >= 0 && value < categories)
      counts[static_cast<int>(value)]++;
  }
  return counts;
}

}  // namespace

// The vector starts at zero and holds at least one element, so null means that memory ran out; it
// is released with free.
double* ProjectClass::AllocateCategoryVector()
{
  int categories = TargetCategoryCount > 0 ? TargetCategoryCount : 1;
  return static_cast<double*>(calloc(categories, sizeof(double)));
}

// Each factor is a reference count divided by the category's own count. With 10 and 40 rows, mode
// 1 gives 1.0 and 0.25, bringing both to 10; any other mode gives 4.0 and 1.0, bringing both to
// 40.
double* ProjectClass::ComputeBalanceFactors(int mode)
{
  int categories = TargetVariable ? TargetVariable->CategoryCount : 0;
  if (categories <= 0 || TargetColumn < 0)
    return nullptr;
  int* counts = CountTargetRows(this, categories);
  double* factors = static_cast<double*>(calloc(categories, sizeof(double)));
  if (!counts || !factors)
  {
    free(counts);
    free(factors);
    ReportPrintf(this, "\n--> Error: Unable to allocate sufficient memory space.  %d bytes needed.\n\n",
                 static_cast<int>(categories * (sizeof(int) + sizeof(double))));
    return nullptr;
  }
  // A category without rows takes no part: it would give no factor.
  int smallest = 0;
  int largest = 0;
  for (int c = 0; c < categories; c++)
  {
    if (counts[c] <= 0)
      continue;
    // Zero marks that no filled category has been seen yet, so the first one sets the minimum.
    if (smallest == 0 || counts[c] < smallest)
      smallest = counts[c];
    if (counts[c] > largest)
      largest = counts[c];
  }
  // Empty categories keep the 0 from calloc, which also avoids a division by zero.
  for (int c = 0; c < categories; c++)
    if (counts[c] > 0)
      factors[c] = static_cast<double>(mode == 1 ? smallest : largest) / counts[c];
  free(counts);
  // The length is set only on success, so after a null result it still describes an earlier call.
  BalanceFactorCount = categories;
  return factors;
}

// Scales the row weights so that each category with weight sums to total / categories. With sums
// of 30 and 10 the share is 20, so the weights are multiplied by 20 / 30 and 20 / 10, and the
// total stays 40.
int ProjectClass::ComputeBalanceWeights()
{
  free(BalancedRowWeights);
  BalancedRowWeights = nullptr;
  int categories = TargetCategoryCount;
  // The old weights are already gone here, so success can leave BalancedRowWeights null.
  if (RowCount <= 0 || categories <= 0 || TargetColumn < 0)
    return RESULT_SUCCESS;
  double* sums = static_cast<double*>(calloc(categories, sizeof(double)));
  BalancedRowWeights = static_cast<double*>(malloc(static_cast<size_t>(RowCount) * sizeof(double)));
  if (!sums || !BalancedRowWeights)
  {
    free(sums);
    free(BalancedRowWeights);
    BalancedRowWeights = nullptr;
    ReportPrintf(this, "\n--> Error: Unable to allocate sufficient memory space.  %lld bytes needed.\n\n",
                 static_cast<long long>(RowCount) * static_cast<long long>(sizeof(double)));
    return RESULT_OUT_OF_MEMORY;
  }
  double total = 0.0;
  for (int row = 0; row < RowCount; row++)
  {
    double target = GetDataValue(row, TargetColumn);
    double weight = RowWeight(row);
    // These tests must match those of the second pass, or rows would be scaled by sums that leave
    // them out.
    if (target == MissingValueCode || weight == MissingValueCode || target < 0 || target >= categories)
      continue;
    sums[static_cast<int>(target)] += weight;
    total += weight;
  }
  for (int row = 0; row < RowCount; row++)
  {
    double target = GetDataValue(row, TargetColumn);
    double weight = RowWeight(row);
    // A missing target or weight makes the balanced weight missing too. A target outside the
    // categories, or one whose sum is 0 and cannot divide, keeps its plain weight.
    if (target == MissingValueCode || weight == MissingValueCode)
      BalancedRowWeights[row] = MissingValueCode;
    else if (target < 0 || target >= categories || sums[static_cast<int>(target)] == 0.0)
      BalancedRowWeights[row] = weight;
    else
      BalancedRowWeights[row] = weight * (total / categories) / sums[static_cast<int>(target)];
  }
  free(sums);
  return RESULT_SUCCESS;
}

// The variables stay linked: Next is read after the call, so ReleaseCategories must leave the
// chain intact.
void ProjectClass::ReleaseAllCategories()
{
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    variable->ReleaseCategories();
}
