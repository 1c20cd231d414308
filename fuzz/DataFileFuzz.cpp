// libFuzzer target for the data-file reader: the input's first byte picks
// the read settings (delimiter, decimal character, missing character,
// balancing, subsetting, disk cache), the rest is the data file. After the
// read the data store must agree with itself; a broken agreement aborts and
// any read out of bounds is caught by the sanitizers.
#include "project/ProjectClass.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "foundation/TextFunctions.h"
#include "project/ResultCodes.h"

namespace
{

// Aborts with the broken agreement named on standard error.
void Require(bool condition, const char* what)
{
  if (condition)
    return;
  fprintf(stderr, "data-file fuzz: %s\n", what);
  std::abort();
}

// The private file the inputs are written to: made once per process and
// removed when it ends.
struct DataFuzzFile
{
  DataFuzzFile()
  {
    char pattern[] = "/tmp/kavex_datafuzz_XXXXXX";
    int handle = mkstemp(pattern);
    if (handle >= 0)
      close(handle);
    path = pattern;
  }
  ~DataFuzzFile() { unlink(path.c_str()); }
  std::string path;  // the file's path
};

const char* DataFuzzPath()
{
  static DataFuzzFile file;
  return file.path.c_str();
}

// Applies the settings byte to a fresh project.
void ApplySettings(ProjectClass* project, uint8_t settings)
{
  static const char delimiters[4] = {',', ';', '\t', ' '};
  project->ColumnDelimiter = delimiters[settings & 3];
  if (settings & 4)
    project->DecimalPointChar = ',';
  project->TargetBalancing = (settings >> 3) & 3;
  project->TargetIsCategorical = project->TargetBalancing != 0;
  if (settings & 32)
  {
    project->RandomRowSubset = 1;
    project->RowSubsetPercent = 50.0;
  }
  if (settings & 64)
  {
    project->UseCustomMissingChar = 1;
    project->CustomMissingChar = '*';
    project->MissingAsCategory = 1;
  }
  if (settings & 128)
  {
    project->UseDiskDataCache = 1;
    project->DataCacheMegabytes = 1;
  }
}

// What every successful read leaves behind.
void CheckStore(ProjectClass* project)
{
  int column = 0;
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
    Require(variable->Column == column++, "columns in list order");
  Require(column == project->ColumnCount, "column count");
  Require(project->RowCount >= 0 && project->RowCount <= project->AllocatedRows, "row count within the store");
  int replicas = 0;
  for (int row = 0; row < project->RowCount; row++)
  {
    Require(project->RowSourceRecords[row] >= 0, "source record of every row");
    if (project->IsReplicaRow(row))
    {
      int original = project->RowLinks[row];
      Require(original >= 0 && original < row && !project->IsReplicaRow(original), "replica linked to an earlier original");
      Require(project->RowSourceRecords[original] == project->RowSourceRecords[row], "replica has its original's record");
      replicas++;
    }
    for (int k = 0; k < project->ColumnCount; k++)
      project->GetDataValue(row, k);
  }
  Require(replicas == project->ReplicatedRowCount, "replica count");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  FILE* file = fopen(DataFuzzPath(), "wb");
  if (!file)
    return 0;
  if (size > 1)
    fwrite(data + 1, 1, size - 1, file);
  fclose(file);

  ProjectClass project;
  ApplySettings(&project, size > 0 ? data[0] : 0);
  CopyStringBounded(project.DataFileName, DataFuzzPath(), sizeof(project.DataFileName));
  int result = project.LoadData(false);
  if (result == RESULT_SUCCESS)
    CheckStore(&project);
  else
    Require(!project.DataRead, "failed read leaves no data");
  // A second read of the same file must give the same result.
  int again = project.LoadData(false);
  if (getenv("DFZ_DEBUG")) fprintf(stderr, "first %d again %d rows %d\n", result, again, project.RowCount);
  Require(again == result, "second read gives the same result");
  return 0;
}
