// The state of one data pass: a host program feeds the project records one
// at a time instead of a data file (ProjectClass::ResetDataPass ..
// EndDataPass). The project owns it; every reset replaces it.
#pragma once

#include <vector>

#include "foundation/MersenneRandom.h"
#include "project/DataRecord.h"
#include "project/ProjectClass.h"

class ReadContext : public OwnedObject
{
public:
  explicit ReadContext(ProjectClass* project) : Project(project), Random(43) {}
  // Ends a program run still open and frees the detached variables.
  ~ReadContext() override;

  ReadContext(const ReadContext&) = delete;
  ReadContext& operator=(const ReadContext&) = delete;

  ProjectClass* Project;             // the project fed (borrowed)
  int RowsStored = 0;                // data rows stored so far
  int GrowthStep = 0;                // rows the data matrix grows by when full
  int RecordsPassed = 0;             // records handed in, also those dropped
  VarClass* GeneratedChain = nullptr;  // detached generated time-series variables
  VarClass* PcaChain = nullptr;        // detached PCA component variables
  VarClass* ProgramChain = nullptr;    // detached variables the program creates
  void* Program = nullptr;           // the program's run-time (TheScoreProgram), or null
  MersenneRandom Random;             // random subset draws, seeded at the start
  std::vector<RecordField> Fields;   // one per data column
  int InputFieldCount = 0;           // columns up to the last one a record supplies
  int StoreError = 0;                // a failed STOREDATA of the running record
  bool OutputPrinted = false;        // the program has printed into the report this pass
  bool Started = false;              // StartDataPass succeeded
};
