/*
 * Checks BitSet by running the same operations on a plain vector of bools and comparing the two.
 * MakePattern fills such a model, MakeSet copies it into a BitSet, and ExpectMatches compares the
 * size, the walkers, the counters and single bits. The random cases use fixed seeds, so a failure
 * repeats. The other cases spell out expected values for clipping, growth, marks, storage reuse,
 * self-assignment and the text and byte formats. Sizes are chosen so that the last byte or word is
 * often only partly used, since stray bits there would upset counts and later growth.
 */
#include "foundation/BitSet.h"
#include "foundation/MersenneRandom.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Naive model of a set: one bool per position.
typedef std::vector<bool> Bits;

// Sizes around the byte and word borders the word-wise code must handle.
const int Sizes[] = {1, 7, 8, 9, 63, 64, 65, 127, 128, 129, 200, 1000};

// A pattern of the given density: 0 empty, 1000 full, else per mille.
Bits MakePattern(int count, int perMille, MersenneRandom& random)
{
  Bits bits(count);
  // The densities 0 and 1000 are decided without drawing a random number, so those patterns are
  // exactly empty and exactly full.
  for (int i = 0; i < count; i++)
    bits[i] = perMille >= 1000 || (perMille > 0 && random.IntBelow(1000) < perMille);
  return bits;
}

// Every index lies below the size given to the constructor, so SetBitGrowing never has to grow the
// set here.
BitSet MakeSet(const Bits& bits)
{
  BitSet set(static_cast<int>(bits.size()));
  for (size_t i = 0; i < bits.size(); i++)
    if (bits[i])
      set.SetBitGrowing(static_cast<int>(i), 0);
  return set;
}

// The set's positions in walking order, with the size as a bound on the
// number of steps.
std::vector<int> Walk(const BitSet& set)
{
  std::vector<int> positions;
  // NextSetBit returns a position strictly after its argument, so -1 starts the walk. The cap
  // makes a walker that fails to advance end in a failed comparison instead of an endless loop.
  for (int p = set.NextSetBit(-1); p >= 0 && positions.size() <= 100000; p = set.NextSetBit(p))
    positions.push_back(p);
  return positions;
}

std::vector<int> Positions(const Bits& bits)
{
  std::vector<int> positions;
  for (size_t i = 0; i < bits.size(); i++)
    if (bits[i])
      positions.push_back(static_cast<int>(i));
  return positions;
}

// Checks every read operation of the set against the model.
void ExpectMatches(const BitSet& set, const Bits& bits)
{
  int count = static_cast<int>(bits.size());
  // A failing ASSERT leaves only this helper; the calling test goes on with its next statement. It
  // must come first, because the loops below index both sides by the same count.
  ASSERT_EQ(set.GetSize(), count);
  EXPECT_EQ(Walk(set), Positions(bits));
  int last = -1;
  int total = 0;
  for (int i = 0; i < count; i++)
  {
    ASSERT_EQ(set.TestBit(i), bits[i]) << "position " << i;
    if (bits[i])
    {
      last = i;
      total++;
    }
    int nextSet = -1, nextClear = -1;
    // Searches the model for the nearest set and nearest clear position after i, and stops as soon
    // as both are known; -1 remains where there is none.
    for (int j = i + 1; j < count && (nextSet < 0 || nextClear < 0); j++)
    {
      if (bits[j] && nextSet < 0)
        nextSet = j;
      if (!bits[j] && nextClear < 0)
        nextClear = j;
    }
    ASSERT_EQ(set.NextSetBit(i), nextSet) << "after " << i;
    ASSERT_EQ(set.NextSetBitQuick(i), nextSet) << "after " << i;
    ASSERT_EQ(set.NextClearBit(i), nextClear) << "after " << i;
  }
  EXPECT_EQ(set.LastSetBit(), last);
  EXPECT_EQ(set.CountSetBits(0, -1), total);
  EXPECT_FALSE(set.TestBit(-1));
  EXPECT_FALSE(set.TestBit(count));
  // No position at or beyond the count is ever stored.
  if (set.GetBytes() != nullptr && count % 8 != 0)
  {
    // With 12 positions, byte 1 holds positions 8..11 in its low four bits, so shifting it right
    // by 4 must give 0. Counts divisible by 8 are skipped, as count / 8 would then index past the
    // last byte.
    EXPECT_EQ(set.GetBytes()[count / 8] >> (count % 8), 0);
  }
}
} // namespace

TEST(BitSet, WalkersAndCountersMatchNaiveModel)
{
  MersenneRandom random(43);
  const int densities[] = {0, 3, 50, 500, 970, 1000};
  for (int count : Sizes)
    for (int perMille : densities)
    {
      SCOPED_TRACE("size " + std::to_string(count) + " density " + std::to_string(perMille));
      Bits bits = MakePattern(count, perMille, random);
      BitSet set = MakeSet(bits);
      ExpectMatches(set, bits);

      // Counting and listing over random stretches, including ones inside
      // one byte.
      for (int trial = 0; trial < 40; trial++)
      {
        int from = random.IntInRange(-3, count + 2);
        int to = random.IntInRange(-2, count + 12);
        // CountSetBits takes a half-open stretch. A negative end, or one beyond the count, means
        // the end of the set, while 0 is a real end and gives an empty stretch.
        int end = (to >= 0 && to <= count) ? to : count;
        int expected = 0;
        for (int p = from < 0 ? 0 : from; p < end; p++)
          expected += bits[p];
        ASSERT_EQ(set.CountSetBits(from, to), expected) << from << ".." << to;
        // The positions of a stretch listed a word at a time.
        std::vector<int> listed, naive;
        set.ForEachSetBit(from, to, [&](int p) { listed.push_back(p); });
        // ForEachSetBit treats a negative end differently: it visits nothing. For from = 0 and to
        // = -1, CountSetBits covers the whole set, but this list stays empty.
        for (int p = from < 0 ? 0 : from; p < (to < count ? to : count); p++)
          if (bits[p])
            naive.push_back(p);
        ASSERT_EQ(listed, naive) << from << ".." << to;
      }
    }
}

TEST(BitSet, WalkerEdgeCases)
{
  BitSet none;
  EXPECT_EQ(none.NextSetBit(-1), -1);
  EXPECT_EQ(none.NextClearBit(-1), -1);
  EXPECT_EQ(none.LastSetBit(), -1);
  EXPECT_EQ(none.CountSetBits(0, -1), 0);

  BitSet lastOnly(70);
  lastOnly.SetBitGrowing(69, 0);
  EXPECT_EQ(lastOnly.NextSetBit(-1), 69);
  EXPECT_EQ(lastOnly.NextSetBit(69), -1);
  EXPECT_EQ(lastOnly.NextSetBitQuick(68), 69);
  EXPECT_EQ(lastOnly.NextClearBit(-5), 0); // below -1 counts as -1
  // Position 69 is set and 70 is no position, so there is no clear one left to find.
  EXPECT_EQ(lastOnly.NextClearBit(68), -1);
  EXPECT_EQ(lastOnly.CountSetBits(0, 70 + 10), 1);
  EXPECT_EQ(lastOnly.CountSetBits(3, 3), 0);

  BitSet full(13);
  // 13 positions occupy two bytes, which is the value SetAll returns here.
  EXPECT_EQ(full.SetAll(), 2);
  EXPECT_EQ(full.NextClearBit(-1), -1); // the unused bits of the last byte are no positions
  EXPECT_EQ(full.LastSetBit(), 12);
  EXPECT_EQ(full.CountSetBits(0, -1), 13);
  // The end is exclusive, so only 9, 10 and 11 count. SetRange and ClearRange, in contrast,
  // include both of their ends.
  EXPECT_EQ(full.CountSetBits(9, 12), 3);

  // A set whose storage was given back keeps its count and reads as clear.
  BitSet released(40);
  released.SetRange(0, 39);
  released.FreeStorage();
  EXPECT_EQ(released.GetSize(), 40);
  EXPECT_EQ(released.GetBytes(), nullptr);
  EXPECT_EQ(released.NextSetBit(-1), -1);
  // Without storage the 40 positions still exist and read as clear, so the answer is 0, not the -1
  // that a set of no positions gives.
  EXPECT_EQ(released.NextClearBit(-1), 0);
  EXPECT_FALSE(released.TestBit(3));
  released.SetBitGrowing(3, 0); // gets cleared storage back
  Bits expected(40);
  expected[3] = true;
  ExpectMatches(released, expected);
}

TEST(BitSet, RangesAreClippedAndOrdered)
{
  struct RangeCase
  {
    bool set;          // SetRange, else ClearRange on a full set
    int first, last;   // arguments
    int from, through; // positions expected to change, -1 for none
  };
  // SetRange swaps reversed ends, so 5, 2 sets 2..5, but ClearRange with the same arguments
  // changes nothing. Ends outside the set are clipped: 17, 400 sets 17..19, and a range wholly
  // outside has no effect.
  const RangeCase cases[] = {
      {true, 5, 2, 2, 5},      {true, 2, 5, 2, 5},     {true, -4, 3, 0, 3},
      {true, 17, 400, 17, 19}, {true, -9, -2, -1, -1}, {true, 20, 30, -1, -1},
      {true, 7, 8, 7, 8},      {true, 0, 19, 0, 19},   {false, 5, 2, -1, -1},
      {false, 2, 5, 2, 5},     {false, -3, 0, 0, 0},   {false, 9, 99, 9, 19},
  };
  for (const RangeCase& c : cases)
  {
    SCOPED_TRACE(std::string(c.set ? "set " : "clear ") + std::to_string(c.first) + ".." +
                 std::to_string(c.last));
    BitSet set(20);
    // Starts with every position opposite to what the operation writes, so both a missed position
    // and one changed too many show up.
    Bits bits(20, !c.set);
    if (!c.set)
      set.SetAll();
    if (c.set)
      set.SetRange(c.first, c.last);
    else
      set.ClearRange(c.first, c.last);
    // A from of -1 skips the loop, leaving the model unchanged.
    for (int p = c.from; p >= 0 && p <= c.through; p++)
      bits[p] = c.set;
    ExpectMatches(set, bits);
  }
}

TEST(BitSet, GrowingAndResizingKeepOldBitsAndClearNewOnes)
{
  struct GrowCase
  {
    int growth;        // argument of SetBitGrowing (100, growth)
    int expectedCount; // size afterwards
  };
  // Position 100 needs a count of at least 101. A growth of 50 gives 100 + 50 = 150, and -500
  // gives a count of 500, but -50 would be too small and yields 101.
  const GrowCase cases[] = {{0, 101}, {1, 101}, {50, 150}, {-500, 500}, {-50, 101}};
  for (const GrowCase& c : cases)
  {
    SCOPED_TRACE("growth " + std::to_string(c.growth));
    BitSet set(10);
    set.SetRange(0, 9);
    set.SetBitGrowing(100, c.growth);
    Bits bits(c.expectedCount);
    for (int p = 0; p < 10; p++)
      bits[p] = true;
    bits[100] = true;
    ExpectMatches(set, bits);
  }

  BitSet ignored(10);
  // A negative position is ignored: the set neither grows nor changes.
  ignored.SetBitGrowing(-1, 5);
  EXPECT_EQ(ignored.GetSize(), 10);
  EXPECT_EQ(ignored.CountSetBits(0, -1), 0);

  BitSet set(100);
  set.SetRange(0, 99);
  const unsigned char* storage = set.GetBytes();
  EXPECT_TRUE(set.Resize(100)); // same count: storage kept
  EXPECT_EQ(set.GetBytes(), storage);

  // Both 12 and 15 positions take two bytes, so the cut-off bits share a byte with kept ones.
  // Unless they are cleared now, growing to 70 would bring them back as set.
  EXPECT_TRUE(set.Resize(12)); // shrinking inside a byte drops positions 12..15
  EXPECT_TRUE(set.Resize(70));
  Bits bits(70);
  for (int p = 0; p < 12; p++)
    bits[p] = true;
  ExpectMatches(set, bits);

  // Resizing to 0 also gives the storage back, unlike shrinking to a smaller nonzero count.
  EXPECT_TRUE(set.Resize(0));
  EXPECT_EQ(set.GetSize(), 0);
  EXPECT_EQ(set.GetBytes(), nullptr);
  EXPECT_EQ(set.GetCapacity(), 0);
}

TEST(BitSet, CopiesAssignmentsAndMovesAreIndependent)
{
  MersenneRandom random(7);
  Bits bits = MakePattern(300, 400, random);
  BitSet original = MakeSet(bits);
  // The mark belongs to one set: copying does not carry it over, and assigning resets the target's
  // own mark to 0, as the checks below show.
  original.SetMark(1);

  BitSet copy(original);
  EXPECT_EQ(copy.GetMark(), 0);
  ExpectMatches(copy, bits);
  // Clearing the copy must not reach the original, which proves they do not share bytes.
  copy.ClearAll();
  ExpectMatches(original, bits);

  BitSet sameCount(300);
  sameCount.SetMark(1);
  const unsigned char* storage = sameCount.GetBytes();
  sameCount = original; // equal counts: storage reused
  EXPECT_EQ(sameCount.GetBytes(), storage);
  EXPECT_EQ(sameCount.GetMark(), 0);
  ExpectMatches(sameCount, bits);

  BitSet otherCount(5);
  otherCount.Assign(original);
  ExpectMatches(otherCount, bits);
  // Self-assignment must not release or clear the bytes it is about to read.
  otherCount.Assign(otherCount);
  ExpectMatches(otherCount, bits);
  otherCount.Assign(BitSet());
  EXPECT_EQ(otherCount.GetSize(), 0);
  EXPECT_EQ(otherCount.GetBytes(), nullptr);

  BitSet moved(std::move(copy));
  // The source is read after the move on purpose: BitSet promises to leave it with no positions
  // and no storage.
  EXPECT_EQ(copy.GetSize(), 0);
  EXPECT_EQ(copy.GetBytes(), nullptr);
  // Until here moved holds the cleared copy, so matching the pattern shows that its old content
  // was replaced.
  moved = std::move(sameCount);
  ExpectMatches(moved, bits);

  // A set built in raw memory.
  alignas(BitSet) unsigned char raw[sizeof(BitSet)];
  // Fills the memory with nonzero bytes so that InitWithSize cannot depend on fields that happen
  // to be zero. No constructor runs on it.
  memset(raw, 0xA5, sizeof raw);
  BitSet* rawSet = reinterpret_cast<BitSet*>(raw);
  rawSet->InitWithSize(17);
  ExpectMatches(*rawSet, Bits(17));
  // The destructor never runs for a set in raw memory, so its storage has to be given back by
  // hand.
  rawSet->FreeStorage();
}

TEST(BitSet, CombiningMatchesNaiveModel)
{
  MersenneRandom random(11);
  // Unequal sizes appear in both orders because the operations treat this set and the other one
  // differently.
  const int pairs[][2] = {{100, 100}, {64, 64}, {37, 37}, {100, 37}, {37, 100},
                          {64, 70},   {130, 9}, {9, 130}, {0, 20},   {20, 0}};
  for (const auto& pair : pairs)
  {
    SCOPED_TRACE(std::to_string(pair[0]) + " with " + std::to_string(pair[1]));
    Bits a = MakePattern(pair[0], 500, random);
    Bits b = MakePattern(pair[1], 500, random);
    BitSet setA = MakeSet(a);
    BitSet setB = MakeSet(b);
    int shorter = std::min(pair[0], pair[1]);
    int otherBytes = (pair[1] + 7) / 8;

    // Walkers and counters over two sets consider only the smaller count.
    int inBoth = 0;
    // Starting at -1 lets position 0 be found, and runs the walkers once even when one set has no
    // positions.
    for (int after = -1; after < shorter; after++)
    {
      int both = -1, either = -1;
      for (int p = after + 1; p < shorter && (both < 0 || either < 0); p++)
      {
        if (a[p] && b[p] && both < 0)
          both = p;
        if ((a[p] || b[p]) && either < 0)
          either = p;
      }
      ASSERT_EQ(setA.NextSetBitInBoth(setB, after), both) << after;
      ASSERT_EQ(setA.NextSetBitInEither(setB, after), either) << after;
      if (after >= 0)
        inBoth += a[after] && b[after];
    }
    EXPECT_EQ(setA.CountSetBitsInBoth(setB), inBoth);

    // OrWith grows this set to the larger count, while AndWith and AndNotWith keep its own count.
    Bits orBits(std::max(pair[0], pair[1]));
    for (int p = 0; p < static_cast<int>(orBits.size()); p++)
      orBits[p] = (p < pair[0] && a[p]) || (p < pair[1] && b[p]);
    BitSet orSet(setA);
    orSet.OrWith(setB);
    ExpectMatches(orSet, orBits);

    Bits andBits(pair[0]), andNotBits(pair[0]);
    for (int p = 0; p < pair[0]; p++)
    {
      bool inOther = p < pair[1] && b[p];
      // AndNotWith keeps bits only as far as the other set's bytes reach. For 130 with 9, the
      // other has two bytes: positions 9..15 keep their value, and 16..129 become clear.
      bool covered = p < otherBytes * 8; // inside the other set's bytes
      andBits[p] = a[p] && inOther;
      andNotBits[p] = a[p] && !inOther && covered;
    }
    BitSet andSet(setA);
    andSet.AndWith(setB);
    ExpectMatches(andSet, andBits);
    BitSet andNotSet(setA);
    andNotSet.AndNotWith(setB);
    ExpectMatches(andNotSet, andNotBits);

    for (bool useLarger : {false, true})
    {
      // The flag picks only the count of the result: 100 with 37 gives 100 or 37 positions. No
      // position from 37 on can be set either way.
      Bits intersection(useLarger ? std::max(pair[0], pair[1]) : shorter);
      for (int p = 0; p < shorter; p++)
        intersection[p] = a[p] && b[p];
      BitSet result(3);
      result.SetMark(1);
      result.AssignIntersection(setA, setB, useLarger);
      ExpectMatches(result, intersection);
      // AssignIntersection leaves the target's mark alone, unlike plain assignment.
      EXPECT_EQ(result.GetMark(), 1);
      BitSet aliased(setA); // the result may be one of the operands
      aliased.AssignIntersection(aliased, setB, useLarger);
      ExpectMatches(aliased, intersection);
    }

    // The first set is listed twice; a duplicate must not change the union.
    const BitSet* sets[] = {&setA, &setB, &setA};
    BitSet unionSet(50);
    unionSet.SetRange(0, 49); // old content must not survive
    unionSet.OrOfSets(sets, 3);
    ExpectMatches(unionSet, orBits);
    // The target is also one of the sources, so it must not be cleared or resized before its bits
    // have been read.
    BitSet selfUnion(setB);
    const BitSet* withSelf[] = {&setA, &selfUnion};
    selfUnion.OrOfSets(withSelf, 2);
    ExpectMatches(selfUnion, orBits);
  }
}

TEST(BitSet, CombiningEdgeCases)
{
  // AndNotWith with a shorter other clears this set's bytes beyond it.
  BitSet rows(40);
  rows.SetRange(0, 39);
  BitSet shortOther(10);
  shortOther.SetBitGrowing(1, 0);
  rows.AndNotWith(shortOther);
  Bits expected(40);
  // The other set's 10 positions occupy two bytes, so 0..15 survive except position 1, and 16..39
  // are cleared.
  for (int p = 0; p < 16; p++)
    expected[p] = p != 1;
  ExpectMatches(rows, expected);

  BitSet self(20);
  self.SetRange(3, 9);
  self.AndNotWith(self);
  ExpectMatches(self, Bits(20));

  // NextSetBitInEither ignores what lies beyond the shorter count.
  BitSet longer(100);
  longer.SetBitGrowing(80, 0);
  BitSet shorter(50);
  EXPECT_EQ(shorter.NextSetBitInEither(longer, -1), -1);
  EXPECT_EQ(longer.NextSetBitInEither(shorter, -1), -1);
  // A start beyond the shorter count finds nothing instead of reading past its bytes.
  EXPECT_EQ(longer.NextSetBitInBoth(shorter, 60), -1);

  // OrOfSets of equal counts and of nothing.
  BitSet x(70), y(70);
  x.SetBitGrowing(69, 0);
  y.SetBitGrowing(0, 0);
  BitSet* equal[] = {&x, &y};
  BitSet result;
  result.OrOfSets(equal, 2);
  EXPECT_EQ(Walk(result), (std::vector<int>{0, 69}));
  // A union of no sets leaves no positions, whatever the target held before.
  result.OrOfSets(equal, 0);
  EXPECT_EQ(result.GetSize(), 0);

  // Equality looks at positions, not at counts.
  BitSet small(10), large(200);
  small.SetBitGrowing(9, 0);
  large.SetBitGrowing(9, 0);
  EXPECT_TRUE(small.Equals(large));
  EXPECT_TRUE(large == small);
  EXPECT_TRUE(SameSetBits(small, large));
  large.SetBitGrowing(150, 0);
  EXPECT_TRUE(small.NotEquals(large));
  EXPECT_FALSE(SameSetBits(large, small));
  BitSet released(large);
  released.FreeStorage();
  // Counts of 200 and 3 compare equal because neither set has a set position, and missing storage
  // reads as clear.
  EXPECT_TRUE(released == BitSet(3));
}

TEST(BitSet, ExportsImportsAndDumpsBytes)
{
  BitSet set(12);
  set.SetBitGrowing(0, 0);
  set.SetBitGrowing(9, 0);
  char* text = set.DumpText();
  // The text is the count, a colon and two hex digits per byte, lowest positions first. Position 0
  // is bit 0 of byte 0, giving 01; position 9 is bit 1 of byte 1, giving 02.
  EXPECT_STREQ(text, "B12:0102");
  // The caller owns the dumped text and releases it with free.
  free(text);

  // Starts with another size and all bits set, so the parse must replace both; its result is the
  // number of bytes read.
  BitSet parsed(3);
  parsed.SetAll();
  EXPECT_EQ(parsed.ParseText("B12:0102"), 2);
  EXPECT_TRUE(parsed == set);
  EXPECT_EQ(parsed.GetSize(), 12);
  EXPECT_EQ(parsed.ParseText("B12:f"), 1); // a lone digit is a whole byte
  EXPECT_EQ(Walk(parsed), (std::vector<int>{0, 1, 2, 3}));
  // The pair ff fills positions 0..7 and the lone f fills 8..11, twelve in all.
  EXPECT_EQ(parsed.ParseText("B12:fff"), 2); // bits beyond the count are dropped
  EXPECT_EQ(parsed.CountSetBits(0, -1), 12);
  // Without a colon and digits the count is still taken, and no bytes are read.
  EXPECT_EQ(parsed.ParseText("B9"), 0);
  EXPECT_EQ(parsed.GetSize(), 9);

  // Export: the bytes of the first n positions, zero-filled up to (n+7)/8.
  BitSet rows(20);
  rows.SetRange(0, 19);
  unsigned char buffer[6];
  struct ExportCase
  {
    int n;                     // argument
    int result;                // positions exported
    unsigned char bytes[6];    // buffer afterwards (0x77 = untouched)
  };
  // A negative n exports everything. For n = 41 the result is still 20, but (41 + 7) / 8 = 6 bytes
  // are written, so the buffer must be sized by n and not by the set.
  const ExportCase cases[] = {
      {-1, 20, {0xFF, 0xFF, 0x0F, 0x77, 0x77, 0x77}},
      {20, 20, {0xFF, 0xFF, 0x0F, 0x77, 0x77, 0x77}},
      {41, 20, {0xFF, 0xFF, 0x0F, 0x00, 0x00, 0x00}},
      {8, 8, {0xFF, 0x77, 0x77, 0x77, 0x77, 0x77}},
      {0, 0, {0x77, 0x77, 0x77, 0x77, 0x77, 0x77}},
  };
  for (const ExportCase& c : cases)
  {
    memset(buffer, 0x77, sizeof buffer);
    EXPECT_EQ(rows.ExportBytes(buffer, c.n), c.result) << c.n;
    EXPECT_EQ(memcmp(buffer, c.bytes, sizeof buffer), 0) << c.n;
  }

  // 0x81 sets positions 0 and 7, and the next byte sets 8..15. Of the third byte only 16 and 17
  // lie below 18; its other bits must be dropped.
  const unsigned char stored[] = {0x81, 0xFF, 0xFF};
  BitSet imported(4);
  EXPECT_TRUE(imported.ImportBytes(stored, 18));
  Bits bits(18);
  for (int p : {0, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17})
    bits[p] = true;
  ExpectMatches(imported, bits);
  EXPECT_TRUE(imported.ImportBytes(stored, 0));
  EXPECT_EQ(imported.GetSize(), 0);
}
