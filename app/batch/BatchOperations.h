// The project operations a batch run drives, reached through one table.
//
// The command-file interpreter and the batch finish only name files and
// decide what runs; loading, saving, the analysis, scoring and translation
// belong to the engine libraries. The program installs the engine's
// operations at start-up (InstallEngineOperations in app/main); tests
// install their own. An operation left null is not available in this
// build: the step that needs it fails with a message saying so.
#pragma once

class ProjectClass;
struct ScoreStatistics;

// Bytes of the message buffers handed to the operations.
const int BatchMessageSize = 400;

struct BatchOperations
{
  // Loads a project file into a freshly constructed project: 0 loaded,
  // 1 the file cannot be opened, 2 invalid or corrupt, other codes for other
  // failures.
  int (*OpenProject)(ProjectClass* project, const char* path) = nullptr;
  // Reads the variable names from the project's data file header; a result code.
  int (*LoadVariablesFromDataFile)(ProjectClass* project) = nullptr;
  // Saves the project; a result code, with the reason in message on failure.
  int (*SaveProjectFile)(ProjectClass* project, const char* path, char* message) = nullptr;
  // Checks the settings before a run; a result code.
  int (*ValidateProjectSettings)(ProjectClass* project, bool requireTarget) = nullptr;
  // Runs the analysis; a result code (0: the model was built).
  int (*RunAnalysis)(ProjectClass* project) = nullptr;
  // True when the model of the project's model type exists.
  bool (*IsModelBuilt)(ProjectClass* project) = nullptr;
  // Scores the input file into the output file; a result code.
  int (*ScoreDataFile)(ProjectClass* project, const char* inputPath, const char* outputPath,
                       int* scoredRows, ScoreStatistics* statistics) = nullptr;
  // The scoring summary text (malloc), or null.
  char* (*WriteScoringSummary)(ProjectClass* project, ScoreStatistics* statistics) = nullptr;
  // Translates the model into source code of `language` (1 C, 2 C++,
  // 3 SAS); true on success, else the reason in message.
  bool (*TranslateModel)(ProjectClass* project, int language, const char* path,
                         char* message) = nullptr;
};

// The operations in use (all null until installed).
extern BatchOperations TheBatchOperations;
