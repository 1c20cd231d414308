// The RBF network a project keeps (model type 11): radial neurons, each
// with a centre and a width per input, feeding a linear output layer with
// one bias per output. Its evaluation (RbfNetwork.cpp), the forward
// selection of its neurons and the final ridge weights (RbfConstruct.cpp),
// the build, validation and reports (RbfBuild.cpp) and its project-file
// item (RbfRecords.cpp).
#pragma once

#include <cstdio>
#include <vector>

#include "foundation/MersenneRandom.h"

class BitSet;
class ProjectClass;
class ThreadPool;
class TioItemList;
class VarClass;
struct ModelInput;
struct TioListView;

class RbfNeuron
{
public:
  // Sizes the vectors for n inputs and k outputs and clears the figures.
  void Init(int n, int k);
  // Copies the sizes, centre, width, output weights, lambda, score and the
  // orthogonal column of another neuron.
  void CopyFrom(const RbfNeuron& other);
  // exp(-sum (x_j - c_j)^2 / w_j) for one input vector.
  double Response(const double* x) const;

  int inputCount = 0, outputCount = 0;
  std::vector<double> centre, width; // n each; the width divides the squared difference
  std::vector<double> outputWeights; // k
  std::vector<double> orthogonal;    // the response made orthogonal to earlier neurons (search)
  double lambda = 0;                 // regularisation parameter
  double normSquared = 0;            // squared length of orthogonal
  double score = 0;                  // leave-one-out error with this neuron added
  bool pending = false;              // waiting for evaluation in the search
  double radius = 0;                 // kind 2: the one radius of the neuron
  int category = -1;                 // kind 2: the target category the neuron stands for
};

// The training matrices of a construction (row-major): p rows of n inputs
// and of k outputs, one weight per row.
struct RbfTrainingData
{
  int rows = 0, inputs = 0, outputs = 0;
  std::vector<double> x, y, weights;
  const double* Row(int r) const { return &x[static_cast<size_t>(r) * inputs]; }
};

class RbfNetwork
{
public:
  RbfNetwork();
  ~RbfNetwork();
  RbfNetwork(const RbfNetwork&) = delete;
  RbfNetwork& operator=(const RbfNetwork&) = delete;

  // The defaults of a new network.
  void Init();
  // Frees the neurons, inputs and class weights.
  void Free();
  // outputCount outputs of an input vector by the kernel kind: 1
  // EvaluateWidths, 2 EvaluateRadius; another kind leaves them untouched.
  void Evaluate(const double* x, double* outputs) const;
  // Kind 1: the biases plus each neuron's response times its weights; the
  // first output with targetOffset (a log-scaled target: exp(output) +
  // targetOffset).
  void EvaluateWidths(const double* x, double* outputs) const;
  // Kind 2: the biases plus each neuron's exp(-|x - c|^2 / (2 radius)) times
  // its weights; no offset.
  void EvaluateRadius(const double* x, double* outputs) const;

  // The kind-2 construction: a neuron per target category at the weighted
  // mean of its rows, each neuron's radius half the distance to the nearest
  // centre of another category (at least a quarter of minRadius); while
  // fewer than maxNeurons exist, a neuron at the first row outside every
  // radius of its own category, that category's centres moved by k-means
  // (100 iterations), the radii made again; then the output weights by
  // least squares. categories holds each training row's category (negative:
  // none). Sets kernelKind 2; each neuron's widths are twice its radius, the
  // kind-1 form of the same response. Returns the number of neurons (0 when
  // no row has a category or the weights cannot be solved).
  int ConstructRadius(const RbfTrainingData& data, const std::vector<int>& categories);
  // Each training row's smallest squared distance to the centres of the
  // neurons 1..neuronCount into distances (data.rows values; infinity when
  // there is no neuron). Nothing in a build calls it.
  void NearestCentreDistances(const RbfTrainingData& data, double* distances) const;
  // The closing step of the kind-2 construction: there is nothing to do.
  // Nothing calls it.
  void FinishRadiusConstruction();

  // Forward selection of the neurons, then the final ridge weights; the
  // number of neurons built. project (may be null) takes status and stop.
  int Construct(const RbfTrainingData& data);
  // Ridge weights of the design H (p x m, row-major) for targets Y (p x
  // k) with the regularisation re-estimated by generalised
  // cross-validation; W (m x k) and the final lambda.
  double GlobalRidge(double lambda, const std::vector<double>& H, int p, int m,
                     const std::vector<double>& Y, int k, std::vector<double>* W, int maxSteps,
                     double tolerance);
  // Searches every neuron again, in order, with the fit of all the other
  // neurons and the neuron's present values kept in slot 1 of the first
  // generation; the winner replaces the neuron (with the weights and score
  // of its own ridge step). The final weights are not recomputed. Returns
  // the number of neurons replaced. Nothing in a build calls it.
  int ReoptimiseNeurons(const RbfTrainingData& data);
  // The final ridge step of the construction (GlobalRidge from the mean of
  // the neurons' lambdas, 100 steps, absoluteTolerance) over the present
  // neurons; sets finalLambda and globalSteps and returns the last lambda,
  // leaving the neurons' weights and the biases as they are. Nothing in a
  // build calls it.
  double RidgeExistingNeurons(const RbfTrainingData& data);
  // Output weights and biases by ridge regression with each neuron's own
  // lambda on its column (the column of ones not regularised); a neuron
  // whose lambda is 1e50 or more is left out and gets weights 0. False
  // (nothing changed) when the system cannot be solved. Nothing in a build
  // calls it.
  bool NeuronLambdaWeights(const RbfTrainingData& data);
  // Fills column (data.rows values) with neuron's response to every
  // training row and counts one network evaluation in the status block
  // (when the network has a project). Nothing in a build calls it.
  void NeuronResponseColumn(const RbfTrainingData& data, const RbfNeuron& neuron,
                            double* column) const;
  // The error of a network that has no neurons to add: always 0. Nothing in
  // a build calls it.
  static double NoNeuronError() { return 0; }

  std::vector<RbfNeuron*> neurons; // 1-based: neurons[0] unused
  int neuronCount = 0;
  int kernelKind = 1;
  std::vector<double> outputBias;  // empty until the final weights
  double targetOffset = 0;
  int maxNeurons = 100;
  int maxBoostIterations = 100;
  double minRadius = 0.001, maxRadius = 400.0;
  double boostingTolerance = 1e-5;
  double absoluteTolerance = 1e-6, relativeTolerance = 1e-5;
  int logTarget = 0;
  int populationSize = 100, maxGenerations = 10, maxFlatGenerations = 5;
  int variableCount = 0, inputCount = 0, categoryCount = 0, outputCount = 1;
  int targetCategories = 0, trainingRowCount = 0, globalSteps = 0;
  double minLambda = 0.001, maxLambda = 10.0;
  double trainingError = 0, finalLambda = 0;
  int networkInteger = 0;           // kept unchanged in the project file
  std::vector<double> classWeights; // one per target category, summing to 1
  MersenneRandom generator;
  ModelInput* inputs = nullptr;     // inputCount entries (malloc)
  ProjectClass* project = nullptr;  // owner, not owned
  ThreadPool* pool = nullptr;       // workers of the search, not owned
  int workerCount = 1;              // workers the search starts
};

// ---- Prediction (RbfBuild.cpp)
// The input vector of a record's values (one per data column): continuous
// inputs (x - default) / spread (a spread not above 0 counts as 1), 1/0
// indicators; a missing value replaced by the model type's missing-value
// mode (surrogates only when useSurrogates). False when it cannot be.
bool RbfInputVector(ProjectClass* project, const RbfNetwork* network, const double* values,
                    double* x, bool useSurrogates);
// The category (probabilities: one per target category) of the outputs.
int PredictRbfCategoryOfOutputs(ProjectClass* project, const RbfNetwork* network, double* outputs);
// The value or category of a record's values; the missing code when an
// input cannot be formed.
double PredictRbf(ProjectClass* project, const RbfNetwork* network, const double* values,
                  double* probabilities);

// ---- Build (RbfBuild.cpp)
// A network of the training rows (rows it cannot use leave the set), its
// neuron search on the pool's workers; null after the reason went into the
// report (when report). A network stopped before its final weights has no
// output bias.
RbfNetwork* CreateRbfNetwork(ProjectClass* project, ThreadPool* pool, int workers, BitSet* rows,
                             bool report);
void WriteRbfParameters(ProjectClass* project, const RbfNetwork* network);
void WriteRbfNeuronFile(ProjectClass* project, const RbfNetwork* network, const char* path);
void InstallRbfModel();

// ---- Project file (RbfRecords.cpp): item 316
bool ReadRbfItems(ProjectClass* project, const TioListView* body, FILE* file, int* percent);
bool AddRbfItems(ProjectClass* project, TioItemList* items);
