// The source stack, raw character reading and the directive handler of the
// XFM preprocessor. Macros and #if expressions are in XfmMacros.cpp.
#include "xfm/compiler/XfmSourceReader.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>

namespace
{
// Turns a stack of sources into one stream of preprocessed characters. NextChar calls
// XfmDoDirective, which takes raw characters from the top source through ReadRawChar, carries out
// directives and drops the text of conditions that do not hold. Files, added text and macro output
// are stack entries; when one runs out it is popped and reading goes on in the one below. The
// string and comment flags, the condition levels and the error text belong to the reader, so they
// carry over between sources. PushBack returns raw characters to be interpreted again,
// UnreadProcessed returns finished ones that must not be.
bool IsWordChar(int c)
{
  // The range test comes first because std::isalnum is not defined for arbitrary ints; 0, the end
  // of the text, and bytes above 127 end a word.
  return c > 0 && c < 128 && (std::isalnum(c) || c == '_');
}

std::string Lower(const std::string& text)
{
  std::string out(text);
  for (char& c : out)
    c = (char)std::tolower((unsigned char)c);
  return out;
}

bool IsPathSeparator(char c)
{
  return c == '\\' || c == '/';
}
} // namespace

XfmSourceEntry::~XfmSourceEntry()
{
  if (file)
    std::fclose(file);
}

XfmSourceReader::XfmSourceReader(void* owner) : owner_(owner)
{
  std::memset(conditions_, 0, sizeof conditions_);
  // Level 0 is the text outside every #if. It must be 1, or TextActive would drop the whole
  // program.
  conditions_[0] = 1;
}

XfmSourceReader::~XfmSourceReader() = default;

// The text goes on top of the stack, so it is read before whatever was added earlier. All texts
// added here share the name "Source" and so one name number. A null pointer counts as empty text.
void XfmSourceReader::AddText(const char* text)
{
  std::unique_ptr<XfmSourceEntry> entry(new XfmSourceEntry);
  entry->isText = true;
  entry->text = text ? text : "";
  RegisterSourceName("Source", *entry);
  PushSource(std::move(entry));
}

// Returns 0 without touching the stack when the file cannot be opened. The entry owns the file and
// closes it when popped. The file counts towards includeDepth_ just like an #include, because
// PopSource takes one off for every file entry.
int XfmSourceReader::OpenFile(const char* path)
{
  std::FILE* file = std::fopen(path, "rb");
  if (!file)
    return 0;
  std::unique_ptr<XfmSourceEntry> entry(new XfmSourceEntry);
  entry->file = file;
  RegisterSourceName(path, *entry);
  ++includeDepth_;
  PushSource(std::move(entry));
  return 1;
}

void XfmSourceReader::SetIncludeDirectory(const char* directory)
{
  // Cut at 298 characters so that the separator added below still leaves at most 299, the length
  // at which RegisterSourceName cuts names.
  includeDirectory_ = std::string(directory ? directory : "").substr(0, 298);
  if (!includeDirectory_.empty() && !IsPathSeparator(includeDirectory_.back()))
    includeDirectory_ += '/';
}

void XfmSourceReader::SetSearchPath(const char* list)
{
  const char* p = list ? list : "";
  while (*p == ' ' || *p == '\t' || *p == ';')
    ++p;
  searchPath_ = std::string(p).substr(0, 499);
}

void XfmSourceReader::SetErrorCallback(void* user, ErrorCallback function)
{
  errorUser_ = user;
  errorFunction_ = function;
}

void XfmSourceReader::SetFileNameCallback(void* user, FileNameCallback function)
{
  nameUser_ = user;
  nameFunction_ = function;
  // A callback that is set late is told the newest name at once, since that name was registered
  // before it could hear of it.
  if (nameFunction_ && !names_.empty())
    nameFunction_(nameUser_, names_.back().name.c_str(), names_.back().number);
}

void XfmSourceReader::SetPositionCallback(void* user, PositionCallback function)
{
  positionUser_ = user;
  positionFunction_ = function;
  if (positionFunction_ && !stack_.empty())
    positionFunction_(positionUser_, stack_.back()->nameNumber, stack_.back()->line);
}

void XfmSourceReader::ClearLexState()
{
  inString_ = false;
  inLineComment_ = false;
}

void XfmSourceReader::ReportError(const char* format, ...)
{
  char text[500];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (errorFunction_)
  {
    errorFunction_(errorUser_, text);
    return;
  }
  // Without a callback the message becomes part of the output, given out by NextChar. While one
  // message waits, later ones are dropped.
  if (pendingError_.empty())
    pendingError_ = std::string("\n --> Error: ") + text + " <--\n";
}

// Gives the entry the number of its name, reusing the number when the name is already known. Names
// are compared without regard to case and after the cut to 299 characters, so two longer names
// that differ only beyond that share a number. Numbers start at 1 because 0 marks entries that
// have no name.
void XfmSourceReader::RegisterSourceName(const std::string& name, XfmSourceEntry& entry)
{
  std::string kept = name.substr(0, 299);
  for (const XfmSourceName& known : names_)
    if (strcasecmp(known.name.c_str(), kept.c_str()) == 0)
    {
      // A file read again starts again at its line 1.
      entry.nameNumber = known.number;
      if (positionFunction_)
        positionFunction_(positionUser_, known.number, 1);
      return;
    }
  XfmSourceName added;
  added.name = kept;
  added.number = names_.empty() ? 1 : names_.back().number + 1;
  names_.push_back(added);
  entry.nameNumber = added.number;
  if (nameFunction_)
    nameFunction_(nameUser_, added.name.c_str(), added.number);
  if (positionFunction_)
    positionFunction_(positionUser_, added.number, 1);
}

void XfmSourceReader::PushSource(std::unique_ptr<XfmSourceEntry> entry)
{
  stack_.push_back(std::move(entry));
  noContinuation_ = stack_.back()->isMacroResult;
}

void XfmSourceReader::PopSource()
{
  // Noted before the pop, which destroys the entry and closes its file.
  bool wasFile = stack_.back()->file != nullptr;
  if (wasFile)
    --includeDepth_;
  stack_.pop_back();
  noContinuation_ = !stack_.empty() && stack_.back()->isMacroResult;
  // The rest of the including line belongs to the including file again.
  if (wasFile && !stack_.empty() && stack_.back()->nameNumber && positionFunction_)
    positionFunction_(positionUser_, stack_.back()->nameNumber, stack_.back()->line);
}

// ---------------------------------------------------------------------------
// Raw characters

int XfmSourceReader::NextSourceChar(XfmSourceEntry& entry)
{
  // Returns the next fresh character of this entry, or 0 at its end. The lookahead goes first: it
  // was taken from the entry before anything still unread there. CR and NUL are skipped in text
  // and files, because a 0 returned from here makes ReadRawChar pop the entry.
  if (entry.lookahead >= 0)
  {
    int c = entry.lookahead;
    entry.lookahead = -1;
    return c;
  }
  if (entry.isExpansion)
  {
    if (expansionTooLong_)
      return 0;
    int c = NextExpansionChar(entry.expansion);
    // The count runs over all expansions together. Once it passes 8388608 characters every
    // expansion ends at its next read, while files and plain text go on.
    if (c != 0 && ++expandedChars_ > MaxExpandedText)
    {
      expansionTooLong_ = true;
      ReportError("Macro expansions are longer than %zu characters", MaxExpandedText);
      return 0;
    }
    return c;
  }
  if (entry.isText)
  {
    while (entry.textPosition < entry.text.size())
    {
      int c = (unsigned char)entry.text[entry.textPosition++];
      if (c != '\r' && c != 0)
        return c;
    }
    return 0;
  }
  for (;;)
  {
    if (entry.position >= entry.fill)
    {
      // A file that grows while it is read ends at its limit.
      long room = entry.byteLimit - entry.bytesRead;
      size_t want = room < (long)sizeof entry.buffer ? (size_t)std::max(room, 0L) : sizeof entry.buffer;
      entry.fill = want > 0 ? (int)std::fread(entry.buffer, 1, want, entry.file) : 0;
      entry.bytesRead += entry.fill > 0 ? entry.fill : 0;
      entry.position = 0;
      if (entry.fill <= 0)
        return 0;
    }
    int c = (unsigned char)entry.buffer[entry.position++];
    // Files written on Windows end lines with CR LF; a NUL byte must not end the file.
    if (c != '\r' && c != 0)
      return c;
  }
}

void XfmSourceReader::UpdateLexState(XfmSourceEntry& entry, int c)
{
  // The line number moves on with the first character after a line feed, not with the line feed
  // itself, so the '\n' still belongs to the line it ends. Entries without a name count lines but
  // report none.
  if (entry.lastWasLineFeed)
  {
    entry.lastWasLineFeed = false;
    ++entry.line;
    if (entry.nameNumber && positionFunction_)
      positionFunction_(positionUser_, entry.nameNumber, entry.line);
  }
  int previous = previousRaw_;
  previousRaw_ = c;
  if (c == '\n')
  {
    entry.lastWasLineFeed = true;
    // A string or line comment ends with its line; a block comment goes on.
    inString_ = false;
    inLineComment_ = false;
    return;
  }
  if (inLineComment_)
    return;
  if (inBlockComment_)
  {
    if (previous == '*' && c == '/')
    {
      inBlockComment_ = false;
      previousRaw_ = 0;
    }
    return;
  }
  if (c == '"' && previous != '\\')
    inString_ = !inString_;
  else if (!inString_ && previous == '/' && c == '/')
    inLineComment_ = true;
  else if (!inString_ && previous == '/' && c == '*')
  {
    inBlockComment_ = true;
    previousRaw_ = 0;
  }
}

// Returns the next character of the top source and pops sources that have run out, so 0 means that
// the whole stack is empty. A source is popped on the read after its last character, so the top
// entry is still the one that gave the character just returned, and PushBack puts it back in the
// right place.
int XfmSourceReader::ReadRawChar()
{
  for (;;)
  {
    if (stack_.empty())
      return 0;
    XfmSourceEntry& entry = *stack_.back();
    // These characters have been through UpdateLexState already. Running them through again would
    // count line feeds twice and toggle inString_ back.
    if (!entry.pushBack.empty())
    {
      int c = (unsigned char)entry.pushBack.back();
      entry.pushBack.pop_back();
      return c;
    }
    int c = NextSourceChar(entry);
    if (c == 0)
    {
      // The entry reference is dead after this call; the loop must fetch the new top.
      PopSource();
      continue;
    }
    // Macro results keep their backslashes, as PushSource and PopSource set noContinuation_ from
    // the top entry.
    if (c == '\\' && !noContinuation_)
    {
      int next = NextSourceChar(entry);
      if (next == '\n')
      {
        // The two lines become one; the count still moves on so that later
        // lines keep their own numbers.
        ++entry.line;
        continue;
      }
      if (next != 0)
        entry.lookahead = next;
    }
    UpdateLexState(entry, c);
    return c;
  }
}

// Puts the character in front of passThrough_, which is given out without looking for directives.
// A '#' that came from "##" would start a directive if it went through PushBack instead.
void XfmSourceReader::UnreadProcessed(int c)
{
  if (c != 0)
    passThrough_.insert(0, 1, (char)c);
}

void XfmSourceReader::PushBack(int c)
{
  if (c != 0 && !stack_.empty())
    stack_.back()->pushBack.push_back((char)c);
}

int XfmSourceReader::SkipBlanks()
{
  int c;
  do
    c = ReadRawChar();
  while (c == ' ' || c == '\t' || c == '\n');
  PushBack(c);
  return c;
}

// Unlike SkipBlanks this stops at the line end and consumes the '\n', so a directive alone on its
// line leaves no empty line in the output. The caller can tell from the result whether the line
// has ended.
int XfmSourceReader::SkipBlanksOnLine()
{
  int c;
  do
    c = ReadRawChar();
  while (c == ' ' || c == '\t');
  if (c != '\n')
    PushBack(c);
  return c;
}

// Reads the whole word but keeps only its first characters, so the rest of an overlong name does
// not leak into the text.
std::string XfmSourceReader::ReadName(size_t keep)
{
  std::string name;
  int c = ReadRawChar();
  while (IsWordChar(c))
  {
    if (name.size() < keep)
      name += (char)c;
    c = ReadRawChar();
  }
  PushBack(c);
  return name;
}

// ---------------------------------------------------------------------------
// Directives

bool XfmSourceReader::TextActive() const
{
  // Looking at the innermost level is enough, because a condition opened inside left-out text gets
  // the value 2 and never becomes 1.
  return overflowDepth_ == 0 && conditions_[depth_] == 1;
}

// A level holds 1 when its text is given out, 0 when it is left out but #else may switch it on,
// and 2 when the surrounding text is already left out.
void XfmSourceReader::PushCondition(int value)
{
  if (overflowDepth_ > 0 || depth_ >= MaxConditionDepth)
  {
    // The refused level still pairs with its #endif; its text is left out.
    ReportError("#if blocks are nested too deeply");
    ++overflowDepth_;
    return;
  }
  conditions_[++depth_] = value;
}

// After a true result the caller must lower nesting_ again once its text is read; after false it
// must not.
bool XfmSourceReader::EnterNesting(const std::string& word)
{
  if (nesting_ >= MaxDirectiveNesting)
  {
    ReportError("Macro calls are nested too deeply: #%s", word.c_str());
    return false;
  }
  ++nesting_;
  return true;
}

int XfmSourceReader::NextChar()
{
  // An error text without an error callback comes out before anything
  // else, but never into the text a directive is still reading; the
  // character read together with the error waits behind it.
  if (pendingError_.empty())
  {
    if (heldChar_)
    {
      int c = heldChar_;
      heldChar_ = 0;
      return c;
    }
    int c = XfmDoDirective();
    if (pendingError_.empty())
      return c;
    // When this is 0 for the end of the text, nothing is held. The call after the message then
    // reaches XfmDoDirective again and gets the 0 from the empty stack.
    heldChar_ = c;
  }
  int c = (unsigned char)pendingError_[0];
  pendingError_.erase(0, 1);
  return c;
}

// Returns the next character that is not part of a directive. It also runs recursively while
// DoIfBlank reads its text, so macros in that text are expanded before they are tested.
int XfmSourceReader::XfmDoDirective()
{
  for (;;)
  {
    if (!passThrough_.empty())
    {
      int c = (unsigned char)passThrough_[0];
      passThrough_.erase(0, 1);
      if (TextActive())
        return c;
      continue;
    }
    int c = pendingChar_ ? pendingChar_ : ReadRawChar();
    pendingChar_ = 0;
    previous_ = c;
    if (c == 0)
    {
      if (depth_ > 0 || overflowDepth_ > 0)
      {
        // Cleared so that the missing #endif is reported once, although the end may be read
        // several times.
        depth_ = 0;
        overflowDepth_ = 0;
        ReportError("There is a #if that was not terminated by a matching #endif");
      }
      return 0;
    }
    if (c != '#' || inString_ || inBlockComment_ || inLineComment_)
    {
      if (TextActive())
        return c;
      continue;
    }
    int next = ReadRawChar();
    // A '#' at the end of a line vanishes together with the line feed, which joins the two lines.
    if (next == '\n')
      continue;
    if (next == '#' || next == '{' || next == '}')
    {
      if (TextActive())
        return next;
      continue;
    }
    if (!IsWordChar(next))
    {
      if (TextActive())
      {
        // The character is looked at again by the next call rather than returned unseen, but it
        // skips the raw reader, which has already counted it.
        pendingChar_ = next;
        return '#';
      }
      continue;
    }
    PushBack(next);
    std::string word = ReadName(80);
    std::string lower = Lower(word);
    if (!macrosEnabled_)
    {
      passThrough_.insert(0, word);
      return '#';
    }
    // The condition directives come before the TextActive test because levels must be counted in
    // left-out text too; otherwise an inner #endif would close the outer block. The names after
    // the test run in active text alone, with #include, #define and #undef ahead of macros of the
    // same name.
    if (lower == "if")
      DoIf();
    else if (lower == "ifdef" || lower == "ifndef")
      DoIfDefined(lower == "ifdef");
    else if (lower == "ifblank" || lower == "ifnotblank" || lower == "ifnblank")
      DoIfBlank(lower == "ifblank");
    else if (lower == "else")
      DoElse();
    else if (lower == "endif")
      DoEndif();
    else if (!TextActive())
      continue;
    else if (lower == "include")
      DoInclude();
    else if (lower == "define")
      XfmDefineMacro();
    else if (lower == "undef")
      XfmUndefineMacro();
    else if (XfmExpandMacro(word))
      continue;
    else if (XfmCallBuiltinMacro(word))
      continue;
    else if (lower == "date" || lower == "time")
    {
      // Without an argument list the blanks and line feeds after the word go too.
      size_t text = passThrough_.find_first_not_of(" \t\n");
      passThrough_.erase(0, text == std::string::npos ? passThrough_.size() : text);
      // The character found after the blanks follows the date text.
      for (size_t i = passThrough_.size(); i-- > 0;)
        PushBack(passThrough_[i]);
      passThrough_.clear();
      XfmPushMacroResult(XfmFormatNow(lower == "date" ? "%x" : "%h"));
    }
    else if (lower == "go" || lower == "run")
      continue;
    else
    {
      ReportError("Use of undefined macro: #%s", word.c_str());
      passThrough_.insert(0, word);
      return '#';
    }
  }
}

void XfmSourceReader::DoIf()
{
  if (!TextActive())
  {
    PushCondition(2);
    return;
  }
  SkipBlanks();
  int c = ReadRawChar();
  if (c != '(')
  {
    PushBack(c);
    ReportError("'(' missing after #if");
    return;
  }
  if (!EnterNesting("if"))
  {
    PushCondition(0);
    return;
  }
  int value = 0;
  bool terminated = XfmIfExpression(&value);
  --nesting_;
  // Without the ')' the expression has already read past the blanks.
  if (!terminated)
    ReportError("#if expression is not properly terminated");
  else
    SkipBlanksOnLine();
  // The level is pushed after the expression has been read. XfmDoDirective drops characters at a
  // level of 0, so pushing earlier could hide the rest of the line's reading from the caller.
  PushCondition(value != 0 ? 1 : 0);
}

void XfmSourceReader::DoIfDefined(bool wantDefined)
{
  if (!TextActive())
  {
    PushCondition(2);
    return;
  }
  SkipBlanks();
  std::string name = ReadName(79);
  bool defined = XfmFindMacro(name) != nullptr;
  PushCondition(defined == wantDefined ? 1 : 0);
  SkipBlanksOnLine();
}

// Tests whether the text in parentheses, or else the rest of the line, is blank after expansion.
// The '(' counts only directly after the word. "#ifblank( )" is true and "#ifblank(a)" is false.
// In parentheses a line feed counts as text; without them a ')' is ignored.
void XfmSourceReader::DoIfBlank(bool wantBlank)
{
  if (!TextActive())
  {
    PushCondition(2);
    return;
  }
  if (!EnterNesting(wantBlank ? "ifblank" : "ifnotblank"))
  {
    PushCondition(0);
    return;
  }
  bool blank = true;
  int c = XfmDoDirective();
  bool parenthesised = c == '(';
  if (parenthesised)
    c = XfmDoDirective();
  while (c != 0)
  {
    if (parenthesised ? c == ')' : c == '\n')
      break;
    if (c != ' ' && c != '\t' && (parenthesised || c != ')'))
      blank = false;
    c = XfmDoDirective();
  }
  --nesting_;
  PushCondition(blank == wantBlank ? 1 : 0);
}

void XfmSourceReader::DoElse()
{
  if (overflowDepth_ == 0)
  {
    if (depth_ == 0)
      ReportError("#else found that is not in #if block");
    else if (conditions_[depth_] != 2)
      conditions_[depth_] = conditions_[depth_] == 1 ? 0 : 1;
  }
  SkipBlanksOnLine();
}

void XfmSourceReader::DoEndif()
{
  // Refused levels are the innermost ones, so they are closed first.
  if (overflowDepth_ > 0)
    --overflowDepth_;
  else if (depth_ == 0)
    ReportError("#endif found without matching #if");
  else
    --depth_;
  SkipBlanksOnLine();
}

int XfmSourceReader::TryOpenInclude(const std::string& path)
{
  // Opened without waiting, so that a pipe cannot hold the compiler; only a
  // regular file of a bounded size is read (a device such as /dev/zero
  // never ends).
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return 0;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
  {
    close(fd);
    ReportError("#include file is not a regular file: %s", path.c_str());
    return -1;
  }
  if (status.st_size > MaxIncludeBytes)
  {
    close(fd);
    ReportError("#include file is larger than %ld bytes: %s", MaxIncludeBytes, path.c_str());
    return -1;
  }
  // Clears O_NONBLOCK again. After fdopen succeeds the stream owns the descriptor, so only the
  // failure path closes it by hand.
  std::FILE* file = fcntl(fd, F_SETFL, 0) == 0 ? fdopen(fd, "rb") : nullptr;
  if (!file)
  {
    close(fd);
    return 0;
  }
  std::unique_ptr<XfmSourceEntry> entry(new XfmSourceEntry);
  entry->file = file;
  entry->byteLimit = MaxIncludeBytes;
  RegisterSourceName(path, *entry);
  ++includeDepth_;
  PushSource(std::move(entry));
  return 1;
}

void XfmSourceReader::DoInclude()
{
  SkipBlanks();
  int c = ReadRawChar();
  if (c != '"' && c != '<')
  {
    PushBack(c);
    ReportError("#include missing open quote mark");
    return;
  }
  std::string name;
  for (;;)
  {
    c = ReadRawChar();
    if (c == '"' || c == '>')
      break;
    if (c == '\n' || c == 0)
    {
      PushBack(c);
      ReportError("#include file specification missing closing quote");
      break;
    }
    if (name.size() < 299)
      name += (char)c;
  }
  // The quote marks went through the literal tracking; the name is no literal.
  inString_ = false;
  if (includeDepth_ >= MaxIncludeDepth)
  {
    ReportError("#include files are nested too deeply: %s", name.c_str());
    return;
  }
  // A name with a separator is used as it stands; the include directory and the search path are
  // not tried.
  if (name.find_first_of("\\/") != std::string::npos)
  {
    if (TryOpenInclude(name) == 0)
      ReportError("Unable to open #include file: %s", name.c_str());
    return;
  }
  // A refused file (-1) ends the search just like an opened one, as its error has already been
  // reported.
  if (!includeDirectory_.empty() && TryOpenInclude(includeDirectory_ + name) != 0)
    return;
  size_t start = 0;
  while (start < searchPath_.size())
  {
    size_t end = searchPath_.find(';', start);
    if (end == std::string::npos)
      end = searchPath_.size();
    std::string directory = searchPath_.substr(start, end - start);
    // Blanks around a directory are trimmed and empty items skipped: the list "a; b/ ;" with the
    // name x tries "a/x" and then "b/x".
    while (!directory.empty() && (directory.back() == ' ' || directory.back() == '\t'))
      directory.pop_back();
    size_t first = directory.find_first_not_of(" \t");
    directory = first == std::string::npos ? std::string() : directory.substr(first);
    if (!directory.empty())
    {
      if (!IsPathSeparator(directory.back()))
        directory += '/';
      if (TryOpenInclude(directory + name) != 0)
        return;
    }
    start = end + 1;
  }
  ReportError("Unable to open #include file: %s", name.c_str());
}
