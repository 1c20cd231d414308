// The in-memory model of a loaded XFM program and of the process that runs
// it: values, arrays, variable descriptors, functions, units, globals,
// program records and process blocks.
#pragma once

#include "xfm/runtime/XfmObjectFile.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class XfmRuntime;
struct XfmLagRing;
struct XfmWildcardTable;
struct XfmHandleTable;
struct XfmThreadBlock;
struct XfmMailTable;

// Flag bit of an XfmString: the entry owns its text.
const int XfmStringTemporary = 1;

// A counted string; the text is not NUL-terminated and may hold any byte.
struct XfmString
{
  char* text;     // null for an empty string
  int32_t length; // bytes of text
  int32_t flags;  // XfmStringTemporary
};

// An array header; a reference header stands for the array it points to.
struct XfmArray
{
  int32_t dim1;      // first dimension
  int32_t dim2;      // second dimension (1 for one dimension)
  int32_t count;     // element count
  int32_t type;      // element type (XfmType)
  int32_t dims;      // 1 or 2
  int32_t reference; // non-zero: target holds the array
  void* data;        // element storage
  XfmArray* target;  // the referenced array
};

// Bytes taken by a value of a type in a data area, and its alignment.
int XfmSlotSize(int type, int dims);
int XfmElementSize(int type);

// Arrays larger than this are refused as an allocation failure.
const int64_t XfmMaxArrayBytes = 256 * 1024 * 1024;

// Deep entries of each expression stack of a call.
const int XfmExprStackDepth = 20;

// The four typed expression stacks of one call. Pushes beyond the depth and
// pops of an empty stack do nothing and set the fault flag, which the
// machine turns into a fatal error after the instruction.
struct XfmStacks
{
  int32_t* ints;
  double* reals;
  XfmString* strings;
  XfmArray** arrays;
  int ni, nr, ns, na; // entries held
  bool fault;         // a push or pop went past the stack
  bool underflow;     // the fault was a pop of an empty stack
  XfmStacks* outer;   // stacks of the calling function

  void PushI(int32_t v) { if (ni < XfmExprStackDepth) ints[ni++] = v; else fault = true; }
  void PushR(double v) { if (nr < XfmExprStackDepth) reals[nr++] = v; else fault = true; }
  void PushS(const XfmString& v);
  void PushA(XfmArray* v) { if (na < XfmExprStackDepth) arrays[na++] = v; else fault = true; }
  int32_t PopI() { if (ni > 0) return ints[--ni]; fault = underflow = true; return 0; }
  double PopR() { if (nr > 0) return reals[--nr]; fault = underflow = true; return 0.0; }
  XfmString PopS() { if (ns > 0) return strings[--ns]; fault = underflow = true; return XfmString{nullptr, 0, 0}; }
  XfmArray* PopA() { if (na > 0) return arrays[--na]; fault = underflow = true; return nullptr; }
};

struct XfmUnit;
struct XfmFunction;
struct XfmGlobal;
struct XfmProgram;

// One variable slot of a function.
struct XfmVariable
{
  char name[64];           // upper case
  bool defined;            // a descriptor record filled this slot
  int type;                // XfmType
  int dims;                // 0 scalar, 1 or 2
  int32_t dim1, dim2;      // dimensions
  int32_t flags;           // XfmVar* bits
  bool inGlobalArea;       // offset is into the global data area
  int32_t offset;          // place of the value in the frame or global area
  XfmGlobal* alias;        // the global a global reference is bound to
  bool hasInit;            // initData holds an initial value
  std::vector<uint8_t> initData;
};

// A loaded function.
struct XfmFunction
{
  std::string name;                  // upper case
  XfmUnit* unit;                     // unit it came from
  XfmProgram* program;               // record it was loaded into
  int returnType;                    // XfmType
  int32_t declaredCodeSize;          // code size from the header
  std::vector<uint8_t> code;         // the code
  std::vector<XfmVariable> vars;     // descriptor table by slot
  std::vector<int> parameters;       // parameter slots in order
  int32_t frameSize;                 // bytes of the local frame
  std::vector<int32_t> labels;       // code offset by label number
  std::vector<std::string> literals; // literal texts by slot
  std::vector<bool> literalDefined;  // a literal record filled the slot
  std::vector<std::string> refNames; // called functions by reference number
  std::vector<XfmFunction*> refs;    // resolved at link time (null: undefined)
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> pendingInits; // slot, data
};

// A global variable as the host sees it.
struct XfmGlobal
{
  XfmGlobal* next;   // the global declared before this one
  char name[62];     // at most 61 characters
  int32_t id;        // id within its unit
  XfmUnit* unit;     // declaring unit
  int type;          // XfmType
  int dims;          // 0 scalar, 1 or 2
  int32_t dim1, dim2;
  int32_t flags;
  int32_t offset;    // place in the global data area
  bool hasInit;
  std::vector<uint8_t> initData;
};

// One loaded object file.
struct XfmUnit
{
  std::string name;                                // base file name
  std::vector<std::pair<int32_t, std::string>> globalLiterals; // number, text
  std::vector<uint8_t> sourceText, sourceLines, fileNames, fileOffsets;

  // Source line text (without leading blanks and tabs) or null.
  const char* LineText(int line) const;
  // Name of a source file by index, or null.
  const char* FileName(int index) const;
};

// One program record on the process's program stack.
struct XfmProgram
{
  XfmProgram* below;                                   // record underneath
  std::vector<std::unique_ptr<XfmFunction>> functions; // in load order; later wins
  XfmFunction* mainFunction;                           // cached main function
  bool released;                                       // unloaded for a missing MAIN
  std::vector<std::unique_ptr<XfmUnit>> units;
  std::vector<std::unique_ptr<XfmGlobal>> globalStore; // owns the globals
  XfmGlobal* globals;                                  // newest first
  std::vector<std::pair<int32_t, XfmVariable*>> staticArrays; // statics' arrays
  std::unique_ptr<uint64_t[]> data;                    // global data area
  int32_t globalSize;                                  // bytes used
  bool trace;                                          // trace option
  std::string path;                                    // first loaded file

  XfmFunction* FindFunction(const char* name) const;   // without regard to case
  XfmGlobal* FindGlobalExact(const char* name) const;
  uint8_t* Data() const { return (uint8_t*)data.get(); }
};

// Size of the run-time stack of a process.
const int XfmProcessStackSize = 100000;
// Instructions between two stop checks of the host: far below 50 ms of
// running even in a sanitizer build.
const int XfmStopPollInstructions = 1 << 15;
// Functions the trace stack holds.
const int XfmTraceDepth = 49;

// A running program (root) or a program thread (child).
struct XfmProcess
{
  XfmProcess* root;      // itself for a root
  XfmProcess* next;      // root: first child; child: next child
  XfmRuntime* runtime;
  int id;
  XfmProgram* program;   // top of the program stack
  std::recursive_mutex lock;
  std::vector<std::string> pendingLoads; // "loadwith" names

  XfmFunction* function; // executing now
  int fileIndex;
  int line;
  int32_t address;       // instruction address in the function's code

  int lastError;
  char extendedError[200];

  std::unique_ptr<uint64_t[]> stack; // run-time stack
  int32_t stackUsed;                 // bytes carved by active calls
  std::atomic<int> stopped;          // set once, never cleared

  int traceDepth;                    // may exceed the entries held
  XfmFunction* traceStack[XfmTraceDepth];
  int lastTracedLine;

  bool hostOutput;                   // output goes to the callback
  void (*printFunction)(void*, const char*);
  void* printContext;

  XfmStacks* activeStacks;           // stacks of the innermost running call
  XfmString argument;                // the main-function argument
  double missing;                    // missing-value code
  XfmLagRing* lagRings;              // LAG rings of this process, newest first
  XfmWildcardTable* wildcards;       // root: the directory-search table; children: none
  std::string currentFolder;         // root: the program's current folder (empty: the host's)
  long long instructionsLeft;        // instructions a run may still take; negative: no limit
  XfmHandleTable* handles;           // root: the program's I/O handles; children: null
  XfmThreadBlock* threads;           // root: the threads the program started, newest first
  // Root: guards the child list and the thread list. Apart from the program
  // lock, so that a thread can end while another holds that lock.
  std::recursive_mutex listLock;
  int criticalDepth;                 // times this process holds the program lock
  XfmMailTable* mail;                // root: the e-mail messages of EMSTART; children: null
  int sinceStopPoll;                 // instructions since the host's stop check
};
