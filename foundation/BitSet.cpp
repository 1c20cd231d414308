/*
 * Packs a set of numbered positions eight to a byte, position i at bit i & 7 of byte i >> 3, and
 * searches, counts and combines them in 64-bit words. Storage comes from a shared pool or the heap
 * through ObtainStorage and is released by FreeStorage. Bits of the last byte at or past bitCount
 * must stay clear, because comparing and copying work on whole bytes; SetAll and ImportBytes
 * restore this with ClearTailBits. A set may also have a count but no storage: it then reads as
 * all clear, and methods that set bits call EnsureStorage first.
 */
#include "foundation/BitSet.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace
{
// Storage bytes of count positions, (count+7)/8 without overflow.
int ByteLength(int count) { return count > 0 ? (count >> 3) + ((count & 7) != 0) : 0; }

int Smaller(int a, int b) { return a < b ? a : b; }
int Larger(int a, int b) { return a > b ? a : b; }

// Word access keeps the position order of the bytes: byte 0 of a chunk lands
// in the low 8 bits, so bit k of the word is position base + k.
uint64_t ToPositionOrder(uint64_t word)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap64(word);
#else
  return word;
#endif
}

uint64_t LoadWord(const unsigned char* bytes)
{
  uint64_t word;
  memcpy(&word, bytes, 8);
  return ToPositionOrder(word);
}

// The chunk of up to 8 bytes starting at byte b of storage of byteCount
// bytes; 0 for missing storage.
uint64_t LoadChunk(const unsigned char* storage, int b, int byteCount)
{
  // Returning 0 here lets the walks treat a set without storage as all clear. Callers keep b below
  // byteCount, so the length below is at least 1.
  if (storage == nullptr)
    return 0;
  int n = byteCount - b;
  if (n >= 8)
    return LoadWord(storage + b);
  // The last bytes are copied into a zeroed word, so nothing past the storage is read. With 3
  // bytes left, bits 24 to 63 of the result are 0.
  uint64_t word = 0;
  memcpy(&word, storage + b, n);
  return ToPositionOrder(word);
}

// Applies op word by word, then byte by byte, over bytes bytes of target
// and source (which may be the same storage).
template <class Op>
void CombineInto(unsigned char* target, const unsigned char* source, int bytes, Op op)
{
  // Memcpy lets the words start at any address. No byte swap is needed, because a bitwise
  // operation gives the same bytes in either byte order.
  int i = 0;
  for (; i + 8 <= bytes; i += 8)
  {
    uint64_t a, b;
    memcpy(&a, target + i, 8);
    memcpy(&b, source + i, 8);
    a = op(a, b);
    memcpy(target + i, &a, 8);
  }
  for (; i < bytes; i++)
    target[i] = static_cast<unsigned char>(op(uint64_t(target[i]), uint64_t(source[i])));
}

const auto OrOp = [](uint64_t a, uint64_t b) { return a | b; };
const auto AndOp = [](uint64_t a, uint64_t b) { return a & b; };
const auto AndNotOp = [](uint64_t a, uint64_t b) { return a & ~b; };

// The first position >= from and < limit whose bit is set in the chunks
// that load(b, byteCount) returns; -1 when there is none. 0 <= from < limit.
template <class Load>
int FindFirst(int from, int limit, Load load)
{
  int byteCount = ByteLength(limit);
  int b = from >> 3;
  // The chunk starts at a whole byte, so the positions before from must be masked off. From 13
  // gives b = 1 and a shift of 5, which drops positions 8 to 12.
  uint64_t word = load(b, byteCount) & (~uint64_t(0) << (from & 7));
  for (;;)
  {
    if (word != 0)
    {
      long long position = 8LL * b + __builtin_ctzll(word);
      // The last byte can show bits at or past limit, for instance from a longer set or an
      // inverted chunk. As the lowest bit is taken first, one beyond limit means that none lies
      // below it.
      return position < limit ? static_cast<int>(position) : -1;
    }
    b += 8;
    if (b >= byteCount)
      return -1;
    word = load(b, byteCount);
  }
}

// Keeps the bits of positions base + lo .. base + hi - 1 of a chunk word.
uint64_t MaskChunk(uint64_t word, long long base, long long from, long long end)
{
  long long lo = from - base;
  if (lo > 0)
    word &= ~uint64_t(0) << lo;
  long long hi = end - base;
  // A shift by 64 is undefined in C++, so a chunk that lies wholly before end is left unmasked.
  if (hi < 64)
    word &= (uint64_t(1) << hi) - 1;
  return word;
}

// Sets (value true) or clears the positions first..last of storage;
// 0 <= first <= last.
void FillRange(unsigned char* storage, int first, int last, bool value)
{
  int firstByte = first >> 3;
  int lastByte = last >> 3;
  // The masks cover the partial bytes at both ends. Positions 3 to 17 give 0xF8 for byte 0 and
  // 0x03 for byte 2, with byte 1 filled whole by memset.
  unsigned firstMask = (0xFFu << (first & 7)) & 0xFFu;
  unsigned lastMask = 0xFFu >> (7 - (last & 7));
  // Within one byte both bounds apply at once: positions 2 to 5 give 0xFC & 0x3F = 0x3C.
  if (firstByte == lastByte)
    firstMask &= lastMask;
  if (value)
    storage[firstByte] |= static_cast<unsigned char>(firstMask);
  else
    storage[firstByte] &= static_cast<unsigned char>(~firstMask);
  if (firstByte == lastByte)
    return;
  memset(storage + firstByte + 1, value ? 0xFF : 0, lastByte - firstByte - 1);
  if (value)
    storage[lastByte] |= static_cast<unsigned char>(lastMask);
  else
    storage[lastByte] &= static_cast<unsigned char>(~lastMask);
}

bool AllZero(const unsigned char* bytes, int n)
{
  for (int i = 0; i < n; i++)
    if (bytes[i] != 0)
      return false;
  return true;
}

// Storage of bytes bytes from the shared pool, else from the heap; false
// when the heap has no memory.
bool ObtainStorage(int bytes, unsigned char** storage, BitSetPoolBlock** block)
{
  // Neither source is cleared here, so the caller must write every byte. A null block marks heap
  // storage, and FreeStorage relies on that to choose between free and the pool.
  BitSetPoolBlock* pooled = SharedBitSetPool.GetBlock(bytes);
  if (pooled != nullptr)
  {
    *storage = pooled->storage;
    *block = pooled;
    return true;
  }
  unsigned char* heap = static_cast<unsigned char*>(malloc(bytes));
  if (heap == nullptr)
    return false;
  SharedBitSetPool.AddUsage(1, bytes);
  *storage = heap;
  *block = nullptr;
  return true;
}

int HexValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}
} // namespace

// ---------------------------------------------------------------------------
// Construction and storage

BitSet::BitSet(int count) : BitSet() { Resize(count); }

BitSet::BitSet(const BitSet& other) : BitSet()
{
  bitCount = other.bitCount;
  int bytes = ByteLength(bitCount);
  if (bytes == 0 || !ObtainStorage(bytes, &storage, &poolBlock))
    return; // without memory the copy reads as all clear
  byteCapacity = bytes;
  // A source with a count but no storage gives 0 copied bytes, and the memset then clears the
  // whole copy.
  int copied = other.StoredBytes();
  if (copied > 0)
    memcpy(storage, other.storage, copied);
  memset(storage + copied, 0, bytes - copied);
}

BitSet::BitSet(BitSet&& other) noexcept
    : bitCount(other.bitCount), byteCapacity(other.byteCapacity), storage(other.storage),
      poolBlock(other.poolBlock), mark(0)
{
  // The source must forget its pointers, or two sets would own the same storage.
  other.ResetFields();
}

BitSet& BitSet::operator=(BitSet&& other) noexcept
{
  if (this != &other)
  {
    FreeStorage();
    bitCount = other.bitCount;
    byteCapacity = other.byteCapacity;
    storage = other.storage;
    poolBlock = other.poolBlock;
    other.ResetFields();
  }
  mark = 0;
  return *this;
}

// Storage is reused when the counts match, otherwise replaced. If the replacement gets no memory,
// this set ends with count 0 and its old content is gone.
BitSet& BitSet::Assign(const BitSet& other)
{
  if (this == &other)
    return *this;
  mark = 0;
  int bytes = ByteLength(other.bitCount);
  if (other.bitCount != bitCount || (storage == nullptr && bytes > 0))
  {
    if (!ReplaceStorage(other.bitCount, bytes))
      return *this;
  }
  int copied = other.StoredBytes();
  if (copied > 0)
    memcpy(storage, other.storage, copied);
  if (bytes > copied)
    memset(storage + copied, 0, bytes - copied);
  return *this;
}

// Discards the old content before asking for new storage, and leaves the new bytes unset for the
// caller to fill. Use Resize where the content must survive.
bool BitSet::ReplaceStorage(int count, int bytes)
{
  FreeStorage();
  bitCount = count > 0 ? count : 0;
  if (bytes <= 0)
    return true;
  if (!ObtainStorage(bytes, &storage, &poolBlock))
  {
    bitCount = 0;
    return false;
  }
  byteCapacity = bytes;
  return true;
}

// Leaves bitCount as it is, so callers that end without new storage must decide what the count
// becomes.
void BitSet::FreeStorage()
{
  if (poolBlock != nullptr)
    SharedBitSetPool.ReturnBlock(poolBlock);
  else
    free(storage);
  storage = nullptr;
  poolBlock = nullptr;
  byteCapacity = 0;
}

void BitSet::Empty()
{
  FreeStorage();
  bitCount = 0;
}

// Forgets the current fields without releasing them, so the set must own no storage when this is
// called.
void BitSet::InitWithSize(int count)
{
  ResetFields();
  if (count > 0)
    Resize(count);
}

int BitSet::ResetFields()
{
  bitCount = 0;
  byteCapacity = 0;
  storage = nullptr;
  poolBlock = nullptr;
  mark = 0;
  return 0;
}

bool BitSet::Resize(int count)
{
  // A set that lost its storage gets storage again even at the same count.
  if (count == bitCount && (storage != nullptr || count <= 0))
    return true;
  if (count <= 0)
  {
    Empty();
    return true;
  }
  int bytes = ByteLength(count);
  unsigned char* newStorage;
  BitSetPoolBlock* newBlock;
  // The new storage is obtained before the old is released, so a failure leaves the set unchanged.
  if (!ObtainStorage(bytes, &newStorage, &newBlock))
    return false;
  // Whole bytes are kept and the rest zeroed. Growing from 10 to 20 positions keeps 2 bytes and
  // clears 1.
  int kept = Smaller(StoredBytes(), bytes);
  if (kept > 0)
    memcpy(newStorage, storage, kept);
  memset(newStorage + kept, 0, bytes - kept);
  FreeStorage();
  storage = newStorage;
  poolBlock = newBlock;
  byteCapacity = bytes;
  bitCount = count;
  // Shrinking from 20 to 10 keeps byte 1 whole, so positions 10 to 15 must be cleared or a later
  // growth would bring them back.
  ClearTailBits();
  return true;
}

int BitSet::StoredBytes() const { return storage != nullptr ? ByteLength(bitCount) : 0; }

void BitSet::ClearTailBits()
{
  // With a count of 10, byte 1 is masked with 0x03. A multiple of 8 has no partial byte, and its
  // index would lie past the storage.
  if (storage != nullptr && (bitCount & 7) != 0)
    storage[bitCount >> 3] &= static_cast<unsigned char>((1u << (bitCount & 7)) - 1);
}

bool BitSet::EnsureStorage()
{
  if (storage != nullptr)
    return true;
  return bitCount > 0 && Resize(bitCount);
}

// ---------------------------------------------------------------------------
// Single positions and ranges

void BitSet::SetBitSlowly(int i, int growth)
{
  if (i < 0)
    return;
  if (i >= bitCount)
  {
    long long count;
    // A growth of 0 makes the set just large enough, a positive one makes the count i + growth,
    // and a negative one sets a minimum count. For i = 100, growth 0 gives 101, 50 gives 150 and
    // -500 gives 500.
    if (growth >= 0)
      count = static_cast<long long>(i) + (growth == 0 ? 1 : growth);
    else
      count = -static_cast<long long>(growth) > i ? -static_cast<long long>(growth) : i + 1LL;
    if (count > INT_MAX)
      count = INT_MAX;
    // The second test catches i = INT_MAX, which the largest possible count still does not cover.
    if (!Resize(static_cast<int>(count)) || i >= bitCount)
      return;
  }
  if (!EnsureStorage())
    return;
  storage[i >> 3] |= static_cast<unsigned char>(1u << (i & 7));
}

void BitSet::SetRange(int first, int last)
{
  // Reversed bounds are exchanged, then cut to the existing positions; the set never grows here.
  if (last < first)
    std::swap(first, last);
  first = Larger(first, 0);
  last = Smaller(last, bitCount - 1);
  if (first > last || !EnsureStorage())
    return;
  FillRange(storage, first, last, true);
}

void BitSet::ClearRange(int first, int last)
{
  first = Larger(first, 0);
  last = Smaller(last, bitCount - 1);
  if (first > last || storage == nullptr)
    return;
  FillRange(storage, first, last, false);
}

void BitSet::ClearAll()
{
  if (storage != nullptr)
    memset(storage, 0, StoredBytes());
}

int BitSet::SetAll()
{
  if (!EnsureStorage())
    return 0;
  int bytes = StoredBytes();
  memset(storage, 0xFF, bytes);
  ClearTailBits();
  return bytes;
}

// ---------------------------------------------------------------------------
// Walking

int BitSet::NextSetBit(int after) const
{
  // A negative after starts the walk at position 0, and passing each result back in visits the set
  // positions in ascending order until -1. This test also keeps after + 1 from overflowing.
  if (after >= bitCount - 1 || storage == nullptr)
    return -1;
  int from = after < 0 ? 0 : after + 1;
  const unsigned char* bytes = storage;
  return FindFirst(from, bitCount,
                   [bytes](int b, int byteCount) { return LoadChunk(bytes, b, byteCount); });
}

uint64_t BitSet::WordAt(int b, int endByte) const
{
  return LoadChunk(storage, b, endByte);
}

int BitSet::LastSetBit() const
{
  int end = StoredBytes();
  while (end > 0)
  {
    // The walk goes backwards in chunks that end at the last unread byte. With 13 bytes it reads
    // bytes 5 to 12, then bytes 0 to 4.
    int start = Larger(end - 8, 0);
    uint64_t word = LoadChunk(storage, start, end);
    long long base = 8LL * start;
    word = MaskChunk(word, base, base, bitCount);
    if (word != 0)
      return static_cast<int>(base + 63 - __builtin_clzll(word));
    end = start;
  }
  return -1;
}

int BitSet::NextClearBit(int after) const
{
  if (after >= bitCount - 1)
    return -1;
  int from = after < 0 ? 0 : after + 1;
  const unsigned char* bytes = storage;
  // Missing storage loads as 0, so every position reads clear.
  return FindFirst(from, bitCount,
                   [bytes](int b, int byteCount) { return ~LoadChunk(bytes, b, byteCount); });
}

int BitSet::NextSetBitInBoth(const BitSet& other, int after) const
{
  int limit = Smaller(bitCount, other.bitCount);
  // Missing storage on either side means no common position, so the walk can stop at once.
  if (after >= limit - 1 || storage == nullptr || other.storage == nullptr)
    return -1;
  int from = after < 0 ? 0 : after + 1;
  const unsigned char* mine = storage;
  const unsigned char* theirs = other.storage;
  return FindFirst(from, limit, [mine, theirs](int b, int byteCount) {
    return LoadChunk(mine, b, byteCount) & LoadChunk(theirs, b, byteCount);
  });
}

int BitSet::NextSetBitInEither(const BitSet& other, int after) const
{
  int limit = Smaller(bitCount, other.bitCount);
  if (after >= limit - 1)
    return -1;
  int from = after < 0 ? 0 : after + 1;
  // One set may lack storage here: its chunks load as 0 and the other set still supplies
  // positions.
  const unsigned char* mine = storage;
  const unsigned char* theirs = other.storage;
  return FindFirst(from, limit, [mine, theirs](int b, int byteCount) {
    return LoadChunk(mine, b, byteCount) | LoadChunk(theirs, b, byteCount);
  });
}

// ---------------------------------------------------------------------------
// Counting and comparing

int BitSet::CountSetBits(int from, int to) const
{
  // The end is exclusive, and a negative or too large one means the whole set. From 3 to 12 counts
  // positions 3 to 11.
  int end = (to >= 0 && to <= bitCount) ? to : bitCount;
  if (from < 0)
    from = 0;
  if (storage == nullptr || from >= end)
    return 0;
  int lastByte = (end - 1) >> 3;
  int total = 0;
  for (int b = from >> 3; b <= lastByte; b += 8)
  {
    uint64_t word = LoadChunk(storage, b, lastByte + 1);
    total += __builtin_popcountll(MaskChunk(word, 8LL * b, from, end));
  }
  return total;
}

int BitSet::CountSetBitsInBoth(const BitSet& other) const
{
  int limit = Smaller(bitCount, other.bitCount);
  if (limit <= 0 || storage == nullptr || other.storage == nullptr)
    return 0;
  int byteCount = ByteLength(limit);
  int total = 0;
  for (int b = 0; b < byteCount; b += 8)
  {
    uint64_t word = LoadChunk(storage, b, byteCount) & LoadChunk(other.storage, b, byteCount);
    total += __builtin_popcountll(MaskChunk(word, 8LL * b, 0, limit));
  }
  return total;
}

bool BitSet::Equals(const BitSet& other) const
{
  if (this == &other)
    return true;
  // The counts are not compared, only the set positions: a set of 10 equals one of 100 when both
  // hold just position 3. Extra bytes of the longer set must therefore be zero.
  int mine = StoredBytes();
  int theirs = other.StoredBytes();
  int common = Smaller(mine, theirs);
  if (common > 0 && memcmp(storage, other.storage, common) != 0)
    return false;
  if (mine > theirs)
    return AllZero(storage + common, mine - common);
  return AllZero(other.storage + common, theirs - common);
}

bool SameSetBits(const BitSet& a, const BitSet& b)
{
  // Positions at or beyond a count are always clear, so equal bytes mean the
  // same positions in the same order.
  return a.Equals(b);
}

// ---------------------------------------------------------------------------
// Combining

BitSet& BitSet::OrWith(const BitSet& other)
{
  if (this == &other)
    return *this;
  if (bitCount < other.bitCount)
    Resize(other.bitCount);
  // If growing failed, only the bytes that fit the old count are merged, and the tail is cleared
  // because the other set may have bits past that count.
  int bytes = Smaller(other.StoredBytes(), ByteLength(bitCount));
  if (bytes > 0 && EnsureStorage())
  {
    CombineInto(storage, other.storage, bytes, OrOp);
    ClearTailBits();
  }
  return *this;
}

BitSet& BitSet::AndWith(const BitSet& other)
{
  if (this != &other)
    CombineOverOther(other, false);
  return *this;
}

BitSet& BitSet::AndNotWith(const BitSet& other)
{
  if (this == &other)
    ClearAll();
  else
    CombineOverOther(other, true);
  return *this;
}

void BitSet::CombineOverOther(const BitSet& other, bool clearOthers)
{
  if (storage == nullptr)
    return;
  int mine = StoredBytes();
  int common = Smaller(mine, other.StoredBytes());
  if (clearOthers)
    CombineInto(storage, other.storage, common, AndNotOp);
  else
    CombineInto(storage, other.storage, common, AndOp);
  memset(storage + common, 0, mine - common);
}

void BitSet::AssignIntersection(const BitSet& a, const BitSet& b, bool useLarger)
{
  // Replacing the storage could free an operand before it is read, so an aliased call builds its
  // result in a temporary. The move resets mark, hence the saving and restoring.
  if (this == &a || this == &b)
  {
    BitSet result;
    result.AssignIntersection(a, b, useLarger);
    char keptMark = mark;
    *this = std::move(result);
    mark = keptMark;
    return;
  }
  // With counts 10 and 100, useLarger gives a result of 100 whose positions from 10 on are clear;
  // otherwise the result has 10.
  int count = useLarger ? Larger(a.bitCount, b.bitCount) : Smaller(a.bitCount, b.bitCount);
  int bytes = ByteLength(count);
  if (count != bitCount || (storage == nullptr && bytes > 0))
  {
    if (!ReplaceStorage(count, bytes))
      return;
  }
  if (bytes == 0)
    return;
  int common = Smaller(a.StoredBytes(), b.StoredBytes());
  if (common > 0)
  {
    memcpy(storage, a.storage, common);
    CombineInto(storage, b.storage, common, AndOp);
  }
  memset(storage + common, 0, bytes - common);
  ClearTailBits();
}

void BitSet::OrOfSets(const BitSet* const* sets, int n)
{
  if (sets == nullptr || n <= 0)
  {
    Empty();
    return;
  }
  int count = 0;
  bool equalCounts = true;
  for (int k = 0; k < n; k++)
  {
    // This set's storage is cleared or replaced below, so its use as an input needs a temporary
    // result.
    if (sets[k] == this)
    {
      BitSet result;
      result.OrOfSets(sets, n);
      char keptMark = mark;
      *this = std::move(result);
      mark = keptMark;
      return;
    }
    count = Larger(count, sets[k]->bitCount);
    equalCounts = equalCounts && sets[k]->bitCount == sets[0]->bitCount;
  }

  char keptMark = mark;
  // Unequal counts go through OrWith, which grows the result as needed. Equal counts allow the
  // direct loop below, where each stored set has the same number of bytes.
  if (!equalCounts)
  {
    Assign(*sets[0]);
    for (int k = 1; k < n; k++)
      OrWith(*sets[k]);
    mark = keptMark;
    return;
  }
  int bytes = ByteLength(count);
  if (count != bitCount || (storage == nullptr && bytes > 0))
  {
    if (!ReplaceStorage(count, bytes))
      return;
  }
  ClearAll();
  for (int k = 0; k < n; k++)
    if (sets[k]->storage != nullptr)
      CombineInto(storage, sets[k]->storage, bytes, OrOp);
}

// ---------------------------------------------------------------------------
// Bytes and text

int BitSet::ExportBytes(void* buffer, int n) const
{
  // The n argument counts positions, not bytes, and the buffer must hold n rounded up to whole
  // bytes. Exporting 30 positions from a set of 10 copies 2 bytes, zeroes 2 more and returns 10.
  if (n < 0)
    n = bitCount;
  int exported = Smaller(bitCount, n);
  unsigned char* out = static_cast<unsigned char*>(buffer);
  int copied = Smaller(ByteLength(exported), StoredBytes());
  if (copied > 0)
    memcpy(out, storage, copied);
  int total = ByteLength(n);
  if (total > copied)
    memset(out + copied, 0, total - copied);
  return exported;
}

bool BitSet::ImportBytes(const void* buffer, int n)
{
  if (!Resize(n))
    return false;
  if (n <= 0)
    return true;
  if (!EnsureStorage())
    return false;
  memcpy(storage, buffer, ByteLength(n));
  // The buffer's last byte may carry bits past n, which would break comparing and counting if
  // kept.
  ClearTailBits();
  return true;
}

char* BitSet::DumpText() const
{
  int bytes = StoredBytes();
  // The 16 bytes cover the letter, up to ten digits, the colon and the ending zero. Positions 0
  // and 9 in a set of 10 give "B10:0102"; the caller releases the text with free.
  size_t size = 16 + 2 * static_cast<size_t>(bytes);
  char* text = static_cast<char*>(malloc(size));
  if (text == nullptr)
    return nullptr;
  int at = snprintf(text, size, "B%d:", bitCount);
  for (int i = 0; i < bytes; i++, at += 2)
    snprintf(text + at, size - at, "%2.2x", storage[i]);
  return text;
}

int BitSet::ParseText(const char* text)
{
  if (text == nullptr || text[0] == '\0')
    return 0;
  // The first character is skipped without being checked, and the count is clamped before it is
  // narrowed to int.
  long count = strtol(text + 1, nullptr, 10);
  if (count < 0)
    count = 0;
  if (count > INT_MAX)
    count = INT_MAX;
  if (!Resize(static_cast<int>(count)))
    return 0;
  ClearAll();
  const char* at = strchr(text, ':');
  if (at == nullptr || !EnsureStorage())
    return 0;
  at++;
  int bytes = StoredBytes();
  int read = 0;
  // Reading stops at the byte count or the first character that is not a hex digit, and bytes not
  // reached stay clear. The ending zero is no digit, so at[1] is read only after a valid at[0].
  while (read < bytes)
  {
    int high = HexValue(at[0]);
    if (high < 0)
      break;
    int low = HexValue(at[1]);
    // Like "%2x": a lone last digit is a whole byte.
    storage[read++] = static_cast<unsigned char>(low < 0 ? high : high * 16 + low);
    if (low < 0)
      break;
    at += 2;
  }
  ClearTailBits();
  return read;
}
