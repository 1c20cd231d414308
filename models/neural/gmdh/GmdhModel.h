// GMDH polynomial networks (model type 16): the model held by the project,
// its networks of small fitted neurons and everything that reads them.
//
// A network starts with one input neuron per model input (layer 0); each
// later layer holds the best of many candidate neurons, each a small
// function of one to three nodes of earlier layers, fitted on the training
// rows and ranked on an internal hold-out. The best neuron of the last layer
// kept is the output. A categorical target with more than two categories
// gets one network per category, each predicting its category's indicator.
#pragma once

#include <cstdio>

#include <newmat/newmat.h>

#include "foundation/BitSet.h"
#include "foundation/NamedLock.h"
#include "foundation/ThreadQueue.h"

class GmdhModel;
class GmdhNetwork;
class ProjectClass;
struct ModelInput;
struct ModelSizeRow;

// One row of the function table.
struct GmdhFunction
{
  const char* name;          // "Quadratic: 2 variables"
  int id;                    // function id; bit id of the function mask selects it
  int inputs;                // 1 to 3
  int parameters;            // coefficients
  const char* display;       // formula the reports print ("y=...")
  const char* code;          // formula the source translators write
};

// The fifteen functions in table order, then a row of zeros.
extern const GmdhFunction GmdhFunctions[];
// The table row of a function id, or null (the input neuron, id 1, has none).
const GmdhFunction* FindGmdhFunction(int id);

// Highest function id of the table.
const int GmdhMaxFunctionId = 16;

// One neuron.
struct GmdhNode
{
  GmdhNode();
  // Links null, number -1, an input-less order-1 node with 6 zero
  // coefficients and no marks.
  void Reset();

  GmdhNode* next;                  // network node list; also the free list
  GmdhNode* prev;                  // network node list
  GmdhNode* nextInLayer;           // layer node list or candidate list
  GmdhNode* prevInLayer;           // layer node list
  int index;                       // number from the output (output 0), -1 until numbered
  int layer;                       // 0 for an input neuron
  int order;                       // polynomial order of the output in the original inputs
  int functionId;                  // 1 input neuron, else a table id
  int inputCount;                  // 1 to 3
  int paramCount;                  // coefficients the function uses
  GmdhNode* inputs[3];             // input nodes (unused ones null)
  int inputIndex[3];               // the input nodes' numbers (project file relinking)
  int inputColumn;                 // input neuron: position in the model input vector; else -1
  NEWMAT::RowVector coefficients;  // at least paramCount entries once a candidate
  unsigned char evaluated;         // value holds the output for the current row
  unsigned char written;           // formula already written (reports, translators)
  double value;                    // cached output
  double trainError;               // training fit error
  double testError;                // sum of squared errors on the test rows
  unsigned char rangeKnown;        // the eight range values below are computed
  double minInput, maxInput;       // smallest and largest output over the training rows
  double minTarget, maxTarget;     // smallest and largest target
  double targetAtMinInput, targetAtMaxInput; // target where the output extremes were found
  double inputAtMinTarget, inputAtMaxTarget; // output where the target extremes were found
  int candidateNumber;             // creation order within its layer (ranking ties)
};

// One layer while a network grows.
struct GmdhLayer
{
  int nodeCount;                   // nodes kept in the layer
  int candidateCounter;            // candidates created (progress numbering)
  GmdhNode* candidates;            // fitted candidates (through nextInLayer)
  GmdhNode* nodes;                 // the layer's nodes (nextInLayer / prevInLayer)
  GmdhNode* best;                  // best candidate
  double bestTrainError;           // its training error
  double bestTestError;            // its test error
};

// A pooled design matrix of one shape.
struct GmdhWorkMatrix
{
  GmdhWorkMatrix* next;            // pool link
  int rows, columns;               // shape
  NEWMAT::Matrix matrix;           // rows x columns
};

// A pooled buffer of one row's model input vector.
struct GmdhDataBuf
{
  GmdhDataBuf* next;               // pool link
  double* values;                  // room for 8 x inputCount doubles
};

class GmdhNetwork
{
public:
  explicit GmdhNetwork(GmdhModel* model);
  ~GmdhNetwork();
  GmdhNetwork(const GmdhNetwork&) = delete;
  GmdhNetwork& operator=(const GmdhNetwork&) = delete;

  // ---- Evaluation (GmdhModel.cpp)
  // The node's output for the input vector (inputVector when null); the
  // missing code when an input is missing or a guard trips.
  double EvaluateNode(GmdhNode* node, bool useCache, const double* vector);
  // inputVector from one row's values by data column (prediction).
  void SetInputsFromValues(const double* values);
  // buffer (inputVector when null) from data row `row` (training: a missing
  // value always takes the variable's median).
  void GetRowInputs(int row, double* buffer);
  void ClearNodeMarks();

  // ---- Node lists (GmdhModel.cpp), under nodeLock
  GmdhNode* GetNode();
  void AddNode(GmdhNode* node, int layer);
  void RemoveNode(GmdhNode* node);
  void FreeNode(GmdhNode* node);
  // Numbers the nodes reachable from node, depth first over the inputs.
  void NumberNodes(GmdhNode* node, int* next, int* count, int* bits);
  // Deletes every node the output does not reach and the free list.
  void PruneUnusedNodes(GmdhNode* output);
  // Frees every node, the layer records and the training data.
  void Free();

  // ---- Fitting (GmdhFit.cpp)
  GmdhWorkMatrix* GetWorkMatrix(int rows, int cols);
  void FreeWorkMatrix(GmdhWorkMatrix* matrix);
  void FreeAllWorkMatrix();
  GmdhDataBuf* GetDataBuf();
  void FreeDataBuf(GmdhDataBuf* buffer);
  void FreeAllDataBufs();
  // Fits the candidate and computes its test error; false drops it.
  bool FitNode(GmdhNode* candidate);
  // The candidate's value on training row i (the row loop of every fit).
  double EvaluateTrainingRow(GmdhNode* node, int i, GmdhDataBuf* buffer);
  // The node's range values over the training rows, once (rangeLock).
  void FindNodeMinMax(GmdhNode* node);

  // ---- Training (GmdhTraining.cpp)
  // Grows the network on the training rows, ranking on the test rows; true
  // when it has an output node and no stop was asked.
  bool TrainEnd(int maxLayers, BitSet* trainingRows, BitSet* testRows, int category);
  bool SetupTrainingData(BitSet* trainingRows, BitSet* testRows, int category);
  // The model inputs of training row i, or of test row i.
  const double* TrainingInputs(int i) const { return rowInputs + static_cast<size_t>(i) * inputWidth; }
  const double* TestInputs(int i) const { return TrainingInputs(trainCount + i); }
  // One input neuron per model input (layer 0 then lists them last first).
  void CreateInputLayer();
  // One input neuron of layer 0 for model input `position`.
  GmdhNode* CreateInputNode(int position);
  bool BuildLayer(int layer);
  bool IsSerial() const { return workerCount < 2; }
  // Waits until the fitting workers have filed every queued candidate
  // (nothing to wait for when fits run on the calling thread).
  void WaitForCandidates();
  // The node's value on one data row, its inputs read through a pooled
  // buffer; the missing code when the buffer cannot be had.
  double EvaluateNodeOnRow(int row, GmdhNode* node, bool useCache);
  // The smallest value of the project's target variable over the rows
  // (its range minimum).
  double TargetMinimum() const;
  // Fits one candidate (on any thread) and files it with its layer.
  void FitNodeWork(GmdhNode* candidate);

  GmdhModel* model;                // owning model
  ProjectClass* project;           // the project
  GmdhNode* nodes;                 // every node, newest first
  GmdhNode* freeNodes;             // reusable nodes
  GmdhNode* outputNode;            // best node of the last layer kept, or null
  GmdhLayer* layers;               // maximum layers + 1 records while training, or null
  int layerRecords;                // entries of layers
  int category;                    // target category of the indicator (0 regression)
  int layerCount;                  // layers of the final network
  int neuronsPerLayer;             // candidates a layer keeps
  int nodeCount;                   // nodes numbered from the output
  int functionsUsed;               // bit k: a node above layer 0 uses function k
  double* inputVector;             // model inputs of the row being evaluated
  double trainTotalSS;             // squared deviations of the training targets
  double testTotalSS;              // squared deviations of the test targets
  int* trainRows;                  // training data rows, ascending
  int* testRows;                   // test data rows, ascending
  // The model inputs of every training row, then of every test row
  // (inputCount each), read once before fitting: workers read these, not
  // the project's data.
  double* rowInputs;
  int inputWidth;                  // model inputs per row of rowInputs
  int trainCount, testCount;       // entries of the two
  NEWMAT::ColumnVector trainTargets; // targets of the training rows
  NEWMAT::ColumnVector testTargets;  // targets of the test rows
  int missingMode;                 // 1 median, 2 surrogate, else missing stays missing
  ModelSizeRow* sizeRows;          // one row per layer (malloc), or null
  int sizeRowCount;                // rows of sizeRows
  int sizeStep;                    // 1
  NamedLock nodeLock;              // node lists, candidate lists and pools
  NamedLock rangeLock;             // FindNodeMinMax
  GmdhWorkMatrix* workMatrices;    // pooled design matrices
  GmdhDataBuf* dataBufs;           // pooled row buffers
  ThreadQueue queue;               // fitting workers
  int workerCount;                 // fitting workers; 1 = on the calling thread
  bool failedMemory;               // a training allocation failed
};

class GmdhModel
{
public:
  explicit GmdhModel(ProjectClass* project);
  ~GmdhModel();
  GmdhModel(const GmdhModel&) = delete;
  GmdhModel& operator=(const GmdhModel&) = delete;

  // Frees the inputs, the size tables and the networks.
  void Free();
  // The value (regression) or category (categorical) of one row's values by
  // data column; fills one probability per category when given.
  double Predict(const double* values, double* probabilities);
  int ChooseBinaryCategory(const double* outputs, double* probabilities);
  int ChooseCategory(const double* outputs, double* probabilities);

  ProjectClass* project;           // owning project
  GmdhNetwork** networks;          // one per category (>2 categories), else one
  int networkCount;                // entries of networks
  int maxOrder;                    // highest polynomial order a neuron may reach
  int* maxLayers;                  // per-network maximum layers during a build (borrowed)
  int fixedNeurons;                // neurons per layer when neuronMode is 2
  int neuronMode;                  // 2 fixed, else as many as the inputs
  double tolerance;                // convergence tolerance of the layer loop
  int connectionMode;              // 0 previous layer, 1 and inputs, 2 every earlier layer
  unsigned char categorical;       // the target is categorical
  unsigned char standardize;       // continuous inputs standardised
  ModelInput* inputs;              // model inputs (malloc)
  int inputCount;                  // entries of inputs
  ModelSizeRow** sizeTables;       // one table per network, or null
  int sizeRowCount;                // rows of each table
  double targetDefault;            // target median or mode category
  int functionMask;                // bit k selects function id k
};

// The stop flag of the run: checked (with the message pump) on the thread
// that shows the run's status, read alone on worker threads.
bool GmdhStopRequested(ProjectClass* project);

// The nodes of a list (linked through nextInLayer) in ranking order: the
// smaller test error first, then the smaller training error, then the
// earlier candidate (malloc, at least one entry; null when memory runs
// out). *count receives the number of nodes.
GmdhNode** SortGmdhNodeList(GmdhNode* head, int* count);

// Clears `written` on node and every node it reaches.
void ClearGmdhNodeMarks(GmdhNode* node);

// ---- Build (GmdhBuild.cpp)
// A model trained on rows (other rows cleaned alongside by the data
// set-up), or null after its message went into the report. onWorker: a
// validation fold's model.
GmdhModel* CreateGmdhModel(ProjectClass* project, BitSet* rows, BitSet* otherRows,
                           int* maxLayers, bool onWorker);
// The row predictor of the project (values by data column).
double PredictGmdh(ProjectClass* project, GmdhModel* model, const double* values,
                   double* probabilities);

// Model-size rows of the build (the four figures: training error and
// second measure, validation error and second measure). Adds the n source
// rows that have contributions into the target rows (their contributions
// and figures); divides every row with more than one contribution by it
// (it then counts 1); gives the rows without a contribution the missing
// value in the four figures.
void AddModelSizeRows(const ModelSizeRow* source, ModelSizeRow* target, int n);
void AverageModelSizeRows(ModelSizeRow* table, int n);
void MarkEmptyModelSizeRows(ProjectClass* project, ModelSizeRow* table, int n);
// One size table of n rows per network of the model (sizes numbered,
// figures 0); false when memory runs out (the tables made stay with the
// model).
bool AllocateGmdhSizeTables(ProjectClass* project, GmdhModel* model, int n);

// Every row of every network's size table back to its allocated state:
// the size kept, the contributions and figures 0. Nothing in a build calls
// it.
void ClearGmdhSizeTables(GmdhModel* model);
// Copies the size tables of source into those of target, row by row;
// false (nothing copied) unless both have tables of the same number of
// networks and rows. Nothing in a build calls it.
bool CopyGmdhSizeTables(const GmdhModel* source, GmdhModel* target);
// The number of networks the model holds (0 for none). Nothing in a build
// calls it.
int GmdhNetworkCount(const GmdhModel* model);

// ---- Validation (GmdhValidation.cpp)
bool ValidateGmdhHoldout(ProjectClass* project, int* maxLayers, BitSet* training,
                         BitSet* validation, double* predictions, double* probabilities);
bool CrossValidateGmdh(ProjectClass* project, const char* prefix, int* maxLayers, int folds,
                       BitSet* rows, BitSet* validated, double* predictions,
                       double* probabilities);

// ---- Report and importance (GmdhReport.cpp)
void WriteGmdhModelReport(ProjectClass* project, GmdhModel* model);
// One neuron's formula with its coefficients folded into the signs.
void FormatGmdhNodeFormula(ProjectClass* project, GmdhModel* model, GmdhNetwork* network,
                           const char* outputName, GmdhNode* node, char* out, int size);
void ComputeGmdhImportance(ProjectClass* project, GmdhModel* model, BitSet* rows);
// The model-size summary of the layers (percent of residual variance), the
// optimal size marked. The build reports the size table its own way; kept
// for the report tools.
void WriteGmdhSizeSummary(ProjectClass* project, int optimalSize);
// The same table for a categorical target: percent of misclassified rows.
void WriteGmdhSizeSummaryCategorical(ProjectClass* project, int optimalSize);
// The network's nodes above layer 0 by node number (calloc, nodeCount
// entries), found from the output node; null when memory runs out.
GmdhNode** CollectGmdhNodes(GmdhNetwork* network);

// ---- Project file (GmdhRecords.cpp)
struct TioListView;
class TioItemList;
bool ReadGmdhItems(ProjectClass* project, const TioListView* body, FILE* file, int* percentOut);
bool AddGmdhItems(ProjectClass* project, TioItemList* items);

// Registers model type 16: builder, row predictor, release, records.
void InstallGmdhModels();
