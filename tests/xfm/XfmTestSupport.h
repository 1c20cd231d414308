// Assembles small object files with the record writer and runs them in a
// runtime whose output is captured.
#pragma once

#include "xfm/runtime/XfmObjectFile.h"
#include "xfm/runtime/XfmOpcodes.h"
#include "xfm/runtime/XfmRuntime.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

// The parts of one function as WriteProgram turns them into records. The defaults describe a MAIN
// without parameters that returns an integer.
struct TestFunction
{
  std::string name = "MAIN";
  int returnType = XfmTypeInteger;
  int parameters = 0;
  std::vector<XfmVariableSpec> vars;
  std::vector<std::string> literals;
  std::vector<std::string> calls;
  // The number of a variable and the bytes it starts with.
  std::vector<std::pair<int, std::vector<uint8_t>>> inits;
  XfmCodeBuilder code;
};

struct TestGlobal
{
  XfmVariableSpec spec;
  std::vector<uint8_t> init; // empty: none
};

// The usual globals I (integer), R (real), S (string) and their aliases in
// slots 0, 1 and 2 of a function.
inline std::vector<TestGlobal> UsualGlobals()
{
  // The numbers 0, 1 and 2 are the ones AddUsualAliases refers to, so the two lists have to change
  // together.
  return {{{"I", 0, XfmTypeInteger, 0, 0, 1, 0}, {}},
          {{"R", 1, XfmTypeReal, 0, 0, 1, 0}, {}},
          {{"S", 2, XfmTypeString, 0, 0, 1, 0}, {}}};
}

// Takes up slots 0 to 2, so the function's own variables need other numbers.
inline void AddUsualAliases(TestFunction& f)
{
  f.vars.push_back({"I", 0, XfmTypeInteger, 0, 0, 1, XfmVarGlobalRef});
  f.vars.push_back({"R", 1, XfmTypeReal, 0, 0, 1, XfmVarGlobalRef});
  f.vars.push_back({"S", 2, XfmTypeString, 0, 0, 1, XfmVarGlobalRef});
}

// Writes every function from header to end record, then the globals, their literals and initial
// values, the source lines if there are some, and the end of file. Literals are numbered from 0 by
// their position in the vector.
inline XfmObjectWriter WriteProgram(std::vector<TestFunction>& functions, const std::vector<TestGlobal>& globals,
                                    const std::vector<std::string>& sourceLines = {},
                                    const std::vector<std::string>& globalLiterals = {})
{
  XfmObjectWriter w;
  for (TestFunction& f : functions)
  {
    // The header states the sizes of the parts that follow, so code, labels, variables and
    // literals must be complete before this call.
    w.WriteFunctionHeader(f.name, f.returnType, (int32_t)f.code.code.size(), f.parameters, (int32_t)f.vars.size(),
                          (int32_t)f.code.labels.size(), (int32_t)f.literals.size());
    for (const XfmVariableSpec& v : f.vars)
      w.WriteVariable(XfmRecVariable, v);
    for (auto& init : f.inits)
      w.WriteInitialValue(XfmRecLocalInit, init.first, init.second);
    if (!f.code.labels.empty())
      w.WriteLabels(f.code.labels);
    for (size_t i = 0; i < f.literals.size(); i++)
      w.WriteLiteral(XfmRecLiteral, (int32_t)i, f.literals[i]);
    if (!f.calls.empty())
      w.WriteCallTable(f.calls);
    w.WriteCode(f.code.code);
    w.WriteEndFunction();
  }
  for (const TestGlobal& g : globals)
    w.WriteVariable(XfmRecGlobal, g.spec);
  for (size_t i = 0; i < globalLiterals.size(); i++)
    w.WriteLiteral(XfmRecGlobalLiteral, (int32_t)i, globalLiterals[i]);
  // A second pass, so that all global variables are written before the first initial value refers
  // to one by number.
  for (const TestGlobal& g : globals)
    if (!g.init.empty())
      w.WriteInitialValue(XfmRecGlobalInit, g.spec.slotOrId, g.init);
  if (!sourceLines.empty())
    w.WriteSource({"", "calc.qor"}, sourceLines);
  w.WriteEndOfFile();
  return w;
}

// A private folder for the files of one test, removed afterwards.
class TempFolder
{
public:
  TempFolder()
  {
    // mkdtemp replaces the six X characters in place, so it needs a writable copy ending in NUL.
    // If it fails, path is empty.
    std::string pattern = (std::filesystem::temp_directory_path() / "xfmtestXXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    path = mkdtemp(buffer.data()) ? buffer.data() : "";
  }
  ~TempFolder()
  {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ignored);
  }
  std::string File(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// A runtime with its output captured.
struct Harness
{
  // Declared before the runtime and so destroyed after it: the object file's folder outlives the
  // runtime.
  TempFolder folder;
  XfmRuntime runtime;
  std::string output;

  // Static, to fit a plain function pointer. The context is the harness itself, which therefore
  // has to stay at its address once Load has registered it.
  static void Capture(void* context, const char* text) { ((Harness*)context)->output += text; }

  // Goes through a real file, because the runtime loads by path. An empty vector gives an empty
  // file, and the result is the runtime's own code, 0 for success.
  int Load(const std::vector<uint8_t>& bytes, const std::string& name = "prog.qox")
  {
    std::string path = folder.File(name);
    FILE* file = fopen(path.c_str(), "wb");
    if (!bytes.empty())
      fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    int result = runtime.LoadObjectFile(path.c_str(), nullptr);
    if (result == 0)
      runtime.SetOutputCallback(this, Capture);
    return result;
  }

  int LoadProgram(std::vector<TestFunction>& functions, const std::vector<TestGlobal>& globals,
                  const std::vector<std::string>& sourceLines = {})
  {
    return Load(WriteProgram(functions, globals, sourceLines).Bytes());
  }

  int RunMain()
  {
    // A value no test program is likely to return, so a run that leaves the result unset differs
    // from one that returns 0.
    int result = -12345;
    runtime.RunFunction("", &result, nullptr);
    return result;
  }

  std::string GetString(const char* name)
  {
    // The runtime is given the buffer's size as its limit, so longer strings cannot be compared in
    // full through this helper.
    char buffer[400];
    runtime.GetGlobalString(runtime.FindGlobal(name), buffer, sizeof buffer);
    return buffer;
  }
};
