/*
 * Keeps a group's row numbers as an ascending array without duplicates, in one malloc block that
 * grows on demand. Searching, inserting and merging all rely on that order, so whoever writes
 * through Fill must keep it. Methods that need memory return false or null when it runs out.
 */
#include "models/trees/core/GroupRowList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

bool GroupRowList::Contains(int row) const
{
  return std::binary_search(begin(), end(), row);
}

int GroupRowList::CountInBoth(const BitSet& other) const
{
  int n = 0;
  for (int row : *this)
    if (other.TestBit(row))
      n++;
  return n;
}

bool GroupRowList::Reserve(int n)
{
  if (n <= capacity)
    return true;
  // A failed realloc leaves the old block valid, so rows is replaced after the test and the list
  // survives a failure.
  int* grown = static_cast<int*>(realloc(rows, sizeof(int) * (size_t)n));
  if (!grown)
    return false;
  rows = grown;
  capacity = n;
  return true;
}

bool GroupRowList::Add(int row)
{
  if (count > 0 && row <= rows[count - 1])
  {
    // The last row is at least the new one here, so the search stops inside the list and *at can
    // be read.
    int* at = std::lower_bound(rows, rows + count, row);
    if (*at == row)
      return true;
    if (count == capacity && !Reserve(capacity * 2))
      return false;
    // Reserve may have moved the block, so the position is found again. Adding 5 to 3, 7, 9 gives
    // index 1, and 7 and 9 move up one.
    at = std::lower_bound(rows, rows + count, row);
    memmove(at + 1, at, sizeof(int) * (size_t)(rows + count - at));
    *at = row;
    count++;
    return true;
  }
  if (count == capacity && !Reserve(capacity > 0 ? capacity * 2 : 16))
    return false;
  rows[count++] = row;
  return true;
}

int* GroupRowList::Fill(int n)
{
  // Room for at least one row keeps the result non-null for n = 0, so null means failure alone.
  if (!Reserve(n > 0 ? n : 1))
    return nullptr;
  count = n;
  return rows;
}

bool GroupRowList::AssignBits(const BitSet& set)
{
  count = 0;
  const int n = set.CountSetBits(0, -1);
  if (n > capacity)
  {
    // Releasing first spares realloc from copying rows about to be overwritten; if Reserve then
    // fails, the list is left empty.
    Release();
    if (!Reserve(n))
      return false;
  }
  set.ForEachSetBit(0, set.GetSize(), [&](int row) { rows[count++] = row; });
  return true;
}

bool GroupRowList::Assign(const GroupRowList& other)
{
  if (&other == this)
    return true;
  count = 0;
  if (!Reserve(other.count))
    return false;
  if (other.count > 0)
    memcpy(rows, other.rows, sizeof(int) * (size_t)other.count);
  count = other.count;
  return true;
}

bool GroupRowList::UnionWith(const GroupRowList& other)
{
  if (other.count == 0 || &other == this)
    return true;
  int* merged = static_cast<int*>(malloc(sizeof(int) * (size_t)(count + other.count)));
  if (!merged)
    return false;
  // Rows in both lists are written once: 1, 3 with 3, 5 gives 1, 3, 5, count 3 in a capacity of 4.
  // The old block is an input, so it is freed afterwards.
  int* last = std::set_union(begin(), end(), other.begin(), other.end(), merged);
  free(rows);
  rows = merged;
  capacity = count + other.count;
  count = static_cast<int>(last - merged);
  return true;
}

void GroupRowList::AddTo(BitSet* set) const
{
  for (int row : *this)
    set->SetBitGrowing(row, 0);
}

bool GroupRowList::MakeBitSet(int size, BitSet* set) const
{
  if (!set->Resize(size))
    return false;
  set->ClearAll();
  AddTo(set);
  return true;
}

void GroupRowList::Release()
{
  free(rows);
  rows = nullptr;
  count = 0;
  capacity = 0;
}
