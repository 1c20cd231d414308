// What record-by-record scoring keeps between the records of a host: the
// buffers that ProjectClass::PrepareRecordScoring sets up for the open
// project and replaces at every set-up.
#pragma once

#include <vector>

#include "project/DataRecord.h"
#include "project/ProjectClass.h"

class RecordScoringState : public OwnedObject
{
public:
  explicit RecordScoringState(ProjectClass* project) : Project(project) {}
  // Ends the XFM program's run ("EndRun") and frees the network's buffers.
  ~RecordScoringState() override;

  RecordScoringState(const RecordScoringState&) = delete;
  RecordScoringState& operator=(const RecordScoringState&) = delete;

  ProjectClass* Project;              // the project scored with (borrowed)
  std::vector<double> Values;         // the record's values, one per data column
  std::vector<double> Probabilities;  // per target category (categorical target only)
  std::vector<double> Votes;          // forest votes per category (forest, categorical target)
  std::vector<RecordField> Fields;    // one per data column: variable, program global, value
  void* Program = nullptr;            // the loaded XFM program of the run, or null
  bool NetworkPrepared = false;       // the network's buffers were prepared
};
