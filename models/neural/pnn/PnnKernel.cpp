// PNN/GRNN evaluation: every neuron row adds a kernel of its scaled
// distance from the input vector; a PNN sums the kernels by category, a GRNN
// averages the targets. The sums run over fixed blocks of neuron rows that
// are added in block order, so the result is the same whether the blocks run
// on one thread or on the evaluation workers.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/Config.h"
#include "foundation/NamedLock.h"
#include "foundation/StaticObjects.h"
#include "foundation/ThreadPool.h"
#include "models/neural/common/NetworkModel.h"
#include "models/neural/pnn/PnnNetwork.h"
#include "project/ProjectClass.h"

namespace
{
// Guards PNN/GRNN trial evaluation.
NamedLock PnnLock;
} // namespace

namespace
{

// Neuron rows per block of the kernel sums.
const int BlockRows = 24;
// Floors that keep the sums positive and the divisions finite.
const double KernelFloor = 1e-180;
const double ProductFloor = 9.999999999999999e-191;
const double SumFloor = 1e-190;

// The evaluation workers of the running build, guarded by PnnLock.
int PnnThreadCount = 1;
ThreadPool* PnnThreadPool = nullptr;
int PnnTrialsInProgress = 0;

// One evaluation split into blocks.
struct PnnTrialWork
{
  const NetworkModel* network;
  const double* sigmas;
  const double* x;
  const int* rows;   // neuron rows, ascending
  int rowCount;
  int blockCount;
  int width;         // sums per block: outputCount + 1 (the kernel total last)
  double* blockSums; // blockCount x width
  int workers;
};

// The kernel value of one neuron row (row weight applied, floored).
inline double NeuronKernel(const NetworkModel* net, const double* sigmas, const double* x, int r)
{
  const int I = net->inputCount;
  const double* t = net->rowInputs + static_cast<size_t>(r) * I;
  double d = 0;
  if (net->sigmaMode == 2)
  {
    for (int j = 0; j < I; j++)
    {
      const double q = (x[j] - t[j]) / sigmas[j];
      d += q * q;
    }
  }
  else if (net->sigmaMode == 4)
  {
    const double* s = sigmas + static_cast<int>(net->rowTargets[r]) * I;
    for (int j = 0; j < I; j++)
    {
      const double q = (x[j] - t[j]) / s[j];
      d += q * q;
    }
  }
  else
  {
    const double s = sigmas[0];
    for (int j = 0; j < I; j++)
    {
      const double q = (x[j] - t[j]) / s;
      d += q * q;
    }
  }
  const double K = net->kernelType == 2 ? 1.0 / (1.0 + d) : exp(-d);
  const double v = K * net->rowWeights[r];
  return v < KernelFloor ? KernelFloor : v;
}

// The sums of one block of neuron rows, added up in locals and stored once:
// blocks of different workers lie side by side in one array, and running
// sums kept there would bounce its cache lines between the workers.
void SumBlock(const PnnTrialWork& work, int block)
{
  const NetworkModel* net = work.network;
  double* sums = work.blockSums + static_cast<size_t>(block) * work.width;
  const int first = block * BlockRows;
  const int last = first + BlockRows < work.rowCount ? first + BlockRows : work.rowCount;
  const int totalAt = work.width - 1;
  if (!net->categoricalTarget)
  {
    double weighted = 0, total = 0;
    for (int i = first; i < last; i++)
    {
      const int r = work.rows[i];
      const double v = NeuronKernel(net, work.sigmas, work.x, r);
      weighted += v * net->rowTargets[r];
      total += v;
    }
    sums[0] = weighted;
    sums[totalAt] = total;
    return;
  }
  const int LocalWidth = 32;
  double local[LocalWidth];
  double* into = work.width <= LocalWidth ? local : sums;
  for (int k = 0; k < work.width; k++)
    into[k] = 0;
  for (int i = first; i < last; i++)
  {
    const int r = work.rows[i];
    const double v = NeuronKernel(net, work.sigmas, work.x, r);
    into[static_cast<int>(net->rowTargets[r])] += v;
    into[totalAt] += v;
  }
  if (into == local)
    for (int k = 0; k < work.width; k++)
      sums[k] = local[k];
}

// Worker index sums one contiguous run of blocks, so each worker writes
// its own part of the block array.
int PnnWorkerEntry(void* data, int index)
{
  const PnnTrialWork& work = *static_cast<PnnTrialWork*>(data);
  const int first = static_cast<int>(static_cast<long long>(work.blockCount) * index / work.workers);
  const int last =
      static_cast<int>(static_cast<long long>(work.blockCount) * (index + 1) / work.workers);
  for (int b = first; b < last; b++)
    SumBlock(work, b);
  return 0;
}

// The neuron rows of a set, ascending.
void ListRows(const BitSet* set, std::vector<int>& rows, int limit)
{
  rows.clear();
  for (int r = set->NextSetBit(-1); r >= 0 && r < limit; r = set->NextSetBit(r))
    rows.push_back(r);
}

// The kernel sums of the neuron rows listed, without the one at position
// skip (-1: none), in blocks of BlockRows of what remains, each block summed
// on its own and the blocks added in order: the same figures as the blocks
// of PnnTrial give for the list without that row.
void SumNeuronsSerially(const NetworkModel* net, const double* sigmas, const double* x,
                        const std::vector<int>& rows, int skip, int width, double* sums)
{
  const int count = static_cast<int>(rows.size()) - (skip >= 0 ? 1 : 0);
  const int totalAt = width - 1;
  const int LocalWidth = 32;
  double local[LocalWidth];
  std::vector<double> wide;
  double* block = local;
  if (width > LocalWidth)
  {
    wide.resize(width);
    block = wide.data();
  }
  for (int k = 0; k < width; k++)
    sums[k] = 0;
  for (int first = 0; first < count; first += BlockRows)
  {
    const int last = first + BlockRows < count ? first + BlockRows : count;
    for (int k = 0; k < width; k++)
      block[k] = 0;
    for (int i = first; i < last; i++)
    {
      const int r = rows[skip >= 0 && i >= skip ? i + 1 : i];
      const double v = NeuronKernel(net, sigmas, x, r);
      if (net->categoricalTarget)
        block[static_cast<int>(net->rowTargets[r])] += v;
      else
        block[0] += v * net->rowTargets[r];
      block[totalAt] += v;
    }
    for (int k = 0; k < width; k++)
      sums[k] += block[k];
  }
}

// The category of the largest probability (the lowest on ties), or the
// threshold rule of two categories.
int ChooseCategory(const NetworkModel* net, const double* p)
{
  const ProjectClass* project = net->project;
  if (net->outputCount == 2 && project && project->MisclassificationMode >= 3 &&
      project->MisclassificationMode <= 6)
    return p[0] >= project->FirstCategoryThreshold ? 0 : 1;
  int best = 0;
  for (int k = 1; k < net->outputCount; k++)
    if (p[k] > p[best])
      best = k;
  return best;
}

// Turns the category kernel sums into probabilities: the per-category sigma
// product divides each sum (kind 4), the class weight multiplies it. A
// product too small for a double is handled in logarithms, so the
// probabilities stay meaningful.
void FinishProbabilities(const NetworkModel* net, const double* sigmas, double* out)
{
  const int K = net->outputCount, I = net->inputCount;
  bool underflow = false;
  if (net->sigmaMode == 4)
  {
    for (int k = 0; k < K && !underflow; k++)
    {
      double product = 1;
      for (int j = 0; j < I; j++)
        product *= sigmas[k * I + j];
      if (product < ProductFloor)
        underflow = true;
    }
  }
  if (!underflow)
  {
    double S = 0;
    for (int k = 0; k < K; k++)
    {
      if (net->sigmaMode == 4)
      {
        double product = 1;
        for (int j = 0; j < I; j++)
          product *= sigmas[k * I + j];
        out[k] /= product;
      }
      out[k] *= net->classWeights ? net->classWeights[k] : 1.0;
      S += out[k];
    }
    if (S < SumFloor)
      S = SumFloor;
    for (int k = 0; k < K; k++)
      out[k] /= S;
    return;
  }
  double top = -HUGE_VAL;
  for (int k = 0; k < K; k++)
  {
    double logTerm = -HUGE_VAL;
    const double w = net->classWeights ? net->classWeights[k] : 1.0;
    if (out[k] > 0 && w > 0)
    {
      logTerm = log(out[k]) + log(w);
      for (int j = 0; j < I; j++)
        logTerm -= log(sigmas[k * I + j]);
    }
    out[k] = logTerm;
    if (logTerm > top)
      top = logTerm;
  }
  double S = 0;
  for (int k = 0; k < K; k++)
  {
    out[k] = top == -HUGE_VAL ? 0 : exp(out[k] - top);
    S += out[k];
  }
  for (int k = 0; k < K; k++)
    out[k] = S > 0 ? out[k] / S : 0;
}

// Counts one evaluation (status only on the analysis thread).
void CountEvaluation(NetworkModel* net)
{
  PnnLock.Enter("TrialExit");
  net->evaluationCount++;
  PnnLock.Leave();
  if (net->ReportsStatus())
    net->project->AddStatusEvaluations(1, true);
}

// The outputs of one evaluation from its kernel sums (the category kernel
// sums or the weighted target sum, then the kernel total); the predicted
// category (0 for a GRNN).
int FinishTrial(const NetworkModel* net, const double* sigmas, const double* sums,
                double* outputs)
{
  if (!net->categoricalTarget)
  {
    // The weighted mean target; the floored kernels keep the total
    // positive, so a row far from every neuron predicts their mean target.
    outputs[0] = sums[1] > 0 ? sums[0] / sums[1] : 0;
    return 0;
  }
  for (int k = 0; k < net->outputCount; k++)
    outputs[k] = sums[k];
  FinishProbabilities(net, sigmas, outputs);
  return ChooseCategory(net, outputs);
}

// One leave-one-out pass split by rows: each worker claims the next row
// and evaluates it on its own thread, so the pass starts and waits for the
// workers once, not once per row.
struct LeaveOneOutWork
{
  const NetworkModel* network;
  const double* sigmas;
  std::vector<int> neurons;       // neuron rows, ascending
  const std::vector<int>* rows;   // rows to evaluate
  std::vector<int> skips;         // position of each row among the neurons, or -1
  double* outputs;                // rows x outputs
  int* categories;
  char* done;
  int width;
  std::atomic<int> next{0};
};

int LeaveOneOutWorker(void* data, int)
{
  LeaveOneOutWork& work = *static_cast<LeaveOneOutWork*>(data);
  const NetworkModel* net = work.network;
  const int K = net->outputCount > 0 ? net->outputCount : 1;
  std::vector<double> sums(work.width);
  for (;;)
  {
    const int i = work.next++;
    if (i >= static_cast<int>(work.rows->size()) || net->Stopped())
      break;
    const int r = (*work.rows)[i];
    const double* x = net->rowInputs + static_cast<size_t>(r) * net->inputCount;
    SumNeuronsSerially(net, work.sigmas, x, work.neurons, work.skips[i], work.width, sums.data());
    work.categories[i] = FinishTrial(net, work.sigmas, sums.data(), work.outputs + static_cast<size_t>(i) * K);
    work.done[i] = 1;
  }
  return 0;
}

} // namespace

bool NetworkModel::PnnLeaveOneOutParallel(const double* sigmas, const BitSet* neurons,
                                          const std::vector<int>& rows, double* outputs,
                                          int* categories, char* done)
{
  bool parallel;
  PnnLock.Enter("LeaveOneOutEntry");
  parallel = PnnTrialsInProgress == 0 && PnnThreadCount > 1 && PnnThreadPool &&
             static_cast<int>(rows.size()) >= 2 * PnnThreadCount;
  if (parallel)
    PnnTrialsInProgress++;
  PnnLock.Leave();
  if (!parallel)
    return false;
  LeaveOneOutWork work;
  work.network = this;
  work.sigmas = sigmas;
  ListRows(neurons, work.neurons, PnnRowCount());
  work.rows = &rows;
  work.skips.resize(rows.size());
  for (size_t i = 0; i < rows.size(); i++)
  {
    auto at = std::lower_bound(work.neurons.begin(), work.neurons.end(), rows[i]);
    work.skips[i] = at != work.neurons.end() && *at == rows[i]
                        ? static_cast<int>(at - work.neurons.begin())
                        : -1;
    done[i] = 0;
  }
  work.outputs = outputs;
  work.categories = categories;
  work.done = done;
  work.width = (categoricalTarget ? (outputCount > 0 ? outputCount : 1) : 1) + 1;
  PnnThreadPool->SetWorkFunction(LeaveOneOutWorker);
  PnnThreadPool->StartAll(&work, 0, true);
  PnnThreadPool->WaitAll();
  int evaluated = 0;
  for (size_t i = 0; i < rows.size(); i++)
    evaluated += done[i] ? 1 : 0;
  PnnLock.Enter("LeaveOneOutExit");
  PnnTrialsInProgress--;
  evaluationCount += evaluated;
  PnnLock.Leave();
  // The waiting thread reports the workers' evaluations.
  if (ReportsStatus() && evaluated > 0)
    project->AddStatusEvaluations(evaluated, true);
  return true;
}

void SetupPnnWorkers(int trainingRowCount)
{
  ReleasePnnWorkers();
  const int setting = GlobalConfig.MaxThreads;
  if (setting < 2)
    return;
  int count = trainingRowCount / 50;
  if (count < 1)
    count = 1;
  if (count > setting)
    count = setting;
  if (count > MostWorkerThreads)
    count = MostWorkerThreads;
  if (count < 2)
    return;
  ThreadPool* pool = new (std::nothrow) ThreadPool;
  if (!pool)
    return;
  const int made = pool->Create(count, nullptr, GlobalConfig.GetExecutionPriority());
  if (made < 2)
  {
    delete pool;
    return;
  }
  PnnLock.Enter("SetupWorkers");
  PnnThreadPool = pool;
  PnnThreadCount = made;
  PnnLock.Leave();
}

void ReleasePnnWorkers()
{
  ThreadPool* pool;
  PnnLock.Enter("ReleaseWorkers");
  pool = PnnThreadPool;
  PnnThreadPool = nullptr;
  PnnThreadCount = 1;
  PnnLock.Leave();
  if (pool)
  {
    pool->StopAll(true);
    delete pool;
  }
}

int NetworkModel::PnnTrial(const double* sigmas, const double* x, const BitSet* neurons,
                           double* outputs, bool allowParallel)
{
  if (!sigmas)
    sigmas = weights;
  if (!neurons)
    neurons = &trainingRows;
  const int K = outputCount > 0 ? outputCount : 1;
  std::vector<double> local;
  if (!outputs)
  {
    local.assign(K, 0.0);
    outputs = local.data();
  }
  bool parallel;
  PnnLock.Enter("TrialEntry");
  parallel = allowParallel && PnnTrialsInProgress == 0 && PnnThreadCount > 1 && PnnThreadPool;
  PnnTrialsInProgress++;
  PnnLock.Leave();
  std::vector<int> rows;
  ListRows(neurons, rows, PnnRowCount());
  PnnTrialWork work;
  work.network = this;
  work.sigmas = sigmas;
  work.x = x;
  work.rows = rows.data();
  work.rowCount = static_cast<int>(rows.size());
  work.blockCount = (work.rowCount + BlockRows - 1) / BlockRows;
  work.width = (categoricalTarget ? K : 1) + 1;
  std::vector<double> blockSums(static_cast<size_t>(work.blockCount > 0 ? work.blockCount : 1) *
                                work.width);
  work.blockSums = blockSums.data();
  work.workers = 1;
  // Workers pay only when each gets a few blocks.
  if (parallel && work.blockCount >= 2 * PnnThreadCount)
  {
    work.workers = PnnThreadCount;
    PnnThreadPool->SetWorkFunction(PnnWorkerEntry);
    PnnThreadPool->StartAll(&work, 0, true);
    PnnThreadPool->WaitAll();
  }
  else
    PnnWorkerEntry(&work, 0);

  // The block sums in block order.
  std::vector<double> sums(work.width, 0.0);
  for (int b = 0; b < work.blockCount; b++)
    for (int k = 0; k < work.width; k++)
      sums[k] += work.blockSums[static_cast<size_t>(b) * work.width + k];
  const int result = FinishTrial(this, sigmas, sums.data(), outputs);
  PnnLock.Enter("TrialExit");
  PnnTrialsInProgress--;
  PnnLock.Leave();
  CountEvaluation(this);
  return result;
}

int NetworkModel::PnnTrialDeriv(const double* sigmas, const double* x, const BitSet* neurons,
                                int trueCategory, double trueValue, double* first,
                                double* second, double* outputs)
{
  if (!sigmas)
    sigmas = weights;
  switch (sigmaMode)
  {
  case 1:
  {
    const int result = PnnTrial(sigmas, x, neurons, outputs, true);
    if (first)
      first[0] = 0;
    if (second)
      second[0] = 0;
    return result;
  }
  case 2:
    return PnnTrialDerivVarSigma(sigmas, x, neurons, trueCategory, trueValue, first, second,
                                 outputs);
  case 4:
    return PnnTrialDerivClassSigma(sigmas, x, neurons, trueCategory, first, second, outputs);
  default:
    return 0;
  }
}

int NetworkModel::PnnTrialDerivVarSigma(const double* sigmas, const double* x,
                                        const BitSet* neurons, int trueCategory,
                                        double trueValue, double* first, double* second,
                                        double* outputs)
{
  if (!neurons)
    neurons = &trainingRows;
  const int I = inputCount;
  const bool pnn = categoricalTarget;
  const int K = pnn ? outputCount : 1;
  std::vector<double> A(static_cast<size_t>(K) * I, 0.0), B(A.size(), 0.0), Ad(I, 0.0),
      Bd(I, 0.0), D(I);
  for (int k = 0; k < K; k++)
    outputs[k] = 0;
  double total = 0;
  const int limit = PnnRowCount();
  for (int r = neurons->NextSetBit(-1); r >= 0 && r < limit; r = neurons->NextSetBit(r))
  {
    const double* t = rowInputs + static_cast<size_t>(r) * I;
    double d = 0;
    for (int j = 0; j < I; j++)
    {
      const double q = (x[j] - t[j]) / sigmas[j];
      D[j] = q * q;
      d += D[j];
    }
    double K0, e, v;
    const double w = rowWeights[r];
    if (kernelType == 2)
    {
      K0 = 1.0 / (1.0 + d);
      e = K0 * w;
    }
    else
    {
      K0 = exp(-d);
      e = K0 * w;
    }
    v = e < KernelFloor ? KernelFloor : e;
    // a: derivative weight of D_j, b: second-derivative weight, by kernel.
    const double y = rowTargets[r];
    const int c = pnn ? static_cast<int>(y) : 0;
    const double scale = pnn ? 1.0 : y;
    if (pnn)
      outputs[c] += v;
    else
    {
      outputs[0] += v * y;
      total += v;
    }
    for (int j = 0; j < I; j++)
    {
      const double a = kernelType == 2 ? D[j] * e * K0 : D[j] * e;
      const double b = kernelType == 2 ? D[j] * e * K0 * (4 * K0 * D[j] - 3)
                                       : (2 * D[j] - 3) * D[j] * e;
      A[c * I + j] += a * scale;
      B[c * I + j] += b * scale;
      if (!pnn)
      {
        Ad[j] += a;
        Bd[j] += b;
      }
    }
  }
  double S;
  if (pnn)
  {
    S = 0;
    for (int k = 0; k < K; k++)
    {
      outputs[k] *= classWeights ? classWeights[k] : 1.0;
      S += outputs[k];
    }
    if (S < SumFloor)
      S = SumFloor;
  }
  else
    S = total;
  for (int k = 0; k < K; k++)
    outputs[k] /= S;
  for (int j = 0; j < I; j++)
  {
    const double s = sigmas[j];
    double G = 0, H = 0;
    if (!pnn)
    {
      G = 2 * Ad[j] / (s * S);
      H = 2 * Bd[j] / (s * s * S);
    }
    for (int k = 0; k < K; k++)
    {
      double& a = A[k * I + j];
      double& b = B[k * I + j];
      if (pnn)
      {
        const double pi = classWeights ? classWeights[k] : 1.0;
        a *= pi;
        b *= pi;
      }
      a = a * 2 / (s * S);
      b = b * 2 / (s * s * S);
      if (pnn)
      {
        G += a;
        H += b;
      }
    }
    for (int k = 0; k < K; k++)
    {
      const double a = A[k * I + j], b = B[k * I + j], o = outputs[k];
      const double g = a - o * G;
      const double delta = pnn ? o - (k == trueCategory ? 1.0 : 0.0) : o - trueValue;
      if (first)
        first[j] += 2 * g * delta;
      if (second)
        second[j] += 2 * delta * (2 * o * G * G + b - 2 * a * G - o * H) + 2 * g * g;
    }
  }
  CountEvaluation(this);
  return pnn ? ChooseCategory(this, outputs) : 0;
}

int NetworkModel::PnnTrialDerivClassSigma(const double* sigmas, const double* x,
                                          const BitSet* neurons, int trueCategory,
                                          double* first, double* second, double* outputs)
{
  if (!neurons)
    neurons = &trainingRows;
  const int I = inputCount, K = outputCount;
  std::vector<double> A(static_cast<size_t>(K) * I, 0.0), B(A.size(), 0.0), D(I);
  for (int k = 0; k < K; k++)
    outputs[k] = 0;
  const int limit = PnnRowCount();
  for (int r = neurons->NextSetBit(-1); r >= 0 && r < limit; r = neurons->NextSetBit(r))
  {
    const double* t = rowInputs + static_cast<size_t>(r) * I;
    const int c = static_cast<int>(rowTargets[r]);
    const double* s = sigmas + c * I;
    double d = 0;
    for (int j = 0; j < I; j++)
    {
      const double q = (x[j] - t[j]) / s[j];
      D[j] = q * q;
      d += D[j];
    }
    const double K0 = kernelType == 2 ? 1.0 / (1.0 + d) : exp(-d);
    const double e = K0 * rowWeights[r];
    outputs[c] += e < KernelFloor ? KernelFloor : e;
    for (int j = 0; j < I; j++)
    {
      if (kernelType == 2)
      {
        A[c * I + j] += D[j] * e * K0;
        B[c * I + j] += D[j] * e * K0 * (4 * K0 * D[j] - 3);
      }
      else
      {
        A[c * I + j] += D[j] * e;
        B[c * I + j] += (2 * D[j] - 3) * D[j] * e;
      }
    }
  }
  // Each category's factor 1 / P_k, scaled by a common factor in logarithms
  // when a product is too small for a double (the common factor cancels in
  // the probabilities and their derivatives).
  std::vector<double> factor(K), logP(K, 0.0);
  bool underflow = false;
  for (int k = 0; k < K; k++)
  {
    double product = 1;
    for (int j = 0; j < I; j++)
    {
      product *= sigmas[k * I + j];
      logP[k] += log(sigmas[k * I + j]);
    }
    factor[k] = 1.0 / product;
    if (product < ProductFloor)
      underflow = true;
  }
  if (underflow)
  {
    double top = -HUGE_VAL;
    for (int k = 0; k < K; k++)
    {
      const double w = classWeights ? classWeights[k] : 1.0;
      if (outputs[k] > 0 && w > 0 && log(outputs[k]) + log(w) - logP[k] > top)
        top = log(outputs[k]) + log(w) - logP[k];
    }
    for (int k = 0; k < K; k++)
      factor[k] = top == -HUGE_VAL ? 0 : exp(-logP[k] - top);
  }
  double S = 0;
  std::vector<double> f(K);
  for (int k = 0; k < K; k++)
  {
    f[k] = outputs[k] * factor[k];
    for (int j = 0; j < I; j++)
    {
      const double s = sigmas[k * I + j];
      double& a = A[k * I + j];
      double& b = B[k * I + j];
      a = (2 / s) * a * factor[k];
      b = (2 / (s * s)) * b * factor[k];
      b = b + (2 / s) * (f[k] / s - a);
      a = a - f[k] / s;
    }
    outputs[k] = (classWeights ? classWeights[k] : 1.0) * f[k];
    S += outputs[k];
  }
  if (S < SumFloor && !underflow)
    S = SumFloor;
  if (S <= 0)
    S = SumFloor;
  std::vector<double> p(K);
  for (int k = 0; k < K; k++)
    p[k] = outputs[k] / S;
  for (int j = 0; j < I; j++)
  {
    for (int k = 0; k < K; k++)
    {
      const double pi = classWeights ? classWeights[k] : 1.0;
      A[k * I + j] *= pi / S;
      B[k * I + j] *= pi / S;
    }
    for (int m = 0; m < K; m++)
    {
      const double delta = p[m] - (m == trueCategory ? 1.0 : 0.0);
      for (int k = 0; k < K; k++)
      {
        const double a = A[k * I + j], b = B[k * I + j];
        double g, h;
        if (k == m)
        {
          g = (1 - p[m]) * a;
          h = 2 * (p[m] - 1) * a * a + (1 - p[m]) * b;
        }
        else
        {
          g = -p[m] * a;
          h = (2 * a * a - b) * p[m];
        }
        if (first)
          first[k * I + j] += 2 * g * delta;
        if (second)
          second[k * I + j] += 2 * h * delta + 2 * g * g;
      }
    }
  }
  for (int k = 0; k < K; k++)
    outputs[k] = p[k];
  CountEvaluation(this);
  int best = 0;
  for (int k = 1; k < K; k++)
    if (outputs[k] > outputs[best])
      best = k;
  return best;
}
