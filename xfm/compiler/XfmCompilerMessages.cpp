// Error, warning, label, internal, echo and listing lines of the compiler,
// in the forms the hosts show them.
#include "xfm/compiler/XfmCompilerState.h"

#include <cstdarg>
#include <cstdio>
#include <strings.h>

namespace
{
// Expands the arguments into a fixed buffer, so text beyond 1199 characters is cut. The caller
// keeps ownership of the va_list and ends it.
std::string Format(const char* format, va_list args)
{
  char text[1200];
  vsnprintf(text, sizeof text, format, args);
  return text;
}
} // namespace

// Without a message callback the text is dropped, yet the callers still count their errors.
void XfmCompilerState::Message(const std::string& text)
{
  if (messageFunction)
    messageFunction(user, text.c_str());
}

void XfmCompilerState::Listing(const std::string& text)
{
  if (listingFunction)
    listingFunction(user, text.c_str());
}

// The first entry with this number decides. A source called "Source" in any letter case gives an
// empty name, as an unknown number does, and the line is then shown without a bracketed name.
std::string XfmCompilerState::SourceNameOf(int number) const
{
  for (const XfmSourceName& name : sourceNames)
    if (name.number == number)
      return strcasecmp(name.name.c_str(), "Source") == 0 ? std::string() : name.name;
  return std::string();
}

// The line's text without leading blanks and tabs, cut to 70 characters.
std::string XfmCompilerState::EchoOf(int line) const
{
  // Indexes without a range check, so callers deal with negative lines before they come here.
  const std::string& text = lines[line].text;
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos)
    return std::string();
  return text.substr(start, 70);
}

int XfmCompilerState::CurrentLine() const
{
  return currentLine;
}

namespace
{
// "%4d [%s]: %s" or "%4d: %s".
std::string EchoLine(int number, const std::string& name, const std::string& echo)
{
  // Only the number and name are subject to the 300-byte limit; the echo is appended afterwards
  // and stays whole. Number 12, name A.XFM and echo x=1; give "  12 [A.XFM]: x=1;".
  char head[300];
  if (!name.empty())
    snprintf(head, sizeof head, "%4d [%s]: ", number, name.c_str());
  else
    snprintf(head, sizeof head, "%4d: ", number);
  return head + echo;
}

std::string WhereLine(const char* what, int number, const std::string& name)
{
  char text[400];
  if (!name.empty())
    snprintf(text, sizeof text, "--> %s line %d in %s", what, number, name.c_str());
  else
    snprintf(text, sizeof text, "--> %s line %d", what, number);
  return text;
}
} // namespace

// Sends the source echo, the error text and the place, in that order, to the message callback, and
// repeats them to the listing when echo is on. The place line needs a listing callback even on the
// message side.
void XfmCompilerState::ErrorAt(int line, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  std::string message = Format(format, args);
  va_end(args);
  // A token without a source line has index -1. ErrorWithoutLine does the counting in that case,
  // so the error is counted once.
  if (line < 0)
  {
    ErrorWithoutLine(message.c_str());
    return;
  }
  const XfmSourceLine& source = lines[line];
  std::string name = SourceNameOf(source.fileNumber);
  std::string echo = EchoLine(source.lineNumber, name, EchoOf(line));
  Message(echo);
  bool repeat = (flags & XfmCompileEcho) && listingFunction;
  if (repeat)
    Listing(echo);
  // Zero means nothing is recorded yet, so later errors leave the first line in place. Errors
  // without a line do not touch it.
  if (firstErrorLine == 0)
    firstErrorLine = source.lineNumber;
  Message("--> Error: " + message);
  std::string where = WhereLine("Error occurred on", source.lineNumber, name);
  if (listingFunction)
    Message(where);
  if (repeat)
  {
    Listing("--> Error: " + message);
    Listing(where);
  }
  errorCount++;
}

void XfmCompilerState::Error(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  std::string message = Format(format, args);
  va_end(args);
  // The text is already expanded; passing it through "%s" keeps a percent sign in it from being
  // read as a format again.
  ErrorAt(currentLine, "%s", message.c_str());
}

// Takes finished text, not a format, so percent signs pass through unchanged.
void XfmCompilerState::ErrorWithoutLine(const char* text)
{
  Message(std::string("--> Error: ") + text);
  if ((flags & XfmCompileEcho) && listingFunction)
    Listing(std::string("--> Error: ") + text);
  errorCount++;
}

// Follows the same order as ErrorAt but leaves errorCount and firstErrorLine alone, so a warning
// cannot make a compilation fail.
void XfmCompilerState::WarningAt(int line, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  std::string message = Format(format, args);
  va_end(args);
  bool repeat = (flags & XfmCompileEcho) && listingFunction;
  if (line < 0)
  {
    Message("--> Warning: " + message);
    if (repeat)
      Listing("--> Warning: " + message);
    return;
  }
  const XfmSourceLine& source = lines[line];
  std::string name = SourceNameOf(source.fileNumber);
  std::string echo = EchoLine(source.lineNumber, name, EchoOf(line));
  Message(echo);
  if (repeat)
    Listing(echo);
  Message("--> Warning: " + message);
  std::string where = WhereLine("Warning issued for", source.lineNumber, name);
  if (listingFunction)
    Message(where);
  if (repeat)
  {
    Listing("--> Warning: " + message);
    Listing(where);
  }
}

// Unlike WarningAt, it sends the source echo to the listing only, while the place line reaches the
// message callback even without a listing. With a negative line the place stays empty and just the
// warning text is sent.
void XfmCompilerState::DeclarationWarning(int line, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  std::string message = Format(format, args);
  va_end(args);
  bool echo = (flags & XfmCompileEcho) && listingFunction;
  std::string where;
  if (line >= 0)
  {
    const XfmSourceLine& source = lines[line];
    std::string name = SourceNameOf(source.fileNumber);
    if (echo)
      Listing(EchoLine(source.lineNumber, name, EchoOf(line)));
    where = WhereLine("Problem occurred on", source.lineNumber, name);
  }
  Message("--> Warning: " + message);
  if (!where.empty())
    Message(where);
  if (echo)
  {
    Listing("--> Warning: " + message);
    if (!where.empty())
      Listing(where);
  }
}

// Counts as an error but quotes no source line, so firstErrorLine keeps its value.
void XfmCompilerState::LabelError(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  std::string message = "--> Error: " + Format(format, args);
  va_end(args);
  Message(message);
  if ((flags & XfmCompileEcho) && listingFunction)
    Listing(message);
  errorCount++;
}

// Passes the text on without the "-->" prefix, a count or a listing copy.
void XfmCompilerState::Internal(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  Message(Format(format, args));
  va_end(args);
}
