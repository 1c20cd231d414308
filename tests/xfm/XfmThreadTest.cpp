// Program threads and the program lock, run from compiled programs: results
// and last errors of THREADWAIT and THREADCHECK, argument copies, the
// start errors, the lock's counting, cooperative stops, and the joins at a
// stopped run's end and at the run time's destruction.
#include "tests/xfm/XfmCompileSupport.h"
#include "tests/xfm/XfmTestSupport.h"
#include "xfm/library/XfmThreads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace
{
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Compiles a program and loads it into a fresh harness.
std::unique_ptr<Harness> LoadSource(const std::string& source)
{
  CompiledText compiled = CompileText(source, 0, {}, false);
  EXPECT_EQ(compiled.errors, 0) << (compiled.messages.empty() ? "" : compiled.messages[0]) << source;
  auto h = std::make_unique<Harness>();
  EXPECT_EQ(h->Load(compiled.bytes), 0);
  return h;
}

int Global(Harness& h, const char* name)
{
  return h.runtime.GetGlobalInteger(h.runtime.FindGlobal(name));
}

TEST(XfmThreads, ResultsLastErrorsAndArgumentsFollowTheThreadRules)
{
  auto h = LoadSource(R"(
string seen, before;
int r42, e42, c42, ce42, rreal, rstr, c999, e999, rtwo, rcopy;
int answer() { return 42; }
real realfn() { return 1.5; }
string strfn() { return "x"; }
int two(int a, string b) { return a * 10 + b; }
int copyarg(string s) { sleep(0.3); seen = s; return 7; }
int main()
{
  int t;
  t = threadstart("AnSwEr");
  r42 = threadwait(t);
  e42 = lasterror();
  c42 = threadcheck(t);
  ce42 = lasterror();
  rreal = threadwait(threadstart("realfn"));
  rstr = threadwait(threadstart("strfn"));
  c999 = threadcheck(999999);
  e999 = lasterror();
  rtwo = threadwait(threadstart("two", 4, "2"));
  before = "before";
  t = threadstart("copyarg", before);
  before = "after";
  rcopy = threadwait(t);
  return 1;
}
)");
  EXPECT_EQ(h->RunMain(), 1) << h->output;
  struct Case
  {
    const char* global;
    int expected;
  };
  const Case cases[] = {
    {"r42", 42}, {"e42", 42},      // THREADWAIT gives the result and leaves it as the last error
    {"c42", 0},  {"ce42", 42},     // an ended thread: 0, its result as the last error
    {"rreal", 0}, {"rstr", 0},     // real and string functions give 0
    {"c999", 0}, {"e999", 0},      // an id never issued
    {"rtwo", 42},                  // arguments arrive in order, in the parameters' types
    {"rcopy", 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Global(*h, c.global), c.expected) << c.global;
  // The thread kept its copy of the caller's string.
  EXPECT_EQ(h->GetString("seen"), "before");
  EXPECT_EQ(h->output, "");
}

TEST(XfmThreads, StartErrorsStopTheCallerWithTheirMessage)
{
  struct Case
  {
    const char* call;
    const char* message;
  };
  // The name comes from a variable: the compiler checks literal names itself.
  const Case cases[] = {
    {"name = \"two\"; threadstart(name, 1)", "threadstart: Wrong number of arguments passsed to two"},
    {"name = \"nosuch\"; threadstart(name)", "threadstart: Cannot find entry function: nosuch"},
  };
  for (const Case& c : cases)
  {
    auto h = LoadSource(std::string("string name;\nint two(int a, int b) { return a + b; }\nint main() { ") + c.call +
                        "; return 5; }\n");
    EXPECT_EQ(h->RunMain(), 0) << c.call;
    EXPECT_NE(h->output.find(c.message), std::string::npos) << h->output;
    EXPECT_TRUE(h->runtime.Process()->stopped);
    EXPECT_FALSE(XfmThreadsRunning(h->runtime.Process()));
  }
}

TEST(XfmThreads, TheLockCountsItsEntriesAndTryDoesNotWait)
{
  auto h = LoadSource(R"(
int whileheld, afterleave, trytwice;
int probe() { int got; got = trycriticalsection(); if (got) leavecriticalsection(); return got; }
int main()
{
  entercriticalsection();
  entercriticalsection();
  leavecriticalsection();
  whileheld = threadwait(threadstart("probe"));
  leavecriticalsection();
  afterleave = threadwait(threadstart("probe"));
  trytwice = trycriticalsection() + trycriticalsection();
  leavecriticalsection();
  leavecriticalsection();
  leavecriticalsection();
  return 3;
}
)");
  EXPECT_EQ(h->RunMain(), 3);
  EXPECT_EQ(Global(*h, "whileheld"), 0);  // held once more than left: another thread cannot take it
  EXPECT_EQ(Global(*h, "afterleave"), 1); // left as often as entered: free
  EXPECT_EQ(Global(*h, "trytwice"), 2);   // the holder may take it again
  // One leave too many: a report, and the program goes on.
  EXPECT_NE(h->output.find("leavecriticalsection"), std::string::npos) << h->output;
  EXPECT_FALSE(h->runtime.Process()->stopped);
  EXPECT_EQ(h->runtime.Process()->criticalDepth, 0);
}

TEST(XfmThreads, EightThreadsCountUnderTheLockWithoutLosingAnIncrement)
{
  auto h = LoadSource(R"(
int total;
int add()
{
  int i;
  for (i = 0; i < 100000; i++)
  {
    entercriticalsection();
    total = total + 1;
    leavecriticalsection();
  }
  return 1;
}
int main()
{
  int t[8], k, done;
  for (k = 0; k < 8; k++)
    t[k] = threadstart("add");
  for (k = 0; k < 8; k++)
    done += threadwait(t[k]);
  return done;
}
)");
  EXPECT_EQ(h->RunMain(), 8);
  EXPECT_EQ(Global(*h, "total"), 800000);
}

TEST(XfmThreads, ThreadStopEndsABusyOrWaitingThreadWithinASecond)
{
  const char* bodies[] = {
    "int n; while (1) n++;",         // an endless loop
    "sleep(100);",                   // a long sleep
    "threadwait(threadstart(\"forever\"));", // waiting for another thread
    "runprogram(\"sleep 30\");",     // reading a command's output
  };
  for (const char* body : bodies)
  {
    auto h = LoadSource(std::string(R"(
int spins, checked, lasterr;
real took;
int forever() { int n; while (1) n++; return 0; }
int work() { )") + body + R"( return 0; }
int main()
{
  int t;
  real before;
  t = threadstart("work");
  sleep(0.3);
  before = timenow();
  threadstop(t);
  took = timenow() - before;
  checked = threadcheck(t);
  lasterr = lasterror();
  return 1;
}
)");
    Clock::time_point start = Clock::now();
    EXPECT_EQ(h->RunMain(), 1) << body << h->output;
    // A 0.3 s sleep and at most a second of tries for the stop; the bounds
    // leave a loaded machine's sleeps room to run long, and stay far below
    // the bodies' own 30 s, 100 s or endless runs.
    EXPECT_LT(SecondsSince(start), 5.0) << body;
    EXPECT_LT(h->runtime.GetGlobalReal(h->runtime.FindGlobal("took")), 2.0) << body;
    // The block of a thread that ended on the stop is gone: unknown id.
    EXPECT_EQ(Global(*h, "checked"), 0) << body;
    EXPECT_EQ(Global(*h, "lasterr"), 0) << body;
  }
}

TEST(XfmThreads, AStoppedRunWaitsForItsThreadsAndDestructionJoinsTheRest)
{
  const char* source = R"(
int spins;
int spin() { int n; while (1) n++; return 0; }
int main(string how)
{
  threadstart("spin");
  threadstart("spin");
  if (how == "stop")
    stop;
  return 1;
}
)";
  // A STOP ends the threads, and the run returns only when they have ended.
  {
    auto h = LoadSource(source);
    int result = -1;
    EXPECT_EQ(h->runtime.RunFunction("stop", &result, nullptr), 0);
    EXPECT_FALSE(XfmThreadsRunning(h->runtime.Process()));
  }
  // After a normal end the threads keep running; destroying the run time
  // stops and joins them (a thread left unjoined would end the process).
  auto h = LoadSource(source);
  int result = -1;
  EXPECT_EQ(h->runtime.RunFunction("go", &result, nullptr), 0);
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(XfmThreadsRunning(h->runtime.Process()));
  Clock::time_point start = Clock::now();
  h.reset();
  EXPECT_LT(SecondsSince(start), 5.0); // the spinning threads would never end of themselves
}

TEST(XfmThreads, LoadingAgainStopsTheThreadsBeforeTheCodeGoes)
{
  // The threads keep reading the program's code while they run: an unload
  // under them reads freed memory (the sanitizer's to report).
  CompiledText compiled = CompileText(R"(
int spin() { int n; while (1) n++; return 0; }
int main()
{
  threadstart("spin");
  threadstart("spin");
  return 1;
}
)", 0, {}, false);
  ASSERT_EQ(compiled.errors, 0);
  Harness h;
  ASSERT_EQ(h.Load(compiled.bytes), 0);
  for (int k = 0; k < 3; k++)
  {
    EXPECT_EQ(h.RunMain(), 1);
    EXPECT_TRUE(XfmThreadsRunning(h.runtime.Process()));
    ASSERT_EQ(h.Load(compiled.bytes), 0) << k;
    EXPECT_FALSE(XfmThreadsRunning(h.runtime.Process()));
  }
}
} // namespace
