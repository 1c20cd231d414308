// Program threads: the record of each thread an XFM program starts, and the
// calls the run time makes on them (stop, wait, release).
#pragma once

#include "xfm/runtime/XfmProgram.h"

#include <atomic>
#include <thread>

// Most arguments a thread's function takes.
const int XfmThreadMaxArguments = 8;

// One started thread; kept in its root process's list, newest first.
struct XfmThreadBlock
{
  XfmThreadBlock* next;       // next block of the list
  XfmProcess* process;        // the thread's child process; null once ended
  XfmProcess* root;           // the root process
  XfmFunction* function;      // the program function the thread runs
  int argumentCount;          // arguments passed
  std::thread thread;         // the platform thread
  int32_t result;             // integer result once ended (0 otherwise)
  int id;                     // thread id from the process-wide counter
  int32_t ints[XfmExprStackDepth];      // argument stacks, first argument on top
  double reals[XfmExprStackDepth];
  XfmString strings[XfmExprStackDepth];
  XfmArray* arrays[XfmExprStackDepth];
  XfmStacks stacks;                     // over the four arrays above
  uint8_t descriptors[XfmThreadMaxArguments * 8]; // argument descriptors, output bits cleared
  std::atomic<int> flags;     // XfmThreadRunning
};

// Flag bit of a thread block: the thread is running.
const int XfmThreadRunning = 1;

// True when the process or its root has been stopped.
inline bool XfmStopRequested(const XfmProcess* p)
{
  return p->stopped || p->root->stopped;
}

// Sleeps up to the given milliseconds in slices of at most 100 ms; returns
// false as soon as the process is stopped.
bool XfmSleepUnlessStopped(XfmProcess* p, long long milliseconds);

// True while any thread the root started still runs.
bool XfmThreadsRunning(XfmProcess* root);
// Waits in 100 ms sleeps until no thread of the root runs.
void XfmWaitForThreads(XfmProcess* root);
// Stops every thread of the root (their stop flags), joins them and frees
// every thread block with what it still holds.
void XfmStopAndFreeThreads(XfmProcess* root);
// Stops and joins the threads that run functions of a program record that
// is about to be unloaded; their blocks stay, ended.
void XfmStopThreadsOfProgram(XfmProcess* root, const XfmProgram* program);
// Releases the program lock as often as the process still holds it.
void XfmReleaseProgramLock(XfmProcess* p);
