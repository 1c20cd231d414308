// The build of an RBF network (model type 11): the training matrices,
// the network of the training rows, its parameters, neuron file,
// predictions, validation, importance and report sections; and the
// prediction of one record.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/Config.h"
#include "foundation/DateTime.h"
#include "foundation/NumberFormat.h"
#include "foundation/ThreadPool.h"
#include "foundation/WholeFileOutput.h"
#include "models/neural/mlp/NeuralBuild.h"
#include "models/common/NeuralData.h"
#include "models/neural/common/NetworkResultSections.h"
#include "models/neural/rbf/RbfNetwork.h"
#include "models/common/SurrogateVariables.h"
#include "project/AnalysisRun.h"
#include "project/CrossValidationFolds.h"
#include "project/ModelRegistration.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/ResultTables.h"
#include "project/RunInputs.h"
#include "project/ValidationMethods.h"
#include "project/VarClass.h"

namespace
{

// The variable that feeds an input: the project's variable of its column.
VarClass* InputVariable(ProjectClass* project, const ModelInput& in)
{
  // The project's own entry is preferred; the pointer kept in the input serves when the array is
  // absent, the column is out of range or the slot is empty.
  if (project->VariableArray && in.Column >= 0 && in.Column < project->ColumnCount &&
      project->VariableArray[in.Column])
    return project->VariableArray[in.Column];
  return in.Variable;
}

// The rows' targets are usable for a network: a categorical target needs
// two categories, a continuous one more than three rows that differ.
bool CheckRbfRows(ProjectClass* p, const int* list, int count, bool report)
{
  // Comparing each row with the first is enough, since if no row differs from the first then all
  // are equal. The list must hold at least one row, which the caller has checked.
  if (p->TargetIsCategorical)
  {
    for (int i = 1; i < count; i++)
      if (static_cast<int>(p->GetTargetValue(list[i])) !=
          static_cast<int>(p->GetTargetValue(list[0])))
        return true;
    if (report)
      ReportPrintf(p, "\nError: There is only one category of the target variable.");
    return false;
  }
  if (count <= 3)
  {
    if (report)
      ReportPrintf(p,
                   "\nError: There are only %d data rows available. That is not enough to "
                   "perform a RBF network analysis.\n",
                   count);
    return false;
  }
  for (int i = 1; i < count; i++)
    if (p->GetTargetValue(list[i]) != p->GetTargetValue(list[0]))
      return true;
  if (report)
  {
    ReportPrintf(p, "\nError: All of the target values are the same.\n");
    // The hint is given only in the mode where rows with missing values are not filled in, as more
    // rows might then bring in other target values.
    if (p->RbfMissingValues == 0)
    {
      ReportPrintf(p, "If many records were removed due to missing values, you may be able\n");
      ReportPrintf(p,
                   "to solve the problem by using the option to replace missing values with "
                   "medians\n");
      ReportPrintf(p, "or you can use surrogate variables.\n");
    }
  }
  return false;
}

// The training matrices of the rows (rows the set-up cannot use leave the
// set); false after the reason went into the report (when report).
bool SetupRbfData(ProjectClass* p, RbfNetwork* net, BitSet* rows, RbfTrainingData* d,
                  bool report)
{
  char errorText[200];
  int variables = 0, inputCount = 0, listed = 0;
  int* list = nullptr;
  // The row list is handed over with the inputs and is released with free once the matrices are
  // filled or a later check fails. The rows set may shrink during this call.
  net->inputs = SetupNeuralData(p, rows, nullptr, p->RbfMissingValues, &variables, &inputCount,
                                &list, &listed, report, errorText, !report);
  if (!net->inputs)
  {
    if (report)
      ReportPrintf(p, "\nError: %s\n", errorText);
    return false;
  }
  net->variableCount = variables;
  net->inputCount = inputCount;
  bool ok = inputCount > 0;
  if (!ok && report)
    ReportPrintf(p, "\nError: There are no predictor variables with more than one value.\n");
  if (ok && listed <= 1)
  {
    if (report)
      ReportPrintf(p,
                   "\nError: There is only %d data row available. That is not enough to perform "
                   "an analysis.\n",
                   listed);
    ok = false;
  }
  // Evaluated only while the earlier checks hold, so the report names one reason and the row check
  // never sees an empty list.
  ok = ok && CheckRbfRows(p, list, listed, report);
  if (!ok)
  {
    free(list);
    return false;
  }
  // Two categories share a single output, as the second probability follows from the first. So 2
  // categories give K = 1, 3 give K = 3, and a continuous target gives K = 1.
  const int K = p->TargetIsCategorical && p->TargetCategoryCount > 2 ? p->TargetCategoryCount : 1;
  net->outputCount = K;
  d->rows = listed;
  d->inputs = inputCount;
  d->outputs = K;
  // Both matrices are stored row by row: with 4 inputs, row 2 fills elements 8 to 11 of x. They
  // start at zero, which the category coding of y relies on.
  d->x.assign(static_cast<size_t>(listed) * (inputCount > 0 ? inputCount : 1), 0.0);
  d->y.assign(static_cast<size_t>(listed) * K, 0.0);
  d->weights.assign(listed, 1.0);
  std::vector<double> values(p->ColumnCount + 1);
  double smallest = 0;
  for (int i = 0; i < listed; i++)
  {
    const int r = list[i];
    for (int c = 0; c < p->ColumnCount; c++)
      values[c] = NeuralDataValue(p, r, c);
    // Surrogates are off for training, so a missing value is replaced by the variable's default in
    // every missing-value mode.
    RbfInputVector(p, net, values.data(), &d->x[static_cast<size_t>(i) * inputCount], false);
    const double y = p->GetTargetValue(r);
    d->weights[i] = p->GetCategoryRowWeight(r);
    // A continuous target is stored as it is while its minimum is tracked. Two categories become 0
    // or 1 in the single column, and more become one column each: category 2 of 3 gives 0, 0, 1.
    // The small addition keeps a code such as 1.99999999999 from being cut down to 1.
    if (!p->TargetIsCategorical)
    {
      d->y[i] = y;
      if (i == 0 || y < smallest)
        smallest = y;
    }
    else if (K == 1)
      d->y[i] = static_cast<int>(y + 1e-10);
    else
      d->y[static_cast<size_t>(i) * K + static_cast<int>(y + 1e-10)] = 1;
  }
  free(list);
  if (!p->TargetIsCategorical)
  {
    // The targets shifted to start at 0 (at 1 on the log scale).
    net->targetOffset = net->logTarget == 1 ? smallest - 1 : smallest;
    // Targets 5 and 8 become 0 and 3. On the log scale the offset is 4, so they become log 1 = 0
    // and log 4; the argument is never below 1 and the logarithm stays defined.
    for (int i = 0; i < listed; i++)
    {
      d->y[i] -= net->targetOffset;
      if (net->logTarget == 1)
        d->y[i] = log(d->y[i]);
    }
  }
  return true;
}

} // namespace

// Turns one data record, indexed by project column, into the network's inputs. Training and
// scoring share this code so that both scale alike. On false, x may be partly filled and must not
// be used.
bool RbfInputVector(ProjectClass* p, const RbfNetwork* net, const double* values, double* x,
                    bool useSurrogates)
{
  const double missing = p->MissingValueCode;
  const int mode = p->RbfMissingValues;
  for (int i = 0; i < net->inputCount; i++)
  {
    const ModelInput& in = net->inputs[i];
    VarClass* v = InputVariable(p, in);
    if (!v)
      return false;
    double value = values[in.Column];
    if (value == missing)
    {
      // A surrogate comes first, and the default value is the fallback when it yields nothing.
      // When scoring in mode 0 neither applies, so the record is refused and gets no prediction.
      if (useSurrogates && mode == 2)
        value = ComputeSurrogateValueFromRow(v, values);
      if (value == missing && (mode != 0 || !useSurrogates))
        value = v->DefaultValue;
      if (value == missing)
        return false;
    }
    // A category input is 1 when the value has its code and 0 otherwise. Other inputs are centred
    // on the default value and divided by the spread: 12 with default 10 and spread 4 gives 0.5. A
    // value filled with the default therefore becomes 0, and a spread of 0 is replaced by 1.
    if (in.CategoryCode >= 0)
      x[i] = static_cast<int>(value + 1e-10) == in.CategoryCode ? 1.0 : 0.0;
    else
      x[i] = (value - v->DefaultValue) / (v->Spread > 0 ? v->Spread : 1.0);
  }
  return true;
}

// Rewrites the raw outputs in place as probabilities and returns the chosen category. The array
// needs room for every target category, even when the network has one output.
int PredictRbfCategoryOfOutputs(ProjectClass* p, const RbfNetwork* net, double* prob)
{
  const int n = p->TargetCategoryCount;
  // The single output stands for category 1 and is clipped to 0 to 1 first: 0.7 becomes 0.3 and
  // 0.7, while 1.2 becomes 0 and 1.
  if (net->outputCount == 1 && n == 2)
  {
    double p1 = prob[0];
    p1 = p1 < 0 ? 0 : (p1 > 1 ? 1 : p1);
    prob[1] = p1;
    prob[0] = 1 - p1;
    // A threshold in use settles the category here, so the prior factors and misclassification
    // costs below are not applied.
    if (p->UsesProbabilityThreshold())
      return prob[0] >= p->FirstCategoryThreshold ? 0 : 1;
  }
  // Clipped, times the prior factors, normalised (all 0 when they sum to
  // 0, as the generated code leaves them).
  double sum = 0;
  for (int c = 0; c < n; c++)
  {
    double q = prob[c] < 0 ? 0 : (prob[c] > 1 ? 1 : prob[c]);
    // The factors are used only when there is one for each category. Clipped outputs 0.6 and 0.2
    // with factors 1 and 2 become 0.6 and 0.4, which are then divided by their sum.
    if (static_cast<int>(net->classWeights.size()) == n)
      q *= net->classWeights[c];
    prob[c] = q;
    sum += q;
  }
  for (int c = 0; c < n; c++)
    prob[c] = sum > 0 ? prob[c] / sum : 0.0;
  int best = 0;
  double bestCost = 0;
  // Picks the category with the lowest expected cost, not simply the most probable one. With
  // probabilities 0.7 and 0.3, a cost of 5 for calling category 1 a 0 and 1 for the reverse,
  // answering 0 costs 1.5 and answering 1 costs 0.7, so 1 wins. Ties keep the lower category.
  for (int c = 0; c < n; c++)
  {
    double cost = 0;
    for (int k = 0; k < n; k++)
      cost += p->MisclassificationCost(k, c) * prob[k];
    if (c == 0 || cost < bestCost)
    {
      best = c;
      bestCost = cost;
    }
  }
  return best;
}

double PredictRbf(ProjectClass* p, const RbfNetwork* net, const double* values,
                  double* probabilities)
{
  const double missing = p->MissingValueCode;
  // A network stopped before its final weights has no biases and cannot score, so the
  // missing-value code is returned.
  if (!net || net->outputBias.size() != static_cast<size_t>(net->outputCount))
    return missing;
  // Called once per row, so up to 300 values use the stack and only larger networks pay for a heap
  // allocation.
  double xLocal[300], outLocal[300];
  std::vector<double> xHeap, outHeap;
  double* x = xLocal;
  if (net->inputCount > 300)
  {
    xHeap.resize(net->inputCount);
    x = xHeap.data();
  }
  // The buffer must hold whichever is larger: a two-category network writes one output, but the
  // category step then writes two probabilities into it.
  const int width = net->outputCount > p->TargetCategoryCount ? net->outputCount
                                                              : p->TargetCategoryCount;
  double* out = outLocal;
  if (width > 300)
  {
    outHeap.resize(width);
    out = outHeap.data();
  }
  if (!RbfInputVector(p, net, values, x, true))
    return missing;
  // A continuous prediction is returned just as Evaluate gives it; the target offset taken off in
  // SetupRbfData is not added back here.
  net->Evaluate(x, out);
  if (!p->TargetIsCategorical)
    return out[0];
  const int category = PredictRbfCategoryOfOutputs(p, net, out);
  if (probabilities)
    for (int c = 0; c < p->TargetCategoryCount; c++)
      probabilities[c] = out[c];
  return category;
}

namespace
{
// Declared ahead so that CreateRbfNetwork can wrap the real build in its memory guard.
RbfNetwork* BuildRbfNetwork(ProjectClass* p, ThreadPool* pool, int workers, BitSet* rows,
                            bool report);
} // namespace

// The caller owns the returned network and must also test its outputBias, since a build cut short
// can still return an object. Null means that no network was made. The rows set can lose rows that
// the set-up could not use.
RbfNetwork* CreateRbfNetwork(ProjectClass* p, ThreadPool* pool, int workers, BitSet* rows,
                             bool report)
{
  // The training matrices and the trial population are the large
  // allocations: running out of memory ends this network, not the run.
  try
  {
    return BuildRbfNetwork(p, pool, workers, rows, report);
  }
  catch (const std::bad_alloc&)
  {
    if (report)
      ReportPrintf(p, "** There is insufficient memory available to build this model.\n");
    // Recorded even when reporting is off, so a silent validation build also leaves its cause
    // behind.
    SetBuildFailure(RESULT_OUT_OF_MEMORY);
    return nullptr;
  }
}

namespace
{
RbfNetwork* BuildRbfNetwork(ProjectClass* p, ThreadPool* pool, int workers, BitSet* rows,
                            bool report)
{
  RbfNetwork* net = new (std::nothrow) RbfNetwork;
  if (!net)
  {
    if (report)
      ReportPrintf(p, "** There is insufficient memory available to build this model.\n");
    return nullptr;
  }
  // Freed with the function unless it is handed out (also on running out
  // of memory).
  std::unique_ptr<RbfNetwork> hold(net);
  net->project = p;
  // Zero categories marks a continuous target. The log setting is filled in here as well because
  // SetupRbfData reads it when it transforms the targets.
  net->targetCategories = p->TargetIsCategorical ? p->TargetCategoryCount : 0;
  net->categoryCount = net->targetCategories;
  net->logTarget = p->TargetIsCategorical ? 0 : p->RbfLogTarget;
  net->kernelKind = 1;
  RbfTrainingData d;
  if (!SetupRbfData(p, net, rows, &d, report))
    return nullptr;
  if (p->TargetIsCategorical)
  {
    // The factors start neutral at 1 before the prior setting is applied, one for each category,
    // which is the size PredictRbfCategoryOfOutputs checks for.
    net->classWeights.assign(p->TargetCategoryCount, 1.0);
    ComputePriorFactors(p, p->TargetCategoryCount, p->RbfPriors, net->classWeights.data());
  }
  // The project's limits and tolerances have to be in the network before Construct runs.
  net->minLambda = p->RbfMinLambda;
  net->maxLambda = p->RbfMaxLambda;
  net->minRadius = p->RbfMinRadius;
  net->maxRadius = p->RbfMaxRadius;
  net->maxNeurons = p->RbfMaxNeurons;
  net->maxGenerations = p->RbfMaxGenerations;
  net->maxFlatGenerations = p->RbfMaxFlatGenerations;
  net->populationSize = p->RbfPopulationSize;
  net->boostingTolerance = p->RbfBoostTolerance;
  net->absoluteTolerance = p->RbfAbsoluteTolerance;
  net->relativeTolerance = p->RbfRelativeTolerance;
  net->maxBoostIterations = p->RbfMaxBoostIterations;
  net->pool = pool;
  net->workerCount = workers;
  net->Construct(d);
  // The pool is only lent for the construction. It belongs to the caller, who destroys it while
  // the network lives on, so the pointer must not stay behind.
  net->pool = nullptr;
  return hold.release();
}
} // namespace

void WriteRbfParameters(ProjectClass* p, const RbfNetwork* net)
{
  ReportPrintf(p, "\n\n  %s\n\n", "============  RBF Network Parameters  ============");
  ReportPrintf(p, "  Number of neurons = %d\n", net->neuronCount);
  if (net->neuronCount == 0)
    return;
  double lowWidth = 0, highWidth = 0, lowLambda = 0, highLambda = 0;
  // Neurons are numbered from 1, as in the neuron file and the size table. The first width and
  // lambda seed both extremes, so the zero starting values never reach the report.
  for (int i = 1; i <= net->neuronCount; i++)
  {
    const RbfNeuron* n = net->neurons[i];
    for (int j = 0; j < net->inputCount; j++)
    {
      if ((i == 1 && j == 0) || n->width[j] < lowWidth)
        lowWidth = n->width[j];
      if ((i == 1 && j == 0) || n->width[j] > highWidth)
        highWidth = n->width[j];
    }
    if (i == 1 || n->lambda < lowLambda)
      lowLambda = n->lambda;
    if (i == 1 || n->lambda > highLambda)
      highLambda = n->lambda;
  }
  // One buffer serves all the figures, so each is formatted and printed in its own call; two in a
  // single call would show the same text twice.
  char text[NUMBER_TEXT_SIZE];
  ReportPrintf(p, "  Minimum radius = %s\n", (FormatNumber(lowWidth, text, 6, 20, false), text));
  ReportPrintf(p, "  Maximum radius = %s\n", (FormatNumber(highWidth, text, 6, 20, false), text));
  ReportPrintf(p, "  Minimum Lambda = %s\n", (FormatNumber(lowLambda, text, 6, 20, false), text));
  ReportPrintf(p, "  Maximum Lambda = %s\n",
               (FormatNumber(highLambda, text, 6, 20, false), text));
  // Printed only when the final weights took at least one step of this iteration.
  if (net->globalSteps > 0)
    ReportPrintf(p, "  Regularization Lambda for final weights = %11.4le after %d iterations.\n",
                 net->finalLambda, net->globalSteps);
}

// Writes a comma-separated table with one line per neuron. The header and the data loops below
// must keep the same column order.
void WriteRbfNeuronFile(ProjectClass* p, const RbfNetwork* net, const char* path)
{
  // Checked before opening, so that a name clash cannot overwrite the data being analysed.
  if (RefuseOutputNamedAsInput(p, path, "RBF neuron output file"))
    return;
  WholeFileOutput output;
  FILE* f = output.Open(path) ? output.Stream() : nullptr;
  if (!f)
  {
    ReportPrintf(p, "\nError--> Unable to create RBF neuron output file: %s\n\n", path);
    // The message is also kept in the project, besides the report line.
    snprintf(p->FailedOutputMessage, sizeof(p->FailedOutputMessage),
             "Unable to create RBF neuron output file: %s", path);
    return;
  }
  fprintf(f, "Neuron");
  // A kind-2 neuron has one radius for all inputs.
  const bool radius = net->kernelKind == 2;
  if (radius)
    fprintf(f, ",Sigma");
  if (net->outputCount == 1)
    fprintf(f, ",Bias,Weight");
  else
  {
    char name[VariableNameLength + CategoryTextLength + 8];
    // Two passes put all the bias columns before all the weight columns, as the data lines do:
    // Bias_a, Bias_b, Bias_c, then Weight_a, Weight_b, Weight_c.
    for (int pass = 0; pass < 2; pass++)
      for (int c = 0; c < net->outputCount; c++)
      {
        p->TargetVariable->GetNameWithCategory(c, name, sizeof(name), false, true);
        fprintf(f, pass == 0 ? ",Bias_%s" : ",Weight_%s", name);
      }
  }
  for (int j = 0; j < net->inputCount; j++)
  {
    char name[VariableNameLength + CategoryTextLength + 8];
    GetModelInputName(&net->inputs[j], name, sizeof(name), false, true);
    fprintf(f, ",Center_%s,Width_%s", name, name);
  }
  fprintf(f, "\n");
  for (int i = 1; i <= net->neuronCount; i++)
  {
    const RbfNeuron* n = net->neurons[i];
    fprintf(f, "%d", i);
    if (radius)
      fprintf(f, ",%lf", n->radius);
    // A network stopped before its final weights has no biases yet.
    for (int o = 0; o < net->outputCount; o++)
      fprintf(f, ",%lf", o < static_cast<int>(net->outputBias.size()) ? net->outputBias[o] : 0.0);
    for (int o = 0; o < net->outputCount; o++)
      fprintf(f, ",%lf", n->outputWeights[o]);
    // Centres and widths are written on the scaled inputs that RbfInputVector produces, not in the
    // units of the data.
    for (int j = 0; j < net->inputCount; j++)
      fprintf(f, ",%lf,%lf", n->centre[j], n->width[j]);
    fprintf(f, "\n");
  }
  // The file counts as written only once the commit succeeds, so a late failure is reported like a
  // failed open.
  if (!output.Commit())
  {
    ReportPrintf(p, "\nError--> Unable to create RBF neuron output file: %s\n\n", path);
    snprintf(p->FailedOutputMessage, sizeof(p->FailedOutputMessage),
             "Unable to create RBF neuron output file: %s", path);
  }
}

namespace
{

// Predictions (and focus probabilities) of the rows with the network.
void PredictRbfRows(ProjectClass* p, const char* prefix, const RbfNetwork* net, BitSet* rows,
                    double* predictions, double* probabilities)
{
  std::vector<double> values(p->ColumnCount + 1);
  // At least two places, since a two-category prediction returns two probabilities.
  std::vector<double> prob(p->TargetCategoryCount > 2 ? p->TargetCategoryCount : 2, 0.0);
  const int n = rows->CountSetBits(0, -1);
  int done = 0;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    done++;
    // Progress and the stop request are handled at the 1st, 101st, 201st row and so on. After a
    // stop, the remaining rows keep whatever the arrays held before.
    if (done % 100 == 1)
    {
      p->SetActivityText("%sComputing predicted value for row %d (%.0lf%%)", prefix, done,
                         100.0 * done / n);
      if (p->CheckStop())
        break;
    }
    for (int c = 0; c < p->ColumnCount; c++)
      values[c] = NeuralDataValue(p, r, c);
    const double result = PredictRbf(p, net, values.data(), prob.data());
    predictions[r] = result;
    const int focus = p->LiftGainCategory;
    // Only a categorical target with an actual prediction and a focus category in range gets a
    // probability; otherwise the old entry stays.
    if (probabilities && p->TargetIsCategorical && result != p->MissingValueCode && focus >= 0 &&
        focus < static_cast<int>(prob.size()))
      probabilities[r] = prob[focus];
  }
}

// A network of the training rows without the fold's rows predicts them;
// false when it cannot be built.
bool ValidateRbfRows(ProjectClass* p, ThreadPool* pool, int workers, const BitSet& training,
                     BitSet* scored, BitSet* validated)
{
  // The scored rows are taken out of a copy, so the network that predicts them has not been
  // trained on them and the caller's training set stays whole.
  BitSet rest(training);
  for (int r = scored->NextSetBit(-1); r >= 0; r = scored->NextSetBit(r))
    rest.ClearRange(r, r);
  RbfNetwork* net = CreateRbfNetwork(p, pool, workers, &rest, false);
  // An object without biases counts as not built. Deleting is harmless when the pointer is null.
  if (!net || net->outputBias.empty())
  {
    delete net;
    return false;
  }
  PredictRbfRows(p, "", net, scored, p->ValidationPredictions, p->ValidationProbabilities);
  // Only rows that received a prediction join the validated set, which keeps missing-value codes
  // out of the validation figures.
  for (int r = scored->NextSetBit(-1); r >= 0; r = scored->NextSetBit(r))
    if (p->ValidationPredictions[r] != p->MissingValueCode)
      validated->SetRange(r, r);
  delete net;
  return true;
}

// V-fold (or leave-one-out) cross-validation, fold after fold; false when
// there are too few rows or a fold network could not be built.
bool RbfCrossValidate(ProjectClass* p, ThreadPool* pool, int workers, int folds, BitSet* rows)
{
  p->SetStageText("Validating the RBF network");
  const int n = rows->CountSetBits(0, -1);
  if (n < 2)
  {
    ReportPrintf(p, "There are too few rows to do cross-validation.\n");
    return false;
  }
  // Everything is reset first, so rows of a failed or unreached fold show as not predicted instead
  // of carrying old values.
  p->ValidationRows.Resize(p->RowCount);
  p->ValidationRows.ClearAll();
  for (int r = 0; r < p->RowCount; r++)
  {
    p->ValidationPredictions[r] = p->MissingValueCode;
    p->ValidationProbabilities[r] = 0;
  }
  CrossValidationFold* list = nullptr;
  // There cannot be more folds than rows: 10 folds over 6 rows become 6. Leave-one-out arrives
  // here with as many folds as rows.
  const int count = p->CreateCrossValidationFolds(rows, &list, folds < n ? folds : n, 0);
  bool allBuilt = list != nullptr;
  for (int f = 0; list && f < count && !p->CheckStop(); f++)
  {
    p->SetStepText("Creating cross validation fold %d of %d", f + 1, count);
    // A failed fold is marked and the others still run; the return value then reports that not
    // every fold was built.
    if (!ValidateRbfRows(p, pool, workers, *rows, list[f].Rows, &p->ValidationRows))
    {
      list[f].Failed = 1;
      allBuilt = false;
    }
    else
      list[f].Finished = 1;
  }
  FreeCrossValidationFolds(list, count);
  p->SetStepText("%s", "");
  p->SetStageText("%s", "");
  return allBuilt;
}

void ComputeRbfImportance(ProjectClass* project, const RbfNetwork* network, BitSet* rows)
{
  // Wraps PredictRbf in the common predictor form, so the shared permutation code can rescore the
  // rows with one variable's values shuffled.
  const NetworkRowPredictor predict = [network](ProjectClass* p, const double* values,
                                                double* probabilities) {
    return PredictRbf(p, network, values, probabilities);
  };
  ComputePermutationImportance(project, rows, [&](VarClass* v, int n, const int* list,
                                                  const int* permuted) {
    return PermutedRowsError(project, predict, project->RbfMissingValues, v, n, list, permuted);
  });
}

// The model-size table: the training error after each neuron.
void RecordRbfSizes(ProjectClass* p, const RbfNetwork* net)
{
  int count = 0;
  // One extra entry lets the table use the neurons' numbering from 1, with entry 0 left as
  // allocated.
  ModelSizeRow* rows = p->AllocateModelSizeTable(net->neuronCount + 1, false, &count, nullptr);
  if (!rows)
    return;
  for (int k = 1; k < count; k++)
    rows[k].trainingError = rows[k].trainingMeasure2 = net->neurons[k]->score;
  // The old table goes only after the new one has been obtained, so a failed allocation leaves the
  // project as it was.
  free(p->ModelSizeRows);
  p->ModelSizeRows = rows;
  p->ModelSizeRowCount = count;
  p->ModelSizeStep = 1;
}

} // namespace

// Runs the whole analysis and leaves the network in Rbf, owned by the project. It returns true
// only when a usable network exists and the run was not stopped. Each exit sets the finish time,
// notifies the end and destroys the status.
bool ProjectClass::BuildRbfModel(BitSet* analysisRows, double* finishTime)
{
  CreateStatus(MODEL_RBF);
  SetStageText("Initializing for RBF network build");
  ClearModels();
  SetActivityText("Setting up information about variables and categories");
  EnsureCategories(false);
  BuildVariableArray();
  SetActivityText("Computing median values");
  ComputePredictorMedians(true, true, false);
  // A time series needs the surrogates whatever the missing-value mode. They are computed once and
  // reused if already present.
  if (RbfMissingValues == 2 || TimeSeriesMode)
  {
    if (!SurrogatesComputed)
      ComputeSurrogates(analysisRows);
    if (ReportSurrogates)
      WriteSurrogateReport();
  }
  ComputeCategoryWeights();
  const int method = ResolveValidationMethod(RbfValidationMethod);

  // The training set starts as all the analysis rows, and the hold-out selection then divides them
  // between training and holdout.
  BitSet training(*analysisRows);
  ValidationRows.Resize(RowCount);
  ValidationRows.ClearAll();
  BitSet holdout(RowCount);
  const bool holdsOut =
      SelectNetworkHoldoutRows(this, method, RbfValidationPercent, &training, &holdout);
  if (holdsOut && !TimeSeriesMode &&
      !CheckHeldOutRows(this, method, RbfValidationPercent, training, holdout))
  {
    *finishTime = GetLocalDateTime();
    NotifyAnalysisFinished();
    DestroyStatus();
    return false;
  }
  if (!holdsOut)
    SetActivityText("Selecting data rows for training");

  SetActivityText("Allocating data arrays");
  // Predictions start as the missing-value code, so rows that are never scored can be told apart.
  // The error figure covers all four arrays: 1000 rows of 8-byte doubles make 32000 bytes.
  if (!AllocateNeuralRowArray(this, &TrainingPredictions, MissingValueCode) ||
      !AllocateNeuralRowArray(this, &ValidationPredictions, MissingValueCode) ||
      !AllocateNeuralRowArray(this, &TrainingProbabilities, 0) ||
      !AllocateNeuralRowArray(this, &ValidationProbabilities, 0))
  {
    ReportPrintf(this,
                 "\n--> Error: Unable to allocate sufficient memory space.  %lld bytes needed.\n\n",
                 4LL * RowCount * static_cast<long long>(sizeof(double)));
    SetBuildFailure(RESULT_OUT_OF_MEMORY);
    *finishTime = GetLocalDateTime();
    NotifyAnalysisFinished();
    DestroyStatus();
    return false;
  }
  // At least one thread is requested, even if the configured limit is zero or negative.
  const int threads = GlobalConfig.MaxThreads > 0 ? GlobalConfig.MaxThreads : 1;
  ThreadPool pool;
  const int workers = pool.Create(threads, nullptr, GlobalConfig.GetExecutionPriority());

  SetStageText("Building the RBF network using training data");
  SetStepText("Finding optimal neuron centers and widths");
  // The build may drop rows from this copy. What remains becomes RunRowsCopy, the set used below
  // for training predictions, validation and importance.
  BitSet kept(training);
  Rbf = CreateRbfNetwork(this, &pool, workers, &kept, true);
  SetStepText("%s", "");
  SetActivityText("%s", "");
  // An RBF stopped before its final weights has no biases and is not kept.
  if (Rbf && Rbf->outputBias.empty())
  {
    delete Rbf;
    Rbf = nullptr;
  }
  RunRowsCopy = kept;
  bool holdoutFailed = false;
  if (Rbf && !CheckStop())
  {
    RecordRbfSizes(this, Rbf);
    WriteRbfParameters(this, Rbf);
    if (RbfWriteNeuronFile && RbfNeuronFileName[0])
      WriteRbfNeuronFile(this, Rbf, RbfNeuronFileName);
    SetActivityText("Computing misclassifications for training data");
    PredictRbfRows(this, TargetIsCategorical ? "Training data" : "", Rbf, &RunRowsCopy,
                   TrainingPredictions, TargetIsCategorical ? TrainingProbabilities : nullptr);
    // The threshold is chosen from the first pass's probabilities, and categories depend on it, so
    // the training rows are predicted a second time. The confusion counts of the first pass are
    // cleared in between so that they do not mix.
    if (!CheckStop() && TargetIsCategorical && NeedsThresholdSearch())
    {
      SetActivityText("Computing optimal probability threshold");
      ComputeProbabilityThreshold(MisclassificationMode, LiftGainCategory, TrainingProbabilities,
                                  &RunRowsCopy);
      if (TrainingConfusion)
        TrainingConfusion->Clear(1);
      PredictRbfRows(this, "Training data", Rbf, &RunRowsCopy, TrainingPredictions,
                     TrainingProbabilities);
    }
    if (!CheckStop())
    {
      // A hold-out is scored by a separate network of the training rows. Otherwise, outside time
      // series, the rows go through cross-validation, where leave-one-out simply means one fold
      // per row.
      if (holdsOut)
      {
        SetActivityText("Computing misclassification for validation data");
        SetStageText("Validating the RBF network");
        SetStepText("Performing validation using holdout sample");
        BitSet held(holdout);
        holdoutFailed = !ValidateRbfRows(this, &pool, workers, RunRowsCopy, &held,
                                         &ValidationRows);
        SetStageText("%s", "");
        SetStepText("%s", "");
      }
      else if (!TimeSeriesMode &&
               (method == VALIDATION_CROSS_VALIDATION || method == VALIDATION_LEAVE_ONE_OUT))
        RbfCrossValidate(this, &pool, workers,
                         method == VALIDATION_CROSS_VALIDATION ? RbfCvFolds
                                                               : RunRowsCopy.CountSetBits(0, -1),
                         &RunRowsCopy);
    }
    if (RbfComputeImportance && !CheckStop())
      ComputeRbfImportance(this, Rbf, &RunRowsCopy);
    SetActivityText("Generating Reports");
    *finishTime = GetLocalDateTime();
    SetStageText("Generating reports");
    SetStepText("%s", "");
    SetActivityText("%s", "");
    if (!CheckStop())
    {
      // Selects the validation part of the report. If the hold-out network could not be built, it
      // falls back to the value also used for a time series without held-out rows.
      int reported = TimeSeriesMode ? (holdsOut ? 3 : 1) : method;
      if (holdoutFailed)
      {
        ReportPrintf(this, "\nThe network of the training rows without the validation rows "
                           "could not be built; there are no validation figures.\n");
        reported = 1;
      }
      // A time series reports its fitted, held-out and forecast rows instead.
      if (TimeSeriesMode)
        PredictAndReportTimeSeries();
      WriteNetworkResultSections(this, reported, RbfComputeImportance);
    }
  }
  else
    *finishTime = GetLocalDateTime();

  SetActivityText("Completing the RBF network analysis");
  // The validation builds above still use the pool, so it is destroyed only after the last of
  // them.
  pool.DestroyAll();
  // Read once, so the abort message and the decision to discard the network cannot disagree.
  const bool stopped = CheckStop();
  if (stopped)
    ReportPrintf(this, "\n ====>  The analysis was aborted.\n\n");
  // A build that keeps no network is a failed build.
  const bool built = Rbf && !stopped;
  if (!built)
  {
    // The pointer is cleared after the deletion so that the project does not keep a dangling
    // model.
    delete Rbf;
    Rbf = nullptr;
  }
  NotifyAnalysisFinished();
  DestroyStatus();
  return built;
}

namespace
{
bool BuildRbf(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->BuildRbfModel(analysisRows, finishTime);
}

double PredictRbfRow(ProjectClass* project, void* model, double* values, double* probabilities)
{
  // The model arrives untyped from the registration, so it must be a network made by the RBF
  // build.
  return PredictRbf(project, static_cast<RbfNetwork*>(model), values, probabilities);
}

void ReleaseRbf(void* model)
{
  delete static_cast<RbfNetwork*>(model);
}
} // namespace

// Must run before an RBF model is built, scored, released, read or stored through the
// registration, since these entries are how such calls reach this code.
void InstallRbfModel()
{
  ModelRegistration* rbf = EditModelRegistration(MODEL_RBF);
  rbf->Build = BuildRbf;
  rbf->Predict = PredictRbfRow;
  rbf->Release = ReleaseRbf;
  rbf->ReadItems = ReadRbfItems;
  rbf->AddItems = AddRbfItems;
}
