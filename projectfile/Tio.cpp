/*
 * Writes and reads lists of tagged items held in memory: each item is a varint tag, a varint
 * length and that many value bytes, and a single zero byte ends the list. The writers share one
 * function that checks the room and writes the item's head, and they return the next position or
 * null, so a chain of writes can be tested once at its end. The readers that look up a tag share
 * one linear search built on the item parser. Views and found values point into the caller's
 * bytes; only the allocating, copying and string readers hand out data that outlives the list.
 */
#include "projectfile/Tio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

const int VarintBits = 32; // widest value a varint may carry

// Bytes free between position and end (0 when position is null).
size_t RoomLeft(const unsigned char* position, const unsigned char* end)
{
  return position && end > position ? static_cast<size_t>(end - position) : 0;
}

} // namespace

// ---- Varints and sizes ----

size_t GetTioVarintSize(uint32_t value)
{
  // Seven bits fit in each byte, so 127 takes one byte, 300 takes two and the largest 32-bit value
  // five.
  size_t size = 1;
  while (value >= 0x80)
  {
    value >>= 7;
    size++;
  }
  return size;
}

unsigned char* WriteTioVarint(unsigned char* position, unsigned char* end, uint32_t value)
{
  // Room for the whole number is checked first, so a failed call leaves the buffer untouched.
  if (RoomLeft(position, end) < GetTioVarintSize(value))
    return nullptr;
  // The low seven bits go first, and the top bit marks that more follow: 300 becomes AC 02.
  while (value >= 0x80)
  {
    *position++ = static_cast<unsigned char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  *position++ = static_cast<unsigned char>(value);
  return position;
}

// The caller's position and value change only on success, so after an error the position still
// marks the start of the bad number.
int ReadTioVarint(const unsigned char** position, const unsigned char* end, uint32_t* value)
{
  const unsigned char* p = *position;
  uint64_t result = 0;
  int shift = 0;
  for (;;)
  {
    if (p >= end)
      return TioPastEnd;
    unsigned char byte = *p++;
    result |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80))
      break;
    shift += 7;
    // The shift reaches 28 for the fifth byte and 35 after it, so a number that continues into a
    // sixth byte is refused.
    if (shift > VarintBits)
      return TioBadNumber;
  }
  // A fifth byte can carry bits 28 to 34, more than 32 bits hold; the 64-bit sum keeps them so
  // that they are detected here and not silently lost.
  if (result > 0xFFFFFFFFu)
    return TioBadNumber;
  *value = static_cast<uint32_t>(result);
  *position = p;
  return TioListWellFormed;
}

namespace
{
// ReadTioVarint with its one-byte case inline: most tags and lengths of a
// list are below 128, and reading a project walks every item.
inline int ReadVarint(const unsigned char** position, const unsigned char* end, uint32_t* value)
{
  const unsigned char* p = *position;
  if (p < end && *p < 0x80)
  {
    *value = *p;
    *position = p + 1;
    return TioListWellFormed;
  }
  // Empty input comes here too, so the full reader alone decides which error is reported.
  return ReadTioVarint(position, end, value);
}
} // namespace

int GetTioIntLength(int32_t value)
{
  // The sign is not compressed: 200 fits in one byte, while -1 becomes 0xFFFFFFFF and takes four.
  // Zero still takes one byte.
  uint32_t bits = static_cast<uint32_t>(value);
  if (bits <= 0xFF)
    return 1;
  if (bits <= 0xFFFF)
    return 2;
  if (bits <= 0xFFFFFF)
    return 3;
  return 4;
}

size_t GetTioEncodedItemSize(int tag, size_t valueLength)
{
  uint32_t tagBits = tag > 0 ? static_cast<uint32_t>(tag) : 0;
  uint32_t lengthBits = valueLength > TioLargestValue ? 0xFFFFFFFFu : static_cast<uint32_t>(valueLength);
  return GetTioVarintSize(tagBits) + GetTioVarintSize(lengthBits) + valueLength;
}

// Missing high bytes count as zero, with no sign extension: a single byte FF reads as 255, not -1.
// An empty value succeeds and gives 0.
bool DecodeTioInt(const unsigned char* value, size_t length, int32_t* out)
{
  if (length > 4)
  {
    *out = 0;
    return false;
  }
  uint32_t bits = 0;
  for (size_t i = 0; i < length; i++)
    bits |= static_cast<uint32_t>(value[i]) << (8 * i);
  *out = static_cast<int32_t>(bits);
  return true;
}

bool DecodeTioDouble(const unsigned char* value, size_t length, double* out)
{
  if (length != 8)
  {
    *out = 0.0;
    return false;
  }
  uint64_t bits = 0;
  for (int i = 0; i < 8; i++)
    bits |= static_cast<uint64_t>(value[i]) << (8 * i);
  std::memcpy(out, &bits, sizeof bits);
  return true;
}

// ---- Writers ----

unsigned char* BeginTioItem(unsigned char* position, unsigned char* end, int tag, size_t length)
{
  // Tag 0 is refused because a reader would take it for the end of the list. A null position from
  // an earlier failed write is passed on as null.
  if (!position || tag < 1 || length > TioLargestValue)
    return nullptr;
  // The value's bytes are counted here along with the head, which is why callers fill in the value
  // without checking the room again.
  if (RoomLeft(position, end) < GetTioEncodedItemSize(tag, length))
    return nullptr;
  position = WriteTioVarint(position, end, static_cast<uint32_t>(tag));
  return WriteTioVarint(position, end, static_cast<uint32_t>(length));
}

unsigned char* WriteTioInt(unsigned char* position, unsigned char* end, int tag, int32_t value)
{
  int length = GetTioIntLength(value);
  position = BeginTioItem(position, end, tag, static_cast<size_t>(length));
  if (!position)
    return nullptr;
  uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 0; i < length; i++)
    *position++ = static_cast<unsigned char>(bits >> (8 * i));
  return position;
}

unsigned char* WriteTioBool(unsigned char* position, unsigned char* end, int tag, bool value)
{
  return WriteTioInt(position, end, tag, value ? 1 : 0);
}

unsigned char* WriteTioDouble(unsigned char* position, unsigned char* end, int tag, double value)
{
  position = BeginTioItem(position, end, tag, 8);
  if (!position)
    return nullptr;
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; i++)
    *position++ = static_cast<unsigned char>(bits >> (8 * i));
  return position;
}

unsigned char* WriteTioString(unsigned char* position, unsigned char* end, int tag, const char* text)
{
  // The NUL is not stored; the item's length alone marks the end of the text. Null text gives an
  // empty item.
  return WriteTioBlob(position, end, tag, text, text ? std::strlen(text) : 0);
}

unsigned char* WriteTioBlob(unsigned char* position, unsigned char* end, int tag, const void* bytes,
                            size_t count)
{
  if (!bytes)
    count = 0;
  position = BeginTioItem(position, end, tag, count);
  if (!position)
    return nullptr;
  if (count > 0)
    std::memcpy(position, bytes, count);
  return position + count;
}

unsigned char* EndTioList(unsigned char* position, unsigned char* end)
{
  if (RoomLeft(position, end) < 1)
    return nullptr;
  *position = 0;
  return position + 1;
}

// ---- Walking a list ----

int ParseTioItem(TioListView at, TioItemView* item, TioListView* next)
{
  // The view is passed by value, so a caller may give the same variable as input and as next, as
  // the search and the dump do. On a malformed item neither output is changed.
  const unsigned char* p = at.Data;
  const unsigned char* end = at.Data ? at.Data + at.Size : nullptr;
  uint32_t tag = 0;
  uint32_t length = 0;
  if (!p || ReadVarint(&p, end, &tag) != TioListWellFormed)
    return -1;
  // A zero spelled in two bytes, such as 80 00, is malformed and does not end the list.
  if (tag == 0 && p != at.Data + 1)
    return -1; // the end of a list is one byte 0
  if (tag == 0)
  {
    if (next)
      *next = TioListView{p, static_cast<size_t>(end - p)};
    return 0;
  }
  if (tag > TioLargestValue || ReadVarint(&p, end, &length) != TioListWellFormed ||
      length > static_cast<size_t>(end - p))
    return -1;
  if (item)
    *item = TioItemView{static_cast<int>(tag), p, length};
  if (next)
    *next = TioListView{p + length, static_cast<size_t>(end - p) - length};
  return static_cast<int>(tag);
}

TioListView NextTioItem(TioListView at)
{
  TioListView next{nullptr, 0};
  // The end byte and a malformed item both give a null view. After the last item the result is
  // still non-null, as it starts at the end byte.
  if (ParseTioItem(at, nullptr, &next) <= 0)
    return TioListView{nullptr, 0};
  return next;
}

size_t GetTioListLength(TioListView list)
{
  TioListView at = list;
  for (;;)
  {
    TioListView next{nullptr, 0};
    int tag = ParseTioItem(at, nullptr, &next);
    // Zero can stand for failure because even an empty list has length 1, its end byte.
    if (tag < 0)
      return 0;
    if (tag == 0)
      return static_cast<size_t>(next.Data - list.Data);
    at = next;
  }
}

int CheckTioList(const unsigned char* list, int highestTag, size_t longestLength, size_t size)
{
  if (!list)
    return TioPastEnd;
  const unsigned char* end = list + size;
  const unsigned char* p = list;
  for (;;)
  {
    const unsigned char* itemStart = p;
    uint32_t tag = 0;
    int result = ReadVarint(&p, end, &tag);
    if (result != TioListWellFormed)
      return result;
    if (tag == 0 && p != itemStart + 1)
      return TioBadNumber; // a zero of several bytes, not the one end byte
    if (tag == 0)
      return TioListWellFormed; // the end byte lay inside the buffer
    // The negative case is tested before the cast, which would turn it into a huge limit. With a
    // negative limit only an empty list passes.
    if (highestTag < 0 || tag > static_cast<uint32_t>(highestTag))
      return TioTagTooHigh;
    uint32_t length = 0;
    result = ReadVarint(&p, end, &length);
    if (result != TioListWellFormed)
      return result;
    // The length is limited before it is compared with the buffer, so an oversized one is reported
    // as a bad number even when it also runs past the end.
    if (length > TioLargestValue || length > longestLength)
      return TioBadNumber;
    // The value, and at least one byte after it, must lie in the buffer.
    if (length >= static_cast<size_t>(end - p))
      return TioPastEnd;
    p += length;
  }
}

unsigned char* AppendTioList(TioListView source, unsigned char* destination, unsigned char* end)
{
  size_t length = GetTioListLength(source);
  if (length == 0 || RoomLeft(destination, end) < length)
    return nullptr;
  // The regions may overlap, which memmove allows.
  std::memmove(destination, source.Data, length);
  // The result points at the copied end byte, not past it, so the next item written overwrites it
  // and extends the list. A source of 12 bytes returns destination + 11, and the list must be
  // ended again after more items.
  return destination + length - 1;
}

void DumpTioList(TioListView list)
{
  std::printf("\n--- TIO record list ---\n");
  TioItemView item;
  TioListView at = list;
  // A malformed item ends the output just as the end byte does.
  while (ParseTioItem(at, &item, &at) > 0)
    std::printf("%4d %4d\n", item.Tag, static_cast<int>(item.Length));
  std::printf("\n");
}

// ---- Readers ----

namespace
{

// The first item with the tag: its view and the position just past it.
const unsigned char* LocateItem(TioListView list, int tag, TioItemView* item)
{
  if (tag < 1)
    return nullptr;
  TioListView at = list;
  TioItemView found;
  for (;;)
  {
    int parsed = ParseTioItem(at, &found, &at);
    // The search stops at the first match, so later items with the same tag are not found, and
    // damage behind the match goes unnoticed. When nothing is found, item keeps its old contents.
    if (parsed <= 0)
      return nullptr;
    if (parsed == tag)
    {
      *item = found;
      return found.Value + found.Length;
    }
  }
}

// A new heap copy of a non-empty value, with a NUL behind it when asked;
// null for an empty value or when memory runs out.
unsigned char* DuplicateValue(const TioItemView& item, bool terminate)
{
  if (item.Length == 0)
    return nullptr;
  unsigned char* copy = static_cast<unsigned char*>(std::malloc(item.Length + (terminate ? 1 : 0)));
  if (!copy)
    return nullptr;
  std::memcpy(copy, item.Value, item.Length);
  if (terminate)
    copy[item.Length] = 0;
  return copy;
}

} // namespace

bool LocateTioItem(TioListView list, int tag, TioItemView* item)
{
  TioItemView found;
  if (!LocateItem(list, tag, &found))
    return false;
  if (item)
    *item = found;
  return true;
}

// An empty item still gives a non-null pointer into the list, so null means that the tag was not
// found. The pointer is usable only while the list's bytes exist.
const unsigned char* FindTioItem(TioListView list, int tag, size_t* length)
{
  TioItemView item;
  if (!LocateItem(list, tag, &item))
  {
    if (length)
      *length = 0;
    return nullptr;
  }
  if (length)
    *length = item.Length;
  return item.Value;
}

bool FindTioList(TioListView list, int tag, TioListView* nested)
{
  TioItemView item;
  if (!LocateItem(list, tag, &item))
  {
    *nested = TioListView{nullptr, 0};
    return false;
  }
  *nested = TioListView{item.Value, item.Length};
  return true;
}

int GetTioItemLength(TioListView list, int tag)
{
  TioItemView item;
  // Here -1 means absent and 0 means present but empty.
  return LocateItem(list, tag, &item) ? static_cast<int>(item.Length) : -1;
}

int GetTioItemSize(TioListView list, int tag)
{
  TioItemView item;
  // The extra byte leaves room for a NUL, so a present but empty item gives 1 and 0 is left for an
  // absent one.
  return LocateItem(list, tag, &item) ? static_cast<int>(item.Length) + 1 : 0;
}

const unsigned char* ReadTioInt(TioListView list, int tag, int32_t* out)
{
  TioItemView item;
  const unsigned char* next = LocateItem(list, tag, &item);
  *out = 0;
  // An absent item and one longer than four bytes both return null with the output at 0; the
  // return value alone tells a stored 0 from a failure.
  if (!next || !DecodeTioInt(item.Value, item.Length, out))
    return nullptr;
  return next;
}

const unsigned char* ReadTioBool(TioListView list, int tag, bool* out)
{
  int32_t value = 0;
  const unsigned char* next = ReadTioInt(list, tag, &value);
  *out = value != 0;
  return next;
}

const unsigned char* ReadTioDouble(TioListView list, int tag, double* out)
{
  TioItemView item;
  const unsigned char* next = LocateItem(list, tag, &item);
  *out = 0.0;
  if (!next || !DecodeTioDouble(item.Value, item.Length, out))
    return nullptr;
  return next;
}

const unsigned char* ReadTioStringBounded(TioListView list, int tag, char* buffer, size_t bufferSize)
{
  // Initialised because a failed search leaves the view as it was, and its fields are passed on
  // either way.
  TioItemView item{0, nullptr, 0};
  const unsigned char* next = LocateItem(list, tag, &item);
  return CopyTioText(item.Value, item.Length, next, buffer, bufferSize);
}

const unsigned char* ReadTioString(TioListView list, int tag, std::string* out)
{
  TioItemView item;
  const unsigned char* next = LocateItem(list, tag, &item);
  if (next)
    out->assign(reinterpret_cast<const char*>(item.Value), item.Length);
  else
    out->clear();
  return next;
}

const unsigned char* ReadTioBlob(TioListView list, int tag, void* buffer, size_t bufferSize,
                                 size_t* countOut)
{
  TioItemView item{0, nullptr, 0};
  const unsigned char* next = LocateItem(list, tag, &item);
  return CopyTioBytes(item.Value, item.Length, next, buffer, bufferSize, countOut);
}

char* ReadTioStringAlloc(TioListView list, int tag)
{
  TioItemView item;
  if (!LocateItem(list, tag, &item))
    return nullptr;
  // The caller frees the copy. An empty text returns null just as an absent one does.
  return reinterpret_cast<char*>(DuplicateValue(item, true));
}

unsigned char* ReadTioBlobAlloc(TioListView list, int tag, int* countOut)
{
  TioItemView item;
  bool present = LocateItem(list, tag, &item) != nullptr;
  // The count separates the null results: -1 for absent, 0 for empty, and a positive count when
  // memory ran out.
  if (countOut)
    *countOut = present ? static_cast<int>(item.Length) : -1;
  return present ? DuplicateValue(item, false) : nullptr;
}

const unsigned char* CopyTioText(const unsigned char* value, size_t length, const unsigned char* next,
                                 char* buffer, size_t bufferSize)
{
  if (bufferSize == 0)
    return next;
  // A null next marks the item as absent and gives an empty text.
  size_t count = next ? length : 0;
  // Long text is cut without a signal: "hello" in a buffer of 4 becomes "hel" and its NUL, and
  // next is returned as usual.
  if (count > bufferSize - 1)
    count = bufferSize - 1;
  if (count > 0)
    std::memcpy(buffer, value, count);
  buffer[count] = '\0';
  return next;
}

const unsigned char* CopyTioBytes(const unsigned char* value, size_t length, const unsigned char* next,
                                  void* buffer, size_t bufferSize, size_t* countOut)
{
  size_t count = next ? length : 0;
  if (countOut)
    *countOut = count;
  // Unlike text, bytes are never cut: nothing is copied when they do not fit, but the count
  // already holds the size needed.
  if (count > bufferSize)
    return nullptr;
  if (count > 0)
    std::memcpy(buffer, value, count);
  return next;
}
