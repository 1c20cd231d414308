// Named-field lists: entries of a type byte, a length, a NUL-ended name and
// a value, ended by a type byte 0. Types: 1 integer (I), 2 real (R),
// 3 string (S), 4 bytes (B), 5 date (D). The length counts the name, its
// NUL and the value; it is one byte for types 1, 2 and 5 and a varint for
// types 3 and 4. Every walk stays within the bytes given; an entry that
// runs past them, or whose length does not fit its type, ends the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

const int XfmNamedInteger = 1;
const int XfmNamedReal = 2;
const int XfmNamedString = 3;
const int XfmNamedBytes = 4;
const int XfmNamedDate = 5;

// One entry found in a list.
struct XfmNamedEntry
{
  int type;      // XfmNamed*
  size_t start;  // offset of the type byte
  size_t value;  // offset of the value
  size_t length; // value bytes
  size_t end;    // offset after the value
};

// Finds the entry of a name (compared byte for byte): false when absent.
bool XfmNamedFind(const uint8_t* list, size_t size, const std::string& name, XfmNamedEntry* entry);

// Values by name; false (the value untouched) when the name is absent or
// holds another type.
bool XfmNamedGetInteger(const uint8_t* list, size_t size, const std::string& name, int32_t* value);
bool XfmNamedGetReal(const uint8_t* list, size_t size, const std::string& name, double* value);
bool XfmNamedGetDate(const uint8_t* list, size_t size, const std::string& name, double* value);
bool XfmNamedGetText(const uint8_t* list, size_t size, const std::string& name, int type, std::string* value);

// The list with the entry of the name replaced by a new one at the end
// (type XfmNamed*, value bytes of the type's size for 1, 2 and 5). False,
// out untouched, when the name holds a NUL or is too long for a one-byte
// length, or the value does not fit its type.
bool XfmNamedPut(const uint8_t* list, size_t size, const std::string& name, int type, const std::string& value,
                 std::string* out);

// The list without the entry of the name.
std::string XfmNamedDelete(const uint8_t* list, size_t size, const std::string& name);

// "I", "R", "S", "B" or "D", the name and ';' for each entry, cut to at
// most maxSize characters.
std::string XfmNamedList(const uint8_t* list, size_t size, size_t maxSize);
