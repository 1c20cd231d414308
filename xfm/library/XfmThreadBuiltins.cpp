// Program threads and the program lock: THREADSTART, THREADCHECK,
// THREADWAIT, THREADSTOP and the critical-section built-ins.
//
// Stopping is cooperative: a thread ends at its next instruction once its
// stop flag is set, and every wait here checks the waiter's own flag, so no
// thread is ever killed and no wait lasts for ever.
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmThreads.h"
#include "xfm/runtime/XfmRuntime.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>

namespace
{
// Thread ids: one counter for the whole system, never reused.
std::atomic<int> nextThreadId{1};

void SleepMs(int ms)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The block with this id, or null; the caller holds the root's list lock.
XfmThreadBlock* FindBlock(XfmProcess* root, int id)
{
  for (XfmThreadBlock* b = root->threads; b; b = b->next)
    if (b->id == id)
      return b;
  return nullptr;
}

// Drops the arguments after the name, arrays included.
void DiscardArguments(int argc, XfmStacks& st, const uint8_t* d)
{
  XfmDiscardArgs(1, argc, st, d);
  for (int i = 1; i < argc; i++)
    if (XfmArgFlags(d, i) & XfmArgArray)
      st.PopA();
}

// Frees what a thread block still owns, then the block; its thread has ended.
void FreeBlock(XfmThreadBlock* b)
{
  if (b->thread.joinable())
    b->thread.join();
  for (int i = 0; i < b->stacks.ns; i++)
    XfmFreeTemporary(b->stacks.strings[i]);
  delete b;
}

// Runs the thread's function in its child process, then releases the child.
void XfmThreadMain(XfmThreadBlock* b)
{
  XfmProcess* child = b->process;
  XfmRuntime* rt = child->runtime;
  XfmExecuteCode(rt, child, b->function, b->argumentCount, b->stacks, b->descriptors, false);
  int32_t result = 0;
  if (!XfmStopRequested(child) && b->function->returnType == XfmTypeInteger && b->stacks.ni > 0)
    result = b->stacks.ints[b->stacks.ni - 1];
  for (int i = 0; i < b->stacks.ns; i++)
    XfmFreeTemporary(b->stacks.strings[i]);
  b->stacks.ni = b->stacks.nr = b->stacks.ns = b->stacks.na = 0;
  XfmReleaseProgramLock(child);
  XfmProcess* root = b->root;
  {
    // Nobody reaches the child through the block once this is cleared.
    std::lock_guard<std::recursive_mutex> hold(root->listLock);
    b->process = nullptr;
    b->result = result;
  }
  rt->FreeProcess(child);
  b->flags &= ~XfmThreadRunning;
}

// Copies the arguments after the name from the caller's stacks onto the
// block's, last argument first, so that the first lies on top; temporaries
// are moved, other strings copied, arrays passed by reference (shared).
bool CopyArguments(XfmThreadBlock* b, int argc, XfmStacks& st, const uint8_t* d)
{
  int count[5] = {0, 0, 0, 0, 0}; // values of each kind: 0 array, else by type
  for (int i = 1; i < argc; i++)
    count[(XfmArgFlags(d, i) & XfmArgArray) ? 0 : XfmArgType(d, i)]++;
  if (count[XfmTypeInteger] > st.ni || count[XfmTypeReal] > st.nr || count[XfmTypeString] > st.ns || count[0] > st.na)
    return false;
  int seen[5] = {0, 0, 0, 0, 0}; // values of each kind met so far from the last argument
  for (int i = argc - 1; i >= 1; i--)
  {
    bool array = XfmArgFlags(d, i) & XfmArgArray;
    int kind = array ? 0 : XfmArgType(d, i);
    // The first value of a kind is on top, so the last lies deepest.
    int depth = count[kind] - 1 - seen[kind]++;
    if (array)
      b->stacks.PushA(st.arrays[st.na - 1 - depth]);
    else if (kind == XfmTypeInteger)
      b->stacks.PushI(st.ints[st.ni - 1 - depth]);
    else if (kind == XfmTypeReal)
      b->stacks.PushR(st.reals[st.nr - 1 - depth]);
    else
    {
      XfmString& s = st.strings[st.ns - 1 - depth];
      XfmString copy = s;
      if (s.flags & XfmStringTemporary)
        s = XfmString{nullptr, 0, 0};
      else
        copy = XfmMakeString(s.text, s.length);
      if (s.length > 0 && !copy.text)
        return false;
      b->stacks.PushS(copy);
    }
    memcpy(b->descriptors + (i - 1) * 8, d + i * 8, 8);
    b->descriptors[(i - 1) * 8 + 4] &= (uint8_t)~(XfmArgReference | XfmArgAnyType);
  }
  st.ni -= count[XfmTypeInteger];
  st.nr -= count[XfmTypeReal];
  for (int i = 0; i < count[XfmTypeString]; i++)
  {
    XfmString s = st.PopS();
    XfmFreeTemporary(s);
  }
  st.na -= count[0];
  return true;
}

void ThreadStart(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  char name[80];
  XfmPopStringToBuffer(st, name, sizeof name);
  XfmRuntime* rt = p->runtime;
  XfmFunction* function = p->program->FindFunction(name);
  char message[200];
  if (!function)
  {
    snprintf(message, sizeof message, "threadstart: Cannot find entry function: %s", name);
    DiscardArguments(argc, st, d);
    rt->FatalError(p, message);
    st.PushI(0);
    return;
  }
  if ((int)function->parameters.size() != argc - 1 || argc - 1 > XfmThreadMaxArguments)
  {
    snprintf(message, sizeof message, "threadstart: Wrong number of arguments passsed to %s", name);
    DiscardArguments(argc, st, d);
    rt->FatalError(p, message);
    st.PushI(0);
    return;
  }
  XfmProcess* root = p->root;
  XfmThreadBlock* b = new (std::nothrow) XfmThreadBlock();
  XfmProcess* child = b ? rt->CreateChildProcess(root) : nullptr;
  if (child)
    child->stack.reset(new (std::nothrow) uint64_t[XfmProcessStackSize / 8]());
  if (!b || !child || !child->stack)
  {
    if (child)
      rt->FreeProcess(child);
    delete b;
    DiscardArguments(argc, st, d);
    rt->FatalError(p, "Not enough memory");
    st.PushI(0);
    return;
  }
  child->program = function->program;
  b->stacks = XfmStacks{b->ints, b->reals, b->strings, b->arrays, 0, 0, 0, 0, false, false, nullptr};
  b->root = root;
  b->function = function;
  b->argumentCount = argc - 1;
  b->process = child;
  if (!CopyArguments(b, argc, st, d))
  {
    rt->FreeProcess(child);
    FreeBlock(b);
    DiscardArguments(argc, st, d);
    rt->FatalError(p, "Not enough memory");
    st.PushI(0);
    return;
  }
  int id;
  {
    std::lock_guard<std::recursive_mutex> hold(root->listLock);
    id = b->id = nextThreadId++;
    b->flags = XfmThreadRunning;
    b->next = root->threads;
    root->threads = b;
    try
    {
      b->thread = std::thread(XfmThreadMain, b);
    }
    catch (const std::system_error&)
    {
      // No thread could be made: the block ends at once, without a result.
      b->process = nullptr;
      b->flags = 0;
      rt->FreeProcess(child);
      id = 0;
    }
  }
  st.PushI(id);
}

void ThreadCheck(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int id = XfmArgInteger(p, 0, argc, st, d, nullptr);
  XfmDiscardArgs(1, argc, st, d);
  std::lock_guard<std::recursive_mutex> hold(p->root->listLock);
  XfmThreadBlock* b = FindBlock(p->root, id);
  if (b && (b->flags & XfmThreadRunning))
  {
    st.PushI(1);
    return;
  }
  p->lastError = b ? b->result : 0;
  st.PushI(0);
}

void ThreadWait(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int id = XfmArgInteger(p, 0, argc, st, d, nullptr);
  XfmDiscardArgs(1, argc, st, d);
  int32_t result = 0;
  for (;;)
  {
    {
      std::lock_guard<std::recursive_mutex> hold(p->root->listLock);
      XfmThreadBlock* b = FindBlock(p->root, id);
      if (!b)
        break;
      if (!(b->flags & XfmThreadRunning))
      {
        result = b->result;
        break;
      }
    }
    // A stopped waiter gives up at once.
    if (XfmStopRequested(p))
      break;
    SleepMs(10);
  }
  p->lastError = result;
  st.PushI(result);
}

void ThreadStop(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int id = XfmArgInteger(p, 0, argc, st, d, nullptr);
  XfmDiscardArgs(1, argc, st, d);
  XfmProcess* root = p->root;
  {
    std::lock_guard<std::recursive_mutex> hold(root->listLock);
    XfmThreadBlock* b = FindBlock(root, id);
    if (!b || !(b->flags & XfmThreadRunning))
      return;
    if (b->process)
    {
      b->process->stopped = 1;
      // A thread stopping itself ends at its next instruction.
      if (b->process == p)
        return;
    }
  }
  for (int i = 0; i < 10; i++)
  {
    {
      std::lock_guard<std::recursive_mutex> hold(root->listLock);
      XfmThreadBlock* b = FindBlock(root, id);
      if (!b)
        return;
      if (!(b->flags & XfmThreadRunning))
      {
        XfmThreadBlock** link = &root->threads;
        while (*link != b)
          link = &(*link)->next;
        *link = b->next;
        FreeBlock(b);
        return;
      }
    }
    SleepMs(100);
  }
  // Still running after a second: it keeps its stop flag and its block,
  // and ends at its next check; nothing is killed.
}

void EnterCriticalSection(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmDiscardArgs(0, argc, st, d);
  std::recursive_mutex& lock = p->root->lock;
  for (int tries = 0; !lock.try_lock(); tries++)
  {
    if (XfmStopRequested(p))
      return;
    if (tries < 100)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  p->criticalDepth++;
}

void LeaveCriticalSection(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmDiscardArgs(0, argc, st, d);
  if (p->criticalDepth <= 0)
  {
    p->runtime->ReportError(p, "leavecriticalsection: The critical section was not entered", false);
    return;
  }
  p->criticalDepth--;
  p->root->lock.unlock();
}

void TryCriticalSection(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmDiscardArgs(0, argc, st, d);
  bool taken = p->root->lock.try_lock();
  if (taken)
    p->criticalDepth++;
  st.PushI(taken ? 1 : 0);
}
} // namespace

bool XfmSleepUnlessStopped(XfmProcess* p, long long milliseconds)
{
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;)
  {
    if (XfmStopRequested(p))
      return false;
    auto now = std::chrono::steady_clock::now();
    if (now >= end)
      return true;
    auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
    if (slice > std::chrono::milliseconds(100))
      slice = std::chrono::milliseconds(100);
    std::this_thread::sleep_for(slice.count() > 0 ? slice : std::chrono::milliseconds(1));
  }
}

bool XfmThreadsRunning(XfmProcess* root)
{
  std::lock_guard<std::recursive_mutex> hold(root->listLock);
  for (XfmThreadBlock* b = root->threads; b; b = b->next)
    if (b->flags & XfmThreadRunning)
      return true;
  return false;
}

void XfmWaitForThreads(XfmProcess* root)
{
  while (XfmThreadsRunning(root))
    SleepMs(100);
}

void XfmStopThreadsOfProgram(XfmProcess* root, const XfmProgram* program)
{
  std::vector<XfmThreadBlock*> stopping;
  {
    std::lock_guard<std::recursive_mutex> hold(root->listLock);
    for (XfmThreadBlock* b = root->threads; b; b = b->next)
      if (b->function && b->function->program == program)
      {
        if (b->process)
          b->process->stopped = 1;
        stopping.push_back(b);
      }
  }
  // Blocks leave the list only through THREADSTOP of an ended thread, so
  // these stay valid while their threads run.
  for (XfmThreadBlock* b : stopping)
  {
    while (b->flags & XfmThreadRunning)
      SleepMs(10);
    std::lock_guard<std::recursive_mutex> hold(root->listLock);
    b->function = nullptr;
  }
}

void XfmStopAndFreeThreads(XfmProcess* root)
{
  root->stopped = 1;
  for (;;)
  {
    XfmThreadBlock* list;
    {
      std::lock_guard<std::recursive_mutex> hold(root->listLock);
      list = root->threads;
      root->threads = nullptr;
      for (XfmThreadBlock* b = list; b; b = b->next)
        if (b->process)
          b->process->stopped = 1;
    }
    if (!list)
      return;
    while (list)
    {
      XfmThreadBlock* next = list->next;
      FreeBlock(list);
      list = next;
    }
  }
}

void XfmReleaseProgramLock(XfmProcess* p)
{
  for (; p->criticalDepth > 0; p->criticalDepth--)
    p->root->lock.unlock();
}

void XfmInstallThreadBuiltins()
{
  XfmRegisterBuiltin(692, ThreadStart);
  XfmRegisterBuiltin(693, ThreadStop);
  XfmRegisterBuiltin(694, ThreadCheck);
  XfmRegisterBuiltin(695, ThreadWait);
  XfmRegisterBuiltin(934, EnterCriticalSection);
  XfmRegisterBuiltin(936, LeaveCriticalSection);
  XfmRegisterBuiltin(935, TryCriticalSection);
}
