/*
 * Helper steps around a classifier build, from the split of the rows to the report.
 * SetAsideValidationRows fixes the validated rows and AllocatePredictionArrays prepares the
 * per-row results. Fold workers loop between ClaimNextFold and FinishFold, which guard the fold
 * flags with CrossValidationLock. WriteClassifierResultSections then reads the project's
 * predictions, probabilities and row sets, so these must be filled before it is called.
 */
#include "models/common/ClassifierRuns.h"

#include <cstdlib>
#include <thread>

#include "foundation/Config.h"
#include "foundation/StaticObjects.h"
#include "project/CrossValidationFolds.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"
#include "project/StatusClass.h"
#include "project/ValidationMethods.h"

void SetAsideValidationRows(ProjectClass* project, BitSet* training, BitSet* holdout)
{
  // The holdout set is written out only when the project asks for it and a file name is given.
  if (project->WriteValidationRows && project->ValidationRowsFileName[0])
    project->WriteTrainingRows(project->ValidationRowsFileName, holdout);
  project->RemoveValidationRows(training, holdout);
  project->ValidationRows = *holdout;
  project->ValidationRows.Resize(project->RowCount);
}

bool AllocatePredictionArrays(ProjectClass* project)
{
  // The chain ends at the first array that fails. Arrays filled before that stay on the project,
  // as nothing is released here.
  return FillRowArray(project, &project->TrainingPredictions, project->MissingValueCode) &&
         FillRowArray(project, &project->ValidationPredictions, project->MissingValueCode) &&
         FillRowArray(project, &project->TrainingProbabilities, 0) &&
         FillRowArray(project, &project->ValidationProbabilities, 0);
}

int ClaimNextFold(CrossValidationFold* folds, int count, int* last)
{
  CrossValidationLock.Enter("ClaimNextFold");
  int fold = -1;
  for (int i = 1; i <= count && fold < 0; i++)
  {
    // The search wraps round and tests *last itself at the end. With count 5 and *last 3 the order
    // is 4, 0, 1, 2, 3; a start value of -1 gives fold 0 first. A count of 0 never reaches the
    // modulo.
    int f = (*last + i) % count;
    if (!folds[f].Started)
      fold = f;
  }
  if (fold >= 0)
  {
    // Marking happens under the same lock as the search, so two workers cannot claim one fold.
    folds[fold].Started = 1;
    *last = fold;
  }
  CrossValidationLock.Leave();
  return fold;
}

void FinishFold(CrossValidationFold* fold, bool ok)
{
  CrossValidationLock.Enter("FinishFold");
  fold->Finished = 1;
  // Failed is set but not cleared here, so a later success does not hide an earlier failure.
  if (!ok)
    fold->Failed = 1;
  CrossValidationLock.Leave();
}

bool IsRunStopped(ProjectClass* project)
{
  // Without a status block the run counts as not stopped.
  return project->Status && project->Status->IsStopped();
}

void WriteClassifierResultSections(ProjectClass* project, int method)
{
  BitSet* training = &project->RunRowsCopy;
  BitSet* validated = &project->ValidationRows;
  const bool categorical = project->TargetIsCategorical;
  ReportPrintf(project, "\n\n  %s\n\n", "============  Misclassification Tables  ============");
  ReportPrintf(project, " ---  Training Data  ---\n\n");
  XmlPrintf(project, "<misclassification>\n");
  XmlPrintf(project, "<trainingdata>\n");
  project->WriteMisclassificationTable(nullptr, project->TrainingPredictions, training,
                                       project->TrainingConfusion, false);
  XmlPrintf(project, "</trainingdata>\n");
  if (method == VALIDATION_CROSS_VALIDATION || method == VALIDATION_LEAVE_ONE_OUT ||
      ValidationHoldsOutRows(method))
  {
    ReportPrintf(project, "\n ---  Validation Data  ---\n\n");
    XmlPrintf(project, "<validationdata>\n");
    project->WriteMisclassificationTable(nullptr, project->ValidationPredictions, validated,
                                         project->ValidationConfusion, true);
    XmlPrintf(project, "</validationdata>\n");
  }
  XmlPrintf(project, "</misclassification>\n");
  // These two sections use the confusion matrices that were handed to the misclassification tables
  // above, so they have to come after them.
  project->WriteConfusionMatrixReport();
  project->WriteSensitivitySpecificityReport(training, validated);
  if (project->TargetCategoryCount == 2)
  {
    ReportPrintf(project, "\n  %s\n", "============  Probability Calibration  ============");
    // Without validation the calibration report gets null in place of the validated rows.
    project->WriteCalibrationReport(training, project->TrainingPredictions,
                                    project->TrainingProbabilities,
                                    method != VALIDATION_NONE ? validated : nullptr,
                                    project->ValidationPredictions,
                                    project->ValidationProbabilities, project->LiftGainCategory,
                                    10, false);
    project->WriteProbabilityThresholdReport(training, validated);
  }
  ReportPrintf(project, "\n\n  %s\n", "============  Lift and Gain  ============");
  XmlPrintf(project, "<liftgain>\n");
  XmlPrintf(project, "<trainingdata>\n");
  project->WriteLiftGainReport("Lift and Gain for training data", project->TrainingPredictions,
                               project->TrainingProbabilities, project->LiftGainCategory, training,
                               categorical);
  XmlPrintf(project, "</trainingdata>\n");
  if (method != VALIDATION_NONE)
  {
    XmlPrintf(project, "<validationdata>\n");
    project->WriteLiftGainReport("Lift and Gain for validation data",
                                 project->ValidationPredictions, project->ValidationProbabilities,
                                 project->LiftGainCategory, validated, categorical);
    XmlPrintf(project, "</validationdata>\n");
  }
  XmlPrintf(project, "</liftgain>\n");
}

bool IsStatusThread(ProjectClass* project)
{
  return project->Status && project->Status->OwnerThread == std::this_thread::get_id();
}

int StatBuildThreadCount(ProjectClass* project)
{
  // The project's own setting wins, then the configured maximum, then the processor count. With
  // both settings 0 and 8 processors the result is 8; if the processor count is not positive
  // either, the result is 1.
  int threads = project->ThreadCount > 0 ? project->ThreadCount : GlobalConfig.MaxThreads;
  if (threads <= 0)
    threads = GetProcessorCount();
  return threads > 0 ? threads : 1;
}
