// libFuzzer target for the project-file reader: the record framing, the
// settings, the variable list and the per-category tables, and the model
// records of the tree models, the statistical models and the perceptron. A file
// that opens must also save and open again; any read or write out of bounds
// is caught by the sanitizers.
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

  // What opened must be written and read again.
  size_t length = 0;
  unsigned char* body = BuildMainRecordBody(&project, "/fuzz/saved.kvx", &length, &result, nullptr, 0);
  if (!body)
    std::abort();
  // The records after the main record (the trees of a TreeBoost series)
  // are written too, and read back after it.
  FILE* records = tmpfile();
  if (!records)
  {
    free(body);
    return 0;
  }
  ProjectFileSink sink = {fileno(records), false};
  if (!WriteModelRecords(&project, &sink) || sink.Failed)
    std::abort();
  fflush(records);
  rewind(records);
  ProjectClass reopened;
  bool read = ReadProjectSettings(&reopened, body, length, records, nullptr);
  fclose(records);
  free(body);
  if (!read)
    std::abort();
  return 0;
}
#ifndef KAVEX_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return RunProjectFileInput(data, size);
}
#endif
