// The host interface of the XFM engine: one loaded program in one root
// process, globals read and written by name, functions run by name.
//
// Program output and run-time error reports reach the host only through the
// output callback; a run-time error never becomes a result of RunFunction.
#pragma once

#include "foundation/MersenneRandom.h"
#include "xfm/runtime/XfmProgram.h"

#include <mutex>
#include <string>
#include <vector>

class XfmSocketWatch;

class XfmRuntime
{
public:
  XfmRuntime();
  ~XfmRuntime();

  // Loads an object file (or '@' list file) and links it: 0, 10, 13 or 31.
  // On failure nothing of the file stays loaded.
  int LoadObjectFile(const char* path, void* reserved);

  // Host callbacks and settings; they do nothing before LoadObjectFile.
  void SetOutputCallback(void* context, void (*print)(void*, const char*));
  void SetStoreDataCallback(void* userData, int (*store)(void*));
  void SetMissingValue(double missing);

  // Globals of the loaded program.
  XfmGlobal* FirstGlobal() const;
  XfmGlobal* FindGlobal(const char* name) const;
  void SetGlobalInteger(XfmGlobal* global, int value);
  void SetGlobalReal(XfmGlobal* global, double value);
  void SetGlobalString(XfmGlobal* global, const char* text);
  int GetGlobalInteger(XfmGlobal* global) const;
  double GetGlobalReal(XfmGlobal* global) const;
  void GetGlobalString(XfmGlobal* global, char* buffer, int size) const;

  // Runs a function by name (null: the main function) with one string
  // argument; 11 when there is no such function, else 0.
  int RunFunction(const char* argument, int* result, const char* name);
  // Runs object files named by words inside a running program.
  int RunProgram(XfmProcess* process, int wordCount, const char* const* words);

  // True when the last run ended in a fatal run-time error; its report text.
  bool LastFatalError(std::string* report) const;

  // Output routing.
  void Print(const char* format, ...);
  bool HostOutput(const char* text);

  // Errors and tracing.
  void ReportError(XfmProcess* process, const char* message, bool fatal);
  void FatalError(XfmProcess* process, const char* message);
  void TraceEnter(XfmProcess* process, XfmFunction* function);
  void TraceLine(XfmProcess* process, int fileIndex, int line);
  void TraceExit(XfmProcess* process);

  // Loading and linking.
  int LoadObjectFiles(XfmProcess* process, const char* name);
  int LinkProgram(XfmProcess* process);
  void PushProgram(XfmProcess* process);
  void UnloadProgram(XfmProcess* process);

  // Process blocks.
  XfmProcess* CreateProcess();
  XfmProcess* CreateChildProcess(XfmProcess* root);
  void FreeProcess(XfmProcess* process);
  void StopChildProcesses(XfmProcess* process);

  // Calls.
  bool BindArguments(XfmProcess* process, XfmFunction* function, int argumentCount, XfmStacks& caller,
                     const uint8_t* descriptors, uint8_t* frame, bool mainCall);
  void ReturnReferenceArguments(XfmProcess* process, XfmFunction* function, int argumentCount,
                                XfmStacks& caller, const uint8_t* descriptors, uint8_t* frame);
  void FreeLocals(XfmProcess* process, XfmFunction* function, uint8_t* frame);

  // Stops a later run with a fatal error once it has executed this many
  // instructions in all (negative: no limit, the default).
  void SetInstructionLimit(long long limit);

  // The host's stop check: while the main process runs, poll(user) is called
  // after every XfmStopPollInstructions instructions (on the thread that
  // runs the program); it may let the window answer, and returns true to
  // stop the program. A program stopped so runs no more; StoppedByHost then
  // tells it apart from a STOP of its own.
  void SetStopPoll(void* user, bool (*poll)(void* user));
  bool StoppedByHost() const { return stoppedByHost; }
  // Calls the stop check; on a stop request stops the process and its
  // children and returns true.
  bool PollHost(XfmProcess* process);

  XfmProcess* Process() const { return process; }
  MersenneRandom& Random() { return random; }
  // Calls the host's store-data function when one is set; a store that
  // fails (a result other than 0) stops the program as the stop check does.
  void StoreData();

  // Replaces how the clock is set (SETLOCALTIME): returns 0 on success.
  int (*setClock)(double utcSecondsSince1970);

  // Local-to-UTC offset in seconds, read once per run of the context.
  bool utcOffsetRead;
  double utcOffset;

  // The socket time-out watcher; its thread starts with the first watched
  // operation and is joined when the context ends.
  std::unique_ptr<XfmSocketWatch> socketWatch;

private:
  void SeedOnce();
  int RunMain(XfmProcess* process, XfmFunction* function, const char* argument, int* result);

  XfmProcess* process;       // root process; null until LoadObjectFile
  char name[81];             // program name
  std::recursive_mutex lock; // reserved
  int nextProcessId;
  int runDepth;
  MersenneRandom random;
  bool generatorSeeded;
  int (*storeData)(void*);
  void* storeDataUser;
  double missing;
  bool (*stopPoll)(void*);   // the host's stop check, or null
  void* stopPollUser;
  bool stoppedByHost;        // the stop check asked to stop
  bool lastRunFatal;         // the last run ended in a fatal error
  std::string lastReport;    // report text of the last fatal error
  std::string* capture;      // set while a fatal report is being formatted
  std::mutex outputLock;     // one printed text at a time
  std::mutex reportLock;     // guards the last fatal report
};

// Free setters by name; nothing happens for an unknown name.
void SetXfmGlobalIntegerByName(XfmRuntime* runtime, const char* name, int value);
void SetXfmGlobalRealByName(XfmRuntime* runtime, const char* name, double value);

// Text of a run-time error code.
void XfmRuntimeErrorText(int code, char* buffer, int size);
void GetXfmErrorText(int code, char* buffer, int size);

// The object files a word names: one name up to the first ',', or the
// names of a parenthesised list separated by blanks or commas.
std::vector<std::string> XfmSplitObjectList(const std::string& files);

// Loads one object file into the process's current program record.
int XfmLoadObjectFile(XfmRuntime* runtime, XfmProcess* process, const char* path);
// Opens a file by name, adding the default extension and trying the search path.
FILE* XfmOpenOnSearchPath(const char* name, const char* extension, const char* mode);

// Runs one call of a program function.
void XfmExecuteCode(XfmRuntime* runtime, XfmProcess* process, XfmFunction* function, int argumentCount,
                    XfmStacks& caller, const uint8_t* descriptors, bool mainCall);

// Conversions shared with the built-ins.
XfmString XfmIntegerToString(int32_t value);
XfmString XfmRealToString(double value);
int32_t XfmStringToInteger(const XfmString& s);
double XfmStringToReal(const XfmString& s);
int XfmCompareStrings(const XfmString& a, const XfmString& b);
// Real to integer, truncated toward 0 and clamped to 32 bits (NaN gives 0).
int32_t XfmRealToInteger(double value);
// Frees a temporary string's text.
void XfmFreeTemporary(XfmString& s);
// A new temporary copy of bytes (no text for n = 0); text null on failure.
XfmString XfmMakeString(const char* bytes, int32_t n);

// Array storage and initial values shared by the linker and the machine.
bool XfmAllocateArray(XfmArray* a, int type, int dims, int32_t dim1, int32_t dim2);
bool XfmApplyInit(void* place, int type, int dims, const std::vector<uint8_t>& data,
                  const std::vector<std::string>* literals, const XfmUnit* unit);
// Frees the element texts (string arrays) and the storage of an array.
void XfmFreeArray(XfmArray* a);
// Before a variable's text is freed: views of it on any running call's
// string stack become owned copies, so no entry points at freed storage.
void XfmDetachViews(XfmProcess* process, const char* text);

void SetXfmExtendedError(XfmProcess* process, const char* text);
