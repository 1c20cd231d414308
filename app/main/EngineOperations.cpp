#include "app/main/EngineOperations.h"

#include "app/batch/BatchOperations.h"
#include "project/ProjectClass.h"

namespace
{
int LoadVariables(ProjectClass* project) { return project->LoadVariablesFromDataFile(); }

int ScoreFile(ProjectClass* project, const char* inputPath, const char* outputPath,
              int* scoredRows, ScoreStatistics* statistics)
{
  return project->ScoreDataFile(inputPath, outputPath, scoredRows, statistics);
}
} // namespace

void InstallEngineOperations()
{
  BatchOperations operations;
  operations.LoadVariablesFromDataFile = LoadVariables;
  operations.ScoreDataFile = ScoreFile;
  TheBatchOperations = operations;
}
