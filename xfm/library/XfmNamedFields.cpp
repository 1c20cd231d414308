// Named-field lists: walking, getting, putting, deleting and listing entries.
#include "xfm/library/XfmNamedFields.h"

#include "xfm/library/XfmTaggedRecords.h"

#include <cstring>

namespace
{
// Value bytes of the fixed-size types; 0 for the counted ones.
size_t FixedSize(int type)
{
  return type == XfmNamedInteger ? 4 : type == XfmNamedReal || type == XfmNamedDate ? 8 : 0;
}

// Reads the entry at *at: false at the end byte or where the list turns malformed.
bool ReadEntry(const uint8_t* list, size_t size, size_t* at, XfmNamedEntry* entry, std::string* name)
{
  // On success *at moves to the next entry; on failure it may already stand inside the bad one, so
  // callers must not go on from it.
  if (*at >= size || list[*at] == 0)
    return false;
  size_t start = *at;
  int type = list[(*at)++];
  uint32_t length;
  if (type < 1 || type > 5)
    return false;
  if (FixedSize(type))
  {
    if (*at >= size)
      return false;
    length = list[(*at)++];
  }
  else if (!XfmTioReadVarint(list, size, at, &length))
    return false;
  // Comparing with the bytes left, rather than adding length to *at, cannot wrap around.
  if (length > size - *at)
    return false;
  const uint8_t* nameStart = list + *at;
  // The search stays within the entry, so a name without its NUL, or a length of 0, ends the list.
  const void* nul = memchr(nameStart, 0, length);
  if (!nul)
    return false;
  size_t nameLength = (size_t)((const uint8_t*)nul - nameStart);
  size_t valueLength = length - nameLength - 1;
  // For an integer named "n" the length is 1 + 1 + 4 = 6; with the type byte at 0, the value is at
  // 4 and the entry ends at 8.
  if (FixedSize(type) && valueLength != FixedSize(type))
    return false;
  name->assign((const char*)nameStart, nameLength);
  entry->type = type;
  entry->start = start;
  entry->value = *at + nameLength + 1;
  entry->length = valueLength;
  entry->end = *at + length;
  *at = entry->end;
  return true;
}

// Bytes of the well-formed entries at the start of a list.
size_t EntryBytes(const uint8_t* list, size_t size)
{
  size_t at = 0, good = 0;
  XfmNamedEntry entry;
  std::string name;
  // Moves on only after a whole entry, so the count leaves out the end byte and anything
  // malformed.
  while (ReadEntry(list, size, &at, &entry, &name))
    good = at;
  return good;
}

bool GetFixed(const uint8_t* list, size_t size, const std::string& name, int type, void* value)
{
  XfmNamedEntry entry;
  if (!XfmNamedFind(list, size, name, &entry) || entry.type != type)
    return false;
  // ReadEntry has already held entry.length to the type's size, so this writes exactly 4 or 8
  // bytes. memcpy is needed because the value may lie at any alignment.
  memcpy(value, list + entry.value, entry.length);
  return true;
}
} // namespace

// The first match wins. The walk fills *entry as it goes, so after false it may describe some
// other entry.
bool XfmNamedFind(const uint8_t* list, size_t size, const std::string& name, XfmNamedEntry* entry)
{
  size_t at = 0;
  std::string found;
  while (ReadEntry(list, size, &at, entry, &found))
    if (found == name)
      return true;
  return false;
}

bool XfmNamedGetInteger(const uint8_t* list, size_t size, const std::string& name, int32_t* value)
{
  return GetFixed(list, size, name, XfmNamedInteger, value);
}

bool XfmNamedGetReal(const uint8_t* list, size_t size, const std::string& name, double* value)
{
  return GetFixed(list, size, name, XfmNamedReal, value);
}

bool XfmNamedGetDate(const uint8_t* list, size_t size, const std::string& name, double* value)
{
  return GetFixed(list, size, name, XfmNamedDate, value);
}

bool XfmNamedGetText(const uint8_t* list, size_t size, const std::string& name, int type, std::string* value)
{
  XfmNamedEntry entry;
  // Only the counted types, string and bytes, can be read this way.
  if (!XfmNamedFind(list, size, name, &entry) || entry.type != type || FixedSize(type))
    return false;
  value->assign((const char*)list + entry.value, entry.length);
  return true;
}

bool XfmNamedPut(const uint8_t* list, size_t size, const std::string& name, int type, const std::string& value,
                 std::string* out)
{
  // A NUL inside the name would end it early when the list is read back.
  if (type < 1 || type > 5 || name.find('\0') != std::string::npos)
    return false;
  size_t fixed = FixedSize(type);
  size_t length = name.size() + 1 + value.size();
  // The one-byte length limits an integer's name to 250 bytes and a real's or date's to 246.
  if ((fixed && (value.size() != fixed || length > 255)) || length > UINT32_MAX)
    return false;
  // XfmNamedDelete always ends its result with one 0 byte, so the pop_back is valid even for an
  // empty list.
  std::string result = XfmNamedDelete(list, size, name);
  result.pop_back(); // the end byte comes again after the new entry
  result.push_back((char)type);
  if (fixed)
    result.push_back((char)length);
  else
    XfmTioAppendVarint(&result, (uint32_t)length);
  result += name;
  result.push_back(0);
  result += value;
  result.push_back(0);
  *out = result;
  return true;
}

std::string XfmNamedDelete(const uint8_t* list, size_t size, const std::string& name)
{
  // Only the well-formed start is copied; whatever follows it is dropped, here and so in
  // XfmNamedPut.
  size_t good = EntryBytes(list, size);
  std::string out((const char*)list, good);
  XfmNamedEntry entry;
  if (XfmNamedFind(list, good, name, &entry))
    out.erase(entry.start, entry.end - entry.start);
  out.push_back(0);
  return out;
}

std::string XfmNamedList(const uint8_t* list, size_t size, size_t maxSize)
{
  // Indexed by type, with the blank filling the unused 0; ReadEntry lets through only 1 to 5.
  static const char letters[] = " IRSBD";
  std::string out;
  size_t at = 0;
  XfmNamedEntry entry;
  std::string name;
  while (ReadEntry(list, size, &at, &entry, &name))
  {
    out += letters[entry.type];
    out += name;
    out += ';';
  }
  // The cut may fall inside an entry: "In;Rab;" at 5 becomes "In;Ra".
  if (out.size() > maxSize)
    out.resize(maxSize);
  return out;
}
