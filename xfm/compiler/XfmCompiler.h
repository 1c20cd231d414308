// The XFM compiler as its hosts see it: declare the host's globals, compile
// and link the text an XfmSourceReader holds, receive the object-file bytes
// and the message lines through callbacks, then read back the program's
// globals and the line of the first error.
//
// Order of use: fill the reader; construct the compiler; declare the host's
// globals; CompileAndLink once; walk FirstGlobal and read FirstErrorLine;
// destroy the compiler, then the reader. One context serves one compilation.
#pragma once

#include "xfm/runtime/XfmObjectFile.h"

#include <cstdint>
#include <memory>

class XfmSourceReader;
class XfmCompilerState;

// Compile flags (second argument of CompileAndLink).
const int XfmCompileEcho = 1;        // source lines and messages repeated to the listing callback
const int XfmCompileCodeListing = 2; // every instruction and label to the listing callback
const int XfmCompileSourceLines = 4; // the object file also carries the source text (records 15, 16)

// Flag bits of a variable symbol.
const int XfmSymbolReferenced = 1;
const int XfmSymbolGlobal = 2;    // lives in the program's global data
const int XfmSymbolHost = 4;      // declared by the host before compiling
const int XfmSymbolStatic = 8;    // static (the host's predefined globals carry it too)
const int XfmSymbolParameter = 16;

// One variable of the program: a global, or a local of a function.
struct XfmVariableSymbol
{
  XfmVariableSymbol* next = nullptr;
  char name[64] = {};         // upper case, at most 61 characters
  int number = 0;             // globals 0, 1, 2 ...; each function numbers its locals from 0
  int dimensionCount = 0;     // 0 scalar, 1 or 2
  int32_t dimensions[2] = {0, 0};
  int type = XfmTypeInteger;  // XfmTypeString, XfmTypeInteger or XfmTypeReal
  int flags = 0;              // XfmSymbol* bits
};

class XfmCompiler
{
public:
  // Receives the object file's bytes in order.
  typedef void (*WriteCallback)(void* user, const uint8_t* bytes, int count);
  // Echo and code-listing lines, and messages repeated with the echo flag.
  typedef void (*ListingCallback)(void* user, const char* text);
  // Every error, warning and link line.
  typedef void (*MessageCallback)(void* user, const char* text);

  XfmCompiler();
  ~XfmCompiler();
  XfmCompiler(const XfmCompiler&) = delete;
  XfmCompiler& operator=(const XfmCompiler&) = delete;

  // Declares a global as if the program had declared it first: type
  // XfmTypeString, XfmTypeInteger or XfmTypeReal; bit 0 of flags marks it
  // static (the host's own bookkeeping variables, not data variables).
  bool DeclarePredefinedGlobal(const char* name, int type, int flags);

  // Compiles and links the reader's text; returns the number of errors
  // (link errors and the abort line included, warnings not). The listing
  // callback may be null; the write callback's failures are not noticed
  // here (XfmCompileToObjectFile checks them).
  int CompileAndLink(void* user, int flags, XfmSourceReader* reader, WriteCallback write, ListingCallback listing,
                     MessageCallback message);

  // Reports an error that has no source line (as the preprocessor's are)
  // and counts it; returns the new error count.
  int ReportErrorWithoutLine(const char* message);

  // Line of the first error reported at a source line; 0 when none.
  int FirstErrorLine() const;
  // The globals in declaration order (the host's first), after CompileAndLink.
  const XfmVariableSymbol* FirstGlobal() const;

private:
  std::unique_ptr<XfmCompilerState> state_;
};

// Compiles the reader's text into an already open, empty file and closes
// it. Every write and the close are checked: a failure is one more error,
// "Unable to write the XFM object file.". Returns the error count; the file
// may be used only when it is 0. The descriptor is closed in every case.
int XfmCompileToObjectFile(XfmCompiler& compiler, XfmSourceReader& reader, int fileDescriptor, void* user, int flags,
                           XfmCompiler::ListingCallback listing, XfmCompiler::MessageCallback message);
