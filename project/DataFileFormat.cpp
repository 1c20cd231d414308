// The lexical side of data files: logical lines, header and record fields,
// missing-value texts, the number test and the number conversion.
//
// Lines end at LF, CR LF, CR or NUL. A line ending in '\' continues on the
// next one. An empty line ends the data; a line of nothing but blanks, tabs,
// commas, semicolons and the delimiter is skipped. Fields are separated by
// the project's delimiter or a tab and may be quoted with '"' (a doubled
// quote stands for one).
#include "project/ProjectClass.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <locale.h>
#include <strings.h>

#include "foundation/BufferedFile.h"
#include "foundation/NumberFormat.h"
#include "project/DataRecord.h"
#include "project/DataRecordError.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"

namespace
{

// True when the line holds only blanks, tabs, commas, semicolons and the
// delimiter.
bool IsFillerLine(const char* text, char delimiter)
{
  for (const char* p = text; *p; p++)
    if (*p != ' ' && *p != '\t' && *p != ',' && *p != ';' && *p != delimiter)
      return false;
  return true;
}

// Removes trailing blanks and control characters. Bytes above 127 are kept:
// they belong to the text (UTF-8 or another 8-bit code page).
// n is the length of the text.
void TrimTrailingControls(char* text, size_t n)
{
  while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= ' ')
    text[--n] = '\0';
}

// Copies a field that starts at p into out (size bytes, at most size - 1
// characters kept, the rest skipped) and returns the position after it. A
// quoted field runs to its closing quote; stops also end an unquoted one.
char* CopyFieldText(char* p, char* out, int size, char delimiter, bool stopAtBrace)
{
  int n = 0;
  if (*p == '"')
  {
    p++;
    while (*p == ' ')
      p++;
    while (*p)
    {
      if (*p == '"')
      {
        if (p[1] != '"')
        {
          p++;
          break;
        }
        p++;
      }
      if (out && n < size - 1)
        out[n++] = *p;
      p++;
    }
  }
  else
  {
    while (*p && *p != delimiter && *p != '\t' && !(stopAtBrace && *p == '{'))
    {
      if (out && n < size - 1)
        out[n++] = *p;
      p++;
    }
  }
  if (out)
  {
    out[n] = '\0';
    TrimTrailingControls(out, static_cast<size_t>(n));
  }
  return p;
}

// The C locale for number conversion, so that a locale set by the user
// interface never changes how data files read.
locale_t NumberLocale()
{
  static locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

bool TextNeedsQuotes(const char* text, char delimiter)
{
  for (const char* p = text; *p; p++)
    if (*p == '\t' || *p == ' ' || *p == '"' || *p == '\r' || *p == '\n' || *p == delimiter)
      return true;
  return false;
}

std::string CsvField(const char* text, char delimiter)
{
  std::string field;
  AppendCsvField(&field, text, delimiter);
  return field;
}

void AppendCsvField(std::string* line, const char* text, char delimiter)
{
  if (!TextNeedsQuotes(text, delimiter))
  {
    *line += text;
    return;
  }
  *line += '"';
  for (const char* p = text; *p; p++)
  {
    if (*p == '"')
      *line += '"';
    *line += *p;
  }
  *line += '"';
}

// A line holding a NUL byte gives -1: the caller names the record in its error.
int ProjectClass::ReadDataLine(BufferedFile* file, char* buffer, int size, bool* cut)
{
  if (cut)
    *cut = false;
  if (size <= 0)
    return 0;
  buffer[0] = '\0';
  int length = 0;
  while (length < size - 1)
  {
    bool read = file->ReadLine(buffer + length, size - length);
    if (cut && file->LastLineCut())
      *cut = true;
    if (file->LastLineHadNul())
      return -1;
    if (!read)
    {
      // An empty line or the end of the file ends the data. When a
      // continued line is cut short here, the empty line is handed back so
      // that the next call ends the data as well.
      if (length > 0)
        file->UnreadByte('\n');
      break;
    }
    int added = static_cast<int>(strlen(buffer + length));
    if (length == 0 && IsFillerLine(buffer, ColumnDelimiter))
    {
      buffer[0] = '\0';
      continue;
    }
    length += added;
    if (length > 0 && buffer[length - 1] == '\\')
    {
      buffer[--length] = '\0';
      // A continued line that has filled the buffer is cut here.
      if (cut && length >= size - 1)
        *cut = true;
      continue;
    }
    break;
  }
  return length;
}

int ReportDataRecordError(ProjectClass* project, int64_t record, const char* format, ...)
{
  char problem[300];
  va_list args;
  va_start(args, format);
  vsnprintf(problem, sizeof(problem), format, args);
  va_end(args);
  ReportPrintf(project, "\n--> Error on data record %lld: %s\n\n", static_cast<long long>(record), problem);
  return RESULT_DATA_READ_ERROR;
}

char* ProjectClass::ParseDataField(char* position, char* out, int size)
{
  char* p = position;
  while (*p == ' ')
    p++;
  p = CopyFieldText(p, out, size, ColumnDelimiter, false);
  while (*p == ' ')
    p++;
  if (*p == '\0')
    return nullptr;
  if (*p == ColumnDelimiter || *p == '\t')
    p++;
  return p;
}

char* ProjectClass::SkipDataField(char* position)
{
  return ParseDataField(position, nullptr, 0);
}

char* ProjectClass::ParseHeaderField(char* position, char* name, int nameSize, char* attributes,
                                     int attributesSize)
{
  char* p = position;
  while (*p == ' ')
    p++;
  p = CopyFieldText(p, name, nameSize, ColumnDelimiter, true);
  while (*p == ' ')
    p++;
  int n = 0;
  if (*p == '{')
  {
    p++;
    while (*p == ' ')
      p++;
    while (*p && *p != '}')
    {
      if (n < attributesSize - 1)
        attributes[n++] = *p;
      p++;
    }
    if (*p == '}')
      p++;
  }
  attributes[n] = '\0';
  while (*p == ' ')
    p++;
  if (*p == ColumnDelimiter || *p == '\t')
    p++;
  return p;
}

bool ProjectClass::IsMissingDataText(const char* text) const
{
  if (text[0] == '\0' || strcmp(text, ".") == 0 || strcmp(text, "?") == 0)
    return true;
  // The spreadsheet error texts all start with '#' (tested first: this runs
  // for every field of a data file).
  if (text[0] == '#' &&
      (strncasecmp(text, "#VALUE", 6) == 0 || strncasecmp(text, "#DIV", 4) == 0 ||
       strncasecmp(text, "#N/A", 4) == 0 || strncasecmp(text, "#NUM", 4) == 0))
    return true;
  if (UseCustomMissingChar && text[0] == CustomMissingChar && text[1] == '\0')
    return true;
  return (text[0] == 'N' || text[0] == 'n') && strcasecmp(text, "NULL") == 0;
}

bool ProjectClass::IsNumber(const char* text, bool allowExponent) const
{
  return IsNumberText(text, allowExponent, DecimalPointChar);
}

double ProjectClass::ParseNumber(const char* text) const
{
  if (!IsNumber(text, true))
    return MissingValueCode;
  char copy[RecordFieldTextLength + 1];
  const char* source = text;
  if (DecimalPointChar != '.' && strchr(text, DecimalPointChar))
  {
    size_t n = strlen(text);
    if (n > sizeof(copy) - 1)
      n = sizeof(copy) - 1;
    memcpy(copy, text, n);
    copy[n] = '\0';
    char* point = strchr(copy, DecimalPointChar);
    if (point)
      *point = '.';
    source = copy;
  }
  // std::from_chars gives the correctly rounded value, as strtod does, at a
  // fraction of its cost; a text it does not take (a leading blank, a value
  // beyond the range of a double) goes to strtod as before.
  const char* start = *source == '+' ? source + 1 : source;
  double value = 0.0;
  if (ParsePlainDecimal(start, &value))
    return value;
  std::from_chars_result parsed = std::from_chars(start, start + strlen(start), value);
  if (parsed.ec != std::errc())
    value = strtod_l(source, nullptr, NumberLocale());
  // A number beyond the range of a double has no value to store.
  if (!std::isfinite(value))
    return MissingValueCode;
  return value;
}

bool ProjectClass::NameNeedsQuotes(const char* text) const
{
  return TextNeedsQuotes(text, ColumnDelimiter);
}
