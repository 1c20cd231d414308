// The build entries of logistic regression (model type 4) and of its twin
// type 19, which builds the same model under its own status window, first
// activity text and missing-value setting: training and validation rows,
// the model of the training rows, validation, the probability threshold
// and the report.
#include <cmath>
#include <cstdlib>

#include "foundation/BitSet.h"
#include "foundation/DateTime.h"
#include "platform/MessagePump.h"
#include "models/common/ClassifierRuns.h"
#include "models/stat/linear/LogisticModel.h"
#include "models/stat/linear/StatDesign.h"
#include "models/common/StatReports.h"
#include "models/stat/linear/StatSections.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"
#include "project/ValidationMethods.h"

namespace
{


bool RunLogisticBuild(ProjectClass* project, int type, BitSet* analysisRows, double* finishTime)
{
  const bool twin = type == MODEL_LOGITBOOST;
  project->CreateStatus(type);
  project->SetActivityText(twin ? "Creating Boosted Logistic Regression Model"
                                : "Creating Logistic Regression Model");
  project->ClearModels();
  project->SetActivityText("Setting up information about variables and categories");
  project->EnsureCategories(false);
  project->BuildVariableArray();

  // Missing-value replacements.
  const int missingMethod = twin ? project->LogitBoostMissingValues : project->LogisticMissingValues;
  // Medians and surrogates are each computed only when their flag says they are not there yet, and
  // before the fit and the predictions that may need them.
  if (missingMethod == 1 && !project->MediansComputed)
  {
    project->SetActivityText("Computing median values");
    project->ComputePredictorMedians(false, false, false);
  }
  else if (missingMethod == 2 || project->TimeSeriesMode)
  {
    if (!project->SurrogatesComputed)
      project->ComputeSurrogates(analysisRows);
    // Stands outside the test above, so the report is also written when the surrogates came from
    // earlier work.
    if (project->ReportSurrogates)
      project->WriteSurrogateReport();
  }

  // Training and validation rows by the resolved method.
  const int method = project->ResolveValidationMethod(project->LogisticValidationMethod);
  // A copy, because held-out rows are taken from the training set while the caller's analysis rows
  // stay whole.
  BitSet training(*analysisRows);
  // Emptied at the start, so a build that holds nothing out does not carry over the validation
  // rows of an earlier one.
  project->ValidationRows.Resize(project->RowCount);
  project->ValidationRows.ClearAll();
  BitSet holdout(project->RowCount);
  holdout.ClearAll();
  const bool holdsOut = ValidationHoldsOutRows(method);
  // A time series holds out a set number of rows instead of a percentage. This call is not given
  // the training set, so the two sets are separated only by RemoveValidationRows below.
  if (project->TimeSeriesMode && method == VALIDATION_RANDOM_PERCENT)
    project->SelectTimeSeriesHoldoutRows(project->TimeSeriesValidationCount, 0, &holdout);
  else if (holdsOut)
  {
    project->SetActivityText("Selecting data rows for training and testing");
    SelectHeldOutRows(project, method, project->LogisticValidationPercent, &training, &holdout);
  }
  else
    project->SetActivityText("Selecting data rows for training");
  PumpUiMessages();
  if (holdsOut)
  {
    if (project->WriteValidationRows && project->ValidationRowsFileName[0])
      project->WriteTrainingRows(project->ValidationRowsFileName, &holdout);
    project->RemoveValidationRows(&training, &holdout);
    // The assignment replaces the set sized above, so its length is set to the row count again.
    project->ValidationRows = holdout;
    project->ValidationRows.Resize(project->RowCount);
  }

  project->SetActivityText("Allocating data arrays");
  // The arrays must exist before the fit, since the prediction passes write into them. No model
  // has been fitted yet on this path, so it closes the status window itself instead of going
  // through EndClassifierBuild.
  if (!AllocatePredictionArrays(project))
  {
    ReportPrintf(project, "\nError: Insufficient memory space is available to perform the analysis.\n");
    project->NotifyAnalysisFinished();
    project->DestroyStatus();
    return false;
  }

  project->SetActivityText("Building the model using training data");
  int code = 0;
  // The project holds the model from here on, even when the fit did not converge; code tells the
  // two cases apart.
  project->Logistic = FitLogisticOnRows(project, &training, &code);
  project->RunRowsCopy = training;
  LogisticModel* model = project->Logistic;
  const int rowsUsed = training.CountSetBits(0, -1);
  const bool categorical = project->TargetIsCategorical;
  // Predictions, validation and report need a converged fit; a failed or stopped one goes straight
  // to the closing call.
  if (model && code == LogisticFitConverged && !project->CheckStop())
  {
    project->SetActivityText("Computing misclassifications for training data");
    PredictLogisticRows(project, model, &training, project->TrainingProbabilities,
                        project->TrainingPredictions);
    // These modes derive the threshold from the training probabilities, so a first prediction pass
    // has to come before it and a second one applies it. Validation runs later and therefore meets
    // the final threshold.
    if (categorical && project->MisclassificationMode >= 4 && project->MisclassificationMode <= 6)
    {
      project->SetActivityText("Computing optimal probability threshold");
      project->ComputeProbabilityThreshold(project->MisclassificationMode,
                                           project->LiftGainCategory,
                                           project->TrainingProbabilities, &training);
      // The second pass must start from an empty table, or the first pass's counts would remain in
      // it.
      if (project->TrainingConfusion)
        project->TrainingConfusion->Clear(1);
      PredictLogisticRows(project, model, &training, project->TrainingProbabilities,
                          project->TrainingPredictions);
    }
    // Validation follows the method the rows were chosen by; a validation
    // model that could not be built fails the build (its lines are in the
    // report), with no figures from the folds that worked.
    bool validationBuilt = true;
    // The outcome starts as true, so a run without validation, or one stopped here, is not taken
    // for a failed validation.
    if (!project->CheckStop())
    {
      if (method == VALIDATION_CROSS_VALIDATION)
        validationBuilt = CrossValidateLogistic(
            project, project->LogisticCvFolds, &training, &project->ValidationRows,
            project->ValidationPredictions, project->ValidationProbabilities);
      else if (holdsOut)
      {
        project->SetActivityText("Computing misclassification for validation data");
        validationBuilt = ValidateLogisticHoldout(project, &training, &project->ValidationRows,
                                                  project->ValidationPredictions,
                                                  project->ValidationProbabilities);
      }
    }
    // A stop can also leave validation unfinished; that case is not treated as a failure here and
    // skips the report below instead.
    if (!validationBuilt && !project->CheckStop())
    {
      *finishTime = GetLocalDateTime();
      return EndClassifierBuild(project, project->Logistic, false);
    }
    if (!project->CheckStop())
    {
      *finishTime = GetLocalDateTime();
      // The finish time is taken before this step, so writing the report and computing importance
      // do not count towards it.
      project->SetActivityText("Generating the report");
      WriteLogisticParameters(project, model, rowsUsed);
      PumpUiMessages();
      WriteOddsRatios(project, model);
      PumpUiMessages();
      bool wide = false;
      // A standard error above ten times the coefficient's size counts as wide: a coefficient of
      // 0.5 needs an error above 5. A zero coefficient is wide with any positive error.
      for (int t = 0; t < model->TermCount; t++)
        if (model->Stats[t].StdError > 10 * fabs(model->Stats[t].Coefficient))
          wide = true;
      // Both signs are required: separation that left all errors moderate prints no note, nor do
      // wide errors without separation.
      if (model->SeparationFound && wide)
      {
        ReportPrintf(project, "\nNote: There was complete separation of values on some variables.\n");
        ReportPrintf(project, "Some or all of the parameter values may not be correct.\n");
        ReportPrintf(project, "See the separation of values report above.\n");
      }
      if (project->LogisticLikelihoodRatioTests)
        WriteLikelihoodRatioTable(project, model);
      if (project->LogisticProfileIntervals)
        WriteProfileBoundsTable(project, model);
      // Cross-validation counts as validated too, although it holds out no fixed set of rows.
      const bool validated = method != VALIDATION_NONE;
      if (categorical)
        WriteClassificationSections(project, &training, &project->ValidationRows, validated);
      if (!project->TimeSeriesMode)
        WriteLiftGainSections(project, &training, &project->ValidationRows, validated,
                              categorical, false);
      if (project->LogisticComputeImportance)
      {
        // Importance is measured on the training rows only, and its computation must come before
        // the table that shows it.
        ComputeLogisticImportance(project, model, &training);
        WriteVariableImportance(project);
      }
    }
  }
  else
    *finishTime = GetLocalDateTime();

  // Success rests on the fit's code, so a fit that did not converge is reported as failed even if
  // it left a model behind.
  return EndClassifierBuild(project, project->Logistic, code == LogisticFitConverged);
}

} // namespace

bool ProjectClass::BuildLogisticModel(BitSet* analysisRows, double* finishTime)
{
  return RunLogisticBuild(this, MODEL_LOGISTIC, analysisRows, finishTime);
}

// Only the missing-value setting is this entry's own: validation, folds and the optional report
// tables follow the same Logistic settings as the entry above.
bool ProjectClass::BuildLogitBoostModel(BitSet* analysisRows, double* finishTime)
{
  return RunLogisticBuild(this, MODEL_LOGITBOOST, analysisRows, finishTime);
}
