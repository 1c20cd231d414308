// The engine's heap sort of fixed-size records and of 32-bit values, over
// the system's own heap sort so ties fall the same way everywhere.
#pragma once

#include <cstdint>

// Negative when the first record belongs before the second.
typedef int (*XfmRecordCompare)(const void* a, const void* b);
typedef int (*XfmValueCompare)(int32_t a, int32_t b);

// Sorts count records of recordSize bytes in place, ascending, not stable;
// fewer than 2 records are left alone. False (nothing moved) when the work
// record cannot be allocated.
bool XfmHeapSortRecords(void* records, int recordSize, int count, XfmRecordCompare compare);

// The same over an array of 32-bit values.
void XfmHeapSortValues(int32_t* values, int count, XfmValueCompare compare);
