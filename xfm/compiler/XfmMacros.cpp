// #define, #undef, macro calls, the built-in macros and #if expressions of
// the XFM preprocessor. Every expansion is pushed as a source, so the text
// it gives is read again through the directive handler.
#include "xfm/compiler/XfmSourceReader.h"
#include "xfm/library/XfmDateTime.h"

#include <strings.h>

#include <cctype>
#include <cstdint>

namespace
{
// Takes an int so that the 0 marking the end of input, or any other value a read returns, can be
// tested directly; the result does not depend on the locale.
bool IsDigit(int c)
{
  return c >= '0' && c <= '9';
}

// compare and strcasecmp promise only the sign of their result, so #strcmp and #stricmp pass it
// through here to give exactly -1, 0 or 1.
int Sign(int value)
{
  return value < 0 ? -1 : value > 0 ? 1 : 0;
}
} // namespace

// ---------------------------------------------------------------------------
// Definitions

const XfmMacro* XfmSourceReader::XfmFindMacro(const std::string& name) const
{
  // Names match without regard to case, so "#define Max" also answers to "#MAX". The first match
  // wins, and XfmDefineMacro puts new macros at the front.
  for (const auto& macro : macros_)
    if (strcasecmp(macro->name.c_str(), name.c_str()) == 0)
      return macro.get();
  return nullptr;
}

// Drops the first match and does nothing for an unknown name, so #undef of an undefined macro
// passes silently.
void XfmSourceReader::RemoveMacro(const std::string& name)
{
  for (auto it = macros_.begin(); it != macros_.end(); ++it)
    if (strcasecmp((*it)->name.c_str(), name.c_str()) == 0)
    {
      // Erasing destroys the macro and invalidates the iterator, hence the immediate return.
      // Pointers from XfmFindMacro to this macro are dead afterwards.
      macros_.erase(it);
      return;
    }
}

void XfmSourceReader::XfmDefineMacro()
{
  SkipBlanks();
  std::string name = ReadName(79);
  // Removing the old entry first makes a second #define a replacement. The new macro is in the
  // list before its body is read, so an early return leaves it defined with an empty body.
  RemoveMacro(name);
  macros_.insert(macros_.begin(), std::unique_ptr<XfmMacro>(new XfmMacro));
  XfmMacro& macro = *macros_.front();
  macro.name = name;

  int c;
  do
    c = ReadRawChar();
  while (c == ' ' || c == '\t');
  // The parentheses hold a number of parameters, not their names: "#define add(2) #1+#2" gives
  // parameterCount 2 and the body "#1+#2".
  if (c == '(')
  {
    macro.hasParameters = true;
    int count = 0;
    bool digits = false;
    for (c = ReadRawChar(); IsDigit(c); c = ReadRawChar())
    {
      digits = true;
      // Further digits are read but no longer added once the count reaches 100000, so it stays at
      // or below 999999 and cannot overflow.
      if (count < 100000)
        count = count * 10 + (c - '0');
    }
    if (digits)
      macro.parameterCount = count;
    if (c != ')')
    {
      PushBack(c);
      ReportError("Invalid #define of macro: %s", name.c_str());
      return;
    }
    SkipBlanks();
  }
  else
    PushBack(c);

  std::string body;
  c = ReadRawChar();
  // A body that opens with '{' runs to the matching '}' and may span lines; any other body ends at
  // the line feed, which is consumed but not stored.
  bool braced = c == '{';
  int braces = 0;
  if (braced)
    c = ReadRawChar();
  while (c != 0)
  {
    if (!braced && c == '\n')
      break;
    if (braced && c == '}' && braces == 0)
    {
      // A line feed directly after the closing brace belongs to the definition and is swallowed;
      // anything else goes back to the input.
      int after = ReadRawChar();
      if (after != '\n')
        PushBack(after);
      break;
    }
    // "#{" and "#}" are copied without touching the brace count, so a body can hold an unpaired
    // brace: "{a #} b}" stores "a #} b". After any other character the loop runs again with it, so
    // it still gets the full set of tests.
    if (braced && c == '#')
    {
      int after = ReadRawChar();
      body += '#';
      if (after == '{' || after == '}')
      {
        body += (char)after;
        c = ReadRawChar();
      }
      else
        c = after;
      continue;
    }
    if (c == '/' && !inString_)
    {
      int after = ReadRawChar();
      if (after == '/')
      {
        do
          c = ReadRawChar();
        while (c != '\n' && c != 0);
        // The line feed ends the comment and so a one-line body.
        if (!braced)
          break;
        // A braced body keeps the line feed that ended the comment, so the lines around it do not
        // run together.
        body += '\n';
        c = ReadRawChar();
        continue;
      }
      if (after == '*')
      {
        int previous = 0;
        for (c = ReadRawChar(); c != 0 && !(previous == '*' && c == '/'); c = ReadRawChar())
          previous = c;
        // At the end of input c stays 0, which ends the outer loop without another read.
        c = c ? ReadRawChar() : 0;
        continue;
      }
      // A lone '/' is ordinary text. The character after it goes round the loop again because it
      // may itself be a brace, a '#' or a line feed.
      body += '/';
      c = after;
      continue;
    }
    if (braced && c == '{')
      ++braces;
    if (braced && c == '}')
      --braces;
    body += (char)c;
    c = ReadRawChar();
  }
  macro.body = body;
}

void XfmSourceReader::XfmUndefineMacro()
{
  SkipBlanks();
  std::string name = ReadName(79);
  RemoveMacro(name);
}

// ---------------------------------------------------------------------------
// Calls

bool XfmSourceReader::CountExpansion(const std::string& name)
{
  // Counts calls in total, user macros and built-ins together, and is not lowered when a call
  // ends. This bounds macros that keep producing new calls even where the source stack stays
  // shallow.
  if (++expansions_ > MaxExpansions)
  {
    ReportError("Macro calls are nested too deeply: #%s", name.c_str());
    return false;
  }
  return true;
}

// Returns 0 only when the name is no macro; 1 means the call was dealt with, even if an error
// stopped it. No text is built here: the pushed entry holds body, arguments and read positions,
// and NextExpansionChar produces the characters on demand.
int XfmSourceReader::XfmExpandMacro(const std::string& name)
{
  const XfmMacro* macro = XfmFindMacro(name);
  if (!macro)
    return 0;
  // A macro that calls itself pushes another source each time, so the stack size is checked before
  // anything is read.
  if ((int)stack_.size() > MaxSourceDepth)
  {
    ReportError("Macro calls are nested too deeply: #%s", name.c_str());
    return 1;
  }
  if (expansionTooLong_ || !CountExpansion(name))
    return 1;
  std::unique_ptr<XfmSourceEntry> entry(new XfmSourceEntry);
  entry->isExpansion = true;
  // The body is copied, so an #undef or a new #define met while the expansion is being read cannot
  // take the text away.
  entry->expansion.body = macro->body;
  if (macro->hasParameters)
  {
    SkipBlanks();
    int c = ReadRawChar();
    // Arguments are stored raw as one string, commas included; macros inside them are expanded
    // only when the inserted text is read back. Without a '(' the character is returned and
    // hasArguments stays false.
    if (c == '(')
    {
      entry->expansion.hasArguments = true;
      int depth = 0;
      for (c = ReadRawChar(); c != 0; c = ReadRawChar())
      {
        if (c == ')' && depth == 0)
          break;
        if (c == '(')
          ++depth;
        else if (c == ')')
          --depth;
        // The limit covers the whole argument list. On overflow nothing is pushed, and the rest of
        // the list stays in the input.
        if (entry->expansion.arguments.size() >= MaxMacroArguments)
        {
          ReportError("Arguments of macro #%s are longer than %zu characters", name.c_str(), MaxMacroArguments);
          return 1;
        }
        entry->expansion.arguments += (char)c;
      }
    }
    else
      PushBack(c);
  }
  PushSource(std::move(entry));
  return 1;
}

// Yields one character per call, switching between the body and an argument being inserted; 0
// means the expansion is used up. With body "[#2]" and arguments "a,(b,c)", "#2" starts inserting
// at position 2 and the result is "[(b,c)]".
int XfmSourceReader::NextExpansionChar(XfmMacroExpansion& x)
{
  for (;;)
  {
    if (x.inserting)
    {
      if (x.argumentPosition >= x.arguments.size())
      {
        x.inserting = false;
        continue;
      }
      char c = x.arguments[x.argumentPosition++];
      // An argument ends at the first comma outside brackets, which is consumed but not returned.
      // Testing for <= 0 lets a comma still separate after a stray closing bracket.
      if (c == ',' && x.depth <= 0)
      {
        x.inserting = false;
        continue;
      }
      if (c == '(' || c == '{')
        ++x.depth;
      else if (c == ')' || c == '}')
        --x.depth;
      // Zero bytes are skipped because 0 signals the end, and the cast keeps bytes above 127 from
      // turning negative.
      if (c != 0)
        return (unsigned char)c;
      continue;
    }
    if (x.bodyPosition >= x.body.size())
      return 0;
    char c = x.body[x.bodyPosition++];
    // Only '#' followed by a digit is a parameter marker. Any other '#' is returned as text, so a
    // macro call in the body reaches the directive handler.
    if (c == '#' && x.bodyPosition < x.body.size() && IsDigit(x.body[x.bodyPosition]))
    {
      long n = 0;
      while (x.bodyPosition < x.body.size() && IsDigit(x.body[x.bodyPosition]))
      {
        if (n < 100000)
          n = n * 10 + (x.body[x.bodyPosition] - '0');
        ++x.bodyPosition;
      }
      // "#0" is treated as "#1".
      if (n == 0)
        n = 1;
      // The marker simply vanishes when the call had no argument list, and likewise below when the
      // list has fewer than n arguments.
      if (!x.hasArguments)
        continue;
      // Argument n follows n-1 commas outside parentheses and braces.
      long commas = 0;
      int depth = 0;
      size_t i = 0;
      for (; i < x.arguments.size() && commas < n - 1; ++i)
      {
        char a = x.arguments[i];
        if (a == '(' || a == '{')
          ++depth;
        else if (a == ')' || a == '}')
          --depth;
        else if (a == ',' && depth <= 0)
          ++commas;
      }
      if (commas == n - 1)
      {
        x.inserting = true;
        x.argumentPosition = i;
        x.depth = 0;
      }
      continue;
    }
    if (c != 0)
      return (unsigned char)c;
  }
}

void XfmSourceReader::XfmPushMacroResult(const std::string& text)
{
  // An empty result adds no source, so such a call leaves nothing in the text.
  if (text.empty())
    return;
  std::unique_ptr<XfmSourceEntry> entry(new XfmSourceEntry);
  entry->isText = true;
  entry->isMacroResult = true;
  entry->text = text;
  PushSource(std::move(entry));
}

std::string XfmSourceReader::XfmFormatNow(const std::string& pattern)
{
  char text[512];
  XfmFormatTime(text, sizeof text, pattern.c_str(), XfmNow());
  return text;
}

// Returns 0 when no '(' follows, with everything read given back, and 1 when the call was
// consumed, even if it failed. The result is pushed as a source rather than returned.
int XfmSourceReader::XfmCallBuiltinMacro(const std::string& name)
{
  // What was passed over is given back when no '(' follows, so that
  // "#word" followed by text keeps its blanks and line feeds.
  std::string skipped;
  int c = ReadRawChar();
  while (c == ' ' || c == '\t' || c == '\n')
  {
    skipped += (char)c;
    c = ReadRawChar();
  }
  // The character is put back so that the directive handler can read it, which lets the '(' come
  // from another macro's expansion.
  PushBack(c);
  // Each lookup may itself meet "#word" and look further; past the nesting
  // bound the raw character decides, so a long chain cannot exhaust the stack.
  bool raw = nesting_ >= MaxDirectiveNesting;
  if (!raw)
  {
    ++nesting_;
    c = XfmDoDirective();
    --nesting_;
  }
  else
    c = ReadRawChar();
  if (c != '(')
  {
    if (raw)
      PushBack(c);
    else
      UnreadProcessed(c);
    // Inserted at the front, after the character was given back, so the blanks come out before
    // whatever passThrough_ already holds.
    passThrough_.insert(0, skipped);
    return 0;
  }
  if (!EnterNesting(name))
    return 1;
  std::vector<std::string> args;
  std::string current;
  int depth = 0;
  // Tells "()" with no arguments from a list of empty ones: "(,)" gives two empty arguments.
  bool any = false;
  bool terminated = false;
  // Reading through the directive handler means arguments arrive expanded, unlike in
  // XfmExpandMacro, and a comma produced by an expansion separates arguments too.
  for (c = XfmDoDirective(); c != 0; c = XfmDoDirective())
  {
    if (c == ')' && depth == 0)
    {
      terminated = true;
      break;
    }
    any = true;
    if (c == ',' && depth == 0)
    {
      // Arguments beyond the fiftieth are read and dropped without a message.
      if (args.size() < 50)
        args.push_back(current);
      current.clear();
      continue;
    }
    if (c == '(')
      ++depth;
    else if (c == ')')
      --depth;
    if (current.size() >= MaxMacroArguments)
    {
      // The nesting taken by EnterNesting must be given back on each way out of the argument loop,
      // here and after its normal end.
      --nesting_;
      ReportError("Arguments of macro #%s are longer than %zu characters", name.c_str(), MaxMacroArguments);
      return 1;
    }
    current += (char)c;
  }
  --nesting_;
  if (any && args.size() < 50)
    args.push_back(current);
  if (!terminated)
  {
    ReportError("Argument list for %s macro is not terminated", name.c_str());
    return 1;
  }
  if (!CountExpansion(name))
    return 1;

  std::string lower;
  for (char ch : name)
    lower += (char)std::tolower((unsigned char)ch);
  int count = (int)args.size();
  // On a wrong count the error is reported under the name in shown, so #length complains as
  // #strlen, and result stays empty.
  auto needs = [&](const char* shown, int wanted) {
    if (count == wanted)
      return true;
    ReportError("The #%s macro requires %d arguments. You specified %d.", shown, wanted, count);
    return false;
  };
  std::string result;
  if (lower == "date" || lower == "time")
  {
    std::string pattern = lower == "date" ? "%x" : "%h";
    if (count > 0)
    {
      pattern = args[0];
      // Each end loses at most one quote, independently of the other.
      if (!pattern.empty() && pattern.front() == '"')
        pattern.erase(0, 1);
      if (!pattern.empty() && pattern.back() == '"')
        pattern.pop_back();
    }
    result = XfmFormatNow(pattern);
  }
  else if (lower == "length" || lower == "strlen")
  {
    // Counts bytes. The argument loop trims nothing, so blanks and quotes that reach it are
    // included.
    if (needs("strlen", 1))
      result = std::to_string(args[0].size());
  }
  else if (lower == "cmpeq")
  {
    if (needs("cmpeq", 2))
      result = args[0] == args[1] ? "1" : "0";
  }
  else if (lower == "cmpne" || lower == "cmpneq")
  {
    if (needs("cmpneq", 2))
      result = args[0] != args[1] ? "1" : "0";
  }
  else if (lower == "strcmp")
  {
    if (needs("strcmp", 2))
      result = std::to_string(Sign(args[0].compare(args[1])));
  }
  else if (lower == "stricmp")
  {
    if (needs("stricmp", 2))
      result = std::to_string(Sign(strcasecmp(args[0].c_str(), args[1].c_str())));
  }
  else if (lower == "concat")
  {
    for (const std::string& arg : args)
      result += arg;
  }
  else if (lower == "error")
  {
    std::string text;
    for (size_t i = 0; i < args.size(); ++i)
      text += (i ? " " : "") + args[i];
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    ReportError("%s", text.c_str());
  }
  else
    ReportError("Unrecognized preprocessor macro: #%s", name.c_str());
  XfmPushMacroResult(result);
  return 1;
}

// ---------------------------------------------------------------------------
// #if expressions: 32-bit integers, read through the directive handler.

class XfmIfExpressionReader
{
public:
  // A recursive-descent reader with one method per precedence level, from Or, the loosest, down to
  // Primary. Each level leaves the first character it cannot use in peeked_ for its caller.
  explicit XfmIfExpressionReader(XfmSourceReader& reader) : reader_(reader) {}

  // The expression must end with a ')' whose '(' was read before Evaluate began. The value is
  // stored either way; false says that the closing parenthesis was not found.
  bool Evaluate(int* value)
  {
    *value = Or();
    int c = Next();
    if (c == ')')
      return true;
    // What follows is text for the compiler, not part of the expression.
    reader_.UnreadProcessed(c);
    return false;
  }

private:
  int Peek()
  {
    // -1 marks an empty lookahead. The 0 for the end of input is kept like any character, so the
    // reader is not asked again.
    if (peeked_ < 0)
    {
      int c;
      do
        c = reader_.XfmDoDirective();
      while (c == ' ' || c == '\t' || c == '\n');
      peeked_ = c;
    }
    return peeked_;
  }
  int Next()
  {
    int c = Peek();
    peeked_ = -1;
    return c;
  }
  // A character read past an operator or number; blanks between items go.
  void Unread(int c)
  {
    peeked_ = (c == ' ' || c == '\t' || c == '\n') ? -1 : c;
  }
  // Does not skip blanks, so "= =" is not taken for "==" and "1 2" is not read as 12.
  int NextRaw()
  {
    if (peeked_ >= 0)
      return Next();
    return reader_.XfmDoDirective();
  }

  int Or()
  {
    int left = And();
    while (Peek() == '|')
    {
      while (Peek() == '|')
        Next();
      // The right side is read even when the left already decides the result, since its characters
      // must be consumed; a division by 0 there is still reported. "|" and "||" mean the same, and
      // "2|4" gives 1.
      int right = And();
      left = (left != 0 || right != 0) ? 1 : 0;
    }
    return left;
  }
  int And()
  {
    int left = Equality();
    while (Peek() == '&')
    {
      while (Peek() == '&')
        Next();
      int right = Equality();
      left = (left != 0 && right != 0) ? 1 : 0;
    }
    return left;
  }
  // Takes one comparison, not a chain, and "=" works like "==". In "1==1==1" the second "==" is
  // left over, so Evaluate returns false.
  int Equality()
  {
    int left = Relational();
    int c = Peek();
    if (c == '=')
    {
      Next();
      int after = NextRaw();
      if (after != '=')
        Unread(after);
      return left == Relational() ? 1 : 0;
    }
    if (c == '!')
    {
      Next();
      int after = NextRaw();
      if (after == '=')
        return left != Relational() ? 1 : 0;
      // '!' without '=' is left for whatever follows.
      reader_.UnreadProcessed(after);
      // peeked_ holds one character only, so the later one goes back to the reader first and '!'
      // stays here, which keeps their order.
      peeked_ = '!';
    }
    return left;
  }
  int Relational()
  {
    int left = Additive();
    int c = Peek();
    if (c != '<' && c != '>')
      return left;
    Next();
    int after = NextRaw();
    bool orEqual = after == '=';
    if (!orEqual)
      Unread(after);
    int right = Additive();
    if (c == '<')
      return (orEqual ? left <= right : left < right) ? 1 : 0;
    return (orEqual ? left >= right : left > right) ? 1 : 0;
  }
  int Additive()
  {
    int left = Multiplicative();
    for (int c = Peek(); c == '+' || c == '-'; c = Peek())
    {
      Next();
      // Unsigned arithmetic wraps where signed overflow would be undefined: 2147483647+1 gives
      // -2147483648.
      uint32_t right = (uint32_t)Multiplicative();
      left = (int32_t)(c == '+' ? (uint32_t)left + right : (uint32_t)left - right);
    }
    return left;
  }
  int Multiplicative()
  {
    int left = Unary();
    for (int c = Peek(); c == '*' || c == '/'; c = Peek())
    {
      Next();
      int right = Unary();
      if (c == '*')
        left = (int32_t)((uint32_t)left * (uint32_t)right);
      else if (right == 0)
        reader_.ReportError("Divide by 0 in #if expression");
      else if (!(left == INT32_MIN && right == -1))
        left /= right;
    }
    return left;
  }
  // Takes a single sign, as the operand is a Primary: "--1" is an invalid item. It binds tighter
  // than comparisons, so "!1==0" is (!1)==0 and gives 1.
  int Unary()
  {
    int c = Peek();
    if (c == '+' || c == '-' || c == '!')
    {
      Next();
      int value = Primary();
      if (c == '-')
        return (int32_t)(0u - (uint32_t)value);
      if (c == '!')
        return value == 0 ? 1 : 0;
      return value;
    }
    return Primary();
  }
  // On an unusable character it reports and returns 0 without consuming it, so a stray ')' can
  // still close the expression in Evaluate.
  int Primary()
  {
    int c = Peek();
    if (c == '(')
    {
      Next();
      // Each parenthesis recurses through all the levels, so the count bounds the use of the call
      // stack.
      if (++parentheses_ > XfmSourceReader::MaxIfParentheses)
      {
        reader_.ReportError("#if expression is nested too deeply");
        return 0;
      }
      int value = Or();
      --parentheses_;
      if (Peek() == ')')
        Next();
      else
        reader_.ReportError("Mismatched parentheses in #if expression");
      return value;
    }
    if (IsDigit(c))
    {
      uint32_t value = 0;
      Next();
      for (;;)
      {
        // Large numbers wrap at 32 bits: 4294967295 comes out as -1.
        value = value * 10u + (uint32_t)(c - '0');
        int after = NextRaw();
        if (!IsDigit(after))
        {
          Unread(after);
          break;
        }
        c = after;
      }
      return (int32_t)value;
    }
    if (c == ')')
    {
      reader_.ReportError("Extra right parenthesis in #if expression");
      return 0;
    }
    reader_.ReportError("Invalid item in #if expression");
    return 0;
  }

  XfmSourceReader& reader_;
  int peeked_ = -1;
  int parentheses_ = 0;
};

// A fresh reader for each expression is enough, because Evaluate leaves no lookahead behind: the
// last character is either the closing ')' or given back.
bool XfmSourceReader::XfmIfExpression(int* value)
{
  XfmIfExpressionReader expression(*this);
  return expression.Evaluate(value);
}
