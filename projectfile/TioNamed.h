// Items of a TIO list keyed by name instead of by number.
//
// In a named list the tag of an item is its type (TioNamedType) and its value
// is the name, a NUL and the datum: a 32-bit little-endian integer for
// integers and flags (a flag as 1 or 0), 8 bytes for doubles and date-times,
// the text without NUL for strings, the bytes for blobs. Names are compared
// without regard to case, and each reader matches only items of its own
// type. Bounds as in projectfile/Tio.h.
#pragma once

#include "projectfile/Tio.h"

enum TioNamedType
{
  TioNamedInt = 1,
  TioNamedDouble = 2,
  TioNamedString = 3,
  TioNamedBlob = 4,
  TioNamedDateTime = 5,
  TioNamedFlag = 6
};

// One named item, as parsed.
struct TioNamedItemView
{
  TioItemView Item;            // the whole item (tag = type)
  const char* Name;            // the name, NUL-terminated inside the value
  const unsigned char* Datum;  // first byte after the name's NUL
  size_t DatumLength;          // bytes of the datum
};

// Value length of a named item with this name and datum length.
size_t GetTioNamedValueLength(const char* name, size_t datumLength);

// Writes a named item of the type with the datum's bytes as they stand.
unsigned char* WriteTioNamedItem(unsigned char* position, unsigned char* end, int type,
                                 const char* name, const void* datum, size_t datumLength);

unsigned char* WriteTioNamedInt(unsigned char* position, unsigned char* end, const char* name,
                                int32_t value);
unsigned char* WriteTioNamedDouble(unsigned char* position, unsigned char* end, const char* name,
                                   double value);
unsigned char* WriteTioNamedDateTime(unsigned char* position, unsigned char* end, const char* name,
                                     double value);
unsigned char* WriteTioNamedFlag(unsigned char* position, unsigned char* end, const char* name,
                                 bool value);
unsigned char* WriteTioNamedString(unsigned char* position, unsigned char* end, const char* name,
                                   const char* text);
unsigned char* WriteTioNamedBlob(unsigned char* position, unsigned char* end, const char* name,
                                 const void* bytes, size_t count);

// Splits an item's value into name and datum; false when the value holds
// no NUL (the item is not a named item).
bool SplitTioNamedItem(const TioItemView& item, TioNamedItemView* named);

// The first item of the type (0: any of types 1 to 5) whose name matches;
// true and *named filled when found.
bool LocateTioNamedItem(TioListView list, int type, const char* name, TioNamedItemView* named);

// Readers return the position just past the item, or null with the output
// cleared when absent or when the datum has the wrong length.
const unsigned char* ReadTioNamedInt(TioListView list, const char* name, int32_t* out);
const unsigned char* ReadTioNamedDouble(TioListView list, const char* name, double* out);
const unsigned char* ReadTioNamedDateTime(TioListView list, const char* name, double* out);
const unsigned char* ReadTioNamedFlag(TioListView list, const char* name, bool* out);
// The text cut to bufferSize - 1 characters, with a NUL.
const unsigned char* ReadTioNamedString(TioListView list, const char* name, char* buffer,
                                        size_t bufferSize);
// As ReadTioBlob: copies only when the bytes fit.
const unsigned char* ReadTioNamedBlob(TioListView list, const char* name, void* buffer,
                                      size_t bufferSize, size_t* countOut);

// Pointer to the bytes of the named blob, or null; length out = byte count.
const unsigned char* FindTioNamedBlob(TioListView list, const char* name, size_t* length);

// Writes the directory of the named items of types 1 to 5 as one text: for
// each a letter ("I" integer, "R" double, "S" string, "B" blob, "D"
// date-time), the name and ";". Stops before an entry whose name would
// reach the last two bytes of the buffer; the text is always terminated
// (bufferSize above 0). Returns the text's length.
size_t ListTioNames(TioListView list, char* buffer, size_t bufferSize);
