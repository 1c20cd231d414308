// Greedy removal of PNN/GRNN neurons: at every step the neuron whose
// removal leaves the best leave-one-out figures goes, until the chosen
// criterion stops it (a neuron count, the least error, or the fewest
// neurons without exceeding the initial error); the sizes visited go into
// the model-size table, and the reduced network may be retrained.
//
// The candidates of one step are scored on a pool of their own (each
// worker with its own copy of the neuron set) into one slot per
// candidate; the best is then chosen in row order, so the result is the
// serial search's whatever the thread count.
#include <atomic>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/Config.h"
#include "foundation/ThreadPool.h"
#include "models/neural/common/NetworkModel.h"
#include "models/neural/pnn/PnnNetwork.h"
#include "models/neural/pnn/PnnValidation.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

// The candidates of one step and their figures.
struct RemovalSearch
{
  NetworkModel* network;
  bool leaveOneOut;
  const BitSet* neurons;
  const BitSet* rows;
  std::vector<int> candidates;
  std::vector<double> error, criterion;
  std::atomic<int> cursor{0};
};

int PnnNeuronRemovalWorker(void* data, int)
{
  auto* s = static_cast<RemovalSearch*>(data);
  BitSet own(*s->neurons);
  for (;;)
  {
    const int k = s->cursor++;
    if (k >= static_cast<int>(s->candidates.size()))
      break;
    const int r = s->candidates[k];
    own.ClearRange(r, r);
    s->error[k] = s->network->PnnRowsError(s->leaveOneOut, &own, s->rows, &s->criterion[k], false);
    own.SetRange(r, r);
  }
  return 0;
}

// The best neuron to remove (-1 when none) with its error and criterion:
// the lowest criterion, on equal criteria the lower error, on exact ties
// the lowest row.
int FindNeuronToRemove(NetworkModel* net, ThreadPool* pool, bool leaveOneOut, BitSet* neurons,
                       const BitSet* rows, double* error, double* criterion)
{
  RemovalSearch s;
  s.network = net;
  s.leaveOneOut = leaveOneOut;
  s.neurons = neurons;
  s.rows = rows;
  for (int r = neurons->NextSetBit(-1); r >= 0; r = neurons->NextSetBit(r))
    s.candidates.push_back(r);
  const int n = static_cast<int>(s.candidates.size());
  s.error.assign(n, 1e30);
  s.criterion.assign(n, 1e30);
  if (pool)
  {
    // The workers show no status; the waiting thread does.
    const bool onWorker = net->onWorker;
    net->onWorker = true;
    pool->SetWorkFunction(PnnNeuronRemovalWorker);
    pool->StartAll(&s, 0, true);
    pool->WaitAll();
    net->onWorker = onWorker;
    PnnNeuronRemovalWorker(&s, 0);
  }
  else
    for (int k = 0; k < n && !net->Stopped(); k++)
    {
      const int r = s.candidates[k];
      neurons->ClearRange(r, r);
      s.error[k] = net->PnnRowsError(leaveOneOut, neurons, rows, &s.criterion[k], true);
      neurons->SetRange(r, r);
    }
  int best = -1;
  for (int k = 0; k < n; k++)
    if (best < 0 || s.criterion[k] < s.criterion[best] ||
        (s.criterion[k] == s.criterion[best] && s.error[k] < s.error[best]))
      best = k;
  *error = best >= 0 ? s.error[best] : 1e30;
  *criterion = best >= 0 ? s.criterion[best] : 1e30;
  return best >= 0 ? s.candidates[best] : -1;
}

// The smallest neuron count the table recorded (its rows from the initial
// count down to the first without a criterion).
int SmallestRecordedCount(ProjectClass* p)
{
  int c = p->ModelSizeRowCount - 1;
  while (c > 0 && p->ModelSizeRows[c - 1].trainingError != p->MissingValueCode)
    c--;
  return c;
}

} // namespace

bool RemoveUnnecessaryNeurons(ProjectClass* p, NetworkModel* net, bool leaveOneOut,
                              BitSet* neurons, const BitSet* rows, int criterionKind, int count,
                              bool record)
{
  if (record)
  {
    free(p->ModelSizeRows);
    p->ModelSizeRows = nullptr;
    p->ModelSizeRowCount = 0;
    p->ModelSizeStep = 1;
  }
  int n = neurons->CountSetBits(0, -1);
  if (n <= 2 || (criterionKind == 1 && count >= n))
    return false;
  p->SetStageText("Removing unnecessary neurons");
  p->SetActivityText("Computing initial accuracy");
  std::vector<int> perCategory;
  if (net->categoricalTarget)
  {
    perCategory.assign(net->outputCount > 0 ? net->outputCount : 1, 0);
    for (int r = neurons->NextSetBit(-1); r >= 0; r = neurons->NextSetBit(r))
      if (r < net->PnnRowCount())
        perCategory[static_cast<int>(net->rowTargets[r])]++;
  }
  if (record)
  {
    int rowsMade = 0;
    p->ModelSizeRows = p->AllocateModelSizeTable(n + 1, false, &rowsMade, nullptr);
    p->ModelSizeRowCount = p->ModelSizeRows ? rowsMade : 0;
  }
  double initialCriterion = 0;
  net->pnnValidationError = net->PnnRowsError(leaveOneOut, neurons, rows, &initialCriterion, true);
  net->pnnTrainingError = initialCriterion;
  if (record && p->ModelSizeRows)
  {
    p->ModelSizeRows[n].trainingError = initialCriterion;
    p->ModelSizeRows[n].trainingMeasure2 = net->pnnValidationError;
  }
  double lowest = 1e30;
  ThreadPool pool;
  ThreadPool* workers = nullptr;
  if (GlobalConfig.MaxThreads >= 2 &&
      pool.Create(GlobalConfig.MaxThreads, PnnNeuronRemovalWorker,
                  GlobalConfig.GetExecutionPriority()) > 0)
    workers = &pool;
  while (!p->CheckStop())
  {
    double error = 0, criterion = 0;
    const int r = FindNeuronToRemove(net, workers, leaveOneOut, neurons, rows, &error, &criterion);
    if (r < 0 || p->CheckStop())
      break;
    // Every category keeps a neuron.
    if (net->categoricalTarget && --perCategory[static_cast<int>(net->rowTargets[r])] < 1)
      break;
    if (criterionKind == 1 && count >= n)
      break;
    if (criterionKind == 2)
    {
      if (criterion > lowest)
        break;
      if (criterion < lowest)
        lowest = criterion;
    }
    if (criterionKind == 3 && criterion > initialCriterion)
      break;
    neurons->ClearRange(r, r);
    n--;
    net->pnnValidationError = error;
    net->pnnTrainingError = criterion;
    if (record && p->ModelSizeRows)
    {
      p->ModelSizeRows[n].trainingError = criterion;
      p->ModelSizeRows[n].trainingMeasure2 = error;
    }
    p->SetActivityText("Number of neurons = %d", n);
    p->SetStatusError(error);
    if (n <= 2)
      break;
  }
  net->trainingRows = *neurons;
  pool.DestroyAll();
  return true;
}

NetworkModel* RemoveNeuronsAndRetrain(ProjectClass* p, NetworkModel* net, bool leaveOneOut,
                                      const BitSet* neuronRows, bool* improved, bool record)
{
  *improved = false;
  // The threshold of a two-category decision comes from the probabilities
  // this network gives its own rows.
  if (net->categoricalTarget && p->MisclassificationMode >= 4 && p->MisclassificationMode <= 6)
  {
    p->SetActivityText("Computing optimal probability threshold");
    std::vector<double> predictions(p->RowCount, p->MissingValueCode), probabilities(p->RowCount);
    BitSet rows(*neuronRows);
    PredictPnnRows(p, "", net, &rows, predictions.data(), probabilities.data());
    p->ComputeProbabilityThreshold(p->MisclassificationMode, p->LiftGainCategory,
                                   probabilities.data(), &rows);
  }
  BitSet neurons(*neuronRows);
  const BitSet rows(*neuronRows);
  const bool removed = RemoveUnnecessaryNeurons(p, net, leaveOneOut, &neurons, &rows,
                                                p->PnnRemovalGoal, p->PnnTargetNeurons, record);
  if (!removed || !p->PnnRetrainAfterRemoval || p->CheckStop())
    return net;
  p->SetStageText("Retraining after removing unnecessary points");
  BitSet survivors(neurons), evaluation(rows);
  NetworkModel* retrained = CreatePnnNetwork(p, &survivors, &evaluation, true, false);
  if (!retrained)
    return net;
  double criterion = 0;
  const double error =
      retrained->PnnRowsError(true, &retrained->trainingRows, &rows, &criterion, true);
  if (criterion < net->pnnTrainingError ||
      (criterion == net->pnnTrainingError && error < net->pnnValidationError))
  {
    retrained->pnnValidationError = error;
    retrained->pnnTrainingError = criterion;
    *improved = true;
    delete net;
    return retrained;
  }
  delete retrained;
  return net;
}

void WritePnnModelSizeReport(ProjectClass* p, NetworkModel* net)
{
  if (!p->ModelSizeRows || p->ModelSizeRowCount < 2)
    return;
  ReportPrintf(p, "\n\n  %s\n\n", "============  Model Size Summary Report  ============");
  double variance = 0;
  if (net->categoricalTarget)
  {
    ReportPrintf(p, "Num. Neurons  %% Misclassified  Prob. Error\n");
    ReportPrintf(p, "------------  ---------------  -----------\n");
  }
  else
  {
    ReportPrintf(p, "Num. Neurons  %% Residual Var.\n");
    ReportPrintf(p, "------------  ---------------\n");
    // The target's weighted variance over the training rows.
    double W = 0, sum = 0, squares = 0;
    for (int r = p->RunRowsCopy.NextSetBit(-1); r >= 0; r = p->RunRowsCopy.NextSetBit(r))
    {
      const double y = p->GetTargetValue(r), w = p->GetCategoryRowWeight(r);
      if (y == p->MissingValueCode || !(w > 0))
        continue;
      W += w;
      sum += w * y;
      squares += w * y * y;
    }
    if (W > 0)
      variance = squares / W - (sum / W) * (sum / W);
  }
  const int a = p->ModelSizeRowCount - 1, c = SmallestRecordedCount(p);
  int d = (a - c) / 25;
  if (d < 1)
    d = 1;
  int last = -1;
  for (int k = a; k >= c; k -= d)
  {
    const ModelSizeRow& row = p->ModelSizeRows[k];
    if (net->categoricalTarget)
      ReportPrintf(p, "%9d         %8.4lf   %11.6lf\n", k, row.trainingError, row.trainingMeasure2);
    else
      ReportPrintf(p, "%12d    %8.4lf\n", k,
                   variance > 0 ? 100 * row.trainingMeasure2 / variance : 0.0);
    last = k;
  }
  if (last != c)
  {
    const ModelSizeRow& row = p->ModelSizeRows[c];
    if (net->categoricalTarget)
      ReportPrintf(p, "%9d         %8.4lf   %11.6lf\n", c, row.trainingError, row.trainingMeasure2);
    else
      ReportPrintf(p, "%12d    %8.4lf\n", c,
                   variance > 0 ? 100 * row.trainingMeasure2 / variance : 0.0);
  }
}

void WritePnnRemovalSummary(ProjectClass* p, bool improved)
{
  if (!p->ModelSizeRows || p->ModelSizeRowCount < 2)
    return;
  const int c = SmallestRecordedCount(p);
  ReportPrintf(p, "\n");
  if (p->PnnRemovalGoal == 2)
    ReportPrintf(p, "   The minimum error occurred with %d neurons in the model.\n", c);
  else if (p->PnnRemovalGoal == 3)
    ReportPrintf(p, "   The neuron count was reduced to %d without exceeding initial error.\n", c);
  ReportPrintf(p, "   The model has been reduced to %d neurons.\n", c);
  if (p->PnnRetrainAfterRemoval)
    ReportPrintf(p, improved ? "   Retraining improved the model after removing neurons.\n"
                             : "   Retraining did not improve the model after removing neurons.\n");
}
