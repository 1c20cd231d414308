/*
 * Turns user texts and numbers into forms that can be pasted into generated source code. The
 * functions that fill a buffer take a null text as empty, do nothing for a null or zero-sized
 * buffer, and otherwise end the result with a NUL, dropping what does not fit. FormatCodeNumber
 * tries a short layout first and falls back on CodeNumber when that loses precision.
 */
#include "deploy/translate/frame/SourceText.h"

#include "foundation/NumberFormat.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/PathFunctions.h"

namespace
{

// Appends piece (length n) when it fits whole; false otherwise.
bool AppendPiece(char* out, int size, int* used, const char* piece, int n)
{
  // The >= keeps a byte for the NUL: with size 8 and 5 used, a piece of 2 fits and one of 3 is
  // refused.
  if (*used + n >= size)
    return false;
  memcpy(out + *used, piece, n);
  *used += n;
  out[*used] = '\0';
  return true;
}

} // namespace

char* EscapeStringLiteral(const char* text, char* out, int size)
{
  if (!out || size <= 0)
    return out;
  out[0] = '\0';
  int used = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; p++)
  {
    char piece[8];
    int n;
    if (*p == '\\' || *p == '"' || *p == '?')
      n = snprintf(piece, sizeof(piece), "\\%c", *p);
    else if (*p < 0x20 || *p >= 0x7F)
      n = snprintf(piece, sizeof(piece), "\\%03o", *p);
    else
      n = snprintf(piece, sizeof(piece), "%c", *p);
    // Stopping at the first piece that does not fit means an escape is never cut in half.
    if (!AppendPiece(out, size, &used, piece, n))
      break;
  }
  return out;
}

char* EscapeCommentText(const char* text, char* out, int size)
{
  if (!out || size <= 0)
    return out;
  out[0] = '\0';
  int used = 0;
  char previous = '\0';
  for (const char* p = text ? text : ""; *p; p++)
  {
    char c = static_cast<unsigned char>(*p) < 0x20 ? ' ' : *p;
    if ((previous == '*' && c == '/') || (previous == '/' && c == '*'))
    {
      if (!AppendPiece(out, size, &used, " ", 1))
        break;
    }
    if (!AppendPiece(out, size, &used, &c, 1))
      break;
    previous = c;
  }
  return out;
}

char* MakeIdentifierText(const char* text, char* out, int size)
{
  if (!out || size <= 0)
    return out;
  int i = 0;
  for (const char* p = text ? text : ""; *p && i < size - 1; p++, i++)
    out[i] = isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  out[i] = '\0';
  return out;
}

char* MakeFileNameIdentifier(const char* path, char* out, int size)
{
  if (!out || size <= 0)
    return out;
  const char* name = FindFileName(path ? path : "");
  if (name[0] >= '0' && name[0] <= '9' && size > 1)
  {
    out[0] = '_';
    MakeIdentifierText(name, out + 1, size - 1);
  }
  else
    MakeIdentifierText(name, out, size);
  return out;
}

bool TextHasLetter(const char* text)
{
  for (const char* p = text ? text : ""; *p; p++)
    if (isalpha(static_cast<unsigned char>(*p)))
      return true;
  return false;
}

std::string CodeNumber(double x)
{
  char text[40];
  for (int digits = 15; digits <= 17; digits++)
  {
    // 0.1 stops at 15 digits, 1/3 at 16 and 0.1 + 0.2 at 17.
    snprintf(text, sizeof(text), "%.*g", digits, x);
    if (!std::isfinite(x) || strtod(text, nullptr) == x)
      break;
  }
  return text;
}

std::string FormatCodeNumber(double x, int digits, int width)
{
  char text[NUMBER_TEXT_SIZE];
  FormatNumber(x, text, digits, width, false);
  if (!std::isfinite(x) || strtod(text, nullptr) == x)
    return text;
  // Keep the column: right-align the longer text in the width the short one
  // took when that one was padded.
  std::string exact = CodeNumber(x);
  const size_t taken = strlen(text);
  if (text[0] == ' ' && exact.size() < taken)
    exact.insert(0, taken - exact.size(), ' ');
  return exact;
}
