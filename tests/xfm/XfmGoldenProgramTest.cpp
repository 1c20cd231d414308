// Golden programs: every tests/xfm/programs/NAME.xfm is compiled, and when
// its NAME.expected says "run", loaded and run once; the error count, every
// message line, main's result and the globals are compared with the
// hand-checked values in NAME.expected (format in programs/README.md).
#include "tests/xfm/XfmCompileSupport.h"
#include "tests/xfm/XfmTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
// The defaults describe a program that compiles without errors or messages and is not run. Lines
// of the .expected file change them one at a time.
struct Expectation
{
  int errors = 0;
  std::vector<std::string> messages;
  bool run = false;
  bool hasResult = false;
  int result = 0;
  // Starts with the project's globals; "host" lines add to them. The compiler must know these
  // names before it sees the program, while their values wait in hostValues until the program is
  // loaded.
  std::vector<HostGlobal> hosts = ProjectGlobals();
  std::vector<std::pair<std::string, std::string>> hostValues; // name, value set before the run
  std::vector<std::vector<std::string>> globals;                // kind, name, value
  std::string outputContains;
};

std::string ReadAll(const std::filesystem::path& path)
{
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// One line: a key word, one space, the rest.
Expectation ReadExpectation(const std::filesystem::path& path)
{
  // Turns the file into an Expectation. "int total 5" becomes the key "int" and the rest "total
  // 5", and is stored as {"int", "total", "5"}. An unknown key is reported as a failure and
  // reading goes on.
  Expectation e;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line))
  {
    if (line.empty() || line[0] == '#')
      continue;
    size_t space = line.find(' ');
    // A line without a space, such as "run", is all key: npos makes substr take the whole line.
    std::string key = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "errors")
      e.errors = std::stoi(rest);
    else if (key == "message")
      e.messages.push_back(rest);
    else if (key == "run")
      e.run = true;
    else if (key == "result")
    {
      e.hasResult = true;
      e.result = std::stoi(rest);
    }
    else if (key == "host")
    {
      // host TYPE NAME VALUE
      std::istringstream words(rest);
      std::string type, name, value;
      words >> type >> name;
      // The spaces before the value are skipped and the rest of the line is taken whole, so a
      // string value may hold spaces.
      std::getline(words >> std::ws, value);
      e.hosts.push_back({name, type == "real" ? XfmTypeReal : type == "string" ? XfmTypeString : XfmTypeInteger, 0});
      e.hostValues.push_back({name, value});
    }
    else if (key == "int" || key == "real" || key == "string")
    {
      size_t split = rest.find(' ');
      // A missing value is kept as empty text, so "string NAME" expects an empty string.
      e.globals.push_back({key, rest.substr(0, split), split == std::string::npos ? "" : rest.substr(split + 1)});
    }
    else if (key == "output")
      e.outputContains = rest;
    else
      ADD_FAILURE() << "unknown key " << key << " in " << path;
  }
  return e;
}

// Stops at the first ASSERT that fails, but only for this program; the caller goes on with the
// next one.
void CheckProgram(const std::filesystem::path& source)
{
  std::filesystem::path expectedPath = source;
  expectedPath.replace_extension(".expected");
  ASSERT_TRUE(std::filesystem::exists(expectedPath));
  Expectation e = ReadExpectation(expectedPath);
  CompiledText compiled = CompileText(ReadAll(source), 0, e.hosts, true, source.parent_path().string());
  EXPECT_EQ(compiled.errors, e.errors);
  // Included files are named by the path they were opened with.
  std::string folder = source.parent_path().string() + "/";
  // Messages are changed in place so that they do not depend on where the sources lie. Each pass
  // removes one occurrence and shortens the text, so the loop ends.
  for (std::string& message : compiled.messages)
    for (size_t at; (at = message.find(folder)) != std::string::npos;)
      message.erase(at, folder.size());
  if (compiled.messages != e.messages)
  {
    // Written in the form of the .expected file, one "message" line each, so the output can be
    // compared with it directly.
    std::string got;
    for (const std::string& message : compiled.messages)
      got += "message " + message + "\n";
    ADD_FAILURE() << "messages differ; the compiler wrote:\n" << got;
  }
  if (!e.run)
    return;
  Harness harness;
  ASSERT_EQ(harness.Load(compiled.bytes), 0);
  for (const auto& value : e.hostValues)
  {
    // Set after loading, when the globals exist, and before main runs. The text is converted by
    // the type the loaded global has, not by the word in the "host" line.
    XfmGlobal* g = harness.runtime.FindGlobal(value.first.c_str());
    ASSERT_NE(g, nullptr) << value.first;
    if (g->type == XfmTypeReal)
      harness.runtime.SetGlobalReal(g, std::stod(value.second));
    else if (g->type == XfmTypeString)
      harness.runtime.SetGlobalString(g, value.second.c_str());
    else
      harness.runtime.SetGlobalInteger(g, std::stoi(value.second));
  }
  int result = harness.RunMain();
  // Without a "result" line main's value is not checked, so a program can be judged by its globals
  // or output alone.
  if (e.hasResult)
  {
    EXPECT_EQ(result, e.result);
  }
  for (const auto& g : e.globals)
  {
    SCOPED_TRACE(g[1]);
    XfmGlobal* global = harness.runtime.FindGlobal(g[1].c_str());
    ASSERT_NE(global, nullptr);
    if (g[0] == "int")
    {
      EXPECT_EQ(harness.runtime.GetGlobalInteger(global), std::stoi(g[2]));
    }
    else if (g[0] == "real")
    {
      // Allows a difference of a few units in the last place, since the text in the file need not
      // convert to exactly the computed value.
      EXPECT_DOUBLE_EQ(harness.runtime.GetGlobalReal(global), std::stod(g[2]));
    }
    else
    {
      EXPECT_EQ(harness.GetString(g[1].c_str()), g[2]);
    }
  }
  if (!e.outputContains.empty())
  {
    EXPECT_NE(harness.output.find(e.outputContains), std::string::npos) << harness.output;
  }
}

TEST(XfmGoldenPrograms, EachProgramCompilesRunsAndMatchesItsHandCheckedValues)
{
  const std::filesystem::path folder = std::filesystem::path(KAVEX_SOURCE_DIR) / "tests" / "xfm" / "programs";
  // Counted because a loop over an empty folder would pass without testing anything. The iterator
  // gives no fixed order, so a program must not depend on another having run.
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
  {
    if (entry.path().extension() != ".xfm")
      continue;
    SCOPED_TRACE(entry.path().filename().string());
    CheckProgram(entry.path());
    checked++;
  }
  EXPECT_GT(checked, 10);
}
} // namespace
