// The host interface: loading, globals by name, running functions, output.
#include "xfm/runtime/XfmRuntime.h"
#include "xfm/library/XfmLagRing.h"
#include "xfm/library/XfmThreads.h"
#include "xfm/library/XfmWildcard.h"
#include "xfm/library/XfmHandleTable.h"
#include "xfm/library/XfmMailMessage.h"
#include "xfm/library/XfmSocketWatcher.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <strings.h>

// Carries a host's calls into a loaded XFM program: it loads object files, exchanges scalar
// globals, runs functions and routes printed text. A load builds one root process whose stack of
// program records ends in an empty base record; the globals, the function lookup and the run all
// use the record on top. Loading comes first, because the output callback, store callback, missing
// value and instruction limit are ignored without a process. Stop requests go through a flag in
// each process, and threads end before the code and data they use are released.
XfmRuntime::XfmRuntime()
  : setClock(nullptr), utcOffsetRead(false), utcOffset(0.0), socketWatch(new XfmSocketWatch()), process(nullptr), nextProcessId(1), runDepth(0), random(43), generatorSeeded(false),
    storeData(nullptr), storeDataUser(nullptr), missing(-1.0e35), stopPoll(nullptr), stopPollUser(nullptr), stoppedByHost(false), lastRunFatal(false), capture(nullptr)
{
  name[0] = 0;
}

XfmRuntime::~XfmRuntime()
{
  if (process)
  {
    // The program's threads end and are joined before anything is unloaded.
    XfmStopAndFreeThreads(process);
    while (process->program->below)
      UnloadProgram(process);
    FreeProcess(process);
    process = nullptr;
  }
}

// Runs after a successful load or link, and takes effect once per runtime, so a second program
// continues the number sequence instead of restarting it. The fixed seed makes the runtime's own
// generator repeatable, while the C library's generator is seeded from the clock.
void XfmRuntime::SeedOnce()
{
  if (generatorSeeded)
    return;
  random.Seed(143);
  srand((unsigned)time(nullptr));
  generatorSeeded = true;
}

// Replaces whatever was loaded. Every XfmGlobal pointer from the earlier program dies with its
// record, so a host must look its globals up again. Output callback and instruction limit belong
// to the process and must also be set again, while the stop poll, store callback and missing value
// live in the runtime and carry over.
int XfmRuntime::LoadObjectFile(const char* path, void* reserved)
{
  try
  {
    if (process)
    {
      // The loaded program's threads end and are joined before its code goes.
      XfmStopAndFreeThreads(process);
      while (process->program->below)
        UnloadProgram(process);
      FreeProcess(process);
    }
    process = CreateProcess();
    if (!process)
      return 31;
    PushProgram(process);
    process->program->globalSize = 0;
    int result = LoadObjectFiles(process, path);
    if (result == 0)
    {
      if (!process->stack)
      {
        // The size is in bytes, so 100000 / 8 gives 12500 zeroed words; the word type keeps the
        // stack aligned for 8-byte values.
        process->stack.reset(new uint64_t[XfmProcessStackSize / 8]());
        process->wildcards = new XfmWildcardTable();
        process->handles = XfmCreateHandleTable();
        // Thrown so that this failure takes the same way out as a failed new: the record is
        // unloaded and 31 returned.
        if (!process->handles)
          throw std::bad_alloc();
      }
      result = LinkProgram(process);
    }
    if (result != 0)
    {
      // The process itself stays, with only its empty base record. Later lookups then find no
      // global, and RunFunction answers 11.
      UnloadProgram(process);
      return result;
    }
    SeedOnce();
    return 0;
  }
  catch (const std::bad_alloc&)
  {
    // Memory may have run out before the program record was pushed; then the base record is on top
    // and there is nothing to unload.
    if (process && process->program->below)
      UnloadProgram(process);
    return 31;
  }
}

// A null print function still counts as host output: the text is dropped and does not go to
// stdout. Child processes copy these fields when they are created, so a later change does not
// reach the ones already running.
void XfmRuntime::SetOutputCallback(void* context, void (*print)(void*, const char*))
{
  if (!process)
    return;
  process->hostOutput = true;
  process->printFunction = print;
  process->printContext = context;
}

void XfmRuntime::SetStoreDataCallback(void* userData, int (*store)(void*))
{
  if (!process)
    return;
  storeData = store;
  storeDataUser = userData;
}

void XfmRuntime::StoreData()
{
  // A row the host could not keep (memory ran out, say) ends the program as
  // the host's Stop does: its host has the reason, and a program storing
  // rows in a loop would otherwise go on for ever.
  if (storeData && storeData(storeDataUser) != 0 && process)
  {
    stoppedByHost = true;
    process->stopped = 1;
    StopChildProcesses(process);
  }
}

// A negative limit means none. It applies to the root process only, since child processes start
// without a limit.
void XfmRuntime::SetInstructionLimit(long long limit)
{
  if (process)
    process->instructionsLeft = limit;
}

void XfmRuntime::SetStopPoll(void* user, bool (*poll)(void*))
{
  stopPollUser = user;
  stopPoll = poll;
}

// Returns true when the run has to end. The separate stoppedByHost mark lets a host tell its own
// stop from a program that ended by itself, as RunFunction returns 0 for both.
bool XfmRuntime::PollHost(XfmProcess* p)
{
  if (!stopPoll || !stopPoll(stopPollUser))
    return false;
  stoppedByHost = true;
  p->stopped = 1;
  StopChildProcesses(p);
  return true;
}

// Kept twice: the process copy serves the program now loaded, the runtime copy is handed to the
// process of the next load.
void XfmRuntime::SetMissingValue(double value)
{
  if (!process)
    return;
  missing = value;
  process->missing = value;
}

XfmGlobal* XfmRuntime::FirstGlobal() const
{
  return process ? process->program->globals : nullptr;
}

// Searches only the program on top of the stack, without regard to case. The list runs newest
// first, so of two globals with one name the later declared is found. The walk is linear, so a
// host that sets globals for each record should keep the pointer, which is valid until the program
// is unloaded.
XfmGlobal* XfmRuntime::FindGlobal(const char* globalName) const
{
  for (XfmGlobal* g = FirstGlobal(); g; g = g->next)
    if (strcasecmp(g->name, globalName) == 0)
      return g;
  return nullptr;
}

namespace
{
// The slot of a scalar global of the loaded program, or null.
uint8_t* Slot(XfmProcess* process, XfmGlobal* g)
{
  // The slot of an array holds an XfmArray header, which a scalar write would destroy, so arrays
  // are refused here for all the setters and getters.
  if (!process || !g || g->dims != 0 || !process->program->data)
    return nullptr;
  return process->program->Data() + g->offset;
}
} // namespace

// The setters convert between integer and real and leave a global of any
// other kind alone, so a host can never write a number over a string.
void XfmRuntime::SetGlobalInteger(XfmGlobal* g, int value)
{
  uint8_t* slot = Slot(process, g);
  if (!slot)
    return;
  if (g->type == XfmTypeInteger)
    memcpy(slot, &value, 4);
  else if (g->type == XfmTypeReal)
  {
    double v = value;
    memcpy(slot, &v, 8);
  }
}

void XfmRuntime::SetGlobalReal(XfmGlobal* g, double value)
{
  uint8_t* slot = Slot(process, g);
  if (!slot)
    return;
  if (g->type == XfmTypeReal)
    memcpy(slot, &value, 8);
  else if (g->type == XfmTypeInteger)
  {
    // An integer slot is 4 bytes and a real slot 8, so the value is converted first and copied at
    // the size of the global's own type.
    int32_t v = XfmRealToInteger(value);
    memcpy(slot, &v, 4);
  }
}

int XfmRuntime::GetGlobalInteger(XfmGlobal* g) const
{
  uint8_t* slot = Slot(process, g);
  if (!slot)
    return 0;
  if (g->type == XfmTypeInteger)
  {
    int32_t v;
    memcpy(&v, slot, 4);
    return v;
  }
  if (g->type == XfmTypeReal)
  {
    double v;
    memcpy(&v, slot, 8);
    return XfmRealToInteger(v);
  }
  return 0;
}

double XfmRuntime::GetGlobalReal(XfmGlobal* g) const
{
  uint8_t* slot = Slot(process, g);
  if (!slot)
    return 0.0;
  if (g->type == XfmTypeReal)
  {
    double v;
    memcpy(&v, slot, 8);
    return v;
  }
  if (g->type == XfmTypeInteger)
  {
    int32_t v;
    memcpy(&v, slot, 4);
    return v;
  }
  return 0.0;
}

void XfmRuntime::SetGlobalString(XfmGlobal* g, const char* text)
{
  uint8_t* slot = Slot(process, g);
  if (!slot || g->type != XfmTypeString)
    return;
  XfmString* s = (XfmString*)slot;
  int32_t n = (int32_t)strlen(text);
  // The old buffer is reused for an equal length or a text 1 to 49 bytes shorter. Going from 60
  // bytes to 20 keeps it; going to 10 allocates anew. Only the current length is remembered, not
  // the buffer's size, so growing back from 20 to 60 allocates again.
  if (s->text && (n == s->length || (n > 0 && s->length - n >= 1 && s->length - n <= 49)))
  {
    memcpy(s->text, text, n);
    s->length = n;
  }
  else
  {
    char* fresh = n > 0 ? (char*)malloc(n) : nullptr;
    // Leaves the old value whole when memory runs out, as the old text is freed only after the new
    // one exists.
    if (n > 0 && !fresh)
      return;
    if (n > 0)
      memcpy(fresh, text, n);
    free(s->text);
    s->text = fresh;
    s->length = n;
  }
  s->flags = 0;
}

void XfmRuntime::GetGlobalString(XfmGlobal* g, char* buffer, int size) const
{
  if (size <= 0)
    return;
  buffer[0] = 0;
  uint8_t* slot = Slot(process, g);
  if (!slot || g->type != XfmTypeString)
    return;
  const XfmString* s = (const XfmString*)slot;
  // One byte is kept for the terminator, which the stored text lacks: with a size of 5, a text of
  // 10 bytes yields 4 and a NUL.
  int32_t n = s->length < size - 1 ? s->length : size - 1;
  if (n > 0 && s->text)
    memcpy(buffer, s->text, n);
  buffer[n > 0 ? n : 0] = 0;
}

void SetXfmGlobalIntegerByName(XfmRuntime* runtime, const char* globalName, int value)
{
  if (XfmGlobal* g = runtime->FindGlobal(globalName))
    runtime->SetGlobalInteger(g, value);
}

void SetXfmGlobalRealByName(XfmRuntime* runtime, const char* globalName, double value)
{
  if (XfmGlobal* g = runtime->FindGlobal(globalName))
    runtime->SetGlobalReal(g, value);
}

// Runs a function as if called from an outer function whose stacks are the local host arrays: the
// argument is pushed there and the result is read from there. It returns 0 however the run ended,
// so failures must be asked for through LastFatalError.
int XfmRuntime::RunMain(XfmProcess* p, XfmFunction* function, const char* argument, int* result)
{
  // The argument string keeps its buffer when the length is unchanged.
  int32_t n = (int32_t)strlen(argument);
  if (n != p->argument.length)
  {
    free(p->argument.text);
    // The length stays 0 until the text is copied. If the allocation fails, the program runs with
    // an empty argument.
    p->argument = XfmString{n > 0 ? (char*)malloc(n) : nullptr, 0, 0};
    if (n > 0 && !p->argument.text)
      n = 0;
  }
  if (n > 0)
    memcpy(p->argument.text, argument, n);
  p->argument.length = n;

  runDepth++;
  int32_t ints[XfmExprStackDepth];
  double reals[XfmExprStackDepth];
  XfmString strings[XfmExprStackDepth];
  XfmArray* arrays[XfmExprStackDepth];
  XfmStacks host{ints, reals, strings, arrays, 0, 0, 0, 0, false, false, nullptr};
  // Flag 0 marks the string as not temporary: the buffer belongs to the process and is kept for
  // the next run.
  host.PushS(XfmString{p->argument.text, p->argument.length, 0});
  const uint8_t descriptor[8] = {XfmTypeString, 0, 0, 0, 0, 0, 0, 0};
  XfmExecuteCode(this, p, function, 1, host, descriptor, true);
  int value = 0;
  // Only an integer function delivers a value; after any other return type, or with nothing left
  // on the stack, the result is 0.
  if (function->returnType == XfmTypeInteger && host.ni > 0)
    value = host.ints[host.ni - 1];
  for (int i = 0; i < host.ns; i++)
    XfmFreeTemporary(host.strings[i]);
  if (result)
    *result = value;
  // A stopped program's threads are stopped too; wait until they have ended.
  if (p == p->root && XfmStopRequested(p))
    XfmWaitForThreads(p);
  runDepth--;
  return 0;
}

// Returns 11 when nothing is loaded or the function is not found, otherwise 0 even after a fatal
// error. A null name means the main function, which is cached after its first lookup because hosts
// may run it once per record.
int XfmRuntime::RunFunction(const char* argument, int* result, const char* functionName)
{
  if (result)
    *result = 0;
  if (!process)
    return 11;
  XfmProgram* program = process->program;
  XfmFunction* function = nullptr;
  bool main = functionName == nullptr || strcasecmp(functionName, "MAIN") == 0;
  if (!functionName)
    function = program->mainFunction ? program->mainFunction : program->FindFunction("MAIN");
  else
    function = program->FindFunction(functionName);
  if (function && main)
    program->mainFunction = function;
  // A missing function of another name, such as an optional StartRun, leaves the program loaded.
  // Only a missing main function releases it, and later calls then find the base record and just
  // return 11.
  if (!function)
  {
    // Without a main function the program is released once, after its threads.
    if (main && program->below)
    {
      XfmStopThreadsOfProgram(process, program);
      UnloadProgram(process);
    }
    return 11;
  }
  try
  {
    return RunMain(process, function, argument ? argument : "", result);
  }
  catch (const std::bad_alloc&)
  {
    FatalError(process, "Not enough memory");
    return 0;
  }
}

// Splits a parenthesised list at blanks and commas, skipping empty pieces: "(a, b)" gives a and b,
// and "()" gives nothing. Without parentheses only the text before the first comma is taken, so
// "a,b" gives a.
std::vector<std::string> XfmSplitObjectList(const std::string& files)
{
  std::vector<std::string> names;
  if (!files.empty() && files[0] == '(')
  {
    std::string inner = files.substr(1);
    inner = inner.substr(0, inner.find(')'));
    size_t at = 0;
    while (at < inner.size())
    {
      size_t end = inner.find_first_of(" ,", at);
      if (end == std::string::npos)
        end = inner.size();
      if (end > at)
        names.push_back(inner.substr(at, end - at));
      at = end + 1;
    }
  }
  else
    names.push_back(files.substr(0, files.find(',')));
  return names;
}

// Runs another program on top of the current one and removes it afterwards. The words after the
// first are options, object files and the argument: "-trace", "(a.xfo", "b.xfo)", "x", "y" loads
// a.xfo and b.xfo and passes "x y". The return value is the program's integer result or an error
// code: 12 for an unknown option, 11 without MAIN, 31 when linking fails, or the loader's own.
int XfmRuntime::RunProgram(XfmProcess* p, int wordCount, const char* const* words)
{
  int i = 1;
  bool trace = false;
  for (; i < wordCount && words[i][0] == '-'; i++)
  {
    if (strcasecmp(words[i] + 1, "trace") == 0)
      trace = true;
    else if (strcasecmp(words[i] + 1, "pause") != 0)
      return 12;
  }
  PushProgram(p);
  p->program->globalSize = 0;
  if (trace)
    p->program->trace = true;
  if (i >= wordCount)
  {
    UnloadProgram(p);
    return 0;
  }
  std::string files = words[i++];
  // A list with blanks arrives as several words, which are joined again up to the closing
  // parenthesis.
  if (files[0] == '(')
    while (files.find(')') == std::string::npos && i < wordCount)
      files += std::string(" ") + words[i++];
  std::vector<std::string> names = XfmSplitObjectList(files);
  std::string argument;
  for (; i < wordCount; i++)
    argument += (argument.empty() ? "" : " ") + std::string(words[i]);
  for (const std::string& file : names)
  {
    int result = LoadObjectFiles(p, file.c_str());
    if (result != 0)
    {
      UnloadProgram(p);
      return result;
    }
  }
  if (!names.empty())
    snprintf(name, sizeof name, "%s", names[0].substr(0, names[0].find('.')).c_str());
  if (LinkProgram(p) != 0)
  {
    UnloadProgram(p);
    return 31;
  }
  if (!p->stack)
    p->stack.reset(new uint64_t[XfmProcessStackSize / 8]());
  SeedOnce();
  XfmFunction* main = p->program->FindFunction("MAIN");
  if (!main)
  {
    UnloadProgram(p);
    return 11;
  }
  int value = 0;
  RunMain(p, main, argument.c_str(), &value);
  // Threads of the program end before its code and globals are unloaded.
  XfmStopThreadsOfProgram(p->root, p->program);
  UnloadProgram(p);
  return value;
}

bool XfmRuntime::LastFatalError(std::string* report) const
{
  if (report)
    *report = lastRunFatal ? lastReport : std::string();
  return lastRunFatal;
}

// The format is cut to 4900 characters and the finished text to 4999, so longer output loses its
// end.
void XfmRuntime::Print(const char* format, ...)
{
  char cut[4901];
  snprintf(cut, sizeof cut, "%s", format);
  char text[5000];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, cut, args);
  va_end(args);
  // Threads of a program print too: one text at a time.
  std::lock_guard<std::mutex> hold(outputLock);
  if (!HostOutput(text))
  {
    fputs(text, stdout);
    fflush(stdout);
  }
}

bool XfmRuntime::HostOutput(const char* text)
{
  if (!process || !process->hostOutput)
    return false;
  if (process->printFunction)
    process->printFunction(process->printContext, text);
  return true;
}

// The new record inherits the trace option of the program below it, so a traced program also
// traces those it runs.
void XfmRuntime::PushProgram(XfmProcess* p)
{
  XfmProgram* record = new XfmProgram();
  record->below = p->program;
  record->trace = p->program ? p->program->trace : false;
  p->program = record;
}

// Removes the top record but never the base one, so the process always has a program to look at.
// Threads running its code must have ended before the call.
void XfmRuntime::UnloadProgram(XfmProcess* p)
{
  XfmProgram* record = p->program;
  if (!record || !record->below)
    return;
  // Strings and arrays own memory outside the data area and are found only through the offsets in
  // the globals and function variables, so they must be freed before the record goes. Statics are
  // not in the globals list and need their own pass.
  if (record->data)
  {
    uint8_t* area = record->Data();
    for (XfmGlobal* g = record->globals; g; g = g->next)
    {
      if (g->dims > 0)
        XfmFreeArray((XfmArray*)(area + g->offset));
      else if (g->type == XfmTypeString)
        free(((XfmString*)(area + g->offset))->text);
    }
    for (auto& f : record->functions)
      for (XfmVariable& v : f->vars)
        if (v.defined && (v.flags & XfmVarStatic))
        {
          if (v.dims > 0)
            XfmFreeArray((XfmArray*)(area + v.offset));
          else if (v.type == XfmTypeString)
            free(((XfmString*)(area + v.offset))->text);
        }
  }
  p->program = record->below;
  delete record;
}

// Loads one object file, or with a leading @ each file named in a list file, which may name
// further lists. The first failure ends the loading and its code is returned; the caller unloads
// the half-filled record.
int XfmRuntime::LoadObjectFiles(XfmProcess* p, const char* fileName)
{
  const char* start = fileName;
  while (*start == ' ' || *start == '\t')
    start++;
  int result = 0;
  std::string remembered = start;
  if (*start == '@')
  {
    FILE* list = XfmOpenOnSearchPath(start + 1, "lnk", "r");
    if (!list)
      result = 10;
    else
    {
      char line[100];
      while (result == 0 && fgets(line, sizeof line, list))
      {
        line[strcspn(line, "\r\n")] = 0;
        const char* entry = line;
        while (*entry == ' ' || *entry == '\t')
          entry++;
        if (!*entry)
          continue;
        result = *entry == '@' ? LoadObjectFiles(p, entry) : XfmLoadObjectFile(this, p, entry);
      }
      fclose(list);
    }
    remembered = start + 1;
  }
  else
    result = XfmLoadObjectFile(this, p, start);
  for (char& c : remembered)
    if (c == '\\')
      c = '/';
  // A queued name without a slash is taken from the folder of the file before it; one with a slash
  // sets a new folder. After "lib/a", the names "b", "sub/c" and "d" load "lib/b", "sub/c" and
  // "sub/d". Testing the queue on each pass also picks up names added by the file just loaded.
  while (result == 0 && !p->pendingLoads.empty())
  {
    std::string next = p->pendingLoads.front();
    p->pendingLoads.erase(p->pendingLoads.begin());
    if (next.find('/') != std::string::npos)
      remembered = next;
    else
    {
      size_t slash = remembered.find_last_of('/');
      remembered = (slash == std::string::npos ? std::string() : remembered.substr(0, slash + 1)) + next;
    }
    result = XfmLoadObjectFile(this, p, remembered.c_str());
  }
  // After a failure names may be left over, and they must not be loaded with the next program.
  p->pendingLoads.clear();
  return result;
}

XfmProcess* XfmRuntime::CreateProcess()
{
  XfmProcess* p = new (std::nothrow) XfmProcess();
  if (!p)
    return nullptr;
  p->root = p;
  p->runtime = this;
  p->id = nextProcessId++;
  p->missing = missing;
  p->instructionsLeft = -1;
  p->program = new XfmProgram();
  p->program->below = nullptr;
  return p;
}

// The child shares the root's program record and does not own it. It is added at the end of the
// root's list under the list lock, because other threads may be walking that list.
XfmProcess* XfmRuntime::CreateChildProcess(XfmProcess* root)
{
  XfmProcess* child = new (std::nothrow) XfmProcess();
  if (!child)
    return nullptr;
  std::lock_guard<std::recursive_mutex> hold(root->listLock);
  child->root = root;
  child->runtime = this;
  child->id = nextProcessId++;
  child->program = root->program;
  child->missing = root->missing;
  child->instructionsLeft = -1;
  child->hostOutput = root->hostOutput;
  child->printFunction = root->printFunction;
  child->printContext = root->printContext;
  XfmProcess** tail = &root->next;
  while (*tail)
    tail = &(*tail)->next;
  *tail = child;
  return child;
}

void XfmRuntime::FreeProcess(XfmProcess* p)
{
  // The block below ends the lock early: for a root the mutex is a member of the process deleted
  // at the end, and it must not be held then.
  XfmProcess* root = p->root;
  {
    std::lock_guard<std::recursive_mutex> hold(root->listLock);
    if (p != root)
    {
      XfmProcess** link = &root->next;
      while (*link && *link != p)
        link = &(*link)->next;
      if (*link)
        *link = p->next;
    }
    free(p->argument.text);
    p->argument = XfmString{nullptr, 0, 0};
  }
  XfmFreeLagRings(p);
  // Tables and program records belong to the root alone. A child that freed them would take them
  // from the root and the other threads.
  if (p == root)
  {
    XfmStopAndFreeThreads(p);
    XfmReleaseProgramLock(p);
    XfmFreeWildcardTable(p);
    XfmFreeHandleTable(p->handles);
    XfmFreeMailTable(p);
    p->handles = nullptr;
    // The base record stays at the bottom of the program stack until now.
    while (p->program && p->program->below)
      UnloadProgram(p);
    delete p->program;
  }
  delete p;
}

// Only sets the flags and does not wait; RunMain waits for the threads. Given a root, next is its
// first child, so the walk covers all children, while the root's own flag is set by the caller.
void XfmRuntime::StopChildProcesses(XfmProcess* p)
{
  std::lock_guard<std::recursive_mutex> hold(p->root->listLock);
  for (XfmProcess* child = p->root == p ? p->next : p->next; child; child = child->next)
    child->stopped = 1;
}
