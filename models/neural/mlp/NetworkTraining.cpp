// Training a perceptron: conjugate gradient from random starts, or
// differential evolution for the starting weights followed by conjugate
// gradient; the objective callbacks of the foundation minimisers.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/minimise/DifferentialEvolution.h"
#include "foundation/minimise/EnhancedDifferentialEvolution.h"
#include "foundation/MersenneRandom.h"
#include "foundation/minimise/ScaledConjugateGradient.h"
#include "models/neural/common/NetworkModel.h"
#include "project/ProjectClass.h"

namespace
{

// Fits the network's weights in place, either by repeated conjugate-gradient tries from random
// weights or by an evolution search whose result one conjugate-gradient run refines. The
// minimisers reach the network through callbacks that receive it as user data and take their rows
// from its trainRows and holdRows fields, so those fields must be set before a minimiser starts.
// Each phase leaves its result in weights for the next one. Its cost is the difference in
// evaluationCount, and its error is measured again over the training rows afterwards.
double Seconds(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Null keeps the minimisers from reporting on the project when this network is not the one showing
// status.
MinimizerStatus* StatusOf(NetworkModel* network)
{
  return network->ReportsStatus() ? network->project : nullptr;
}

// The objective of the scaled conjugate gradient: the training error and
// its derivatives (minus the descent direction), or the hold-out error.
double NetworkCgCallback(void* userData, int n, const double* x, double* gradient,
                         double* squares, int useHoldout)
{
  NetworkModel* net = static_cast<NetworkModel*>(userData);
  // The hold-out request is tested first, so a gradient passed along with it is left unfilled.
  if (useHoldout)
    return net->NeuralVariance(net->holdCount, net->holdRows, x);
  if (!gradient)
    return net->NeuralVariance(net->trainCount, net->trainRows, x);
  const double e =
      NnGradient(net, net->trainCount, net->trainRows, n, x, nullptr, nullptr, gradient, squares);
  // NnGradient gives the descent direction while this minimiser wants the derivative, so a
  // component of 0.25 is handed over as -0.25. The squares are passed on as they come.
  for (int i = 0; i < n; i++)
    gradient[i] = -gradient[i];
  return e;
}

// The objective of the enhanced evolution: the error, and when asked the
// descent direction followed by its squared components.
double NetworkEdeCallback(void* userData, const double* x, double* derivatives, int)
{
  NetworkModel* net = static_cast<NetworkModel*>(userData);
  if (!derivatives)
    return net->NeuralVariance(net->trainCount, net->trainRows, x);
  // The caller's array must hold twice the weight count: with 10 weights, elements 0 to 9 take the
  // direction and 10 to 19 the squares. The sign is not turned here, unlike in NetworkCgCallback.
  const int n = net->weightCount;
  return NnGradient(net, net->trainCount, net->trainRows, n, x, nullptr, nullptr, derivatives,
                    derivatives + n);
}

// The objective of differential evolution: a candidate's error, refined
// first by a few conjugate-gradient iterations in the generations.
double NetworkDeObjective(void* userData, int n, double* x, int generation, int, char* stopFlag,
                          int passThrough)
{
  NetworkModel* net = static_cast<NetworkModel*>(userData);
  ProjectClass* p = net->project;
  // Raising the flag does not end this call; the candidate still gets an error to return.
  if (net->Stopped() && stopFlag)
    *stopFlag = 1;
  // Generation 0 is scored as drawn. Later candidates are refined in x itself, so the evolution
  // goes on with the improved weights and not just with their error.
  if (generation > 0 && p->DeCgSteps > 0)
  {
    // A local count keeps these short refinements out of the network's cgIterations.
    int iterations = 0;
    return ConjugateGradientMinimize(nullptr, n, x, NetworkCgCallback, net, true, p->DeCgSteps,
                                     p->MlpCgTolerance, p->MlpMinGradient,
                                     p->MlpMinImprovementDelta, 5, p->MlpMaxSeconds, &iterations,
                                     false, passThrough != 0, 1);
  }
  return net->NeuralVariance(net->trainCount, net->trainRows, x);
}

} // namespace

void NetworkModel::TrainNetwork(int n, const int* rows, int holdoutCount, const int* holdoutRows,
                                bool report)
{
  // Only the pointers are kept, so both row lists must outlive the training.
  trainCount = n;
  trainRows = rows;
  holdCount = holdoutCount;
  holdRows = holdoutRows;
  // The evolution path takes no hold-out rows and so never stops early on them.
  if (trainingMethod == 2)
    TrainEvolutionThenGradient(n, rows, report);
  else
    TrainWithRestarts(n, rows, holdoutCount, holdoutRows, report);
}

void NetworkModel::TrainWithRestarts(int n, const int* rows, int holdoutCount,
                                     const int* holdoutRows, bool report)
{
  // The fixed seed starts each call from the same generator state, which keeps trainings
  // repeatable.
  MersenneRandom random(43);
  const auto start = std::chrono::steady_clock::now();
  std::vector<double> best(weightCount);
  bool haveBest = false;
  double bestError = 0;
  meanTryError = 0;
  // A setting of zero or less still gives one try.
  const int tries = convergenceTries < 1 ? 1 : convergenceTries;
  int run = 0;
  for (int t = 1; t <= tries; t++)
  {
    if (ReportsStatus())
    {
      project->SetStepText("Using conjugate gradient to train network (try %d of %d)", t, tries);
      project->SetActivityText("%s", "");
    }
    RandomizeWeights(random);
    RunConjugateGradient(n, rows, holdoutCount, holdoutRows, report, errorGoal,
                         project->MlpMaxIterations, project->MlpIterationsWithoutImprovement,
                         project->MlpOverfitMaxStepsWithoutChange);
    run++;
    meanTryError += cgError;
    // A try whose error is not a number never becomes the best.
    if (std::isfinite(cgError) && (!haveBest || cgError < bestError))
    {
      // The next try overwrites weights, so the best set has to be copied out now.
      memcpy(best.data(), weights, sizeof(double) * weightCount);
      bestError = cgError;
      haveBest = true;
    }
    if (haveBest && bestError <= errorGoal)
      break;
    // The limit is checked between tries and is also handed to each run; zero or less means no
    // limit here.
    if (project->MlpMaxSeconds > 0 && Seconds(start) >= project->MlpMaxSeconds)
      break;
    if (Stopped())
      break;
  }
  // The last try need not be the best: after errors of 0.30, 0.12 and 0.25 the weights of the
  // second are put back. If no try gave a finite error, the last weights stay.
  if (haveBest)
  {
    memcpy(weights, best.data(), sizeof(double) * weightCount);
    cgError = bestError;
  }
  // The sum is divided by the tries really run, not by those allowed: two tries of 0.4 and 0.2 out
  // of five give 0.3.
  if (run > 1)
    meanTryError /= run;
  cgSeconds = Seconds(start);
}

// Runs one descent from the weights as they stand, so the caller chooses the starting point. It
// returns without touching weights or cgError when iterations are switched off or a stop was
// requested.
void NetworkModel::RunConjugateGradient(int n, const int* rows, int holdoutCount,
                                        const int* holdoutRows, bool report, double goal,
                                        int maxIterations, int maxNoImprovement, int patience)
{
  if (project->MlpMaxIterations < 1 || Stopped())
    return;
  report = report && project->MlpWriteProgressReport && ReportsStatus();
  // Early stopping needs both a count and a list of hold-out rows.
  const bool early = holdoutCount > 0 && holdoutRows;
  const int before = evaluationCount;
  if (project->MlpTrainingMethod == 2)
    TrainConjugateGradient(ReportsStatus() ? project : nullptr, n, rows, weightCount, weights,
                           maxIterations, project->MlpMinGradient, goal,
                           project->MlpMinImprovementDelta, maxNoImprovement,
                           project->MlpMaxSeconds, report, early, holdoutCount, holdoutRows,
                           patience);
  else
  {
    // NetworkCgCallback sees only these fields, so they must match the rows passed to this call.
    trainCount = n;
    trainRows = rows;
    holdCount = holdoutCount;
    holdRows = holdoutRows;
    ConjugateGradientMinimize(StatusOf(this), weightCount, weights, NetworkCgCallback, this, true,
                              maxIterations, goal, project->MlpMinGradient,
                              project->MlpMinImprovementDelta, maxNoImprovement,
                              project->MlpMaxSeconds, &cgIterations, report, early, patience);
  }
  // Added up, not assigned, because TrainWithRestarts calls this once for each try.
  cgEvaluations += evaluationCount - before;
  // Scored on the training rows even when hold-out rows ended the run, so tries are compared by
  // training error.
  cgError = NeuralVariance(n, rows, weights);
}

void NetworkModel::TrainDifferentialEvolution(int n, const int* rows, bool report)
{
  ProjectClass* p = project;
  if (ReportsStatus())
  {
    p->SetStepText("Using differential evolution to find global starting parameter values");
    p->SetActivityText("%s", "");
  }
  SetAllWeights();
  // Every weight gets the same search interval.
  std::vector<double> low(weightCount, p->DeMinWeight), high(weightCount, p->DeMaxWeight);
  trainCount = n;
  trainRows = rows;
  const bool table = report && p->DeWriteReport && ReportsStatus();
  std::vector<double> kept;
  // The two methods are switched separately; when both run, the better result is kept at the end.
  if (p->DeUseMethod1)
  {
    const auto start = std::chrono::steady_clock::now();
    const int before = evaluationCount;
    DifferentialEvolution de(weightCount, p->DePopulation, p->DeOverPopulation);
    de.SetObjective(NetworkDeObjective, this, 1, p->DeMutationFactor, p->DeCrossover, 0);
    de.Minimize(StatusOf(this), low.data(), high.data(), weights, p->DeTolerance,
                p->DeGenerationsWithoutImprovement, p->DeMaxGenerations, p->DeMaxPopulatingTime,
                p->DeMaxEvolvingTime, table);
    deEvaluations = evaluationCount - before;
    deSeconds = Seconds(start);
    deError = NeuralVariance(n, rows, weights);
  }
  // The step text is set only when status is reported, and a nonzero answer from it skips this
  // method.
  if (p->DeUseMethod2 && !(ReportsStatus() &&
                           p->SetStepText("Using enhanced differential evolution to find global "
                                          "starting parameter values")))
  {
    // The second method writes into the same weights, so the first result is saved for the
    // comparison below.
    if (p->DeUseMethod1)
      kept.assign(weights, weights + weightCount);
    const auto start = std::chrono::steady_clock::now();
    const int before = evaluationCount;
    // The evolution ends at the network's error goal (a count of
    // generations in that place would end it before it starts).
    EnhancedDifferentialEvolutionMinimize(
        weightCount, weights, low.data(), high.data(), errorGoal,
        p->DePopulation, p->DeOverPopulation, 0.2, 0.6, 0.02, p->DeMaxGenerations,
        p->DeGenerationsWithoutImprovement, NetworkEdeCallback, this, StatusOf(this), 0);
    edeEvaluations = evaluationCount - before;
    edeSeconds = Seconds(start);
    edeError = NeuralVariance(n, rows, weights);
    // Only a strictly larger error brings the first result back: 0.20 against 0.18 restores it,
    // while a tie keeps the second. edeError still holds the second method's own figure.
    if (p->DeUseMethod1 && edeError > deError)
      memcpy(weights, kept.data(), sizeof(double) * weightCount);
  }
}

void NetworkModel::TrainEvolutionThenGradient(int n, const int* rows, bool report)
{
  TrainDifferentialEvolution(n, rows, report);
  ProjectClass* p = project;
  // With no iterations allowed, the evolution's weights are the final ones.
  if (p->MlpMaxIterations < 1)
    return;
  if (ReportsStatus())
  {
    p->SetStepText("Using conjugate gradient to refine parameter estimates");
    p->SetActivityText("%s", "");
  }
  if (Stopped())
    return;
  const auto start = std::chrono::steady_clock::now();
  const int before = evaluationCount;
  report = report && p->MlpWriteProgressReport && ReportsStatus();
  if (p->MlpTrainingMethod == 2)
    TrainConjugateGradient(ReportsStatus() ? p : nullptr, n, rows, weightCount, weights,
                           p->MlpMaxIterations, p->MlpCgTolerance, p->MlpMinGradient,
                           p->MlpMinImprovementDelta, p->MlpIterationsWithoutImprovement,
                           p->MlpMaxSeconds, report, false, 0, nullptr, 0);
  else
  {
    // Early stopping is off in this call, so the hold-out fields are not needed.
    trainCount = n;
    trainRows = rows;
    ConjugateGradientMinimize(StatusOf(this), weightCount, weights, NetworkCgCallback, this, true,
                              p->MlpMaxIterations, p->MlpCgTolerance, p->MlpMinGradient,
                              p->MlpMinImprovementDelta, p->MlpIterationsWithoutImprovement,
                              p->MlpMaxSeconds, &cgIterations, report, false, 0);
  }
  // Assigned, since this path makes a single descent and has no tries to add up.
  cgEvaluations = evaluationCount - before;
  cgSeconds = Seconds(start);
  cgError = NeuralVariance(n, rows, weights);
}
