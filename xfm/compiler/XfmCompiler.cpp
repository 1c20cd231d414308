// The compile interface: host globals, one compilation with its callbacks,
// and the checked writing of the object file.
#include "xfm/compiler/XfmCompilerState.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace
{
// The reader's callbacks get the compiler state as their user pointer, as registered in Compile.
void ReaderError(void* user, const char* text)
{
  static_cast<XfmCompilerState*>(user)->ErrorWithoutLine(text);
}

void ReaderFileName(void* user, const char* name, int number)
{
  XfmCompilerState* state = static_cast<XfmCompilerState*>(user);
  XfmSourceName added;
  // Names are cut to 199 characters.
  added.name = std::string(name).substr(0, 199);
  added.number = number;
  state->sourceNames.push_back(added);
}

void ReaderPosition(void* user, int fileNumber, int line)
{
  XfmCompilerState* state = static_cast<XfmCompilerState*>(user);
  state->fileNumber = fileNumber;
  state->lineNumber = line;
  // The source position has moved, so the reader must not go on with lexical state from the old
  // place.
  if (state->reader)
    state->reader->ClearLexState();
}
} // namespace

XfmCompilerState::XfmCompilerState() {}

// Host globals are numbered in the order of declaration, so the host must declare them in the
// order it expects. Names are stored in upper case and cut to 61 characters.
bool XfmCompilerState::DeclareHostGlobal(const char* name, int type, int hostFlags)
{
  std::unique_ptr<XfmVariableSymbol> v(new XfmVariableSymbol());
  for (int i = 0; name[i] && i < 61; i++)
    v->name[i] = (char)toupper((unsigned char)name[i]);
  v->type = type;
  v->number = globalCount++;
  v->flags = XfmSymbolGlobal | XfmSymbolHost | ((hostFlags & 1) ? XfmSymbolStatic : 0);
  // Symbols are also chained through next for callers that walk the list from FirstGlobal. The
  // vector holds pointers, so the symbols stay in place when it grows.
  if (!globals.empty())
    globals.back()->next = v.get();
  globals.push_back(std::move(v));
  return true;
}

// Callbacks must be set before anything is written or parsed. The globals are written even after
// an abort, and the result is the number of errors, with an abort adding one so that it never
// passes for success.
int XfmCompilerState::Compile(void* userData, int compileFlags, XfmSourceReader* sourceReader,
                              XfmCompiler::WriteCallback write, XfmCompiler::ListingCallback listing,
                              XfmCompiler::MessageCallback message)
{
  user = userData;
  flags = compileFlags;
  reader = sourceReader;
  writeFunction = write;
  listingFunction = listing;
  messageFunction = message;
  if (reader)
  {
    reader->SetErrorCallback(this, ReaderError);
    reader->SetFileNameCallback(this, ReaderFileName);
    reader->SetPositionCallback(this, ReaderPosition);
  }
  errorCount = 0;
  nestDepth = 0;
  firstErrorLine = 0;

  XfmObjectWriter header; // the writer opens every image with the file header
  WriteBytes(header.Bytes());
  ParseTopLevel();
  if (!aborted)
    Link();
  else
  {
    Message("--> Compilation aborted. Unrecoverable error(s) encountered.");
    errorCount++;
  }
  XfmWriteGlobals();
  return errorCount;
}

XfmCompiler::XfmCompiler() : state_(new XfmCompilerState()) {}

XfmCompiler::~XfmCompiler() {}

// A null name is taken as an empty one.
bool XfmCompiler::DeclarePredefinedGlobal(const char* name, int type, int flags)
{
  return state_->DeclareHostGlobal(name ? name : "", type, flags);
}

int XfmCompiler::CompileAndLink(void* user, int flags, XfmSourceReader* reader, WriteCallback write,
                                ListingCallback listing, MessageCallback message)
{
  return state_->Compile(user, flags, reader, write, listing, message);
}

// Lets a caller add an error found after compiling, and returns the updated count.
int XfmCompiler::ReportErrorWithoutLine(const char* message)
{
  state_->ErrorWithoutLine(message);
  return state_->errorCount;
}

int XfmCompiler::FirstErrorLine() const
{
  return state_->firstErrorLine;
}

// Head of the chain of globals, or null if there are none. The compiler keeps ownership.
const XfmVariableSymbol* XfmCompiler::FirstGlobal() const
{
  return state_->globals.empty() ? nullptr : state_->globals.front().get();
}

namespace
{
// The write callback returns nothing, so a failure is kept here until the compilation is over.
// Once set, it stops further writing.
struct ObjectFileSink
{
  int descriptor;
  bool failed;
};

// A write may take only part of the data: if 60 of 100 bytes go out, the next round asks for the
// remaining 40. An interrupted call is repeated; any other error, or a write of zero bytes, marks
// the sink as failed.
void WriteToDescriptor(void* user, const uint8_t* bytes, int count)
{
  ObjectFileSink* sink = static_cast<ObjectFileSink*>(user);
  while (count > 0 && !sink->failed)
  {
    ssize_t n = write(sink->descriptor, bytes, (size_t)count);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
    {
      sink->failed = true;
      return;
    }
    bytes += n;
    count -= (int)n;
  }
}

// Passes the host's user data to its own callbacks while the compiler's
// user data is the file sink.
struct ForwardedHost
{
  ObjectFileSink sink;
  void* user;
  XfmCompiler::ListingCallback listing;
  XfmCompiler::MessageCallback message;
};

void WriteForwarded(void* user, const uint8_t* bytes, int count)
{
  WriteToDescriptor(&static_cast<ForwardedHost*>(user)->sink, bytes, count);
}

// Installed only when the host has a listing callback, so no null check is needed here, unlike in
// MessageForwarded.
void ListingForwarded(void* user, const char* text)
{
  ForwardedHost* host = static_cast<ForwardedHost*>(user);
  host->listing(host->user, text);
}

void MessageForwarded(void* user, const char* text)
{
  ForwardedHost* host = static_cast<ForwardedHost*>(user);
  if (host->message)
    host->message(host->user, text);
}
} // namespace

// Takes over the descriptor and closes it. With a negative descriptor the sink starts as failed:
// the source is still compiled and its errors reported, but nothing is written and one more error
// is added.
int XfmCompileToObjectFile(XfmCompiler& compiler, XfmSourceReader& reader, int fileDescriptor, void* user, int flags,
                           XfmCompiler::ListingCallback listing, XfmCompiler::MessageCallback message)
{
  ForwardedHost host = {{fileDescriptor, fileDescriptor < 0}, user, listing, message};
  int errors = compiler.CompileAndLink(&host, flags, &reader, WriteForwarded, listing ? ListingForwarded : nullptr,
                                       MessageForwarded);
  // Closing can be the first moment a delayed write error shows up, so its result counts as well.
  if (fileDescriptor >= 0 && close(fileDescriptor) != 0)
    host.sink.failed = true;
  if (host.sink.failed)
    errors = compiler.ReportErrorWithoutLine("Unable to write the XFM object file.");
  return errors;
}
