// Source lines and tokens of the nonlinear regression modelling language.
//
// The program text is cut into source lines at ';' and line feeds; each
// line gets a number and may be listed. The lexer turns characters into
// tokens; keywords are matched without regard to case.
#pragma once

#include <string>
#include <vector>

namespace WESKOlib
{
// One source line as read, numbered from 1.
struct WeskoLine
{
  int number = 0;   // line number
  std::string text; // the line without its line end
};

// Token types; the numbers are the language's own.
namespace TokenType
{
const int Identifier = 1, Number = 2, String = 4, Semicolon = 6, EndOfText = 7, Plus = 8,
          Minus = 9, Slash = 10, Power = 11, Percent = 12, LeftParen = 13, RightParen = 14,
          LeftBrace = 15, RightBrace = 16, Star = 17, AndAnd = 18, OrOr = 19, NotEqual = 20,
          Not = 21, GreaterEqual = 22, Greater = 23, LessEqual = 24, Less = 25, EqualEqual = 26,
          Assign = 27, Comma = 28, PlusAssign = 29, StarAssign = 30, SlashAssign = 31,
          MinusAssign = 32, Keyword = 33, PlusPlus = 34, MinusMinus = 35, LeftBracket = 36,
          RightBracket = 37, Question = 38, Colon = 39;
}

struct WeskoToken
{
  int type = 0;          // TokenType
  int keyword = 0;       // keyword code when type is Keyword
  double value = 0;      // number value
  std::string text;      // identifier, keyword or string text
  int line = 0;          // index into the line list, -1 for none
};

// The keyword code of text (any case), or 0.
int FindKeyword(const std::string& text);
// The number of entries of the keyword table.
int KeywordCount();

// Reads one number in the language's syntax (digits, one decimal point,
// ':' groups of sixty, exponent after E/e/D/d) starting at text[*pos].
// Returns false when a second decimal point was met (value 0, *pos just
// past that point).
bool ScanNumber(const char* text, size_t* pos, double* value);

// Adds "." and ext to a file name that has no dot in its last component;
// the extension is upper case when the name ends in an upper-case letter.
// A stored '\' is read as '/'.
std::string AddDefaultExtension(std::string name, const char* ext);
} // namespace WESKOlib
