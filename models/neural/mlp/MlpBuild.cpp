// The build of a multilayer perceptron (model type 9): scaling, missing
// values, training and validation rows, the hidden-layer size search, the
// network of the training rows, its predictions, validation and reports.
#include <cstdlib>
#include <cstring>

#include "foundation/BitSet.h"
#include "foundation/DateTime.h"
#include "foundation/UiHooks.h"
#include "models/neural/common/NetworkModel.h"
#include "models/neural/mlp/NeuralBuild.h"
#include "models/common/NeuralData.h"
#include "models/neural/common/NetworkResultSections.h"
#include "models/common/StatReports.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"
#include "project/ValidationMethods.h"

// Builds a multilayer perceptron from scaling to reports. BuildMultilayerPerceptron prepares the
// variables, splits the rows, may search for a layer size, trains the network, predicts, validates
// and then calls the section writers. The stages share project fields: RunRowsCopy holds the
// training rows, ValidationRows the validated ones, and four per-row arrays the predictions and
// probabilities. The writers only read these results, so they must run after prediction and after
// unpredicted rows are dropped. CheckStop is polled between stages, and a stopped build keeps no
// network.
bool AllocateNeuralRowArray(ProjectClass* project, double** array, double fill)
{
  // Releases the array of an earlier build, whose row count may differ. A null pointer is fine for
  // free, and after a failed malloc the caller's pointer is null rather than dangling.
  free(*array);
  // At least one element, because malloc(0) may return null and would look like a failure.
  const int rows = project->RowCount > 0 ? project->RowCount : 1;
  *array = static_cast<double*>(malloc(sizeof(double) * rows));
  if (!*array)
    return false;
  for (int i = 0; i < rows; i++)
    (*array)[i] = fill;
  return true;
}

namespace
{

// The range of every predictor and of a continuous target over the rows,
// and each predictor's input scaling.
void ComputeScaling(ProjectClass* p, BitSet* rows)
{
  p->SetActivityText("Computing variable ranges for scaling");
  const double missing = p->MissingValueCode;
  for (VarClass* v = p->Variables; v; v = v->Next)
  {
    const bool target = v->Role == ROLE_TARGET;
    // Predictors with fewer than two categories get no scaling, while the target is always let
    // through.
    if (!(v->IsPredictor() && v->CategoryCount > 1) && !target)
      continue;
    // Centre 0 and half range 1 leave a value unchanged under centre and half-range scaling, so
    // category values are not shifted or stretched. This applies to a categorical target as well.
    if (v->IsCategorical)
    {
      v->Centre = 0;
      v->HalfRange = 1;
      continue;
    }
    double low = 0, high = 0;
    bool any = false;
    for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
    {
      const double x = NeuralDataValue(p, r, v->Column);
      if (x == missing)
        continue;
      // The first value present sets both ends. Starting from the zeros alone would wrongly pull 0
      // into a range such as 10 to 30.
      if (!any || x < low)
        low = x;
      if (!any || x > high)
        high = x;
      any = true;
    }
    // When every value is missing, the range the variable already had is kept and the scaling
    // below is derived from it.
    if (any)
    {
      v->RangeLow = low;
      v->RangeHigh = high;
    }
    // For values from 10 to 30 the centre is 20 and the half range 10, which puts the ends at -1
    // and +1.
    v->Centre = (v->RangeHigh + v->RangeLow) / 2;
    v->HalfRange = (v->RangeHigh - v->RangeLow) / 2;
    // A constant column has half range 0. Using 1 instead avoids a division by zero when values
    // are scaled.
    if (v->HalfRange == 0)
      v->HalfRange = 1;
  }
}

// Predictions of the final network over a row set (twice with a computed
// threshold).
void PredictTrainingRows(ProjectClass* p, NetworkModel* net, BitSet* rows)
{
  // Called for the arrays it passes in; the returned error is not used. Only a categorical target
  // has probabilities to fill.
  if (p->TargetIsCategorical)
    NeuralMisclassificationRate(p, "", net, rows, p->TrainingPredictions, p->TrainingProbabilities);
  else
    NeuralWeightedSquaredError(p, "", net, rows, p->TrainingPredictions);
}

// Rows whose validation prediction is missing are not validated.
void DropUnpredicted(ProjectClass* p)
{
  // The array was filled with the missing code at allocation, so a row that no validator reached
  // is dropped too. The report writers rely on the count of this set to decide whether there is
  // validation data.
  for (int r = p->ValidationRows.NextSetBit(-1); r >= 0; r = p->ValidationRows.NextSetBit(r))
    if (p->ValidationPredictions[r] == p->MissingValueCode)
      p->ValidationRows.ClearRange(r, r);
}

} // namespace

void WriteNeuralClassificationSections(ProjectClass* p, int method)
{
  // Training results are reported over RunRowsCopy, the same rows PredictTrainingRows was run on.
  BitSet* training = &p->RunRowsCopy;
  BitSet* validated = &p->ValidationRows;
  ReportPrintf(p, "\n\n  %s\n\n", "============  Misclassification Tables  ============");
  ReportPrintf(p, " ---  Training Data  ---\n\n");
  XmlPrintf(p, "<misclassification>\n");
  XmlPrintf(p, "<trainingdata>\n");
  p->WriteMisclassificationTable(nullptr, p->TrainingPredictions, training, p->TrainingConfusion,
                                 false);
  XmlPrintf(p, "</trainingdata>\n");
  // The table depends on the method alone, so it is attempted even when the set is empty. The
  // opening and closing XML tags sit under the same condition to keep the elements balanced.
  if (method != VALIDATION_NONE)
  {
    ReportPrintf(p, "\n ---  Validation Data  ---\n\n");
    XmlPrintf(p, "<validationdata>\n");
    p->WriteMisclassificationTable(nullptr, p->ValidationPredictions, validated,
                                   p->ValidationConfusion, true);
    XmlPrintf(p, "</validationdata>\n");
  }
  XmlPrintf(p, "</misclassification>\n");
  p->WriteConfusionMatrixReport();
  p->WriteSensitivitySpecificityReport(training, validated);
  // Calibration and threshold reports follow the probability of one category, so they are written
  // only for a two-category target.
  if (p->TargetCategoryCount == 2)
  {
    ReportPrintf(p, "\n  %s\n", "============  Probability Calibration  ============");
    // An empty validation set is passed on as null instead of as a set without rows.
    const bool withValidation = method != VALIDATION_NONE && validated->CountSetBits(0, -1) > 0;
    p->WriteCalibrationReport(training, p->TrainingPredictions, p->TrainingProbabilities,
                              withValidation ? validated : nullptr, p->ValidationPredictions,
                              p->ValidationProbabilities, p->LiftGainCategory, 10, false);
    p->WriteProbabilityThresholdReport(training, validated);
  }
}

void WriteNeuralRegressionSections(ProjectClass* p, int method)
{
  ReportPrintf(p, "\n\n  %s\n\n", "============  Analysis of Variance  ============");
  XmlPrintf(p, "<variance>\n");
  ReportPrintf(p, " ---  Training Data  ---\n\n");
  WriteRegressionStatistics(p, &p->RunRowsCopy, p->TrainingPredictions, false, 1);
  // Needs at least one validated row as well as a method, since statistics over no rows would mean
  // nothing.
  if (method != VALIDATION_NONE && p->ValidationRows.CountSetBits(0, -1) > 0)
  {
    ReportPrintf(p, "\n ---  Validation Data  ---\n\n");
    WriteRegressionStatistics(p, &p->ValidationRows, p->ValidationPredictions, true, 1);
  }
  XmlPrintf(p, "</variance>\n");
}

void WriteNeuralLiftGain(ProjectClass* p, int method)
{
  const bool categorical = p->TargetIsCategorical;
  ReportPrintf(p, "\n\n  %s\n", "============  Lift and Gain  ============");
  XmlPrintf(p, "<liftgain>\n");
  XmlPrintf(p, "<trainingdata>\n");
  // LiftGainCategory is the category whose probability ranks the rows of a categorical target; the
  // last argument tells the report which kind of target it has.
  p->WriteLiftGainReport("Lift and Gain for training data", p->TrainingPredictions,
                         p->TrainingProbabilities, p->LiftGainCategory, &p->RunRowsCopy,
                         categorical);
  XmlPrintf(p, "</trainingdata>\n");
  if (method != VALIDATION_NONE && p->ValidationRows.CountSetBits(0, -1) > 0)
  {
    XmlPrintf(p, "<validationdata>\n");
    p->WriteLiftGainReport("Lift and Gain for validation data", p->ValidationPredictions,
                           p->ValidationProbabilities, p->LiftGainCategory, &p->ValidationRows,
                           categorical);
    XmlPrintf(p, "</validationdata>\n");
  }
  XmlPrintf(p, "</liftgain>\n");
}

// Returns true only if a network was built and no stop was requested. The network then belongs to
// the project through Network. The caller's analysisRows is not edited here, since the split works
// on a copy.
bool ProjectClass::BuildMultilayerPerceptron(BitSet* analysisRows, double* finishTime)
{
  // A size search without sizes is refused before anything runs.
  if (MlpOptimizeLayer1 && MlpSearchMaxNeurons < MlpSearchMinNeurons)
  {
    ReportPrintf(this,
                 "\nError: The maximum number of hidden layer 1 neurons (%d) is less than the "
                 "minimum (%d).\n",
                 MlpSearchMaxNeurons, MlpSearchMinNeurons);
    *finishTime = GetLocalDateTime();
    return false;
  }
  // From here on every exit must call NotifyAnalysisFinished and DestroyStatus. The refusal above
  // returns before there is a status to destroy.
  CreateStatus(MODEL_MLP);
  SetStageText("Building primary neural network");
  SetStepText("Initializing for neural network build");
  SetActivityText("%s", "");
  ClearModels();
  SetActivityText("Setting up information about variables and categories");
  EnsureCategories(false);
  BuildVariableArray();
  // Reads the variables' category counts, so it follows the category setup. The ranges come from
  // all analysis rows, before any are held out.
  ComputeScaling(this, analysisRows);
  // Medians are needed only for missing-value mode 1 and are reused if already computed.
  if (MlpMissingValues == 1 && !MediansComputed)
  {
    SetActivityText("Computing median values");
    ComputePredictorMedians(false, false, false);
  }
  // A time series uses surrogates whatever the missing-value mode, so with mode 1 both medians and
  // surrogates are prepared.
  if (MlpMissingValues == 2 || TimeSeriesMode)
  {
    if (!SurrogatesComputed)
      ComputeSurrogates(analysisRows);
    if (ReportSurrogates)
      WriteSurrogateReport();
  }
  ComputeCategoryWeights();

  // The output activation that fits the target.
  int output = MlpOutputActivation;
  // Zero means automatic: logistic for a categorical target, linear for a continuous one.
  if (output == 0)
    output = TargetIsCategorical ? ACTIVATION_LOGISTIC : ACTIVATION_LINEAR;
  // Softmax outputs are shares that sum to one over the categories, which cannot represent a
  // continuous value.
  if (!TargetIsCategorical && output == ACTIVATION_SOFTMAX)
    output = ACTIVATION_LINEAR;
  // The resolved choice is stored in the project, so the document counts as modified only when it
  // really differs.
  if (output != MlpOutputActivation)
  {
    MlpOutputActivation = output;
    SetDocumentModified(true);
  }
  InitLogisticTable();

  int h1 = MlpLayer1Neurons;
  // Zero stands for no second hidden layer; the stored second-layer size is ignored unless exactly
  // two layers are set.
  const int h2 = MlpHiddenLayers == 2 ? MlpLayer2Neurons : 0;
  const int method = ResolveValidationMethod(MlpValidationMethod);

  // Training and validation rows.
  BitSet training(*analysisRows);
  // Starts with all analysis rows as training rows and no validation rows. Methods that hold
  // nothing out keep this state, and cross-validation or leave-one-out receives the empty set to
  // fill.
  RunRowsCopy = training;
  ValidationRows.Resize(RowCount);
  ValidationRows.ClearAll();
  BitSet holdout(RowCount);
  const bool holdsOut =
      SelectNetworkHoldoutRows(this, method, MlpValidationPercent, &training, &holdout);
  // The selection works on training and holdout directly, so the project's copies are taken again
  // from the split sets.
  if (holdsOut)
  {
    RunRowsCopy = training;
    ValidationRows = holdout;
    ValidationRows.Resize(RowCount);
  }

  SetActivityText("Allocating data arrays");
  // Predictions start as missing so that DropUnpredicted can recognise rows without one, and
  // probabilities start at 0. The chain ends at the first failure, and arrays already allocated
  // stay with the project.
  if (!AllocateNeuralRowArray(this, &TrainingPredictions, MissingValueCode) ||
      !AllocateNeuralRowArray(this, &ValidationPredictions, MissingValueCode) ||
      !AllocateNeuralRowArray(this, &TrainingProbabilities, 0) ||
      !AllocateNeuralRowArray(this, &ValidationProbabilities, 0))
  {
    // Four arrays of doubles: 1,000,000 rows at 8 bytes need 32,000,000 bytes. Starting the
    // product with 4LL keeps it in 64 bits for large row counts.
    ReportPrintf(this, "\n--> Error: Unable to allocate sufficient memory space.  %lld bytes needed.\n\n",
                 4LL * RowCount * static_cast<long long>(sizeof(double)));
    NotifyAnalysisFinished();
    DestroyStatus();
    return false;
  }
  ReportPrintf(this, "\n\n  %s\n\n", "============  Neural Network Parameters  ============");

  bool stopped = false;
  if (MlpOptimizeLayer1)
  {
    SetStageText("Searching for the optimal number of hidden layer 1 neurons");
    // Searches the training rows after the split, so held-out rows have no say in the size. A
    // result of -1 without a stop leaves the configured h1 in force.
    const int size = SearchHiddenLayerSize(this, &training, h2);
    if (CheckStop())
      stopped = true;
    else if (size > 0)
    {
      h1 = size;
      MlpLayer1Neurons = size;
    }
  }

  NetworkModel* net = nullptr;
  if (!stopped)
  {
    SetStageText("Building the neural network using training data");
    net = CreateNeuralNetwork(this, &training, 1, h1, h2, true, true, false);
    // The project owns the network from this point. The local pointer is only a shortcut and must
    // not be deleted separately.
    Network = net;
  }
  if (net && !CheckStop())
  {
    WriteNetworkArchitecture(this, net);
    if (TargetIsCategorical)
      WriteCategoryWeightsReport();
    if (MlpWriteWeights && MlpWeightFileName[0])
      WriteNeuronWeightFile(this, net, MlpWeightFileName);
    SetActivityText("Computing misclassifications for training data");
    // The work buffers must exist for both prediction passes and are freed after the second.
    net->PrepareMlpWorkBuffers();
    PredictTrainingRows(this, net, &RunRowsCopy);
    // Modes 4 to 6 derive the threshold from the probabilities of the first pass. The predicted
    // categories depend on that threshold, so the rows are predicted a second time.
    if (!CheckStop() && TargetIsCategorical && MisclassificationMode >= 4 &&
        MisclassificationMode <= 6)
    {
      SetActivityText("Computing optimal probability threshold");
      ComputeProbabilityThreshold(MisclassificationMode, LiftGainCategory, TrainingProbabilities,
                                  &RunRowsCopy);
      // Cleared before the second pass, so nothing counted under the earlier threshold remains.
      if (TrainingConfusion)
        TrainingConfusion->Clear(1);
      PredictTrainingRows(this, net, &RunRowsCopy);
    }
    net->FreeWorkBuffers();
    // The fitted rows and the forecasts come from the kept network.
    if (TimeSeriesMode && !CheckStop())
      ComputeTimeSeriesForecast();
    if (!CheckStop())
    {
      // The sizes come from the network that was kept, so validation uses the same architecture
      // even after a size search.
      const int H1 = net->hidden1Count, H2 = net->hiddenLayers == 2 ? net->hidden2Count : 0;
      BitSet all(RunRowsCopy);
      all.OrWith(ValidationRows);
      // A time series takes this branch before the method is looked at, and without held-out rows
      // it gets no validation at all.
      if (TimeSeriesMode)
      {
        if (holdsOut)
          ValidateNetworkTimeSeriesHoldout(this, "", 1, analysisRows, H1, H2,
                                           ValidationPredictions, ValidationProbabilities);
      }
      else if (method == VALIDATION_CROSS_VALIDATION)
        CrossValidateNetwork(this, "", 1, &RunRowsCopy, &ValidationRows, nullptr, nullptr, H1, H2,
                             ValidationPredictions, ValidationProbabilities, MlpCvFolds, nullptr,
                             0);
      else if (ValidationHoldsOutRows(method))
        ValidateNetworkHoldout(this, "", 1, &all, &ValidationRows, H1, H2, ValidationPredictions,
                               ValidationProbabilities);
      else if (method == VALIDATION_LEAVE_ONE_OUT)
        LeaveOneOutNetwork(this, "", 1, &RunRowsCopy, &ValidationRows, H1, H2,
                           ValidationPredictions, ValidationProbabilities);
      // Runs after whichever validator was chosen, so the reports see only rows with a validation
      // prediction.
      DropUnpredicted(this);
    }
    if (MlpComputeImportance && !CheckStop())
      ComputeNeuralImportance(this, net, &RunRowsCopy);
    *finishTime = GetLocalDateTime();
    // The finish time is already taken, so the time spent writing reports is not part of it.
    if (!CheckStop())
    {
      SetStageText("Generating Reports");
      const int reported = TimeSeriesMode ? (holdsOut ? 3 : 1) : method;
      WriteTrainingStatistics(this, net);
      // The table can be null even with the search switched on, because the search may give up
      // before allocating it.
      if (ModelSizeRows && MlpOptimizeLayer1)
        WriteNetworkSizeSummary(this);
      // A time series reports its fitted, held-out and forecast rows instead.
      if (TimeSeriesMode)
        WriteTimeSeriesReport();
      WriteNetworkResultSections(this, reported, MlpComputeImportance);
    }
  }
  else
    *finishTime = GetLocalDateTime();

  SetActivityText("Completing the neural network build");
  // Asked again because a stop may arrive during importance or report writing, and such a build is
  // rejected too.
  stopped = CheckStop();
  if (stopped)
    ReportPrintf(this, "\n ====>  The analysis was aborted.\n\n");
  // A build that keeps no network is a failed build.
  const bool built = Network && !stopped;
  // Deleting a null Network is harmless, so this covers both a failed creation and a stopped
  // build. The pointer is reset so that no later code sees a deleted network.
  if (!built)
  {
    delete Network;
    Network = nullptr;
  }
  else
    Network->FreeTrainingBuffers();
  NotifyAnalysisFinished();
  DestroyStatus();
  return built;
}

void WriteNetworkResultSections(ProjectClass* p, int method, bool importance)
{
  // A time series has its own report of the fitted, held-out and forecast
  // rows in place of these sections (the builder writes it).
  if (!p->TimeSeriesMode)
  {
    // The target type picks one kind of accuracy section; lift and gain follows for both kinds.
    if (p->TargetIsCategorical)
      WriteNeuralClassificationSections(p, method);
    else
      WriteNeuralRegressionSections(p, method);
    WriteNeuralLiftGain(p, method);
  }
  // Importance is written for a time series too. The builder passes the same option that made it
  // compute the values beforehand.
  if (importance)
    WriteVariableImportance(p);
}
