// Growing one GMDH network layer by layer: candidates from every selected
// function and admissible inputs, fitted on a queue of workers, ranked on
// the test rows; growth stops when the best neuron no longer improves.
#include <cstdlib>
#include <cstring>
#include <thread>

#include "foundation/Config.h"
#include "foundation/HeapSort.h"
#include "foundation/MatrixHelpers.h"
#include "models/neural/gmdh/GmdhModel.h"
#include "models/common/ClassifierRuns.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/StatusClass.h"

namespace
{

// Fitting workers claimed by every network training at the moment.
int FittingThreadsClaimed = 0;
// Guards the count above, since several networks may be trained at the same time on different
// threads.
NamedLock FittingThreadsLock;

// Most fitting jobs waiting in a network's queue.
const int QueueLength = 20;

// One queued fit.
struct GmdhFitItem
{
  GmdhNetwork* network; // the network fitted in
  GmdhNode* candidate;  // the candidate
};

// Runs on a worker. The queued item is owned and deleted here, while the candidate passes on to
// FitNodeWork.
int GmdhQueueWork(void* item)
{
  GmdhFitItem* fit = static_cast<GmdhFitItem*>(item);
  fit->network->FitNodeWork(fit->candidate);
  delete fit;
  return 0;
}

// Smaller test error first, then smaller training error, then the
// earlier candidate, so every worker count ranks alike.
int CompareGmdhCandidates(const void* a, const void* b, void*, void*)
{
  const GmdhNode* x = static_cast<const GmdhNode*>(a);
  const GmdhNode* y = static_cast<const GmdhNode*>(b);
  if (x->testError != y->testError)
    return x->testError < y->testError ? -1 : 1;
  if (x->trainError != y->trainError)
    return x->trainError < y->trainError ? -1 : 1;
  // Candidate numbers are unique within a layer, so two different candidates never compare as
  // equal.
  return x->candidateNumber < y->candidateNumber ? -1 : (x->candidateNumber > y->candidateNumber);
}

// The candidates of one layer while they are created.
struct CandidateSource
{
  GmdhNetwork* network;  // the network grown
  int layer;             // the new layer
  int id;                // function id
  int parameters;        // its coefficients
  GmdhNode** inputs;     // admissible input nodes
  int count;             // entries of inputs
};

} // namespace

// Prepares everything the workers later only read: row lists, targets, total sums of squares and
// input values. A null test set counts as empty. Returns false when memory runs out.
bool GmdhNetwork::SetupTrainingData(BitSet* trainingRows, BitSet* testSet, int targetCategory)
{
  trainCount = trainingRows->CountSetBits(0, -1);
  testCount = testSet ? testSet->CountSetBits(0, -1) : 0;
  // At least one element is requested, so that a null result means lack of memory and not an empty
  // set.
  trainRows = static_cast<int*>(malloc(sizeof(int) * (trainCount > 0 ? trainCount : 1)));
  testRows = static_cast<int*>(malloc(sizeof(int) * (testCount > 0 ? testCount : 1)));
  inputVector = static_cast<double*>(malloc(sizeof(double) * (model->inputCount + 1)));
  if (!trainRows || !testRows || !inputVector)
    return false;
  try
  {
    // Fold workers set up networks too (foundation/MatrixHelpers.h).
    NewmatSection section;
    trainTargets.ReSize(trainCount > 0 ? trainCount : 1);
    testTargets.ReSize(testCount > 0 ? testCount : 1);
  }
  catch (...)
  {
    return false;
  }
  auto fill = [&](BitSet* set, int* list, NEWMAT::ColumnVector& targets, double* totalSS) {
    int n = 0;
    double sw = 0, swy = 0;
    for (int r = set ? set->NextSetBit(-1) : -1; r >= 0; r = set->NextSetBit(r))
    {
      double y = project->GetTargetValue(r);
      // For a categorical target the network learns one category against the rest: with
      // targetCategory 2, a row of category 2 gets 1 and all others 0.
      if (model->categorical)
        y = static_cast<int>(y) == targetCategory ? 1 : 0;
      list[n] = r;
      // The row list counts from 0 and the NEWMAT vector from 1, so entry n of the list pairs with
      // element n + 1 of the targets.
      targets(++n) = y;
      const double w = project->GetCategoryRowWeight(r);
      sw += w;
      swy += w * y;
    }
    const double mean = sw != 0 ? swy / sw : 0;
    double ss = 0;
    for (int i = 1; i <= n; i++)
      ss += (targets(i) - mean) * (targets(i) - mean);
    *totalSS = ss;
  };
  fill(trainingRows, trainRows, trainTargets, &trainTotalSS);
  fill(testSet, testRows, testTargets, &testTotalSS);
  // Every row's inputs once, on this thread, before any worker fits.
  free(rowInputs);
  const size_t width = model->inputCount > 0 ? model->inputCount : 1;
  inputWidth = static_cast<int>(width);
  // One block holds the training rows followed by the test rows. With 100 training rows and a
  // width of 4, test row 2 starts at element 408. The extra row keeps the size above zero.
  rowInputs = static_cast<double*>(malloc(sizeof(double) * width * (trainCount + testCount + 1)));
  if (!rowInputs)
    return false;
  for (int i = 0; i < trainCount; i++)
    GetRowInputs(trainRows[i], rowInputs + i * width);
  for (int i = 0; i < testCount; i++)
    GetRowInputs(testRows[i], rowInputs + (trainCount + i) * width);
  return true;
}

void GmdhNetwork::CreateInputLayer()
{
  for (int i = 0; i < model->inputCount; i++)
    CreateInputNode(i);
}

GmdhNode* GmdhNetwork::CreateInputNode(int position)
{
  GmdhNode* node = GetNode();
  node->layer = 0;
  node->inputColumn = position;
  // Function id 1 is what the report, the saved records and the reader use to tell an input node
  // from a neuron.
  node->functionId = 1;
  node->inputCount = 1;
  node->order = 1;
  AddNode(node, 0);
  return node;
}

// Must return before the layer's candidate list is read, because workers add to that list while
// jobs are still in the queue.
void GmdhNetwork::WaitForCandidates()
{
  if (!IsSerial())
    queue.WaitUntilIdle();
}

double GmdhNetwork::EvaluateNodeOnRow(int row, GmdhNode* node, bool useCache)
{
  // The row's values go into a borrowed buffer, not the network's shared vector. Without a buffer
  // the result is the missing value code.
  GmdhDataBuf* buffer = GetDataBuf();
  if (!buffer)
    return project->MissingValueCode;
  GetRowInputs(row, buffer->values);
  const double value = EvaluateNode(node, useCache, buffer->values);
  FreeDataBuf(buffer);
  return value;
}

double GmdhNetwork::TargetMinimum() const
{
  return project->TargetVariable->RangeLow;
}

// Ranks the list into a new array that the caller releases with free; the list itself keeps its
// links. On lack of memory it returns null with count already set, so callers must test the
// pointer first.
GmdhNode** SortGmdhNodeList(GmdhNode* head, int* count)
{
  int n = 0;
  for (GmdhNode* c = head; c; c = c->nextInLayer)
    n++;
  *count = n;
  GmdhNode** sorted = static_cast<GmdhNode**>(malloc(sizeof(GmdhNode*) * (n > 0 ? n : 1)));
  if (!sorted)
    return nullptr;
  int k = 0;
  for (GmdhNode* c = head; c; c = c->nextInLayer)
    sorted[k++] = c;
  HeapSortPointers(reinterpret_cast<void**>(sorted), n, CompareGmdhCandidates, nullptr, nullptr);
  return sorted;
}

// Fits one candidate, on a worker or on the building thread. A candidate that cannot be fitted is
// given back at once; the rest join the layer's list, in whatever order the workers finish.
void GmdhNetwork::FitNodeWork(GmdhNode* candidate)
{
  GmdhLayer& l = layers[candidate->layer];
  if (!FitNode(candidate))
  {
    FreeNode(candidate);
    return;
  }
  // The fit itself runs outside the lock, which covers only the two steps that link the candidate
  // in.
  nodeLock.Enter("FitNodeWork");
  candidate->nextInLayer = l.candidates;
  l.candidates = candidate;
  nodeLock.Leave();
}

// Fits the candidate here, or queues it for the workers.
static void SubmitCandidate(GmdhNetwork* net, GmdhNode* candidate)
{
  GmdhLayer& l = net->layers[candidate->layer];
  // Numbers are given by the building thread before queueing, so they follow the order of creation
  // and not that of fitting.
  candidate->candidateNumber = l.candidateCounter++;
  if (IsStatusThread(net->project))
    net->project->SetActivityText("Creating candidate neuron %d for layer %d",
                                  candidate->candidateNumber, candidate->layer);
  if (net->IsSerial())
  {
    net->FitNodeWork(candidate);
    return;
  }
  GmdhFitItem* item = new GmdhFitItem{net, candidate};
  // When the queue refuses the item, no worker will delete it, and the candidate is fitted here so
  // that it is not lost.
  if (!net->queue.Enqueue(item))
  {
    delete item;
    net->FitNodeWork(candidate);
  }
}

// Creates and submits one candidate on the given inputs; true on a stop.
static bool Submit(const CandidateSource& s, GmdhNode* a, GmdhNode* b, GmdhNode* c, int n)
{
  GmdhNetwork* net = s.network;
  GmdhNode* inputs[3] = {a, b, c};
  // A candidate needs at least one input from the layer just below. Without one it could already
  // have been formed earlier: for layer 3, a pair from layers 0 and 1 was open to layer 2.
  // Skipping it returns false, which lets the caller go on.
  bool fromPrevious = false;
  for (int k = 0; k < n; k++)
    if (inputs[k]->layer == s.layer - 1)
      fromPrevious = true;
  if (!fromPrevious)
    return false;
  GmdhNode* node = net->GetNode();
  node->functionId = s.id;
  node->layer = s.layer;
  node->paramCount = s.parameters;
  // The vector only grows. A node that already has more room keeps it, so paramCount and not the
  // vector's length tells how many coefficients count. Workers may be using NEWMAT meanwhile,
  // hence the section.
  if (node->coefficients.Ncols() < s.parameters)
  {
    NewmatSection section;
    node->coefficients.ReSize(s.parameters);
  }
  // Clears the whole vector, including elements beyond paramCount.
  node->coefficients = 0.0;
  node->inputCount = n;
  for (int k = 0; k < n; k++)
    node->inputs[k] = inputs[k];
  SubmitCandidate(net, node);
  return GmdhStopRequested(net->project);
}

static bool CreateSingleInputCandidates(const CandidateSource& s)
{
  for (int i = 0; i < s.count; i++)
    if (s.inputs[i]->layer == s.layer - 1 && Submit(s, s.inputs[i], nullptr, nullptr, 1))
      return true;
  return false;
}

// Takes each pair once, in list order: four inputs give six pairs.
static bool CreatePairCandidates(const CandidateSource& s)
{
  for (int i = 0; i < s.count; i++)
    for (int j = i + 1; j < s.count; j++)
      if (Submit(s, s.inputs[i], s.inputs[j], nullptr, 2))
        return true;
  return false;
}

// Takes each pair in both orders, for the function whose two inputs are not interchangeable here:
// four inputs give twelve candidates.
static bool CreateOrderedPairCandidates(const CandidateSource& s)
{
  for (int a = 0; a < s.count; a++)
    for (int b = 0; b < s.count; b++)
      if (a != b && Submit(s, s.inputs[a], s.inputs[b], nullptr, 2))
        return true;
  return false;
}

// Takes each set of three once, so five inputs give ten. The number grows with the cube of the
// inputs, which is why a stop is checked after each submission.
static bool CreateTripleCandidates(const CandidateSource& s)
{
  for (int i = 0; i < s.count; i++)
    for (int j = i + 1; j < s.count; j++)
      for (int k = j + 1; k < s.count; k++)
        if (Submit(s, s.inputs[i], s.inputs[j], s.inputs[k], 3))
          return true;
  return false;
}

// The nodes a new layer may take as inputs, by the connection mode, in
// ascending layer order.
static GmdhNode** CollectCandidateInputs(GmdhNetwork* net, int L, int* count)
{
  auto taken = [&](int layer) {
    // For layer 3, mode 0 allows layer 2 only, mode 1 allows layers 0 and 2, and other modes allow
    // layers 0, 1 and 2.
    switch (net->model->connectionMode)
    {
    case 0:
      return layer == L - 1;
    case 1:
      return layer == 0 || layer == L - 1;
    default:
      return layer < L;
    }
  };
  // The array is sized from the layers' node counts but filled by walking their lists, so the two
  // must agree.
  int n = 0;
  for (int l = 0; l < L; l++)
    if (taken(l))
      n += net->layers[l].nodeCount;
  *count = 0;
  GmdhNode** list = static_cast<GmdhNode**>(malloc(sizeof(GmdhNode*) * (n > 0 ? n : 1)));
  if (!list)
    return nullptr;
  for (int l = 0; l < L; l++)
    if (taken(l))
      for (GmdhNode* node = net->layers[l].nodes; node; node = node->nextInLayer)
        list[(*count)++] = node;
  return list;
}

// Creates, fits and ranks the candidates of layer L and keeps the best as its neurons. Returns
// false when no neuron was kept: nothing could be fitted, memory ran out or a stop was requested.
bool GmdhNetwork::BuildLayer(int L)
{
  const bool status = IsStatusThread(project);
  if (status)
    project->SetActivityText("Creating candidate neurons for layer %d", L);
  int count = 0;
  GmdhNode** inputs = CollectCandidateInputs(this, L, &count);
  GmdhLayer& layer = layers[L];
  layer.candidates = nullptr;
  layer.candidateCounter = 0;
  // When the input list is null or empty the code below still runs, finds no candidates and
  // returns false.
  if (inputs && count > 0 && !GmdhStopRequested(project))
  {
    for (const GmdhFunction* f = GmdhFunctions; f->name; f++)
    {
      if (!(model->functionMask & (1 << f->id)))
        continue;
      CandidateSource s = {this, L, f->id, f->parameters, inputs, count};
      bool stop = false;
      // Function 9 depends on the order of its inputs and is handled before the general two-input
      // case.
      if (f->id == 9)
        stop = CreateOrderedPairCandidates(s);
      else if (f->inputs == 1)
        stop = CreateSingleInputCandidates(s);
      else if (f->inputs == 2 && count > 1)
        stop = CreatePairCandidates(s);
      else if (f->inputs == 3 && count > 2)
        stop = CreateTripleCandidates(s);
      if (stop || GmdhStopRequested(project))
        break;
    }
  }
  // Safe to release while fits are still queued, because each candidate holds its own copies of
  // the input pointers.
  free(inputs);
  WaitForCandidates();

  // Rank the fitted candidates.
  if (status)
    project->SetActivityText("Selecting neurons for layer %d", L);
  int fitted = 0;
  GmdhNode** ranked = SortGmdhNodeList(layer.candidates, &fitted);
  // The count was set even though no array came back, so it is reset to keep the loop below from
  // touching a null array.
  if (!ranked)
  {
    failedMemory = true;
    fitted = 0;
  }
  layer.candidates = nullptr;
  // A stop that arrives during fitting discards the whole layer, since its ranking may lack
  // candidates.
  const bool keep = fitted > 0 && !GmdhStopRequested(project);
  if (keep)
  {
    // This pointer stays valid because TrainEnd keeps neuronsPerLayer at 1 or more, so the first
    // in the ranking is always added.
    layer.best = ranked[0];
    layer.bestTrainError = ranked[0]->trainError;
    layer.bestTestError = ranked[0]->testError;
    if (status)
      project->SetActivityText("Adding neurons to layer %d", L);
  }
  // With five neurons per layer and 40 fitted, the first five join the layer and 35 are given
  // back. The link is cleared first, as it still points along the candidate list.
  for (int i = 0; i < fitted; i++)
  {
    ranked[i]->nextInLayer = nullptr;
    if (keep && i < neuronsPerLayer)
      AddNode(ranked[i], L);
    else
      FreeNode(ranked[i]);
  }
  free(ranked);
  return keep;
}

// Trains the whole network: data, workers, input layer, growth, then pruning and numbering. The
// early returns come before workers are claimed, so they have nothing to give back. Returns true
// only with an output neuron and no stop request.
bool GmdhNetwork::TrainEnd(int maxLayers, BitSet* trainingRows, BitSet* testRowSet,
                           int targetCategory)
{
  const bool status = IsStatusThread(project);
  delete[] layers;
  // Layer 0 holds the inputs, hence one record more than maxLayers.
  layers = new (std::nothrow) GmdhLayer[maxLayers + 1]();
  if (!layers)
  {
    failedMemory = true;
    return false;
  }
  layerRecords = maxLayers + 1;
  if (status)
    project->SetActivityText("Setting up training and test data");
  if (!SetupTrainingData(trainingRows, testRowSet, targetCategory))
  {
    failedMemory = true;
    return false;
  }

  // Claim fitting workers: the first network takes every free one, a later
  // one at least one.
  FittingThreadsLock.Enter("StartThreads");
  // With eight build threads, the first network claims eight. A second finds none left, still
  // takes one, and the count rises to nine.
  int n = StatBuildThreadCount(project) - FittingThreadsClaimed;
  if (n < 1)
    n = 1;
  FittingThreadsClaimed += n;
  workerCount = n;
  FittingThreadsLock.Leave();
  if (workerCount > 1)
  {
    const int started = queue.StartWorkers(QueueLength, workerCount, nullptr, nullptr,
                                           GmdhQueueWork, GlobalConfig.GetExecutionPriority());
    // A queue with fewer than two workers gains nothing, so fitting turns serial. Of four claimed
    // workers three are given back; the last stands for this thread and is released at the end.
    if (started < 2)
    {
      queue.StopWorkers();
      FittingThreadsLock.Enter("StartThreads");
      FittingThreadsClaimed -= workerCount - 1;
      FittingThreadsLock.Leave();
      workerCount = 1;
    }
  }

  if (status)
    project->SetActivityText("Creating network layer 0");
  CreateInputLayer();
  // Mode 2 uses the fixed number of neurons; otherwise each layer may hold as many as there are
  // inputs.
  neuronsPerLayer = model->neuronMode == 2 ? model->fixedNeurons : layers[0].nodeCount;
  if (neuronsPerLayer < 1)
    neuronsPerLayer = 1;
  // The tolerance is a share of the total variation: 0.00001 with a total of 200 gives a limit of
  // 0.002.
  const double trainLimit = model->tolerance * trainTotalSS;
  const double testLimit = model->tolerance * testTotalSS;
  int final = maxLayers;
  for (int L = 1; L <= maxLayers; L++)
  {
    // Growth falls back to the last complete layer. If layer 1 already fails, final is 0 and there
    // is no output neuron.
    if (!BuildLayer(L))
    {
      final = L - 1;
      break;
    }
    // The share of the hold-out's variance the layer's best neuron leaves.
    if (sizeRows && L < sizeRowCount && testCount > 0 && testTotalSS > 0)
    {
      sizeRows[L].contributions++;
      // A best test error of 30 against a total of 120 is recorded as 25 percent.
      sizeRows[L].trainingError = sizeRows[L].trainingMeasure2 =
          100 * layers[L].bestTestError / testTotalSS;
    }
    const GmdhLayer& l = layers[L];
    // Both errors must be within their limits. The fixed bound ends growth on a near-perfect fit
    // even when a total of zero makes its limit zero.
    if ((l.bestTestError <= testLimit && l.bestTrainError <= trainLimit) ||
        (l.bestTestError < 1e-10 && l.bestTrainError < 1e-10))
    {
      final = L;
      break;
    }
    // An equal error also ends growth: with best test errors of 40, 31 and 31, layer 2 is final.
    // The negated comparison treats a NaN as no improvement too.
    if (L > 1 && !(l.bestTestError < layers[L - 1].bestTestError))
    {
      final = L - 1;
      break;
    }
    if (status)
    {
      project->SetStatusLayer(L);
      if (testTotalSS > 0)
        project->SetStatusVarianceExplained((testTotalSS - l.bestTestError) / testTotalSS);
    }
    if (GmdhStopRequested(project))
    {
      final = L;
      break;
    }
  }

  if (status)
    project->SetActivityText("%s", "");
  // Uses workerCount as claimed, so this must come before it is reset to 1 below.
  FittingThreadsLock.Enter("TrainEnd");
  FittingThreadsClaimed -= workerCount;
  FittingThreadsLock.Leave();
  if (workerCount > 1)
    queue.StopWorkers();
  workerCount = 1;

  layerCount = final;
  // When growth ended on a layer that was no better, the output comes from the layer before, and
  // the last layer's neurons do not feed it.
  outputNode = final > 0 ? layers[final].best : nullptr;
  if (outputNode)
    PruneUnusedNodes(outputNode);
  nodeCount = 0;
  functionsUsed = 0;
  // Numbering starts at 0 with the output node. The formula report names node 0 after the target,
  // and the record reader refuses an output with another index.
  int next = 0;
  for (GmdhNode* node = nodes; node; node = node->next)
    node->index = -1;
  NumberNodes(outputNode, &next, &nodeCount, &functionsUsed);

  // The training data go; the input vector stays for prediction.
  free(trainRows);
  free(testRows);
  trainRows = testRows = nullptr;
  // Prediction does not need the stored rows, and no worker is left that could still read them.
  free(rowInputs);
  rowInputs = nullptr;
  trainTargets.CleanUp();
  testTargets.CleanUp();
  FreeAllWorkMatrix();
  FreeAllDataBufs();
  return outputNode && !GmdhStopRequested(project);
}
