/*
 * Adapts ProjectClass methods and the source translator to the entries of BatchOperations, so that
 * batch code can drive a project through one table. InstallEngineOperations registers the model
 * types and the XFM program, fills a local table and then assigns it whole to TheBatchOperations.
 * It has to run before anything calls through that table.
 */
#include "app/main/EngineOperations.h"

#include <cstdio>

#include "app/batch/BatchOperations.h"
#include "app/batch/BatchRunner.h"
#include "deploy/InstallModelTypes.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "project/AnalysisRun.h"
#include "project/ProjectClass.h"
#include "xfm/runtime/XfmRecordProgram.h"

namespace
{
int OpenProjectFile(ProjectClass* project, const char* path)
{
  return project->OpenProject(path, nullptr, nullptr);
}

int LoadVariables(ProjectClass* project) { return project->LoadVariablesFromDataFile(); }

int SaveProject(ProjectClass* project, const char* path, char* message)
{
  // The caller's message buffer must hold at least BatchMessageSize bytes, the size passed on
  // here.
  return project->SaveProjectFile(path, message, BatchMessageSize);
}

int ValidateSettings(ProjectClass* project, bool requireTarget)
{
  return project->ValidateProjectSettings(requireTarget);
}

// The XML file named by the command file replaces the project's own at the
// end of the run.
int RunProjectAnalysis(ProjectClass* project)
{
  snprintf(BatchXmlFileName, sizeof(BatchXmlFileName), "%s", TheBatchRunner.XmlPath);
  return project->RunAnalysis();
}

bool ModelBuilt(ProjectClass* project) { return project->IsModelBuilt(); }

int ScoreFile(ProjectClass* project, const char* inputPath, const char* outputPath,
              int* scoredRows, ScoreStatistics* statistics)
{
  return project->ScoreDataFile(inputPath, outputPath, scoredRows, statistics);
}

char* WriteSummary(ProjectClass* project, ScoreStatistics* statistics)
{
  return project->WriteScoringSummary(statistics);
}

bool TranslateProject(ProjectClass* project, int language, const char* path, char* message)
{
  // The translator gets a buffer of its own size, TranslationMessageSize; its text is then copied
  // to the caller's, cut if it exceeds BatchMessageSize. The empty start keeps that copy defined
  // when the translator leaves no message.
  char text[TranslationMessageSize];
  text[0] = '\0';
  bool translated = TranslateModelSource(project, language, path, text);
  snprintf(message, BatchMessageSize, "%s", text);
  return translated;
}
} // namespace

void InstallEngineOperations()
{
  InstallAllModelTypes();
  InstallXfmRecordProgram();
  BatchOperations operations;
  operations.OpenProject = OpenProjectFile;
  operations.LoadVariablesFromDataFile = LoadVariables;
  operations.SaveProjectFile = SaveProject;
  operations.ValidateProjectSettings = ValidateSettings;
  operations.RunAnalysis = RunProjectAnalysis;
  operations.IsModelBuilt = ModelBuilt;
  operations.ScoreDataFile = ScoreFile;
  operations.WriteScoringSummary = WriteSummary;
  operations.TranslateModel = TranslateProject;
  TheBatchOperations = operations;
}
