// libFuzzer target for the project-file reader: the record framing, the
// settings, the variable list and the per-category tables, and the model
// records of the tree models, the statistical models and the perceptron. A file
// that opens must also be saved by the program and the saved file must open
// again; any read or write out of bounds is caught by the sanitizers.
#include "deploy/InstallModelTypes.h"
#include "models/gep/GepModels.h"
#include "models/neural/common/NeuralModels.h"
#include "models/stat/StatModels.h"
#include "models/trees/core/TreeModels.h"
#include "project/ProjectClass.h"
#include "projectfile/ProjectFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace
{
// A file in a private folder made once per process (removed at exit); null
// when no folder could be made.
const char* ScratchProjectPath()
{
  static std::string path = [] {
    char folder[] = "/tmp/kavex_fuzz_project.XXXXXX";
    if (!mkdtemp(folder))
      return std::string();
    static std::string made = folder;
    atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    return made + "/saved.kvx";
  }();
  return path.empty() ? nullptr : path.c_str();
}
} // namespace

int RunProjectFileInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  // The tree items are read as the program reads them.
  InstallAllModelTypes();
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file)
    return 0;
  ProjectClass project;
  int result = ReadProjectFile(&project, file, (int64_t)size, nullptr);
  fclose(file);
  if (result != 0 && result != 2)
    std::abort();
  if (result != 0)
    return 0;

  // What the program opens it must save, and what it saved it must open
  // again: the project goes through the program's own save to a scratch
  // file and is read back as a project file.
  const char* saved = ScratchProjectPath();
  if (!saved)
    return 0;
  char message[512] = "";
  result = project.SaveProjectFile(saved, message, sizeof(message));
  if (result == 18)
    return 0;
  if (result != 0)
  {
    fprintf(stderr, "the project that opened was not saved (%d): %s\n", result, message);
    std::abort();
  }
  FILE* again = fopen(saved, "rb");
  if (!again)
    std::abort();
  fseeko(again, 0, SEEK_END);
  const int64_t savedLength = ftello(again);
  rewind(again);
  ProjectClass reopened;
  result = ReadProjectFile(&reopened, again, savedLength, nullptr);
  fclose(again);
  if (result == 18)
    return 0;
  if (result != 0)
  {
    fprintf(stderr, "the saved project does not open again (%d)\n", result);
    std::abort();
  }
  return 0;
}
#ifndef KAVEX_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return RunProjectFileInput(data, size);
}
#endif
