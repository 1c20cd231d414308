// Source lines, listing, tokens and compile-error lines of a program.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "nlsq/language/WeskoProgram.h"

namespace WESKOlib
{
namespace
{
// Characters past this limit are still read but dropped, so a longer piece ends at its own
// semicolon or line feed and the next one starts in the right place.
const size_t LineCapacity = 20000; // characters kept of one source line
// Names are cut to this length, so two names that agree in their first 30 characters mean the same
// symbol.
const size_t IdentifierLength = 30;
// Counted before escapes are decoded, so \n uses two of the 999.
const size_t StringLength = 999;

// The text of a line from its first non-blank, at most 70 characters.
std::string LineExcerpt(const std::string& text)
{
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos)
    return std::string();
  return text.substr(start, 70);
}
} // namespace

// Appends the formatted text to output, whatever its length; a formatting failure (n below 0) adds
// nothing.
void WeskoProgram::Printf(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  char buffer[600];
  va_list copy;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(copy, args);
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  // The returned length leaves out the terminating zero: 599 characters fit the buffer, 600 need
  // the larger string.
  if (n >= static_cast<int>(sizeof buffer))
  {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(&big[0], big.size(), format, copy);
    big.resize(static_cast<size_t>(n));
    output += big;
  }
  else if (n > 0)
    output += buffer;
  va_end(copy);
  va_end(args);
}

// Takes the next piece of the text ending after ';' or a line feed; pieces
// of nothing but blanks, semicolons and line feeds are skipped.
bool WeskoProgram::FetchLine()
{
  for (;;)
  {
    if (cursor >= source.size())
      return false;
    std::string piece;
    while (cursor < source.size())
    {
      char c = source[cursor++];
      if (c == '\r')
        continue;
      if (piece.size() < LineCapacity)
        piece += c;
      // The semicolon stays in the piece because ScanToken must still return it as a token; a line
      // feed is cut off below.
      if (c == ';' || c == '\n')
        break;
    }
    if (piece.find_first_not_of(" \t;\n") == std::string::npos)
      continue;
    size_t cut = piece.find('\n');
    if (cut != std::string::npos)
      piece.erase(cut);
    WeskoLine line;
    line.number = static_cast<int>(lines.size()) + 1;
    line.text = piece;
    lines.push_back(line);
    currentLine = static_cast<int>(lines.size()) - 1;
    linePos = 0;
    if (listing && !dataInline)
    {
      std::string expanded;
      for (char c : piece)
      {
        // A tab adds at least one blank and stops at the next multiple of 4: after "ab" it adds
        // two, after "abcd" four.
        if (c == '\t')
          do
            expanded += ' ';
          while (expanded.size() % 4 != 0);
        else
          expanded += c;
      }
      Printf("%4d: %s\n", line.number, expanded.c_str());
    }
    return true;
  }
}

// -1 at the end of the text; 0 at the end of a line or at "//".
int WeskoProgram::NextChar()
{
  // -2 marks the slot as empty, because 0 and -1 are real results of NextChar and can be pushed
  // back too.
  if (pushedChar != -2)
  {
    int c = pushedChar;
    pushedChar = -2;
    return c;
  }
  // The next line is fetched only on the call after the 0, so currentLine still names the finished
  // line while the caller handles its end. At the end of the text needLine stays set, and further
  // calls give -1 again.
  if (needLine)
  {
    if (!FetchLine())
      return -1;
    needLine = false;
  }
  const std::string& text = lines[currentLine].text;
  if (linePos >= text.size() || (text[linePos] == '/' && linePos + 1 < text.size() &&
                                 text[linePos + 1] == '/'))
  {
    needLine = true;
    return 0;
  }
  // The cast keeps bytes from 128 up positive, so none of them can be mistaken for -1.
  return static_cast<unsigned char>(text[linePos++]);
}

// There is one slot: a second push before the next read replaces the first character.
void WeskoProgram::PushBackChar(int c) { pushedChar = c; }

// Chooses the token by its first character. Most branches find the end of a token by reading one
// character too many and pushing it back, so the next call starts exactly after it.
WeskoToken WeskoProgram::ScanToken()
{
  WeskoToken token;
  int c;
  for (;;)
  {
    do
      c = NextChar();
    while (c == 0 || c == ' ' || c == '\t');
    // Set after the blanks are skipped, since that may have moved to a later line. It is an index
    // into lines, not a printed line number.
    token.line = currentLine;
    if (c == -1)
    {
      token.type = TokenType::EndOfText;
      return token;
    }
    if (c == '/')
    {
      int d = NextChar();
      if (d == '*')
      {
        // A block comment runs across lines; only the end of the text ends
        // it early, and that is a counted error.
        int startLine = lines[currentLine].number;
        int previous = 0;
        for (;;)
        {
          int e = NextChar();
          if (e == -1)
          {
            ReportError(-1, "Hit end of file while processing comment that started on line %d",
                        startLine);
            token.type = TokenType::EndOfText;
            return token;
          }
          if (previous == '*' && e == '/')
            break;
          previous = e;
        }
        continue;
      }
      if (d == '=')
        token.type = TokenType::SlashAssign;
      else
      {
        PushBackChar(d);
        token.type = TokenType::Slash;
      }
      return token;
    }
    break;
  }
  if (c >= 128)
  {
    Warning("Invalid character in program: %c (0x%02X)", c, c);
    return ScanToken();
  }
  if (std::isalpha(c) || c == '#' || c == '$' || c == '_')
  {
    std::string text;
    // Testing the range first keeps 0, -1 and bytes from 128 up away from isalnum; each of them
    // ends the name.
    while (c > 0 && c < 128 && (std::isalnum(c) || c == '#' || c == '$' || c == '_'))
    {
      if (text.size() < IdentifierLength)
        text += static_cast<char>(c);
      c = NextChar();
    }
    PushBackChar(c);
    token.text = text;
    token.keyword = FindKeyword(text);
    token.type = token.keyword != 0 ? TokenType::Keyword : TokenType::Identifier;
    return token;
  }
  if (c == '"')
  {
    std::string raw;
    for (;;)
    {
      int d = NextChar();
      // A string cannot run past the end of its line. The error is counted, but the text gathered
      // so far is still returned as a string token.
      if (d == 0 || d == -1)
      {
        if (d == -1)
          PushBackChar(d);
        ReportError(currentLine, "Missing quote at end of string");
        break;
      }
      if (d == '"')
      {
        // The quote replaces the backslash before it and the scan goes on: a\"b is gathered as
        // a"b.
        if (!raw.empty() && raw.back() == '\\')
        {
          raw.back() = '"';
          continue;
        }
        break;
      }
      if (raw.size() < StringLength)
        raw += static_cast<char>(d);
    }
    std::string text;
    for (size_t i = 0; i < raw.size(); i++)
    {
      if (raw[i] != '\\' || i + 1 >= raw.size())
      {
        text += raw[i];
        continue;
      }
      char e = raw[++i];
      switch (e)
      {
      case 'a': text += '\a'; break;
      case 'b': text += '\b'; break;
      case 'f': text += '\f'; break;
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 'x':
      {
        int v = 0, n = 0;
        // Takes at most three hexadecimal digits and keeps the low eight bits: \x41 gives 65,
        // \x1ff gives 255, and \x without a digit gives a zero byte.
        while (n < 3 && i + 1 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])))
        {
          char h = raw[++i];
          v = v * 16 + (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : std::tolower(h) - 'a' + 10);
          n++;
        }
        text += static_cast<char>(v & 0xff);
        break;
      }
      default: text += e; break;
      }
    }
    token.type = TokenType::String;
    token.text = text;
    return token;
  }
  if (std::isdigit(c) || c == '.')
  {
    if (c == '.')
    {
      // A point starts a number only if a digit follows, as in .5; the digit is pushed back for
      // the loop below to gather.
      int d = NextChar();
      PushBackChar(d);
      if (!(d > 0 && std::isdigit(d)))
      {
        Warning("Invalid character in program: %c (0x%02X)", c, c);
        return ScanToken();
      }
    }
    // Gather the number's characters, then read them with the shared rules.
    std::string text(1, static_cast<char>(c));
    bool point = c == '.';
    for (;;)
    {
      int d = NextChar();
      if (d > 0 && (std::isdigit(d) || d == ':' || (d == '.' && !point)))
      {
        point = point || d == '.';
        text += static_cast<char>(d);
      }
      else if (d == '.')
      {
        // The second point is consumed and the value is 0; in 1.2.3 the final 3 then becomes a
        // number of its own.
        Warning("Invalid number");
        token.type = TokenType::Number;
        token.value = 0;
        return token;
      }
      else if (d == 'e' || d == 'E' || d == 'd' || d == 'D')
      {
        // The four exponent letters are all written as e, so 1D-3 reaches ScanNumber as 1e-3.
        text += 'e';
        int s = NextChar();
        if (s == '+' || s == '-')
        {
          text += static_cast<char>(s);
          s = NextChar();
        }
        while (s > 0 && std::isdigit(s))
        {
          text += static_cast<char>(s);
          s = NextChar();
        }
        PushBackChar(s);
        break;
      }
      else
      {
        PushBackChar(d);
        break;
      }
    }
    size_t pos = 0;
    ScanNumber(text.c_str(), &pos, &token.value);
    token.type = TokenType::Number;
    return token;
  }
  // Consumes the next character only on a match, so several tries can follow one another on the
  // same character.
  auto follows = [&](int expected) {
    int d = NextChar();
    if (d == expected)
      return true;
    PushBackChar(d);
    return false;
  };
  switch (c)
  {
  case '%': token.type = TokenType::Percent; break;
  case '(': token.type = TokenType::LeftParen; break;
  case ')': token.type = TokenType::RightParen; break;
  case ',': token.type = TokenType::Comma; break;
  case ':': token.type = TokenType::Colon; break;
  case '?': token.type = TokenType::Question; break;
  case '[': token.type = TokenType::LeftBracket; break;
  case ']': token.type = TokenType::RightBracket; break;
  case '^': token.type = TokenType::Power; break;
  case '{': token.type = TokenType::LeftBrace; break;
  case '}': token.type = TokenType::RightBrace; break;
  case ';': token.type = TokenType::Semicolon; break;
  case '!': token.type = follows('=') ? TokenType::NotEqual : TokenType::Not; break;
  case '&':
    // A single & is warned about and then treated as &&; a single | below likewise becomes ||.
    if (!follows('&'))
      Warning("Invalid operator: &");
    token.type = TokenType::AndAnd;
    break;
  case '|':
    if (!follows('|'))
      Warning("Invalid operator: |");
    token.type = TokenType::OrOr;
    break;
  case '*':
    // Two stars give the same token as ^.
    token.type = follows('*') ? TokenType::Power
                 : follows('=') ? TokenType::StarAssign
                                : TokenType::Star;
    break;
  case '+':
    token.type = follows('=') ? TokenType::PlusAssign
                 : follows('+') ? TokenType::PlusPlus
                                : TokenType::Plus;
    break;
  case '-':
    token.type = follows('=') ? TokenType::MinusAssign
                 : follows('-') ? TokenType::MinusMinus
                                : TokenType::Minus;
    break;
  case '<': token.type = follows('=') ? TokenType::LessEqual : TokenType::Less; break;
  case '=': token.type = follows('=') ? TokenType::EqualEqual : TokenType::Assign; break;
  case '>': token.type = follows('=') ? TokenType::GreaterEqual : TokenType::Greater; break;
  case '`':
    // Unlike the other invalid characters, which are warned about and skipped, this one counts as
    // an error and yields a string token.
    ReportError(token.line, "Invalid character \"`\" in string. Missing quotes?");
    token.type = TokenType::String;
    token.text = "`";
    break;
  default:
    Warning("Invalid character in program: %c (0x%02X)", c, c);
    return ScanToken();
  }
  return token;
}

// Pushed-back tokens come first, the last one pushed before the others. The word #include is
// dropped in any letter case, but what follows it is returned as usual.
WeskoToken WeskoProgram::GetToken()
{
  for (;;)
  {
    WeskoToken token;
    if (!pushedTokens.empty())
    {
      token = pushedTokens.back();
      pushedTokens.pop_back();
    }
    else
      token = ScanToken();
    if (token.type == TokenType::Identifier && strcasecmp(token.text.c_str(), "#include") == 0)
      continue;
    return token;
  }
}

// Any number of tokens can wait here; push several back in reverse order to read them again in
// their first order.
void WeskoProgram::UngetToken(const WeskoToken& token) { pushedTokens.push_back(token); }

// The line is an index into lines; -1 prints the message without an excerpt. Each call raises
// errorCount.
void WeskoProgram::ReportError(int line, const char* format, ...)
{
  char message[600];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (line >= 0 && line < static_cast<int>(lines.size()))
    Printf("  %4d: %s\n", lines[line].number, LineExcerpt(lines[line].text).c_str());
  Printf("Error: %s\n", message);
  errorCount++;
}

// Lexical warnings are printed but not counted.
void WeskoProgram::Warning(const char* format, ...)
{
  char message[600];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  Printf("Error: %s\n", message);
}

// Counts one error without a message of its own, then discards tokens through the next semicolon.
void WeskoProgram::SkipStatement()
{
  errorCount++;
  for (;;)
  {
    WeskoToken token = GetToken();
    if (token.type == TokenType::Semicolon)
      return;
    if (token.type == TokenType::EndOfText)
    {
      // Put back so that the caller also sees the end of the text.
      UngetToken(token);
      return;
    }
  }
}

bool WeskoProgram::ExpectSemicolon(const WeskoToken& statement)
{
  WeskoToken token = GetToken();
  if (token.type == TokenType::Semicolon)
    return true;
  // The error names the line where the statement began, as the unexpected token may stand on a
  // later one. That token is put back and can open the next statement.
  ReportError(statement.line, "Missing semicolon at end of statement");
  UngetToken(token);
  return false;
}

// Searches from the newest symbol to the oldest, so of two with the same name the later
// declaration is found. Letter case is ignored.
WeskoSymbol* WeskoProgram::FindSymbol(const std::string& name, int mask) const
{
  for (auto it = symbols.rbegin(); it != symbols.rend(); ++it)
  {
    WeskoSymbol* s = it->get();
    // Mask 15 accepts every nonzero kind, even one with no bit inside the mask. A symbol of kind 0
    // matches no mask.
    bool kindMatches = mask == 15 ? s->kind != 0 : (s->kind & mask) != 0;
    if (kindMatches && strcasecmp(s->name.c_str(), name.c_str()) == 0)
      return s;
  }
  return nullptr;
}

// Never returns null: an unknown name is reported and declared as a placeholder, so the caller can
// go on.
WeskoSymbol* WeskoProgram::FindVariable(const std::string& name, int line)
{
  WeskoSymbol* s = FindSymbol(name, 15);
  if (s == nullptr)
  {
    // FindSymbol passes over kind 0, so those symbols are looked up here; a match returns without
    // another error.
    for (auto& u : symbols)
      if (u->kind == 0 && strcasecmp(u->name.c_str(), name.c_str()) == 0)
        return u.get();
    ReportError(line, "Undefined variable name: %s", name.c_str());
    s = DeclareSymbol(name, SymbolKind::Undefined);
  }
  return s;
}

// Does not look for an existing symbol of that name; that is up to the caller. The symbol is owned
// by symbols, while inputs and works hold plain pointers to it.
WeskoSymbol* WeskoProgram::DeclareSymbol(const std::string& name, int kind)
{
  auto symbol = std::make_unique<WeskoSymbol>();
  symbol->name = name;
  symbol->kind = kind;
  WeskoSymbol* s = symbol.get();
  symbols.push_back(std::move(symbol));
  if (kind == SymbolKind::Input)
  {
    if (inputs.size() >= 2000)
      ReportError(-1, "WESKO can handle only %d input variables", 2000);
    else
    {
      // The index is also the column in a data row: with 5 inputs, the third has index 2 and
      // observation 4 reads data[4 * 5 + 2], element 22. Past the limit the symbol exists but
      // joins no list.
      s->index = static_cast<int>(inputs.size());
      inputs.push_back(s);
    }
  }
  else if (kind == SymbolKind::Work)
  {
    if (works.size() >= 1000)
      ReportError(-1, "WESKO can only handle %d work variables", 1000);
    else
    {
      // EvaluateObservation writes works[0], works[1] and works[3] by position, so the order in
      // which the first work variables are declared matters.
      s->index = static_cast<int>(works.size());
      works.push_back(s);
    }
  }
  return s;
}
} // namespace WESKOlib
