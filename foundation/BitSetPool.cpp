/*
 * Keeps returned storage blocks on one free list per size class, so that a later request of the
 * class needs no heap call. GetBlock picks the class by byte size and pops its list or builds a
 * block; ReturnBlock pushes the block back, or frees it when its class has another size by then.
 * The class table, counters and serial number are shared by all threads and change under one
 * mutex. The destructor empties the lists and then sets closed, after which GetBlock gives null
 * and ReturnBlock frees.
 */
#include "foundation/BitSetPool.h"

#include <cstdlib>
#include <new>

// Constant-initialised: usable by every start-up initialiser, and destroyed
// after every object that was built at start-up.
BitSetPool SharedBitSetPool;

BitSetPool::~BitSetPool()
{
  FreeAllBlocks();
  std::lock_guard<SpinningMutex> guard(mutex);
  closed = true;
}

void BitSetPool::DeleteBlock(BitSetPoolBlock* block)
{
  // Inline storage is part of the block and goes with the delete; only a larger block owns a
  // malloc area.
  if (!block->isInline)
    free(block->storage);
  delete block;
}

void BitSetPool::NoteCount(int value)
{
  if (value > counters.highestCount)
    counters.highestCount = value;
}

BitSetPoolBlock* BitSetPool::GetBlock(int bytes)
{
  std::lock_guard<SpinningMutex> guard(mutex);
  counters.requests++;

  SizeClass* sizeClass = nullptr;
  int k = 0;
  for (; k < SizeClassCount; k++)
  {
    // The first match wins: if classes 0 and 1 have blocks of 8 and 100 bytes, both with minimum
    // 0, a 5-byte request takes class 0.
    if (sizeClasses[k].minBytes <= bytes && bytes <= sizeClasses[k].blockBytes)
    {
      sizeClass = &sizeClasses[k];
      break;
    }
  }
  if (sizeClass == nullptr || closed)
    return nullptr;

  BitSetPoolBlock* block = sizeClass->freeList;
  if (block != nullptr)
  {
    sizeClass->freeList = block->next;
    sizeClass->freeCount--;
    counters.reuses++;
  }
  else
  {
    block = new (std::nothrow) BitSetPoolBlock;
    if (block == nullptr)
      return nullptr;
    block->bytes = sizeClass->blockBytes;
    block->sizeClass = k;
    block->isInline = block->bytes <= InlineBytes;
    if (block->isInline)
    {
      block->storage = block->inlineArea;
    }
    else
    {
      block->storage = static_cast<unsigned char*>(malloc(block->bytes));
      if (block->storage == nullptr)
      {
        delete block;
        return nullptr;
      }
      counters.heapBlocks++;
      counters.heapBytes += block->bytes;
    }
    // Reached only when the block and its storage both exist, so a failed allocation is not
    // counted.
    sizeClass->blocksMade++;
    NoteCount(sizeClass->blocksMade);
    counters.newBlockBytes += bytes;
  }
  block->next = nullptr;
  block->serial = nextSerial++;
  return block;
}

void BitSetPool::ReturnBlock(BitSetPoolBlock* block)
{
  if (block == nullptr)
    return;
  {
    std::lock_guard<SpinningMutex> guard(mutex);
    SizeClass& sizeClass = sizeClasses[block->sizeClass];
    // A list must hold blocks of one size, since GetBlock hands out its head without checking.
    if (!closed && block->bytes == sizeClass.blockBytes)
    {
      block->next = sizeClass.freeList;
      sizeClass.freeList = block;
      sizeClass.freeCount++;
      NoteCount(sizeClass.freeCount);
      return;
    }
  }
  // The class was given another block size while the block was in use.
  DeleteBlock(block);
}

void BitSetPool::FreeClassBlocks(SizeClass& sizeClass)
{
  BitSetPoolBlock* block = sizeClass.freeList;
  while (block != nullptr)
  {
    BitSetPoolBlock* next = block->next;
    DeleteBlock(block);
    block = next;
  }
  sizeClass.freeList = nullptr;
  sizeClass.freeCount = 0;
}

void BitSetPool::ConfigureSizeClass(int k, int minBits, int maxBits)
{
  if (k < 0 || k >= SizeClassCount)
    return;
  // Rounds up without first adding to maxBits, which could overflow: 100 bits give 12 + 1 = 13
  // bytes. The minimum below rounds down, 100 to 12.
  int blockBytes = maxBits > 0 ? maxBits / 8 + (maxBits % 8 != 0) : 0;
  std::lock_guard<SpinningMutex> guard(mutex);
  SizeClass& sizeClass = sizeClasses[k];
  // Only cached blocks are freed here; those in use are caught by the size test in ReturnBlock.
  if (blockBytes != sizeClass.blockBytes)
  {
    FreeClassBlocks(sizeClass);
    sizeClass.blocksMade = 0;
  }
  sizeClass.blockBytes = blockBytes;
  sizeClass.minBytes = minBits > 0 ? minBits / 8 : 0;
}

void BitSetPool::FreeAllBlocks()
{
  std::lock_guard<SpinningMutex> guard(mutex);
  for (SizeClass& sizeClass : sizeClasses)
    FreeClassBlocks(sizeClass);
}

void BitSetPool::AddUsage(int blocks, int bytes)
{
  std::lock_guard<SpinningMutex> guard(mutex);
  counters.heapBlocks += blocks;
  counters.heapBytes += bytes;
}

BitSetPoolUsage BitSetPool::GetUsage()
{
  std::lock_guard<SpinningMutex> guard(mutex);
  BitSetPoolUsage usage;
  for (int k = 0; k < SizeClassCount; k++)
  {
    const SizeClass& sizeClass = sizeClasses[k];
    usage.classes[k] = {sizeClass.blockBytes, sizeClass.minBytes, sizeClass.freeCount,
                        sizeClass.blocksMade};
  }
  usage.counters = counters;
  return usage;
}
