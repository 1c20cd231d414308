// The engine's record sorts, handed to the system's heap sort.
#include "xfm/library/XfmRecordSort.h"

#include "foundation/HeapSort.h"

namespace
{
// Fits the two-argument compare to the sort's four-argument form: the compare function itself
// travels as the context, and the last argument is unused.
int CompareThrough(const void* a, const void* b, void* context, void*)
{
  return ((XfmRecordCompare)context)(a, b);
}
} // namespace

bool XfmHeapSortRecords(void* records, int recordSize, int count, XfmRecordCompare compare)
{
  // Nothing to sort counts as success.
  if (count < 2)
    return true;
  return HeapSortRecords(records, recordSize, count, CompareThrough, (void*)compare, nullptr);
}

void XfmHeapSortValues(int32_t* values, int count, XfmValueCompare compare)
{
  HeapSortArray(values, count, [compare](int32_t a, int32_t b) { return compare(a, b); });
}
