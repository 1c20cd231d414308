#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <sys/stat.h>

#include "app/batch/BatchOperations.h"
#include "app/batch/BatchReportView.h"
#include "app/batch/BatchRunner.h"
#include "app/batch/CommandLine.h"
#include "foundation/PathFunctions.h"
#include "foundation/UiHooks.h"
#include "platform/MessageBox.h"
#include "platform/StopSignals.h"
#include "project/ModelSettings.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/ScoreStatistics.h"

namespace
{
// Text of a step that this build cannot perform.
const char* NotAvailableText = "This operation is not available in this version of KAVEX.";

bool PathExists(const char* path)
{
  struct stat info;
  return stat(path, &info) == 0;
}

// The source language a file name's extension stands for (1 C, 2 C++,
// 3 SAS), or 0 when it names none. Names are case-sensitive: ".C" is C++.
int LanguageOfExtension(const char* path)
{
  const char* extension = FindExtension(path);
  if (strcmp(extension, ".c") == 0)
    return 1;
  for (const char* cpp : {".cpp", ".cc", ".cxx", ".c++", ".C"})
    if (strcmp(extension, cpp) == 0)
      return 2;
  if (strcmp(extension, ".sas") == 0 || strcmp(extension, ".SAS") == 0)
    return 3;
  return 0;
}

const char* LanguageName(int language)
{
  return language == 1 ? "C" : language == 2 ? "C++" : language == 3 ? "SAS" : "no";
}
} // namespace

int BatchRunner::RunBatch()
{
  // No exception leaves the run: memory that runs out in a step outside
  // the analysis (scoring, saving, translating) fails the run with its
  // message in the log, or on standard error when there is no log.
  const char* failure = nullptr;
  try
  {
    char message[BatchMessageSize];
    message[0] = '\0';
    if (RunCommandFile(message))
      return FinishBatch();
    if (LogFile)
      return AbandonBatch();
    return 1; // nothing to save without a log: the run ends here
  }
  catch (const std::bad_alloc&)
  {
    failure = ResultCodeText(RESULT_OUT_OF_MEMORY);
  }
  catch (...)
  {
    failure = "The run ended with an unexpected failure.";
  }
  if (LogFile)
  {
    LogError("%s\n", failure);
    FinishBatchLog(false);
  }
  else
    fprintf(stderr, "%s\n", failure);
  return 1;
}

bool BatchRunner::RunAnalysisCommand()
{
  ProjectClass* project = CurrentProject;
  if (!project)
    return false;
  InstallBatchHooks(project);
  ClearReportView();
  if (!TheBatchOperations.ValidateProjectSettings || !TheBatchOperations.RunAnalysis)
  {
    ShowMessageBox(NotAvailableText, "Error in project", MESSAGE_ICON_ERROR);
    return false;
  }
  // A template's value outside its setting's bounds (a damaged or
  // hand-made file) fails the check or the build without a word of why:
  // a failed step names it. A run that works is never refused for one.
  auto nameSettingOutOfBounds = [this, project]() {
    std::string outOfBounds;
    if (FindSettingOutOfBounds(project, &outOfBounds))
      LogError("%s\n", outOfBounds.c_str());
  };
  bool requireTarget = ModelTypeNeedsTarget(project->ModelType);
  int result = TheBatchOperations.ValidateProjectSettings(project, requireTarget);
  if (result != RESULT_SUCCESS)
  {
    ShowMessageBox(ResultCodeText(result), "Error in project", MESSAGE_ICON_ERROR);
    // Checking the settings reads the data file, the program with it.
    if (StopSignalReceived())
      ReportStoppedAnalysis(project);
    else
      nameSettingOutOfBounds();
    return false;
  }
  project->XfmRunErrorText[0] = '\0';
  result = TheBatchOperations.RunAnalysis(project);
  SetDocumentModified(true);
  // A stop signal ends the analysis as Stop does, even where a builder
  // keeps the model it had when stopped: the run goes no further.
  if (StopSignalReceived())
  {
    ReportStoppedAnalysis(project);
    return false;
  }
  // Why the project's program failed while the data were read.
  if (result != RESULT_SUCCESS && project->XfmRunErrorText[0])
    LogError("%s\n", project->XfmRunErrorText);
  if (result != RESULT_SUCCESS)
    nameSettingOutOfBounds();
  return result == RESULT_SUCCESS;
}

bool BatchRunner::SaveProject(const char* path)
{
  char message[BatchMessageSize];
  message[0] = '\0';
  int result = TheBatchOperations.SaveProjectFile
                   ? TheBatchOperations.SaveProjectFile(CurrentProject, path, message)
                   : -1;
  if (result == RESULT_SUCCESS)
    return true;
  if (!message[0])
    snprintf(message, sizeof(message), "%s",
             result < 0 ? NotAvailableText : ResultCodeText(result));
  ShowMessageBox(message, "Error saving the project", MESSAGE_ICON_ERROR);
  return false;
}

bool BatchRunner::WriteScoreReport()
{
  ProjectClass* project = CurrentProject;
  if (!project || !project->ScoreInputFileName[0] || !project->ScoreOutputFileName[0])
    return true;
  bool built = TheBatchOperations.IsModelBuilt && TheBatchOperations.IsModelBuilt(project);
  if (!built)
  {
    LogError("You must run an analysis and generate a model before you can score data.\n");
    return false;
  }

  ScoreStatistics statistics;
  statistics.ModelType = project->ModelType;
  if (project->TargetIsCategorical &&
      !statistics.PrepareClassification(project->TargetCategoryCount, project->LiftGainCategory))
  {
    Log("\n ====  Score Report  ===\n\n");
    LogError("%s\n", ResultCodeText(RESULT_OUT_OF_MEMORY));
    return false;
  }

  int scoredRows = 0;
  project->XfmRunErrorText[0] = '\0';
  int result = TheBatchOperations.ScoreDataFile
                   ? TheBatchOperations.ScoreDataFile(project, project->ScoreInputFileName,
                                                      project->ScoreOutputFileName, &scoredRows,
                                                      &statistics)
                   : -1;
  Log("\n ====  Score Report  ===\n\n");
  if (result != RESULT_SUCCESS)
  {
    LogError("%s\n", result < 0 ? NotAvailableText : ResultCodeText(result));
    if (result == RESULT_SCORE_NO_PREDICTORS && !statistics.AbsentPredictors.empty())
      LogError("Predictor variables not in the file: %s\n", statistics.AbsentPredictors.c_str());
    // Why the project's program failed, as its report says.
    if (project->XfmRunErrorText[0])
      LogError("%s\n", project->XfmRunErrorText);
    return false;
  }
  Log("%d records were scored.\n\n", scoredRows);
  char* summary = TheBatchOperations.WriteScoringSummary
                      ? TheBatchOperations.WriteScoringSummary(project, &statistics)
                      : nullptr;
  if (summary)
  {
    Log("%s\n", summary);
    free(summary);
  }
  return true;
}

bool BatchRunner::StoppedBySignal()
{
  if (!StopSignalReceived())
    return false;
  if (!StopLogged)
  {
    int signalNumber = ReceivedStopSignal();
    LogError("%s\n", ResultCodeText(RESULT_ABORTED));
    if (signalNumber > 0)
      Log("The run was stopped by signal %d (%s); no further step was started.\n", signalNumber,
          strsignal(signalNumber));
    StopLogged = true;
  }
  return true;
}

void BatchRunner::ReportStoppedAnalysis(ProjectClass* project)
{
  // Once only: an analysis run that the signal ended has said so in its
  // report (and its report log) already.
  project->ReportStopSignal();
  StoppedBySignal();
}

int BatchRunner::FinishBatch()
{
  int status = 0;
  bool analysisFailed = false;
  // Each step is in the log as it starts, so a run stopped from outside
  // shows where it was.
  if (BuildModel && !StoppedBySignal())
  {
    Log("Starting step: build the model\n");
    if (!RunAnalysisCommand())
      analysisFailed = true;
  }
  // A model built whose XML report or report log could not be written:
  // the model stands, the run fails.
  if (BuildModel && CurrentProject && CurrentProject->FailedOutputMessage[0])
  {
    LogError("%s\n", CurrentProject->FailedOutputMessage);
    status = 1;
  }
  // XML names where the report goes; the project decides whether there is one.
  if (BuildModel && !analysisFailed && XmlPath[0] && CurrentProject && !CurrentProject->WriteXmlReport)
    Log("Note: No XML report was written to %s: the project does not ask for one "
        "(\"Write analysis report to XML format log file\" is off).\n", XmlPath);

  if (OutputProjectPath[0])
  {
    // A failed analysis leaves no model: the file at the output path, which
    // may hold an earlier model, is kept.
    if (analysisFailed)
      LogError("The analysis failed, so the project was not saved: %s\n", OutputProjectPath);
    else if (!StoppedBySignal())
    {
      Log("Starting step: save the project %s\n", OutputProjectPath);
      if (!RunStep([this] { return SaveProject(OutputProjectPath); }))
        status = 1;
    }
  }
  else
    SetDocumentModified(false);

  if (!StoppedBySignal())
  {
    if (CurrentProject && CurrentProject->ScoreInputFileName[0] && CurrentProject->ScoreOutputFileName[0])
      Log("Starting step: score %s into %s\n", CurrentProject->ScoreInputFileName,
          CurrentProject->ScoreOutputFileName);
    if (!RunStep([this] { return WriteScoreReport(); }))
      status = 1;
  }

  if (TranslationPath[0] && CurrentProject && !StoppedBySignal())
  {
    Log("Starting step: translate the model into %s\n", TranslationPath);
    if (!RunStep([this] { return TranslateProject(); }))
      status = 1;
  }
  if (analysisFailed || StoppedBySignal())
    status = 1;
  if (!FinishBatchLog(!analysisFailed, analysisFailed))
    status = 1;
  return status;
}

bool BatchRunner::TranslateProject()
{
  // The project's setting chooses the language, whatever the name says; the
  // extension is then replaced to match, so the log says what happened.
  int language = CurrentProject->TranslationLanguage;
  int asked = LanguageOfExtension(TranslationPath);
  if (asked && asked != language)
    Log("     Note: The name %s asks for %s source, but the project's translation language "
        "(TranslationLanguage) is %s: %s source is written, under that language's extension.\n",
        TranslationPath, LanguageName(asked), LanguageName(language), LanguageName(language));
  // The translator lists every file it put in place after those listed before.
  int listedBefore = 0;
  for (PathListNode* node = CurrentProject->GeneratedPaths; node; node = node->Next)
    listedBefore++;
  char message[BatchMessageSize];
  message[0] = '\0';
  bool translated = TheBatchOperations.TranslateModel &&
                    TheBatchOperations.TranslateModel(CurrentProject, language, TranslationPath,
                                                      message);
  int listed = 0;
  for (PathListNode* node = CurrentProject->GeneratedPaths; node; node = node->Next)
    if (listed++ >= listedBefore)
      Log("     Wrote %s\n", node->Path);
  if (translated)
    return true;
  if (!message[0])
    snprintf(message, sizeof(message), "%s", NotAvailableText);
  // The log says why as the step ends, as every failed step does; the
  // analysis report carries the line too.
  LogError("%s\n", message);
  ReportPrintf(CurrentProject, "%s\n", message);
  return false;
}

bool BatchRunner::RunStep(const std::function<bool()>& step)
{
  const char* failure = nullptr;
  try
  {
    return step();
  }
  catch (const std::bad_alloc&)
  {
    failure = ResultCodeText(RESULT_OUT_OF_MEMORY);
  }
  catch (...)
  {
    failure = "The step ended with an unexpected failure.";
  }
  LogError("%s\n", failure);
  return false;
}

int BatchRunner::AbandonBatch()
{
  FinishBatchLog(false); // the run fails whether or not the log was written
  // A failed run never replaces a project file: the project may be empty
  // or only partly set up, so it is saved only where no file exists yet.
  if (CommandLineProjectPath[0] && !PathExists(CommandLineProjectPath))
    SaveProject(CommandLineProjectPath);
  return 1;
}
