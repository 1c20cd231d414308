// libFuzzer target for XFM object files: load (every record and instruction
// check), link, and run the host protocol under an instruction budget. Any
// access outside the program is caught by the sanitizers; a load must either
// succeed or leave nothing loaded.
#include "xfm/runtime/XfmRuntime.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
// A private file the inputs are written to, made once.
const std::string& InputPath()
{
  static std::string path = [] {
    // With the extension, so that the loader adds none.
    char name[] = "/tmp/fuzz_xfm_objectXXXXXX.qox";
    int fd = mkstemps(name, 4);
    if (fd < 0)
      std::abort();
    close(fd);
    return std::string(name);
  }();
  return path;
}

void Drop(void*, const char*)
{
}
} // namespace

int RunXfmObjectInput(const uint8_t* data, size_t size)
{
  FILE* file = fopen(InputPath().c_str(), "wb");
  if (!file)
    return 0;
  if (size > 0 && fwrite(data, 1, size, file) != size)
    std::abort();
  fclose(file);
  XfmRuntime runtime;
  // 10 comes from a "loadwith" file that is not there. The reader writes its own lines to standard output (run the fuzzer
  // with -close_fd_mask=1 to keep them out of its log).
  int result = runtime.LoadObjectFile(InputPath().c_str(), nullptr);
  if (result != 0 && result != 10 && result != 13 && result != 31)
    std::abort();
  if (result != 0)
  {
    if (runtime.FirstGlobal() != nullptr)
      std::abort();
    return 0;
  }
  runtime.SetOutputCallback(nullptr, Drop);
  runtime.SetInstructionLimit(20000);
  for (XfmGlobal* g = runtime.FirstGlobal(); g; g = g->next)
  {
    runtime.SetGlobalString(g, "text");
    runtime.SetGlobalInteger(g, 3);
    runtime.SetGlobalReal(g, 2.5);
  }
  runtime.RunFunction("", nullptr, "StartRun");
  for (int record = 0; record < 2; record++)
  {
    SetXfmGlobalIntegerByName(&runtime, "RECORDNUMBER", record);
    int value = 0;
    runtime.RunFunction("arg", &value, nullptr);
    char text[150];
    for (XfmGlobal* g = runtime.FirstGlobal(); g; g = g->next)
      runtime.GetGlobalString(g, text, sizeof text);
  }
  runtime.RunFunction("", nullptr, "EndRun");
  return 0;
}

#ifndef KAVEX_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return RunXfmObjectInput(data, size);
}
#endif
