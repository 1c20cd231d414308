// The build of a K-Means classifier (model type 15): training and
// validation rows, the cluster count (fixed or searched), the model of the
// training rows, its validation and importance, and the result sections.
#include "foundation/BitSet.h"
#include "foundation/DateTime.h"
#include "platform/MessagePump.h"
#include "models/common/ClassifierRuns.h"
#include "models/stat/cluster/KMeansModel.h"
#include "models/common/StatReports.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"
#include "project/ValidationMethods.h"

namespace
{

void WriteKMeansResultSections(ProjectClass* project, int method)
{
  WriteClassifierResultSections(project, method);
  if (project->KMeansComputeImportance)
    WriteVariableImportance(project);
}

} // namespace

// Variable statistics and category weights come first, then the row split, the cluster count, the
// final model, its validation and the reports. A stop skips the remaining stages but still reaches
// the common ending. The result is false when the prediction arrays cannot be allocated and
// otherwise comes from EndClassifierBuild.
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
  if (KMeansMissingValues == 1 || KMeansStandardize)
  {
    // The Computed flags let statistics that are already there be reused. Both are taken before
    // any rows are held out.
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
  // Surrogates have to exist before the first row is predicted, because this missing-value mode
  // fills gaps from them, as the importance calculation does too.
  if (KMeansMissingValues == 2)
  {
    if (!SurrogatesComputed)
      ComputeSurrogates(analysisRows);
    if (ReportSurrogates)
      WriteSurrogateReport();
  }
  ComputeCategoryWeights();
  const int method = ResolveValidationMethod(KMeansValidationMethod);

  // A copy is narrowed by the hold-out selection, so the caller's analysisRows keeps every row.
  BitSet training(*analysisRows);
  ValidationRows.Resize(RowCount);
  ValidationRows.ClearAll();
  if (ValidationHoldsOutRows(method))
  {
    SetActivityText("Selecting data rows for training and testing");
    PumpUiMessages();
    BitSet holdout(RowCount);
    holdout.ClearAll();
    SelectHeldOutRows(this, method, KMeansValidationPercent, &training, &holdout);
    PumpUiMessages();
    SetAsideValidationRows(this, &training, &holdout);
  }
  else
    SetActivityText("Selecting data rows for training");
  // Taken after the split, so the copy holds the training rows without the held-out ones.
  RunRowsCopy = training;

  SetActivityText("Allocating data arrays");
  if (!AllocatePredictionArrays(this))
  {
    // The figure covers four arrays of one double per data row: 1,000,000 rows give 4 * 1,000,000
    // * 8 = 32,000,000 bytes.
    ReportPrintf(this, "\n--> Error: Unable to allocate sufficient memory space.  %lld bytes needed.\n\n",
                 4LL * RowCount * static_cast<long long>(sizeof(double)));
    *finishTime = GetLocalDateTime();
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
    // A count of 0 also comes back when the user stops before any count was evaluated, so the
    // message is limited to searches that ran without a stop.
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
  // The cap is the number of data rows, not of training rows.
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

  // The model is null when the search found nothing, the run was stopped or the build failed; the
  // reports are then skipped.
  KMeansModel* model = KMeans;
  if (model && !CheckStop())
  {
    WriteKMeansParameters(this, model);
    SetActivityText("Computing misclassifications for training data");
    ComputeKMeansMisclassification(this, model, &training, TrainingPredictions,
                                   TrainingProbabilities, nullptr);
    // The threshold is derived from TrainingProbabilities, so the pass above must have filled
    // them. The training rows are then predicted a second time, with the confusion table emptied
    // first.
    if (!CheckStop() && MisclassificationMode >= 4 && MisclassificationMode <= 6)
    {
      SetActivityText("Computing optimal probability threshold");
      ComputeProbabilityThreshold(MisclassificationMode, LiftGainCategory, TrainingProbabilities,
                                  &training);
      if (TrainingConfusion)
        TrainingConfusion->Clear(1);
      ComputeKMeansMisclassification(this, model, &training, TrainingPredictions,
                                     TrainingProbabilities, nullptr);
    }
    if (!CheckStop())
    {
      // The two rates end in these locals; what validation leaves for later is the per-row
      // predictions and probabilities.
      double misclassification = 0, error = 0;
      if (method == VALIDATION_CROSS_VALIDATION)
      {
        SetStageText("Validating the model");
        CrossValidateKMeans(this, clusters, KMeansCvFolds, &training, &ValidationRows,
                            ValidationPredictions, ValidationProbabilities, &misclassification,
                            &error);
      }
      else if (ValidationHoldsOutRows(method))
      {
        SetStageText("Validating the model");
        // ValidateKMeansHoldout subtracts the validation rows from the set it is given, so it
        // needs the union: training {0,1,2} with validation {3,4} is passed as five rows and
        // trained on {0,1,2} again.
        BitSet all(training);
        all.OrWith(ValidationRows);
        ValidateKMeansHoldout(this, &all, &ValidationRows, clusters, &misclassification, &error,
                              ValidationPredictions, ValidationProbabilities, true);
      }
      // This has to precede the result sections, which print each variable's Importance.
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
  return EndClassifierBuild(this, KMeans, true);
}
