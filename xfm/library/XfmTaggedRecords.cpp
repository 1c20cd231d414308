// Tagged record lists: varints, finding, putting, deleting and validating fields.
#include "xfm/library/XfmTaggedRecords.h"

#include "xfm/runtime/XfmRuntime.h"

#include <cstring>

namespace
{
// Outcomes of reading a varint.
const int VarintRead = 0;
// XfmTioValidate returns this code and the next as its own results, so their numbers must stay in
// step with its 2 and 3.
const int VarintTooLarge = 2; // more than 32 bits
const int VarintCut = 3;      // runs past the bytes given

// Seven bits per byte, lowest group first: AC 02 gives 0x2C + (2 << 7) = 300. The value is written
// only on success, but *at moves past every byte read even on failure.
int ReadVarint(const uint8_t* bytes, size_t size, size_t* at, uint32_t* value)
{
  uint32_t result = 0;
  for (int shift = 0; *at < size; shift += 7)
  {
    uint8_t b = bytes[(*at)++];
    // The fifth group holds the top 4 bits; anything beyond is too large.
    if (shift == 28 && ((b & 0x7F) > 0x0F || (b & 0x80)))
      return VarintTooLarge;
    result |= (uint32_t)(b & 0x7F) << shift;
    if (!(b & 0x80))
    {
      *value = result;
      return VarintRead;
    }
  }
  return VarintCut;
}

// Reads the field at *at: false at the end byte or where the list turns
// malformed; a length larger than the bytes left is malformed.
bool ReadField(const uint8_t* list, size_t size, size_t* at, uint32_t* tag, XfmTioField* field)
{
  size_t start = *at;
  uint32_t length;
  if (ReadVarint(list, size, at, tag) != VarintRead || *tag == 0)
    return false;
  // ReadVarint never moves *at past size, so the subtraction cannot wrap.
  if (ReadVarint(list, size, at, &length) != VarintRead || length > size - *at)
    return false;
  field->start = start;
  field->value = *at;
  field->length = length;
  field->end = *at + length;
  *at = field->end;
  return true;
}
} // namespace

void XfmTioAppendVarint(std::string* out, uint32_t value)
{
  while (value >= 0x80)
  {
    out->push_back((char)(0x80 | (value & 0x7F)));
    value >>= 7;
  }
  out->push_back((char)value);
}

bool XfmTioReadVarint(const uint8_t* bytes, size_t size, size_t* at, uint32_t* value)
{
  return ReadVarint(bytes, size, at, value) == VarintRead;
}

bool XfmTioFind(const uint8_t* list, size_t size, uint32_t tag, XfmTioField* field)
{
  size_t at = 0;
  uint32_t found;
  // The field is overwritten by each one passed on the way, so its contents mean nothing when the
  // result is false.
  while (ReadField(list, size, &at, &found, field))
    if (found == tag)
      return true;
  return false;
}

size_t XfmTioFieldBytes(const uint8_t* list, size_t size)
{
  size_t at = 0, good = 0;
  uint32_t tag;
  XfmTioField field;
  // ReadField may leave at inside a broken field, so good advances only after a whole field was
  // read.
  while (ReadField(list, size, &at, &tag, &field))
    good = at;
  return good;
}

size_t XfmTioListSize(const uint8_t* list, size_t size)
{
  size_t good = XfmTioFieldBytes(list, size);
  // Tells the two ways the walk can stop apart: a 0 byte at good is the end byte, while anything
  // else, or no byte left, gives 0.
  return good < size && list[good] == 0 ? good + 1 : 0;
}

std::string XfmTioPut(const uint8_t* list, size_t size, uint32_t tag, const uint8_t* value, size_t length)
{
  size_t good = XfmTioFieldBytes(list, size);
  std::string out((const char*)list, good);
  XfmTioField field;
  // The search runs over the same good bytes that out was copied from, so the offsets in field fit
  // out as well. Setting tag 1 to "xyz" in 01 02 61 62 02 01 63 00 erases the first four bytes and
  // gives 02 01 63 01 03 78 79 7A 00.
  if (XfmTioFind(list, good, tag, &field))
  {
    if (field.length == length)
    {
      if (length > 0)
        memcpy(&out[field.value], value, length);
      out.push_back(0);
      return out;
    }
    out.erase(field.start, field.end - field.start);
  }
  XfmTioAppendVarint(&out, tag);
  XfmTioAppendVarint(&out, (uint32_t)length);
  out.append((const char*)value, length);
  out.push_back(0);
  return out;
}

std::string XfmTioDelete(const uint8_t* list, size_t size, uint32_t tag)
{
  size_t good = XfmTioFieldBytes(list, size);
  std::string out((const char*)list, good);
  XfmTioField field;
  // When the tag is absent the fields stay as they are, and the result still gets its end byte.
  if (XfmTioFind(list, good, tag, &field))
    out.erase(field.start, field.end - field.start);
  out.push_back(0);
  return out;
}

std::string XfmTioIntegerBytes(int32_t value)
{
  uint32_t v = (uint32_t)value;
  // A negative value keeps all 4 bytes because readers do not extend the sign. For 300 the loop
  // stops at n = 2, giving 2C 01; 0 gives one zero byte. Testing n < 4 first also prevents a shift
  // by 32.
  int n = value < 0 ? 4 : 1;
  while (n < 4 && (v >> (8 * n)) != 0)
    n++;
  std::string bytes;
  for (int i = 0; i < n; i++)
    bytes.push_back((char)(v >> (8 * i)));
  return bytes;
}

int XfmTioValidate(const uint8_t* list, size_t size, int64_t maxTag, int64_t maxFieldLength, int64_t maxListLength)
{
  if (size == 0)
    return 0;
  // A maximum of 0 or less makes the limit 0, so a non-empty list skips the loop and returns 3.
  size_t limit = maxListLength <= 0 ? 0 : (uint64_t)maxListLength < size ? (size_t)maxListLength : size;
  size_t at = 0;
  while (at < limit)
  {
    uint32_t tag, length;
    int code = ReadVarint(list, limit, &at, &tag);
    if (code != VarintRead)
      return code;
    if (tag == 0)
      return 0;
    // Compared as 64-bit numbers, so a tag above INT32_MAX does not turn negative and slip under
    // maxTag.
    if ((int64_t)tag > maxTag)
      return 1;
    code = ReadVarint(list, limit, &at, &length);
    if (code != VarintRead)
      return code;
    if ((int64_t)length > maxFieldLength)
      return 2;
    // Equality fails too, because at least one byte must remain for the end byte. In 01 02 61 62
    // 00 the length 2 is below the 3 bytes left; without the final 00 it equals the 2 left and
    // gives 3.
    if (length >= limit - at)
      return 3;
    at += length;
  }
  return 3;
}

void XfmTioPrintList(XfmRuntime* runtime, const uint8_t* list, size_t size)
{
  runtime->Print("\n--- TIO record list ---\n");
  size_t at = 0;
  uint32_t tag;
  XfmTioField field;
  while (ReadField(list, size, &at, &tag, &field))
    runtime->Print("%4d %4d\n", (int)tag, (int)field.length);
  runtime->Print("\n");
}
