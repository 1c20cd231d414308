// ProjectClass: pools of category entries, category groups and group
// vectors, and the running fold and category counters.
#include "project/ObjectPools.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "project/ProjectClass.h"

int CategoryObjectCount = 0;

CategoryEntry* ProjectClass::GetCategoryObject(int minBits)
{
  int bits = minBits > RowCount ? minBits : RowCount;
  CategoryPoolLock.Enter("GetCategoryObject");
  CategoryEntry* entry = CategoryPool;
  if (entry)
    CategoryPool = entry->Next;
  CategoryPoolLock.Leave();

  if (entry)
  {
    if (entry->BitCapacity != bits)
    {
      entry->BitCapacity = bits;
      entry->Rows.Resize(bits);
    }
    entry->Rows.ClearAll();
  }
  else
  {
    entry = new (std::nothrow) CategoryEntry();
    if (!entry)
      return nullptr;
    entry->Name = nullptr;
    entry->BitCapacity = bits;
    entry->Rows.Resize(bits);
    CategoryPoolLock.Enter("GetCategoryObject");
    CategoryObjectCount++;
    CategoryPoolLock.Leave();
  }
  entry->Next = nullptr;
  entry->Index = 0;
  entry->Value = 0.0;
  entry->RangeHigh = 0.0;
  entry->RowCount = 0;
  return entry;
}

void ProjectClass::FreeCategoryObject(CategoryEntry* entry)
{
  if (!entry)
    return;
  free(entry->Name);
  entry->Name = nullptr;
  CategoryPoolLock.Enter("FreeCategoryObject");
  entry->Next = CategoryPool;
  CategoryPool = entry;
  CategoryPoolLock.Leave();
}

void ProjectClass::FreeAllCategoryObjects()
{
  if (!CategoryPool)
    return;
  CategoryPoolLock.Enter("FreeAllCategoryObjects");
  CategoryEntry* list = CategoryPool;
  CategoryPool = nullptr;
  CategoryPoolLock.Leave();
  while (list)
  {
    CategoryEntry* next = list->Next;
    free(list->Name);
    delete list;
    list = next;
  }
}

CatGroup* ProjectClass::GetCatGroup()
{
  CategoryPoolLock.Enter("GetCatGroup");
  CatGroup* group = CatGroupPool;
  if (group)
    CatGroupPool = group->Next;
  CategoryPoolLock.Leave();
  if (group)
    return group;

  group = new (std::nothrow) CatGroup();
  if (!group)
    return nullptr;
  group->Next = nullptr;
  group->Project = this;
  group->RowCount = 0;
  group->Weight = 0.0;
  group->PerCategory = nullptr;
  if (TargetCategoryCount >= CatGroupArrayMinCategories)
  {
    group->PerCategory = static_cast<double*>(calloc(TargetCategoryCount, sizeof(double)));
    if (!group->PerCategory)
    {
      delete group;
      return nullptr;
    }
  }
  return group;
}

void ProjectClass::FreeCatGroup(CatGroup* group)
{
  if (!group)
    return;
  CategoryPoolLock.Enter("FreeCatGroup");
  group->Next = CatGroupPool;
  CatGroupPool = group;
  CategoryPoolLock.Leave();
}

void ProjectClass::FreeCatGroupVector(CatGroupVector* vector)
{
  if (!vector)
    return;
  for (int i = 0; i < vector->Count; i++)
    FreeCatGroup(vector->Groups[i]);
  vector->Count = 0;
  CategoryPoolLock.Enter("FreeCatGroupVector");
  bool pooled = vector->Capacity >= WidestCategoryCount;
  if (pooled)
  {
    vector->Next = CatGroupVectorPool;
    CatGroupVectorPool = vector;
  }
  CategoryPoolLock.Leave();
  if (!pooled)
  {
    free(vector->Groups);
    delete vector;
  }
}

void ProjectClass::FreeCatGroupVectors()
{
  if (!CatGroupVectorPool)
    return;
  CategoryPoolLock.Enter("FreeCatGroupVectors");
  CatGroupVector* list = CatGroupVectorPool;
  CatGroupVectorPool = nullptr;
  CategoryPoolLock.Leave();
  while (list)
  {
    CatGroupVector* next = list->Next;
    free(list->Groups);
    delete list;
    list = next;
  }
}

void ProjectClass::FreeAllCatGroups()
{
  if (!CatGroupPool)
    return;
  CategoryPoolLock.Enter("FreeAllCatGroups");
  CatGroup* list = CatGroupPool;
  CatGroupPool = nullptr;
  CategoryPoolLock.Leave();
  while (list)
  {
    CatGroup* next = list->Next;
    free(list->PerCategory);
    delete list;
    list = next;
  }
}

namespace
{

// Replaces a counter array by `length` zeroed bytes (none for 0 or less).
void ReplaceCounters(unsigned char*& counters, int& currentLength, int length)
{
  if (length == currentLength)
    return;
  free(counters);
  counters = nullptr;
  if (length > 0)
    counters = static_cast<unsigned char*>(calloc(length, 1));
  currentLength = counters ? length : 0;
}

// Writes the prefix, a blank, then the 1-based numbers of the non-zero
// counters separated by commas, never past `size` bytes.
void ListRunningCounters(char* out, int size, const char* prefix, const char* lockName,
                         const unsigned char* counters, int length)
{
  if (!out || size <= 0)
    return;
  int used = 0;
  out[0] = '\0';
  if (prefix)
    used = snprintf(out, size, "%s ", prefix);
  bool first = true;
  RunningCounterLock.Enter(lockName);
  for (int i = 0; i < length && counters && used >= 0 && used < size; i++)
  {
    if (counters[i] == 0)
      continue;
    used += snprintf(out + used, size - used, first ? "%d" : ",%d", i + 1);
    first = false;
  }
  RunningCounterLock.Leave();
}

} // namespace

void ProjectClass::AllocateRunningCounters(int folds)
{
  ReplaceCounters(FoldCounters, FoldCounterLength, folds);
  int categories = TargetIsCategorical ? TargetCategoryCount : 1;
  ReplaceCounters(CategoryCounters, CategoryCounterLength, categories);
}

void ProjectClass::SetRunningCV(int fold, bool running)
{
  RunningCounterLock.Enter("SetRunningCV");
  if (fold >= 0 && fold < FoldCounterLength)
    FoldCounters[fold] = (unsigned char)(FoldCounters[fold] + (running ? 1 : -1));
  RunningCounterLock.Leave();
}

void ProjectClass::SetRunningCategory(int category, bool running)
{
  if (!TargetIsCategorical)
    category = 0;
  RunningCounterLock.Enter("SetRunningCategory");
  if (category >= 0 && category < CategoryCounterLength)
    CategoryCounters[category] =
        (unsigned char)(CategoryCounters[category] + (running ? 1 : -1));
  RunningCounterLock.Leave();
}

void ProjectClass::MakeCvReport(char* out, int size, const char* prefix)
{
  ListRunningCounters(out, size, prefix, "MakeCvReport", FoldCounters, FoldCounterLength);
}

void ProjectClass::MakeCategoryReport(char* out, int size, const char* prefix)
{
  ListRunningCounters(out, size, prefix, "MakeCategoryReport", CategoryCounters,
                      CategoryCounterLength);
}
