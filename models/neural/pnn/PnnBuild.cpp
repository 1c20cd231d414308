// The build of a PNN (categorical target) or GRNN (continuous target),
// model type 10: the network of all usable rows with trained sigmas, its
// predictions, validation and report sections.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/DateTime.h"
#include "foundation/NumberFormat.h"
#include "foundation/UiHooks.h"
#include "models/neural/common/NetworkModel.h"
#include "models/neural/mlp/NeuralBuild.h"
#include "models/common/NeuralData.h"
#include "models/neural/common/NetworkResultSections.h"
#include "models/neural/pnn/PnnNetwork.h"
#include "models/neural/pnn/PnnValidation.h"
#include "models/common/SurrogateVariables.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"
#include "project/RowArrays.h"
#include "project/ValidationMethods.h"
#include "models/common/StatReports.h"

namespace
{

// True when every listed row has the same target value.
bool TargetsAllEqual(ProjectClass* project, const int* list, int count)
{
  // Compares the rows with the first one and stops at the first difference. A list of one row or
  // none counts as all equal.
  for (int i = 1; i < count; i++)
    if (project->GetTargetValue(list[i]) != project->GetTargetValue(list[0]))
      return false;
  return true;
}

} // namespace

// Fills two arrays indexed by data column: the median or mode of a predictor over the given rows,
// and its spread. Columns without a predictor hold the missing code. Arrays of an earlier call are
// freed first, so the function can be repeated on the same network. False means that memory ran
// out.
bool ComputePnnCentresAndSpreads(ProjectClass* project, NetworkModel* net, BitSet* rows,
                                 bool clamp)
{
  const int C = project->ColumnCount;
  free(net->columnMedians);
  free(net->columnSpreads);
  // At least one element is requested, because malloc(0) may return null, which would be taken for
  // a lack of memory.
  net->columnMedians = static_cast<double*>(malloc(sizeof(double) * (C > 0 ? C : 1)));
  net->columnSpreads = static_cast<double*>(malloc(sizeof(double) * (C > 0 ? C : 1)));
  net->columnCount = C;
  if (!net->columnMedians || !net->columnSpreads)
    return false;
  const double missing = project->MissingValueCode;
  for (int c = 0; c < C; c++)
    net->columnMedians[c] = net->columnSpreads[c] = missing;
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    if (!v->IsPredictor() || v->Column < 0 || v->Column >= C)
      continue;
    double spread = missing;
    const double centre = project->VariableMedianOrModeInRows(v, &spread, rows);
    // The form !(spread > 0) catches a NaN as well as zero and negative values. Without clamp the
    // spread is stored as it was computed, even when it is missing.
    if (clamp && (spread == missing || !(spread > 0)))
      spread = 1;
    net->columnMedians[v->Column] = centre;
    net->columnSpreads[v->Column] = spread;
  }
  return true;
}

// Builds a network whose neurons are one row set and trains its sigmas against another. The caller
// owns the result; null means failure, explained in the report when reportErrors is set. The order
// matters: the inputs come first, then class weights, centres, sigmas and the row cache, and the
// training last, since it works on what they set up.
NetworkModel* CreatePnnNetwork(ProjectClass* project, BitSet* neurons, BitSet* rows,
                               bool reportErrors, bool onWorker)
{
  // The set-up drops unusable rows from these copies, so the caller's sets stay as they were.
  BitSet neuronCopy(*neurons);
  BitSet rowCopy(*rows);
  NetworkModel* net = new (std::nothrow) NetworkModel;
  if (!net)
  {
    if (reportErrors)
      ReportPrintf(project, "** There is insufficient memory available to build this model.\n");
    return nullptr;
  }
  net->Init(project);
  net->kind = 2;
  net->onWorker = onWorker;
  net->categoricalTarget = project->TargetIsCategorical;
  net->sigmaMode = project->PnnSigmaType;
  // Mode 4 keeps a sigma per input and target category. A continuous target has no categories, so
  // it falls back to mode 2, a sigma per input.
  if (net->sigmaMode == 4 && !net->categoricalTarget)
    net->sigmaMode = 2;
  net->kernelType = project->PnnKernel;
  net->missingMode = project->PnnMissingValues;
  char errorText[200];
  int variables = 0, inputCount = 0, listed = 0;
  int* list = nullptr;
  net->inputs = SetupNeuralData(project, &neuronCopy, &rowCopy, net->missingMode, &variables,
                                &inputCount, &list, &listed, reportErrors, errorText, onWorker);
  // Common way out once the network exists: frees the row list and the network and yields null.
  // After the main path has freed the list it sets the pointer to null, so a later failure does
  // not free it twice.
  auto fail = [&]() {
    free(list);
    delete net;
    return nullptr;
  };
  if (!net->inputs)
  {
    if (reportErrors)
      ReportPrintf(project, "\nError: %s\n", errorText);
    return fail();
  }
  net->inputVariables = variables;
  net->inputCount = inputCount;
  if (inputCount == 0)
  {
    if (reportErrors)
      ReportPrintf(project,
                   "\nError: There are no predictor variables with more than one value.\n");
    return fail();
  }
  if (listed <= 1)
  {
    if (reportErrors)
      ReportPrintf(project,
                   "\nError: There is only %d data row available. That is not enough to perform "
                   "an analysis.\n",
                   listed);
    return fail();
  }
  // With one target value throughout, any sigmas would lead to the same prediction and there would
  // be nothing to optimise.
  if (TargetsAllEqual(project, list, listed))
  {
    if (reportErrors)
    {
      ReportPrintf(project, "\nError: All of the target values are the same.\n");
      if (net->missingMode == 0)
      {
        ReportPrintf(project,
                     "If many records were removed due to missing values, you may be able\n");
        ReportPrintf(project,
                     "to solve the problem by using the option to replace missing values with "
                     "medians,\n");
        ReportPrintf(project, "or you can use surrogate variables.\n");
      }
    }
    return fail();
  }
  free(list);
  list = nullptr;
  net->outputCount = net->categoricalTarget ? project->TargetCategoryCount : 1;
  if (net->categoricalTarget)
    ComputeClassWeights(project, net, project->PnnPriors);
  // The chain stops at the first failure, so the row cache is built after the centres, spreads and
  // sigmas are in place. Any failure here is reported as a lack of memory.
  if ((net->categoricalTarget && !net->classWeights) ||
      !ComputePnnCentresAndSpreads(project, net, &rowCopy, true) || !net->AllocSigmas() ||
      !net->BuildPnnRowCache())
  {
    if (reportErrors)
      ReportPrintf(project, "** There is insufficient memory available to build this model.\n");
    return fail();
  }
  // By now the set lacks the rows that could not be used. BuildPnnModel reads it back to trim its
  // own training and hold-out sets.
  net->trainingRows = neuronCopy;
  net->TrainPnnSigmas(&net->trainingRows, &rowCopy, reportErrors);
  net->FreeTrainingBuffers();
  return net;
}

// Predicts from a row of values indexed by data column. It replaces missing predictors, turns the
// values into network inputs and runs the kernel network on them. The result is a category number
// or a continuous value, or the missing code when the network is not usable or a missing predictor
// could not be replaced.
double PredictPnn(ProjectClass* project, NetworkModel* net, const double* values,
                  double* probabilities, bool allowParallel)
{
  const double missing = project->MissingValueCode;
  if (!net || net->kind != 2 || !net->weights)
    return missing;
  // A reopened network without stored rows reads the project's data.
  if (!net->rowInputs && (!net->BuildPnnRowCache() || net->trainingRows.CountSetBits(0, -1) == 0))
    return missing;
  std::vector<double> x(net->inputCount + 1);
  // The loop has no step of its own, because one categorical variable can fill several inputs.
  // FillPnnVariableInputs returns the index where the next variable starts: a variable with 3
  // inputs from index 2 moves i to 5.
  for (int i = 0; i < net->inputCount;)
  {
    const ModelInput& in = net->inputs[i];
    VarClass* v = in.Variable;
    // The project's current variable for the column takes precedence over the one stored with the
    // input, which remains the fallback.
    if (project->VariableArray && in.Column >= 0 && in.Column < project->ColumnCount)
      v = project->VariableArray[in.Column];
    double value = values[in.Column];
    if (value == missing)
    {
      // As the generated code replaces it: the surrogates, else the
      // variable's median.
      if (net->missingMode == 2 && v)
        value = ComputeSurrogateValueFromRow(v, values);
      if (value == missing && net->missingMode != 0 && v)
        value = v->DefaultValue;
      if (value == missing)
        return missing;
    }
    i = FillPnnVariableInputs(net, v, i, value, x.data());
  }
  if (!net->categoricalTarget)
    return net->PredictPnnValue(x.data(), allowParallel);
  return net->PredictPnnCategory(x.data(), probabilities, allowParallel);
}

// PnnTrial fills an output per category and returns the chosen category. The outputs are copied
// out when probabilities is given, which then needs room for outputCount values; null asks for the
// category alone.
int NetworkModel::PredictPnnCategory(const double* x, double* probabilities, bool allowParallel)
{
  std::vector<double> outputs(outputCount > 0 ? outputCount : 1);
  const int category = PnnTrial(nullptr, x, nullptr, outputs.data(), allowParallel);
  if (probabilities)
    for (int k = 0; k < outputCount; k++)
      probabilities[k] = outputs[k];
  return category;
}

// A continuous target has a single output, and that output is the prediction. The vector has at
// least one element, so reading the first is valid.
double NetworkModel::PredictPnnValue(const double* x, bool allowParallel)
{
  std::vector<double> outputs(outputCount > 0 ? outputCount : 1);
  PnnTrial(nullptr, x, nullptr, outputs.data(), allowParallel);
  return outputs[0];
}

// The layout follows sigmaMode: one line for the single sigma of mode 1, a table row per input for
// mode 2, and a row per input and target category for mode 4.
void WritePnnSigmaReport(ProjectClass* p, NetworkModel* net)
{
  if (net->sigmaMode == 1)
  {
    char text[40];
    FormatNumber(net->weights[0], text, 8, 30, false);
    ReportPrintf(p, "\nOptimal value of Sigma = %s", text);
    return;
  }
  ReportPrintf(p, "\n  ---  Optimal Sigma Values  ---\n\n");
  // Labels of the inputs: the variable, and the category of an indicator.
  std::vector<std::string> labels;
  int W = 8;
  for (int i = 0; i < net->inputCount; i++)
  {
    const ModelInput& in = net->inputs[i];
    VarClass* v = in.Variable;
    char name[64] = "";
    if (v)
      snprintf(name, sizeof(name), "%.59s", v->Name);
    std::string label = name;
    if (in.CategoryCode >= 0 && v)
    {
      char category[CategoryTextLength + 2];
      v->GetCategoryText(in.CategoryCode, category, sizeof(category), true, false);
      label += " = ";
      label += category;
    }
    if (static_cast<int>(label.size()) > W)
      W = static_cast<int>(label.size());
    labels.push_back(label);
  }
  std::vector<std::string> classes;
  int C = 0;
  if (net->sigmaMode == 4 && p->TargetVariable)
  {
    for (int k = 0; k < net->outputCount; k++)
    {
      char category[CategoryTextLength + 2];
      p->TargetVariable->GetCategoryText(k, category, sizeof(category), true, false);
      classes.push_back(category);
      // The 3 characters are the space and the two brackets around the category, as in "Age
      // [Yes]". C is thus the width of the longest suffix.
      if (static_cast<int>(strlen(category)) + 3 > C)
        C = static_cast<int>(strlen(category)) + 3;
    }
  }
  const int width = W + C;
  // Centres the 8 letters of "Variable" over the label column and pads to two characters past it,
  // the gap that the rows leave before their figures. With a width of 20, before is 6 and after is
  // 8, and 6 + 8 + 8 = 22.
  const int before = (width - 8) / 2, after = width - (width - 8) / 2 - 6;
  std::string header = std::string(before >= 1 ? before : 0, ' ') + "Variable" +
                       std::string(after > 0 ? after : 0, ' ') + "    Sigma";
  ReportPrintf(p, "  %s\n", header.c_str());
  ReportPrintf(p, "  %s\n", (std::string(width, '-') + "  -------------").c_str());
  for (int i = 0; i < net->inputCount; i++)
  {
    if (net->sigmaMode == 2)
    {
      ReportPrintf(p, "  %*s  %13.7lf\n", width, labels[i].c_str(), net->weights[i]);
      continue;
    }
    // The sigmas are stored category by category. With 3 inputs, input 1 of category 2 is found at
    // 2 * 3 + 1 = 7.
    for (int k = 0; k < net->outputCount; k++)
      ReportPrintf(p, "  %*s  %13.7lf\n", width,
                   (labels[i] + " [" + classes[k] + "]").c_str(),
                   net->weights[k * net->inputCount + i]);
  }
}

// Runs the whole build: variables and missing-value aids, the choice of rows, the network, its
// predictions, validation, importance and reports. The long steps are skipped once a stop is
// requested. True means that the project keeps a network; the finish time is set on the failing
// paths too.
bool ProjectClass::BuildPnnModel(BitSet* analysisRows, double* finishTime)
{
  CreateStatus(MODEL_PNN_GRNN);
  SetStageText("Building primary neural network");
  SetStepText("Initializing for neural network build");
  SetActivityText("%s", "");
  ClearModels();
  SetActivityText("Setting up information about variables and categories");
  EnsureCategories(false);
  BuildVariableArray();
  // With missing-value mode 1 the medians are computed anew even if the project already has some.
  if (!MediansComputed || PnnMissingValues == 1)
  {
    SetActivityText("Computing median values");
    ComputePredictorMedians(true, true, false);
  }
  if (PnnMissingValues == 2 || TimeSeriesMode)
  {
    // Surrogates already computed are reused. A time series gets them whatever the missing-value
    // setting is.
    if (!SurrogatesComputed)
      ComputeSurrogates(analysisRows);
    if (ReportSurrogates)
      WriteSurrogateReport();
  }
  ComputeCategoryWeights();
  if (PnnSigmaType == 4 && !TargetIsCategorical)
  {
    // The project's setting itself is changed, not just the network's copy, so the document is
    // marked as modified.
    PnnSigmaType = 2;
    SetDocumentModified(true);
  }
  const int method = ResolveValidationMethod(PnnValidationMethod);

  // Training and validation rows.
  BitSet training(*analysisRows);
  ValidationRows.Resize(RowCount);
  ValidationRows.ClearAll();
  BitSet holdout(RowCount);
  const bool holdsOut =
      SelectNetworkHoldoutRows(this, method, PnnValidationPercent, &training, &holdout);
  // A time series picks its held-out rows by position at its end and does not go through this
  // check.
  if (holdsOut && !TimeSeriesMode &&
      !CheckHeldOutRows(this, method, PnnValidationPercent, training, holdout))
  {
    *finishTime = GetLocalDateTime();
    NotifyAnalysisFinished();
    DestroyStatus();
    return false;
  }

  SetActivityText("Allocating data arrays");
  // Predictions start as missing, which later shows the rows that validation did not reach.
  // Probabilities start at 0.
  if (!FillRowArray(this, &TrainingPredictions, MissingValueCode) ||
      !FillRowArray(this, &ValidationPredictions, MissingValueCode) ||
      !FillRowArray(this, &TrainingProbabilities, 0) ||
      !FillRowArray(this, &ValidationProbabilities, 0))
  {
    // The four arrays take one double per row each, so 1,000,000 rows need 32,000,000 bytes. This
    // exit and the one above come before SetupPnnWorkers, so there are no workers to release.
    ReportPrintf(this,
                 "\n--> Error: Unable to allocate sufficient memory space.  %lld bytes needed.\n\n",
                 4LL * RowCount * static_cast<long long>(sizeof(double)));
    *finishTime = GetLocalDateTime();
    NotifyAnalysisFinished();
    DestroyStatus();
    return false;
  }
  ReportPrintf(this, "\n\n  %s\n\n", "============  Neural Network Parameters  ============");
  SetupPnnWorkers(analysisRows->CountSetBits(0, -1));

  SetStageText("Building the neural network");
  // Every usable row, hold-out rows included, is a neuron of the kept
  // network; hold-out figures come from a network without them.
  BitSet all(*analysisRows);
  NetworkModel* net = CreatePnnNetwork(this, &all, &all, true, false);
  Network = net;
  // The sets lose the rows the network could not use.
  if (net)
  {
    all = net->trainingRows;
    training.AndWith(all);
    holdout.AndWith(all);
  }
  // The rows used for training figures, the threshold, cross-validation and importance: usable and
  // not held out. The kept network still has the held-out rows among its neurons.
  RunRowsCopy = training;
  if (holdsOut)
  {
    ValidationRows = holdout;
    ValidationRows.Resize(RowCount);
  }
  bool holdoutFailed = false, neuronsRemoved = false, retrainImproved = false;
  if (net && !CheckStop())
  {
    if (TargetIsCategorical)
      WriteCategoryWeightsReport();
    if (PnnRemoveNeurons && !CheckStop())
    {
      BitSet neurons(net->trainingRows);
      // The call may return another network, so Network has to follow net; later steps that read
      // the project's network would otherwise use the wrong one.
      net = RemoveNeuronsAndRetrain(this, net, true, &neurons, &retrainImproved, true);
      Network = net;
      neuronsRemoved = true;
    }
    SetActivityText("Computing misclassifications for training data");
    PredictPnnRows(this, TargetIsCategorical ? "Training data" : "", net, &RunRowsCopy,
                   TrainingPredictions, TargetIsCategorical ? TrainingProbabilities : nullptr);
    // The threshold comes from the probabilities the network produced.
    if (!CheckStop() && TargetIsCategorical && MisclassificationMode >= 4 &&
        MisclassificationMode <= 6)
    {
      SetActivityText("Computing optimal probability threshold");
      ComputeProbabilityThreshold(MisclassificationMode, LiftGainCategory, TrainingProbabilities,
                                  &RunRowsCopy);
      // The same rows are predicted a second time with the new threshold, so the counts of the
      // first pass must go or the rows would be counted twice.
      if (TrainingConfusion)
        TrainingConfusion->Clear(1);
      PredictPnnRows(this, "Training data", net, &RunRowsCopy, TrainingPredictions,
                     TrainingProbabilities);
    }
    // The fitted rows and the forecasts come from the kept network.
    if (!CheckStop())
      ComputeTimeSeriesForecast();
    if (!CheckStop())
    {
      if (TimeSeriesMode)
      {
        if (holdsOut)
        {
          SetStageText("Validating model");
          holdoutFailed = !PnnValidateHoldout(this, "", &all, &ValidationRows, true);
        }
      }
      else if (method == VALIDATION_CROSS_VALIDATION)
      {
        SetStageText("Performing %d-fold cross validation", PnnCvFolds);
        PnnCrossValidate(this, "", &RunRowsCopy, &ValidationRows, PnnCvFolds);
      }
      else if (ValidationHoldsOutRows(method))
      {
        if (method == VALIDATION_RANDOM_PERCENT)
          SetStageText("Validating with %d%% holdout sample", PnnValidationPercent);
        else
          SetStageText("Validating with holdout sample");
        holdoutFailed = !PnnValidateHoldout(this, "", &all, &ValidationRows);
      }
      else if (method == VALIDATION_LEAVE_ONE_OUT)
      {
        SetStageText("Validating with leave-one-out method");
        // Leave-one-out works with the sigmas of the kept network and trains no new ones. The
        // training rows themselves are the rows to validate.
        ValidationRows = RunRowsCopy;
        double W = 0;
        net->PnnLeaveOneOutError(net->weights, &net->trainingRows, &ValidationRows, &W, nullptr,
                                 nullptr, ValidationPredictions, ValidationProbabilities);
      }
      // Rows whose validation prediction is missing are not validated.
      for (int r = ValidationRows.NextSetBit(-1); r >= 0; r = ValidationRows.NextSetBit(r))
        if (ValidationPredictions[r] == MissingValueCode)
          ValidationRows.ClearRange(r, r);
    }
    if (PnnComputeImportance && !CheckStop())
      ComputeNeuralImportance(this, net, &RunRowsCopy);
    *finishTime = GetLocalDateTime();
    // The finish time is already taken at this point, so writing the reports does not count
    // towards it.
    if (!CheckStop())
    {
      SetStageText("Generating Reports");
      // A time series has no use for the method, so the value passed on depends on whether rows
      // were held out. After a failed hold-out it becomes 1, as for a time series without held-out
      // rows.
      int reported = TimeSeriesMode ? (holdsOut ? 3 : 1) : method;
      if (holdoutFailed)
      {
        ReportPrintf(this, "\nThe network of the training rows without the validation rows "
                           "could not be built; there are no validation figures.\n");
        reported = 1;
      }
      WriteTrainingStatistics(this, net);
      if (PnnReportSigmas)
        WritePnnSigmaReport(this, net);
      if (neuronsRemoved && ModelSizeRows)
      {
        WritePnnModelSizeReport(this, net);
        WritePnnRemovalSummary(this, retrainImproved);
      }
      // A time series reports its fitted, held-out and forecast rows instead.
      if (TimeSeriesMode)
        WriteTimeSeriesReport();
      WriteNetworkResultSections(this, reported, PnnComputeImportance);
    }
  }
  else
    *finishTime = GetLocalDateTime();

  SetActivityText("Completing the neural network build");
  // Reached with or without a network and after a stop, so the workers set up above are released
  // on each path from there.
  ReleasePnnWorkers();
  const bool stopped = CheckStop();
  if (stopped)
    ReportPrintf(this, "\n ====>  The analysis was aborted.\n\n");
  // A build that keeps no network is a failed build.
  const bool built = Network && !stopped;
  // A stop discards a network that was already complete. Deleting a null pointer does nothing, and
  // clearing Network keeps the project from holding a pointer to a deleted one.
  if (!built)
  {
    delete Network;
    Network = nullptr;
  }
  NotifyAnalysisFinished();
  DestroyStatus();
  return built;
}
