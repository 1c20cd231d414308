// The network model of a project: a multilayer perceptron (kind 1) or a
// PNN/GRNN network (kind 2) on one record.
//
// Weight layout of the perceptron: every neuron owns a run of consecutive
// weights, one per neuron (or input) of the layer below in order, then its
// bias weight last; the neurons of a layer follow one another. The hidden
// layer 1 block starts at 0, hidden layer 2 (when present) at
// hidden2Offset, the output layer at outputOffset.
#pragma once

#include <vector>
#include <cstddef>

#include "foundation/BitSet.h"

class MersenneRandom;
class ProjectClass;
struct CrossValidationFold;
struct ModelInput;

// Activation codes.
enum
{
  ACTIVATION_LINEAR = 1,
  ACTIVATION_LOGISTIC = 2,
  ACTIVATION_SOFTMAX = 3,
  ACTIVATION_LEAKY_RELU = 4,
  ACTIVATION_SMOOTH_RELU = 5
};

// The process-wide logistic table that every logistic activation is
// interpolated through; generated scoring source carries the same values.
extern double Logistic_factor;
extern double Logistic_f[100];
extern double Logistic_d[99];

// Fills the table once (when Logistic_factor is 0).
void InitLogisticTable();
// The tabulated logistic function.
double LogisticLookup(double x);
// The slope of the logistic function from its value y: y (1 - y).
double LogisticSlope(double y);
// exp(x) with x capped at 450, so that it never overflows.
double CappedExp(double x);
// The activation of a summed input (softmax: the capped exponential; the
// layer divides by the sum).
double ApplyActivation(double x, int code);
// The name of an activation code in reports and files; "" for others.
const char* ActivationName(int code);
// Factor that turns the derivative of the error by a neuron's output into
// the derivative by its summed input, from the output value y; t is the
// output's target (softmax), 0 for a hidden neuron.
double ActivationDerivative(int code, double t, double y);

// What the conjugate-gradient trainer minimises in place of a perceptron's
// training error: an error at a parameter vector and its descent direction.
class WeightObjective
{
public:
  virtual ~WeightObjective() {}
  // The error at w.
  virtual double Error(const double* w) = 0;
  // The error at w, with minus its gradient into descent.
  virtual double Descent(const double* w, double* descent) = 0;
  // Brings a point the line search reached back into range.
  virtual void Constrain(double* w, int count) { (void)w, (void)count; }
};

class NetworkModel
{
public:
  NetworkModel() = default;
  ~NetworkModel() { Free(); }
  NetworkModel(const NetworkModel&) = delete;
  NetworkModel& operator=(const NetworkModel&) = delete;

  // ---- Lifecycle and buffers
  void Init(ProjectClass* owner);
  void Free();
  bool AllocWeights();
  bool AllocTrainingBuffers();
  void FreeTrainingBuffers();
  bool PrepareMlpWorkBuffers();
  bool PrepareWorkBuffers();
  void FreeWorkBuffers();
  void SetAllWeights();
  // Nguyen-Widrow starting weights; the generator's stream continues.
  void RandomizeWeights(MersenneRandom& random);

  // ---- Evaluation (x: inputCount + 1 values, the bias 1.0 last)
  double Forward(const double* w, const double* x, double* outputs);
  double Evaluate(const double* w, const double* x, double* outputs);
  double EvaluateAndCount(const double* w, const double* x, double* outputs);
  // The category (probabilities written when given) or the raw output.
  double ProcessOutputs(const double* outputs, double* probabilities);
  // Thread-safe prediction through local buffers.
  int PredictMlpCategory(const double* x, double* probabilities) const;
  double PredictMlpValue(const double* x) const;
  // The raw outputs through local buffers; false when memory runs out.
  bool ForwardLocal(const double* x, double* outputs) const;
  // The layers of the forward pass through the given hidden buffers.
  void ForwardThrough(const double* w, const double* x, double* h1, double* h2, double* outputs,
                      bool zeroSumKept) const;

  // ---- Targets
  double GetTargetValue(int row);
  double GetScaledTarget(int row);
  double UnscaleOutput(double output) const;

  // ---- Error and gradient
  double NeuralVariance(int n, const int* rows, const double* w);
  double TrainingError(int n, const int* rows, const double* w) { return NeuralVariance(n, rows, w); }
  void AccumulateErrorTerm(int k, const double* outputs, double target, double* rowError,
                           double* deltas) const;
  double NumericGradient(int n, const int* rows, int count, double* gradient, double* squares);
  double GradientCheckError(int n, const int* rows, const double* analytic, int count,
                            double* w);
  // Diagnostic text of a one-hidden-layer network into the file path
  // (appended to its text when append is set, else replacing it): the
  // titled heading, the model error over the rows (when there are rows),
  // the evaluation count, which then starts again from 0, and every weight
  // by name. False when the path is empty or the file could not be
  // written.
  bool DumpWeights(const char* title, const char* path, bool append, int n, const int* rows);
  // Writes the numeric (central differences) and the analytic gradient side
  // by side, each times 100, output block first, then hidden layer 2 and
  // hidden layer 1, and the cosine of their angle, as the whole text file
  // path; false when it could not be written.
  bool WriteGradientCheck(const char* path, int n, const int* rows, const double* analytic);

  // ---- Conjugate gradient with Brent line search. Without an objective
  // they minimise the perceptron's training error over the rows; with one,
  // what it computes at the network's weights.
  double LineMinimize(int n, const int* rows, double f0, int brentIterations, double tiny,
                      double tol, double* origin, double* direction, ProjectClass* owner,
                      WeightObjective* objective = nullptr);
  double TrainConjugateGradient(ProjectClass* owner, int n, const int* rows, int count,
                                double* w, int maxIterations, double tolerance, double errorGoal,
                                double minImprovement, int maxNoImprovement, double maxSeconds,
                                bool report, bool earlyStopping, int holdoutCount,
                                const int* holdoutRows, int patience,
                                WeightObjective* objective = nullptr);
  static double PolakRibiereFactor(const double* g, const double* xi, int count);
  // The new conjugate direction, keeping the old descent direction: for
  // each weight g = xi, h = xi + gamma h, xi = h.
  static void UpdateConjugateDirection(double gamma, double* g, double* h, double* xi, int count);
  // The line searches' vector steps: to = from; v = factor v; v = -v.
  static void CopyVector(const double* from, double* to, int count);
  static void ScaleVector(double* v, double factor, int count);
  static void NegateVector(double* v, int count);

  // ---- Training methods
  void TrainNetwork(int n, const int* rows, int holdoutCount, const int* holdoutRows, bool report);
  void TrainWithRestarts(int n, const int* rows, int holdoutCount, const int* holdoutRows,
                         bool report);
  void RunConjugateGradient(int n, const int* rows, int holdoutCount, const int* holdoutRows,
                            bool report, double goal, int maxIterations, int maxNoImprovement,
                            int patience);
  void TrainDifferentialEvolution(int n, const int* rows, bool report);
  void TrainEvolutionThenGradient(int n, const int* rows, bool report);
  // True when the build may pump and show status (not on a worker thread).
  bool ReportsStatus() const { return project && !onWorker; }
  bool Stopped() const;

  // ---- Fields
  ProjectClass* project = nullptr; // owning project; not owned
  int kind = 0;                    // 1 perceptron, 2 PNN/GRNN
  int hiddenLayers = 1;            // 1 or 2
  int inputVariables = 0;          // predictor variables feeding the inputs
  int inputCount = 0;              // input neurons (one per ModelInput)
  int outputCount = 0;             // target categories, or 1
  int hidden1Count = 6;            // neurons of hidden layer 1
  int hidden2Count = 2;            // neurons of hidden layer 2 (0 with one layer)
  double* weights = nullptr;       // weightCount connection weights (malloc)
  double* gradient = nullptr;      // training work buffer
  double* deltas = nullptr;        // training work buffer of error terms
  int weightCount = 0;
  int hidden1Offset = 0;
  int hidden2Offset = 0;
  int outputOffset = 0;
  int hidden1Activation = ACTIVATION_LOGISTIC;
  int hidden2Activation = ACTIVATION_LOGISTIC;
  int outputActivation = ACTIVATION_LOGISTIC;
  int errorFunction = 0;           // always 0, weighted sum of squares
  double* hidden1Values = nullptr; // H1 outputs then 1.0
  double* hidden2Values = nullptr; // H2 outputs then 1.0, or null
  double deError = 0, deSeconds = 0;
  int deEvaluations = 0;
  double edeError = 0, edeSeconds = 0;
  int edeEvaluations = 0;
  int startEvaluations = 0;
  double startSeconds = 0, startError = 0;
  double targetVariance = 0;
  int brentEvaluations = 0;
  double brentSeconds = 0, brentError = 0;
  double cgError = 0;
  int cgEvaluations = 0;
  int cgIterations = 0;
  double cgSeconds = 0;
  int evaluationCount = 0;         // rows pushed through since the last reset
  ModelInput* inputs = nullptr;    // inputCount inputs (malloc, owned)
  double* classWeights = nullptr;  // outputCount normalised category weights (malloc)
  int trainingMethod = 1;          // 1 restarts, 2 evolution then gradient
  int convergenceTries = 4;
  double errorGoal = 0;
  double meanTryError = 0;
  // Target scaling of a continuous target: the range it was trained over.
  double targetLow = 0, targetHigh = 1;
  bool categoricalTarget = false;  // the target is categorical
  int missingMode = 1;             // 0 drop rows, 1 medians, 2 surrogates
  bool onWorker = false;           // trained on a validation worker thread
  // Rows of the running training call (callbacks of the minimisers).
  int trainCount = 0;
  const int* trainRows = nullptr;
  int holdCount = 0;
  const int* holdRows = nullptr;
  // Scratch of one row's input vector and outputs (inputCount + 1, outputCount + 1).
  double* inputScratch = nullptr;
  double* outputScratch = nullptr;
  double* deltaScratch = nullptr;
  double* delta2Scratch = nullptr;

  // ---- PNN/GRNN (kind 2): a neuron per training row (PnnKernel.cpp,
  // PnnTraining.cpp). weights holds the sigmas.
  int PnnTrial(const double* sigmas, const double* x, const BitSet* neurons, double* outputs,
               bool allowParallel);
  int PnnTrialDeriv(const double* sigmas, const double* x, const BitSet* neurons,
                    int trueCategory, double trueValue, double* first, double* second,
                    double* outputs);
  int PnnTrialDerivVarSigma(const double* sigmas, const double* x, const BitSet* neurons,
                            int trueCategory, double trueValue, double* first, double* second,
                            double* outputs);
  int PnnTrialDerivClassSigma(const double* sigmas, const double* x, const BitSet* neurons,
                              int trueCategory, double* first, double* second, double* outputs);
  // The kernel evaluation of one scaled input vector over every neuron:
  // the category with its probabilities (written when given), or the
  // GRNN value.
  int PredictPnnCategory(const double* x, double* probabilities, bool allowParallel);
  double PredictPnnValue(const double* x, bool allowParallel);
  // Evaluates each listed row with itself left out of the neurons, the rows
  // split over the evaluation workers (every evaluation on one thread gives
  // the figures PnnTrial gives): outputs (rows x outputCount), categories
  // and done (false for rows a stop left out). False, with nothing done,
  // when no worker pool serves this call.
  bool PnnLeaveOneOutParallel(const double* sigmas, const BitSet* neurons,
                              const std::vector<int>& rows, double* outputs, int* categories,
                              char* done);
  // The squared error of one row from its outputs (weight applied).
  double PnnRowSquaredError(const double* outputs, double weight, double target) const;
  double PnnLeaveOneOutError(const double* sigmas, BitSet* neurons, const BitSet* rows,
                             double* totalWeight, double* first, double* second,
                             double* predictions, double* probabilities);
  double PnnTestRowsError(const double* sigmas, const BitSet* neurons, const BitSet* testRows,
                          double* totalWeight, double* first, double* second,
                          double* predictions, double* probabilities);
  double PnnRowsError(bool leaveOneOut, BitSet* neurons, const BitSet* rows, double* criterion,
                      bool allowParallel);
  double PnnSigmaError(const double* sigmas, BitSet* neurons, const BitSet* rows,
                       double* gradient, double* second);
  void TrainPnnSigmas(BitSet* neurons, const BitSet* rows, bool progress);
  void TrainPnnSingleSigma(BitSet* neurons, const BitSet* rows, bool progress);
  void TrainPnnManySigmas(BitSet* neurons, const BitSet* rows, bool progress);
  // Refines the sigmas from their present values by the perceptron's
  // conjugate gradient (Polak-Ribiere directions, coefficient in 0..5, line
  // searches by bracketing and Brent's method, random directions when a
  // step stalls) on the leave-one-out error of the rows, every sigma kept
  // at or above 1e-10; the limits as the perceptron's trainer takes them.
  // Returns the final error.
  double TrainPnnSigmasConjugateGradient(BitSet* neurons, const BitSet* rows, int maxIterations,
                                         double tolerance, double minImprovement,
                                         int maxNoImprovement, double maxSeconds);
  // Checks of an analytic sigma gradient (d PnnSigmaError / d sigma, as
  // PnnSigmaError fills it) against central differences of PnnSigmaError of
  // step 1e-6 at the sigmas given. The numeric gradient itself; the sum
  // over the sigmas of (numeric - analytic)^2; and the two side by side,
  // each times 100, one line a sigma, with the cosine of their angle last,
  // as the whole text file path (false when it could not be written).
  void PnnSigmaNumericGradient(const double* sigmas, BitSet* neurons, const BitSet* rows,
                               double* numeric);
  double PnnSigmaGradientCheckError(const double* sigmas, BitSet* neurons, const BitSet* rows,
                                    const double* analytic);
  bool WritePnnSigmaGradientCheck(const char* path, const double* sigmas, BitSet* neurons,
                                  const BitSet* rows, const double* analytic);
  // Sigma count of the sigma kind; allocates weights for them.
  bool AllocSigmas();
  // Fills the input vectors, weights and targets of every row the network
  // reads (its stored rows, or every data row); false when memory runs out.
  bool BuildPnnRowCache();
  void FreePnnData();
  int PnnRowCount() const { return hasStoredData ? storedRowCount : cachedRows; }

  int sigmaMode = 2;                // 1 one sigma, 2 per input, 4 per input and category
  double pnnValidationError = 0;    // weighted mean squared error of the neuron set (removal)
  double pnnTrainingError = 0;      // the figure that decides removal: % misclassified or the error
  int kernelType = 1;               // 1 Gaussian, 2 reciprocal
  BitSet trainingRows;              // rows that serve as neurons
  int columnCount = 0;              // data columns of columnMedians and columnSpreads
  double* columnMedians = nullptr;  // centre of each data column over the training rows (malloc)
  double* columnSpreads = nullptr;  // divisor of each data column's scaling (malloc)
  bool hasStoredData = false;       // reads its own copy of the training rows (a loaded network)
  int storedRowCount = 0;           // rows of storedData
  double* storedData = nullptr;     // storedRowCount x columnCount values (malloc)
  double* storedWeights = nullptr;  // row weight of each stored row (malloc)
  int* storedCategories = nullptr;  // target category of each stored row, or null (malloc)
  // Input vector, weight and target of every row the network reads.
  int cachedRows = 0;
  double* rowInputs = nullptr;      // cachedRows x inputCount (malloc)
  double* rowWeights = nullptr;     // cachedRows (malloc)
  double* rowTargets = nullptr;     // cachedRows: category index or value (malloc)
};

// A data value as the network reads it: from its stored training rows when
// it has them (a loaded PNN/GRNN network), else from the project's data.
double GetNetworkDataValue(ProjectClass* project, const NetworkModel* network, int row,
                           int column);

// The gradient by back-propagation: returns the error over the rows (the
// same as NeuralVariance) and fills G = minus the gradient of the mean
// squared error on the trained targets (when gradient is given) and its
// squares. Allocates nothing per row.
double NnGradient(NetworkModel* network, int n, const int* rows, int count, const double* w,
                  double* hidden2Deltas, double* outputDeltas, double* gradient,
                  double* squares);
// The same gradient and error, the squared-error terms formed in place.
double NnNewGradient(NetworkModel* network, int n, const int* rows, int count, const double* w,
                     double* hidden2Deltas, double* outputDeltas, double* gradient,
                     double* squares);
// The same gradient and error once more, under its earlier name.
double ComputeGradient(NetworkModel* network, int n, const int* rows, int count, const double* w,
                       double* hidden2Deltas, double* outputDeltas, double* gradient,
                       double* squares);
