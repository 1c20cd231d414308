/*
 * Adapts foundation routines for paths and number text so that the caller gets a pointer to the
 * closing NUL, where more text can be appended. Buffers belong to the caller; a path that fails
 * gives null, while the number formatters return out untouched when size is not positive. The
 * remaining code allocates memory to be released with free, stores colour settings and searches
 * weights.
 */
#include "nlsq/language/LibraryHelpers.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/Config.h"
#include "nlsq/solver/WeskoRegression.h"

char* CombineWithDirectory(const char* name, const char* referencePath, char* out, int size)
{
  const char* written = PrependFolderOfPath(const_cast<char*>(name), referencePath, out, size);
  return written ? out + strlen(out) : nullptr;
}

char* WeskoRegression::CombineWithDirectoryString(const char* name, std::string referencePath,
                                                  char* out, int size)
{
  return CombineWithDirectory(name, referencePath.c_str(), out, size);
}

char* FileNamePart(char* path, char* out, int size)
{
  if (!FileNameOfPath(path, out, size))
    return nullptr;
  char* text = out ? out : path;
  return text + strlen(text);
}

void* AllocateZeroed(size_t bytes)
{
  // calloc may return null for zero bytes; asking for one keeps null as a sign of failure.
  return calloc(1, bytes > 0 ? bytes : 1);
}

double* AllocateDoubles(size_t count)
{
  if (count > SIZE_MAX / sizeof(double))
    return nullptr;
  return static_cast<double*>(malloc(sizeof(double) * (count > 0 ? count : 1)));
}

char* FormatGroupedDecimal(double value, char* out, int size)
{
  if (size <= 0)
    return out;
  // The formatter is given no size, so it fills a local buffer and the bounded copy cuts the text
  // to fit out.
  char grouped[NUMBER_TEXT_SIZE];
  FormatDoubleThousands(value, grouped);
  CopyStringBounded(out, grouped, size);
  return out + strlen(out);
}

char* FormatGroupedInteger(long value, char* out, int size, int width, int limit)
{
  if (size <= 0)
    return out;
  char grouped[NUMBER_TEXT_SIZE];
  FormatInt64Thousands(value, grouped, 0, sizeof(grouped));
  std::string text = grouped;
  // Unlike the chart labels, a field too narrow for the commas first tries
  // the plain digits; only a value too long even for that becomes stars.
  if (limit > 0 && static_cast<int>(text.size()) > limit)
  {
    char plain[NUMBER_TEXT_SIZE];
    snprintf(plain, sizeof(plain), "%ld", value);
    text = plain;
    // 1234567 with limit 7 loses its commas; with limit 5 it becomes five stars.
    if (static_cast<int>(text.size()) > limit)
      text.assign(static_cast<size_t>(limit < size ? limit : size - 1), '*');
  }
  const int padded = width < size ? width : size - 1;
  if (static_cast<int>(text.size()) < padded)
    text.insert(0, static_cast<size_t>(padded) - text.size(), ' ');
  CopyStringBounded(out, text.c_str(), size);
  return out + strlen(out);
}

bool SaveColorSet(const int* values, int set)
{
  bool written = true;
  for (int i = 0; i < 10; i++)
  {
    char name[40];
    snprintf(name, sizeof(name), "Color_%d_%d", i, set);
    // The write stands before && so that one failure does not skip the remaining colours.
    written = WriteRegistryDword(name, values[i]) != 0 && written;
  }
  return written;
}

// With n = 3 and stored weights 0.25, -0.5, 0.25, x = 0.6 passes 0.25 and stops below 0.75, giving
// 4; x = 0.75 is not below it and gives 5.
int CumulativeIndex(const double* weights, int n, double x)
{
  double sum = 0;
  for (int k = 0; k < n; k++)
  {
    sum += std::fabs(weights[n + k]);
    if (x < sum)
      return n + k;
  }
  return n + (n - 1);
}
