// The RBF network object, its neurons and the evaluation of one input
// vector.
#include "models/neural/rbf/RbfNetwork.h"

#include <cmath>
#include <cstdlib>

#include "project/VarClass.h"

// Holds the radial neurons and turns one input vector into the network's outputs: the biases
// first, then each neuron's response times its output weights. Evaluate picks the path by
// kernelKind. The widths path goes through Response and ends with the target offset; the radius
// path forms its own exponent and adds no offset. Neurons are 1-based, so evaluation runs from 1
// to neuronCount. A neuron's Init sizes its vectors and sets widths of 1, so Response can divide
// before real widths are stored.
void RbfNeuron::Init(int n, int k)
{
  inputCount = n;
  outputCount = k;
  centre.assign(n, 0.0);
  width.assign(n, 1.0);
  outputWeights.assign(k, 0.0);
  orthogonal.clear();
  lambda = normSquared = score = 0;
  pending = false;
  radius = 0;
  category = -1;
}

void RbfNeuron::CopyFrom(const RbfNeuron& other)
{
  inputCount = other.inputCount;
  outputCount = other.outputCount;
  centre = other.centre;
  width = other.width;
  outputWeights = other.outputWeights;
  orthogonal = other.orthogonal;
  lambda = other.lambda;
  score = other.score;
}

double RbfNeuron::Response(const double* x) const
{
  const int n = inputCount;
  const double* c = centre.data();
  const double* w = width.data();
  double d0 = 0, d1 = 0, d2 = 0, d3 = 0;
  int j = 0;
  // Four separate sums take four inputs a pass and the next loop puts the rest into d0: with n =
  // 6, inputs 0 to 3 go here, 4 and 5 there. Regrouping the sums can change the last bits of the
  // result.
  for (; j + 3 < n; j += 4)
  {
    const double a = x[j] - c[j], b = x[j + 1] - c[j + 1];
    const double e = x[j + 2] - c[j + 2], f = x[j + 3] - c[j + 3];
    d0 += a * a / w[j];
    d1 += b * b / w[j + 1];
    d2 += e * e / w[j + 2];
    d3 += f * f / w[j + 3];
  }
  for (; j < n; j++)
  {
    const double a = x[j] - c[j];
    d0 += a * a / w[j];
  }
  return exp(-((d0 + d1) + (d2 + d3)));
}

RbfNetwork::RbfNetwork()
{
  Init();
}

RbfNetwork::~RbfNetwork()
{
  Free();
}

void RbfNetwork::Init()
{
  // The constructor comes through here too; the member initialisers have already made inputs null
  // and neurons empty, so Free finds nothing to release.
  Free();
  neurons.clear();
  neuronCount = 0;
  kernelKind = 1;
  outputBias.clear();
  targetOffset = 0;
  maxNeurons = 100;
  maxBoostIterations = 100;
  minRadius = 0.001;
  maxRadius = 400.0;
  boostingTolerance = 1e-5;
  absoluteTolerance = 1e-6;
  relativeTolerance = 1e-5;
  logTarget = 0;
  populationSize = 100;
  maxGenerations = 10;
  maxFlatGenerations = 5;
  variableCount = inputCount = categoryCount = 0;
  outputCount = 1;
  targetCategories = trainingRowCount = globalSteps = 0;
  minLambda = 0.001;
  maxLambda = 10.0;
  trainingError = finalLambda = 0;
  networkInteger = 0;
  generator.Seed(43);
  generator.Seed(447);
}

void RbfNetwork::Free()
{
  for (RbfNeuron* n : neurons)
    delete n;
  neurons.clear();
  neuronCount = 0;
  // The inputs come from calloc, hence free and not delete.
  free(inputs);
  inputs = nullptr;
  classWeights.clear();
}

void RbfNetwork::Evaluate(const double* x, double* outputs) const
{
  if (kernelKind == 1)
    EvaluateWidths(x, outputs);
  else if (kernelKind == 2)
    EvaluateRadius(x, outputs);
}

void RbfNetwork::EvaluateRadius(const double* x, double* outputs) const
{
  for (int o = 0; o < outputCount; o++)
    outputs[o] = o < static_cast<int>(outputBias.size()) ? outputBias[o] : 0.0;
  for (int i = 1; i <= neuronCount; i++)
  {
    const RbfNeuron* n = neurons[i];
    double d = 0;
    for (int j = 0; j < n->inputCount; j++)
      d += (x[j] - n->centre[j]) * (x[j] - n->centre[j]);
    // The same value as Response with every width at 2 * radius: d = 8 and radius 2 give exp(-2)
    // either way.
    const double r = exp(-d / (2 * n->radius));
    for (int o = 0; o < outputCount; o++)
      outputs[o] += r * n->outputWeights[o];
  }
}

void RbfNetwork::EvaluateWidths(const double* x, double* outputs) const
{
  for (int o = 0; o < outputCount; o++)
    outputs[o] = o < static_cast<int>(outputBias.size()) ? outputBias[o] : 0.0;
  for (int i = 1; i <= neuronCount; i++)
  {
    const RbfNeuron* n = neurons[i];
    const double r = n->Response(x);
    for (int o = 0; o < outputCount; o++)
      outputs[o] += r * n->outputWeights[o];
  }
  // A log-scaled target trained on log(y - offset): its inverse.
  if (logTarget == 1)
    outputs[0] = exp(outputs[0]) + targetOffset;
  else
    outputs[0] += targetOffset;
}
