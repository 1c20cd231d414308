// The XFM machine on a loop of integer, real and string statements, 10
// million passes, beside the same loop in Lua 5.4 (Debian lua5.4) measured in
// the same run. Target: at most 3 times Lua's time.
#include <benchmark/benchmark.h>

#include "xfm/runtime/XfmObjectFile.h"
#include "xfm/runtime/XfmOpcodes.h"
#include "xfm/runtime/XfmRuntime.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
// Assembles the loop's bytecode by hand, saves it as a temporary object file, loads that into a
// runtime and times only the calls that run it. The Lua loop runs in a child process and reports
// its own measured time. Both publish their final K, which shows whether they did the same work: I
// * 3 % 7 cycles through 0, 3, 6, 2, 5, 1, 4 (sum 21), so ten million passes give 30,000,000.
const int Passes = 10000000;

// I = 0; K = 0; X = 0.0;
// while (I < Passes) { K = K + I * 3 % 7; X = X + 1.5 * 2.0; S = substr("abcdef", I % 3, 2); I = I + 1; }
// return K
std::string WriteLoopProgram()
{
  XfmCodeBuilder c;
  c.FileLine(0, 1).PushInt(0).Operand16(XfmOpStorVI, 0).PushInt(0).Operand16(XfmOpStorVI, 1);
  c.PushReal(0).Operand16(XfmOpStorVR, 2);
  c.Mark(0).FileLine(0, 2).Operand16(XfmOpPushVI, 0).PushInt(Passes).Op(XfmOpLtI).Jump(XfmOpIfFalse, 1);
  c.FileLine(0, 3).Operand16(XfmOpPushVI, 1).Operand16(XfmOpPushVI, 0).PushInt(3).Op(XfmOpMulI).PushInt(7);
  c.Op(XfmOpModI).Op(XfmOpAddI).Operand16(XfmOpStorVI, 1);
  c.FileLine(0, 4).Operand16(XfmOpPushVR, 2).PushReal(1.5).PushReal(2.0).Op(XfmOpMulR).Op(XfmOpAddR);
  c.Operand16(XfmOpStorVR, 2);
  // The 0 after XfmOpPushS is the number of the literal "abcdef", written further down.
  c.FileLine(0, 5).Operand16(XfmOpPushS, 0).Operand16(XfmOpPushVI, 0).PushInt(3).Op(XfmOpModI).PushInt(2);
  c.Op(XfmOpSubstr).Operand16(XfmOpStorVS, 3);
  c.FileLine(0, 6).Operand16(XfmOpPushVI, 0).Op(XfmOpIncI).Operand16(XfmOpStorVI, 0).Jump(XfmOpGoto, 0);
  c.Mark(1).FileLine(0, 7).Operand16(XfmOpPushVI, 1).Op(XfmOpReturn);
  XfmObjectWriter w;
  // The header holds the code size and label count, so it can only be written once the code is
  // complete.
  w.WriteFunctionHeader("MAIN", XfmTypeInteger, (int32_t)c.code.size(), 0, 4, (int32_t)c.labels.size(), 1);
  w.WriteVariable(XfmRecVariable, {"I", 0, XfmTypeInteger, 0, 0, 1, 0});
  w.WriteVariable(XfmRecVariable, {"K", 1, XfmTypeInteger, 0, 0, 1, 0});
  w.WriteVariable(XfmRecVariable, {"X", 2, XfmTypeReal, 0, 0, 1, 0});
  w.WriteVariable(XfmRecVariable, {"S", 3, XfmTypeString, 0, 0, 1, 0});
  w.WriteLabels(c.labels);
  w.WriteLiteral(XfmRecLiteral, 0, "abcdef");
  w.WriteCode(c.code);
  w.WriteEndFunction();
  w.WriteEndOfFile();
  char path[] = "/tmp/xfm_benchXXXXXX.qox";
  // The 4 is the length of the ".qox" suffix, which mkstemps leaves in place while it replaces the
  // X's.
  int fd = mkstemps(path, 4);
  if (fd < 0)
    return "";
  close(fd);
  return w.SaveTo(path) ? path : "";
}

void XfmLoop(benchmark::State& state)
{
  std::string path = WriteLoopProgram();
  XfmRuntime runtime;
  if (path.empty() || runtime.LoadObjectFile(path.c_str(), nullptr) != 0)
  {
    state.SkipWithError("the loop program could not be loaded");
    return;
  }
  // The file is needed only for loading, so it goes before the timing starts.
  unlink(path.c_str());
  int result = 0;
  for (auto _ : state)
    runtime.RunFunction("", &result, nullptr);
  state.counters["K"] = result;
}
BENCHMARK(XfmLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

void LuaLoop(benchmark::State& state)
{
  // The limit repeats Passes as a literal, so change both together. Lua counts characters from 1:
  // i = 4 takes characters 2 to 3, "bc".
  const char* script =
      "lua5.4 -e 'local i, k, x, s = 0, 0, 0.0, \"\" "
      "while i < 10000000 do k = k + i * 3 % 7; x = x + 1.5 * 2.0; "
      "s = string.sub(\"abcdef\", i % 3 + 1, i % 3 + 2); i = i + 1 end print(k)'";
  for (auto _ : state)
  {
    // The clock starts before popen, so starting the shell and Lua counts towards the time.
    auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(script, "r");
    if (!pipe)
    {
      state.SkipWithError("lua5.4 could not be started");
      return;
    }
    char line[64] = "";
    // The shell starts even where Lua is absent, so that case shows up here, as no output or a
    // non-zero exit status.
    if (!fgets(line, sizeof line, pipe) || pclose(pipe) != 0)
    {
      state.SkipWithError("lua5.4 is not installed (apt-get install lua5.4)");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["K"] = atof(line);
  }
}
BENCHMARK(LuaLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
} // namespace
