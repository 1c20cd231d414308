// The build of a K-Means classifier (model type 15): training and
// validation rows, the cluster count (fixed or searched), the model of the
// training rows, its validation and importance, and the result sections.
#include <cstdlib>

#include "foundation/BitSet.h"
#include "foundation/DateTime.h"
#include "foundation/MessagePump.h"
#include "models/stat/KMeansModel.h"
#include "models/stat/StatReports.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"

namespace
{

// A per-row array filled with `fill`; false when memory runs out.
bool AllocateRowArray(ProjectClass* project, double** array, double fill)
{
  // The old array goes first, so a repeated build leaks nothing. This needs *array to be null or
  // to come from malloc. On failure *array is left null.
  free(*array);
  // At least one element is asked for: malloc(0) may return null, which would be taken for a lack
  // of memory when there are no rows.
  const int rows = project->RowCount > 0 ? project->RowCount : 1;
  *array = static_cast<double*>(malloc(sizeof(double) * rows));
  if (!*array)
    return false;
  for (int i = 0; i < rows; i++)
    (*array)[i] = fill;
  return true;
}

void WriteKMeansResultSections(ProjectClass* project, int method)
{
  BitSet* training = &project->RunRowsCopy;
  BitSet* validation = &project->ValidationRows;
  // These are the methods for which BuildKMeansModel runs a validation: 2 cross-validates, 3 and 7
  // hold rows out.
  const bool validated = method == 2 || method == 3 || method == 7;
  ReportPrintf(project, "\n\n  %s\n\n", "============  Misclassification Tables  ============");
  ReportPrintf(project, " ---  Training Data  ---\n\n");
  XmlPrintf(project, "<misclassification>\n");
  XmlPrintf(project, "<trainingdata>\n");
  project->WriteMisclassificationTable(nullptr, project->TrainingPredictions, training,
                                       project->TrainingConfusion, false);
  XmlPrintf(project, "</trainingdata>\n");
  if (validated)
  {
    ReportPrintf(project, "\n ---  Validation Data  ---\n\n");
    XmlPrintf(project, "<validationdata>\n");
    project->WriteMisclassificationTable(nullptr, project->ValidationPredictions, validation,
                                         project->ValidationConfusion, true);
    XmlPrintf(project, "</validationdata>\n");
  }
  XmlPrintf(project, "</misclassification>\n");
  project->WriteConfusionMatrixReport();
  project->WriteSensitivitySpecificityReport(training, validation);
  // Calibration and threshold reports are written only for a target of two categories, where one
  // probability per row, that of LiftGainCategory, describes the prediction.
  if (project->TargetCategoryCount == 2)
  {
    ReportPrintf(project, "\n  %s\n", "============  Probability Calibration  ============");
    project->WriteCalibrationReport(training, project->TrainingPredictions,
                                    project->TrainingProbabilities,
                                    method != 1 ? validation : nullptr,
                                    project->ValidationPredictions,
                                    project->ValidationProbabilities, project->LiftGainCategory,
                                    10, false);
    project->WriteProbabilityThresholdReport(training, validation);
  }
  ReportPrintf(project, "\n\n  %s\n", "============  Lift and Gain  ============");
  XmlPrintf(project, "<liftgain>\n");
  XmlPrintf(project, "<trainingdata>\n");
  project->WriteLiftGainReport("Lift and Gain for training data", project->TrainingPredictions,
                               project->TrainingProbabilities, project->LiftGainCategory,
                               training, true);
  XmlPrintf(project, "</trainingdata>\n");
  if (method != 1)
  {
    XmlPrintf(project, "<validationdata>\n");
    project->WriteLiftGainReport("Lift and Gain for validation data",
                                 project->ValidationPredictions, project->ValidationProbabilities,
                                 project->LiftGainCategory, validation, true);
    XmlPrintf(project, "</validationdata>\n");
  }
  XmlPrintf(project, "</liftgain>\n");
  // The importances must already be computed: BuildKMeansModel does that under the same option
  // just before it calls this.
  if (project->KMeansComputeImportance)
    WriteVariableImportance(project);
}

} // namespace

// Prepares variables and rows, settles the cluster count, builds the model into KMeans, scores the
// training rows, validates and then writes the reports. True is returned only when a model exists
// and the user did not stop the run. CheckStop is asked between the long steps, and each stage is
// skipped once it reports a stop, so that control still reaches the common cleanup at the end.
bool ProjectClass::BuildKMeansModel(BitSet* analysisRows, double* finishTime)
{
  CreateStatus(MODEL_KMEANS);
  SetStageText("Creating K-Means Clustering Model");
  SetStepText("Initializing for model build");
  SetActivityText("%s", "");
  ClearModels();
  SetActivityText("Setting up information about variables and categories");
  EnsureCategories(false);
  BuildVariableArray();
  // Medians are computed for either option, standard deviations for standardising alone. The
  // Computed flags spare the work when an earlier step has already done it.
  if (KMeansMissingValues == 1 || KMeansStandardize)
  {
    if (!MediansComputed)
    {
      SetActivityText("Computing median values");
      ComputePredictorMedians(false, false, false);
    }
    if (KMeansStandardize && !StdDevsComputed)
    {
      SetActivityText("Computing standard deviations");
      // Tiny spreads are floored so that a standardised value stays finite.
      ComputePredictorStdDevs(1, 0, 0);
    }
  }
  // Surrogates are computed from all analysis rows, before a holdout is split off below.
  if (KMeansMissingValues == 2)
  {
    if (!SurrogatesComputed)
      ComputeSurrogates(analysisRows);
    if (ReportSurrogates)
      WriteSurrogateReport();
  }
  ComputeCategoryWeights();
  // From here on the resolved method steers the build, not the raw option: 2 cross-validates, 3
  // holds out a share of the rows, 7 lets the control variable choose them.
  const int method = ResolveValidationMethod(KMeansValidationMethod);

  // The split works on a copy, so the caller's row set keeps its holdout rows.
  BitSet training(*analysisRows);
  ValidationRows.Resize(RowCount);
  ValidationRows.ClearAll();
  if (method == 3 || method == 7)
  {
    SetActivityText("Selecting data rows for training and testing");
    PumpUiMessages();
    BitSet holdout(RowCount);
    holdout.ClearAll();
    // The option is a percentage and the selection takes a fraction: 20 becomes 0.2.
    if (method == 3)
      SelectHoldoutRows(SeedValidation, KMeansValidationPercent / 100.0, &training, &holdout, false);
    else
      SelectValidationRowsByControlVariable(0, &holdout);
    PumpUiMessages();
    if (WriteValidationRows && ValidationRowsFileName[0])
      WriteTrainingRows(ValidationRowsFileName, &holdout);
    RemoveValidationRows(&training, &holdout);
    ValidationRows = holdout;
    ValidationRows.Resize(RowCount);
  }
  else
    SetActivityText("Selecting data rows for training");
  // The report sections read the training rows from the project, since the local set is not passed
  // to them.
  RunRowsCopy = training;

  SetActivityText("Allocating data arrays");
  // Predictions start as missing, so that a row which is never scored does not look like category
  // 0. The first allocation that fails ends the chain.
  if (!AllocateRowArray(this, &TrainingPredictions, MissingValueCode) ||
      !AllocateRowArray(this, &TrainingProbabilities, 0) ||
      !AllocateRowArray(this, &ValidationProbabilities, 0) ||
      !AllocateRowArray(this, &ValidationPredictions, MissingValueCode))
  {
    // The size covers the four arrays together: 1,000,000 rows need 32,000,000 bytes. Starting
    // from 4LL keeps the product in 64 bits.
    ReportPrintf(this, "\n--> Error: Unable to allocate sufficient memory space.  %lld bytes needed.\n\n",
                 4LL * RowCount * static_cast<long long>(sizeof(double)));
    *finishTime = GetLocalDateTime();
    // This early return has to repeat the closing steps at the end of the method, or the status
    // window would stay open.
    NotifyAnalysisFinished();
    DestroyStatus();
    return false;
  }
  PumpUiMessages();

  int clusters;
  bool viable = true;
  if (KMeansSearchClusters)
  {
    clusters = EvaluateClusterCounts(this, &training);
    // A count below 1 also comes back after a stop, so the message is held back in that case.
    if (clusters < 1)
    {
      if (!CheckStop())
        ReportPrintf(this, "\nNo viable clustering could be found.\n");
      viable = false;
    }
    else
      WriteClusterCountReport(this);
  }
  else
    clusters = KMeansClusterCount;
  // There cannot be more clusters than rows: 12 clusters asked for on 9 rows become 9.
  if (clusters > RowCount)
    clusters = RowCount;

  if (viable && !CheckStop())
  {
    SetStageText("Building the model with all training data");
    KMeans = BuildKMeansForRows(this, KMeansBuildRequest{&training, clusters, true, true});
    SetStepText("Evaluating the model");
    SetActivityText("%s", "");
    PumpUiMessages();
  }
  *finishTime = GetLocalDateTime();

  // When the search failed or the run was stopped, the build above was skipped, so the pointer is
  // tested before use.
  KMeansModel* model = KMeans;
  if (model && !CheckStop())
  {
    WriteKMeansParameters(this, model);
    SetActivityText("Computing misclassifications for training data");
    ComputeKMeansMisclassification(this, model, &training, TrainingPredictions,
                                   TrainingProbabilities, nullptr);
    // The threshold is derived from the probabilities of the first pass, so the rows are scored
    // first, then the threshold is set, then they are scored again under it.
    if (!CheckStop() && MisclassificationMode >= 4 && MisclassificationMode <= 6)
    {
      SetActivityText("Computing optimal probability threshold");
      ComputeProbabilityThreshold(MisclassificationMode, LiftGainCategory, TrainingProbabilities,
                                  &training);
      // Without clearing, the second pass would add its counts to those of the first.
      if (TrainingConfusion)
        TrainingConfusion->Clear(1);
      ComputeKMeansMisclassification(this, model, &training, TrainingPredictions,
                                     TrainingProbabilities, nullptr);
    }
    if (!CheckStop())
    {
      double misclassification = 0, error = 0;
      if (method == 2)
      {
        SetStageText("Validating the model");
        CrossValidateKMeans(this, clusters, KMeansCvFolds, &training, &ValidationRows,
                            ValidationPredictions, ValidationProbabilities, &misclassification,
                            &error);
      }
      else if (method == 3 || method == 7)
      {
        SetStageText("Validating the model");
        // The holdout was taken out of training above; the union gives the validation the full row
        // set again, with ValidationRows marking the held-out part.
        BitSet all(training);
        all.OrWith(ValidationRows);
        ValidateKMeansHoldout(this, &all, &ValidationRows, clusters, &misclassification, &error,
                              ValidationPredictions, ValidationProbabilities, true);
      }
      if (KMeansComputeImportance && !CheckStop())
        ComputeKMeansImportance(this, model, &training);
      SetStageText("Generating reports");
      SetActivityText("Generating Reports");
      *finishTime = GetLocalDateTime();
      SetStepText("%s", "");
      SetActivityText("%s", "");
      if (!CheckStop())
        WriteKMeansResultSections(this, method);
    }
  }

  SetActivityText("Completing the model analysis");
  // The stop state is read once, so that the message, the cleanup and the return value agree even
  // if a stop arrives in between.
  const bool stopped = CheckStop();
  if (stopped)
    ReportPrintf(this, "\n ====>  The analysis was aborted.\n\n");
  // A stopped build leaves no model behind to predict or save.
  const bool built = KMeans && !stopped;
  if (!built)
  {
    delete KMeans;
    KMeans = nullptr;
  }
  NotifyAnalysisFinished();
  DestroyStatus();
  return built;
}
