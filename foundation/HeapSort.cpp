/*
 * Sorts pointers or fixed-size byte records in place, in the order the caller's comparator gives.
 * Both sorts lift one element out, move larger children up into the gap and put the element down
 * where no child is larger. The record sort copies bytes and so needs a buffer for the lifted
 * record. The comparators at the end ignore context and user.
 */
#include "foundation/HeapSort.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Records up to this size are held on the stack while they are sifted.
const int StackRecordBytes = 256;

template <typename T>
int CompareScalars(T a, T b)
{
  // Comparing instead of subtracting cannot overflow for ints far apart; a NaN compares equal to
  // everything.
  return a < b ? -1 : (a > b ? 1 : 0);
}
} // namespace

// Both sorts are the classic heap sort on positions 1..n (position k holds
// element k - 1): the heap is built by sifting positions n/2 .. 1, then the
// top is swapped to the end one position at a time.
void HeapSortPointers(void** items, int n, SortComparator compare, void* context, void* user)
{
  // With n = 1, r would drop to 0, miss the test for 1 and run on below the array.
  if (n < 2)
    return;
  auto a = [items](int position) -> void*& { return items[position - 1]; };
  // For n = 5, l starts at 3, so positions 2 and 1 are sifted; l then stays 1 while r shrinks.
  int l = n / 2 + 1;
  int r = n;
  for (;;)
  {
    void* taken;
    if (l > 1)
    {
      taken = a(--l);
    }
    else
    {
      taken = a(r);
      a(r) = a(1);
      if (--r == 1)
      {
        a(1) = taken;
        return;
      }
    }
    int i = l;
    int j = l + l;
    while (j <= r)
    {
      // The test j < r comes first, so a last child without a sibling is never compared with a
      // position already sorted.
      if (j < r && compare(a(j), a(j + 1), context, user) < 0)
        j++;
      if (compare(taken, a(j), context, user) >= 0)
        break;
      a(i) = a(j);
      i = j;
      j += j;
    }
    a(i) = taken;
  }
}

bool HeapSortRecords(void* records, int recordSize, int n, SortComparator compare, void* context,
                     void* user)
{
  if (n < 2 || recordSize <= 0)
    return true;
  unsigned char stackRecord[StackRecordBytes];
  unsigned char* taken = stackRecord;
  if (recordSize > StackRecordBytes)
  {
    // Allocated before any record moves, so a failure leaves the array as it was.
    taken = static_cast<unsigned char*>(std::malloc(recordSize));
    if (!taken)
      return false;
  }
  const size_t size = static_cast<size_t>(recordSize);
  unsigned char* base = static_cast<unsigned char*>(records);
  auto at = [base, size](int position) { return base + (position - 1) * size; };

  int l = n / 2 + 1;
  int r = n;
  for (;;)
  {
    if (l > 1)
    {
      std::memcpy(taken, at(--l), size);
    }
    else
    {
      std::memcpy(taken, at(r), size);
      // r is at least 2 here, so the two records never overlap, as memcpy requires.
      std::memcpy(at(r), at(1), size);
      if (--r == 1)
      {
        std::memcpy(at(1), taken, size);
        break;
      }
    }
    int i = l;
    int j = l + l;
    while (j <= r)
    {
      if (j < r && compare(at(j), at(j + 1), context, user) < 0)
        j++;
      if (compare(taken, at(j), context, user) >= 0)
        break;
      std::memcpy(at(i), at(j), size);
      i = j;
      j += j;
    }
    std::memcpy(at(i), taken, size);
  }
  if (taken != stackRecord)
    std::free(taken);
  return true;
}

int CompareGroupNumbers(const void* a, const void* b, void*, void*)
{
  int x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return CompareScalars(x, y);
}

int CompareInts(const void* a, const void* b, void*, void*)
{
  return CompareScalars(*static_cast<const int*>(a), *static_cast<const int*>(b));
}

int CompareValueThenKey(const void* a, const void* b, void*, void*)
{
  // Slot 1 is copied but takes no part in the order.
  double ra[3], rb[3];
  std::memcpy(ra, a, sizeof ra);
  std::memcpy(rb, b, sizeof rb);
  int byValue = CompareScalars(ra[0], rb[0]);
  return byValue != 0 ? byValue : CompareScalars(ra[2], rb[2]);
}
