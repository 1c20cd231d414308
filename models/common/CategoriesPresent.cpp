// The row and category checks that the model builders share.
#include "models/common/CategoriesPresent.h"

#include <cstdlib>

#include "foundation/BitSet.h"
#include "models/common/DataCacheLock.h"
#include "project/ProjectClass.h"

// Finds which categories of a variable occur in a set of rows, and whether a variable takes more
// than one value there. Both walk the set bits and hold the data cache lock while they read a
// row's value. The category list is handed to the caller, who frees it; it can be non-null even
// when the count is 0.
int ListCategoriesPresent(ProjectClass* project, VarClass* variable, const BitSet* rows,
                          int** present, int missingMethod)
{
  if (present)
    *present = nullptr;
  const int count = variable->CategoryCount;
  if (count <= 0)
    return 0;
  int* counters = static_cast<int*>(calloc(count, sizeof(int)));
  if (!counters)
    return 0;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    DataCacheLock lock(project, "LinearCrossValidateFold");
    int category;
    if (variable->RowCategories && r < project->RowCount &&
        variable->RowCategories[r] != NoCategory)
      category = variable->RowCategories[r];
    else
    {
      double x = project->GetDataValue(r, variable->Column);
      if (x == project->MissingValueCode)
      {
        if (missingMethod == 0)
          continue;
        // Method 2 asks for a surrogate value, and methods other than 0 and 2 take the variable's
        // default; a replacement that is itself missing skips the row.
        x = missingMethod == 2 ? project->GetSurrogateValue(r, variable, true)
                               : variable->DefaultValue;
        if (x == project->MissingValueCode)
          continue;
      }
      category = static_cast<int>(x);
    }
    // A replacement outside the categories is not counted.
    if (category >= 0 && category < count)
      counters[category]++;
  }
  // Compacts in place: found never passes k, so no unread counter is overwritten. Counters 0, 3,
  // 0, 5 become 1, 3, 0, 5 with a result of 2, and only the first two entries are meaningful.
  int found = 0;
  for (int k = 0; k < count; k++)
    if (counters[k] > 0)
      counters[found++] = k;
  if (present)
    *present = counters;
  else
    free(counters);
  return found;
}

bool VariableVariesInRows(ProjectClass* project, VarClass* variable, const BitSet* rows)
{
  bool haveFirst = false;
  double first = 0;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    double x;
    {
      DataCacheLock lock(project, "LinearCrossValidateFold");
      x = project->GetDataValue(r, variable->Column);
    }
    if (x == project->MissingValueCode)
      continue;
    if (!haveFirst)
    {
      first = x;
      haveFirst = true;
    }
    else if (x != first)
      return true;
  }
  return false;
}
