/*
 * Collects rows from several threads in one shared buffer, guarded by a single lock. A start
 * discards rows not yet taken and fixes the capacity, and appends then fill the buffer in arrival
 * order. A take hands the buffer over, and later appends are ignored until the next start.
 */
#include "models/gep/GepSizeTable.h"

#include <cstdlib>
#include <mutex>

#include "project/ModelSizeTable.h"

namespace
{
std::mutex TableLock;
ModelSizeRow* Rows = nullptr;
int Capacity = 0;
int Used = 0;
int Step = 1;
} // namespace

bool StartGepSizeTable(int capacity, int step)
{
  std::lock_guard<std::mutex> hold(TableLock);
  free(Rows);
  Rows = nullptr;
  Used = 0;
  Capacity = capacity > 0 ? capacity : 0;
  Step = step > 0 ? step : 1;
  if (Capacity == 0)
    return true;
  Rows = static_cast<ModelSizeRow*>(calloc(Capacity, sizeof(ModelSizeRow)));
  if (!Rows)
    Capacity = 0;
  return Rows != nullptr;
}

void AppendGepSizeRow(int size, double trainingValue, int category)
{
  std::lock_guard<std::mutex> hold(TableLock);
  // With Step 5, sizes 5 and 10 are kept and 7 is dropped; a full table drops rows silently.
  if (!Rows || Used >= Capacity || !(Step == 1 || size % Step == 0))
    return;
  ModelSizeRow& row = Rows[Used++];
  row.size = size;
  row.trainingError = trainingValue;
  // The category of the expression that wrote the row (merged afterwards).
  row.spare = category;
  row.validationError = -1e35;
  row.trainingMeasure2 = row.validationMeasure2 = -1e35;
  row.trainingFocusImpurity = row.trainingFocusMisclassified = -1e35;
  row.validationFocusImpurity = row.validationFocusMisclassified = -1e35;
}

ModelSizeRow* TakeGepSizeRows(int* count)
{
  std::lock_guard<std::mutex> hold(TableLock);
  ModelSizeRow* rows = Rows;
  *count = Used;
  // Clearing the pointer keeps the next start from freeing rows the caller now owns.
  Rows = nullptr;
  Capacity = Used = 0;
  return rows;
}
