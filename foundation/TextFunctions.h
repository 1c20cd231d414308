// Small functions on NUL-terminated single-byte texts: bounded copies,
// case-insensitive search, trimming, tab expansion and word wrapping of
// report text for printing.
//
// Texts these functions hand out on the heap are allocated with malloc; the
// caller frees them with free().
#pragma once

#include <cstdarg>
#include <string>

// printf into a string that grows to fit; empty on a format error.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* format, va_list args);

// text with every CR dropped and every LF written as CR LF.
std::string ToCrLfLineEnds(const std::string& text);

// The value of the option `name` in a command-line argument "-name=value"
// (the name without regard to case), or null when the argument is not it.
const char* CommandOptionValue(const char* argument, const char* name);

// The number of floating-point conversions (e, f or g in either case, with
// flags, width, precision and an optional 'l') in a printf format, not
// counting "%%"; -1 when it holds any other conversion, or a width or
// precision above 9,999 (which would take endless time or memory), so that
// a format taken from outside can safely be given doubles only.
int CountFloatingConversions(const std::string& format);

// Copies at most size - 1 characters of src and always ends dst with a NUL
// (nothing when size <= 0). Returns dst.
const char* CopyStringBounded(char* dst, const char* src, int size);

// Appends at most size - strlen(dst) - 1 characters of src to dst (a buffer of
// size bytes) and ends it with a NUL. Returns dst.
const char* AppendStringBounded(char* dst, const char* src, int size);

// Copies src to `at`, inside the buffer of size bytes that starts at
// bufferStart, without passing its end; ends it with a NUL and returns the
// new end.
char* AppendAtBounded(char* bufferStart, char* at, const char* src, int size);

// First position in text where pattern matches without regard to case
// (ASCII letters); null when there is none. An empty pattern matches at the
// start.
char* FindSubstringNoCase(char* text, const char* pattern);
const char* FindSubstringNoCase(const char* text, const char* pattern);

// Removes, in place, leading and trailing blanks and control characters
// (codes 1..32); bytes of 128 and above are text. Returns the end of the text.
char* TrimWhitespace(char* text);

// A text without tabs comes back as it is. Otherwise a new heap text is
// returned in which every tab becomes blanks up to the next column that is a
// multiple of 4 (columns restart after CR or LF), and text, which must have
// come from malloc, is freed.
const char* ExpandTabs(char* text);

// Wraps text to width columns (at least 20) for printing and returns a new
// heap text ending in one line end. With keepPrefix, the run of blanks and ">"
// at the start of a line (at most 7 characters) is repeated at the start of
// its continuation lines; without it, single line ends inside a paragraph are
// joined and the paragraph reflowed. crlf writes CR LF line ends, else LF.
char* WordWrapWithPrefix(const char* text, int width, bool keepPrefix, bool crlf);

// The same without prefixes: keepLineBreaks keeps every line end, otherwise
// paragraphs are reflowed.
char* WordWrap(const char* text, int width, bool keepLineBreaks, bool crlf);
