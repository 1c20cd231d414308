// Row sets.
//
// A BitSet is a set of the positions 0 .. count-1: the rows of a tree node,
// the training and validation rows, the rows of one category or of one
// cross-validation fold, also sets of categories and items. Position i is bit
// (i mod 8) of storage byte i/8, least significant bit first; this byte
// layout is what the project file stores.
//
// Storage comes from SharedBitSetPool (foundation/BitSetPool.h) or, for sizes
// no size class serves, from the heap. A set is a value: copying copies the
// bits, moving hands the storage over. One set is used by one thread at a
// time; the pool behind it may be used from any thread.
//
// Positions at or beyond the count are never part of the set: every
// operation keeps the unused bits of the last storage byte clear, and no
// walker or counter reports a position at or beyond the count. A set that
// has a count but no storage (after FreeStorage) reads as all clear and gets
// cleared storage again when a bit is set.
//
// Walkers take the position returned before, or -1 to start, and return the
// next position or -1:
//   for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
#pragma once

#include "foundation/BitSetPool.h"

class BitSet
{
public:
  // An empty set: count 0, no storage, mark 0.
  BitSet()
      : bitCount(0), byteCapacity(0), storage(nullptr), poolBlock(nullptr), mark(0)
  {
  }
  // A set of count positions, all clear.
  explicit BitSet(int count);
  // A copy of the other set's count and bits; mark 0.
  BitSet(const BitSet& other);
  // Takes over the other set's storage and leaves it empty; mark 0.
  BitSet(BitSet&& other) noexcept;
  // Gives the storage back to the pool or the heap.
  ~BitSet() { FreeStorage(); }

  BitSet& operator=(const BitSet& other) { return Assign(other); }
  BitSet& operator=(BitSet&& other) noexcept;

  // Copies the other set's count and bits; mark 0. Storage is reused when the
  // counts are equal.
  BitSet& Assign(const BitSet& other);

  // Gives the storage back; the count stays (the set reads as all clear).
  void FreeStorage();
  // Gives the storage back and sets the count to 0.
  void Empty();
  // For a set in raw, unconstructed memory: clears every field without
  // releasing anything, then for count > 0 gives it count clear positions.
  void InitWithSize(int count);
  // Sets every field to 0 without releasing the storage; returns 0.
  int ResetFields();
  // Changes the count, keeping the bits of the common positions and clearing
  // new ones; 0 or less releases the storage. Moves the set into new storage
  // unless the count stays. False when memory runs out, the set then
  // unchanged.
  bool Resize(int count);

  // True when 0 <= i < count and bit i is set.
  bool TestBit(int i) const
  {
    return static_cast<unsigned>(i) < static_cast<unsigned>(bitCount) && storage != nullptr &&
           ((storage[i >> 3] >> (i & 7)) & 1) != 0;
  }
  // Sets bit i (nothing when i < 0). When i >= count the set first grows:
  // with growth >= 0 to i + growth positions (0 counts as 1); with growth -m
  // to m positions, or to i + 1 when m <= i.
  void SetBitGrowing(int i, int growth)
  {
    if (static_cast<unsigned>(i) < static_cast<unsigned>(bitCount) && storage != nullptr)
      storage[i >> 3] |= static_cast<unsigned char>(1u << (i & 7));
    else
      SetBitSlowly(i, growth);
  }
  // The same as SetBitGrowing.
  void SetBitFast(int i, int growth) { SetBitGrowing(i, growth); }
  // Sets the positions first..last inclusive (swapped when last < first),
  // clipped to 0 .. count-1.
  void SetRange(int first, int last);
  // Clears the positions first..last inclusive, clipped to 0 .. count-1;
  // nothing when last < first.
  void ClearRange(int first, int last);
  // Clears every position; the count stays.
  void ClearAll();
  // Sets every position; returns the number of storage bytes.
  int SetAll();

  int GetSize() const { return bitCount; }
  void SetMark(char value) { mark = value; }
  char GetMark() const { return mark; }

  // The smallest set position greater than after; -1 when none.
  int NextSetBit(int after) const;
  // The same result; tests position after+1 first, the usual case in dense
  // sets.
  int NextSetBitQuick(int after) const
  {
    int p = after + 1;
    if (p >= 0 && p < bitCount && storage != nullptr && ((storage[p >> 3] >> (p & 7)) & 1) != 0)
      return p;
    return NextSetBit(after);
  }
  // Calls body(i) for each set position i of [first, last), ascending (the
  // positions NextSetBit gives, found a word at a time).
  template <class Body>
  void ForEachSetBit(int first, int last, Body body) const
  {
    if (first < 0)
      first = 0;
    if (last > bitCount)
      last = bitCount;
    if (storage == nullptr || first >= last)
      return;
    const int endByte = (last + 7) >> 3;
    for (int b = first >> 3; b < endByte; b += 8)
    {
      const long long base = 8LL * b;
      uint64_t word = WordAt(b, endByte);
      if (first > base)
        word &= ~uint64_t(0) << (first - base);
      if (last - base < 64)
        word &= (uint64_t(1) << (last - base)) - 1;
      for (; word != 0; word &= word - 1)
        body(static_cast<int>(base + __builtin_ctzll(word)));
    }
  }
  // The highest set position; -1 when no position is set.
  int LastSetBit() const;
  // The smallest clear position greater than after (after < -1 counts as
  // -1); -1 when none below the count.
  int NextClearBit(int after) const;
  // The smallest position greater than after, below both counts, that is
  // set in this set and in other; -1 when none.
  int NextSetBitInBoth(const BitSet& other, int after) const;
  // The same for a position set in this set or in other, also only below
  // both counts.
  int NextSetBitInEither(const BitSet& other, int after) const;

  // The number of set positions p with from <= p < end, where end is to when
  // 0 <= to <= count and the count otherwise; from < 0 counts as 0.
  // CountSetBits(0, -1) counts the whole set.
  int CountSetBits(int from, int to) const;
  // The number of positions below both counts that are set in both sets.
  int CountSetBitsInBoth(const BitSet& other) const;
  // True when both sets hold the same positions; the counts may differ.
  bool Equals(const BitSet& other) const;
  bool NotEquals(const BitSet& other) const { return !Equals(other); }
  bool operator==(const BitSet& other) const { return Equals(other); }
  bool operator!=(const BitSet& other) const { return !Equals(other); }

  // Adds the other set's positions, first growing to its count when smaller.
  BitSet& OrWith(const BitSet& other);
  // Keeps the positions also set in other; positions in this set's bytes
  // beyond other's bytes are cleared.
  BitSet& AndWith(const BitSet& other);
  // Clears the positions set in other; positions in this set's bytes beyond
  // other's bytes are cleared as well. Meant for sets of equal count.
  BitSet& AndNotWith(const BitSet& other);
  // Becomes a AND b, with the larger count of the two when useLarger is
  // true, else the smaller. a or b may be this set. The mark is kept.
  void AssignIntersection(const BitSet& a, const BitSet& b, bool useLarger);
  // Becomes the OR of n sets, with the largest of their counts (empty for
  // n <= 0). One of the sets may be this set. The mark is kept.
  void OrOfSets(const BitSet* const* sets, int n);

  // n < 0 means the count. Copies the storage bytes of the first
  // min(count, n) positions into the buffer and zero-fills it up to
  // (n+7)/8 bytes; returns min(count, n).
  int ExportBytes(void* buffer, int n) const;
  // Resizes to n positions and copies (n+7)/8 bytes from the buffer. False
  // when memory runs out.
  bool ImportBytes(const void* buffer, int n);
  // "B<count>:" and two lower-case hex digits per storage byte, in a new heap
  // text (release it with free); null when memory runs out.
  char* DumpText() const;
  // Reads a DumpText text back; returns the number of bytes read.
  int ParseText(const char* text);

  // Bytes asked for when the storage was obtained; 0 without storage.
  int GetCapacity() const { return byteCapacity; }
  // The pool block holding the storage, or null for heap storage.
  const BitSetPoolBlock* GetPoolBlock() const { return poolBlock; }
  // The storage bytes; null without storage.
  const unsigned char* GetBytes() const { return storage; }

private:
  // The 64 positions from storage byte b, in position order; bytes from
  // endByte on read as 0.
  uint64_t WordAt(int b, int endByte) const;
  // SetBitGrowing when the bit is not inside present storage.
  void SetBitSlowly(int i, int growth);
  // Gives a set with a count but no storage cleared storage; false when
  // memory runs out (or the count is 0).
  bool EnsureStorage();
  // Storage bytes in use: (count+7)/8, or 0 without storage.
  int StoredBytes() const;
  // Clears the bits of the last storage byte at and beyond the count.
  void ClearTailBits();
  // AND (clearOthers false) or AND NOT of the other set's bytes over the
  // shorter byte length; this set's bytes beyond it become 0.
  void CombineOverOther(const BitSet& other, bool clearOthers);
  // Releases the storage and installs new storage of bytes bytes (not
  // cleared) for count positions; false (set emptied) when memory runs out.
  bool ReplaceStorage(int count, int bytes);

  int bitCount;               // number of positions; 0 for an empty set
  int byteCapacity;           // bytes asked for when the storage was obtained; 0 without storage
  unsigned char* storage;     // the bits; null when there is no storage
  BitSetPoolBlock* poolBlock; // pool block holding the storage; null for heap storage
  char mark;                  // one-byte tag for the owner of the set
};

// True when both sets hold the same set positions.
bool SameSetBits(const BitSet& a, const BitSet& b);
