// libFuzzer target for the XFM compiler: preprocess and compile any text
// with the project's globals declared; a program that compiles without
// errors must load (the compiler and the loader agree on every record) and
// is run under an instruction budget, when it calls only built-ins that
// neither wait nor touch the machine.
#include "xfm/compiler/XfmCompiler.h"
#include "xfm/compiler/XfmSourceReader.h"
#include "xfm/runtime/XfmObjectFile.h"
#include "xfm/runtime/XfmOpcodes.h"
#include "xfm/runtime/XfmRuntime.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// A private file the object bytes are written to, made once.
const std::string& ObjectPath()
{
  static std::string path = [] {
    char name[] = "/tmp/fuzz_xfm_compileXXXXXX.qox";
    int fd = mkstemps(name, 4);
    if (fd < 0)
      std::abort();
    close(fd);
    return std::string(name);
  }();
  return path;
}

void Keep(void* user, const uint8_t* bytes, int count)
{
  std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(user);
  out->insert(out->end(), bytes, bytes + count);
}

void Drop(void*, const char*)
{
}

int NoClock(double)
{
  return 0;
}

// Built-ins a fuzzed program may run: date and time conversions, the error
// state, RANDOM and STOREDATA (no store function is set).
bool SafeBuiltin(int id)
{
  return (id >= 84 && id <= 98) || id == 231 || id == 688 || id == 689 || id == 114 || id == 348 || id == 803 ||
         id == 34 || id == 1025;
}

int32_t Int32At(const std::vector<uint8_t>& bytes, size_t at)
{
  return (int32_t)((uint32_t)bytes[at] | (uint32_t)bytes[at + 1] << 8 | (uint32_t)bytes[at + 2] << 16 |
                   (uint32_t)bytes[at + 3] << 24);
}

// True when every built-in the object's code calls is a safe one.
bool CallsOnlySafeBuiltins(const std::vector<uint8_t>& bytes)
{
  std::vector<uint8_t> code;
  for (size_t at = 0; at + 8 <= bytes.size();)
  {
    int32_t type = Int32At(bytes, at), length = Int32At(bytes, at + 4);
    if (type == XfmRecCode)
      code.insert(code.end(), bytes.begin() + at + 8, bytes.begin() + at + 8 + length);
    if (type == XfmRecEndFunction)
    {
      for (int pc = 0; pc < (int)code.size();)
      {
        int n = XfmInstructionLength(code.data(), (int)code.size(), pc);
        if (n <= 0)
          return false;
        if (code[pc] == XfmOpLibFun && !SafeBuiltin(XfmGetInt16(code.data() + pc + 1)))
          return false;
        pc += n;
      }
      code.clear();
    }
    at += 8 + (size_t)length;
  }
  return true;
}

// Compiling reads #include files; a fuzzed text must not name any (a
// device such as standard input would wait for ever).
bool NamesAnInclude(const std::string& text)
{
  std::string lower = text;
  for (char& c : lower)
    c = (char)tolower((unsigned char)c);
  return lower.find("clude") != std::string::npos;
}
} // namespace

int RunXfmCompileInput(const uint8_t* data, size_t size)
{
  std::string text((const char*)data, size);
  if (NamesAnInclude(text))
    return 0;
  std::vector<uint8_t> object;
  int errors = 0;
  {
    XfmSourceReader reader;
    reader.AddText(text.c_str());
    XfmCompiler compiler;
    compiler.DeclarePredefinedGlobal("RECORDNUMBER", XfmTypeInteger, 1);
    compiler.DeclarePredefinedGlobal("MISSINGVALUE", XfmTypeReal, 1);
    compiler.DeclarePredefinedGlobal("DOINGSCORE", XfmTypeInteger, 1);
    compiler.DeclarePredefinedGlobal("X1", XfmTypeReal, 0);
    compiler.DeclarePredefinedGlobal("NAME", XfmTypeString, 0);
    errors = compiler.CompileAndLink(&object, 0, &reader, Keep, Drop, Drop);
  }
  if (errors != 0)
    return 0;
  FILE* file = fopen(ObjectPath().c_str(), "wb");
  if (!file)
    return 0;
  if (!object.empty() && fwrite(object.data(), 1, object.size(), file) != object.size())
    std::abort();
  fclose(file);
  XfmRuntime runtime;
  runtime.setClock = NoClock;
  int result = runtime.LoadObjectFile(ObjectPath().c_str(), nullptr);
  // An error-free compilation always loads; 10 comes from a loadwith file that is not there.
  if (result != 0 && result != 10)
    std::abort();
  if (result != 0 || !CallsOnlySafeBuiltins(object))
    return 0;
  runtime.SetOutputCallback(nullptr, Drop);
  runtime.SetInstructionLimit(20000);
  runtime.RunFunction("", nullptr, "StartRun");
  for (int record = 0; record < 2; record++)
  {
    SetXfmGlobalIntegerByName(&runtime, "RECORDNUMBER", record);
    SetXfmGlobalRealByName(&runtime, "X1", 2.5 * record);
    int value = 0;
    runtime.RunFunction("", &value, nullptr);
  }
  runtime.RunFunction("", nullptr, "EndRun");
  return 0;
}

#ifndef KAVEX_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return RunXfmCompileInput(data, size);
}
#endif
