// The network record: buffers, weight layout, activations with the shared
// logistic table, the forward pass, the choice of a category from the
// outputs, the target scaling and the starting weights.
#include "models/neural/common/NetworkModel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "foundation/MatrixHelpers.h"
#include "foundation/MersenneRandom.h"
#include "models/common/NeuralData.h"
#include "models/common/CategoryByCost.h"
#include "project/ProjectClass.h"
#include "project/StatusClass.h"

// Table steps per unit of x. Until InitLogisticTable has run, this and both tables are 0 and
// LogisticLookup returns 0 for any finite x, so the table must be filled before the first logistic
// evaluation.
double Logistic_factor = 0;
// The logistic curve at x = i / 9.9, that is from 0 to 10; Logistic_d holds the 99 differences
// between neighbours, used for interpolation.
double Logistic_f[100];
double Logistic_d[99];

namespace
{
std::once_flag LogisticOnce;

// Local buffers of the thread-safe predictors: on the stack up to this
// many values, on the heap beyond.
const int LocalValues = 600;

// One layer: out[j] = activation(run j . in) for n neurons of m inputs
// (the bias included in m).
void ForwardLayer(const double* w, const double* in, int m, int n, int code, double* out)
{
  // Each neuron's m weights lie next to each other, so neuron j starts at j * m.
  for (int j = 0; j < n; j++)
    out[j] = ApplyActivation(DotProductFourLanes(in, w + (size_t)j * m, m), code);
}
} // namespace

void InitLogisticTable()
{
  // Several threads may call this at once; each returns only when the table is complete.
  std::call_once(LogisticOnce, [] {
    for (int i = 0; i < 100; i++)
      Logistic_f[i] = 1.0 / (1.0 + exp(-i / 9.9));
    for (int i = 0; i < 99; i++)
      Logistic_d[i] = Logistic_f[i + 1] - Logistic_f[i];
    Logistic_factor = 9.9;
  });
}

// Interpolates linearly in a table of the positive half and gets the negative half from f(-x) = 1
// - f(x). For x = 1, s is 9.9, so the result is Logistic_f[9] + 0.9 * Logistic_d[9]. From |x| = 10
// on it stays at about 0.99995 or 0.00005.
double LogisticLookup(double x)
{
  const double s = x * Logistic_factor;
  double t = s >= 0 ? (s < 100 ? s : 100) : (-s < 100 ? -s : 100);
  if (t != t)
    return x; // NaN stays NaN
  const int i = static_cast<int>(t);
  const double f = i >= 99 ? Logistic_f[99] : Logistic_f[i] + (t - i) * Logistic_d[i];
  return s >= 0 ? f : 1.0 - f;
}

// Takes the logistic output y, not its input.
double LogisticSlope(double y)
{
  return y * (1 - y);
}

// e^450 is about 1e195, so a large x can't overflow to infinity.
double CappedExp(double x)
{
  return exp(x < 450 ? x : 450);
}

double ApplyActivation(double x, int code)
{
  switch (code)
  {
  case ACTIVATION_LINEAR:
    return x;
  case ACTIVATION_LOGISTIC:
    return LogisticLookup(x);
  // Only the exponential: ForwardThrough divides by the sum over the outputs. The cap of 400 keeps
  // each term near 5e173 at most, so that sum stays finite.
  case ACTIVATION_SOFTMAX:
    return exp(x < 400 ? x : 400);
  case ACTIVATION_LEAKY_RELU:
    return x > 0 ? x : 0.01 * x;
  case ACTIVATION_SMOOTH_RELU:
    return log1p(exp(x < 400 ? x : 400));
  default:
    return x;
  }
}

const char* ActivationName(int code)
{
  switch (code)
  {
  case ACTIVATION_LINEAR:
    return "Linear";
  case ACTIVATION_LOGISTIC:
    return "Logistic";
  case ACTIVATION_SOFTMAX:
    return "Softmax";
  case ACTIVATION_LEAKY_RELU:
    return "Leaky ReLU";
  case ACTIVATION_SMOOTH_RELU:
    return "Smooth ReLU";
  default:
    return "";
  }
}

// Works from the output y, so callers needn't keep the neuron's input sum. The target t matters
// only for softmax.
double ActivationDerivative(int code, double t, double y)
{
  switch (code)
  {
  case ACTIVATION_LOGISTIC:
    return LogisticSlope(y);
  // Not a slope but the error term: the derivative of cross-entropy with respect to the output's
  // input sum.
  case ACTIVATION_SOFTMAX:
    return y - t;
  // Leaky ReLU keeps the sign of its input, so y > 0 tells which branch was used.
  case ACTIVATION_LEAKY_RELU:
    return y > 0 ? 1 : 0.01;
  case ACTIVATION_SMOOTH_RELU:
    // y = ln(1 + e^x): dy/dx = 1 - e^-y.
    return 1 - exp(-y);
  default:
    return 1;
  }
}

// ---- Lifecycle

void NetworkModel::Init(ProjectClass* owner)
{
  // Back to a fresh record (the destructor frees every buffer).
  this->~NetworkModel();
  // Everything set or allocated before Init is lost, so counts, kind and weights have to be set up
  // after it.
  new (this) NetworkModel();
  project = owner;
  if (owner)
  {
    hidden1Activation = owner->MlpHiddenActivation;
    hidden2Activation = owner->MlpLayer2Activation;
    outputActivation = owner->MlpOutputActivation;
    sigmaMode = owner->PnnSigmaType;
    kernelType = owner->PnnKernel;
    trainingMethod = owner->MlpStartMethod;
    convergenceTries = owner->MlpConvergenceTries;
    missingMode = owner->MlpMissingValues;
    categoricalTarget = owner->TargetIsCategorical;
    if (owner->TargetVariable)
    {
      targetLow = owner->TargetVariable->RangeLow;
      targetHigh = owner->TargetVariable->RangeHigh;
    }
  }
  // Starting sizes. AllocWeights and RandomizeWeights go by hidden2Count alone, while
  // ForwardThrough also asks for hiddenLayers == 2. The two must agree before weights are
  // allocated: a network with one hidden layer needs hidden2Count 0.
  hiddenLayers = 1;
  hidden1Count = 6;
  hidden2Count = 2;
}

// The pointers are cleared after freeing, so calling this twice does no harm.
void NetworkModel::Free()
{
  free(weights);
  free(inputs);
  free(classWeights);
  weights = nullptr;
  inputs = nullptr;
  classWeights = nullptr;
  FreeTrainingBuffers();
  FreePnnData();
}

// Lays out all weights in one array, layer after layer, each neuron with its input weights
// followed by its bias. With 3 inputs, 4 and 2 hidden neurons and 1 output, the second layer
// starts at 4 * 4 = 16, the output at 16 + 2 * 5 = 26, and the total is 26 + 3 = 29. Existing
// weights are discarded.
bool NetworkModel::AllocWeights()
{
  const int I = inputCount, H1 = hidden1Count, H2 = hidden2Count, O = outputCount;
  hidden1Offset = 0;
  if (H2 >= 1)
  {
    hidden2Offset = H1 * (I + 1);
    outputOffset = hidden2Offset + H2 * (H1 + 1);
    weightCount = outputOffset + O * (H2 + 1);
  }
  else
  {
    hidden2Offset = 0;
    outputOffset = H1 * (I + 1);
    weightCount = outputOffset + O * (H1 + 1);
  }
  free(weights);
  // calloc of zero elements may return null, which would look like a failure, so at least one is
  // requested.
  weights = static_cast<double*>(calloc(weightCount > 0 ? weightCount : 1, sizeof(double)));
  return weights != nullptr;
}

// Sizes both arrays by weightCount, so AllocWeights has to come first. Either both arrays exist
// afterwards or neither does.
bool NetworkModel::AllocTrainingBuffers()
{
  free(gradient);
  free(deltas);
  gradient = static_cast<double*>(calloc(weightCount > 0 ? weightCount : 1, sizeof(double)));
  deltas = gradient ? static_cast<double*>(calloc(weightCount > 0 ? weightCount : 1, sizeof(double)))
                    : nullptr;
  if (!deltas)
  {
    free(gradient);
    gradient = nullptr;
    return false;
  }
  return kind == 1 && PrepareMlpWorkBuffers();
}

void NetworkModel::FreeTrainingBuffers()
{
  FreeWorkBuffers();
  free(gradient);
  free(deltas);
  gradient = deltas = nullptr;
}

bool NetworkModel::PrepareMlpWorkBuffers()
{
  FreeWorkBuffers();
  const int wide = (inputCount > outputCount ? inputCount : outputCount) + 2;
  // The spare places hold the bias input, which ForwardThrough writes just after the last neuron.
  hidden1Values = static_cast<double*>(calloc(hidden1Count + 2, sizeof(double)));
  hidden2Values = hidden2Count >= 1 ? static_cast<double*>(calloc(hidden2Count + 2, sizeof(double)))
                                    : nullptr;
  inputScratch = static_cast<double*>(calloc(wide, sizeof(double)));
  outputScratch = static_cast<double*>(calloc(outputCount + 2, sizeof(double)));
  deltaScratch = static_cast<double*>(calloc(outputCount + 2, sizeof(double)));
  delta2Scratch = static_cast<double*>(calloc(hidden2Count + 2, sizeof(double)));
  // A null hidden2Values is an error only if there is a second hidden layer.
  return hidden1Values && (hidden2Count < 1 || hidden2Values) && inputScratch && outputScratch &&
         deltaScratch && delta2Scratch;
}

bool NetworkModel::PrepareWorkBuffers()
{
  if (kind == 1)
    return PrepareMlpWorkBuffers();
  // Kind 2 needs no work buffers here; unknown kinds are refused.
  return kind == 2;
}

void NetworkModel::FreeWorkBuffers()
{
  free(hidden1Values);
  free(hidden2Values);
  free(inputScratch);
  free(outputScratch);
  free(deltaScratch);
  free(delta2Scratch);
  hidden1Values = hidden2Values = inputScratch = outputScratch = deltaScratch = delta2Scratch =
      nullptr;
}

void NetworkModel::SetAllWeights()
{
  for (int i = 0; i < weightCount; i++)
    weights[i] = 0.5;
}

// Nguyen-Widrow start: each neuron gets a random direction scaled to length beta and a bias within
// plus or minus beta. With 6 hidden neurons and 3 inputs, beta is 0.7 * 6^(1/3), about 1.27.
// Changing the order of the random draws changes the weights a given seed produces.
void NetworkModel::RandomizeWeights(MersenneRandom& random)
{
  const int layers = hidden2Count >= 1 ? 3 : 2;
  int offset = 0;
  for (int layer = 0; layer < layers; layer++)
  {
    int n, m, N;
    if (layer == 0)
    {
      n = hidden1Count;
      m = inputCount;
      N = hidden1Count;
    }
    else if (layer == 1 && layers == 3)
    {
      n = hidden2Count;
      m = hidden1Count;
      N = hidden2Count;
    }
    else
    {
      n = outputCount;
      m = layers == 3 ? hidden2Count : hidden1Count;
      // With N = 1 the output layer's beta is 0.7 whatever its size.
      N = 1;
    }
    const double beta = 0.7 * pow(static_cast<double>(N), 1.0 / (m > 0 ? m : 1));
    for (int j = 0; j < n; j++)
    {
      double* run = weights + offset + (size_t)j * (m + 1);
      double length = 0;
      for (int i = 0; i < m; i++)
      {
        run[i] = 2 * random.NextDouble() - 1;
        length += run[i] * run[i];
      }
      length = sqrt(length);
      for (int i = 0; i < m; i++)
        run[i] = length > 0 ? run[i] / length * beta : 0;
      run[m] = beta * (2 * random.NextDouble() - 1);
    }
    // Steps over the layers in the order AllocWeights laid them out; the two must change together.
    offset += n * (m + 1);
  }
}

// ---- Evaluation

void NetworkModel::ForwardThrough(const double* w, const double* x, double* h1, double* h2,
                                  double* outputs, bool zeroSumKept) const
{
  // x must hold I + 1 values with the bias input last, since that slot is read but not set here.
  // h1 and h2 need one place more than their layers have neurons.
  const int I = inputCount, H1 = hidden1Count, H2 = hidden2Count, O = outputCount;
  ForwardLayer(w + hidden1Offset, x, I + 1, H1, hidden1Activation, h1);
  h1[H1] = 1.0;
  const double* last = h1;
  int lastCount = H1;
  if (hiddenLayers == 2 && H2 >= 1 && h2)
  {
    ForwardLayer(w + hidden2Offset, h1, H1 + 1, H2, hidden2Activation, h2);
    h2[H2] = 1.0;
    last = h2;
    lastCount = H2;
  }
  ForwardLayer(w + outputOffset, last, lastCount + 1, O, outputActivation, outputs);
  // The softmax terms become shares of their sum: 2 and 6 turn into 0.25 and 0.75.
  if (outputActivation != ACTIVATION_SOFTMAX)
    return;
  double sum = 0;
  for (int k = 0; k < O; k++)
    sum += outputs[k];
  // Training divides a zero sum by 1; prediction leaves a sum of 0 or less
  // as it is.
  if (zeroSumKept && !(sum > 0))
    return;
  if (sum == 0)
    sum = 1;
  for (int k = 0; k < O; k++)
    outputs[k] /= sum;
}

// Uses the record's own work buffers, so they must be prepared first and two threads can't share
// one record here; ForwardLocal is the version for that. A continuous result is still in the
// scaled range of GetScaledTarget.
double NetworkModel::Forward(const double* w, const double* x, double* outputs)
{
  ForwardThrough(w, x, hidden1Values, hidden2Values, outputs, false);
  return ProcessOutputs(outputs, nullptr);
}

double NetworkModel::Evaluate(const double* w, const double* x, double* outputs)
{
  return kind == 1 ? Forward(w, x, outputs) : 0;
}

double NetworkModel::EvaluateAndCount(const double* w, const double* x, double* outputs)
{
  double result = Evaluate(w, x, outputs);
  evaluationCount++;
  // Each evaluation is counted, but the second argument is true only on every 1024th.
  if (ReportsStatus())
    project->AddStatusEvaluations(1, (evaluationCount & 1023) == 0);
  return result;
}

// Returns the first output for a continuous target, otherwise a category index, and fills
// probabilities if given.
double NetworkModel::ProcessOutputs(const double* outputs, double* probabilities)
{
  if (!categoricalTarget)
    return outputs[0];
  const int O = outputCount;
  double local[LocalValues];
  double* p = probabilities;
  double* heap = nullptr;
  if (!p)
  {
    p = O <= LocalValues ? local : (heap = static_cast<double*>(malloc(sizeof(double) * O)));
    if (!p)
      return 0;
  }
  if (outputActivation != ACTIVATION_SOFTMAX)
  {
    double sum = 0;
    for (int k = 0; k < O; k++)
    {
      // Outputs are limited to 0.1..0.9 and then divided by their sum: 0.95, 0.3 and -0.2 become
      // 0.9, 0.3 and 0.1, then about 0.69, 0.23 and 0.08. The lower limit also keeps the sum above
      // zero.
      double c = outputs[k] < 0.1 ? 0.1 : (outputs[k] > 0.9 ? 0.9 : outputs[k]);
      // NaN fails both comparisons above and would spoil the sum, so it is treated as the lowest
      // value.
      if (outputs[k] != outputs[k])
        c = 0.1;
      p[k] = c;
      sum += c;
    }
    for (int k = 0; k < O; k++)
      p[k] /= sum;
  }
  else
    for (int k = 0; k < O; k++)
      p[k] = outputs[k];
  int category = 0;
  // Without a project there are no costs, so the largest probability wins, the first one on a tie.
  if (project)
    category = ChooseCategoryByCost(project, p, O);
  else
    for (int k = 1; k < O; k++)
      if (p[k] > p[category])
        category = k;
  free(heap);
  return category;
}

// Keeps the hidden values in local buffers and leaves the record unchanged, so threads can predict
// with one network together. Returns false, with outputs unset, when memory runs out.
bool NetworkModel::ForwardLocal(const double* x, double* outputs) const
{
  const int H1 = hidden1Count, H2 = hidden2Count;
  double local1[LocalValues], local2[LocalValues];
  double* h1 = H1 + 1 <= LocalValues ? local1 : static_cast<double*>(malloc(sizeof(double) * (H1 + 1)));
  double* h2 = H2 + 1 <= LocalValues ? local2 : static_cast<double*>(malloc(sizeof(double) * (H2 + 1)));
  const bool ok = h1 && h2;
  if (ok)
    ForwardThrough(weights, x, h1, h2, outputs, true);
  if (h1 != local1)
    free(h1);
  if (h2 != local2)
    free(h2);
  return ok;
}

int NetworkModel::PredictMlpCategory(const double* x, double* probabilities) const
{
  double local[LocalValues];
  double* out = outputCount <= LocalValues ? local
                                           : static_cast<double*>(malloc(sizeof(double) * outputCount));
  int category = 0;
  // The cast is needed because ProcessOutputs isn't declared const, though it changes no member.
  // If the forward pass fails, category 0 is returned and probabilities stays unfilled.
  if (out && ForwardLocal(x, out))
    category = static_cast<int>(const_cast<NetworkModel*>(this)->ProcessOutputs(out, probabilities));
  if (out != local)
    free(out);
  return category;
}

double NetworkModel::PredictMlpValue(const double* x) const
{
  double out[LocalValues];
  if (!ForwardLocal(x, out))
    return project ? project->MissingValueCode : -1e35;
  return UnscaleOutput(out[0]);
}

// ---- Targets

double NetworkModel::GetTargetValue(int row)
{
  return project->GetTargetValue(row);
}

// Maps the target range to 0.1..0.9, clear of the ends a logistic output only approaches. In a
// range of 0 to 100, 25 becomes 0.1 + 0.8 * 0.25 = 0.3. Values outside the range are clipped, and
// a range without width gives 0.5.
double NetworkModel::GetScaledTarget(int row)
{
  const double y = GetTargetValue(row);
  if (categoricalTarget)
    return y;
  double c = targetHigh > targetLow ? (y - targetLow) / (targetHigh - targetLow) : 0.5;
  c = c < 0 ? 0 : (c > 1 ? 1 : c);
  return 0.1 + 0.8 * c;
}

double NetworkModel::UnscaleOutput(double output) const
{
  // Inverse of GetScaledTarget, 1.25 being 1 / 0.8: in a range of 0 to 100, 0.3 gives 25 again.
  // Nothing is clipped, so an output of 1.0 gives 112.5.
  return targetLow + (output - 0.1) * 1.25 * (targetHigh - targetLow);
}

bool NetworkModel::Stopped() const
{
  return project && project->Status && project->Status->IsStopped();
}

double GetNetworkDataValue(ProjectClass* project, const NetworkModel* network, int row,
                           int column)
{
  // Stored data lies row by row with columnCount values each; widening row first keeps the product
  // from overflowing int on large tables.
  if (network->hasStoredData)
    return network->storedData[static_cast<size_t>(row) * network->columnCount + column];
  return NeuralDataValue(project, row, column);
}
