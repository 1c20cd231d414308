// QOX: another compiled program run inside the running one with the words
// of a command text; its threads end before it is unloaded.
#include "tests/xfm/XfmBuiltinCaller.h"
#include "tests/xfm/XfmCompileSupport.h"
#include "xfm/library/XfmThreads.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
// Compiles source into an object file of the folder; returns its path.
std::string WriteObject(const TempFolder& folder, const std::string& name, const std::string& source)
{
  CompiledText compiled = CompileText(source, 0, {}, false);
  EXPECT_EQ(compiled.errors, 0) << source;
  std::string path = folder.File(name);
  std::ofstream(path, std::ios::binary).write((const char*)compiled.bytes.data(), compiled.bytes.size());
  return path;
}

TEST(XfmQox, RunsMainWithTheRemainingWordsAndChecksItsOptions)
{
  BuiltinCaller c;
  std::string sub = WriteObject(c.h.folder, "sub.qox", "int main(string a) { return strlen(a) * 100 + 7; }\n");
  std::string nomain = WriteObject(c.h.folder, "nomain.qox", "int other() { return 1; }\n");
  struct Case
  {
    std::string command;
    int expected;
  };
  const Case cases[] = {
    {sub + " ab  cd", 507},            // MAIN gets "ab cd": words joined by one blank
    {"-trace -PAUSE " + sub, 7},       // options, in any case
    {"-bogus " + sub, 12},             // an unknown option
    {c.h.folder.File("missing.qox"), 10},
    {nomain, 11},
  };
  for (const Case& k : cases)
  {
    CallResult r = c.Call("QOX", {Text(k.command)});
    EXPECT_EQ(r.integer, k.expected) << k.command;
  }
  // The called programs are gone again: the caller's own record is on top.
  EXPECT_EQ(c.Process()->program->below->below, nullptr);
}

TEST(XfmQox, ThreadsOfTheCalledProgramEndBeforeItIsUnloaded)
{
  BuiltinCaller c;
  std::string spinner = WriteObject(c.h.folder, "spin.qox", R"(
int spins;
int spin() { int n; while (1) n++; return 0; }
int main() { threadstart("spin"); return 3; }
)");
  CallResult r = c.Call("QOX", {Text(spinner)});
  EXPECT_EQ(r.integer, 3);
  EXPECT_FALSE(XfmThreadsRunning(c.Process()));
}
} // namespace

namespace
{
TEST(XfmCallout, CallsAFunctionOfAnotherObjectFileAndUnloadsIt)
{
  TempFolder folder;
  std::string lib = WriteObject(folder, "lib.qox", R"(
int seven() { return 7; }
int two(int a, int b) { return a + b; }
bump(int x, string s) { x = x + 10; s = s $ "!"; }
)");
  CompiledText caller = CompileText(R"(
string lib, text;
int r7, r41, r42, rbump, number;
int main()
{
  r7 = callout(lib, "SEVEN");
  r41 = callout(lib, "nosuch");
  r42 = callout(lib, "two", 1);
  number = 5;
  text = "hi";
  rbump = callout(lib, "bump", number, text);
  return 1;
}
)", 0, {}, false);
  ASSERT_EQ(caller.errors, 0) << (caller.messages.empty() ? "" : caller.messages[0]);
  Harness h;
  ASSERT_EQ(h.Load(caller.bytes), 0);
  h.runtime.SetGlobalString(h.runtime.FindGlobal("lib"), lib.c_str());
  EXPECT_EQ(h.RunMain(), 1) << h.output;
  struct Case
  {
    const char* global;
    int expected;
  };
  const Case cases[] = {{"r7", 7}, {"r41", 41}, {"r42", 42}, {"rbump", 0}, {"number", 15}};
  for (const Case& c : cases)
    EXPECT_EQ(h.runtime.GetGlobalInteger(h.runtime.FindGlobal(c.global)), c.expected) << c.global;
  EXPECT_EQ(h.GetString("text"), "hi!");
  EXPECT_EQ(h.runtime.Process()->program->below->below, nullptr);
}
} // namespace
