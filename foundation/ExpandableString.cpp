/*
 * Collects bytes in one malloc block that grows on demand. The text, line and format appends end
 * in AppendBytes, which writes in place when the free room suffices and otherwise passes a size
 * from GrownCapacity to GrowAndAppend. That method fills the new block before it frees the old
 * one, so a failed growth leaves buffer, capacity and length as they were. The length alone marks
 * the end of the text and never exceeds the capacity.
 */
#include "foundation/ExpandableString.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// The capacity a growth asks for: length + increment + count, never less
// than the room really needed; -1 when that exceeds an int.
int GrownCapacity(int length, int increment, int count)
{
  // Summed in long long because two large ints could overflow an int. Length 100, count 20 and
  // increment 50 give 170; an increment of -50 still gives 120.
  long long needed = static_cast<long long>(length) + count;
  long long wanted = needed + increment;
  if (wanted < needed)
    wanted = needed;
  return wanted > INT_MAX ? -1 : static_cast<int>(wanted);
}
} // namespace

ExpandableString::ExpandableString(int initialCapacity, int growthIncrement)
    : growthIncrement(growthIncrement), buffer(nullptr), capacity(0), length(0)
{
  if (initialCapacity > 0)
  {
    buffer = static_cast<char*>(malloc(initialCapacity));
    if (buffer != nullptr)
      capacity = initialCapacity;
  }
}

ExpandableString::~ExpandableString() { free(buffer); }

void ExpandableString::Clear()
{
  if (buffer == nullptr || length == 0)
    return;
  // If this allocation fails, the null buffer with capacity 0 is still a valid empty state, and
  // the next append allocates anew.
  char* fresh = static_cast<char*>(malloc(1));
  free(buffer);
  buffer = fresh;
  capacity = fresh != nullptr ? 1 : 0;
  length = 0;
}

bool ExpandableString::GrowAndAppend(int newCapacity, const void* extra, int count)
{
  // GrownCapacity reports a size beyond an int as -1, which ends here as a failed append.
  if (newCapacity < 0)
    return false;
  char* grown = static_cast<char*>(malloc(newCapacity > 0 ? newCapacity : 1));
  if (grown == nullptr)
    return false;
  if (length > 0)
    memcpy(grown, buffer, length);
  // The extra bytes are copied before the old block is freed, so they may
  // come from this very buffer.
  if (count > 0)
    memcpy(grown + length, extra, count);
  free(buffer);
  buffer = grown;
  capacity = newCapacity;
  length += count;
  return true;
}

bool ExpandableString::AppendChar(char c)
{
  if (c == '\0')
    return true;
  if (capacity - length <= 0)
    return GrowAndAppend(GrownCapacity(length, growthIncrement, 1), &c, 1);
  buffer[length++] = c;
  return true;
}

bool ExpandableString::AppendBytes(const void* data, int count)
{
  if (count <= 0)
    return true;
  if (capacity - length < count)
    return GrowAndAppend(GrownCapacity(length, growthIncrement, count), data, count);
  // The source may lie in this buffer, hence memmove rather than memcpy.
  memmove(buffer + length, data, count);
  length += count;
  return true;
}

bool ExpandableString::Append(const char* text)
{
  if (text == nullptr)
    return true;
  size_t size = strlen(text);
  if (size > static_cast<size_t>(INT_MAX))
    return false;
  return AppendBytes(text, static_cast<int>(size));
}

bool ExpandableString::AppendLine(const char* text)
{
  return Append(text) && AppendBytes("\r\n", 2);
}

bool ExpandableString::AppendFormat(const char* format, ...)
{
  char scratch[FormatScratchSize];
  va_list args;
  va_start(args, format);
  int size = vsnprintf(scratch, sizeof scratch, format, args);
  va_end(args);
  if (size < 0)
    return false;
  // vsnprintf returns the full length without the NUL, so a size of exactly 5000 was already cut
  // to 4999 characters and needs the heap area.
  if (size < FormatScratchSize)
    return AppendBytes(scratch, size);

  // Too long for the scratch area: format again into a heap area that fits.
  char* large = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
  if (large == nullptr)
    return false;
  // The first pass used up the argument list, so it must be started again.
  va_start(args, format);
  int written = vsnprintf(large, static_cast<size_t>(size) + 1, format, args);
  va_end(args);
  bool ok = written == size && AppendBytes(large, size);
  free(large);
  return ok;
}

char* ExpandableString::DuplicateText() const
{
  char* copy = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (copy == nullptr)
    return nullptr;
  if (length > 0)
    memcpy(copy, buffer, length);
  copy[length] = '\0';
  return copy;
}

bool ExpandableString::ReserveRoom(int count)
{
  // Comparing by subtraction avoids the overflow that length + count could cause.
  if (count <= 0 || capacity - length >= count)
    return true;
  // With no extra bytes only the block is replaced; the length stays.
  return GrowAndAppend(GrownCapacity(length, growthIncrement, count), nullptr, 0);
}

void ExpandableString::ShrinkToLength()
{
  int wanted = length > 0 ? length : 1;
  if (buffer != nullptr && capacity == wanted)
    return;
  char* shrunk = static_cast<char*>(malloc(wanted));
  if (shrunk == nullptr)
    return; // the larger block stays; nothing is lost
  if (length > 0)
    memcpy(shrunk, buffer, length);
  free(buffer);
  buffer = shrunk;
  capacity = wanted;
}

int ExpandableString::CopyBytes(char* destination, int count) const
{
  // A negative count becomes the minimum and ends as 0 copied bytes.
  int copied = count < length ? count : length;
  if (copied <= 0)
    return 0;
  memcpy(destination, buffer, copied);
  return copied;
}

int ExpandableString::CopyText(char* destination, int size) const
{
  if (size < 1)
    return 0;
  // One byte is kept for the NUL: size 5 and a text of 7 bytes copy 4, put the NUL at index 4 and
  // return 4.
  int copied = CopyBytes(destination, size - 1);
  destination[copied] = '\0';
  return copied;
}
