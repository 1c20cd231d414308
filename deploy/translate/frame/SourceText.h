// Text helpers of the source translators: user texts (category texts,
// variable names, titles, paths) copied into generated C and C++ source are
// escaped for the place they land in, so any text yields code that compiles
// and means what the text says.
#pragma once

#include <string>

// Copies text into out (size bytes, always NUL-terminated, cut to fit) as the
// body of a C string literal: backslash, double quote and question mark get a
// backslash, control and non-ASCII bytes become three-digit octal escapes.
// Returns out.
char* EscapeStringLiteral(const char* text, char* out, int size);

// Copies text into out for the inside of a /* */ comment: a blank goes
// between '*' and '/' and between '/' and '*', so the text neither ends the
// comment nor opens a nested one; control characters become blanks.
// Returns out.
char* EscapeCommentText(const char* text, char* out, int size);

// Copies text into out with every character that is not a letter or digit
// replaced by '_' (generated names and include guards). Returns out.
char* MakeIdentifierText(const char* text, char* out, int size);

// The file name of path (the text after the last '/') in identifier form,
// with a leading '_' when it would start with a digit: include guards and
// the C++ class name. Returns out.
char* MakeFileNameIdentifier(const char* path, char* out, int size);

// True when the text holds an ASCII letter.
bool TextHasLetter(const char* text);

// A number as generated code writes it: FormatNumber with `digits`
// significant digits within `width` characters, when that text reads back as
// x; otherwise the shortest round-trip text of CodeNumber, so compiled code
// compares and adds exactly the value the system does.
std::string FormatCodeNumber(double x, int digits, int width);

// x in "%.15lg" style with the fewest significant digits (15, 16 or 17) whose
// text reads back as x: a value that already reads back at 15 digits keeps
// its text, any other gets the digits it needs. Non-finite values are written
// as "%.15lg" writes them.
std::string CodeNumber(double x);
