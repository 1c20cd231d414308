// The build of a cascade-correlation model (model type 12): data
// preparation, validation rows, the search for the network size, the final
// network, its validation, predictions, threshold, importance and reports.
#include <cstdlib>

#include "foundation/BitSet.h"
#include "foundation/DateTime.h"
#include "foundation/UiHooks.h"
#include "models/neural/cascade/CascadeBuildSteps.h"
#include "models/neural/cascade/CascadeEngine.h"
#include "models/neural/cascade/CascadeModel.h"
#include "models/neural/mlp/NeuralBuild.h"
#include "models/neural/common/NetworkResultSections.h"
#include "project/AnalysisRun.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/ResultTables.h"
#include "models/common/StatReports.h"
#include "project/ModelRegistration.h"
#include "project/ValidationMethods.h"

namespace
{

// The range of every predictor and of a continuous target, the inputs'
// scaling.
void ComputeVariableRanges(ProjectClass* p)
{
  p->SetActivityText("Computing variable ranges for scaling");
  for (VarClass* v = p->Variables; v; v = v->Next)
    if ((v->IsPredictor() && !v->IsCategorical) || (v->Role == ROLE_TARGET && !v->IsCategorical))
      p->WeightedMeanAndRange(v);
}

// The row with the least training error (the earlier on equal errors).
int SmallestTrainingError(ProjectClass* p)
{
  // The returned index also serves as a neuron count. A missing error in the first row gives way
  // to the first real one: missing, 0.5, 0.3, 0.3 gives 2. If all errors are missing, the result
  // is 0.
  int best = 0;
  for (int r = 1; r < p->ModelSizeRowCount; r++)
  {
    const double e = p->ModelSizeRows[r].trainingError;
    if (e == p->MissingValueCode)
      continue;
    if (p->ModelSizeRows[best].trainingError == p->MissingValueCode ||
        e < p->ModelSizeRows[best].trainingError)
      best = r;
  }
  return best;
}

} // namespace

// Returns true only when a network is kept in Cascade. On each way out finishTime is set, the end
// of the analysis is notified and the status is destroyed, so a new early return has to do the
// same.
bool ProjectClass::BuildCascadeModel(BitSet* analysisRows, double* finishTime)
{
  // The output neuron follows from the target type, sigmoid for categories and linear for a
  // continuous value, and overwrites whatever was stored before.
  CascadeOutputNeuronType = TargetIsCategorical ? CASCADE_ASIGMOID : CASCADE_LINEAR;
  CreateStatus(MODEL_CASCADE);
  SetStageText("Preparing to create Cascade Correlation Network model");
  SetStepText("Initializing");
  ClearModels();
  SetActivityText("Setting up information about variables and categories");
  EnsureCategories(false);
  BuildVariableArray();
  if (CascadeMissingValues == 1 && !MediansComputed)
  {
    SetActivityText("Computing median predictor values");
    ComputePredictorMedians(false, false, false);
  }
  ComputeVariableRanges(this);
  // A time series needs surrogates whatever the missing-value mode. Those already computed are
  // kept, but the report is written either way if asked for.
  if (CascadeMissingValues == 2 || TimeSeriesMode)
  {
    if (!SurrogatesComputed)
      ComputeSurrogates(analysisRows);
    if (ReportSurrogates)
      WriteSurrogateReport();
  }
  ComputeCategoryWeights();
  bool memoryFailed = false;

  // Training and validation rows.
  int method = ResolveValidationMethod(CascadeValidationMethod);
  // Works on a copy, so taking held-out rows away does not shrink the caller's set.
  BitSet training(*analysisRows);
  ValidationRows.Resize(RowCount);
  ValidationRows.ClearAll();
  BitSet holdout(RowCount);
  holdout.ClearAll();
  bool holdsOut = false;
  if (TimeSeriesMode)
  {
    // A time series ignores the validation method here: rows are held out only when validation at
    // the end of the series is on.
    if (TimeSeriesValidateEnd)
    {
      SelectTimeSeriesHoldoutRows(TimeSeriesValidationCount, 0, &holdout);
      holdsOut = true;
    }
  }
  else if (ValidationHoldsOutRows(method))
  {
    SetActivityText("Selecting data rows for training and testing");
    holdsOut = SelectHeldOutRows(this, method, CascadeValidationPercent, &training, &holdout);
    if (holdsOut && !CheckHeldOutRows(this, method, CascadeValidationPercent, training, holdout))
    {
      *finishTime = GetLocalDateTime();
      NotifyAnalysisFinished();
      DestroyStatus();
      return false;
    }
  }
  else
    SetActivityText("Selecting data rows for training");
  if (holdsOut)
  {
    if (WriteValidationRows && ValidationRowsFileName[0])
      WriteTrainingRows(ValidationRowsFileName, &holdout);
    // Held-out rows must leave the training set before any network is built, or they would be
    // measured by a model that had learned from them.
    RemoveValidationRows(&training, &holdout);
    ValidationRows = holdout;
    ValidationRows.Resize(RowCount);
  }
  // Keeps the training rows in the project; cross-validation, the training predictions, the
  // threshold search and importance all run over this set.
  RunRowsCopy = training;

  SetActivityText("Allocating data arrays");
  // Predictions start as missing and probabilities as 0, so a row that is never predicted can be
  // recognized by its prediction.
  if (!AllocateNeuralRowArray(this, &TrainingPredictions, MissingValueCode) ||
      !AllocateNeuralRowArray(this, &ValidationPredictions, MissingValueCode) ||
      !AllocateNeuralRowArray(this, &TrainingProbabilities, 0) ||
      !AllocateNeuralRowArray(this, &ValidationProbabilities, 0))
  {
    // Four arrays of one double per row: 1,000 rows need 32,000 bytes. Starting with 4LL keeps the
    // product in 64 bits, where 100 million rows would overflow a 32-bit int.
    ReportPrintf(this, "\n--> Error: Unable to allocate sufficient memory space.  %lld bytes needed.\n\n",
                 4LL * RowCount * static_cast<long long>(sizeof(double)));
    SetBuildFailure(RESULT_OUT_OF_MEMORY);
    *finishTime = GetLocalDateTime();
    NotifyAnalysisFinished();
    DestroyStatus();
    return false;
  }

  // The size of the network.
  int maxNeurons = CascadeMaxNeurons;
  // Stays -1 when no size search runs; the reports further down test for a negative size.
  int searched = -1;
  if (CascadeValidateGrowth)
  {
    searched = FindOptimalCascadeSize(this, &training, CascadeMinNeurons, maxNeurons,
                                      &memoryFailed);
    ValidationOptimalSize = searched;
    // The search result limits the final network only when pruning is on; otherwise it is recorded
    // and the network may grow to the configured maximum.
    if (CascadePruneToOptimal)
      maxNeurons = searched;
  }

  // The final network.
  CascadeClass* model = nullptr;
  if (!CheckStop() && !memoryFailed)
  {
    SetStageText("Building the cascade correlation network with %d neurons", maxNeurons);
    model = BuildCascadeNetwork(this, &training, nullptr, CascadeMinNeurons, maxNeurons,
                                SeedModelBuild + 11, true, false, true, &memoryFailed);
    Cascade = model;
    // Copied again after the build, which works on training through a pointer, so that the later
    // steps use the set as the build left it.
    RunRowsCopy = training;
  }
  if (model)
  {
    // Has to come before SmallestTrainingError, which reads the project's size table.
    if (!CascadeValidateGrowth)
      MergeModelSizeTable(model->sizeRows, model->sizeRowCount, true, false);
    TrainingOptimalSize = SmallestTrainingError(this);
    const int k = CascadeValidateGrowth && CascadePruneToOptimal ? searched : TrainingOptimalSize;
    // Takes the larger of the chosen size and the neurons the model really has: with 7 hidden
    // neurons, a k of 4 gives 7 and a k of 9 stays 9.
    const int size = k < model->hiddenCount ? model->hiddenCount : k;

    // Validation: the held-out rows are measured but never steer growth.
    if (!CheckStop())
    {
      if (!TimeSeriesMode &&
          (method == VALIDATION_CROSS_VALIDATION || method == VALIDATION_LEAVE_ONE_OUT))
      {
        // Leave-one-out is cross-validation with as many folds as training rows, so 150 rows mean
        // 150 fold networks.
        const int folds =
            method == VALIDATION_CROSS_VALIDATION ? CascadeCvFolds : training.CountSetBits(0, -1);
        // One row for each neuron count from 0 through size, hence the extra one. The table
        // belongs to this block, which frees it after the merge.
        ModelSizeRow* accumulator = AllocateModelSizeTable(size + 1, true, nullptr, nullptr);
        if (!accumulator)
          memoryFailed = true;
        else
        {
          CascadeCrossValidate(this,
                               method == VALIDATION_CROSS_VALIDATION ? "Cross-validating model: "
                                                                     : "Leave-one-out validation: ",
                               folds, CascadeMinNeurons, size, &RunRowsCopy, &ValidationRows,
                               ValidationPredictions, ValidationProbabilities, accumulator,
                               &memoryFailed);
          if (!CascadeValidateGrowth)
            MergeModelSizeTable(accumulator, size + 1, false, true);
          free(accumulator);
        }
      }
      else if (holdsOut)
      {
        SetStageText("Building validation model using %d%% hold-out data and %d neurons",
                     CascadeValidationPercent, size);
        ValidationOptimalSize = size;
        // The builder gets copies, so ValidationRows is still intact for the prediction pass that
        // follows.
        BitSet trainingRows(training);
        BitSet held(ValidationRows);
        // A separate network, since the final model is not the one being validated. Its seed
        // offset 13 differs from the final build's 11, so the two builds start from different
        // seeds.
        CascadeClass* validator =
            BuildCascadeNetwork(this, &trainingRows, &held, CascadeMinNeurons, size,
                                SeedModelBuild + 13, false, false, true, &memoryFailed);
        if (validator)
        {
          if (!CascadeValidateGrowth)
            MergeModelSizeTable(validator->sizeRows, validator->sizeRowCount, false, true);
          PredictCascadeRows(this, "Validation data: ", validator, &ValidationRows,
                             ValidationPredictions, ValidationProbabilities);
          delete validator;
        }
      }
      // Rows whose prediction is missing are not validated.
      for (int r = ValidationRows.NextSetBit(-1); r >= 0; r = ValidationRows.NextSetBit(r))
        if (ValidationPredictions[r] == MissingValueCode)
          ValidationRows.ClearRange(r, r);
    }

    SetStepText("Cascade Correlation model has been generated");
    if (!CheckStop())
    {
      ReportPrintf(this, "\n");
      WriteCascadeParametersReport(this, model);
    }
    SetStepText("Computing misclassifications for training data");
    PredictCascadeRows(this, "Training data: ", model, &RunRowsCopy, TrainingPredictions,
                       TrainingProbabilities);
    if (!CheckStop() && TargetIsCategorical && NeedsThresholdSearch())
    {
      SetStepText("Computing optimal probability threshold");
      // The search works on the training probabilities, so the prediction pass above must come
      // first.
      ComputeProbabilityThreshold(MisclassificationMode, LiftGainCategory, TrainingProbabilities,
                                  &RunRowsCopy);
      // The same rows are predicted again with the new threshold, so the counts of the first pass
      // are cleared beforehand.
      if (TrainingConfusion)
        TrainingConfusion->Clear(1);
      PredictCascadeRows(this, "Computing optimal threshold: ", model, &RunRowsCopy,
                         TrainingPredictions, TrainingProbabilities);
    }
    if (!CheckStop() && CascadeComputeImportance)
      ComputeCascadeImportance(this, model, &RunRowsCopy);
    *finishTime = GetLocalDateTime();
    if (!CheckStop() && !memoryFailed)
    {
      SetStepText("Generating Reports");
      SetActivityText("%s", "");
      if (ModelSizeRows)
      {
        WriteCascadeSizeReport(this, k);
        if (CascadeValidateGrowth && k >= 0)
        {
          ReportPrintf(this, "\n    The optimal size for validation data is %d neurons.\n", k);
          if (CascadePruneToOptimal)
            ReportPrintf(this, "    The full model was created using %d neurons.\n", k);
        }
      }
      // A time series reports its fitted, held-out and forecast rows instead.
      if (TimeSeriesMode)
        PredictAndReportTimeSeries();
      WriteNetworkResultSections(this, method, CascadeComputeImportance);
    }
  }
  else
    *finishTime = GetLocalDateTime();

  SetStepText("Completing the Cascade Correlation analysis");
  SetActivityText("Freeing memory space");
  // Read once, so the message, the cleanup and the return value agree even if a stop arrives in
  // between.
  const bool stopped = CheckStop();
  // The steps above only set the flag when memory runs out; the error is reported and the result
  // code set here, in one place.
  if (memoryFailed)
  {
    ReportPrintf(this, "\n--> Error: %s\n\n",
                 "There is insufficient memory available to run this analysis.");
    SetBuildFailure(RESULT_OUT_OF_MEMORY);
  }
  // A full stop fails the build, while a stopped parameter search only adds a note and keeps the
  // network.
  if (stopped)
    ReportPrintf(this, "\n ====>  The analysis was aborted.\n\n");
  else if (CheckStopSearch())
    ReportPrintf(this, "\n Note: The parameter search was stopped before it completed.\n\n");
  // A build that keeps no network is a failed build.
  const bool built = Cascade && !stopped && !memoryFailed;
  // A network may exist although the run was stopped or ran out of memory. It is deleted and the
  // pointer reset, so no partial result stays in the project; deleting a null pointer does
  // nothing.
  if (!built)
  {
    delete Cascade;
    Cascade = nullptr;
  }
  NotifyAnalysisFinished();
  DestroyStatus();
  return built;
}

namespace
{
// Adapts the member function to the plain function pointer that the registration stores.
bool BuildCascade(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->BuildCascadeModel(analysisRows, finishTime);
}

// The registration passes models as untyped pointers, so the cast is valid only for a
// CascadeClass.
double PredictCascadeRow(ProjectClass* project, void* model, double* values,
                         double* probabilities)
{
  return PredictCascade(project, static_cast<CascadeClass*>(model), values, probabilities);
}

// The cast back to the real type is what makes delete run the right destructor.
void ReleaseCascade(void* model)
{
  delete static_cast<CascadeClass*>(model);
}

// The kernel lines of the project parameters, after the neuron counts. The
// output kernel is the stored one: the build sets it only after this
// section is written.
void WriteCascadeParameters(ProjectClass* project)
{
  ReportPrintf(project, "Hidden neuron kernel function: %s\n",
               CascadeNeuronTypeName(project->CascadeNeuronType));
  ReportPrintf(project, "Output neuron kernel function: %s\n",
               CascadeNeuronTypeName(project->CascadeOutputNeuronType));
}
} // namespace

// Sets the handlers for this model type as one group. Prediction and release both cast the untyped
// model to CascadeClass, so a replacement builder must keep producing that type.
void InstallCascadeModel()
{
  ModelRegistration* cascade = EditModelRegistration(MODEL_CASCADE);
  cascade->Build = BuildCascade;
  cascade->WriteParameters = WriteCascadeParameters;
  cascade->Predict = PredictCascadeRow;
  cascade->Release = ReleaseCascade;
  cascade->ReadItems = ReadCascadeItems;
  cascade->AddItems = AddCascadeItems;
}
