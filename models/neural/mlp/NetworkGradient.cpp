// The training objective of a perceptron (the weighted mean squared error
// over rows) and its gradient by back-propagation, with the numerical
// check by central differences.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/DataCache.h"
#include "foundation/WholeFileOutput.h"
#include "models/neural/common/GradientCheck.h"
#include "models/neural/common/NetworkModel.h"
#include "models/neural/mlp/MlpInputVector.h"
#include "project/ProjectClass.h"

namespace
{

// Holds the data cache's lock for one evaluation over many rows.
class EvaluationLock
{
public:
  // A null project or a project with no cache is accepted, and then nothing is locked.
  EvaluationLock(ProjectClass* project, const char* name) : cache(project ? project->Cache : nullptr)
  {
    if (cache)
      cache->Lock(name);
  }
  // Releasing in the destructor covers each way out of an evaluation, early returns included.
  ~EvaluationLock()
  {
    if (cache)
      cache->Unlock();
  }

private:
  DataCache* cache;
};

// The work buffers of an evaluation: the network's, made once when the
// network has none yet.
bool EnsureBuffers(NetworkModel* network)
{
  // One absent buffer is enough to prepare them again; the second layer's values are required just
  // when that layer has neurons.
  if (network->hidden1Values && network->inputScratch && network->outputScratch &&
      network->deltaScratch && network->delta2Scratch &&
      (network->hidden2Count < 1 || network->hidden2Values))
    return true;
  return network->PrepareMlpWorkBuffers();
}

} // namespace

// The stored delta is minus the derivative of the squared error, so everything propagated from it
// points downhill. Output 0.7 against target 0.9 adds 0.04 to the row error and stores +0.4,
// meaning the output should rise.
void NetworkModel::AccumulateErrorTerm(int k, const double* outputs, double target,
                                       double* rowError, double* outputDeltas) const
{
  const double d = outputs[k] - target;
  *rowError += d * d;
  outputDeltas[k] = -2 * d;
}

// The weighted mean squared error of weights w, or of the network's own weights when w is null. It
// returns 0 for no rows or when the buffers cannot be made, so a zero result does not by itself
// mean a perfect fit.
double NetworkModel::NeuralVariance(int n, const int* rows, const double* w)
{
  if (!w)
    w = weights;
  if (n <= 0 || !EnsureBuffers(this))
    return 0;
  EvaluationLock lock(project, "NeuralVariance");
  double* x = inputScratch;
  double* o = outputScratch;
  const int O = outputCount;
  double E = 0, W = 0;
  for (int i = 0; i < n; i++)
  {
    double rowWeight = 1, y = 0;
    GetMlpInputVector(project, rows[i], this, &rowWeight, x, &y);
    W += rowWeight;
    EvaluateAndCount(w, x, o);
    if (categoricalTarget)
    {
      const int c = static_cast<int>(y);
      for (int k = 0; k < O; k++)
      {
        // Category targets are 0.9 and 0.1 rather than 1 and 0. Outputs 0.8 and 0.3 for a row of
        // category 0 add 0.01 + 0.04, and the division by two outputs below gives 0.025.
        const double d = (k == c ? 0.9 : 0.1) - o[k];
        E += rowWeight * d * d;
      }
    }
    else
    {
      // The output is brought back to the target's own units before the comparison, so the result
      // is a variance in those units.
      const double d = UnscaleOutput(o[0]) - y;
      E += rowWeight * d * d;
    }
  }
  if (categoricalTarget)
    E /= O;
  if (W > 0)
    E /= W;
  return E;
}

namespace
{

// Back-propagation over the rows for NnGradient and its two other forms,
// which differ only in the name they lock the data cache under and in
// forming each output's squared error in place rather than through
// AccumulateErrorTerm (the same figures either way).
double BackPropagate(NetworkModel* net, const char* lockName, bool inlineErrorTerm, int n,
                     const int* rows, int count, const double* v, double* hidden2Deltas,
                     double* outputDeltas, double* G, double* squares)
{
  if (!v)
    v = net->weights;
  // NAN marks a failure here, unlike the 0 of NeuralVariance; the training loop tests its first
  // error for being finite.
  if (!EnsureBuffers(net))
    return NAN;
  ProjectClass* project = net->project;
  EvaluationLock lock(project, lockName);
  const int I = net->inputCount, H1 = net->hidden1Count, H2 = net->hidden2Count,
            O = net->outputCount;
  const bool twoLayers = net->hiddenLayers == 2 && H2 >= 1;
  double* x = net->inputScratch;
  double* o = net->outputScratch;
  // Buffers given by the caller are filled with the deltas of the last row, before the row weight
  // is applied.
  double* delta = outputDeltas ? outputDeltas : net->deltaScratch;
  double* d2 = hidden2Deltas ? hidden2Deltas : net->delta2Scratch;
  // The hidden-layer-1 error terms live in the training buffer when there
  // is one, else in a buffer made once for this call.
  std::vector<double> ownD1;
  double* d1 = net->deltas;
  if (!d1)
  {
    ownD1.assign(H1 + 1, 0.0);
    d1 = ownD1.data();
  }
  // A null G asks for the error alone. Otherwise G must span all the weights, because the loops
  // below add through the layer offsets while count bounds the clearing and the scaling.
  if (G)
    memset(G, 0, sizeof(double) * count);
  double E = 0, W = 0;
  for (int r = 0; r < n; r++)
  {
    double w = 1, y = 0;
    GetMlpInputVector(project, rows[r], net, &w, x, &y);
    W += w;
    // Besides the outputs, this leaves the hidden values of this row in the network, and the
    // backward pass below reads them.
    net->EvaluateAndCount(v, x, o);
    const double t = net->categoricalTarget ? y : net->GetScaledTarget(rows[r]);
    double e = 0;
    const int c = static_cast<int>(t);
    const int outputs = net->categoricalTarget ? O : 1;
    for (int k = 0; k < outputs; k++)
    {
      const double target = !net->categoricalTarget ? t : k == c ? 0.9 : 0.1;
      if (inlineErrorTerm)
      {
        const double d = o[k] - target;
        e += d * d;
        delta[k] = -2 * d;
      }
      else
        net->AccumulateErrorTerm(k, o, target, &e, delta);
    }
    // Carries the deltas back through the output activation. Softmax mixes the outputs and needs
    // its own form, a linear output has derivative one and is left alone, and the others take
    // their derivative from the output value.
    if (net->outputActivation == ACTIVATION_SOFTMAX)
    {
      // Through the softmax: d/dz_j = o_j (delta_j - sum_k o_k delta_k).
      double s = 0;
      for (int k = 0; k < O; k++)
        s += o[k] * delta[k];
      // The sum must be complete before any delta changes. Outputs 0.7 and 0.3 with deltas 0.4 and
      // -0.4 give s = 0.16 and new deltas 0.168 and -0.168.
      for (int k = 0; k < O; k++)
        delta[k] = o[k] * (delta[k] - s);
    }
    else if (net->outputActivation != ACTIVATION_LINEAR)
      for (int k = 0; k < O; k++)
        delta[k] *= ActivationDerivative(net->outputActivation, 0, o[k]);
    if (net->categoricalTarget)
      E += w * e;
    else
    {
      // For a continuous target E is measured in the target's own units, whereas the deltas came
      // from the scaled target, so E and G are on different scales.
      const double d = net->UnscaleOutput(o[0]) - y;
      E += w * d * d;
    }
    if (!G)
      continue;
    // The output neurons are fed by the last hidden layer, whichever that is.
    const double* hL = twoLayers ? net->hidden2Values : net->hidden1Values;
    const int HL = twoLayers ? H2 : H1;
    const double* h1 = net->hidden1Values;
    for (int k = 0; k < O; k++)
    {
      double* g = G + net->outputOffset + (size_t)k * (HL + 1);
      const double dk = delta[k] * w;
      for (int j = 0; j < HL; j++)
        g[j] += dk * hL[j];
      // The bias sits after the HL weights and its input is 1, so its share is the delta itself.
      g[HL] += dk;
    }
    // Describes the layer that hidden layer 1 feeds, so that one loop below serves networks with
    // one or two hidden layers.
    const double* next = delta;
    int nextCount = O;
    int nextOffset = net->outputOffset;
    if (twoLayers)
    {
      const double* h2 = net->hidden2Values;
      for (int j = 0; j < H2; j++)
      {
        double s = 0;
        for (int k = 0; k < O; k++)
          s += delta[k] * v[net->outputOffset + k * (H2 + 1) + j];
        // The derivative is taken from the neuron's value, so the weighted input sum need not be
        // stored.
        d2[j] = s * ActivationDerivative(net->hidden2Activation, 0, h2[j]);
        if (net->deltas)
          net->deltas[net->hidden2Offset + j] = d2[j];
        double* g = G + net->hidden2Offset + (size_t)j * (H1 + 1);
        const double dj = d2[j] * w;
        for (int i = 0; i < H1; i++)
          g[i] += dj * h1[i];
        g[H1] += dj;
      }
      next = d2;
      nextCount = H2;
      nextOffset = net->hidden2Offset;
    }
    for (int j = 0; j < H1; j++)
    {
      double s = 0;
      // Runs in the following layer are H1 + 1 long in both cases, since that layer's inputs are
      // the neurons of layer 1 plus a bias.
      for (int m = 0; m < nextCount; m++)
        s += next[m] * v[nextOffset + m * (H1 + 1) + j];
      d1[j] = s * ActivationDerivative(net->hidden1Activation, 0, h1[j]);
      double* g = G + (size_t)j * (I + 1);
      const double dj = d1[j] * w;
      for (int i = 0; i < I; i++)
        g[i] += dj * x[i];
      g[I] += dj;
    }
  }
  // A weight total of 20 with 2 outputs scales by 1/40. A zero total gives 0, which clears the
  // error and the gradient instead of dividing by zero.
  const double scale = W * O > 0 ? 1.0 / (W * O) : 0;
  E *= scale;
  if (G)
    for (int i = 0; i < count; i++)
    {
      G[i] *= scale;
      if (squares)
        squares[i] = G[i] * G[i];
    }
  return E;
}

} // namespace

double NnGradient(NetworkModel* net, int n, const int* rows, int count, const double* v,
                  double* hidden2Deltas, double* outputDeltas, double* G, double* squares)
{
  return BackPropagate(net, "NnGradient", false, n, rows, count, v, hidden2Deltas, outputDeltas,
                       G, squares);
}

double NnNewGradient(NetworkModel* net, int n, const int* rows, int count, const double* v,
                     double* hidden2Deltas, double* outputDeltas, double* G, double* squares)
{
  return BackPropagate(net, "NnNewGradient", true, n, rows, count, v, hidden2Deltas,
                       outputDeltas, G, squares);
}

double ComputeGradient(NetworkModel* net, int n, const int* rows, int count, const double* v,
                       double* hidden2Deltas, double* outputDeltas, double* G, double* squares)
{
  return BackPropagate(net, "ComputeGradient", false, n, rows, count, v, hidden2Deltas,
                       outputDeltas, G, squares);
}

// Central differences over the live weights, taken as down minus up so that the sign matches the
// descent direction of BackPropagate. For an error of w squared at w = 3 the result is -6. Each
// weight costs two passes over the rows.
double NetworkModel::NumericGradient(int n, const int* rows, int count, double* numeric,
                                     double* squares)
{
  const double h = 1e-6;
  for (int i = 0; i < count; i++)
  {
    const double keep = weights[i];
    weights[i] = keep - h;
    const double down = TrainingError(n, rows, weights);
    weights[i] = keep + h;
    const double up = TrainingError(n, rows, weights);
    // Restores the saved value, because subtracting h again could leave a rounding difference.
    weights[i] = keep;
    numeric[i] = (down - up) / (2 * h);
    if (squares)
      squares[i] = numeric[i] * numeric[i];
  }
  return NeuralVariance(n, rows, weights);
}

// Compares the analytic values with numerical ones at w, or at the network's own weights when w is
// null. A count of zero or less means all the weights.
double NetworkModel::GradientCheckError(int n, const int* rows, const double* analytic, int count,
                                        double* w)
{
  if (count <= 0)
    count = weightCount;
  double* source = w ? w : weights;
  std::vector<double> copy(source, source + weightCount);
  std::vector<double> numeric(count);
  double* saved = weights;
  // NumericGradient changes the member weights while it runs, so it is pointed at a copy and the
  // caller's array stays untouched. The pointer must be put back before the copy goes out of
  // scope.
  weights = copy.data();
  NumericGradient(n, rows, count, numeric.data(), nullptr);
  weights = saved;
  return GradientSquaredDifference(numeric.data(), analytic, count);
}

bool NetworkModel::WriteGradientCheck(const char* path, int n, const int* rows,
                                      const double* analytic)
{
  const int count = weightCount;
  std::vector<double> numeric(count);
  NumericGradient(n, rows, count, numeric.data(), nullptr);
  std::string text;
  auto block = [&](const char* heading, int first, int last) {
    text += heading;
    AppendGradientPairs(&text, numeric.data(), analytic, first, last);
  };
  // Output block, hidden-layer-2 block (empty with one hidden layer), then
  // hidden-layer-1 block.
  const bool two = hidden2Count >= 1 && hiddenLayers == 2;
  // The weights lie in the order hidden layer 1, hidden layer 2, output, so each block ends where
  // the next one starts and the output block runs to count.
  block("\n --- Output layer ---\n", outputOffset, count);
  block("\n --- Hidden layer 2 ---\n", two ? hidden2Offset : 0, two ? outputOffset : 0);
  block(" --- Hidden layer 1 ---\n", 0, two ? hidden2Offset : outputOffset);
  AppendGradientCosine(&text, numeric.data(), analytic, count);
  return WriteWholeFile(path, text.data(), text.size());
}
