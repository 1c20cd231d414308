// The growth rule of the engine's text buffer.
#include "xfm/library/XfmTextBuffer.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{
// The growth step never exceeds this.
const int MaxGrowthStep = 20000;
} // namespace

// Forgets the text without freeing it, so a buffer that still owns one must go through Free.
void XfmTextBuffer::Init()
{
  text = nullptr;
  capacity = 0;
  growthStep = 200;
  length = 0;
  failed = false;
}

void XfmTextBuffer::Free()
{
  free(text);
  Init();
}

// Makes room for more bytes plus the NUL. A failure is remembered, and later calls are refused
// until Init or Free resets the buffer.
bool XfmTextBuffer::Reserve(int more)
{
  // Keeps lengths well below INT_MAX so that the int sums below cannot overflow.
  if (failed || more < 0 || more > INT_MAX / 2 - length - MaxGrowthStep)
  {
    failed = true;
    return false;
  }
  if (!text)
  {
    text = static_cast<char*>(malloc(static_cast<size_t>(growthStep) + more + 1));
    if (!text)
    {
      failed = true;
      return false;
    }
    capacity = growthStep + more + 1;
    length = 0;
    text[0] = 0;
    return true;
  }
  if (length + more < capacity - 1)
    return true;
  // Half the capacity becomes the step once it is larger: at 202 bytes the step stays 200, at 403
  // it becomes 201.
  if (capacity / 2 > growthStep)
    growthStep = capacity / 2 < MaxGrowthStep ? capacity / 2 : MaxGrowthStep;
  int grown = capacity + growthStep + more;
  // On failure realloc leaves the old block intact, so text is replaced only after the check.
  char* bigger = static_cast<char*>(realloc(text, grown));
  if (!bigger)
  {
    failed = true;
    return false;
  }
  text = bigger;
  capacity = grown;
  return true;
}

void XfmTextBuffer::AppendChar(int byte)
{
  byte &= 0xFF;
  if (byte == 0)
  {
    if (length > 0)
      text[--length] = 0;
    return;
  }
  if (!Reserve(1))
    return;
  text[length++] = static_cast<char>(byte);
  text[length] = 0;
}

void XfmTextBuffer::AppendText(const char* added)
{
  if (added && *added)
    AppendBytes(added, static_cast<int>(strnlen(added, INT_MAX / 4)));
}

// Zero bytes are copied like any other, unlike in AppendChar. The source must not lie inside this
// buffer, because Reserve may move the text.
void XfmTextBuffer::AppendBytes(const char* bytes, int count)
{
  if (count <= 0 || !Reserve(count))
    return;
  memcpy(text + length, bytes, count);
  length += count;
  text[length] = 0;
}

char* XfmTextBuffer::CopyText() const
{
  char* copy = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (!copy)
    return nullptr;
  if (length > 0)
    memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}
