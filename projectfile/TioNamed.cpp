/*
 * Writes, finds and lists TIO items whose value starts with a NUL-terminated name. The typed
 * writers turn their value into datum bytes and pass through WriteTioNamedItem, which lays out
 * name and datum. The typed readers go through FindDatum to LocateTioNamedItem, which walks the
 * list from the start and takes the first match. Results of a lookup point into the list's own
 * bytes, so they last only as long as that memory. Fixed-size values are decoded only after their
 * datum length has been checked.
 */
#include "projectfile/TioNamed.h"

#include <cstring>
#include <strings.h>

namespace
{

// Makes a null name equivalent to an empty one in writing, measuring and lookup alike.
const char* TextOrEmpty(const char* text) { return text ? text : ""; }

// Shared by integers and flags, which differ only in the type tag. The bytes are built low first,
// so -1 becomes four bytes of 255.
unsigned char* WriteNamedInt32(unsigned char* position, unsigned char* end, int type, const char* name,
                               uint32_t bits)
{
  unsigned char datum[4];
  for (int i = 0; i < 4; i++)
    datum[i] = static_cast<unsigned char>(bits >> (8 * i));
  return WriteTioNamedItem(position, end, type, name, datum, sizeof datum);
}

// Doubles and date-times have the same 8-byte form, and only the type tag tells them apart.
unsigned char* WriteNamedDouble(unsigned char* position, unsigned char* end, int type, const char* name,
                                double value)
{
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  unsigned char datum[8];
  for (int i = 0; i < 8; i++)
    datum[i] = static_cast<unsigned char>(bits >> (8 * i));
  return WriteTioNamedItem(position, end, type, name, datum, sizeof datum);
}

// The datum of the first named item of the type and name: its bytes and
// length, and the position past the item (null when absent).
const unsigned char* FindDatum(TioListView list, int type, const char* name, const unsigned char** datum,
                               size_t* length)
{
  TioNamedItemView named;
  *datum = nullptr;
  *length = 0;
  // The outputs are cleared before the search, so callers may use datum and length without testing
  // the result.
  if (!LocateTioNamedItem(list, type, name, &named))
    return nullptr;
  *datum = named.Datum;
  *length = named.DatumLength;
  return named.Item.Value + named.Item.Length;
}

// As FindDatum for a datum that must be exactly length bytes; null
// otherwise.
const unsigned char* FindFixedDatum(TioListView list, int type, const char* name, size_t length,
                                    const unsigned char** datum)
{
  size_t found = 0;
  const unsigned char* next = FindDatum(list, type, name, datum, &found);
  // Only the first match is considered: if its datum has the wrong size, a later item with the
  // same name is not tried. In that case datum still points at the bytes, so callers must go by
  // the returned pointer.
  return next && found == length ? next : nullptr;
}

const unsigned char* ReadNamedDouble(TioListView list, int type, const char* name, double* out)
{
  const unsigned char* datum;
  const unsigned char* next = FindFixedDatum(list, type, name, 8, &datum);
  *out = 0.0;
  if (next)
    DecodeTioDouble(datum, 8, out);
  return next;
}

} // namespace

bool SplitTioNamedItem(const TioItemView& item, TioNamedItemView* named)
{
  // The search is limited to the value's own length, so an unterminated name cannot lead past the
  // item. An empty value skips memchr altogether.
  const void* nul = item.Length > 0 ? std::memchr(item.Value, 0, item.Length) : nullptr;
  if (!nul)
    return false;
  // Counts the name including its NUL. A value of 8 bytes starting with "abc" and a NUL gives 4,
  // leaving a datum of 4 bytes. When the NUL is the last byte, the datum is empty.
  size_t nameBytes = static_cast<size_t>(static_cast<const unsigned char*>(nul) - item.Value) + 1;
  *named = TioNamedItemView{item, reinterpret_cast<const char*>(item.Value), item.Value + nameBytes,
                            item.Length - nameBytes};
  return true;
}

unsigned char* WriteTioNamedItem(unsigned char* position, unsigned char* end, int type,
                                 const char* name, const void* datum, size_t datumLength)
{
  name = TextOrEmpty(name);
  // A null datum is written as an empty one, whatever length was passed.
  if (!datum)
    datumLength = 0;
  size_t nameBytes = std::strlen(name) + 1;
  // The name and its NUL count towards the item limit, so they are subtracted from it instead of
  // being added to a datumLength that could overflow.
  if (datumLength > TioLargestValue - nameBytes)
    return nullptr;
  position = BeginTioItem(position, end, type, nameBytes + datumLength);
  if (!position)
    return nullptr;
  // nameBytes includes the NUL, so this one copy also writes the separator that SplitTioNamedItem
  // looks for.
  std::memcpy(position, name, nameBytes);
  position += nameBytes;
  if (datumLength > 0)
    std::memcpy(position, datum, datumLength);
  return position + datumLength;
}

size_t GetTioNamedValueLength(const char* name, size_t datumLength)
{
  // Must stay in step with the layout in WriteTioNamedItem, because TioItemList::Serialise sizes
  // its buffer from this result.
  return std::strlen(TextOrEmpty(name)) + 1 + datumLength;
}

unsigned char* WriteTioNamedInt(unsigned char* position, unsigned char* end, const char* name,
                                int32_t value)
{
  return WriteNamedInt32(position, end, TioNamedInt, name, static_cast<uint32_t>(value));
}

unsigned char* WriteTioNamedDouble(unsigned char* position, unsigned char* end, const char* name,
                                   double value)
{
  return WriteNamedDouble(position, end, TioNamedDouble, name, value);
}

unsigned char* WriteTioNamedDateTime(unsigned char* position, unsigned char* end, const char* name,
                                     double value)
{
  return WriteNamedDouble(position, end, TioNamedDateTime, name, value);
}

unsigned char* WriteTioNamedFlag(unsigned char* position, unsigned char* end, const char* name,
                                 bool value)
{
  // The flag takes a full 4-byte datum, which is the size ReadTioNamedFlag insists on.
  return WriteNamedInt32(position, end, TioNamedFlag, name, value ? 1 : 0);
}

unsigned char* WriteTioNamedString(unsigned char* position, unsigned char* end, const char* name,
                                   const char* text)
{
  text = TextOrEmpty(text);
  return WriteTioNamedItem(position, end, TioNamedString, name, text, std::strlen(text));
}

unsigned char* WriteTioNamedBlob(unsigned char* position, unsigned char* end, const char* name,
                                 const void* bytes, size_t count)
{
  return WriteTioNamedItem(position, end, TioNamedBlob, name, bytes, bytes ? count : 0);
}

bool LocateTioNamedItem(TioListView list, int type, const char* name, TioNamedItemView* named)
{
  name = TextOrEmpty(name);
  TioListView at = list;
  TioItemView item;
  for (;;)
  {
    // Each call moves at on to the next item. A result of 0 or below ends the walk, and the name
    // counts as absent.
    int tag = ParseTioItem(at, &item, &at);
    if (tag <= 0)
      return false;
    // Type 0 covers tags 1 to 5 only, so a flag, with tag 6, is found only when its own type is
    // asked for.
    bool typeMatches = type == 0 ? tag >= TioNamedInt && tag <= TioNamedDateTime : tag == type;
    TioNamedItemView candidate;
    // The order of the tests matters: candidate has no usable name until the split succeeds. Items
    // without a NUL are passed over rather than ending the search.
    if (typeMatches && SplitTioNamedItem(item, &candidate) && strcasecmp(candidate.Name, name) == 0)
    {
      *named = candidate;
      return true;
    }
  }
}

const unsigned char* ReadTioNamedInt(TioListView list, const char* name, int32_t* out)
{
  const unsigned char* datum;
  // The output is set to 0 before decoding, so a missing item or a datum that is not 4 bytes reads
  // as 0 with a null result.
  const unsigned char* next = FindFixedDatum(list, TioNamedInt, name, 4, &datum);
  *out = 0;
  if (next)
    DecodeTioInt(datum, 4, out);
  return next;
}

const unsigned char* ReadTioNamedDouble(TioListView list, const char* name, double* out)
{
  return ReadNamedDouble(list, TioNamedDouble, name, out);
}

const unsigned char* ReadTioNamedDateTime(TioListView list, const char* name, double* out)
{
  return ReadNamedDouble(list, TioNamedDateTime, name, out);
}

const unsigned char* ReadTioNamedFlag(TioListView list, const char* name, bool* out)
{
  const unsigned char* datum;
  const unsigned char* next = FindFixedDatum(list, TioNamedFlag, name, 4, &datum);
  int32_t value = 0;
  if (next)
    DecodeTioInt(datum, 4, &value);
  *out = value != 0;
  return next;
}

const unsigned char* ReadTioNamedString(TioListView list, const char* name, char* buffer,
                                        size_t bufferSize)
{
  const unsigned char* datum;
  size_t length;
  // A null next is passed on together with a null datum and length 0, leaving the absent case to
  // CopyTioText.
  const unsigned char* next = FindDatum(list, TioNamedString, name, &datum, &length);
  return CopyTioText(datum, length, next, buffer, bufferSize);
}

const unsigned char* ReadTioNamedBlob(TioListView list, const char* name, void* buffer,
                                      size_t bufferSize, size_t* countOut)
{
  const unsigned char* datum;
  size_t length;
  const unsigned char* next = FindDatum(list, TioNamedBlob, name, &datum, &length);
  return CopyTioBytes(datum, length, next, buffer, bufferSize, countOut);
}

const unsigned char* FindTioNamedBlob(TioListView list, const char* name, size_t* length)
{
  const unsigned char* datum;
  size_t datumLength;
  // The returned position is not needed, as datum is null exactly when the blob is absent. An
  // empty blob gives a non-null pointer with length 0, so callers can tell the two apart.
  FindDatum(list, TioNamedBlob, name, &datum, &datumLength);
  if (length)
    *length = datumLength;
  return datum;
}

size_t ListTioNames(TioListView list, char* buffer, size_t bufferSize)
{
  static const char letters[] = " IRSBD"; // letter of each named type 1 to 5
  // Even the terminator needs one byte, so with no room at all nothing is written.
  if (bufferSize == 0)
    return 0;
  size_t used = 0;
  TioListView at = list;
  TioItemView item;
  for (;;)
  {
    int tag = ParseTioItem(at, &item, &at);
    if (tag <= 0)
      break;
    TioNamedItemView named;
    // Letters exist only up to tag 5, so this test also keeps the index below within the table.
    // Flags and items without a NUL are skipped and the walk goes on.
    if (tag > TioNamedDateTime || !SplitTioNamedItem(item, &named))
      continue;
    size_t nameLength = std::strlen(named.Name);
    // The 3 stands for the letter, the semicolon and the final NUL. With 8 bytes, an integer "abc"
    // needs 6 and becomes "Iabc;", so used is 5. A following "x" would need 5 + 1 + 3 = 9 and ends
    // the listing, even if a later name were shorter.
    if (used + nameLength + 3 > bufferSize)
      break; // the name would reach the last two bytes
    buffer[used++] = letters[tag];
    std::memcpy(buffer + used, named.Name, nameLength);
    used += nameLength;
    buffer[used++] = ';';
  }
  // The check in the loop kept one byte free, so used is at most bufferSize - 1 here.
  buffer[used] = '\0';
  return used;
}
