// The growable bit vector of the text search.
#include "xfm/library/XfmSearchQuery.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void Bitvec::Resize(int bits)
{
  if (bits < 0)
    bits = 0;
  if (bits < count)
  {
    // Bits above the new size are cleared so that spare bits stay zero.
    Fill(bits, count - 1, false);
  }
  // Changed only after the Fill above, because Clear ignores positions at or beyond count.
  count = bits;
  // Rounds up to whole bytes: 12 bits take 2, 20 bits take 3. Growing from 12 to 20 also brings
  // bits 12 to 15 of the old last byte into use, which must already be zero.
  bytes.resize((size_t)(bits + 7) / 8, 0);
  if (bits == 0)
    bytes.shrink_to_fit();
}

// Bit i lies in byte i / 8, lowest bit first: bit 10 is mask 4 of byte 1. Positions out of range
// are ignored.
void Bitvec::Set(int i)
{
  if (i >= 0 && i < count)
    bytes[i / 8] |= (uint8_t)(1 << (i % 8));
}

void Bitvec::Clear(int i)
{
  if (i >= 0 && i < count)
    bytes[i / 8] &= (uint8_t)~(1 << (i % 8));
}

bool Bitvec::Test(int i) const
{
  return i >= 0 && i < count && (bytes[i / 8] >> (i % 8) & 1);
}

// Both ends are included and may come in either order; the part outside the vector is cut off.
// With count 0, j becomes -1 and the loop does not run.
void Bitvec::Fill(int i, int j, bool on)
{
  if (j < i)
  {
    int t = i;
    i = j;
    j = t;
  }
  if (i < 0)
    i = 0;
  if (j >= count)
    j = count - 1;
  for (int k = i; k <= j; k++)
    on ? Set(k) : Clear(k);
}

void Bitvec::SetRange(int i, int j)
{
  Fill(i, j, true);
}

void Bitvec::ClearRange(int i, int j)
{
  Fill(i, j, false);
}

void Bitvec::ClearAll()
{
  if (!bytes.empty())
    memset(bytes.data(), 0, bytes.size());
}

int Bitvec::CountSet() const
{
  int n = 0;
  // Counts whole bytes, so it is right only while the spare bits of the last byte are zero.
  for (uint8_t b : bytes)
    n += __builtin_popcount(b);
  return n;
}

// Searches after index, so -1 starts at bit 0 and passing each result back walks the set bits.
// Stop at -1, since passing that in starts again.
int Bitvec::NextSet(int index) const
{
  for (int i = index < -1 ? 0 : index + 1; i < count; i++)
    if (Test(i))
      return i;
  return -1;
}

int Bitvec::NextClear(int index) const
{
  for (int i = index < -1 ? 0 : index + 1; i < count; i++)
    if (!Test(i))
      return i;
  return -1;
}

// Grows to the longer operand, whereas And keeps its own size and treats bytes the other vector
// lacks as zero.
void Bitvec::Or(const Bitvec& other)
{
  if (other.count > count)
    Resize(other.count);
  for (size_t i = 0; i < other.bytes.size(); i++)
    bytes[i] |= other.bytes[i];
}

void Bitvec::And(const Bitvec& other)
{
  for (size_t i = 0; i < bytes.size(); i++)
    bytes[i] &= i < other.bytes.size() ? other.bytes[i] : 0;
}

// Ten bits with bits 0 and 9 set give "B10:0102", the form Parse reads.
std::string Bitvec::ToText() const
{
  char head[16];
  snprintf(head, sizeof head, "B%d:", count);
  std::string text = head;
  for (uint8_t b : bytes)
  {
    char pair[3];
    snprintf(pair, sizeof pair, "%2.2x", b);
    text += pair;
  }
  return text;
}

bool Bitvec::Parse(const char* text)
{
  if (text[0] != 'B')
    return false;
  char* end = nullptr;
  long bits = strtol(text + 1, &end, 10);
  if (end == text + 1 || *end != ':' || bits < 0 || bits > (1L << 30))
    return false;
  size_t n = (size_t)(bits + 7) / 8;
  const char* hex = end + 1;
  if (strlen(hex) != 2 * n)
    return false;
  // Decoded to the side, so bad text leaves the vector unchanged.
  std::vector<uint8_t> parsed(n);
  for (size_t i = 0; i < n; i++)
  {
    char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
    char* stop = nullptr;
    unsigned long v = strtoul(pair, &stop, 16);
    if (stop != pair + 2)
      return false;
    parsed[i] = (uint8_t)v;
  }
  count = (int)bits;
  bytes.swap(parsed);
  // Spare bits of the last byte stay clear.
  if (count % 8)
    bytes.back() &= (uint8_t)((1 << (count % 8)) - 1);
  return true;
}
