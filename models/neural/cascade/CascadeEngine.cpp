// The cascade-correlation training engine: neuron functions, Quickprop,
// the output phase, the candidate phase (cascade correlation and
// Cascade-2) and the growth loop.
#include "models/neural/cascade/CascadeEngine.h"

#include <cmath>
#include <new>

#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/StatusClass.h"

namespace
{
// The categorical output mapping: 1 at or above 0.95, 0 at or below 0.05,
// linear in between.
double MapOutput(double y)
{
  // This undoes the 0.05 and 0.95 goal coding: an output of 0.41 gives 0.36 / 0.9 = 0.4, and 0.5
  // stays 0.5.
  if (y >= 0.95)
    return 1;
  if (y <= 0.05)
    return 0;
  return (y - 0.05) / (0.95 - 0.05);
}

// A divisor that is 0 counts as 1.
double Divisor(double x)
{
  return x != 0 ? x : 1;
}
} // namespace

// The sigmoid runs from -0.5 to 0.5 and the asigmoid from 0 to 1. Beyond 200 in either direction
// the limit is returned without calling exp. A type that is not listed yields 0, so the mixed
// sigmoid and Gaussian setting has to be resolved to one of the two before a unit is evaluated.
double CascadeActivation(int type, double x)
{
  switch (type)
  {
  case CASCADE_SIGMOID:
    if (x < -200)
      return -0.5;
    if (x > 200)
      return 0.5;
    return 1 / (1 + exp(-x)) - 0.5;
  case CASCADE_ASIGMOID:
    if (x < -200)
      return 0;
    if (x > 200)
      return 1;
    return 1 / (1 + exp(-x));
  case CASCADE_GAUSSIAN:
  {
    const double t = -0.5 * x * x;
    return t < -200 ? 0 : exp(t);
  }
  case CASCADE_LINEAR:
    return x;
  default:
    return 0;
  }
}

void CascadeErrorStats::Clear()
{
  trueError = sumSqError = errorRate = meanSquaredError = totalWeight = 0;
  for (double& e : errors)
    e = 0;
  for (double& e : errorSums)
    e = 0;
}

// The generator starts from a fixed seed and Train seeds it again from the parameters, so what is
// drawn before Train does not depend on the model seed.
CascadeBuild::CascadeBuild() : random(43) {}

void CascadeBuild::SetProject(ProjectClass* owner, bool status)
{
  project = owner;
  // Status display requires a project, which is why the code guarded by showStatus uses the
  // project pointer without testing it.
  showStatus = status && owner;
  categorical = owner && owner->TargetIsCategorical;
}

bool CascadeBuild::Stopped() const
{
  return project && project->Status && project->Status->IsStopped();
}

void CascadeBuild::Activity(const char* text)
{
  if (showStatus)
    project->SetActivityText("%s", text);
}

void CascadeBuild::Evaluation()
{
  if (showStatus)
    project->AddStatusEvaluations(1, true);
}

// Takes the activation result v, not the weighted sum. For a saturated output v * (1 - v) is close
// to 0, and the offset keeps some slope so that a badly wrong output can still learn.
double CascadeBuild::OutputDerivative(int type, double v) const
{
  switch (type)
  {
  case CASCADE_SIGMOID:
    return params.outputPrimeOffset + 0.25 - v * v;
  case CASCADE_ASIGMOID:
    return params.outputPrimeOffset + v * (1 - v);
  case CASCADE_LINEAR:
    return 1;
  default:
    return 0;
  }
}

// Unlike the output version this adds no offset, and it also needs the sum x, because the
// Gaussian's derivative is -v * x.
double CascadeBuild::CandidateDerivative(int type, double v, double x)
{
  switch (type)
  {
  case CASCADE_SIGMOID:
    return 0.25 - v * v;
  case CASCADE_ASIGMOID:
    return v * (1 - v);
  case CASCADE_GAUSSIAN:
    return -v * x;
  case CASCADE_LINEAR:
    return 1;
  default:
    return 0;
  }
}

// One Quickprop step for a single weight: w is the weight, d its last step, s the slope summed
// over the epoch and p the previous slope. Decay adds a pull towards zero. The slope sum is
// cleared at the end, so each epoch must gather it afresh before the next call.
void CascadeBuild::QuickpropUpdate(double* w, double* d, double* s, double* p, double epsilon,
                                   double decay, double mu, double shrink)
{
  const double slope = *s + decay * *w;
  const double previous = *p;
  double step;
  // The parabola through two equal slopes has no minimum: where the
  // quadratic step would divide by their difference, the plain gradient
  // step is taken.
  if (*d < 0)
  {
    step = slope > 0 ? -epsilon * slope : 0;
    if (slope >= shrink * previous)
      step += mu * *d;
    else if (previous != slope)
      step += *d * slope / (previous - slope);
    else
      step = -epsilon * slope;
  }
  else if (*d > 0)
  {
    // Take d = 0.2, previous slope -1 and shrink 2/3 (mu = 2). A slope of -0.5 gives the quadratic
    // step 0.2 * -0.5 / -0.5 = 0.2. A slope of -0.8 would give 0.8, but it is past the limit of
    // -0.667, so the step is held to mu * d = 0.4. The gradient term is added while the slope
    // still points the same way.
    step = slope < 0 ? -epsilon * slope : 0;
    if (slope <= shrink * previous)
      step += mu * *d;
    else if (previous != slope)
      step += *d * slope / (previous - slope);
    else
      step = -epsilon * slope;
  }
  else
    step = -epsilon * slope;
  *w += step;
  *d = step;
  *p = slope;
  *s = 0;
}

bool CascadeBuild::CreateTrainingNetwork(int inputs, int outputsWanted,
                                         const CascadeTrainingParameters& p, int outputType)
{
  try
  {
    params = p;
    inputCount = inputs;
    outputCount = outputsWanted;
    // Unit 0 is the bias, then come the inputs, then room for each hidden unit that may be added.
    // Capacity is also the row stride of the flat arrays, so it must not change while they are in
    // use.
    capacity = 1 + inputs + (p.maxNewUnits > 0 ? p.maxNewUnits : 0);
    unitCount = inputs + 1;
    hiddenCount = 0;
    epochs = 0;
    minUnits = p.minUnits;
    unitsLeft = p.maxNewUnits > 0 ? p.maxNewUnits : 0;
    unitWeights.assign(capacity, std::vector<double>());
    // A hidden unit takes input from every unit below it, so unit i has exactly i weights.
    for (int i = inputs + 1; i < capacity; i++)
      unitWeights[i].assign(i, 0.0);
    unitTypes.assign(capacity, 0);
    for (int i = inputs + 1; i < capacity; i++)
      unitTypes[i] = p.unitType;
    outputWeights.assign(outputCount, std::vector<double>(capacity, 0.0));
    outputTypes.assign(outputCount, outputType);
    outputs.assign(outputCount, 0.0);
    ownValues.assign(capacity, 0.0);
    ownErrors.assign(outputCount, 0.0);
    values = ownValues.data();
    errors = ownErrors.data();
    for (int o = 0; o < outputCount; o++)
      for (int j = 0; j <= inputCount; j++)
        outputWeights[o][j] = Draw(p.weightRange);
    return true;
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }
}

// Hands the hidden units back to the allowance and draws new output weights for the bias and
// inputs. Old hidden weights may stay in place, because installing a unit overwrites its weights,
// type and output weights.
void CascadeBuild::ResetTrainingNetwork(double weightRange)
{
  unitsLeft += hiddenCount;
  unitCount -= hiddenCount;
  hiddenCount = 0;
  epochs = 0;
  for (int o = 0; o < outputCount; o++)
    for (int j = 0; j <= inputCount; j++)
      outputWeights[o][j] = Draw(weightRange);
}

void CascadeBuild::ForwardPass(const double* inputs)
{
  values[0] = 1;
  for (int j = 0; j < inputCount; j++)
    values[j + 1] = inputs[j];
  // Ascending order matters: a hidden unit reads the values of all lower units, including hidden
  // ones computed earlier in this loop.
  for (int i = inputCount + 1; i < unitCount; i++)
  {
    const double* w = unitWeights[i].data();
    double sum = 0;
    for (int j = 0; j < i; j++)
      sum += w[j] * values[j];
    values[i] = CascadeActivation(unitTypes[i], sum);
  }
  ComputeOutputs();
}

void CascadeBuild::ComputeOutputs()
{
  for (int o = 0; o < outputCount; o++)
  {
    const double* w = outputWeights[o].data();
    double sum = 0;
    for (int j = 0; j < unitCount; j++)
      sum += w[j] * values[j];
    outputs[o] = CascadeActivation(outputTypes[o], sum);
  }
}

// Works on the outputs and values that the last forward pass left. With withSlopes it also adds to
// the output slopes that AdjustOutputWeights uses up. The return value is the predicted category,
// or 0 for a numeric target.
int CascadeBuild::ComputeErrors(const CascadeDataSet* set, const double* goals, double weight,
                                bool accumulate, bool withSlopes, bool derivative, int* actual)
{
  double squares = 0;
  for (int o = 0; o < outputCount; o++)
  {
    const double y = outputs[o];
    const double diff = y - goals[o];
    // Two errors are kept apart: diff is the plain miss, while err may carry the activation's
    // derivative and is what the slopes and the candidate phase work with. Both sums of squares
    // are weighted, the error sums are not.
    const double err = derivative ? diff * OutputDerivative(outputTypes[o], y) : diff;
    errors[o] = err;
    if (accumulate)
    {
      stats->trueError += weight * diff * diff;
      stats->sumSqError += weight * err * err;
      stats->errorSums[o] += err;
      // Back in target units: with limits 10 and 30, a goal missed by 0.1 counts as 2.
      const double m = (set->targetHigh - set->targetLow) * diff;
      squares += weight * m * m;
    }
    if (withSlopes)
    {
      double* slope = &outputSlopes[static_cast<size_t>(o) * capacity];
      for (int j = 0; j < unitCount; j++)
        slope[j] += weight * err * values[j];
    }
  }
  if (!accumulate)
    return 0;
  stats->meanSquaredError += squares / outputCount;
  if (!categorical)
  {
    stats->errorRate += squares / outputCount;
    return 0;
  }
  int predicted = 0, truth = 0;
  if (outputCount == 1)
  {
    const double p = MapOutput(outputs[0]);
    // A tie goes to category 0. With several outputs the strict comparison below gives ties to the
    // lower category.
    predicted = p > 1 - p ? 1 : 0;
    truth = goals[0] > 0.5 ? 1 : 0;
  }
  else
    for (int o = 1; o < outputCount; o++)
    {
      if (outputs[o] > outputs[predicted])
        predicted = o;
      if (goals[o] > goals[truth])
        truth = o;
    }
  if (predicted != truth)
    stats->errorRate += weight;
  if (actual)
    *actual = truth;
  return predicted;
}

// With the cache this just points values and errors at the case's stored rows, and outputs is not
// refreshed. The errors are those of the last output epoch, so an output epoch must have run
// before the candidates use them.
void CascadeBuild::LoadCase(const CascadeDataSet* set, int k, bool derivative)
{
  if (useCache)
  {
    values = &cacheValues[static_cast<size_t>(k) * capacity];
    errors = &cacheErrors[static_cast<size_t>(k) * outputCount];
    return;
  }
  const CascadeCase& c = set->cases[k];
  values = ownValues.data();
  errors = ownErrors.data();
  ForwardPass(c.inputs);
  for (int o = 0; o < outputCount; o++)
  {
    const double diff = outputs[o] - c.goals[o];
    errors[o] = derivative ? diff * OutputDerivative(outputTypes[o], outputs[o]) : diff;
  }
}

// One pass over the cases that gathers error statistics and output slopes but changes no weight.
// With the cache the hidden values are already known, so just the output sums are computed, and
// each case's errors stay stored for the candidate phase.
void CascadeBuild::OutputEpoch(const CascadeDataSet* set)
{
  Activity("Computing forward pass error");
  double total = 0;
  for (int k = 0; k < set->caseCount; k++)
  {
    const CascadeCase& c = set->cases[k];
    if (useCache)
    {
      values = &cacheValues[static_cast<size_t>(k) * capacity];
      errors = &cacheErrors[static_cast<size_t>(k) * outputCount];
      ComputeOutputs();
    }
    else
    {
      values = ownValues.data();
      errors = ownErrors.data();
      ForwardPass(c.inputs);
    }
    ComputeErrors(set, c.goals, c.weight, true, true, params.algorithm == 1, nullptr);
    total += c.weight;
  }
  stats->errorRate /= Divisor(total);
  stats->meanSquaredError /= Divisor(total);
  if (!categorical)
    stats->meanSquaredError /= Divisor(set->targetVariance);
  Evaluation();
  Activity("");
}

void CascadeBuild::AdjustOutputWeights(int caseCount)
{
  Activity("Adjusting output weights");
  // The slopes are sums over all cases, so the rate is divided by the case count to keep the step
  // size independent of the data size.
  const double epsilon = params.outputEpsilon / Divisor(caseCount);
  for (int o = 0; o < outputCount; o++)
  {
    const size_t at = static_cast<size_t>(o) * capacity;
    for (int j = 0; j < unitCount; j++)
      QuickpropUpdate(&outputWeights[o][j], &outputDeltas[at + j], &outputSlopes[at + j],
                      &outputPrevSlopes[at + j], epsilon, params.outputDecay, params.outputMu,
                      outputShrink);
  }
  Activity("");
}

// Returns 3 when no error is left, 2 when progress has stalled, and 1 when the epochs ran out or
// the user stopped. The statistics and errors of its last epoch are the input of the candidate
// phase.
int CascadeBuild::TrainOutputs(const CascadeDataSet* set)
{
  double last = 0;
  int quit = 0;
  for (int i = 0; i < params.outputEpochs; i++)
  {
    if (showStatus)
      project->SetStepText("Training output weights (%.0lf%%)", 100.0 * i / params.outputEpochs);
    stats = &trainStats;
    trainStats.Clear();
    OutputEpoch(set);
    if (Stopped())
      break;
    // Tested before the weights move, so a network that already fits is left as it is.
    if (trainStats.errorRate <= 1e-10)
      return 3;
    AdjustOutputWeights(set->caseCount);
    epochs++;
    const double e = trainStats.trueError;
    if (i == 0)
      last = e;
    else if (fabs(e - last) > last * params.outputChangeThreshold)
    {
      // A change large enough to count moves the deadline. With a patience of 8, a last such
      // change at epoch 20 ends training at epoch 28. The deadline starts at 0, which the running
      // epoch count has already passed, so this exit needs at least one such change first.
      quit = epochs + params.outputPatience;
      last = e;
    }
    else if (epochs == quit)
      return 2;
    if (Stopped())
      break;
  }
  return 1;
}

// Measures a data set without disturbing training. It works in the engine's own buffers and a
// separate record, then restores the shared pointers, so the cached errors and training statistics
// that the candidates need survive an evaluation in between.
void CascadeBuild::TestEpoch(const CascadeDataSet* set, CascadeErrorStats* record)
{
  CascadeErrorStats* kept = stats;
  double* keptValues = values;
  double* keptErrors = errors;
  stats = record;
  record->errors.assign(outputCount, 0.0);
  record->errorSums.assign(outputCount, 0.0);
  record->Clear();
  values = ownValues.data();
  errors = ownErrors.data();
  for (int k = 0; k < set->caseCount; k++)
  {
    const CascadeCase& c = set->cases[k];
    ForwardPass(c.inputs);
    ComputeErrors(set, c.goals, c.weight, true, false, false, nullptr);
    record->totalWeight += c.weight;
  }
  record->errorRate /= Divisor(record->totalWeight);
  record->meanSquaredError /= Divisor(record->totalWeight);
  if (!categorical)
  {
    // For a numeric target the error becomes a share of the target's variance: 0 is a perfect fit,
    // and 1 is no better than predicting the mean. For a categorical target the rate stays the
    // weighted share of misclassified cases.
    record->meanSquaredError /= Divisor(set->targetVariance);
    record->errorRate = record->meanSquaredError;
  }
  Evaluation();
  stats = kept;
  values = keptValues;
  errors = keptErrors;
}

void CascadeBuild::ComputeTargetVariance(CascadeDataSet* set)
{
  double total = 0, sum = 0;
  const double range = set->targetHigh - set->targetLow;
  for (int k = 0; k < set->caseCount; k++)
  {
    total += set->cases[k].weight;
    // Goals are turned back into target units, matching the squared errors this variance later
    // divides. Limits 10 and 30 with a goal of 0.25 give 15 again.
    sum += set->cases[k].weight * (set->targetLow + range * set->cases[k].goals[0]);
  }
  const double mean = sum / Divisor(total);
  double variance = 0;
  for (int k = 0; k < set->caseCount; k++)
  {
    const double t = set->targetLow + range * set->cases[k].goals[0] - mean;
    variance += set->cases[k].weight * t * t;
  }
  set->targetVariance = variance / Divisor(total);
}

void CascadeBuild::InitCandidates()
{
  for (int u = 0; u < candidateCount; u++)
  {
    candidateValues[u] = 0;
    sumValues[u] = 0;
    for (int o = 0; o < outputCount; o++)
    {
      const size_t at = static_cast<size_t>(u) * outputCount + o;
      correlations[at] = 0;
      prevCorrelations[at] = 0;
      outWeights[at] = Draw(params.weightRange);
      outDeltas[at] = outSlopes[at] = outPrevSlopes[at] = 0;
    }
    for (int j = 0; j < unitCount; j++)
    {
      const size_t at = static_cast<size_t>(u) * capacity + j;
      weights[at] = Draw(params.weightRange);
      deltas[at] = slopes[at] = prevSlopes[at] = 0;
    }
    // The mixed setting makes even candidates sigmoid and odd ones Gaussian, so both kinds compete
    // for the same place.
    types[u] = params.unitType == CASCADE_SIGMOID_AND_GAUSSIAN
                   ? (u % 2 == 0 ? CASCADE_SIGMOID : CASCADE_GAUSSIAN)
                   : params.unitType;
  }
}

void CascadeBuild::ComputeCorrelations()
{
  for (int u = 0; u < candidateCount; u++)
  {
    const double* w = CandidateWeights(u);
    double x = 0;
    for (int j = 0; j < unitCount; j++)
      x += w[j] * values[j];
    const double v = CascadeActivation(types[u], x);
    candidateValues[u] = v;
    sumValues[u] += v;
    double* c = &correlations[static_cast<size_t>(u) * outputCount];
    for (int o = 0; o < outputCount; o++)
      c[o] += v * errors[o];
    if (Stopped())
      break;
  }
}

// Provides the first correlations, whose signs tell CandidateEpoch which way to push each
// candidate. No candidate weight changes here.
void CascadeBuild::CorrelationsEpoch(const CascadeDataSet* set)
{
  for (int k = 0; k < set->caseCount && !Stopped(); k++)
  {
    LoadCase(set, k, params.algorithm == 1);
    ComputeCorrelations();
  }
  Evaluation();
  AdjustCorrelations(set->caseCount);
  epochs++;
}

void CascadeBuild::AdjustCorrelations(int)
{
  Activity("Computing correlations for candidate neurons\n");
  // If every score is 0, candidate 0 remains the choice, so there is a unit to install even when
  // nothing correlates.
  bestCandidate = 0;
  bestScore = 0;
  const double sumSq = trainStats.sumSqError;
  for (int u = 0; u < candidateCount; u++)
  {
    // The covariance of the candidate's value with each output's error:
    // the sum of v*e less the sum of v times the average error (the
    // average error sums were divided by the case count).
    double score = 0;
    for (int o = 0; o < outputCount; o++)
    {
      const size_t at = static_cast<size_t>(u) * outputCount + o;
      // Without any error left every correlation is 0.
      const double c =
          sumSq != 0 ? (correlations[at] - sumValues[u] * trainStats.errorSums[o]) / sumSq : 0;
      // The finished value moves to prevCorrelations, where the next epoch reads its sign and
      // InstallNewUnit reads it as an output weight. The running sums are cleared for the next
      // pass.
      prevCorrelations[at] = c;
      correlations[at] = 0;
      score += fabs(c);
    }
    sumValues[u] = 0;
    scores[u] = score;
    if (score > bestScore)
    {
      bestCandidate = u;
      bestScore = score;
    }
    if (Stopped())
      break;
  }
  Activity("");
}

// Gathers both the weight slopes and the value and correlation sums in one pass, so
// AdjustCorrelations can score the candidates without going through the data again.
void CascadeBuild::ComputeCandidateSlopes()
{
  const double sumSq = trainStats.sumSqError;
  for (int u = 0; u < candidateCount; u++)
  {
    const double* w = CandidateWeights(u);
    double x = 0;
    for (int j = 0; j < unitCount; j++)
      x += w[j] * values[j];
    const double v = CascadeActivation(types[u], x);
    const double d = sumSq != 0 ? CandidateDerivative(types[u], v, x) / sumSq : 0;
    sumValues[u] += v;
    double change = 0;
    const size_t at = static_cast<size_t>(u) * outputCount;
    for (int o = 0; o < outputCount; o++)
    {
      const double direction = prevCorrelations[at + o] < 0 ? -1 : 1;
      // The slope is that of the negated score: Quickprop moves downhill, and that raises the size
      // of the covariance whichever sign it has.
      change -= direction * (errors[o] - trainStats.errorSums[o]) * d;
      correlations[at + o] += errors[o] * v;
    }
    double* slope = &slopes[static_cast<size_t>(u) * capacity];
    for (int j = 0; j < unitCount; j++)
      slope[j] += change * values[j];
    if (Stopped())
      break;
  }
}

void CascadeBuild::CandidateEpoch(const CascadeDataSet* set)
{
  Activity("Training candidate neurons\n");
  for (int k = 0; k < set->caseCount && !Stopped(); k++)
  {
    LoadCase(set, k, params.algorithm == 1);
    ComputeCandidateSlopes();
  }
  Evaluation();
  Activity("");
}

void CascadeBuild::AdjustCandidateWeights(int caseCount)
{
  Activity("Adjusting candidate weights\n");
  // Divided by the unit count as well as the case count, so steps get smaller as the network grows
  // and each candidate has more incoming weights.
  const double epsilon = params.candidateEpsilon / Divisor(double(caseCount) * unitCount);
  for (int u = 0; u < candidateCount; u++)
  {
    const size_t at = static_cast<size_t>(u) * capacity;
    for (int j = 0; j < unitCount; j++)
      QuickpropUpdate(&weights[at + j], &deltas[at + j], &slopes[at + j], &prevSlopes[at + j],
                      epsilon, params.candidateDecay, params.candidateMu, candidateShrink);
  }
  Activity("");
}

// Trains the pool to follow the remaining output error. The order within an epoch matters: slopes
// use the signs of the previous correlations, so AdjustCorrelations may replace them just after
// the weights have been adjusted. The result is left in bestCandidate.
int CascadeBuild::TrainCandidates(const CascadeDataSet* set)
{
  for (int o = 0; o < outputCount; o++)
    trainStats.errorSums[o] /= Divisor(set->caseCount);
  CorrelationsEpoch(set);
  double last = 0;
  int quit = 0;
  for (int i = 1; i < params.candidateEpochs; i++)
  {
    CandidateEpoch(set);
    AdjustCandidateWeights(set->caseCount);
    AdjustCorrelations(set->caseCount);
    epochs++;
    const double s = bestScore;
    if (i == 1)
      last = s;
    else if (fabs(s - last) > last * params.candidateChangeThreshold)
    {
      quit = epochs + params.candidatePatience;
      last = s;
    }
    else if (epochs == quit)
      return 2;
    if (showStatus)
      project->SetStepText("Evaluating candidate neurons (%.0lf%%)\n",
                           100.0 * i / params.candidateEpochs);
    if (Stopped())
      break;
  }
  return 1;
}

// In Cascade-2 a candidate has its own output weights and tries to reproduce the current output
// errors directly. Slopes are gathered for both its incoming and its output weights.
void CascadeBuild::ComputeCascade2Slopes(const double* goals)
{
  for (int u = 0; u < candidateCount; u++)
  {
    const double* w = CandidateWeights(u);
    double x = 0;
    for (int j = 0; j < unitCount; j++)
      x += w[j] * values[j];
    const double v = CascadeActivation(types[u], x);
    const double d = CandidateDerivative(types[u], v, x);
    double acc = 0;
    const size_t at = static_cast<size_t>(u) * outputCount;
    for (int o = 0; o < outputCount; o++)
    {
      // With an output weight of 0.5, a value of 0.8 and an error of 0.3, r is 0.4 - 0.3 = 0.1:
      // the part of the error the candidate would leave over with its sign turned.
      const double r = outWeights[at + o] * v - errors[o];
      const bool residualPositive = -r >= 0, goalPositive = goals[o] >= 0;
      if (!params.signFilter || residualPositive != goalPositive)
      {
        scores[u] -= r * r;
        outSlopes[at + o] += r * v;
        acc += r * outWeights[at + o];
      }
    }
    double* slope = &slopes[static_cast<size_t>(u) * capacity];
    for (int j = 0; j < unitCount; j++)
      slope[j] += values[j] * acc * d;
    if (Stopped())
      break;
  }
}

void CascadeBuild::Cascade2Epoch(const CascadeDataSet* set)
{
  // Scores start from the present squared error and lose each candidate's leftover squares, so a
  // higher score means a larger drop in error.
  for (int u = 0; u < candidateCount; u++)
    scores[u] = trainStats.trueError;
  for (int k = 0; k < set->caseCount && !Stopped(); k++)
  {
    // Plain errors without the derivative are wanted here, in line with the output epoch, which
    // leaves the derivative out unless the algorithm is 1.
    LoadCase(set, k, false);
    ComputeCascade2Slopes(set->cases[k].goals);
  }
  Evaluation();
}

void CascadeBuild::AdjustCandidateOutputWeights(int caseCount)
{
  Activity("Adjusting candidate output weights\n");
  const double epsilon = params.candidateOutputEpsilon / Divisor(double(caseCount) * unitCount);
  for (int u = 0; u < candidateCount; u++)
    for (int o = 0; o < outputCount; o++)
    {
      const size_t at = static_cast<size_t>(u) * outputCount + o;
      QuickpropUpdate(&outWeights[at], &outDeltas[at], &outSlopes[at], &outPrevSlopes[at],
                      epsilon, params.candidateOutputDecay, params.candidateOutputMu,
                      candidateOutputShrink);
    }
  Activity("");
}

void CascadeBuild::SelectBestCandidateByScore()
{
  bestCandidate = 0;
  bestScore = candidateCount > 0 ? scores[0] : 0;
  for (int u = 1; u < candidateCount; u++)
    if (scores[u] > bestScore)
    {
      bestScore = scores[u];
      bestCandidate = u;
    }
}

int CascadeBuild::TrainCandidatesCascade2(const CascadeDataSet* set)
{
  double low = -1e20, high = 0;
  int quit = 0;
  for (int i = 0; i < params.candidateEpochs; i++)
  {
    Cascade2Epoch(set);
    AdjustCandidateWeights(set->caseCount);
    AdjustCandidateOutputWeights(set->caseCount);
    SelectBestCandidateByScore();
    epochs++;
    const double s = bestScore;
    if (s > high || s < low)
    {
      quit = epochs + params.candidatePatience;
      // A score of 50 with a threshold of 0.01 sets the band 49.5 to 50.5. While the best score
      // stays inside it the deadline stands; leaving it sets a new band and a new deadline.
      low = s * (1 - params.candidateChangeThreshold);
      high = s * (1 + params.candidateChangeThreshold);
    }
    else if (epochs == quit)
      return 2;
    if (Stopped())
      break;
  }
  return 1;
}

// Freezes candidate c as the next hidden unit. The caller must make sure a unit is still allowed,
// since the arrays end at capacity. The incoming weights do not change after this; later output
// phases train just the output weights.
void CascadeBuild::InstallNewUnit(int c, bool useOutputWeights)
{
  const int u = unitCount;
  const double* w = CandidateWeights(c);
  for (int j = 0; j < u; j++)
    unitWeights[u][j] = w[j];
  for (int o = 0; o < outputCount; o++)
  {
    const size_t at = static_cast<size_t>(c) * outputCount + o;
    // The sign is turned because errors are output minus goal: a unit that rises where the output
    // is too high has to pull it down.
    outputWeights[o][u] = useOutputWeights ? -outWeights[at] : -prevCorrelations[at];
  }
  unitTypes[u] = types[c];
  // The weights and type must be stored first, as the cache is computed from them. From then on no
  // epoch needs to evaluate this unit again for the training cases.
  if (useCache)
    CacheUnitValues(u);
  unitCount++;
  hiddenCount++;
  unitsLeft--;
}

const char* CascadeAlgorithmName(int code)
{
  switch (code)
  {
  case 1:
    return "Cascade Correlation";
  case 2:
    return "Cascade-2";
  default:
    return "(illegal)";
  }
}

bool CascadeBuild::AllocateCandidatePool(int caseCount)
{
  try
  {
    candidateCount = params.candidateCount;
    const size_t perCandidate = static_cast<size_t>(candidateCount);
    scores.assign(perCandidate, 0.0);
    candidateValues.assign(perCandidate, 0.0);
    sumValues.assign(perCandidate, 0.0);
    types.assign(perCandidate, 0);
    correlations.assign(perCandidate * outputCount, 0.0);
    prevCorrelations.assign(perCandidate * outputCount, 0.0);
    outWeights.assign(perCandidate * outputCount, 0.0);
    outDeltas.assign(perCandidate * outputCount, 0.0);
    outSlopes.assign(perCandidate * outputCount, 0.0);
    outPrevSlopes.assign(perCandidate * outputCount, 0.0);
    weights.assign(perCandidate * capacity, 0.0);
    deltas.assign(perCandidate * capacity, 0.0);
    slopes.assign(perCandidate * capacity, 0.0);
    prevSlopes.assign(perCandidate * capacity, 0.0);
    outputDeltas.assign(static_cast<size_t>(outputCount) * capacity, 0.0);
    outputSlopes.assign(static_cast<size_t>(outputCount) * capacity, 0.0);
    outputPrevSlopes.assign(static_cast<size_t>(outputCount) * capacity, 0.0);
    for (CascadeErrorStats* s : {&trainStats, &evalStats})
    {
      s->errors.assign(outputCount, 0.0);
      s->errorSums.assign(outputCount, 0.0);
    }
  }
  catch (const std::bad_alloc&)
  {
    FreeCandidatePool();
    return false;
  }
  // Each shrink factor is the slope ratio at which the quadratic step equals mu times the last
  // step. For mu = 2 it is 2/3, the point where QuickpropUpdate switches to the capped step.
  candidateShrink = params.candidateMu / (1 + params.candidateMu);
  candidateOutputShrink = params.candidateOutputMu / (1 + params.candidateOutputMu);
  outputShrink = params.outputMu / (1 + params.outputMu);

  AllocateValueCache(caseCount);
  return true;
}

void CascadeBuild::AllocateValueCache(int caseCount)
{
  // The value cache is a speed-up: without memory for it training goes on
  // without it.
  useCache = false;
  if (!params.useValueCache)
    return;
  try
  {
    cacheValues.assign(static_cast<size_t>(caseCount) * capacity, 0.0);
    cacheErrors.assign(static_cast<size_t>(caseCount) * outputCount, 0.0);
    // Set once both arrays exist, so a failure halfway leaves the cache switched off.
    useCache = true;
  }
  catch (const std::bad_alloc&)
  {
    FreeValueCache();
  }
}

void CascadeBuild::FreeValueCache()
{
  // Swapping with an empty vector gives the memory back, which clear would not do.
  std::vector<double>().swap(cacheValues);
  std::vector<double>().swap(cacheErrors);
  useCache = false;
}

void CascadeBuild::FreeCandidatePool()
{
  for (std::vector<double>* v :
       {&scores, &candidateValues, &sumValues, &correlations, &prevCorrelations, &outWeights,
        &outDeltas, &outSlopes, &outPrevSlopes, &weights, &deltas, &slopes, &prevSlopes,
        &outputDeltas, &outputSlopes, &outputPrevSlopes, &cacheValues, &cacheErrors})
    std::vector<double>().swap(*v);
  std::vector<int>().swap(types);
  useCache = false;
}

void CascadeBuild::FillValueCache(const CascadeDataSet* training)
{
  if (!useCache)
    return;
  // Fills in the bias and inputs. The slots of hidden units are written as each one is installed,
  // before anything reads them.
  for (int k = 0; k < training->caseCount; k++)
  {
    double* v = &cacheValues[static_cast<size_t>(k) * capacity];
    v[0] = 1;
    for (int j = 0; j < inputCount; j++)
      v[j + 1] = training->cases[k].inputs[j];
  }
}

void CascadeBuild::CacheUnitValues(int u)
{
  // The unit's value of every training case, from its cached units below it.
  const double* w = unitWeights[u].data();
  const size_t cases = cacheValues.size() / capacity;
  for (size_t k = 0; k < cases; k++)
  {
    double* v = &cacheValues[k * capacity];
    double sum = 0;
    for (int j = 0; j < u; j++)
      sum += w[j] * v[j];
    v[u] = CascadeActivation(unitTypes[u], sum);
  }
}

// Grows the network on the engine prepared by CreateTrainingNetwork: train the outputs, record the
// errors for this size, then add the best candidate and repeat. False means the training arrays
// could not be allocated; a user stop still returns true with the network grown so far. The rows
// must cover every size up to the unit limit.
bool CascadeBuild::Train(const CascadeTrainingParameters& parameters,
                         const CascadeDataSet* training, const CascadeDataSet* validation,
                         ModelSizeRow* rows)
{
  params = parameters;
  if (!AllocateCandidatePool(training->caseCount))
    return false;
  FillValueCache(training);
  if (showStatus)
  {
    project->SetStatusError(-1.0);
    project->SetStatusHiddenNeurons(0, 0);
  }
  const bool hasValidation = params.hasValidation && validation && validation->caseCount > 0;
  // A minimum above the allowance is lowered to it, so the stopping tests can apply at the largest
  // size.
  if (minUnits > unitsLeft)
    minUnits = unitsLeft;
  random.Seed(static_cast<uint32_t>(params.seed));

  double bestTraining = 1e20, bestValidation = 1e20;
  int trainingStall = 0, validationStall = 0;
  int r = 0;
  bool won = false;
  while (true)
  {
    r = TrainOutputs(training);
    const int h = hiddenCount;
    TestEpoch(training, &evalStats);
    rows[h].trainingError = evalStats.errorRate;
    rows[h].trainingMeasure2 = evalStats.sumSqError;
    if (showStatus)
    {
      project->SetStatusError(rows[h].trainingError);
      project->SetStatusHiddenNeurons(h, 0);
    }
    // Up to the minimum size the best error is reset each time and no stall is counted, so
    // patience starts with the first size above it.
    if (rows[h].trainingError < bestTraining || h <= minUnits)
    {
      bestTraining = rows[h].trainingError;
      trainingStall = 0;
    }
    else
      trainingStall++;
    if (hasValidation)
    {
      TestEpoch(validation, &evalStats);
      rows[h].validationError = evalStats.errorRate;
      rows[h].validationMeasure2 = evalStats.meanSquaredError;
      if (rows[h].validationError < bestValidation || h <= minUnits)
      {
        bestValidation = rows[h].validationError;
        validationStall = 0;
      }
      else
        validationStall++;
    }
    if (h >= minUnits)
    {
      if (r == 3)
      {
        won = true;
        break;
      }
      // The comparison is strict: a patience of 2 allows two sizes in a row without a new best
      // error and ends growth at the third.
      if (trainingStall > params.trainingPatience ||
          (params.validationStopsGrowth && validationStall > params.validationPatience))
        break;
    }
    if (unitsLeft < 1)
      break;
    InitCandidates();
    if (params.algorithm == 2)
      TrainCandidatesCascade2(training);
    else
      TrainCandidates(training);
    // The unit goes in whatever its score; whether it helped shows in the errors recorded on the
    // next round.
    InstallNewUnit(bestCandidate, params.algorithm == 2);
    if (Stopped())
      break;
  }
  // A further output phase for the final size, needed above all after a stop, when the newest
  // unit's output weights have not been trained yet. It is skipped when no error was left.
  if (!won)
    TrainOutputs(training);
  TestEpoch(training, &evalStats);
  // Overwrites the row of the final size, as the output weights may have changed since it was
  // recorded.
  rows[hiddenCount].trainingError = evalStats.errorRate;
  rows[hiddenCount].trainingMeasure2 = evalStats.sumSqError;
  if (hasValidation)
  {
    TestEpoch(validation, &evalStats);
    rows[hiddenCount].validationError = evalStats.errorRate;
    rows[hiddenCount].validationMeasure2 = evalStats.sumSqError;
  }
  // The shared pointers may still refer to the cache, so they go back to the engine's own buffers
  // before it is freed.
  values = ownValues.data();
  errors = ownErrors.data();
  FreeValueCache();
  return true;
}
