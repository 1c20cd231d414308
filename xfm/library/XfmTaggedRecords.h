// Tagged record lists (TIO): fields of a varint tag, a varint length and
// that many value bytes, ended by a tag of 0. Every walk stays within the
// bytes given; a list that runs past them is malformed from that point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class XfmRuntime;

// Appends the varint of a value.
void XfmTioAppendVarint(std::string* out, uint32_t value);

// Decodes a varint at *at within size bytes: false when it runs past them
// or holds more than 32 bits; *at moves past it.
bool XfmTioReadVarint(const uint8_t* bytes, size_t size, size_t* at, uint32_t* value);

// One field found in a list.
struct XfmTioField
{
  size_t start;  // offset of the field's tag
  size_t value;  // offset of its value bytes
  size_t length; // value bytes
  size_t end;    // offset after the value
};

// Finds the first field of a tag (1 or more): false when the list ends,
// or turns malformed, before it.
bool XfmTioFind(const uint8_t* list, size_t size, uint32_t tag, XfmTioField* field);

// Bytes of the well-formed fields at the start of a list, up to (not
// including) the end byte or the first malformed field.
size_t XfmTioFieldBytes(const uint8_t* list, size_t size);

// Bytes of the list including its end byte; 0 when it turns malformed
// before an end byte.
size_t XfmTioListSize(const uint8_t* list, size_t size);

// The list with the field of a tag set to the value: overwritten in place
// when the stored length equals the new one, else removed and appended at
// the end; always followed by the end byte.
std::string XfmTioPut(const uint8_t* list, size_t size, uint32_t tag, const uint8_t* value, size_t length);

// The list without its first field of the tag.
std::string XfmTioDelete(const uint8_t* list, size_t size, uint32_t tag);

// The value bytes of an integer: as many as hold its highest non-zero
// byte, at least 1; 4 for a negative value.
std::string XfmTioIntegerBytes(int32_t value);

// 0 when the list is well formed within maxListLength bytes (and the bytes
// given), 1 for a tag above maxTag, 2 for a length above maxFieldLength or
// a varint of more than 32 bits, 3 when a varint or field runs to the limit
// or no end byte comes before it. An empty list is well formed.
int XfmTioValidate(const uint8_t* list, size_t size, int64_t maxTag, int64_t maxFieldLength, int64_t maxListLength);

// Writes the tags and lengths of a list through the runtime's output.
void XfmTioPrintList(XfmRuntime* runtime, const uint8_t* list, size_t size);
