// String built-ins: comparison and search, character classes, blanks and
// case, substitution, fields, word wrapping, patterns, byte-level integers
// and macro expansion. XFM strings are counted bytes that may hold NUL;
// every function here works on bytes, a blank being 0x20.
#include "xfm/compiler/XfmSourceReader.h"
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmEngineSettings.h"
#include "xfm/library/XfmTextBuffer.h"
#include "xfm/runtime/XfmRuntime.h"
#include "xfm/runtime/XfmUtilities.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
typedef std::string Bytes;

// The longest text a built-in makes; a longer one is refused as out of
// memory, as the machine refuses an oversized string.
const int64_t MaxResultBytes = XfmMaxArrayBytes;

// Copies the counted bytes, NULs included, before the temporary is released. Built-ins call it
// before XfmDiscardArgs and push their result afterwards.
Bytes Text(XfmProcess* p, int index, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmString s = XfmArgString(p, index, argc, st, d, nullptr);
  Bytes bytes(s.text ? s.text : "", s.text ? s.length : 0);
  XfmFreeTemporary(s);
  return bytes;
}

int32_t Integer(XfmProcess* p, int index, int argc, XfmStacks& st, const uint8_t* d)
{
  return XfmArgInteger(p, index, argc, st, d, nullptr);
}

void PushBytes(XfmProcess* p, XfmStacks& st, const Bytes& bytes)
{
  // A null text for a non-empty input means the allocation failed. Then the fatal error is raised
  // and nothing is pushed; an empty result is pushed normally.
  XfmString s = XfmMakeString(bytes.data(), static_cast<int32_t>(bytes.size()));
  if (!bytes.empty() && !s.text)
  {
    p->runtime->FatalError(p, "Not enough memory for string");
    return;
  }
  st.PushS(s);
}

// False (after the fatal error) when a result of that many bytes is too large.
bool ResultFits(XfmProcess* p, int64_t bytes)
{
  // Callers must return at once on false, without pushing a result. Sizes come in as 64 bits so
  // that a sum or product cannot wrap before this test.
  if (bytes <= MaxResultBytes)
    return true;
  p->runtime->FatalError(p, "Not enough memory for string");
  return false;
}

// ---- Comparison and search

// Bytes compare as signed 8-bit values, so 0x80-0xFF sort before 0x00-0x7F.
int CompareSigned(const Bytes& a, const Bytes& b)
{
  if (a.empty())
    return b.empty() ? 0 : -1;
  if (b.empty())
    return 1;
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; i++)
  {
    signed char x = static_cast<signed char>(a[i]), y = static_cast<signed char>(b[i]);
    if (x != y)
      return x > y ? 1 : -1;
  }
  // When the common part is equal the longer string is greater: "abc" against "ab" gives 1.
  if (a.size() == b.size())
    return 0;
  return a.size() > b.size() ? 1 : -1;
}

void StrCmp(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes a = Text(p, 0, argc, st, d), b = Text(p, 1, argc, st, d);
  XfmDiscardArgs(2, argc, st, d);
  st.PushI(CompareSigned(a, b));
}

void StrLen(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes a = Text(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  st.PushI(static_cast<int32_t>(a.size()));
}

// The caller must make sure that position plus the length of what stays within text; there is no
// check here.
bool MatchesAt(const Bytes& text, size_t position, const Bytes& what)
{
  return memcmp(text.data() + position, what.data(), what.size()) == 0;
}

// Gives the zero-based position of the first match from start on, or -1. The optional last bounds
// where a match may begin, not where it ends: "an" in "banana" from 2 gives 3, but -1 with last 2.
void Locate(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes what = Text(p, 0, argc, st, d), text = Text(p, 1, argc, st, d);
  int64_t start = argc > 2 ? Integer(p, 2, argc, st, d) : 0;
  bool hasLast = argc > 3;
  int64_t last = hasLast ? Integer(p, 3, argc, st, d) : 0;
  XfmDiscardArgs(4, argc, st, d);
  int32_t found = -1;
  if (!what.empty() && !text.empty() && start >= 0)
  {
    // The last position where what still fits. It is negative when what is longer than text, and
    // the loop then does not run.
    int64_t end = static_cast<int64_t>(text.size()) - static_cast<int64_t>(what.size());
    for (int64_t pos = start; pos <= end && (!hasLast || pos <= last); pos++)
      if (MatchesAt(text, pos, what))
      {
        found = static_cast<int32_t>(pos);
        break;
      }
  }
  st.PushI(found);
}

// Searches backwards from start down to stop, both being positions where a match begins. "an" in
// "banana" gives 3, and with start 2 it gives 1.
void RLocate(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes what = Text(p, 0, argc, st, d), text = Text(p, 1, argc, st, d);
  int64_t end = static_cast<int64_t>(text.size()) - static_cast<int64_t>(what.size());
  int64_t start = argc > 2 ? Integer(p, 2, argc, st, d) : end;
  int64_t stop = argc > 3 ? Integer(p, 3, argc, st, d) : 0;
  XfmDiscardArgs(4, argc, st, d);
  // Limits start to the last position that fits. If what is longer than text, start becomes
  // negative and the search is skipped, so MatchesAt never reads past the end.
  if (start > end)
    start = end;
  int32_t found = -1;
  if (!what.empty() && !text.empty() && start >= 0 && stop >= 0)
    for (int64_t pos = start; pos >= stop; pos--)
      if (MatchesAt(text, pos, what))
      {
        found = static_cast<int32_t>(pos);
        break;
      }
  st.PushI(found);
}

void StrCount(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes what = Text(p, 0, argc, st, d), text = Text(p, 1, argc, st, d);
  XfmDiscardArgs(2, argc, st, d);
  int32_t count = 0;
  if (!what.empty() && what.size() <= text.size())
    for (size_t pos = 0; pos + what.size() <= text.size(); pos++)
      if (MatchesAt(text, pos, what))
        count++;
  st.PushI(count);
}

// Gives the position of the first byte that is not in the allowed set: "12a4" against "0123456789"
// gives 2. The result is -1 when every byte is allowed, and also when the set is empty.
void Validate(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes text = Text(p, 0, argc, st, d), allowed = Text(p, 1, argc, st, d);
  XfmDiscardArgs(2, argc, st, d);
  int32_t found = -1;
  if (!allowed.empty())
    for (size_t i = 0; i < text.size(); i++)
      if (allowed.find(text[i]) == Bytes::npos)
      {
        found = static_cast<int32_t>(i);
        break;
      }
  st.PushI(found);
}

int LowerAscii(int c)
{
  return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

// Matching from the left: '%' one byte, '?' one byte or nothing at the end,
// '*' (a run counts as one) any rest; other bytes ignoring ASCII case.
bool MatchFrom(const unsigned char* pattern, const unsigned char* text)
{
  while (*pattern)
  {
    if (*pattern == '*')
    {
      while (*pattern == '*')
        pattern++;
      if (!*pattern)
        return true;
      // Tries the remaining pattern at each remaining byte. For "a*c" on "abcbc" the first "c"
      // fails because text is left over, and the last one matches.
      for (; *text; text++)
        if (MatchFrom(pattern, text))
          return true;
      return false;
    }
    if (*pattern == '%')
    {
      if (!*text)
        return false;
      text++;
    }
    else if (*pattern == '?')
    {
      if (*text)
        text++;
    }
    else
    {
      if (!*text || LowerAscii(*pattern) != LowerAscii(*text))
        return false;
      text++;
    }
    pattern++;
  }
  // The whole text must be used up, so "ab" does not match "abc".
  return *text == 0;
}

void PatMatch(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  char pattern[200], text[200];
  Bytes a = Text(p, 0, argc, st, d), b = Text(p, 1, argc, st, d);
  XfmDiscardArgs(2, argc, st, d);
  // Both sides end at their first NUL, and the 200-byte buffers bound their length, which also
  // bounds the work of the matcher.
  XfmCopyText(pattern, a.c_str(), sizeof pattern);
  XfmCopyText(text, b.c_str(), sizeof text);
  bool match = strcmp(pattern, "*") == 0 || strcmp(pattern, text) == 0 ||
               MatchFrom(reinterpret_cast<unsigned char*>(pattern), reinterpret_cast<unsigned char*>(text));
  st.PushI(match ? 1 : 0);
}

// ---- Character classes of the C locale; bytes 0x80-0xFF belong to none.

enum CharacterClass
{
  ClassAlnum, ClassAlpha, ClassCntrl, ClassDigit, ClassGraph, ClassLower,
  ClassPrint, ClassPunct, ClassSpace, ClassUpper, ClassXdigit
};

// Uses fixed byte ranges instead of the C library's tests, so the result does not depend on the
// locale in force.
bool InClass(int which, unsigned char c)
{
  bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
  bool graph = c >= 0x21 && c <= 0x7E;
  switch (which)
  {
  case ClassAlnum: return upper || lower || digit;
  case ClassAlpha: return upper || lower;
  case ClassCntrl: return c <= 0x1F || c == 0x7F;
  case ClassDigit: return digit;
  case ClassGraph: return graph;
  case ClassLower: return lower;
  case ClassPrint: return c >= 0x20 && c <= 0x7E;
  case ClassPunct: return graph && !upper && !lower && !digit;
  case ClassSpace: return c == ' ' || (c >= 0x09 && c <= 0x0D);
  case ClassUpper: return upper;
  // The default stands for ClassXdigit, the one value without a case of its own.
  default: return digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
  }
}

template <int Which>
void IsClass(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes text = Text(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  // An empty string belongs to no class and gives 0. The loop ends at the first byte outside the
  // class.
  bool all = !text.empty();
  for (size_t i = 0; i < text.size() && all; i++)
    all = InClass(Which, static_cast<unsigned char>(text[i]));
  st.PushI(all ? 1 : 0);
}

// ---- Blanks and case

void Trim(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes text = Text(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  // Removes blanks and NULs in any mixture from the end; leading blanks and tabs stay.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
    text.pop_back();
  PushBytes(p, st, text);
}

// Reduces each inner run of blanks and tabs to one blank and ends the text at its first NUL.
void CleanSpaces(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes text = Text(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  Bytes out;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ')
    i++;
  // A run is only remembered here and written before the next other byte, so a run at the end
  // vanishes: "  a \t b  " gives "a b".
  bool blank = false;
  for (; i < text.size() && text[i] != '\0'; i++)
  {
    if (text[i] == ' ' || text[i] == '\t')
    {
      blank = true;
      continue;
    }
    if (blank)
      out += ' ';
    blank = false;
    out += text[i];
  }
  PushBytes(p, st, out);
}

template <bool Upper>
void ChangeCase(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes text = Text(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  // Only ASCII letters change, as upper and lower case lie 32 apart there; bytes from 0x80 on stay
  // as they are.
  for (char& c : text)
  {
    if (Upper && c >= 'a' && c <= 'z')
      c -= 32;
    else if (!Upper && c >= 'A' && c <= 'Z')
      c += 32;
  }
  PushBytes(p, st, text);
}

void MixCase(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes text = Text(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  text.resize(strlen(text.c_str())); // the NUL-terminated copy
  // XfmMixCase works in place on the NUL-terminated text, so the copy is first cut at its first
  // NUL.
  XfmMixCase(&text[0]);
  PushBytes(p, st, Bytes(text.c_str()));
}

// ---- Substitution and extraction

void Translate(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes text = Text(p, 0, argc, st, d), from = Text(p, 1, argc, st, d), to = Text(p, 2, argc, st, d);
  XfmDiscardArgs(3, argc, st, d);
  for (char& c : text)
  {
    // Each byte is looked up once by its first place in from, so a replacement is not translated
    // again: with from "ab" and to "ba", "aab" gives "bba". A byte whose place lies beyond the end
    // of to stays unchanged.
    size_t at = from.find(c);
    if (at != Bytes::npos && at < to.size())
      c = to[at];
  }
  PushBytes(p, st, text);
}

void Replace(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes text = Text(p, 0, argc, st, d), old = Text(p, 1, argc, st, d), with = Text(p, 2, argc, st, d);
  XfmDiscardArgs(3, argc, st, d);
  // The search needs a non-empty old text: an empty one would match at every position without
  // moving on.
  if (text.empty() || old.empty() || old.size() > text.size())
  {
    PushBytes(p, st, text);
    return;
  }
  Bytes out;
  size_t from = 0;
  for (size_t at = text.find(old); at != Bytes::npos; at = text.find(old, from))
  {
    // Copies the stretch before the match, then the replacement. The search goes on in the
    // original text after the match, so inserted text is not searched: "aaa" with "aa" replaced by
    // "b" gives "ba".
    out.append(text, from, at - from);
    out += with;
    from = at + old.size();
    // Tested after every replacement, so a growing result is refused before it gets far past the
    // limit.
    if (!ResultFits(p, static_cast<int64_t>(out.size())))
      return;
  }
  out.append(text, from, Bytes::npos);
  PushBytes(p, st, out);
}

// Keeps the bytes that are (keep) or are not (strip) in the set.
template <bool Keep>
void FilterBytes(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes text = Text(p, 0, argc, st, d), set = Text(p, 1, argc, st, d);
  XfmDiscardArgs(2, argc, st, d);
  // An empty set keeps nothing and strips nothing. Otherwise, for "banana" and the set "an",
  // keeping gives "anana" and stripping gives "b".
  if (text.empty() || set.empty())
  {
    PushBytes(p, st, Keep ? Bytes() : text);
    return;
  }
  Bytes out;
  for (char c : text)
    if ((set.find(c) != Bytes::npos) == Keep)
      out += c;
  PushBytes(p, st, out);
}

void Insert(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes text = Text(p, 0, argc, st, d), insertion = Text(p, 1, argc, st, d);
  int64_t position = Integer(p, 2, argc, st, d);
  XfmDiscardArgs(3, argc, st, d);
  // A position outside the text is moved to the nearer end, so std::string::insert gets a valid
  // one.
  if (position < 0)
    position = 0;
  if (position > static_cast<int64_t>(text.size()))
    position = static_cast<int64_t>(text.size());
  if (!ResultFits(p, static_cast<int64_t>(text.size()) + static_cast<int64_t>(insertion.size())))
    return;
  text.insert(static_cast<size_t>(position), insertion);
  PushBytes(p, st, text);
}

// Gives the field with a zero-based number: field 1 of "a,b,c" is "b". A negative number or one
// past the last field gives an empty string.
void Element(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int32_t number = Integer(p, 0, argc, st, d);
  Bytes separator = Text(p, 1, argc, st, d), list = Text(p, 2, argc, st, d);
  XfmDiscardArgs(3, argc, st, d);
  Bytes field;
  if (number >= 0 && !separator.empty() && !list.empty())
  {
    size_t start = 0;
    int32_t index = 0;
    for (;;)
    {
      // Only the first byte of the separator counts. Two in a row enclose an empty field that has
      // a number of its own.
      size_t end = list.find(separator[0], start);
      if (index == number)
      {
        field = list.substr(start, end == Bytes::npos ? Bytes::npos : end - start);
        break;
      }
      if (end == Bytes::npos)
        break;
      start = end + 1;
      index++;
    }
  }
  PushBytes(p, st, field);
}

void Repeat(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes text = Text(p, 0, argc, st, d);
  int64_t count = Integer(p, 1, argc, st, d);
  XfmDiscardArgs(2, argc, st, d);
  Bytes out;
  if (count > 0 && !text.empty())
  {
    // The product is formed in 64 bits: 2,000,000,000 copies of 3 bytes are 6,000,000,000, which
    // 32 bits could not hold. The test comes before any memory is reserved.
    if (!ResultFits(p, count * static_cast<int64_t>(text.size())))
      return;
    out.reserve(count * text.size());
    for (int64_t i = 0; i < count; i++)
      out += text;
  }
  PushBytes(p, st, out);
}

// SPACE and ZEROSTRING: count copies of one byte.
template <char Fill>
void FillBytes(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int64_t count = Integer(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  // Tested before the string is built; a zero or negative count gives an empty string.
  if (count > 0 && !ResultFits(p, count))
    return;
  PushBytes(p, st, Bytes(count > 0 ? static_cast<size_t>(count) : 0, Fill));
}

// ---- Word wrapping

void DropTrailingBlanks(Bytes& out, size_t lineStart)
{
  while (out.size() > lineStart && out.back() == ' ')
    out.pop_back();
}

// Copies byte by byte into out and breaks a line once it has width bytes. The break goes to a
// blank already written, so out is changed after the fact and lineStart marks how far back that
// may reach.
Bytes WrapWords(const Bytes& input, bool keepLineFeeds, int width)
{
  Bytes text;
  for (char c : input)
    if (c != '\r')
      text += c;
  Bytes out;
  size_t lineStart = 0; // where the current output line begins
  int lineLength = 0;
  size_t n = text.size();
  for (size_t i = 0; i < n; i++)
  {
    char c = text[i];
    if (c == '\n')
    {
      char next = i + 1 < n ? text[i + 1] : 0;
      // A single line feed inside a paragraph becomes a blank when line feeds are not kept. It
      // stays a break before a tab, a blank or another line feed, or with fewer than two bytes
      // after it: "ab\ncd" joins to "ab cd", "ab\n\ncd" does not.
      bool joins = !keepLineFeeds && i + 2 < n && next != '\t' && next != '\n' && next != ' ';
      if (!joins)
      {
        DropTrailingBlanks(out, lineStart);
        out += '\n';
        // Copies the rest of a run of line feeds here, so blank lines survive and none of them is
        // judged again as a join.
        while (i + 1 < n && text[i + 1] == '\n')
        {
          out += '\n';
          i++;
        }
        lineStart = out.size();
        lineLength = 0;
        continue;
      }
      c = ' ';
    }
    if (lineLength < width)
    {
      out += c;
      lineLength++;
      continue;
    }
    // The line is full and the next byte is a blank, so the blank itself becomes the break and is
    // not carried to the next line.
    if (c == ' ')
    {
      DropTrailingBlanks(out, lineStart);
      out += '\n';
      lineStart = out.size();
      lineLength = 0;
      continue;
    }
    // The full line ends inside a word, so its last blank turns into the break. With width 5, "ab
    // cdef" reaches "ab cd"; at "e" the blank becomes a line feed and "cde" starts the new line
    // with length 3.
    size_t blank = out.rfind(' ');
    if (blank != Bytes::npos && blank >= lineStart)
    {
      out[blank] = '\n';
      lineStart = blank + 1;
      out += c;
      lineLength = static_cast<int>(out.size() - lineStart);
      continue;
    }
    // A word longer than the width stays whole.
    out += c;
    lineLength = 0;
  }
  // The result ends in exactly one line feed, whatever the input had; an empty input gives a
  // single line feed.
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  out += '\n';
  return out;
}

void WordWrap(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes text = Text(p, 0, argc, st, d);
  int32_t keep = argc > 1 ? Integer(p, 1, argc, st, d) : 1;
  int32_t width = argc > 2 ? Integer(p, 2, argc, st, d) : 80;
  XfmDiscardArgs(3, argc, st, d);
  // A width below 5, negative ones included, falls back to the default of 80.
  if (width < 5)
    width = 80;
  PushBytes(p, st, WrapWords(text, keep != 0, width));
}

// ---- Bytes and integers

void Char(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int32_t code = Integer(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  // Only the low 8 bits count: 321 gives the byte 65, and -1 gives 0xFF.
  PushBytes(p, st, Bytes(1, static_cast<char>(code & 0xFF)));
}

void IChar(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes text = Text(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  // The byte is read as unsigned, so 0xE9 gives 233. An empty string gives 0, just as a leading
  // NUL does.
  st.PushI(text.empty() ? 0 : static_cast<unsigned char>(text[0]));
}

// 0 or less means 1, 1 and 2 stay, more than 2 means 4.
int IntegerSize(int32_t size)
{
  if (size <= 1)
    return 1;
  return size == 2 ? 2 : 4;
}

template <bool BigEndian>
void SetInt(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  uint32_t value = static_cast<uint32_t>(Integer(p, 0, argc, st, d));
  int size = IntegerSize(argc > 1 ? Integer(p, 1, argc, st, d) : 4);
  XfmDiscardArgs(2, argc, st, d);
  Bytes out(size, '\0');
  // Takes the bytes from the lowest up and places them from the front or the back. 0x01020304 in 2
  // bytes gives 04 03 in little-endian and 03 04 in big-endian order; the higher bytes are
  // dropped.
  for (int i = 0; i < size; i++)
    out[BigEndian ? size - 1 - i : i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  PushBytes(p, st, out);
}

template <bool BigEndian>
void GetInt(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes text = Text(p, 0, argc, st, d);
  int size = IntegerSize(argc > 1 ? Integer(p, 1, argc, st, d) : 4);
  int64_t offset = argc > 2 ? Integer(p, 2, argc, st, d) : 0;
  XfmDiscardArgs(3, argc, st, d);
  if (offset < 0)
    offset = 0;
  int64_t left = static_cast<int64_t>(text.size()) - offset;
  // Too few bytes reduce the size to one that can be read: 3 left of 4 wanted reads 2, and an
  // offset at or past the end reads none and gives 0.
  if (left < size)
    size = left <= 0 ? 0 : left >= 2 ? 2 : 1;
  uint32_t value = 0;
  for (int i = 0; i < size; i++)
  {
    uint32_t byte = static_cast<unsigned char>(text[offset + i]);
    value |= byte << (8 * (BigEndian ? size - 1 - i : i));
  }
  int32_t result = static_cast<int32_t>(value);
  // Short little-endian values are sign-extended and big-endian ones are not. The bytes FF FE give
  // -257 in little-endian order but 65534 in big-endian order.
  if (!BigEndian && size == 1)
    result = static_cast<int8_t>(value);
  else if (!BigEndian && size == 2)
    result = static_cast<int16_t>(value);
  st.PushI(result);
}

// Returns only the chosen stretch in reverse order, not the rest of the text: 3 bytes from offset
// 1 of "abcdef" give "dcb".
void ByteSwap(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes text = Text(p, 0, argc, st, d);
  int64_t count = argc > 1 ? Integer(p, 1, argc, st, d) : static_cast<int64_t>(text.size());
  int64_t offset = argc > 2 ? Integer(p, 2, argc, st, d) : 0;
  XfmDiscardArgs(3, argc, st, d);
  if (offset < 0)
    offset = 0;
  int64_t left = static_cast<int64_t>(text.size()) - offset;
  // Limits the count to the bytes after the offset, which keeps the iterators below inside the
  // text. A negative count or an offset past the end gives an empty string.
  if (count > left)
    count = left;
  Bytes out;
  if (count > 0)
    out.assign(text.rend() - offset - count, text.rend() - offset);
  PushBytes(p, st, out);
}

void ZeroExtend(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes text = Text(p, 0, argc, st, d);
  int64_t length = Integer(p, 1, argc, st, d);
  XfmDiscardArgs(2, argc, st, d);
  // Only lengthens: a length at or below the present size leaves the text as it is.
  if (length > static_cast<int64_t>(text.size()))
  {
    if (!ResultFits(p, length))
      return;
    text.resize(static_cast<size_t>(length), '\0');
  }
  PushBytes(p, st, text);
}

void NullEncode(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes text = Text(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  char* encoded = XfmNullEncode(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
  if (!encoded)
  {
    p->runtime->FatalError(p, "Not enough memory for string");
    return;
  }
  // Hands the encoded buffer over to the stack, so it must not be freed or used here afterwards.
  XfmPushStringOwned(st, encoded);
}

void NullDecode(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes text = Text(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  text.resize(strlen(text.c_str())); // the NUL-terminated copy
  // Decodes in place and gives the new length. The length is needed because decoded bytes may
  // include NUL, where strlen would stop.
  int length = XfmNullDecode(&text[0]);
  PushBytes(p, st, text.substr(0, length));
}

// ---- Macro expansion

void CollectMessage(void* user, const char* text)
{
  XfmTextBuffer* messages = static_cast<XfmTextBuffer*>(user);
  messages->AppendText(text);
  messages->AppendChar('\n');
}

void ExpandMacros(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Bytes text = Text(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  text.resize(strlen(text.c_str()));
  XfmTextBuffer result, messages;
  {
    XfmSourceReader reader;
    reader.AddText(text.c_str());
    reader.SetErrorCallback(&messages, CollectMessage);
    char folder[5220];
    if (getcwd(folder, sizeof folder))
      reader.SetIncludeDirectory(folder);
    reader.SetSearchPath(XfmRunTimeIncludePath().c_str());
    // The reader expands while it is read, and a 0 ends its text. A failed buffer stops the loop
    // early.
    for (int c = reader.NextChar(); c != 0 && !result.failed; c = reader.NextChar())
      result.AppendChar(c);
  }
  // A failure of either buffer discards both, so no partial expansion is pushed.
  if (result.failed || messages.failed)
  {
    result.Free();
    messages.Free();
    p->runtime->FatalError(p, "Not enough memory for string");
    return;
  }
  PushBytes(p, st, Bytes(result.text ? result.text : "", result.length));
  // With more than one argument the collected messages are pushed as a second result, above the
  // expanded text. Without it they are dropped.
  if (argc > 1)
    PushBytes(p, st, Bytes(messages.text ? messages.text : "", messages.length));
  result.Free();
  messages.Free();
}
} // namespace

void XfmInstallStringBuiltins()
{
  XfmRegisterBuiltin(35, StrCmp);
  XfmRegisterBuiltin(36, Trim);
  XfmRegisterBuiltin(37, StrLen);
  XfmRegisterBuiltin(38, Repeat);
  XfmRegisterBuiltin(39, Locate);
  XfmRegisterBuiltin(41, ChangeCase<true>);
  XfmRegisterBuiltin(42, ChangeCase<false>);
  XfmRegisterBuiltin(43, Char);
  XfmRegisterBuiltin(44, IChar);
  XfmRegisterBuiltin(45, IsClass<ClassAlnum>);
  XfmRegisterBuiltin(46, IsClass<ClassAlpha>);
  XfmRegisterBuiltin(47, IsClass<ClassCntrl>);
  XfmRegisterBuiltin(48, IsClass<ClassDigit>);
  XfmRegisterBuiltin(49, IsClass<ClassGraph>);
  XfmRegisterBuiltin(50, IsClass<ClassLower>);
  XfmRegisterBuiltin(51, IsClass<ClassPrint>);
  XfmRegisterBuiltin(52, IsClass<ClassPunct>);
  XfmRegisterBuiltin(53, IsClass<ClassSpace>);
  XfmRegisterBuiltin(54, IsClass<ClassUpper>);
  XfmRegisterBuiltin(55, IsClass<ClassXdigit>);
  XfmRegisterBuiltin(56, Insert);
  XfmRegisterBuiltin(57, Element);
  XfmRegisterBuiltin(58, Validate);
  // This instance strips the bytes of the set; the one registered under 239 keeps them.
  XfmRegisterBuiltin(59, FilterBytes<false>);
  XfmRegisterBuiltin(100, RLocate);
  XfmRegisterBuiltin(101, FillBytes<' '>);
  XfmRegisterBuiltin(224, MixCase);
  XfmRegisterBuiltin(232, Translate);
  XfmRegisterBuiltin(941, Replace);
  XfmRegisterBuiltin(238, PatMatch);
  XfmRegisterBuiltin(239, FilterBytes<true>);
  XfmRegisterBuiltin(371, WordWrap);
  XfmRegisterBuiltin(372, StrCount);
  XfmRegisterBuiltin(389, CleanSpaces);
  // In these four, the template argument false selects little-endian and true big-endian order.
  XfmRegisterBuiltin(979, SetInt<false>);
  XfmRegisterBuiltin(980, GetInt<false>);
  XfmRegisterBuiltin(981, SetInt<true>);
  XfmRegisterBuiltin(982, GetInt<true>);
  XfmRegisterBuiltin(983, ByteSwap);
  XfmRegisterBuiltin(984, FillBytes<'\0'>);
  XfmRegisterBuiltin(985, ZeroExtend);
  XfmRegisterBuiltin(1002, ExpandMacros);
  XfmRegisterBuiltin(1013, NullEncode);
  XfmRegisterBuiltin(1014, NullDecode);
}
