#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "app/batch/BatchOperations.h"
#include "app/batch/BatchReportView.h"
#include "app/batch/BatchRunner.h"
#include "app/batch/CommandLine.h"
#include "foundation/UiHooks.h"
#include "platform/MessageBox.h"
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
} // namespace

int BatchRunner::RunBatch()
{
  char message[BatchMessageSize];
  message[0] = '\0';
  if (RunCommandFile(message))
    return FinishBatch();
  if (LogFile)
    return AbandonBatch();
  return 1; // nothing to save without a log: the run ends here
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
  bool requireTarget = ModelTypeNeedsTarget(project->ModelType);
  int result = TheBatchOperations.ValidateProjectSettings(project, requireTarget);
  if (result != RESULT_SUCCESS)
  {
    ShowMessageBox(ResultCodeText(result), "Error in project", MESSAGE_ICON_ERROR);
    return false;
  }
  result = TheBatchOperations.RunAnalysis(project);
  SetDocumentModified(true);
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
  int result = TheBatchOperations.ScoreDataFile
                   ? TheBatchOperations.ScoreDataFile(project, project->ScoreInputFileName,
                                                      project->ScoreOutputFileName, &scoredRows,
                                                      &statistics)
                   : -1;
  Log("\n ====  Score Report  ===\n\n");
  if (result != RESULT_SUCCESS)
  {
    LogError("%s\n", result < 0 ? NotAvailableText : ResultCodeText(result));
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

int BatchRunner::FinishBatch()
{
  int status = 0;
  bool analysisFailed = false;
  if (BuildModel && !RunAnalysisCommand())
    analysisFailed = true;

  if (OutputProjectPath[0])
  {
    // A failed analysis leaves no model: the file at the output path, which
    // may hold an earlier model, is kept.
    if (analysisFailed)
      LogError("The analysis failed, so the project was not saved: %s\n", OutputProjectPath);
    else if (!SaveProject(OutputProjectPath))
      status = 1;
  }
  else
    SetDocumentModified(false);

  if (!WriteScoreReport())
    status = 1;

  if (TranslationPath[0] && CurrentProject)
  {
    char message[BatchMessageSize];
    message[0] = '\0';
    bool translated = TheBatchOperations.TranslateModel &&
                      TheBatchOperations.TranslateModel(
                          CurrentProject, CurrentProject->TranslationLanguage, TranslationPath,
                          message);
    if (!translated)
    {
      if (!message[0])
        snprintf(message, sizeof(message), "%s", NotAvailableText);
      ReportPrintf(CurrentProject, "%s\n", message);
      status = 1;
    }
  }
  if (analysisFailed)
    status = 1;
  FinishBatchLog(!analysisFailed, analysisFailed);
  return status;
}

int BatchRunner::AbandonBatch()
{
  FinishBatchLog(false);
  // A failed run never replaces a project file: the project may be empty
  // or only partly set up, so it is saved only where no file exists yet.
  if (CommandLineProjectPath[0] && !PathExists(CommandLineProjectPath))
    SaveProject(CommandLineProjectPath);
  return 1;
}
