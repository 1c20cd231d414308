/*
 * Exercises the pool that lends storage blocks to bit sets: which size class serves a request,
 * when a returned block is reused, and what reconfiguring or freeing does to cached blocks. The
 * fixture's cases share one global pool, so each configures its classes first, then creates sets
 * and reads the usage counts. The last case builds its own pool and asks it for blocks directly.
 * Class limits are given in positions, but blocks are measured in bytes, (positions + 7) / 8.
 */
#include "foundation/BitSet.h"
#include "foundation/BitSetPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Starts and ends every case with only class 0 configured and no cached
// blocks, so cases do not see each other's blocks.
class BitSetPoolTest : public ::testing::Test
{
protected:
  void SetUp() override { ResetPool(); }
  void TearDown() override { ResetPool(); }

  static void ResetPool()
  {
    // Class 0 stays configured in every case; limits of 0, 0 switch the other classes off.
    for (int k = 1; k < BitSetPool::SizeClassCount; k++)
      SharedBitSetPool.ConfigureSizeClass(k, 0, 0);
    // The loop does not touch class 0, so its cached blocks have to be dropped here.
    SharedBitSetPool.FreeAllBlocks();
  }

  static BitSetPoolClassUsage ClassUsage(int k) { return SharedBitSetPool.GetUsage().classes[k]; }
};
} // namespace

TEST_F(BitSetPoolTest, SetsTakeBlocksOfTheFirstFittingClass)
{
  SharedBitSetPool.ConfigureSizeClass(1, 0, 100);   // 13-byte blocks for 0..13 bytes
  SharedBitSetPool.ConfigureSizeClass(2, 0, 500);   // 63-byte blocks for 0..63 bytes
  SharedBitSetPool.ConfigureSizeClass(3, 1000, 1000); // 125-byte blocks for 125 bytes

  struct ClassCase
  {
    int positions;  // set size
    int sizeClass;  // class expected to serve it; -1 for the heap
    int blockBytes; // size of the block handed out
  };
  // The sizes straddle the class limits: 104 positions need 13 bytes and fit class 1, 105 need 14
  // and move to class 2; 992 need 124, below the 125-byte minimum of class 3, and go to the heap.
  const ClassCase cases[] = {
      {1, 0, 8},    {64, 0, 8},    {65, 1, 13},    {104, 1, 13},  {105, 2, 63},
      {504, 2, 63}, {505, -1, 0},  {992, -1, 0},   {993, 3, 125}, {1000, 3, 125},
      {1001, -1, 0}, {100000, -1, 0},
  };
  for (const ClassCase& c : cases)
  {
    SCOPED_TRACE("positions " + std::to_string(c.positions));
    long long heapBlocks = SharedBitSetPool.GetUsage().counters.heapBlocks;
    BitSet set(c.positions);
    EXPECT_EQ(set.GetCapacity(), (c.positions + 7) / 8); // the request, not the block size
    const BitSetPoolBlock* block = set.GetPoolBlock();
    if (c.sizeClass < 0)
    {
      EXPECT_EQ(block, nullptr);
      EXPECT_EQ(SharedBitSetPool.GetUsage().counters.heapBlocks, heapBlocks + 1);
      continue;
    }
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->sizeClass, c.sizeClass);
    EXPECT_EQ(block->bytes, c.blockBytes);
    EXPECT_EQ(block->isInline, c.blockBytes <= 8);
    EXPECT_EQ(set.GetBytes(), block->storage);
    set.SetRange(0, c.positions - 1);
    EXPECT_EQ(set.CountSetBits(0, -1), c.positions);
  }
}

TEST_F(BitSetPoolTest, FreedBlocksAreReusedAndReconfiguredClassesDropThem)
{
  SharedBitSetPool.ConfigureSizeClass(3, 1000, 1000);
  // Kept only to compare addresses; it is not dereferenced after its set is gone.
  const BitSetPoolBlock* first;
  {
    BitSet rows(1000);
    first = rows.GetPoolBlock();
    rows.SetAll(); // a reused block must come back cleared
  }
  EXPECT_EQ(ClassUsage(3).freeCount, 1);

  long long reuses = SharedBitSetPool.GetUsage().counters.reuses;
  {
    BitSet rows(1000);
    EXPECT_EQ(rows.GetPoolBlock(), first);
    EXPECT_EQ(rows.CountSetBits(0, -1), 0);
    EXPECT_EQ(SharedBitSetPool.GetUsage().counters.reuses, reuses + 1);
    EXPECT_EQ(ClassUsage(3).freeCount, 0);
    EXPECT_EQ(ClassUsage(3).blocksMade, 1);

    // Reconfigured while the block is out: it is deleted when it comes back.
    SharedBitSetPool.ConfigureSizeClass(3, 2000, 2000);
    EXPECT_EQ(ClassUsage(3).blockBytes, 250);
    EXPECT_EQ(ClassUsage(3).minBytes, 250);
    // The count of blocks made restarts with the new size, so the block still out is not in it.
    EXPECT_EQ(ClassUsage(3).blocksMade, 0);
  }
  // The returning block has 125 bytes, too few for the 250-byte requests the class now serves.
  EXPECT_EQ(ClassUsage(3).freeCount, 0);

  // Reconfiguring drops cached blocks at once; the same size keeps them.
  { BitSet rows(2000); }
  EXPECT_EQ(ClassUsage(3).freeCount, 1);
  SharedBitSetPool.ConfigureSizeClass(3, 0, 2000);
  EXPECT_EQ(ClassUsage(3).freeCount, 1);
  EXPECT_EQ(ClassUsage(3).minBytes, 0);
  SharedBitSetPool.ConfigureSizeClass(3, 0, 1999);
  EXPECT_EQ(ClassUsage(3).freeCount, 1); // still 250 bytes
  // 3000 positions need 375 bytes, so the cached 250-byte block no longer fits the class.
  SharedBitSetPool.ConfigureSizeClass(3, 0, 3000);
  EXPECT_EQ(ClassUsage(3).freeCount, 0);

  // FreeAllBlocks empties the lists; a block that is out still comes back.
  BitSet outstanding(3000);
  { BitSet cached(3000); }
  EXPECT_EQ(ClassUsage(3).freeCount, 1);
  SharedBitSetPool.FreeAllBlocks();
  EXPECT_EQ(ClassUsage(3).freeCount, 0);
  outstanding.Empty();
  EXPECT_EQ(ClassUsage(3).freeCount, 1);
}

TEST_F(BitSetPoolTest, BlocksFreedOnOneThreadAreReusedOnAnother)
{
  SharedBitSetPool.ConfigureSizeClass(3, 777, 777);
  const int setCount = 50;

  std::set<const unsigned char*> released;
  std::thread producer([&] {
    // The sets stay alive until the thread function returns, so 50 distinct blocks are out at once
    // and all are back before the join ends.
    std::vector<std::unique_ptr<BitSet>> sets;
    for (int k = 0; k < setCount; k++)
    {
      sets.emplace_back(new BitSet(777));
      sets.back()->SetAll();
      released.insert(sets.back()->GetBytes());
    }
  });
  producer.join();
  EXPECT_EQ(ClassUsage(3).freeCount, setCount);

  long long reuses = SharedBitSetPool.GetUsage().counters.reuses;
  std::set<const unsigned char*> reused;
  int bitsSeen = 0;
  std::thread consumer([&] {
    // Holding all 50 sets at once makes each take a different cached block, which is why the two
    // address sets must be equal.
    std::vector<BitSet> sets(setCount);
    for (BitSet& set : sets)
    {
      set.Resize(777);
      reused.insert(set.GetBytes());
      bitsSeen += set.CountSetBits(0, -1);
    }
  });
  consumer.join();
  EXPECT_EQ(reused, released);
  EXPECT_EQ(bitsSeen, 0);
  EXPECT_EQ(SharedBitSetPool.GetUsage().counters.reuses, reuses + setCount);
  EXPECT_EQ(ClassUsage(3).blocksMade, setCount);
}

TEST_F(BitSetPoolTest, ConcurrentSetsKeepThePoolConsistent)
{
  SharedBitSetPool.ConfigureSizeClass(1, 0, 200);
  SharedBitSetPool.ConfigureSizeClass(3, 5000, 5000);
  const int threadCount = 4;
  const int rounds = 400;
  std::vector<int> failures(threadCount, 0);
  // Class 0 is not reconfigured, so its count may include earlier cases; the checks below use
  // differences.
  std::vector<int> madeBefore;
  for (int k = 0; k < BitSetPool::SizeClassCount; k++)
    madeBefore.push_back(ClassUsage(k).blocksMade);

  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; t++)
    threads.emplace_back([t, &failures] {
      for (int round = 0; round < rounds; round++)
      {
        // 40 positions use class 0, 150 (19 bytes) class 1, 5000 and 4993 (both 625 bytes) class
        // 3, and 3000 (375 bytes) the heap.
        int positions[] = {40, 150, 5000, 5000 - 7, 3000};
        BitSet small(positions[round % 5]);
        BitSet rows(5000);
        small.SetRange(0, t);
        rows.SetRange(t, t + round);
        BitSet copy(rows);
        copy.OrWith(small);
        BitSet both;
        both.AssignIntersection(copy, rows, true);
        // With t = 2 and round = 5, small holds 0..2 and rows 2..7, so copy holds 0..7 and both
        // holds 2..7, six positions. Each thread counts in its own slot, so no lock is needed.
        if (both.CountSetBits(0, -1) != round + 1 || copy.NextSetBit(-1) != 0)
          failures[t]++;
      }
    });
  for (std::thread& thread : threads)
    thread.join();

  for (int t = 0; t < threadCount; t++)
    EXPECT_EQ(failures[t], 0) << "thread " << t;
  // Every block came back: each block made meanwhile waits on its free list.
  for (int k = 0; k < BitSetPool::SizeClassCount; k++)
  {
    if (k != 2) // class 2 serves nothing here
    {
      EXPECT_GT(ClassUsage(k).blocksMade, madeBefore[k]) << "class " << k;
    }
    // Holds only because SetUp left the free lists empty.
    EXPECT_EQ(ClassUsage(k).freeCount, ClassUsage(k).blocksMade - madeBefore[k]) << "class " << k;
  }
}

TEST(BitSetPool, OwnPoolStartsWithOnlyClassZeroAndFreesItsBlocksAtTheEnd)
{
  BitSetPool pool;
  BitSetPoolUsage usage = pool.GetUsage();
  EXPECT_EQ(usage.classes[0].blockBytes, 8);
  EXPECT_EQ(usage.classes[0].minBytes, 0);
  for (int k = 1; k < BitSetPool::SizeClassCount; k++)
    EXPECT_EQ(usage.classes[k].blockBytes, 0);
  EXPECT_EQ(pool.GetBlock(9), nullptr); // no class serves it

  pool.ConfigureSizeClass(2, 0, 4096);
  // GetBlock takes bytes. Three bytes fit classes 0 and 2 alike and the lower class wins; 512
  // bytes is exactly the limit of class 2.
  BitSetPoolBlock* small = pool.GetBlock(3);
  BitSetPoolBlock* large = pool.GetBlock(512);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  EXPECT_TRUE(small->isInline);
  EXPECT_EQ(small->storage, small->inlineArea);
  EXPECT_FALSE(large->isInline);
  EXPECT_NE(small->serial, large->serial);
  pool.ReturnBlock(small);
  pool.ReturnBlock(large);
  pool.ReturnBlock(nullptr);
  usage = pool.GetUsage();
  // The refused request for 9 bytes counts too, while returning null leaves the free lists as they
  // were.
  EXPECT_EQ(usage.counters.requests, 3);
  EXPECT_EQ(usage.classes[0].freeCount, 1);
  EXPECT_EQ(usage.classes[2].freeCount, 1);
  // The destructor frees the cached blocks (the leak checker would report
  // them otherwise).
}
