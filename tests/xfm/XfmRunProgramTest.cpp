// RUNPROGRAM: the output of a command started without a shell, compared
// byte for byte with the shell's own run of the same command line.
#include "tests/xfm/XfmBuiltinCaller.h"
#include "xfm/library/XfmRunCommand.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// The standard output of the shell's own run of a command line.
std::string ShellOutput(const std::string& commandLine)
{
  std::string out;
  FILE* pipe = popen((commandLine + " 2>/dev/null").c_str(), "r");
  if (!pipe)
    return out;
  char piece[4096];
  size_t got;
  while ((got = fread(piece, 1, sizeof piece, pipe)) > 0)
    out.append(piece, got);
  pclose(pipe);
  return out;
}

TEST(XfmRunProgram, OutputIsTheShellsOutputOfTheSameCommandLine)
{
  struct stat before, after;
  ASSERT_EQ(fstat(1, &before), 0);
  const char* commands[] = {
    "printf \"%s|\" \"a b\" c",     // a quoted argument is one word
    "seq 1 170000",                 // over 1 MB through the pipe
    "true",                         // no output
    "cat",                          // standard input is empty, not the test's
  };
  for (const char* command : commands)
  {
    BuiltinCaller c;
    CallResult r = c.Call("RUNPROGRAM", {Text(command)});
    EXPECT_FALSE(r.stopped) << command << r.printed;
    std::string expected = ShellOutput(command);
    EXPECT_EQ(r.text.size(), expected.size()) << command;
    EXPECT_TRUE(r.text == expected) << command;
  }
  EXPECT_GT(ShellOutput("seq 1 170000").size(), 1000000u);
  // The process's own standard output was never swapped.
  ASSERT_EQ(fstat(1, &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_dev, after.st_dev);
}

TEST(XfmRunProgram, AMissingCommandStopsTheProgramWithAnEmptyResult)
{
  BuiltinCaller c;
  CallResult r = c.Call("RUNPROGRAM", {Text("no-such-command-kavex-test --flag")});
  EXPECT_EQ(r.text, ShellOutput("no-such-command-kavex-test --flag"));
  EXPECT_EQ(r.text, "");
  EXPECT_TRUE(r.stopped);
  EXPECT_NE(r.printed.find("Create process failed"), std::string::npos) << r.printed;
}

TEST(XfmRunProgram, AStopRequestEndsTheWaitForACommandThatKeepsRunning)
{
  // Both commands close their output at once and then run on; the second
  // ignores SIGTERM and has to be killed.
  const char* commands[] = {
    "sh -c \"exec >&-; exec sleep 60\"",
    "sh -c \"exec >&-; trap '' TERM; exec sleep 60\"",
  };
  for (const char* command : commands)
  {
    BuiltinCaller c;
    XfmProcess* p = c.Process();
    DelayedStop stop(p, 300);
    auto start = std::chrono::steady_clock::now();
    CallResult r = c.Call("RUNPROGRAM", {Text(command)});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0) << command << ": the wait did not look at the stop request";
    EXPECT_EQ(r.text, "") << command;
    EXPECT_EQ(r.printed, "") << command;
  }
}

TEST(XfmRunProgram, NoOutputPipeGivesAnEmptyResultAndNoError)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
    {
      BuiltinCaller c;
      // Every descriptor the process may have is in use: no pipe can be made.
      int lowest = dup(0);
      close(lowest);
      struct rlimit limit;
      getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = (rlim_t)lowest;
      setrlimit(RLIMIT_NOFILE, &limit);
      CallResult r = c.Call("RUNPROGRAM", {Text("echo hi")});
      _exit(r.text.empty() && !r.stopped && r.printed.empty() ? 0 : 1);
    },
    testing::ExitedWithCode(0), "");
}

TEST(XfmRunProgram, CommandLinesSplitAtBlanksWithQuotedRunsKept)
{
  struct Case
  {
    const char* line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
    {"  ls   -l\t/tmp ", {"ls", "-l", "/tmp"}},
    {"echo \"a  b\" c", {"echo", "a  b", "c"}},
    {"echo x\"y z\"w \"\"", {"echo", "xy zw", ""}},
    {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(XfmSplitCommandWords(c.line), c.words) << c.line;
}
} // namespace
