// PNN/GRNN error measures and the sigma search: the leave-one-out error of
// the training rows is minimised over one common sigma on a logarithmic
// grid, then refined by Brent's method (one sigma) or by conjugate gradient
// with exact derivatives (a sigma per input, or per input and category).
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/minimise/ConjugateGradientBrent.h"
#include "foundation/minimise/OneDimensionalSearch.h"
#include "models/neural/common/NetworkModel.h"
#include "models/neural/pnn/PnnNetwork.h"
#include "project/ProjectClass.h"

namespace
{

double Seconds(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the minimisers' callbacks need.
struct SigmaSearch
{
  // The network, neurons and rows are borrowed from the trainer. The sigmas vector is scratch
  // space for the common-sigma searches; the conjugate gradient brings its own vector.
  NetworkModel* network;
  BitSet* neurons;
  const BitSet* rows;
  std::vector<double> sigmas;
};

// The objective of the grid and Brent searches: every sigma set to x.
double CommonSigmaError(double x, void* data)
{
  SigmaSearch& s = *static_cast<SigmaSearch*>(data);
  // After a stop request the callback answers -1 at once instead of going through the rows again.
  if (s.network->Stopped())
    return -1;
  // The one-dimensional searches know only x, so it is spread over the whole vector: x = 0.4 with
  // three sigmas evaluates {0.4, 0.4, 0.4}.
  for (double& v : s.sigmas)
    v = x;
  return s.network->PnnSigmaError(s.sigmas.data(), s.neurons, s.rows, nullptr, nullptr);
}

// The objective of the conjugate gradient, with the gradient and the
// diagonal second derivatives when asked.
double SigmaVectorError(void* data, double* x, double* gradient, double* second,
                        int withDerivatives)
{
  SigmaSearch& s = *static_cast<SigmaSearch*>(data);
  if (s.network->Stopped())
    return -1;
  // Null derivative pointers matter for speed too: without a gradient, PnnLeaveOneOutError can try
  // its parallel path.
  return s.network->PnnSigmaError(x, s.neurons, s.rows, withDerivatives ? gradient : nullptr,
                                  withDerivatives ? second : nullptr);
}

MinimizerStatus* StatusOf(NetworkModel* network)
{
  // A network that does not report gives the minimisers a null status.
  return network->ReportsStatus() ? network->project : nullptr;
}

// The logarithmic grid over one common sigma, with its statistics as the
// starting-parameter phase; GridSearch's result (1 when stopped).
int SearchCommonSigma(NetworkModel* net, SigmaSearch& search, double& x1, double& y1, double& x2,
                      double& y2, double& x3, double& y3)
{
  ProjectClass* p = net->project;
  // The evaluation counter is shared by the training phases. It is zeroed before the grid and
  // again after its figure is saved, so the following phase counts only its own evaluations.
  net->evaluationCount = 0;
  const auto start = std::chrono::steady_clock::now();
  const int stopped = GridSearch(p->PnnMinSigma, p->PnnMaxSigma, p->PnnSigmaSearchSteps, true,
                                 p->PnnAbsoluteTolerance, CommonSigmaError, &search, x1, y1, x2,
                                 y2, x3, y3, StatusOf(net), true);
  net->startSeconds = Seconds(start);
  net->startEvaluations = net->evaluationCount;
  // The grid hands back three points and their errors; the middle one, x2 with y2, is taken as its
  // best and is the start of the refinement.
  net->startError = y2;
  net->evaluationCount = 0;
  return stopped;
}

} // namespace

// Returns the weighted sum of the row errors, not their mean; the weight goes to totalWeight for
// the caller to divide by. The derivative arrays must be zeroed beforehand, as PnnSigmaError does.
// The neurons set is changed during the serial loop and is whole again on return.
double NetworkModel::PnnLeaveOneOutError(const double* sigmas, BitSet* neurons,
                                         const BitSet* rows, double* totalWeight, double* first,
                                         double* second, double* predictions,
                                         double* probabilities)
{
  const int K = outputCount > 0 ? outputCount : 1;
  std::vector<double> outputs(K);
  double sum = 0, W = 0;
  const int focus = project ? project->LiftGainCategory : 0;
  if (!first)
  {
    // Without derivatives the rows may run side by side on the evaluation
    // workers; their figures are added here in the serial order.
    std::vector<int> list;
    // The list runs from the last row down, like the serial loop below, because the order of
    // floating-point additions can change the last digits of the sum.
    for (int r = PnnRowCount() - 1; r >= 0; r--)
      if (rows->TestBit(r))
        list.push_back(r);
    // Outputs lie row after row, K to each: with K = 3, list entry 2 owns elements 6 to 8.
    std::vector<double> all(list.size() * K);
    std::vector<int> categories(list.size());
    std::vector<char> done(list.size());
    if (PnnLeaveOneOutParallel(sigmas, neurons, list, all.data(), categories.data(), done.data()))
    {
      // Adding ends at the first row not marked done, so the sum and the weight cover the same
      // leading part of the list.
      for (size_t i = 0; i < list.size() && done[i]; i++)
      {
        const int r = list[i];
        const double* o = all.data() + i * K;
        W += rowWeights[r];
        if (predictions)
          predictions[r] = categoricalTarget ? categories[i] : o[0];
        if (probabilities && categoricalTarget && focus >= 0 && focus < K)
          probabilities[r] = o[focus];
        sum += PnnRowSquaredError(o, rowWeights[r], rowTargets[r]);
      }
      if (totalWeight)
        *totalWeight = W;
      return sum;
    }
  }
  // Last row first, each left out of the neurons for its own evaluation.
  for (int r = PnnRowCount() - 1; r >= 0; r--)
  {
    // The stop request is polled at row numbers divisible by 64. The loop is left before a neuron
    // bit is cleared, so the set stays intact, and the sum and weight cover the rows done so far.
    if (r % 64 == 0 && Stopped())
      break;
    if (!rows->TestBit(r))
      continue;
    const double* x = rowInputs + static_cast<size_t>(r) * inputCount;
    const double w = rowWeights[r], y = rowTargets[r];
    W += w;
    // Remembered so that a scored row that was not a neuron is not turned into one by the
    // restoring step.
    const bool wasNeuron = neurons->TestBit(r);
    if (wasNeuron)
      neurons->ClearRange(r, r);
    int category;
    if (first)
      category = PnnTrialDeriv(sigmas, x, neurons, static_cast<int>(y), y, first, second,
                               outputs.data());
    else
      category = PnnTrial(sigmas, x, neurons, outputs.data(), true);
    if (predictions)
      predictions[r] = categoricalTarget ? category : outputs[0];
    if (probabilities && categoricalTarget && focus >= 0 && focus < K)
      probabilities[r] = outputs[focus];
    sum += PnnRowSquaredError(outputs.data(), w, y);
    // The row must be back among the neurons before the next row is evaluated, or each evaluation
    // would see fewer neurons than the last.
    if (wasNeuron)
      neurons->SetRange(r, r);
  }
  if (totalWeight)
    *totalWeight = W;
  return sum;
}

double NetworkModel::PnnTestRowsError(const double* sigmas, const BitSet* neurons,
                                      const BitSet* testRows, double* totalWeight,
                                      double* first, double* second, double* predictions,
                                      double* probabilities)
{
  // All the test rows leave a private copy of the neurons together, unlike the leave-one-out pass,
  // and the caller's set is not touched. The returned sum is again undivided.
  BitSet kept(*neurons);
  for (int r = testRows->NextSetBit(-1); r >= 0; r = testRows->NextSetBit(r))
    kept.ClearRange(r, r);
  const int K = outputCount > 0 ? outputCount : 1;
  std::vector<double> outputs(K);
  double sum = 0, W = 0;
  const int focus = project ? project->LiftGainCategory : 0;
  const int limit = PnnRowCount();
  // The limit keeps row numbers inside the stored training arrays; test rows at or past it add
  // neither error nor weight.
  for (int r = testRows->NextSetBit(-1); r >= 0 && r < limit; r = testRows->NextSetBit(r))
  {
    const double* x = rowInputs + static_cast<size_t>(r) * inputCount;
    const double w = rowWeights[r], y = rowTargets[r];
    W += w;
    int category;
    if (first)
      category = PnnTrialDeriv(sigmas, x, &kept, static_cast<int>(y), y, first, second,
                               outputs.data());
    else
      category = PnnTrial(sigmas, x, &kept, outputs.data(), true);
    if (predictions)
      predictions[r] = categoricalTarget ? category : outputs[0];
    if (probabilities && categoricalTarget && focus >= 0 && focus < K)
      probabilities[r] = outputs[focus];
    sum += PnnRowSquaredError(outputs.data(), w, y);
  }
  if (totalWeight)
    *totalWeight = W;
  return sum;
}

// Evaluates the network's current weights rather than trial sigmas and returns the weighted mean
// squared error. The criterion is the same mean for a continuous target, but the weighted
// percentage of wrong categories for a categorical one: 2 wrong out of a weight of 10 gives 20.
double NetworkModel::PnnRowsError(bool leaveOneOut, BitSet* neurons, const BitSet* rows,
                                  double* criterion, bool allowParallel)
{
  const int K = outputCount > 0 ? outputCount : 1;
  std::vector<double> outputs(K);
  double sum = 0, W = 0, wrong = 0;
  const int limit = PnnRowCount();
  for (int r = rows->NextSetBit(-1); r >= 0 && r < limit; r = rows->NextSetBit(r))
  {
    const double* x = rowInputs + static_cast<size_t>(r) * inputCount;
    const double w = rowWeights[r], y = rowTargets[r];
    // Only a row that is itself a neuron needs leaving out; its bit is restored straight after the
    // trial.
    const bool leave = leaveOneOut && neurons->TestBit(r);
    if (leave)
      neurons->ClearRange(r, r);
    const int category = PnnTrial(weights, x, neurons, outputs.data(), allowParallel);
    if (leave)
      neurons->SetRange(r, r);
    W += w;
    if (categoricalTarget && category != static_cast<int>(y))
      wrong += w;
    sum += PnnRowSquaredError(outputs.data(), w, y);
  }
  // With no rows the weight is 0 and the division is skipped, so the result is 0 rather than
  // not-a-number.
  if (W > 0)
  {
    sum /= W;
    wrong /= W;
  }
  if (criterion)
    *criterion = categoricalTarget ? wrong * 100 : sum;
  return sum;
}

double NetworkModel::PnnSigmaError(const double* sigmas, BitSet* neurons, const BitSet* rows,
                                   double* gradient, double* second)
{
  // Cleared here because the derivatives are gathered over all rows before being divided by the
  // total weight below. Either pointer may be null, and its loops then do not run.
  for (int i = 0; gradient && i < weightCount; i++)
    gradient[i] = 0;
  for (int i = 0; second && i < weightCount; i++)
    second[i] = 0;
  double W = 0;
  double sum = PnnLeaveOneOutError(sigmas, neurons, rows, &W, gradient, second, nullptr, nullptr);
  if (W > 0)
  {
    sum /= W;
    for (int i = 0; gradient && i < weightCount; i++)
      gradient[i] /= W;
    for (int i = 0; second && i < weightCount; i++)
      second[i] /= W;
  }
  return sum;
}

void NetworkModel::TrainPnnSigmas(BitSet* neurons, const BitSet* rows, bool progress)
{
  const bool report = progress && project && project->PnnReportProgress;
  // In any other mode nothing is trained and the weights stay as they were.
  if (sigmaMode == 1)
    TrainPnnSingleSigma(neurons, rows, report);
  else if (sigmaMode == 2 || sigmaMode == 4)
    TrainPnnManySigmas(neurons, rows, report);
}

void NetworkModel::TrainPnnSingleSigma(BitSet* neurons, const BitSet* rows, bool)
{
  ProjectClass* p = project;
  SigmaSearch search{this, neurons, rows, std::vector<double>(1)};
  double x1, y1, x2, y2, x3, y3;
  const int stopped = SearchCommonSigma(this, search, x1, y1, x2, y2, x3, y3);
  // The grid's best sigma stands if the run was stopped before the refinement.
  double best = x2;
  if (!stopped && !Stopped())
  {
    const auto start = std::chrono::steady_clock::now();
    // Brent's method works inside the bracket x1, x2, x3 left by the grid and starts from the
    // error already known at x2. The refined sigma is read back from x2.
    const double value = BrentMinimize(50, p->PnnAbsoluteTolerance, 1e-12,
                                       p->PnnRelativeTolerance, CommonSigmaError, &search, x1,
                                       x2, x3, y2);
    brentSeconds = Seconds(start);
    brentEvaluations = evaluationCount;
    brentError = fabs(value);
    evaluationCount = 0;
    best = x2;
  }
  if (p->PnnConstrainMinSigma && best < p->PnnMinSigma)
    best = p->PnnMinSigma;
  weights[0] = best;
}

void NetworkModel::TrainPnnManySigmas(BitSet* neurons, const BitSet* rows, bool progress)
{
  ProjectClass* p = project;
  const int n = weightCount;
  SigmaSearch search{this, neurons, rows, std::vector<double>(n)};
  if (ReportsStatus())
  {
    p->SetStepText("Computing starting parameter estimates");
    p->SetActivityText("%s", "");
  }
  double x1, y1, x2, y2, x3, y3;
  const int stopped = SearchCommonSigma(this, search, x1, y1, x2, y2, x3, y3);
  // Each sigma starts from the best common one, so the conjugate gradient begins at the error y2
  // that the grid found.
  std::vector<double> x(n, x2);
  if (!stopped && !Stopped())
  {
    if (ReportsStatus())
    {
      p->SetStepText("Using conjugate gradient to refine parameter estimates");
      p->SetActivityText("%s", "");
    }
    const auto start = std::chrono::steady_clock::now();
    // The lower bound is the project's minimum when that is enforced, and otherwise a tiny
    // positive number that keeps sigmas off zero.
    const double lower = p->PnnConstrainMinSigma ? p->PnnMinSigma : 1e-8;
    const double value = ConjugateGradientBrentMinimize(
        StatusOf(this), n, x.data(), y2, SigmaVectorError, &search, p->PnnMaxIterations,
        p->PnnAbsoluteTolerance, 1e-8, p->PnnRelativeTolerance, lower, p->PnnMinImprovementDelta,
        p->PnnIterationsWithoutImprovement, p->PnnMaxSeconds, progress && ReportsStatus());
    cgSeconds = Seconds(start);
    cgEvaluations = evaluationCount;
    cgError = fabs(value);
    evaluationCount = 0;
  }
  // Runs after a stop as well: x then still holds the common sigma of the grid, so the weights are
  // filled either way.
  for (int i = 0; i < n; i++)
  {
    double s = x[i];
    if (p->PnnConstrainMinSigma && s < p->PnnMinSigma)
      s = p->PnnMinSigma;
    weights[i] = s;
  }
}
