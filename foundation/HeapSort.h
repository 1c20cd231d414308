// Sorting.
//
// Every sort whose order decides a result goes through these two heap sorts,
// so ties fall the same way on every machine. Both sort in place into
// ascending order under a caller's comparator and are not stable: elements
// that compare equal end in no defined order (but always the same one for
// the same input).
#pragma once

// Returns a negative value when a belongs before b, a positive value when
// after, 0 when the two are equal. context and user are the values given to
// the sort, handed through unchanged.
typedef int (*SortComparator)(const void* a, const void* b, void* context, void* user);

// Sorts n pointers; the comparator receives the pointers themselves.
void HeapSortPointers(void** items, int n, SortComparator compare, void* context, void* user);

// Sorts n records of recordSize bytes each, moving whole records; the
// comparator receives pointers to the two records. Returns false (the array
// untouched) only when the one temporary record cannot be allocated.
bool HeapSortRecords(void* records, int recordSize, int n, SortComparator compare, void* context,
                     void* user);

// The same heap sort on an array of T with the comparator inlined:
// compare(a, b) answers as a SortComparator does. The comparisons come in
// the same sequence as those of HeapSortRecords on the same elements, so
// both give the same order (also under a comparator that draws random
// numbers or is not a strict weak order); for hot sorts of large arrays.
template <class T, class Compare>
void HeapSortArray(T* items, int n, Compare compare)
{
  if (n < 2)
    return;
  T* a = items - 1; // positions 1..n
  int l = n / 2 + 1;
  int r = n;
  for (;;)
  {
    T taken;
    if (l > 1)
      taken = a[--l];
    else
    {
      taken = a[r];
      a[r] = a[1];
      if (--r == 1)
      {
        a[1] = taken;
        return;
      }
    }
    int i = l;
    int j = l + l;
    while (j <= r)
    {
      if (j < r && compare(a[j], a[j + 1]) < 0)
        j++;
      if (compare(taken, a[j]) >= 0)
        break;
      a[i] = a[j];
      i = j;
      j += j;
    }
    a[i] = taken;
  }
}

// Generic comparators on plain data.

// Records (or pointed-to objects) whose first field is an int group number:
// ascending by number.
int CompareGroupNumbers(const void* a, const void* b, void* context, void* user);

// Records of one int: ascending.
int CompareInts(const void* a, const void* b, void* context, void* user);

// Records of four 8-byte slots {value, spare, key, row}: ascending by the
// value in slot 0 (a double), then by the key in slot 2 (a double).
int CompareValueThenKey(const void* a, const void* b, void* context, void* user);
