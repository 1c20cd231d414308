// ProjectClass: category set-up of the variables that take part in a model:
// index arrays of categorical variables, value categories or equal-width bins
// of continuous ones, and the category of a value.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <vector>

#include "foundation/HeapSort.h"
#include "platform/MessagePump.h"
#include "foundation/ParallelLoop.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"

namespace
{
// Guards WidestCategoryCount while continuous variables are set up.
std::mutex WidestCountLock;
// Continuous variables set up at once at most: each holds about 16 bytes a
// data row of work arrays while it is set up.
const int MaxCategoryBatch = 3;

// Two values closer than this are one value.
const double SameValueTolerance = 1e-10;

// Index of the first entry (of `count`, ascending by value) whose value is
// within the tolerance of v; otherwise -1 with *insertAt the place where v
// belongs.
int SearchValue(CategoryEntry* const* entries, int count, double v, int* insertAt)
{
  int low = 0;
  int high = count - 1;
  while (low <= high)
  {
    int middle = low + (high - low) / 2;
    double value = entries[middle]->Value;
    if (fabs(value - v) < SameValueTolerance)
      return middle;
    if (value < v)
      low = middle + 1;
    else
      high = middle - 1;
  }
  if (insertAt)
    *insertAt = low;
  return -1;
}

// Counts a data row of a category entry and remembers the row's entry.
void AddRow(CategoryEntry* entry, int row, std::vector<CategoryEntry*>* rowEntries)
{
  entry->RowCount++;
  (*rowEntries)[row] = entry;
}
} // namespace

double ProjectClass::GetCategoryRowWeight(int row)
{
  if (TargetBalancing == 3 && BalancedRowWeights)
    return BalancedRowWeights[row];
  return RowWeights ? RowWeights[row] : 1.0;
}

int ProjectClass::EnsureCategories(bool includeContinuousTarget)
{
  return CategoriesReady ? 0 : SetupCategories(includeContinuousTarget);
}

int ProjectClass::CheckCategoryCount(const VarClass* variable)
{
  if (!variable || variable->CategoryCount <= MaxCategoryCount)
    return 0;
  ReportPrintf(this,
               "\n--> Error: Variable %s has %d categories.  A variable may have at most %d "
               "categories.\n\n",
               variable->Name, variable->CategoryCount, MaxCategoryCount);
  return RESULT_BAD_CATEGORY;
}

int ProjectClass::SetupCategories(bool includeContinuousTarget)
{
  if (!DataRead)
  {
    int result = LoadData(false);
    if (result != 0)
      return result;
  }
  FreeCatGroupVectors();
  WidestCategoryCount = 0;
  LongestReportLine = 0;

  const bool cvControlInUse = UseCvControlVariable && CvControlVariable;
  const int columns = ColumnCount > 0 ? ColumnCount : 1;
  // The program's setting: the run's thread count is not set yet.
  const int threads = ThreadLimit(0);
  // Continuous variables are set up side by side, up to this many at once
  // (each holds a few row-sized work arrays while it is set up).
  const int batch = threads < MaxCategoryBatch ? (threads > 1 ? threads : 1) : MaxCategoryBatch;
  std::vector<VarClass*> waiting;
  bool popupOpen = false;
  int position = 0;
  // Sets up the continuous variables gathered so far; false when the
  // popup's Cancel was pressed.
  auto setUpWaiting = [&]() {
    RunParallelLoop(static_cast<int>(waiting.size()), batch - 1, [&](int i, int) {
      SetupContinuousCategories(waiting[i], includeContinuousTarget);
    });
    waiting.clear();
    SetPopupPosition(position * 100 / columns);
    return !IsPopupCancelled();
  };
  for (VarClass* variable = Variables; variable; variable = variable->Next, position++)
  {
    PumpUiMessages();
    bool wanted = (variable == TargetVariable &&
                   (variable->IsCategorical || includeContinuousTarget)) ||
                  variable->IsPredictor() || (cvControlInUse && variable == CvControlVariable) ||
                  variable == ValidationControlVariable ||
                  (variable->IsPcaInput && variable->IsCategorical);
    if (!wanted)
      continue;
    if (!popupOpen)
    {
      OpenPopupProgress("Setting up category information...", 6);
      popupOpen = true;
    }
    if (variable->IsCategorical)
    {
      int result = CheckCategoryCount(variable);
      if (result != 0)
      {
        ClosePopupProgress();
        return result;
      }
      SetupCategoricalVariable(variable);
    }
    else
    {
      waiting.push_back(variable);
      if (static_cast<int>(waiting.size()) < batch)
        continue;
      if (!setUpWaiting())
      {
        ClosePopupProgress();
        return RESULT_ABORTED;
      }
      continue;
    }
    SetPopupPosition(position * 100 / columns);
    if (IsPopupCancelled())
    {
      ClosePopupProgress();
      return RESULT_ABORTED;
    }
  }
  if (!waiting.empty() && !setUpWaiting())
  {
    ClosePopupProgress();
    return RESULT_ABORTED;
  }
  if (TargetVariable)
    TargetCategoryCount = TargetVariable->CategoryCount;
  if (popupOpen)
    ClosePopupProgress();
  CategoriesReady = true;
  ResolveSurrogateCategories();
  return 0;
}

bool ProjectClass::SetupCategoricalVariable(VarClass* variable)
{
  free(variable->ByIndex);
  free(variable->ByIndexSecond);
  free(variable->ByName);
  variable->ByIndex = variable->ByIndexSecond = variable->ByName = nullptr;
  variable->IsBinned = false;
  // A generated (lagged) variable takes its source's categories, and its
  // per-row index shifted, when the source has one.
  uint16_t* copiedIndex = nullptr;
  if (variable->IsGenerated && variable->SourceVariable &&
      variable->CopyCategories(variable->SourceVariable, RowCount))
  {
    copiedIndex = variable->RowCategories;
    variable->RowCategories = nullptr;
  }

  const int n = variable->CategoryCount;
  // A count the per-row index cannot hold would wrap; CheckCategoryCount
  // reports it.
  if (n == 0 || n > MaxCategoryCount)
  {
    free(copiedIndex);
    return n == 0;
  }
  if (n > WidestCategoryCount)
    WidestCategoryCount = n;
  if (variable == TargetVariable)
    TargetCategoryCount = n;

  const int rows = RowCount > 0 ? RowCount : 0;
  free(variable->RowCategories);
  variable->RowCategories = static_cast<uint16_t*>(malloc((rows > 0 ? rows : 1) * sizeof(uint16_t)));
  variable->ByIndex = static_cast<CategoryEntry**>(calloc(n, sizeof(CategoryEntry*)));
  variable->ByIndexSecond = static_cast<CategoryEntry**>(calloc(n, sizeof(CategoryEntry*)));
  variable->ByName = static_cast<CategoryEntry**>(calloc(n, sizeof(CategoryEntry*)));
  if (!variable->RowCategories || !variable->ByIndex || !variable->ByIndexSecond ||
      !variable->ByName)
  {
    free(copiedIndex);
    variable->ReleaseCategories();
    return false;
  }
  // The value stored for a categorical variable is its category index.
  const int column = variable->Column;
  for (int row = 0; row < rows; row++)
  {
    if (copiedIndex)
    {
      variable->RowCategories[row] = copiedIndex[row];
      continue;
    }
    const double v = GetDataValue(row, column);
    variable->RowCategories[row] = v != MissingValueCode && v >= 0.0 && v < n && v == std::floor(v)
                                       ? static_cast<uint16_t>(v)
                                       : NoCategory;
  }
  free(copiedIndex);

  int met = 0;
  int lineLength = 10;
  for (CategoryEntry* entry = variable->Categories; entry; entry = entry->Next)
  {
    if (entry->Index < 0 || entry->Index >= n || met >= n)
      return false;
    met++;
    variable->ByIndex[entry->Index] = entry;
    variable->ByIndexSecond[entry->Index] = entry;
    variable->ByName[entry->Index] = entry;
    lineLength += static_cast<int>(entry->Name ? strlen(entry->Name) : 0) + 4;
  }
  if (met != n)
    return false;
  if (lineLength > LongestReportLine)
    LongestReportLine = lineLength;
  PumpUiMessages();
  HeapSortPointers(reinterpret_cast<void**>(variable->ByName), n, CompareCategoryEntryNames,
                   nullptr, nullptr);
  return true;
}

void ProjectClass::SetupContinuousCategories(VarClass* variable, bool forTarget)
{
  variable->ReleaseCategories();
  variable->FreeSavedCategories();
  variable->IsBinned = false;

  const int rows = RowCount > 0 ? RowCount : 0;
  int limit;
  if (variable == TargetVariable || variable->Role == ROLE_TARGET)
  {
    bool wanted = forTarget || (UseCvControlVariable && variable == CvControlVariable) ||
                  variable == ValidationControlVariable;
    if (!wanted)
      return;
    limit = rows;
  }
  else
    limit = CategoryLimit < rows ? CategoryLimit : rows;
  // Every category index must fit the 16-bit per-row index; beyond that the
  // values are binned.
  if (limit > MaxCategoryCount)
    limit = MaxCategoryCount;
  if (limit <= 0)
    return;

  // Distinct values, ascending, until one more than the limit is met.
  const int column = variable->Column;
  std::vector<CategoryEntry*> entries;
  // The entry of each row while the entries are made (the entries keep no
  // rows; the per-row index is filled from this at the end).
  std::vector<CategoryEntry*> rowEntries(rows, nullptr);
  bool tooMany = false;
  for (int row = 0; row < rows && !tooMany; row++)
  {
    if (row % 100 == 99)
      PumpUiMessages();
    double v = GetDataValue(row, column);
    if (v == MissingValueCode)
      continue;
    int place = 0;
    int found = SearchValue(entries.data(), static_cast<int>(entries.size()), v, &place);
    if (found >= 0)
    {
      AddRow(entries[found], row, &rowEntries);
      continue;
    }
    if (static_cast<int>(entries.size()) >= limit)
    {
      tooMany = true;
      break;
    }
    CategoryEntry* entry = GetCategoryObject(0);
    if (!entry)
      break;
    entry->Value = entry->RangeHigh = v;
    AddRow(entry, row, &rowEntries);
    entries.insert(entries.begin() + place, entry);
  }

  if (tooMany)
  {
    for (CategoryEntry* entry : entries)
      FreeCategoryObject(entry);
    entries.clear();
    std::fill(rowEntries.begin(), rowEntries.end(), nullptr);
    variable->IsBinned = true;
    const int n = limit;
    // The range of the rows that can take part: value, target and weight
    // present and a weight above 0.
    const int targetColumn = TargetVariable ? TargetVariable->Column : -1;
    std::vector<int> usable;
    double low = 0.0;
    double high = 0.0;
    for (int row = 0; row < rows; row++)
    {
      double v = GetDataValue(row, column);
      if (v == MissingValueCode)
        continue;
      if (targetColumn >= 0 && GetDataValue(row, targetColumn) == MissingValueCode)
        continue;
      double weight = GetCategoryRowWeight(row);
      if (weight == MissingValueCode || weight <= 0.0)
        continue;
      if (usable.empty())
        low = high = v;
      else if (v < low)
        low = v;
      else if (v > high)
        high = v;
      usable.push_back(row);
    }
    double width = n > 1 ? (high - low) / (n - 1) * 1.00001 : (high - low) * 1.00001;
    if (!(width > 0.0))
      width = 1.0;
    variable->BinLow = low;
    variable->BinHigh = high;
    variable->BinWidth = width;
    // Count each bin first so that only bins that hold rows take an entry.
    std::vector<int> binOfRow(usable.size());
    std::vector<int> binCounts(n, 0);
    for (size_t k = 0; k < usable.size(); k++)
    {
      double position = (GetDataValue(usable[k], column) - low) / width;
      int bin = position < 0.0 ? 0 : (position >= n ? n - 1 : static_cast<int>(position));
      binOfRow[k] = bin;
      binCounts[bin]++;
    }
    std::vector<CategoryEntry*> bins(n, nullptr);
    for (int bin = 0; bin < n; bin++)
    {
      if (binCounts[bin] == 0)
        continue;
      CategoryEntry* entry = GetCategoryObject(0);
      if (!entry)
        break;
      entry->Value = low + bin * width;
      entry->RangeHigh = low + (bin + 1) * width;
      bins[bin] = entry;
      entries.push_back(entry);
    }
    for (size_t k = 0; k < usable.size(); k++)
      if (bins[binOfRow[k]])
        AddRow(bins[binOfRow[k]], usable[k], &rowEntries);
  }

  // Number the entries by ascending value and link the list from the
  // highest value down to the lowest.
  const int count = static_cast<int>(entries.size());
  if (count == 0)
    return;
  variable->ByIndex = static_cast<CategoryEntry**>(malloc(count * sizeof(CategoryEntry*)));
  variable->RowCategories = static_cast<uint16_t*>(malloc((rows > 0 ? rows : 1) * sizeof(uint16_t)));
  if (!variable->ByIndex || !variable->RowCategories)
  {
    for (CategoryEntry* entry : entries)
      FreeCategoryObject(entry);
    variable->ReleaseCategories();
    return;
  }
  CategoryEntry* list = nullptr;
  for (int k = 0; k < count; k++)
  {
    entries[k]->Index = k;
    entries[k]->Next = list;
    list = entries[k];
    variable->ByIndex[k] = entries[k];
  }
  variable->Categories = list;
  variable->CategoryCount = count;
  {
    // Continuous variables are set up on several threads at once.
    std::lock_guard<std::mutex> hold(WidestCountLock);
    if (count > WidestCategoryCount)
      WidestCategoryCount = count;
  }
  for (int row = 0; row < rows; row++)
    variable->RowCategories[row] =
        rowEntries[row] ? static_cast<uint16_t>(rowEntries[row]->Index) : NoCategory;
  PumpUiMessages();
}

int ProjectClass::FindValueCategory(const VarClass* variable, double value)
{
  if (!variable)
    return -1;
  if (variable->IsBinned)
  {
    if (value < variable->BinLow - SameValueTolerance ||
        value > variable->BinHigh + SameValueTolerance)
      return -1;
    for (int k = 0; k < variable->CategoryCount; k++)
    {
      const CategoryEntry* bin = variable->GetCategoryEntry(k);
      if (bin && value >= bin->Value - SameValueTolerance &&
          value < bin->RangeHigh + SameValueTolerance)
        return k;
    }
    return -1;
  }
  if (variable->IsCategorical)
  {
    // The stored value is the category index; anything else (the missing
    // code among them) has no category.
    if (!(value >= 0.0 && value < variable->CategoryCount))
      return -1;
    return static_cast<int>(value);
  }
  if (variable->ByIndex)
    return SearchValue(variable->ByIndex, variable->CategoryCount, value, nullptr);
  for (int index = 0; index < variable->CategoryCount; index++)
  {
    const CategoryEntry* entry = variable->GetCategoryEntry(index);
    if (entry && fabs(entry->Value - value) < SameValueTolerance)
      return index;
  }
  return -1;
}

void ProjectClass::ResolveSurrogateCategories()
{
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    for (SurrogateEntry* list : {variable->Surrogates, variable->SavedSurrogates})
      for (SurrogateEntry* entry = list; entry; entry = entry->Next)
        if (entry->CategoryText[0] && entry->Surrogate)
          entry->CategoryIndex = entry->Surrogate->LookupCategoryValue(entry->CategoryText);
}
