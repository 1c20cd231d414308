/*
 * Formats, copies, searches, trims and wraps texts held as C strings or std::string. The two
 * bounded append functions reduce to CopyStringBounded with the room that is left, and both
 * wrapping functions pass their choices to WrapText, which builds its result in a std::string and
 * hands out a malloc copy, null when memory is short. No state is kept between calls.
 */
#include "foundation/TextFunctions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

namespace
{
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlankOrControl(char c)
{
  // Where char is signed, bytes of 128 and above would be negative and pass the test below without
  // this conversion.
  unsigned char code = static_cast<unsigned char>(c);
  return code != 0 && code <= 32;
}

// A heap copy of text, freed by the caller with free(); null when memory is
// short.
char* HeapCopy(const std::string& text)
{
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr)
    std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Removes trailing blanks of out down to (not below) `floor`. With
// keepAfterDash a blank right after "-" stays.
void TrimLineEnd(std::string& out, size_t floor, bool keepAfterDash)
{
  while (out.size() > floor && out.back() == ' ')
  {
    // A line "-- " keeps its blank; of two blanks after a dash, only the last is removed.
    if (keepAfterDash && out.size() >= 2 && out[out.size() - 2] == '-')
      break;
    out.pop_back();
  }
}

// Word wrapping shared by WordWrapWithPrefix and WordWrap.
char* WrapText(const char* text, int width, bool usePrefix, bool joinLines, bool crlf)
{
  const int MAX_PREFIX = 7;
  // With at most 7 prefix characters, a width of 20 leaves at least 13 columns for text on each
  // continuation line.
  width = std::max(width, 20);
  size_t length = text == nullptr ? 0 : std::strlen(text);
  std::string prefix; // repeated at the start of continuation lines
  auto takePrefix = [&](size_t from, bool tabs) {
    prefix.clear();
    while (from < length && static_cast<int>(prefix.size()) < MAX_PREFIX &&
           (text[from] == ' ' || text[from] == '>' || (tabs && text[from] == '\t')))
      prefix += text[from++];
  };
  if (usePrefix)
    takePrefix(0, false);

  std::string out;
  out.reserve(length + length / 8 + 2);
  size_t lineStart = 0; // where the current output line begins
  int column = 0;       // column of the next character on that line
  for (size_t i = 0; i < length; ++i)
  {
    char c = text[i];
    if (c == '\r')
      continue;
    if (c == '\n')
    {
      char next = i + 1 < length ? text[i + 1] : '\0';
      // A line end is joined only when ordinary text follows directly. Before a blank, a tab,
      // another line end or the end of the text it stays, which keeps paragraphs and indented
      // lines apart.
      bool join = joinLines && next != '\0' && next != '\t' && next != '\n' && next != '\r' &&
                  next != ' ';
      if (!join)
      {
        TrimLineEnd(out, lineStart, true);
        out += '\n';
        while (i + 1 < length && (text[i + 1] == '\n' || text[i + 1] == '\r'))
        {
          if (text[++i] == '\n')
            out += '\n';
        }
        // The new line's own prefix is still in the input and is copied like other text; the
        // string taken here is only added when that line wraps.
        if (usePrefix)
          takePrefix(i + 1, true);
        lineStart = out.size();
        column = 0;
        continue;
      }
      c = ' ';
    }

    if (column < width)
    {
      out += c;
      ++column;
      continue;
    }
    // The line is full.
    size_t textStart = lineStart + prefix.size();
    // The blank that meets a full line becomes the line end and is not carried over. Trimming
    // stops at textStart so that the blanks of a prefix such as "> " survive.
    if (c == ' ')
    {
      TrimLineEnd(out, textStart, false);
      out += '\n';
      lineStart = out.size();
      out += prefix;
      column = static_cast<int>(prefix.size());
      continue;
    }
    size_t blank = out.rfind(' ');
    // A blank inside the prefix or on an earlier line is no place to break. Example at width 20
    // without prefix: 9 letters, a blank and 10 letters fill the line; at the next letter the
    // blank at offset 9 becomes the line end, the 10 letters move down, and column is 10 before
    // that letter is added.
    if (blank != std::string::npos && blank >= textStart)
    {
      std::string moved = out.substr(blank + 1);
      out.erase(blank);
      TrimLineEnd(out, textStart, false);
      out += '\n';
      lineStart = out.size();
      out += prefix;
      out += moved;
      column = static_cast<int>(prefix.size() + moved.size());
    }
    // Without a blank to break at, the line stays longer than the width.
    out += c;
    ++column;
  }

  // However many line ends the text had at its end, exactly one remains; an empty or null text
  // gives a single line end.
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  out += '\n';
  return HeapCopy(crlf ? ToCrLfLineEnds(out) : out);
}
} // namespace

std::string FormatStringV(const char* format, va_list args)
{
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(again, args);
  char small[256];
  int length = std::vsnprintf(small, sizeof small, format, args);
  std::string text;
  if (length >= 0 && length < static_cast<int>(sizeof small))
    text.assign(small, static_cast<size_t>(length));
  else if (length > 0)
  {
    // A result of 255 characters still fits in the small buffer; one of 256 comes here and gets
    // 257 bytes, the last for the NUL that resize then drops.
    text.assign(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}

std::string FormatString(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  std::string text = FormatStringV(format, args);
  va_end(args);
  return text;
}

std::string ToCrLfLineEnds(const std::string& text)
{
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  for (char c : text)
  {
    // Dropping each CR first keeps an existing CR LF from turning into CR CR LF.
    if (c == '\r')
      continue;
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

const char* CopyStringBounded(char* dst, const char* src, int size)
{
  if (dst == nullptr || size <= 0)
    return dst;
  // strnlen reads no more than size - 1 bytes, so src needs no NUL within that range. A null src
  // gives an empty dst.
  size_t length = src == nullptr ? 0 : strnlen(src, static_cast<size_t>(size - 1));
  if (length > 0)
    std::memmove(dst, src, length);
  dst[length] = '\0';
  return dst;
}

const char* AppendStringBounded(char* dst, const char* src, int size)
{
  if (dst == nullptr || size <= 0)
    return dst;
  size_t used = strnlen(dst, static_cast<size_t>(size));
  if (used >= static_cast<size_t>(size))
  {
    // No NUL inside the buffer: end it at its last byte.
    dst[size - 1] = '\0';
    return dst;
  }
  // With size 8 and "abc" in dst, 5 bytes are left: up to 4 characters and the NUL.
  CopyStringBounded(dst + used, src, size - static_cast<int>(used));
  return dst;
}

// The returned end can be passed as `at` to the next call, so a text is built piece by piece
// without rescanning it. At the last byte of the buffer only a NUL is written and the position
// stays; a position outside the buffer comes back unchanged with nothing written.
char* AppendAtBounded(char* bufferStart, char* at, const char* src, int size)
{
  if (bufferStart == nullptr || at == nullptr || size <= 0 || at < bufferStart ||
      at >= bufferStart + size)
    return at;
  CopyStringBounded(at, src, size - static_cast<int>(at - bufferStart));
  return at + std::strlen(at);
}

const char* FindSubstringNoCase(const char* text, const char* pattern)
{
  if (text == nullptr || pattern == nullptr)
    return nullptr;
  size_t textLength = std::strlen(text);
  size_t patternLength = std::strlen(pattern);
  // Keeps the scan below from reading past the end of text, since each start leaves room for the
  // whole pattern.
  if (patternLength > textLength)
    return nullptr;
  for (size_t start = 0; start + patternLength <= textLength; ++start)
  {
    size_t k = 0;
    while (k < patternLength && LowerAscii(text[start + k]) == LowerAscii(pattern[k]))
      ++k;
    if (k == patternLength)
      return text + start;
  }
  return nullptr;
}

char* FindSubstringNoCase(char* text, const char* pattern)
{
  return const_cast<char*>(FindSubstringNoCase(static_cast<const char*>(text), pattern));
}

char* TrimWhitespace(char* text)
{
  if (text == nullptr)
    return nullptr;
  size_t start = 0;
  // NUL does not count as blank, so this stops at the end of a text made only of blanks.
  while (IsBlankOrControl(text[start]))
    ++start;
  size_t end = start + std::strlen(text + start);
  while (end > start && IsBlankOrControl(text[end - 1]))
    --end;
  std::memmove(text, text + start, end - start);
  text[end - start] = '\0';
  return text + (end - start);
}

const char* ExpandTabs(char* text)
{
  if (text == nullptr || std::strchr(text, '\t') == nullptr)
    return text;
  std::string out;
  int column = 0;
  for (const char* p = text; *p != '\0'; ++p)
  {
    if (*p == '\t')
    {
      // Writes at least one blank: a tab at column 2 gives two, a tab at column 4 gives four.
      do
      {
        out += ' ';
        ++column;
      } while (column % 4 != 0);
      continue;
    }
    out += *p;
    column = (*p == '\r' || *p == '\n') ? 0 : column + 1;
  }
  char* expanded = HeapCopy(out);
  // Without memory the caller gets its own text back, tabs included and not freed.
  if (expanded == nullptr)
    return text;
  std::free(text);
  return expanded;
}

char* WordWrapWithPrefix(const char* text, int width, bool keepPrefix, bool crlf)
{
  return WrapText(text, width, keepPrefix, !keepPrefix, crlf);
}

char* WordWrap(const char* text, int width, bool keepLineBreaks, bool crlf)
{
  return WrapText(text, width, false, !keepLineBreaks, crlf);
}

int CountFloatingConversions(const std::string& format)
{
  int conversions = 0;
  for (size_t i = 0; i < format.size(); i++)
  {
    if (format[i] != '%')
      continue;
    // Past the percent sign; for "%%" this lands on the second one, which the loop then steps
    // over.
    i++;
    if (i < format.size() && format[i] == '%')
      continue;
    while (i < format.size() && std::strchr("-+ #0", format[i]) != nullptr)
      i++;
    // Width and precision: at most four digits each.
    size_t digits = i;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9')
      i++;
    // "%1234f" passes and "%12345f" is refused. Leading zeros were already taken as flags and do
    // not count.
    if (i - digits > 4)
      return -1;
    if (i < format.size() && format[i] == '.')
    {
      digits = ++i;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9')
        i++;
      if (i - digits > 4)
        return -1;
    }
    if (i < format.size() && format[i] == 'l')
      i++;
    // Also refuses a lone percent sign at the end and a "*" width, which would take an int
    // argument.
    if (i >= format.size() || std::strchr("eEfFgG", format[i]) == nullptr)
      return -1;
    conversions++;
  }
  return conversions;
}

const char* CommandOptionValue(const char* argument, const char* name)
{
  size_t length = strlen(name);
  // The "=" is looked at only after the whole name has matched, so the index lies within the
  // argument. For "-width=80" and the name "width", length is 5, the "=" is at index 6 and the
  // value starts at 7.
  if (argument[0] != '-' || strncasecmp(argument + 1, name, length) != 0 ||
      argument[1 + length] != '=')
    return nullptr;
  return argument + 2 + length;
}
