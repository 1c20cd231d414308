// The rows of one tree group as a list of row numbers in ascending order.
//
// A group holds only the rows that reached it, so a tree's groups together
// hold about as many row numbers as the tree has rows, whatever the number
// of groups (a set of bits per group would cost the whole data's size for
// every group). Walking the list visits the rows in the order a walk of a
// bit set of the same rows would, so sums over a group's rows come out the
// same. A BitSet is made on demand for callers that need one.
//
// Storage comes from malloc; a failed allocation leaves the list as it was
// and is reported by the call's result. A list is used by one thread at a
// time.
#pragma once

#include "foundation/BitSet.h"

class GroupRowList
{
public:
  GroupRowList() : rows(nullptr), count(0), capacity(0), mark(0) {}
  ~GroupRowList() { Release(); }
  GroupRowList(const GroupRowList&) = delete;
  GroupRowList& operator=(const GroupRowList&) = delete;

  // Row numbers, ascending.
  const int* begin() const { return rows; }
  const int* end() const { return rows + count; }
  int Count() const { return count; }
  bool IsEmpty() const { return count == 0; }
  // True when the row is in the list (binary search).
  bool Contains(int row) const;
  // The number of listed rows set in the other set.
  int CountInBoth(const BitSet& other) const;

  // Room for n rows in all; false when memory runs out.
  bool Reserve(int n);
  // Adds a row; kept in order when it is not above the last. Nothing when
  // the row is already listed. False when memory runs out.
  bool Add(int row);
  // Makes the list n rows long for the caller to write its rows (ascending)
  // into the storage returned; null when memory runs out (list as it was).
  int* Fill(int n);
  // Becomes the rows of the set; false when memory runs out (list then
  // empty).
  bool AssignBits(const BitSet& set);
  // Becomes a copy of the other list; false when memory runs out.
  bool Assign(const GroupRowList& other);
  // Adds the other list's rows (a sorted merge); false when memory runs out.
  bool UnionWith(const GroupRowList& other);
  // Sets the listed rows in the set (which grows to hold them).
  void AddTo(BitSet* set) const;
  // Makes a set of size positions holding the listed rows; false when
  // memory runs out.
  bool MakeBitSet(int size, BitSet* set) const;
  // Frees the storage; the list is empty. The mark stays.
  void Release();

  void SetMark(char value) { mark = value; }
  char GetMark() const { return mark; }

private:
  int* rows;     // row numbers, ascending; null without storage
  int count;     // rows listed
  int capacity;  // room of the storage
  char mark;     // one-byte tag for the owner
};

// Calls visit(row) for every row of the set or list, ascending, so code
// that sums over rows serves both.
template <class Visit>
void ForEachRow(const BitSet& rows, Visit visit)
{
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
    visit(row);
}
template <class Visit>
void ForEachRow(const GroupRowList& rows, Visit visit)
{
  for (int row : rows)
    visit(row);
}
