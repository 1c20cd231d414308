// TIO: the tagged-record encoding of every record body of a project file.
//
// A list is a run of items ended by one byte 0. Each item is a tag (varint,
// at least 1), a length (varint) and exactly that many value bytes. Varints
// hold an unsigned value in 7-bit groups, least significant group first, bit 7
// of each byte set when another byte follows (tag 624 is F0 04). Item order
// means nothing to the readers, which search by tag and take the first item
// of a tag.
//
// Value encodings: integers little-endian in as few bytes as hold the value
// taken as unsigned (1 to 4; every negative value takes 4); flags are integer
// items 1 or 0; doubles 8 bytes IEEE little-endian; strings their characters
// without NUL; blobs raw bytes, often a nested list. Matrices are in
// projectfile/TioMatrix.h, items keyed by name in projectfile/TioNamed.h.
//
// Bounds. Project files come from disk and may be damaged or hostile, so
// every function here is bounded:
// - A list is read through a TioListView, which carries the number of bytes
//   present. Readers never look past them; an item that would run past them
//   (or a varint that does, or one of more than 32 bits) ends the search as
//   if the tag were absent. CheckTioList tells a well-formed list from a
//   damaged one and is run over a record before it is trusted.
// - Writers take the position to write at and the end of the caller's
//   buffer, and return the position just past what they wrote. When the item
//   does not fit, or the tag is below 1, they write nothing and return null;
//   given a null position they return null, so a run of writes can be
//   chained and checked once at its end. GetTioEncodedItemSize sizes a
//   buffer exactly; TioItemList (projectfile/TioItemList.h) allocates it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Largest tag or value length an item may have (tags and lengths are never
// negative as 32-bit integers).
const uint32_t TioLargestValue = 0x7FFFFFFF;

// A list in memory: its first byte and how many bytes belong to it.
struct TioListView
{
  const unsigned char* Data; // first byte of the list, or null
  size_t Size;               // bytes available from Data on (the list and anything after it)
};

// The view of size bytes at data.
inline TioListView MakeTioListView(const void* data, size_t size)
{
  return TioListView{static_cast<const unsigned char*>(data), data ? size : 0};
}

// One item of a list, as parsed.
struct TioItemView
{
  int Tag;                    // the item's tag, at least 1
  const unsigned char* Value; // first value byte
  size_t Length;              // number of value bytes
};

// Results of CheckTioList and ReadTioVarint.
enum TioCheckResult
{
  TioListWellFormed = 0, // the list is sound (a varint was read)
  TioTagTooHigh = 1,     // a tag above the highest allowed
  TioBadNumber = 2,      // a varint of more than 32 bits, or a length out of range
  TioPastEnd = 3         // the list runs past the end of its bytes
};

// ---- Varints and sizes ----

// Bytes the varint of value takes (1 to 5).
size_t GetTioVarintSize(uint32_t value);

// Writes the varint of value at position; null when it does not fit before
// end (or position is null).
unsigned char* WriteTioVarint(unsigned char* position, unsigned char* end, uint32_t value);

// Reads one varint at *position, not looking at end or beyond. Returns 0 and
// advances *position past it; TioBadNumber when it holds more than 32 bits;
// TioPastEnd when it runs to end.
int ReadTioVarint(const unsigned char** position, const unsigned char* end, uint32_t* value);

// Bytes an integer value takes in an item: 1 to 4.
int GetTioIntLength(int32_t value);

// Bytes of a whole item with this tag and value length.
size_t GetTioEncodedItemSize(int tag, size_t valueLength);

// Decodes an integer value: its bytes as unsigned, little-endian, into 32
// bits. false (out 0) when longer than 4 bytes.
bool DecodeTioInt(const unsigned char* value, size_t length, int32_t* out);

// Decodes a double value; false (out 0.0) unless exactly 8 bytes.
bool DecodeTioDouble(const unsigned char* value, size_t length, double* out);

// ---- Writers ----

// Writes the tag and length of an item whose value of length bytes follows.
// Returns where the value goes, or null when the tag is below 1, the length
// above TioLargestValue, or the whole item would not fit before end.
unsigned char* BeginTioItem(unsigned char* position, unsigned char* end, int tag, size_t length);

unsigned char* WriteTioInt(unsigned char* position, unsigned char* end, int tag, int32_t value);
unsigned char* WriteTioBool(unsigned char* position, unsigned char* end, int tag, bool value);
unsigned char* WriteTioDouble(unsigned char* position, unsigned char* end, int tag, double value);
// A null text is written as an empty string.
unsigned char* WriteTioString(unsigned char* position, unsigned char* end, int tag, const char* text);
unsigned char* WriteTioBlob(unsigned char* position, unsigned char* end, int tag, const void* bytes,
                            size_t count);

// Writes the end byte 0; returns the position after it.
unsigned char* EndTioList(unsigned char* position, unsigned char* end);

// ---- Walking a list ----

// Parses the item at the start of at. Returns its tag (>= 1) with the item
// and the view of the rest of the list from the next item on; 0 at the end
// byte (next: the bytes after it); -1 when the bytes there are damaged.
// item and next may be null.
int ParseTioItem(TioListView at, TioItemView* item, TioListView* next);

// The view from the item after the one at the start of at on; a null view
// (Data null) at the end byte or on damage.
TioListView NextTioItem(TioListView at);

// Bytes of the list including its end byte; 0 for a null list or one that
// is damaged before its end byte.
size_t GetTioListLength(TioListView list);

// Structural check of the list at list, held in a buffer of size bytes:
// every tag at most highestTag, every length at most longestLength, no
// varint above 32 bits, every item and the end byte within the buffer.
// Returns a TioCheckResult; anything but 0 means the list is corrupt.
int CheckTioList(const unsigned char* list, int highestTag, size_t longestLength, size_t size);

// Copies the whole list (with its end byte) to destination and returns the
// position of the copy's end byte, where further items may be written; null
// when the list is damaged or the copy would not fit before end.
unsigned char* AppendTioList(TioListView source, unsigned char* destination, unsigned char* end);

// Prints the tag and length of every item to standard output.
void DumpTioList(TioListView list);

// ---- Readers ----
// Every reader searches the list from its start for the first item with the
// tag and returns the position just past that item, or null when the tag is
// absent (or the item unusable, as stated) with the output cleared.

// The item with the tag: true and *item filled, else false.
bool LocateTioItem(TioListView list, int tag, TioItemView* item);

// Pointer to the value bytes of the item, or null; length out = value length.
const unsigned char* FindTioItem(TioListView list, int tag, size_t* length);

// The value of the item as a nested list: true and *nested = its bytes.
bool FindTioList(TioListView list, int tag, TioListView* nested);

// Value length, or -1 when absent.
int GetTioItemLength(TioListView list, int tag);

// Value length + 1 (room for a text and its NUL), or 0 when absent.
int GetTioItemSize(TioListView list, int tag);

// A value longer than 4 bytes gives 0 and null.
const unsigned char* ReadTioInt(TioListView list, int tag, int32_t* out);

// true when the integer is non-zero; false also when absent or unusable.
const unsigned char* ReadTioBool(TioListView list, int tag, bool* out);

// A value of any length but 8 gives 0.0 and null.
const unsigned char* ReadTioDouble(TioListView list, int tag, double* out);

// Copies the text and a NUL, the text cut to bufferSize - 1 characters
// (nothing for a size of 0); absent gives an empty text.
const unsigned char* ReadTioStringBounded(TioListView list, int tag, char* buffer, size_t bufferSize);

// The whole text; absent gives an empty text.
const unsigned char* ReadTioString(TioListView list, int tag, std::string* out);

// Copies the bytes when they fit into bufferSize; count out = stored length
// (0 when absent). A value larger than the buffer copies nothing and gives
// null with count out the stored length.
const unsigned char* ReadTioBlob(TioListView list, int tag, void* buffer, size_t bufferSize,
                                 size_t* countOut);

// A new heap copy of the text with a NUL (release with free); null when
// absent, empty or out of memory.
char* ReadTioStringAlloc(TioListView list, int tag);

// A new heap copy of the bytes (release with free); null when absent, empty
// or out of memory. count out = stored length, -1 when absent.
unsigned char* ReadTioBlobAlloc(TioListView list, int tag, int* countOut);

// ---- Copies shared by the readers of every item form ----
// value and length are the bytes found; next is the position past their
// item, null when nothing was found. Both return next, except that
// CopyTioBytes returns null (copying nothing) when the bytes do not fit.

// The text cut to bufferSize - 1 characters and a NUL; empty when absent.
const unsigned char* CopyTioText(const unsigned char* value, size_t length, const unsigned char* next,
                                 char* buffer, size_t bufferSize);

// The bytes when they fit; count out = length (0 when absent).
const unsigned char* CopyTioBytes(const unsigned char* value, size_t length, const unsigned char* next,
                                  void* buffer, size_t bufferSize, size_t* countOut);
