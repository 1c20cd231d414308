// Report sections written to the report or into a caller's text.
#include "project/ReportText.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "project/ReportWriter.h"

namespace
{

// A heap text of the formatted piece (malloc), or null.
char* FormatPiece(const char* format, va_list args)
{
  va_list copy;
  va_copy(copy, args);
  int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length < 0)
    return nullptr;
  char* text = static_cast<char*>(malloc(length + 1));
  if (text)
    vsnprintf(text, length + 1, format, args);
  return text;
}

} // namespace

void ReportText::Printf(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  char* text = FormatPiece(format, args);
  va_end(args);
  if (!text)
    return;
  if (end)
  {
    size_t length = strlen(text);
    memcpy(end, text, length + 1);
    end += length;
  }
  else
    ReportPrintf(project, "%s", text);
  free(text);
}
