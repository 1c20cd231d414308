// The cascade-correlation network: evaluation, prediction, the encoding of
// a record and the parameters report.
#include "models/neural/cascade/CascadeModel.h"

#include <cstdlib>
#include <vector>

#include "models/neural/cascade/CascadeEngine.h"
#include "models/common/SurrogateVariables.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/VarClass.h"

namespace
{
// Units evaluated in a fixed buffer; larger networks take a heap block.
const int LocalUnits = 300;

// The categorical output mapping: 1 at or above 0.95, 0 at or below 0.05,
// linear in between.
double MapOutput(double y)
{
  if (y >= 0.95)
    return 1;
  if (y <= 0.05)
    return 0;
  // The slope is 1 / 0.9, so the line meets both cut-offs without a jump: 0.05 gives 0, 0.275
  // gives 0.25, 0.5 stays 0.5 and 0.95 gives 1.
  return (y - 0.05) / (0.95 - 0.05);
}
} // namespace

// The network owns its inputs, size rows and weight rows, all released with free. The row loops
// rely on unitCount and outputCount still being the counts the arrays were allocated with, and run
// before the pointer tables holding the rows are freed.
CascadeClass::~CascadeClass()
{
  free(modelInputs);
  free(sizeRows);
  if (unitWeights)
    for (int i = 0; i < unitCount; i++)
      free(unitWeights[i]);
  if (outputWeights)
    for (int o = 0; o < outputCount; o++)
      free(outputWeights[o]);
  free(unitWeights);
  free(outputWeights);
  free(unitTypes);
  free(outputTypes);
}

// The four counts must be set first, and the array pointers are overwritten, so the network should
// hold no arrays yet. On failure whatever was allocated stays in place for the destructor, which
// copes because calloc leaves the unfilled row pointers null.
bool CascadeClass::AllocateArrays()
{
  // At least one element is requested, since calloc of zero elements may return null and be
  // mistaken for running out of memory.
  unitWeights = static_cast<double**>(calloc(unitCount > 0 ? unitCount : 1, sizeof(double*)));
  outputWeights = static_cast<double**>(calloc(outputCount > 0 ? outputCount : 1, sizeof(double*)));
  unitTypes = static_cast<int*>(calloc(unitCount > 0 ? unitCount : 1, sizeof(int)));
  outputTypes = static_cast<int*>(calloc(outputCount > 0 ? outputCount : 1, sizeof(int)));
  if (!unitWeights || !outputWeights || !unitTypes || !outputTypes)
    return false;
  // Only hidden units get a row; the entries of the bias and the inputs stay null. With 3 inputs
  // and 2 hidden neurons, unitCount is 6 and units 4 and 5 get 4 and 5 weights.
  for (int i = inputCount + 1; i < unitCount; i++)
    if (!(unitWeights[i] = static_cast<double*>(calloc(i, sizeof(double)))))
      return false;
  for (int o = 0; o < outputCount; o++)
    if (!(outputWeights[o] = static_cast<double*>(calloc(unitCount, sizeof(double)))))
      return false;
  return true;
}

bool CascadeClass::CopyFromTrainingNetwork(const CascadeBuild& engine)
{
  inputCount = engine.inputCount;
  outputCount = engine.outputCount;
  hiddenCount = engine.hiddenCount;
  unitCount = engine.unitCount;
  if (!AllocateArrays())
    return false;
  for (int i = inputCount + 1; i < unitCount; i++)
  {
    for (int j = 0; j < i; j++)
      unitWeights[i][j] = engine.unitWeights[i][j];
    unitTypes[i] = engine.unitTypes[i];
  }
  for (int o = 0; o < outputCount; o++)
  {
    // The engine's output rows are sized for its full capacity; only the weights of units actually
    // installed are taken.
    for (int j = 0; j < unitCount; j++)
      outputWeights[o][j] = engine.outputWeights[o][j];
    outputTypes[o] = engine.outputTypes[o];
  }
  return true;
}

// One forward sweep that changes nothing in the network. False means the heap block could not be
// had, and outputs is then untouched.
bool CascadeClass::Evaluate(const double* inputs, double* outputs) const
{
  double local[LocalUnits];
  double* v = unitCount <= LocalUnits ? local
                                      : static_cast<double*>(malloc(sizeof(double) * unitCount));
  if (!v)
    return false;
  v[0] = 1;
  for (int j = 0; j < inputCount; j++)
    v[j + 1] = inputs[j];
  // Ascending order matters: unit i reads the values of all units below it, earlier hidden neurons
  // included, so these must already be computed.
  for (int i = inputCount + 1; i < unitCount; i++)
  {
    double sum = 0;
    for (int j = 0; j < i; j++)
      sum += unitWeights[i][j] * v[j];
    v[i] = CascadeActivation(unitTypes[i], sum);
  }
  for (int o = 0; o < outputCount; o++)
  {
    double sum = 0;
    for (int j = 0; j < unitCount; j++)
      sum += outputWeights[o][j] * v[j];
    outputs[o] = CascadeActivation(outputTypes[o], sum);
  }
  if (v != local)
    free(v);
  return true;
}

const char* CascadeNeuronTypeName(int code)
{
  switch (code)
  {
  case 0:
    return "Undefined";
  case CASCADE_SIGMOID_AND_GAUSSIAN:
    return "Sigmoid & Gaussian";
  case CASCADE_SIGMOID:
  case CASCADE_ASIGMOID:
    return "Sigmoid";
  case CASCADE_GAUSSIAN:
    return "Gaussian";
  case CASCADE_LINEAR:
    return "Linear";
  default:
    return "(illegal)";
  }
}

// Returns the category index, or the missing value code when evaluation fails. The probabilities
// array doubles as the output buffer and needs room for two values even when the network has a
// single output.
double PredictCascadeCategory(ProjectClass* project, const CascadeClass* network,
                              const double* inputs, double* probabilities, double* rawOutputs)
{
  const int O = network->outputCount;
  if (!network->Evaluate(inputs, probabilities))
    return project->MissingValueCode;
  // Saved now, because the mapping below overwrites the outputs in place.
  if (rawOutputs)
    for (int o = 0; o < O; o++)
      rawOutputs[o] = probabilities[o];
  double sum = 0;
  for (int o = 0; o < O; o++)
  {
    // Three outputs of 0.95, 0.5 and 0.05 map to 1, 0.5 and 0; divided by their sum of 1.5 they
    // become about 0.667, 0.333 and 0.
    probabilities[o] = MapOutput(probabilities[o]);
    sum += probabilities[o];
  }
  int n = O;
  if (O == 1)
  {
    // A single output stands for the second category. It is moved to slot 1 before slot 0 is
    // overwritten: a mapped 0.25 gives 0.75 and 0.25.
    probabilities[1] = probabilities[0];
    probabilities[0] = 1 - probabilities[1];
    n = 2;
  }
  else if (sum > 0)
    for (int o = 0; o < O; o++)
      probabilities[o] /= sum;
  else
    // Every output at or below 0.05: no category is preferred.
    for (int o = 0; o < O; o++)
      probabilities[o] = 1.0 / O;
  // Two categories under a threshold mode: the threshold decides.
  // Otherwise the least expected cost (with unit costs the more probable
  // category, the first among equals), as the generated code decides.
  if (n == 2 && project->UsesProbabilityThreshold())
    return probabilities[0] >= project->FirstCategoryThreshold ? 0 : 1;
  // Each candidate c is charged the cost of every category k weighted by k's probability. With
  // probabilities 0.7 and 0.3, a cost of 4 for (1, 0), 1 for (0, 1) and 0 otherwise, category 0
  // costs 1.2 and category 1 costs 0.7, so the less probable category 1 is returned.
  int best = 0;
  double bestCost = 0;
  for (int c = 0; c < n; c++)
  {
    double cost = 0;
    for (int k = 0; k < n; k++)
      cost += project->MisclassificationCost(k, c) * probabilities[k];
    if (c == 0 || cost < bestCost)
    {
      best = c;
      bestCost = cost;
    }
  }
  return best;
}

// Undoes the scaling of the target: with a range of 10 to 30, an output of 0.25 predicts 15. The
// result is not clamped, so a linear output outside 0..1 predicts beyond the range.
double PredictCascadeValue(const CascadeClass* network, const double* inputs, double* rawOutput)
{
  double local[LocalUnits];
  std::vector<double> heap;
  double* out = local;
  if (network->outputCount > LocalUnits)
  {
    heap.resize(network->outputCount);
    out = heap.data();
  }
  if (!network->Evaluate(inputs, out))
    return -1e35;
  if (rawOutput)
    *rawOutput = out[0];
  return network->targetLow + out[0] * (network->targetHigh - network->targetLow);
}

// Fills one x per model input, in network order, while values is indexed by data column. On false,
// x may be partly filled and must not be used.
bool CascadeInputVector(ProjectClass* project, const CascadeClass* network, const double* values,
                        double* x)
{
  const double missing = project->MissingValueCode;
  const int setting = project->CascadeMissingValues;
  for (int i = 0; i < network->modelInputCount; i++)
  {
    const ModelInput& in = network->modelInputs[i];
    VarClass* v = in.Variable;
    if (!v)
      return false;
    double value = values[in.Column];
    if (value == missing)
    {
      if (setting == 1)
        value = v->DefaultValue;
      else if (setting == 2)
        value = ComputeSurrogateValueFromRow(v, values);
      // Checked again because the replacement may itself be missing, and because any other setting
      // replaces nothing.
      if (value == missing)
        return false;
    }
    // A negative category code marks a continuous input; otherwise the input is a 1/0 indicator of
    // one category. The 1e-10 added before truncation keeps a code stored a hair below 3 from
    // being read as 2.
    if (in.CategoryCode < 0)
    {
      // The range the network was trained over.
      const double range = in.RangeHigh - in.RangeLow;
      // With a range of 10 to 30, a value of 25 becomes 0.75; values outside the range fall
      // outside 0..1. A zero-width range divides by 1 instead of by zero.
      x[i] = (value - in.RangeLow) / (range != 0 ? range : 1);
    }
    else
      x[i] = static_cast<int>(value + 1e-10) == in.CategoryCode ? 1 : 0;
  }
  return true;
}

double PredictCascade(ProjectClass* project, CascadeClass* network, const double* values,
                      double* probabilities)
{
  if (!network || !network->unitTypes)
    return project->MissingValueCode;
  std::vector<double> x(network->inputCount + 1);
  if (!CascadeInputVector(project, network, values, x.data()))
    return project->MissingValueCode;
  if (!project->TargetIsCategorical)
    return PredictCascadeValue(network, x.data(), nullptr);
  // Two slots at least, since a single output is expanded into two probabilities.
  const int n = network->outputCount > 2 ? network->outputCount : 2;
  double local[LocalUnits];
  std::vector<double> heap;
  double* p = local;
  if (n > LocalUnits)
  {
    heap.resize(n);
    p = heap.data();
  }
  const double category = PredictCascadeCategory(project, network, x.data(), p, nullptr);
  // Bounded by both counts; entries of the caller's array beyond n are left as they were.
  if (probabilities)
    for (int k = 0; k < n && k < project->TargetCategoryCount; k++)
      probabilities[k] = p[k];
  return category;
}

void WriteCascadeParametersReport(ProjectClass* project, const CascadeClass* network)
{
  if (!network)
    return;
  ReportPrintf(project, "\n\n  %s\n\n", "============  Cascade Correlation Parameters  ============");
  ReportPrintf(project, " -- Input Layer --\n");
  ReportPrintf(project, "  Number of neurons = %d\n", network->inputCount);
  ReportPrintf(project, " -- Hidden Layer --\n");
  ReportPrintf(project, "   Number of neurons = %d\n", network->hiddenCount);
  if (network->hiddenCount >= 1)
  {
    double low = 0, high = 0;
    // Makes the first weight set both extremes; otherwise the starting 0 would be reported as the
    // minimum of all-positive weights.
    bool any = false;
    int sigmoid = 0, gaussian = 0;
    for (int i = network->inputCount + 1; i < network->unitCount; i++)
    {
      for (int j = 0; j < i; j++)
      {
        const double w = network->unitWeights[i][j];
        if (!any || w < low)
          low = w;
        if (!any || w > high)
          high = w;
        any = true;
      }
      sigmoid += network->unitTypes[i] == CASCADE_SIGMOID;
      gaussian += network->unitTypes[i] == CASCADE_GAUSSIAN;
    }
    ReportPrintf(project, "   Sigmoid neurons = %d\n", sigmoid);
    ReportPrintf(project, "   Gaussian neurons = %d\n", gaussian);
    ReportPrintf(project, "   Minimum weight = %.6lf\n", low);
    ReportPrintf(project, "   Maximum weight = %.6lf\n", high);
  }
  ReportPrintf(project, " -- Output Layer --\n");
  ReportPrintf(project, "   Number of neurons = %d\n", network->outputCount);
  double low = 0, high = 0;
  bool any = false;
  // Output weights run over every unit, so the direct connections from the bias and the inputs
  // count towards these extremes too.
  for (int o = 0; o < network->outputCount; o++)
    for (int j = 0; j < network->unitCount; j++)
    {
      const double w = network->outputWeights[o][j];
      if (!any || w < low)
        low = w;
      if (!any || w > high)
        high = w;
      any = true;
    }
  ReportPrintf(project, "   Minimum weight = %.6lf\n", low);
  ReportPrintf(project, "   Maximum weight = %.6lf\n", high);
}
