// Globally unique identifiers and their text.
#pragma once

#include <cstdint>

// A GUID in the common layout: one 32-bit field, two 16-bit fields and
// eight bytes.
struct Guid
{
  uint32_t data1;   // first group of the text, 8 digits
  uint16_t data2;   // second group, 4 digits
  uint16_t data3;   // third group, 4 digits (a random GUID's version in the top 4 bits)
  uint8_t data4[8]; // bytes 0 and 1 the fourth group, 2 to 7 the last
};

// Fills *guid with a new random GUID (version 4, variant bits 10) from the
// operating system's entropy source; false when the source cannot be read.
bool NewGuid(Guid* guid);

// The GUID as "%08lX-%04X-%04X-%02X%02X-" followed by twelve upper-case
// hexadecimal digits (36 characters): a new heap text to release with free,
// or null when memory runs out.
char* FormatGuid(const Guid& guid);

// FormatGuid of a new GUID; null when none could be made.
char* NewGuidText();
