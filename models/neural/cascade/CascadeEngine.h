// The training engine of cascade-correlation networks. One engine trains
// one network: it alternates an output phase (Quickprop on the weights into
// the output neurons, all else frozen) with a candidate phase (a pool of
// candidate neurons trained on the magnitude of their correlation with the
// remaining output errors, or in Cascade-2 on reducing that error directly)
// whose best candidate becomes the next hidden neuron, and records the
// training and validation errors of every network size in a model-size
// table.
//
// Units are numbered 0 the bias (value 1), 1..inputCount the inputs, then
// the hidden neurons in the order they were installed; a hidden neuron sees
// every unit below it, an output every unit.
#pragma once

#include <vector>

#include "foundation/MersenneRandom.h"

class ProjectClass;
struct ModelSizeRow;

// Neuron type codes; 1 is a pool of alternating sigmoid and Gaussian
// candidates, not a neuron type.
enum
{
  CASCADE_SIGMOID_AND_GAUSSIAN = 1,
  CASCADE_SIGMOID = 2,      // logistic shifted to -0.5..0.5 (hidden)
  CASCADE_ASIGMOID = 3,     // logistic 0..1 (categorical outputs)
  CASCADE_GAUSSIAN = 5,
  CASCADE_LINEAR = 6        // continuous outputs
};

// The value of a neuron of the type whose weighted input sum is x.
double CascadeActivation(int type, double x);
// "Cascade Correlation" (1), "Cascade-2" (2), "(illegal)" otherwise.
const char* CascadeAlgorithmName(int code);

struct CascadeTrainingParameters
{
  int maxNewUnits = 50;              // most hidden neurons to add
  int minUnits = 4;                  // hidden neurons below which growth never stops early
  int candidateCount = 8;            // size of the candidate pool
  double outputPrimeOffset = 0.1;    // added to sigmoid output derivatives
  double weightRange = 1.0;          // initial weights uniform in [-range, range)
  bool signFilter = false;           // Cascade-2: only residuals of the goal's sign
  bool useValueCache = true;         // keep every case's unit values and output errors
  bool hasValidation = true;         // a validation set is given
  int unitType = 1;                  // hidden neuron type, or 1 for the alternating pool
  int algorithm = 1;                 // 1 cascade correlation, 2 Cascade-2
  double candidateEpsilon = 100, candidateMu = 2, candidateDecay = 0;
  double candidateOutputEpsilon = 100, candidateOutputMu = 2, candidateOutputDecay = 0;
  double outputEpsilon = 1, outputMu = 2, outputDecay = 0;
  int candidateEpochs = 200, candidatePatience = 12;
  double candidateChangeThreshold = 0.03;
  int outputEpochs = 200, outputPatience = 12;
  double outputChangeThreshold = 0.01;
  int trainingPatience = 6;          // growth steps without a better training error
  int validationPatience = 6;        // growth steps without a better validation error
  bool validationStopsGrowth = true; // a stalled validation error ends growth
  int seed = 4321;                   // seed of the weights' draws
};

// One training or validation case: encoded inputs, goals and row weight.
struct CascadeCase
{
  const double* inputs;  // inputCount encoded inputs
  const double* goals;   // outputCount goals
  double weight;         // row weight
};

struct CascadeDataSet
{
  int caseCount = 0;
  double targetLow = 0, targetHigh = 1;  // target range (continuous goals are scaled by it)
  double targetVariance = 0;             // of a continuous target, in its own units
  const CascadeCase* cases = nullptr;
};

// Error figures of one pass over a set.
struct CascadeErrorStats
{
  double trueError = 0;         // weighted sum of squared output differences
  double sumSqError = 0;        // weighted sum of squared error terms
  std::vector<double> errors;   // error term of each output for the last case
  std::vector<double> errorSums;// sum of the error terms of each output
  double errorRate = 0;         // weighted misclassified fraction, or the scaled squared error
  double meanSquaredError = 0;  // weighted mean squared error in target units
  double totalWeight = 0;       // case weights seen
  void Clear();
};

class CascadeBuild
{
public:
  CascadeBuild();
  void SetProject(ProjectClass* owner, bool showStatus);

  // ---- Neuron functions and the Quickprop rule
  double OutputDerivative(int type, double value) const;
  static double CandidateDerivative(int type, double value, double x);
  // One Quickprop step of weight w: d the previous step, s the slope, p the
  // previous slope (all updated; the slope is reset to 0).
  static void QuickpropUpdate(double* w, double* d, double* s, double* p, double epsilon,
                              double decay, double mu, double shrink);

  // ---- The working network. False when memory runs out.
  bool CreateTrainingNetwork(int inputs, int outputs, const CascadeTrainingParameters& p,
                             int outputType);
  void ResetTrainingNetwork(double weightRange);

  // ---- Training. rows: maxNewUnits + 1 model-size rows (errors missing).
  // False when memory runs out.
  bool Train(const CascadeTrainingParameters& parameters, const CascadeDataSet* training,
             const CascadeDataSet* validation, ModelSizeRow* rows);

  // ---- Candidate pool and value cache. The pool: the candidates' and
  // outputs' Quickprop state sized for the working network; false when
  // memory runs out (the pool is then freed). The cache is left off when
  // there is no memory for it.
  bool AllocateCandidatePool(int caseCount);
  void FreeCandidatePool();
  // The cache of caseCount cases when the parameters ask for it (left off
  // when there is no memory for it), and its release.
  void AllocateValueCache(int caseCount);
  void FreeValueCache();
  // Every training case's cached vector: the bias 1 and its inputs.
  void FillValueCache(const CascadeDataSet* training);
  // Unit u's value of every cached case.
  void CacheUnitValues(int u);

  // ---- Phases (public for their tests)
  void ForwardPass(const double* inputs);
  void ComputeOutputs();
  int ComputeErrors(const CascadeDataSet* set, const double* goals, double weight,
                    bool accumulate, bool slopes, bool derivative, int* actual);
  void OutputEpoch(const CascadeDataSet* set);
  void AdjustOutputWeights(int caseCount);
  int TrainOutputs(const CascadeDataSet* set);
  void TestEpoch(const CascadeDataSet* set, CascadeErrorStats* stats);
  static void ComputeTargetVariance(CascadeDataSet* set);
  void InitCandidates();
  void ComputeCorrelations();
  void CorrelationsEpoch(const CascadeDataSet* set);
  void AdjustCorrelations(int caseCount);
  void ComputeCandidateSlopes();
  void CandidateEpoch(const CascadeDataSet* set);
  void AdjustCandidateWeights(int caseCount);
  int TrainCandidates(const CascadeDataSet* set);
  void ComputeCascade2Slopes(const double* goals);
  void Cascade2Epoch(const CascadeDataSet* set);
  void AdjustCandidateOutputWeights(int caseCount);
  void SelectBestCandidateByScore();
  int TrainCandidatesCascade2(const CascadeDataSet* set);
  void InstallNewUnit(int candidate, bool useOutputWeights);
  // Points values and errors at case k's cached vectors, or passes the case
  // forward and computes its error terms.
  void LoadCase(const CascadeDataSet* set, int k, bool derivative);

  // ---- Working network
  int inputCount = 0, outputCount = 0, hiddenCount = 0, unitCount = 0;
  int capacity = 0;                           // 1 + inputs + maxNewUnits
  int minUnits = 0, unitsLeft = 0, epochs = 0;
  std::vector<std::vector<double>> unitWeights; // unit i: i incoming weights
  std::vector<int> unitTypes;                   // capacity codes
  std::vector<std::vector<double>> outputWeights; // per output: capacity weights
  std::vector<int> outputTypes;
  std::vector<double> ownValues;               // values without the cache
  std::vector<double> ownErrors;               // errors without the cache
  double* values = nullptr;                    // current unit values
  double* errors = nullptr;                    // current output error terms
  std::vector<double> outputs;                 // current output values

  // ---- Candidate pool and output Quickprop state
  int candidateCount = 0;
  int bestCandidate = 0;
  double bestScore = 0;
  std::vector<double> scores, candidateValues, sumValues;
  std::vector<int> types;
  std::vector<double> correlations, prevCorrelations;         // candidate x output
  std::vector<double> weights, deltas, slopes, prevSlopes;    // candidate x capacity
  std::vector<double> outWeights, outDeltas, outSlopes, outPrevSlopes; // candidate x output
  std::vector<double> outputDeltas, outputSlopes, outputPrevSlopes;   // output x capacity
  double candidateShrink = 0, candidateOutputShrink = 0, outputShrink = 0;

  // ---- Value cache: per training case the unit values and output errors
  bool useCache = false;
  std::vector<double> cacheValues, cacheErrors;

  // ---- Run state
  ProjectClass* project = nullptr;
  bool showStatus = false;     // status lines (the analysis thread only)
  bool categorical = false;
  MersenneRandom random;
  CascadeTrainingParameters params;
  CascadeErrorStats trainStats, evalStats;
  CascadeErrorStats* stats = &trainStats; // the record ComputeErrors fills

private:
  bool Stopped() const;
  void Activity(const char* text);
  void Evaluation();
  double Draw(double range) { return range * (2 * random.NextDouble() - 1); }
  double* CandidateWeights(int u) { return &weights[static_cast<size_t>(u) * capacity]; }
};
