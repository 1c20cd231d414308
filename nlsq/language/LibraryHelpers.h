// The least-squares library's helpers for its callers: file names, bounded
// texts, zeroed allocations, grouped and significant-digit numbers, a saved
// colour set and a cumulative-weight search. Where the foundation already
// holds the routine, the name here is that routine (paths use "/").
#pragma once

#include <cstddef>

#include "foundation/NumberFormat.h"
#include "foundation/PathFunctions.h"
#include "foundation/SignificantFormat.h"
#include "foundation/TextFunctions.h"

// name as it is when it holds a "/", else the folder of referencePath (up to
// and including its last "/") followed by name, into out (size bytes). The
// end of the text written, or null when it would not fit (out unchanged).
char* CombineWithDirectory(const char* name, const char* referencePath, char* out, int size);

// The file name of path (after its last "/") copied to out (size bytes), or
// moved to the start of path when out is null; the end of the text.
char* FileNamePart(char* path, char* out, int size);

// A non-empty path not ending in "/" gets one (within size bytes).
inline bool AppendBackslash(char* path, int size)
{
  return EnsureTrailingSlash(path, size);
}

// At most size - 1 characters, always ended with a NUL.
inline const char* CopyBounded(char* out, const char* text, int size)
{
  return CopyStringBounded(out, text, size);
}
inline const char* AppendBounded(char* text, const char* addition, int size)
{
  return AppendStringBounded(text, addition, size);
}

// Removes leading and trailing blanks and control characters; the end of
// the text. Bytes of 128 and above are text (UTF-8), never cut.
inline char* TrimText(char* text)
{
  return TrimWhitespace(text);
}

// Trims the name and drops the last of two equal last extensions
// (data.dat.dat becomes data.dat); extensions compare with case.
inline void DropRepeatedExtension(char* name)
{
  RemoveDuplicateExtension(name);
}

// bytes of zeros, or count doubles (malloc; null when memory runs out or
// the size overflows).
void* AllocateZeroed(size_t bytes);
double* AllocateDoubles(size_t count);

// value with "%lf", its trailing zeros and then a trailing point removed,
// and a "," between each group of three whole digits (1234.5 gives 1,234.5,
// -1234.5 gives -1,234.5): FormatDoubleThousands, into out (size bytes).
// The end of the text.
char* FormatGroupedDecimal(double value, char* out, int size);

// A value of 0 or more with "," between each group of three digits,
// right-aligned with blanks to width characters, into out (size bytes).
// With limit > 0 a grouped text longer than limit is written without
// grouping ("%ld"), and one still longer as limit asterisks. The end of the
// text.
char* FormatGroupedInteger(long value, char* out, int size, int width, int limit);

// FormatSignificant (foundation/SignificantFormat.h) is the library's
// number text with at most a count of significant digits in a width.

// Saves the ten values of colour set `set` as the settings "Color_<i>_<set>"
// (i from 0 to 9); false when one could not be written.
bool SaveColorSet(const int* values, int set);

// Scans the n weights stored after the first n entries (entries n .. 2n - 1),
// adding their magnitudes: n + k for the first k at which x is below the
// running sum, n + (n - 1) when it never is.
int CumulativeIndex(const double* weights, int n, double x);
