// ProjectClass: pools of category entries, category groups and group
// vectors, and the running fold and category counters.
#include "project/ObjectPools.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "project/ProjectClass.h"

int CategoryObjectCount = 0;

namespace
{

// Takes the first object off a pool list under the pool lock; null when empty.
template <typename T> T* TakePooled(T*& pool, const char* lockName)
{
  CategoryPoolLock.Enter(lockName);
  T* item = pool;
  if (item)
    pool = item->Next;
  CategoryPoolLock.Leave();
  return item;
}

// Puts an object back at the head of a pool list under the pool lock.
template <typename T> void GivePooled(T*& pool, T* item, const char* lockName)
{
  CategoryPoolLock.Enter(lockName);
  item->Next = pool;
  pool = item;
  CategoryPoolLock.Leave();
}

// Detaches a whole pool list under the pool lock and deletes its objects
// outside it, `release` first freeing what each object owns.
template <typename T, typename Release>
void DeletePooled(T*& pool, const char* lockName, Release release)
{
  if (!pool)
    return;
  CategoryPoolLock.Enter(lockName);
  T* list = pool;
  pool = nullptr;
  CategoryPoolLock.Leave();
  while (list)
  {
    T* next = list->Next;
    release(list);
    delete list;
    list = next;
  }
}

} // namespace

CategoryEntry* ProjectClass::GetCategoryObject(int minBits)
{
  // An entry holds no row set (memory would grow with categories times
  // rows); the per-row category index of the variable says where rows are.
  (void)minBits;
  CategoryEntry* entry = TakePooled(CategoryPool, "GetCategoryObject");
  if (!entry)
  {
    entry = new (std::nothrow) CategoryEntry();
    if (!entry)
      return nullptr;
    entry->Name = nullptr;
    CategoryPoolLock.Enter("GetCategoryObject");
    CategoryObjectCount++;
    CategoryPoolLock.Leave();
  }
  entry->Next = nullptr;
  entry->Index = 0;
  entry->Value = 0.0;
  entry->RangeHigh = 0.0;
  entry->RowCount = 0;
  entry->LastRow = -1;
  return entry;
}

void ProjectClass::FreeCategoryObject(CategoryEntry* entry)
{
  if (!entry)
    return;
  free(entry->Name);
  entry->Name = nullptr;
  GivePooled(CategoryPool, entry, "FreeCategoryObject");
}

void ProjectClass::FreeAllCategoryObjects()
{
  DeletePooled(CategoryPool, "FreeAllCategoryObjects",
               [](CategoryEntry* entry) { free(entry->Name); });
}

CatGroup* ProjectClass::GetCatGroup()
{
  CatGroup* group = TakePooled(CatGroupPool, "GetCatGroup");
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
  GivePooled(CatGroupPool, group, "FreeCatGroup");
}

CatGroupVector* ProjectClass::GetCatGroupVector()
{
  const int capacity = WidestCategoryCount > 0 ? WidestCategoryCount : 1;
  CatGroupVector* vector = TakePooled(CatGroupVectorPool, "GetCatGroupVector");
  // A vector pooled before the categories grew is too small now.
  if (vector && vector->Capacity < capacity)
  {
    free(vector->Groups);
    delete vector;
    vector = nullptr;
  }
  if (!vector)
  {
    vector = new (std::nothrow) CatGroupVector();
    if (!vector)
      return nullptr;
    vector->Capacity = capacity;
    vector->Groups = static_cast<CatGroup**>(calloc(capacity, sizeof(CatGroup*)));
    if (!vector->Groups)
    {
      delete vector;
      return nullptr;
    }
  }
  vector->Next = nullptr;
  vector->Count = 0;
  return vector;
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
  DeletePooled(CatGroupVectorPool, "FreeCatGroupVectors",
               [](CatGroupVector* vector) { free(vector->Groups); });
}

void ProjectClass::FreeAllCatGroups()
{
  DeletePooled(CatGroupPool, "FreeAllCatGroups",
               [](CatGroup* group) { free(group->PerCategory); });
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
