// The rows a PNN/GRNN network reads: each row's input vector (scaled by
// the network's column centres and spreads, categories as 1/0 indicators,
// missing values replaced), weight and target, kept for every row so the
// kernel sums read them directly; the sigma vector and a row's error.
#include <cstdlib>
#include <cstring>

#include "models/neural/common/NetworkModel.h"
#include "models/common/NeuralData.h"
#include "models/neural/pnn/PnnNetwork.h"
#include "models/common/SurrogateVariables.h"
#include "project/ProjectClass.h"

// A GRNN row gives one weighted squared difference. A PNN row compares every output with 1 for the
// true category and 0 for the others: outputs 0.7, 0.2, 0.1 with target 0 and weight 2 give 2 *
// (0.09 + 0.04 + 0.01) = 0.28.
double NetworkModel::PnnRowSquaredError(const double* outputs, double weight,
                                        double target) const
{
  if (!categoricalTarget)
    return weight * (outputs[0] - target) * (outputs[0] - target);
  double e = 0;
  const int c = static_cast<int>(target);
  for (int k = 0; k < outputCount; k++)
  {
    const double d = outputs[k] - (k == c ? 1.0 : 0.0);
    e += d * d;
  }
  return weight * e;
}

bool NetworkModel::AllocSigmas()
{
  free(weights);
  // Mode 4 keeps a run of inputCount sigmas for each category, which the kernels find at category
  // * inputCount: with 3 inputs and 2 categories there are 6, and category 1 starts at index 3.
  // The values start at zero and the kernels divide by them, so they must be set before a trial.
  weightCount = sigmaMode == 4 ? inputCount * outputCount : sigmaMode == 2 ? inputCount : 1;
  weights = static_cast<double*>(calloc(weightCount > 0 ? weightCount : 1, sizeof(double)));
  return weights != nullptr;
}

double GetPnnSurrogateValue(ProjectClass* project, const NetworkModel* net, int row,
                            VarClass* v)
{
  // A stored network works from its own copy of the row; the result may still be missing, which
  // GetPnnInputVector checks for.
  if (net->hasStoredData)
    return ComputeSurrogateValueFromRow(v,
                                        net->storedData + static_cast<size_t>(row) * net->columnCount);
  const double value = project->GetSurrogateValue(row, v, false);
  if (value != project->MissingValueCode)
    return value;
  return net->columnMedians ? net->columnMedians[v->Column] : v->DefaultValue;
}

bool GetPnnInputVector(ProjectClass* project, int row, const NetworkModel* net, double* weight,
                       double* x, double* target)
{
  const double missing = project->MissingValueCode;
  const double* stored =
      net->hasStoredData ? net->storedData + static_cast<size_t>(row) * net->columnCount : nullptr;
  // The loop has no step of its own: FillPnnVariableInputs returns the index after the inputs it
  // filled, so a categorical variable is read once for all its indicators.
  for (int i = 0; i < net->inputCount;)
  {
    const ModelInput& in = net->inputs[i];
    VarClass* v = in.Variable;
    if (project->VariableArray && in.Column >= 0 && in.Column < project->ColumnCount)
      v = project->VariableArray[in.Column];
    double value = GetNetworkDataValue(project, net, row, in.Column);
    if (value == missing && v)
    {
      if (net->missingMode == 2)
        value = GetPnnSurrogateValue(project, net, row, v);
      // Tested again because the surrogate may be missing too, and other missing modes never look
      // for one.
      if (value == missing)
        value = net->columnMedians ? net->columnMedians[in.Column] : v->DefaultValue;
    }
    i = FillPnnVariableInputs(net, v, i, value, x);
  }
  if (weight)
    *weight = stored ? net->storedWeights[row] : project->GetCategoryRowWeight(row);
  if (target)
  {
    if (!stored)
      *target = project->GetTargetValue(row);
    else if (net->storedCategories)
      *target = net->storedCategories[row];
    else
      *target = project->TargetVariable ? stored[project->TargetVariable->Column] : 0;
  }
  return true;
}

// Fills x from first on for one variable and returns the next index to fill.
int FillPnnVariableInputs(const NetworkModel* net, const VarClass* v, int first, double value,
                          double* x)
{
  const ModelInput& in = net->inputs[first];
  if (in.CategoryCode < 0)
  {
    double centre, spread;
    if (net->columnMedians && net->columnSpreads)
    {
      centre = net->columnMedians[in.Column];
      spread = net->columnSpreads[in.Column];
    }
    else
    {
      centre = v ? v->DefaultValue : 0;
      spread = v ? v->Spread : 1;
    }
    // Written as a negation so that a NaN spread is replaced as well as a zero or negative one.
    if (!(spread > 0))
      spread = 1;
    x[first] = (value - centre) / spread;
    return first + 1;
  }
  const int category = static_cast<int>(value);
  int i = first;
  // Consecutive indicators of one column form the run. Codes 0, 1, 2 with value 1 give 0, 1, 0 and
  // return first + 3; a category without an indicator gives all zeros.
  for (; i < net->inputCount && net->inputs[i].Column == in.Column &&
         net->inputs[i].CategoryCode >= 0;
       i++)
    x[i] = net->inputs[i].CategoryCode == category ? 1.0 : 0.0;
  return i;
}

bool NetworkModel::BuildPnnRowCache()
{
  const int n = hasStoredData ? storedRowCount : (project ? project->RowCount : 0);
  free(rowInputs);
  free(rowWeights);
  free(rowTargets);
  // The extra element keeps the request above zero bytes, so null means failure even when there
  // are no rows.
  rowInputs = static_cast<double*>(malloc(sizeof(double) * (static_cast<size_t>(n) * inputCount + 1)));
  rowWeights = static_cast<double*>(malloc(sizeof(double) * (n + 1)));
  rowTargets = static_cast<double*>(malloc(sizeof(double) * (n + 1)));
  // Stays zero until every row is filled, so a failed allocation leaves no rows counted as cached.
  cachedRows = 0;
  if (!rowInputs || !rowWeights || !rowTargets)
    return false;
  const double missing = project->MissingValueCode;
  for (int r = 0; r < n; r++)
  {
    GetPnnInputVector(project, r, this, &rowWeights[r], rowInputs + static_cast<size_t>(r) * inputCount,
                      &rowTargets[r]);
    // A row that cannot be a neuron (no target, no weight) never is one;
    // keep its entries harmless.
    if (rowTargets[r] == missing || rowTargets[r] != rowTargets[r])
      rowTargets[r] = 0;
    // Only NaN differs from itself. A zero weight brings the row's kernel down to KernelFloor.
    if (rowWeights[r] == missing || rowWeights[r] != rowWeights[r])
      rowWeights[r] = 0;
  }
  cachedRows = n;
  return true;
}

// Leaves the sigmas in weights allocated. Clearing the pointers and counts makes a second call
// harmless, and clearing hasStoredData sends later reads back to the project's rows.
void NetworkModel::FreePnnData()
{
  free(columnMedians);
  free(columnSpreads);
  free(storedData);
  free(storedWeights);
  free(storedCategories);
  free(rowInputs);
  free(rowWeights);
  free(rowTargets);
  columnMedians = columnSpreads = storedData = storedWeights = rowInputs = rowWeights =
      rowTargets = nullptr;
  storedCategories = nullptr;
  hasStoredData = false;
  storedRowCount = cachedRows = 0;
}
