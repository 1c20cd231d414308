// Block pool behind the storage of row sets.
//
// An analysis creates and destroys row sets by the hundred thousand, most of
// them of the same few sizes: the data row count, the largest and a typical
// category count. The pool keeps freed storage blocks of four configurable
// size classes on free lists and hands them out again, so row-set storage
// does not go back to the heap between the many short-lived sets of one
// analysis. One mutex guards the whole pool, so sets may be created and
// destroyed on any thread and a block freed on one thread is reused on
// another. The tree builders' threads take it hundreds of thousands of times
// a second for a few instructions each, so a waiter spins briefly before it
// sleeps (SpinningMutex).
//
// Class 0 serves every set of 1 to 64 positions from 8-byte blocks; classes
// 1 to 3 serve nothing until ConfigureSizeClass gives them a block size.
#pragma once

#include <mutex>

#include "foundation/SpinningMutex.h"

// One storage block of the pool.
struct BitSetPoolBlock
{
  int serial;                             // serial number stamped when last handed out
  BitSetPoolBlock* next;                  // next block on its class's free list
  int bytes;                              // size of the block's storage in bytes
  int sizeClass;                          // size class that made the block (0..3)
  unsigned char* storage;                 // the block's bytes: the inline area or a heap block
  bool isInline;                          // true when storage is the inline area
  alignas(8) unsigned char inlineArea[8]; // storage of a block of at most 8 bytes
};

// What a size class holds, as GetUsage reports it.
struct BitSetPoolClassUsage
{
  int blockBytes; // size of the blocks the class hands out
  int minBytes;   // smallest request the class serves
  int freeCount;  // blocks waiting on the free list
  int blocksMade; // blocks made since the class was last given a new size
};

// The pool's usage counters; nothing in the system depends on them, they
// serve inspection and tests.
struct BitSetPoolCounters
{
  long long heapBlocks = 0;    // heap allocations made for set storage
  long long heapBytes = 0;     // running sum of their sizes
  long long requests = 0;      // blocks asked for
  long long reuses = 0;        // requests served from a free list
  long long highestCount = 0;  // highest blocks-made count or free-list length seen
  long long newBlockBytes = 0; // sum of the request sizes for which a block was made
};

// A snapshot of the pool, as GetUsage reports it.
struct BitSetPoolUsage
{
  BitSetPoolClassUsage classes[4]; // the four size classes
  BitSetPoolCounters counters;     // the usage counters
};

class BitSetPool
{
public:
  static const int SizeClassCount = 4;
  static const int InlineBytes = 8;

  // Class 0 with 8-byte blocks, every other field 0. Constant-initialised,
  // so the global pool is ready before any start-up code runs.
  constexpr BitSetPool()
      : sizeClasses{{nullptr, InlineBytes, 0, 0, 0}, {}, {}, {}}, counters(), nextSerial(0),
        closed(false)
  {
  }
  // Frees every cached block; blocks that come back later are freed at once.
  ~BitSetPool();

  BitSetPool(const BitSetPool&) = delete;
  BitSetPool& operator=(const BitSetPool&) = delete;

  // A block for a request of bytes bytes from the first class (0, 1, 2, 3)
  // whose minimum <= bytes <= block size, taken from its free list or made
  // anew. Null when no class fits or memory runs out; the caller then takes
  // exactly the requested bytes from the heap. The block may be larger than
  // the request and its bytes are not cleared.
  BitSetPoolBlock* GetBlock(int bytes);

  // Puts the block on the front of its class's free list, or frees it when
  // the class was given another block size meanwhile. Null is ignored.
  void ReturnBlock(BitSetPoolBlock* block);

  // Gives class k blocks of (maxBits+7)/8 bytes for requests of at least
  // minBits/8 bytes. A changed block size frees the class's cached blocks and
  // restarts its counts. k outside 0..3 is ignored.
  void ConfigureSizeClass(int k, int minBits, int maxBits);

  // Frees every cached block of all classes.
  void FreeAllBlocks();

  // Takes and releases the pool's mutex (the pool's own operations take it
  // themselves).
  void Lock() { mutex.lock(); }
  void Unlock() { mutex.unlock(); }

  // Adds heap allocations made for set storage to the usage counters.
  void AddUsage(int blocks, int bytes);

  // A snapshot of the counters and the classes, taken under the lock.
  BitSetPoolUsage GetUsage();

private:
  struct SizeClass
  {
    BitSetPoolBlock* freeList = nullptr; // first cached block, or null
    int blockBytes = 0;                  // size of the blocks the class hands out
    int minBytes = 0;                    // smallest request the class serves
    int freeCount = 0;                   // blocks on the free list
    int blocksMade = 0;                  // blocks made since the last new block size
  };

  // Frees the cached blocks of one class; called under the lock.
  void FreeClassBlocks(SizeClass& sizeClass);
  // Frees one block and its heap storage.
  static void DeleteBlock(BitSetPoolBlock* block);
  // Raises the highest count seen; called under the lock.
  void NoteCount(int value);

  SizeClass sizeClasses[SizeClassCount]; // the four size classes
  BitSetPoolCounters counters;           // usage counters
  int nextSerial;                        // serial number for the next block handed out
  bool closed;                           // set at exit: returned blocks are freed at once
  SpinningMutex mutex;                   // guards every field and the free lists
};

// The pool that every BitSet takes its storage from.
extern BitSetPool SharedBitSetPool;
