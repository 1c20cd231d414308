// Reading the preprocessed text line by line and cutting it into tokens:
// names and keywords, numbers, pooled string literals, operators.
#include "xfm/compiler/XfmCompilerState.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace
{
// Several words may share a code: int and integer, real and double, proto and prototype.
struct KeywordRow
{
  const char* word;
  int code;
};

// The size must match the rows. A larger number would add rows with a null word, which ScanName
// would hand to strcasecmp. The order of the rows does not matter.
const KeywordRow keywordTable[33] = {
  {"auto", XfmKwAuto}, {"break", XfmKwBreak}, {"case", XfmKwCase}, {"const", XfmKwConst},
  {"continue", XfmKwContinue}, {"default", XfmKwDefault}, {"do", XfmKwDo}, {"double", XfmKwReal},
  {"else", XfmKwElse}, {"extern", XfmKwExtern}, {"for", XfmKwFor}, {"goto", XfmKwGoto}, {"if", XfmKwIf},
  {"int", XfmKwInt}, {"integer", XfmKwInt}, {"loadwith", XfmKwLoadWith}, {"long", XfmKwLong},
  {"loop", XfmKwLoop}, {"proto", XfmKwPrototype}, {"prototype", XfmKwPrototype}, {"real", XfmKwReal},
  {"register", XfmKwRegister}, {"return", XfmKwReturn}, {"short", XfmKwShort}, {"signed", XfmKwSigned},
  {"static", XfmKwStatic}, {"stop", XfmKwStop}, {"string", XfmKwString}, {"switch", XfmKwSwitch},
  {"unsigned", XfmKwUnsigned}, {"void", XfmKwVoid}, {"volatile", XfmKwVolatile}, {"while", XfmKwWhile},
};

// Longer lines are still read to their end; ReadLine drops the characters beyond this length.
const size_t MaxLineLength = 999;
const int MaxWord = 61;

bool IsNameStart(int c)
{
  // The limit of 128 keeps letters of the current locale's upper half out of names. A '#' counts
  // as a letter.
  return (c < 128 && isalpha(c)) || c == '_' || c == '#';
}

bool IsNamePart(int c)
{
  return IsNameStart(c) || (c >= '0' && c <= '9');
}

bool IsWhite(int c)
{
  // Includes 0, which NextChar returns at the end of a line, so line ends separate tokens like
  // blanks do.
  return c == ' ' || c == '\t' || c == 12 || c == 26 || c == 0;
}

int HexValue(int c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Tabs expanded to the next multiple of 8 columns.
std::string ExpandTabs(const std::string& text)
{
  // The column is the length of the output so far: "ab" and a tab give six spaces, and a tab
  // already at a multiple of 8 gives a full eight.
  std::string out;
  for (char c : text)
  {
    if (c == '\t')
      do
        out += ' ';
      while (out.size() % 8 != 0);
    else
      out += c;
  }
  return out;
}

// The escapes of a literal's text as read between its quotes.
std::string ProcessEscapes(const std::string& raw)
{
  std::string out;
  for (size_t i = 0; i < raw.size(); i++)
  {
    char c = raw[i];
    // A lone backslash at the very end has nothing to escape and is kept.
    if (c != '\\' || i + 1 >= raw.size())
    {
      out += c;
      continue;
    }
    char e = raw[++i];
    switch (e)
    {
    case 'a': out += '\a'; break;
    case 'b': out += '\b'; break;
    case 'e': out += (char)27; break;
    case 'f': out += '\f'; break;
    case 'n': out += '\n'; break;
    case 'r': out += '\r'; break;
    case 't': out += '\t'; break;
    case 'v': out += '\v'; break;
    case 'x':
    {
      int value = 0, digits = 0;
      // Takes up to three hex digits and keeps the low 8 bits: \x141 is 0x141, stored as 0x41.
      // With no digit at all the x stands for itself.
      while (digits < 3 && i + 1 < raw.size() && HexValue((unsigned char)raw[i + 1]) >= 0)
      {
        value = value * 16 + HexValue((unsigned char)raw[++i]);
        digits++;
      }
      if (digits == 0)
        out += 'x';
      else
        out += (char)(value & 0xff);
      break;
    }
    default:
      if (e >= '0' && e <= '7')
      {
        // Up to three octal digits in all, the first already read: \101 is 65, and \777 is 511,
        // cut to 255.
        int value = e - '0';
        for (int digits = 0; digits < 2 && i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '7'; digits++)
          value = value * 8 + (raw[++i] - '0');
        out += (char)(value & 0xff);
      }
      else
        out += e; // \" \' \\ and any other character stand for themselves
    }
  }
  return out;
}
} // namespace

bool XfmCompilerState::ReadLine()
{
  if (textEnded || !reader)
    return false;
  std::string text;
  bool any = false, ended = false;
  for (;;)
  {
    int c = reader->NextChar();
    // A byte of 255 ends the text just as 0 or a negative result does.
    if (c <= 0 || c == 255)
    {
      ended = true;
      break;
    }
    any = true;
    if (c == '\n')
      break;
    if (c == '\r')
      continue;
    if (text.size() < MaxLineLength)
      text += (char)c;
  }
  // A last line without a newline is still delivered; the flag makes the next call return false.
  if (ended)
    textEnded = true;
  if (!any)
    return false;
  XfmSourceLine line;
  line.fileNumber = fileNumber;
  line.lineNumber = lineNumber;
  line.text = text;
  // Lines are kept because a token's line is an index into this list, not a line number. The file
  // and line number are looked up through it, as for an unclosed comment.
  lines.push_back(line);
  currentLine = (int)lines.size() - 1;
  if ((flags & XfmCompileEcho) && listingFunction)
  {
    char head[32];
    snprintf(head, sizeof head, "%4d: ", lineNumber);
    Listing(head + ExpandTabs(text));
  }
  lineBuffer = text;
  linePosition = 0;
  return true;
}

// The next character of the current line; 0 at the end of a line, -1 at
// the end of the text.
int XfmCompilerState::NextChar()
{
  // The next line is fetched when a character of it is wanted, not when the previous one ends, so
  // currentLine still names the line of the token just finished.
  if (needLine)
  {
    if (aborted || !ReadLine())
      return -1;
    needLine = false;
  }
  if (linePosition >= lineBuffer.size())
  {
    // One past the end marks that the closing 0 has been handed out. For "ab" the position goes
    // from 2 to 3, and UnreadChar recognises the 3 and takes it back to 2.
    linePosition = lineBuffer.size() + 1;
    needLine = true;
    return 0;
  }
  return (unsigned char)lineBuffer[linePosition++];
}

void XfmCompilerState::UnreadChar(int c)
{
  if (c < 0)
    return;
  // Giving back an end of line also cancels the pending read; otherwise the next call would skip
  // to the following line without returning the 0 again.
  if (needLine && linePosition == lineBuffer.size() + 1)
    needLine = false;
  if (linePosition > 0)
    linePosition--;
}

bool XfmCompilerState::IsKeyword(const XfmToken& token, int keyword) const
{
  return token.tokenClass == XfmTokKeyword && token.keyword == keyword;
}

void XfmCompilerState::PushBack(const XfmToken& token)
{
  if (token.tokenClass == XfmTokNone)
  {
    Internal("Attempt to push bad li entry");
    return;
  }
  // A stack: the token pushed last is read first, so several tokens must be pushed back in reverse
  // source order.
  pushedBack.push_back(token);
}

XfmToken XfmCompilerState::PeekToken()
{
  XfmToken token = XfmScanToken();
  PushBack(token);
  return token;
}

int XfmCompilerState::PoolString(const std::string& text)
{
  // Equal texts share a number within one pool. The function's pool and the global one both count
  // from 0, so the same number can mean different strings.
  std::vector<XfmStringConstant>& pool = function ? function->strings : globalStrings;
  for (const XfmStringConstant& known : pool)
    if (known.text == text)
      return known.number;
  XfmStringConstant added;
  added.number = (int)pool.size();
  added.text = text;
  pool.push_back(added);
  return added.number;
}

void XfmCompilerState::ScanName(XfmToken& token, int first)
{
  std::string word(1, (char)first);
  int c;
  // The 0 at a line end is not a name character, so a word cannot run on into the next line.
  while (IsNamePart(c = NextChar()))
    word += (char)c;
  UnreadChar(c);
  // The whole word has been consumed by now, so the surplus does not turn into a second token.
  // Long names that agree in their first 61 characters become the same name.
  if ((int)word.size() > MaxWord)
  {
    word.resize(MaxWord);
    ErrorAt(token.line, "Word exceeds %d characters: %s", MaxWord, word.c_str());
  }
  token.text = word;
  token.tokenClass = XfmTokName;
  // Keywords match in any letter case. The text stays as written, for names and keywords alike.
  for (const KeywordRow& row : keywordTable)
    if (strcasecmp(row.word, word.c_str()) == 0)
    {
      token.tokenClass = XfmTokKeyword;
      token.keyword = row.code;
      break;
    }
}

void XfmCompilerState::ScanNumber(XfmToken& token, int first)
{
  int c;
  if (first == '0' && linePosition < lineBuffer.size() && (lineBuffer[linePosition] == 'x' || lineBuffer[linePosition] == 'X'))
  {
    NextChar();
    // Unsigned arithmetic wraps, so the low 32 bits survive: 0xFFFFFFFF becomes -1, in the real
    // value as well.
    uint32_t value = 0;
    while ((c = NextChar()) >= 0 && HexValue(c) >= 0)
      value = value * 16 + (uint32_t)HexValue(c);
    if (c != 'L' && c != 'l')
      UnreadChar(c);
    token.tokenClass = XfmTokInteger;
    token.integerValue = (int32_t)value;
    token.realValue = (double)(int32_t)value;
    return;
  }
  // Digits before and after the point are gathered into one whole number and scaled at the end.
  // 2.5e-1 gives whole 25, one digit after the point and exponent -1, hence 25 / 10^2 = 0.25.
  double whole = 0;
  int afterPoint = 0;
  bool point = false, invalid = false;
  c = first;
  for (;; c = NextChar())
  {
    if (c >= '0' && c <= '9')
    {
      whole = whole * 10 + (c - '0');
      if (point)
        afterPoint++;
    }
    else if (c == '.')
    {
      // Scanning goes on after a second point, so that 1.2.3 yields one message and one token.
      if (point)
        invalid = true;
      point = true;
    }
    else
      break;
  }
  long exponent = 0;
  if (c == 'e' || c == 'E' || c == 'd' || c == 'D')
  {
    // An exponent needs digits, after an optional sign.
    size_t at = linePosition;
    // Looks ahead without consuming: if no digit follows, the letter is given back and starts the
    // next token.
    if (at < lineBuffer.size() && (lineBuffer[at] == '+' || lineBuffer[at] == '-'))
      at++;
    if (at < lineBuffer.size() && isdigit((unsigned char)lineBuffer[at]))
    {
      bool negative = lineBuffer[linePosition] == '-';
      linePosition = at;
      // Further digits are read but no longer added once the exponent reaches 100000, which keeps
      // it from overflowing.
      while ((c = NextChar()) >= '0' && c <= '9')
        if (exponent < 100000)
          exponent = exponent * 10 + (c - '0');
      if (negative)
        exponent = -exponent;
    }
  }
  if (c != 'L' && c != 'l')
    UnreadChar(c);
  if (invalid)
    ErrorAt(token.line, "Invalid number");
  exponent -= afterPoint;
  double value = whole;
  if (exponent > 0)
    value *= pow(10.0, (double)exponent);
  else if (exponent < 0)
    value /= pow(10.0, (double)-exponent);
  // The point alone decides the class: 1e3 is an integer constant of 1000, 1.0e3 a real one.
  token.tokenClass = point ? XfmTokReal : XfmTokInteger;
  token.realValue = value;
  // Converting an out-of-range double to an integer is undefined, so the value is clamped:
  // 3000000000 gives 2147483647, while realValue keeps the full number.
  if (value >= 2147483647.0)
    token.integerValue = 2147483647;
  else if (value <= -2147483648.0)
    token.integerValue = INT32_MIN;
  else
    token.integerValue = (int32_t)value;
}

void XfmCompilerState::ScanString(XfmToken& token)
{
  std::string raw;
  bool closed = false;
  // Reads the line buffer directly, so a literal cannot continue on the next line. An unclosed one
  // takes the rest of the line and still becomes a string token.
  while (linePosition < lineBuffer.size())
  {
    char c = lineBuffer[linePosition++];
    if (c == '"')
    {
      closed = true;
      break;
    }
    raw += c;
    // The character after a backslash is copied along unseen, so that \" does not close the
    // literal. ProcessEscapes interprets the pair afterwards.
    if (c == '\\' && linePosition < lineBuffer.size())
      raw += lineBuffer[linePosition++];
  }
  if (!closed)
    ErrorAt(token.line, "Missing quote at end of string");
  token.tokenClass = XfmTokString;
  token.text = ProcessEscapes(raw);
  token.stringNumber = PoolString(token.text);
}

XfmToken XfmCompilerState::XfmScanToken()
{
  // Pushed-back tokens come first and keep the line they were scanned on.
  if (!pushedBack.empty())
  {
    XfmToken token = pushedBack.back();
    pushedBack.pop_back();
    return token;
  }
  XfmToken token;
  for (;;)
  {
    int c = NextChar();
    // Set again for each character, since NextChar may have moved to a new line while blanks were
    // skipped.
    token.line = currentLine;
    if (c < 0)
    {
      token.tokenClass = XfmTokEnd;
      return token;
    }
    if (IsWhite(c))
      continue;
    if (IsNameStart(c))
    {
      ScanName(token, c);
      return token;
    }
    // A point starts a number when a digit follows, as in .5; otherwise it is reported as an
    // invalid character.
    bool pointNumber = c == '.' && linePosition < lineBuffer.size() && isdigit((unsigned char)lineBuffer[linePosition]);
    if ((c >= '0' && c <= '9') || pointNumber)
    {
      ScanNumber(token, c);
      return token;
    }
    if (c == '"')
    {
      ScanString(token);
      return token;
    }
    // Peeks within the current line, so a two-character operator cannot be split over two lines.
    // The longer operator wins: x+++y reads as x, ++, +, y.
    int next = linePosition < lineBuffer.size() ? (unsigned char)lineBuffer[linePosition] : 0;
    int two = 0; // class of a two-character operator whose second character follows
    int one = 0;
    switch (c)
    {
    case ';': one = XfmTokSemicolon; break;
    case ',': one = XfmTokComma; break;
    case '(': one = XfmTokLeftParen; break;
    case ')': one = XfmTokRightParen; break;
    case '{': one = XfmTokLeftBrace; break;
    case '}': one = XfmTokRightBrace; break;
    case '[': one = XfmTokLeftBracket; break;
    case ']': one = XfmTokRightBracket; break;
    case ':': one = XfmTokColon; break;
    case '?': one = XfmTokQuestion; break;
    case '^': one = XfmTokPower; break;
    case '~': one = XfmTokTilde; break;
    case '+': one = XfmTokPlus; two = next == '=' ? XfmTokPlusAssign : next == '+' ? XfmTokIncrement : 0; break;
    case '-': one = XfmTokMinus; two = next == '=' ? XfmTokMinusAssign : next == '-' ? XfmTokDecrement : 0; break;
    case '*': one = XfmTokStar; two = next == '=' ? XfmTokStarAssign : next == '*' ? XfmTokPower : 0; break;
    case '%': one = XfmTokPercent; break;
    case '$': one = XfmTokDollar; two = next == '=' ? XfmTokDollarAssign : 0; break;
    case '=': one = XfmTokAssign; two = next == '=' ? XfmTokEqual : 0; break;
    case '!': one = XfmTokNot; two = next == '=' ? XfmTokNotEqual : 0; break;
    case '<': one = XfmTokLess; two = next == '=' ? XfmTokLessEqual : 0; break;
    case '>': one = XfmTokGreater; two = next == '=' ? XfmTokGreaterEqual : 0; break;
    case '&': one = XfmTokAmpersand; two = next == '&' ? XfmTokAndAnd : 0; break;
    case '|': one = XfmTokBar; two = next == '|' ? XfmTokOrOr : 0; break;
    case '/':
      if (next == '/')
      {
        // The rest of the line is a comment.
        linePosition = lineBuffer.size() + 1;
        needLine = true;
        continue;
      }
      if (next == '*')
      {
        linePosition++;
        // Saved because currentLine moves on while the comment is read, and the message names the
        // starting line.
        int startLine = currentLine;
        int previous = 0, d;
        // The 0 at a line end lands in previous, so a star at the end of one line and a slash at
        // the start of the next do not close the comment.
        while ((d = NextChar()) >= 0 && !(previous == '*' && d == '/'))
          previous = d;
        if (d < 0)
        {
          const XfmSourceLine& start = lines[startLine];
          std::string name = SourceNameOf(start.fileNumber);
          if (!name.empty())
            ErrorAt(currentLine, "Hit end of file while processing comment that started on line %d in %s",
                    start.lineNumber, name.c_str());
          else
            ErrorAt(currentLine, "Hit end of file while processing comment that started on line %d",
                    start.lineNumber);
          token.tokenClass = XfmTokEnd;
          return token;
        }
        continue;
      }
      one = XfmTokSlash;
      two = next == '=' ? XfmTokSlashAssign : 0;
      break;
    default:
      ErrorAt(currentLine, "Invalid character in program: %c (0x%02X)", c, c);
      continue;
    }
    if (two)
    {
      linePosition++;
      token.tokenClass = two;
    }
    else
      token.tokenClass = one;
    return token;
  }
}

void XfmCompilerState::SkipToSemicolon()
{
  // Works on tokens, so a semicolon inside a string or comment does not stop it. Pushed-back
  // tokens are read first, and the semicolon itself is consumed.
  for (;;)
  {
    XfmToken token = XfmScanToken();
    if (token.tokenClass == XfmTokSemicolon || token.tokenClass == XfmTokEnd)
      return;
  }
}
