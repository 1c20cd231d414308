// The data store: the in-memory matrix or the disk-backed DataCache, the
// per-row weight, replica, link and source-record arrays, and their growth
// while a file is read.
#include "project/ProjectClass.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/AllocationFailure.h"
#include "foundation/DataCache.h"
#include "platform/MessagePump.h"
#include "project/DataRecord.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"

namespace
{

// Most rows the store can hold: every per-row array and the matrix stay
// addressable with an int row and a size_t byte count.
const int64_t MaxStoreRows = INT_MAX - 1;

// Bytes of the memory-cache size unit.
const int64_t CacheUnitBytes = 1024000;
// Page size handed to the cache. It also turns the memory budget into a page count: one unit of
// 1024000 bytes holds 250 pages.
const int CachePageBytes = 4096;

// Reallocates *array to `count` elements of T; new elements take `fill`.
// False (the array unchanged) when memory runs out.
template <typename T>
bool GrowArray(ProjectClass* project, T** array, int64_t oldCount, int64_t count, T fill)
{
  // The result goes to a local first, because a failed realloc returns null and leaves the old
  // block valid. The caller's pointer is replaced only on success. A null *array makes realloc act
  // as malloc, so the same code does first allocations.
  size_t bytes = static_cast<size_t>(count) * sizeof(T);
  T* grown = static_cast<T*>(realloc(*array, bytes));
  if (!grown)
  {
    ReportPrintf(project, "\n--> Error: Unable to allocate sufficient memory space.  %lld bytes needed.\n\n",
                 static_cast<long long>(bytes));
    return false;
  }
  // Filling touches every new page: for a large file that is long enough
  // to freeze the window, so the window is served between blocks.
  const int64_t block = int64_t(1) << 20;
  // Only elements from oldCount on are filled, so values already stored survive. The mask works
  // because block is a power of two: messages are pumped after k = 1048575, 2097151 and so on.
  for (int64_t k = oldCount < 0 ? 0 : oldCount; k < count; k++)
  {
    grown[k] = fill;
    if ((k & (block - 1)) == block - 1)
      PumpUiMessages();
  }
  *array = grown;
  return true;
}

}  // namespace

// Builds and opens a cache sized for rows of `columns` 8-byte values. The caller owns the result.
// Null has two meanings, told apart by *memoryFailed: true when memory ran out, false when the
// file could not be opened for another reason.
DataCache* ProjectClass::CreateDataCache(int columns, bool* memoryFailed)
{
  if (memoryFailed)
    *memoryFailed = false;
  int64_t megabytes = DataCacheMegabytes > 0 ? DataCacheMegabytes : 1;
  // The product is taken in 64 bits. A setting of 100 gives 100 * 1024000 / 4096 = 25000 resident
  // pages. The cap below keeps the later cast to int in range.
  int64_t residentPages = megabytes * CacheUnitBytes / CachePageBytes;
  if (residentPages > INT_MAX / 2)
    residentPages = INT_MAX / 2;
  // At least 1000 cache pages are requested; from 1000 units up the count equals the setting, so
  // 1500 gives 1500.
  int cachePages = megabytes >= 1000 ? static_cast<int>(megabytes < INT_MAX ? megabytes : INT_MAX) : 1000;
  DataCache* cache = new DataCache();
  cache->SetRowBytes(columns * 8);
  cache->SetPageSize(CachePageBytes);
  cache->SetResidentPageCount(static_cast<int>(residentPages));
  cache->SetCachePageCount(cachePages);
  char path[4096];
  if (!ResolveDataFilePath(path, sizeof(path)))
    path[0] = '\0';
  if (!cache->OpenFile(path))
  {
    // The error code must be read before the cache object is deleted.
    if (memoryFailed)
      *memoryFailed = cache->GetOpenError() == DATA_CACHE_MEMORY_FAILED;
    delete cache;
    return nullptr;
  }
  return cache;
}

// Prepares an empty store for the current ColumnCount, with room for at least `rows` rows. The old
// cache is closed first, then the disk cache or the matrix is set up, then the per-row arrays, and
// last the row counts return to zero.
int ProjectClass::AllocateDataMatrix(int rows)
{
  if (rows <= 0)
    rows = 1000;
  if (Cache)
  {
    Cache->CloseFile(true);
    delete Cache;
    Cache = nullptr;
  }
  if (UseDiskDataCache)
  {
    bool memoryFailed = false;
    Cache = CreateDataCache(ColumnCount, &memoryFailed);
    // Only a memory failure ends the call here. If the cache file could not be opened for another
    // reason, Cache stays null and the matrix below takes its place.
    if (memoryFailed)
    {
      int64_t bytes = static_cast<int64_t>(DataCacheMegabytes) * CacheUnitBytes;
      ReportPrintf(this, "\n--> Error: Unable to allocate sufficient memory space.  %lld bytes needed.\n\n",
                   static_cast<long long>(bytes));
      return RESULT_OUT_OF_MEMORY;
    }
    if (Cache)
    {
      // A cache and a matrix are not held together. DataMatrixColumns is still set, because the
      // accessors check columns against it in both modes.
      free(DataMatrix);
      DataMatrix = nullptr;
      DataMatrixColumns = ColumnCount;
    }
  }
  // This test needs the row capacity from before the call, so it must come ahead of the block that
  // updates AllocatedRows.
  if (!Cache && (!DataMatrix || AllocatedRows < rows || DataMatrixColumns != ColumnCount))
  {
    free(DataMatrix);
    DataMatrix = nullptr;
    DataMatrixColumns = ColumnCount;
    // A width of at least 1 keeps the size above zero when there are no columns.
    int64_t cells = static_cast<int64_t>(rows) * (ColumnCount > 0 ? ColumnCount : 1);
    if (!GrowArray(this, &DataMatrix, 0, cells, MissingValueCode))
      return RESULT_OUT_OF_MEMORY;
  }
  if (!RowWeights || !RowFlags || !RowLinks || !RowSourceRecords || AllocatedRows < rows)
  {
    free(RowWeights);
    free(RowFlags);
    free(RowLinks);
    free(RowSourceRecords);
    RowWeights = nullptr;
    RowFlags = nullptr;
    RowLinks = nullptr;
    RowSourceRecords = nullptr;
    if (!GrowArray(this, &RowWeights, 0, rows, 1.0) ||
        !GrowArray(this, &RowFlags, 0, rows, static_cast<unsigned char>(0)) ||
        !GrowArray(this, &RowLinks, 0, rows, -1) || !GrowArray(this, &RowSourceRecords, 0, rows, -1))
    {
      // Some of the arrays may be null now; a capacity of 0 makes the accessors' range checks
      // reject every row.
      AllocatedRows = 0;
      return RESULT_OUT_OF_MEMORY;
    }
    AllocatedRows = rows;
  }
  for (int row = 0; row < rows; row++)
  {
    RowWeights[row] = 1.0;
    RowFlags[row] = 0;
    RowLinks[row] = -1;
    RowSourceRecords[row] = -1;
  }
  RowCount = 0;
  ReplicatedRowCount = 0;
  return RESULT_SUCCESS;
}

// Stores one cell and makes room for it when needed: the first call allocates the store, later
// ones grow it past AllocatedRows. Rows may arrive with gaps; the skipped cells keep the missing
// code.
int ProjectClass::StoreValueGrowing(int column, int row, double value, int growthHint, bool fillMissing)
{
  (void)fillMissing;  // new cells always start missing, so no row is left undefined
  if (!RowWeights)
  {
    // The bound keeps row + 1000 from overflowing. A negative row gets the default size here and
    // is refused below.
    int result = AllocateDataMatrix(row >= 0 && row < INT_MAX - 1000 ? row + 1000 : 1000);
    if (result != RESULT_SUCCESS)
      return result;
  }
  if (column < 0 || column >= ColumnCount)
    return RESULT_BAD_VARIABLE_INDEX;
  if (row < 0)
    return RESULT_BAD_ROW_INDEX;
  if (row >= AllocatedRows)
  {
    int64_t capacity;
    // A hint above the present capacity wins, with a fifth to spare: 50000 gives 50000 + 10000 +
    // 10 = 60010 rows. Otherwise the step grows with the row, so row 12000 gives 62000, and long
    // reads reallocate less often.
    if (growthHint > AllocatedRows)
      capacity = static_cast<int64_t>(growthHint) + growthHint / 5 + 10;
    else if (row < 10000)
      capacity = static_cast<int64_t>(row) + 5000;
    else if (row < 100000)
      capacity = static_cast<int64_t>(row) + 50000;
    else if (row < 500000)
      capacity = static_cast<int64_t>(row) + 200000;
    else
      capacity = static_cast<int64_t>(row) + 300000;
    // A hint can lie below the row itself. With 1000 rows allocated, a hint of 1500 gives 1810;
    // row 5000 then needs 5001.
    if (capacity <= row)
      capacity = static_cast<int64_t>(row) + 1;
    if (capacity > MaxStoreRows)
      capacity = MaxStoreRows;
    if (row >= capacity)
      return RESULT_OUT_OF_MEMORY;
    int64_t oldRows = AllocatedRows;
    // Growth that would pass the memory the process can still take is
    // refused before it is made: rows that a program stores without end
    // stop with the memory error instead of exhausting the machine.
    int64_t rowBytes = static_cast<int64_t>(sizeof(*RowWeights) + sizeof(*RowFlags) + sizeof(*RowLinks) +
                                            sizeof(*RowSourceRecords));
    // With a disk cache the cell values take no matrix memory, so only the per-row arrays count.
    // With a matrix of ten 8-byte columns, a row costs 17 + 80 = 97 bytes.
    if (!Cache)
      rowBytes += (DataMatrixColumns > 0 ? DataMatrixColumns : 1) * static_cast<int64_t>(sizeof(*DataMatrix));
    const int64_t growthBytes = (capacity - oldRows) * rowBytes;
    // A result of zero or less is not treated as a limit; the growth then goes ahead and realloc
    // decides.
    const long long available = GetAvailableMemoryBytes();
    if (AllocationRefused() || (available > 0 && growthBytes > available))
    {
      ReportPrintf(this, "\n--> Error: Unable to allocate sufficient memory space.  %lld bytes needed.\n\n",
                   static_cast<long long>(growthBytes));
      return RESULT_OUT_OF_MEMORY;
    }
    if (!Cache)
    {
      int64_t width = DataMatrixColumns > 0 ? DataMatrixColumns : 1;
      // The matrix is stored row by row and its width does not change here, so cells already
      // stored keep their index when rows are added at the end.
      if (!GrowArray(this, &DataMatrix, oldRows * width, capacity * width, MissingValueCode))
        return RESULT_OUT_OF_MEMORY;
    }
    if (!GrowArray(this, &RowWeights, oldRows, capacity, 1.0) ||
        !GrowArray(this, &RowFlags, oldRows, capacity, static_cast<unsigned char>(0)) ||
        !GrowArray(this, &RowLinks, oldRows, capacity, -1) ||
        !GrowArray(this, &RowSourceRecords, oldRows, capacity, -1))
      return RESULT_OUT_OF_MEMORY;
    // Raised only after every array has grown. If one fails, the others are merely longer than the
    // recorded capacity, and the old range checks still hold.
    AllocatedRows = static_cast<int>(capacity);
  }
  SetDataValue(row, column, value);
  // RowCount is one past the highest row stored, so a gap before that row is counted too.
  if (row >= RowCount)
    RowCount = row + 1;
  return RESULT_SUCCESS;
}

// A position outside the store gives the missing code, which a caller cannot tell from a stored
// missing value.
double ProjectClass::GetDataValue(int row, int column)
{
  if (row < 0 || row >= AllocatedRows || column < 0 || column >= DataMatrixColumns)
    return MissingValueCode;
  if (Cache)
    return Cache->GetValue(row, column);
  if (!DataMatrix)
    return MissingValueCode;
  // The cast makes the index a size_t product, since rows times columns can exceed an int. With 10
  // columns, row 3 column 2 is element 32.
  return DataMatrix[static_cast<size_t>(row) * DataMatrixColumns + column];
}

// A position outside the store is ignored without notice; StoreValueGrowing is the call that makes
// room.
void ProjectClass::SetDataValue(int row, int column, double value)
{
  if (row < 0 || row >= AllocatedRows || column < 0 || column >= DataMatrixColumns)
    return;
  if (Cache)
    Cache->SetValue(row, column, value);
  else if (DataMatrix)
    DataMatrix[static_cast<size_t>(row) * DataMatrixColumns + column] = value;
}

// Without a stored weight a row counts as 1.0, the value new rows are filled with.
double ProjectClass::RowWeight(int row) const
{
  if (!RowWeights || row < 0 || row >= AllocatedRows)
    return 1.0;
  return RowWeights[row];
}

// Checked against RowCount, not the capacity, so reserved rows that hold no data are not reported
// as replicas.
bool ProjectClass::IsReplicaRow(int row) const
{
  return RowFlags && row >= 0 && row < RowCount && RowFlags[row] != 0;
}

void ProjectClass::RemoveReplicasOf(BitSet* rows, const BitSet& originals) const
{
  if (ReplicatedRowCount <= 0 || !RowFlags || !RowLinks)
    return;
  // Relies on copies standing directly after their original and linking to it. If row 4 has copies
  // 5 and 6, those two are cleared and the scan stops at row 7.
  for (int row = originals.NextSetBit(-1); row >= 0; row = originals.NextSetBit(row))
    for (int copy = row + 1; copy < RowCount && RowFlags[copy] != 0 && RowLinks[copy] == row; copy++)
      rows->ClearRange(copy, copy);
}

// StoreDataRecord builds category lists only for variables that pass this test. Besides the role,
// a variable counts as used when it feeds the PCA or controls validation.
bool ProjectClass::IsVariableInUse(const VarClass* variable) const
{
  return variable->Role != ROLE_UNUSED || variable->IsPcaInput ||
         (UseCvControlVariable && variable == CvControlVariable) ||
         variable == ValidationControlVariable;
}

// Turns the parsed fields into stored values for one row, updating categories and ranges on the
// way. It stops at the first failure, so earlier columns of that row may already be stored while
// its replica flag and link are not yet written.
int ProjectClass::StoreDataRecord(RecordField* fields, int columns, int row, int growthHint,
                                  unsigned char replicaFlag, int linkedRow)
{
  for (int column = 0; column < columns; column++)
  {
    RecordField* field = &fields[column];
    VarClass* variable = field->Variable;
    double value;
    if (variable->IsCategorical)
    {
      if (IsMissingDataText(field->Text))
      {
        // Only predictors get the missing category; for other variables missing text stays
        // missing.
        if (MissingAsCategory && MissingCategoryName[0] && variable->IsPredictor())
          value = variable->AddCategory(row, MissingCategoryName, growthHint);
        else
          value = MissingValueCode;
      }
      else
      {
        value = IsVariableInUse(variable) ? variable->AddCategory(row, field->Text, growthHint) : 0.0;
        // One text that is not a number marks the whole variable as text. This runs for unused
        // variables too, although their stored value is just 0.0.
        if (!variable->HasTextValues && !IsNumber(field->Text, true))
        {
          variable->IsCharacter = true;
          variable->HasTextValues = true;
        }
      }
      if (value == CategoryLimitReached)
      {
        // The limit is met while reading, so the categories of a column of
        // endless distinct texts never fill memory.
        ReportPrintf(this,
                     "\n--> Error: Variable %s has %d categories.  A variable may have at most %d "
                     "categories.\n\n",
                     variable->Name, MaxCategoryCount + 1, MaxCategoryCount);
        return RESULT_BAD_CATEGORY;
      }
      // Other negative results of AddCategory are taken as a memory failure. The missing code is
      // excluded because it is a legitimate value here.
      if (value < 0 && value != MissingValueCode)
      {
        ReportPrintf(this, "\n--> Error: Unable to allocate sufficient memory space.  %d bytes needed.\n\n",
                     static_cast<int>(sizeof(CategoryEntry)));
        return RESULT_OUT_OF_MEMORY;
      }
    }
    else
    {
      // A PCA component variable takes no field: its value stays missing
      // here and the transformation fills it in after the read.
      value = field->Value;
      if (value != MissingValueCode)
      {
        // Only -1, 0, 1 and 2 leave the flag alone; 0.5 or 3 sets it.
        if (value < -1.0 || value > 2.0 || value != std::floor(value))
          variable->ValuesScanned = true;
        // The missing code in a range limit means no value has been seen yet, so the first value
        // sets both limits.
        if (variable->RangeLow == MissingValueCode || value < variable->RangeLow)
          variable->RangeLow = value;
        if (variable->RangeHigh == MissingValueCode || value > variable->RangeHigh)
          variable->RangeHigh = value;
      }
    }
    // Rows that already fit are written directly; the others go through StoreValueGrowing, which
    // also reports a bad row or column.
    if (row >= 0 && row < AllocatedRows && column < DataMatrixColumns)
    {
      SetDataValue(row, column, value);
      if (row >= RowCount)
        RowCount = row + 1;
    }
    else
    {
      int result = StoreValueGrowing(column, row, value, growthHint, false);
      if (result != RESULT_SUCCESS)
        return result;
    }
  }
  // Done after the columns, because storing them may have just created or enlarged these arrays.
  if (row >= 0 && row < AllocatedRows && RowFlags)
  {
    RowFlags[row] = replicaFlag;
    RowLinks[row] = linkedRow;
  }
  return RESULT_SUCCESS;
}
