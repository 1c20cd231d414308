// Creating a trained perceptron from a row set: data preparation, the
// checks that a network can be built, the early-stopping hold-out, the
// layer sizes, the category weights and training.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/BitSet.h"
#include "foundation/MersenneRandom.h"
#include "models/neural/common/NetworkModel.h"
#include "models/neural/mlp/NeuralBuild.h"
#include "models/common/NeuralData.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

// Builds one perceptron from a set of rows and returns it trained, or null when a check or an
// allocation fails. The row list from data preparation is split first, so the target variance, the
// error goal and training use the rows kept after the hold-out is taken away. Layer sizes must be
// settled before the weights and training buffers are allocated, and the category factors need the
// output count. The caller receives the network, while the row lists belong to the build and are
// freed on success and failure alike.
int* SelectOverfitHoldoutRows(ProjectClass* project, int* list, int* count, int* holdoutCount)
{
  double fraction = project->MlpOverfitHoldoutFraction;
  // Capping the fraction at 0.9 keeps k below a non-zero row count, so the drawing loop below can
  // finish; 200 rows at 0.25 give k = 50.
  fraction = fraction < 0.01 ? 0.01 : (fraction > 0.9 ? 0.9 : fraction);
  const int k = static_cast<int>(*count * fraction);
  *holdoutCount = 0;
  int* holdout = static_cast<int*>(malloc(sizeof(int) * (k > 0 ? k : 1)));
  unsigned char* taken = static_cast<unsigned char*>(calloc(*count > 0 ? *count : 1, 1));
  if (!holdout || !taken)
  {
    free(holdout);
    free(taken);
    return nullptr;
  }
  MersenneRandom random(43);
  // Seeding from the project setting makes the same list give the same hold-out on a repeated
  // build.
  random.Seed(project->SeedSubsetRows + 47);
  int held = 0;
  while (held < k)
  {
    const int i = random.IntInRange(0, *count - 1);
    // A row already drawn is drawn again rather than counted, so the hold-out has k distinct
    // positions.
    if (taken[i])
      continue;
    taken[i] = 1;
    holdout[held++] = list[i];
  }
  int kept = 0;
  // Closes the gaps in place: the kept rows stay in their former order at the front of list, and
  // *count shrinks to match.
  for (int i = 0; i < *count; i++)
    if (!taken[i])
      list[kept++] = list[i];
  free(taken);
  *count = kept;
  *holdoutCount = held;
  return holdout;
}

// Replaces any earlier factors, so it can be called again on the same network. If the allocation
// fails, classWeights stays null and no factors are computed.
void ComputeClassWeights(ProjectClass* project, NetworkModel* network, int priorMethod)
{
  const int K = network->outputCount;
  free(network->classWeights);
  network->classWeights = static_cast<double*>(malloc(sizeof(double) * (K > 0 ? K : 1)));
  if (network->classWeights)
    ComputePriorFactors(project, K, priorMethod, network->classWeights);
}

// Writes K factors that sum to 1. Category totals are used when they exist for exactly K
// categories; otherwise each count is taken as zero and the cases fall back to neutral values.
void ComputePriorFactors(ProjectClass* project, int K, int priorMethod, double* w)
{
  const double* counts =
      project->CategoryWeightTotals && project->TargetCategoryCount == K ? project->CategoryWeightTotals
                                                                           : nullptr;
  double N = 0;
  for (int c = 0; counts && c < K; c++)
    N += counts[c];
  if (priorMethod == 3 && (!project->CategoryWeights || project->CategoryWeightCount != K))
    project->ResetCategoryWeights(project->TargetVariable);
  for (int c = 0; c < K; c++)
  {
    const double n = counts ? counts[c] : 0;
    switch (priorMethod)
    {
    case 1:
      // Counts of 30 and 10 give 1/30 and 1/10, which become 0.25 and 0.75 after the final
      // division.
      w[c] = n > 0 ? 1.0 / n : 1.0;
      break;
    case 2:
      w[c] = 1.0;
      break;
    case 4:
      // The mean of equal and data priors, relative to the data priors.
      w[c] = counts && N > 0 && n > 0 ? (N / (K * n) + 1) / 2 : 1.0;
      break;
    default:
    {
      const double user = project->CategoryWeights && project->CategoryWeightCount == K
                              ? project->CategoryWeights[c]
                              : 1.0;
      // Dividing by the category's share of the data turns a wanted prior into a factor per row;
      // an empty category keeps the plain user weight.
      w[c] = N > 0 && n > 0 ? user / (n / N) : user;
      break;
    }
    }
  }
  double sum = 0;
  for (int c = 0; c < K; c++)
    sum += w[c];
  if (sum <= 0)
    sum = 1;
  for (int c = 0; c < K; c++)
    w[c] /= sum;
}

NetworkModel* CreateNeuralNetwork(ProjectClass* project, BitSet* rows, int kind, int h1, int h2,
                                  bool reportErrors, bool reportSetup, bool onWorker)
{
  NetworkModel* net = new (std::nothrow) NetworkModel;
  if (!net)
    return nullptr;
  net->Init(project);
  net->onWorker = onWorker;
  // Lines of a worker would land in the report in the order the threads
  // happen to run: workers count their failures and write nothing.
  const bool mayWrite = !onWorker;
  char error[128];
  int* list = nullptr;
  int count = 0;
  net->inputs = SetupNeuralData(project, rows, nullptr, net->missingMode, &net->inputVariables,
                                &net->inputCount, &list, &count, reportSetup && mayWrite, error,
                                onWorker);
  // Common exit for failures once the network exists. Null lists are fine here because free
  // ignores them.
  auto fail = [&](int* holdout) {
    free(list);
    free(holdout);
    delete net;
    return nullptr;
  };
  if (!net->inputs)
  {
    if (mayWrite)
      ReportPrintf(project, "\nError: %s\n", error);
    return fail(nullptr);
  }
  if (net->inputCount == 0)
  {
    if (reportErrors && mayWrite)
      ReportPrintf(project, "\nError: There are no predictor variables with more than one value.\n");
    return fail(nullptr);
  }
  if (count <= 1)
  {
    if (mayWrite)
      ReportPrintf(project,
                   "\nError: There is only %d data row available. That is not enough to perform "
                   "an analysis.\n",
                   count);
    return fail(nullptr);
  }
  bool allSame = true;
  {
    const double first = NeuralDataValue(project, list[0], project->TargetColumn);
    // Stops at the first target that differs from the first row's, so a varied target costs few
    // reads.
    for (int i = 1; i < count && allSame; i++)
      if (NeuralDataValue(project, list[i], project->TargetColumn) != first)
        allSame = false;
  }
  if (allSame)
  {
    if (mayWrite)
    {
      ReportPrintf(project, "\nError: All of the target values are the same.\n");
      if (net->missingMode == 0)
      {
        ReportPrintf(project, "If many records were removed due to missing values, you may be able\n");
        ReportPrintf(project, "to solve the problem by using the option to replace missing values with medians,\n");
        ReportPrintf(project, "or you can use surrogate variables.\n");
      }
    }
    return fail(nullptr);
  }
  int* holdout = nullptr;
  int holdoutCount = 0;
  if (project->MlpDetectOverfitting)
  {
    // Kept because the selection reduces count, and the message reports the rows there were before
    // the split.
    const int total = count;
    holdout = SelectOverfitHoldoutRows(project, list, &count, &holdoutCount);
    // Both sides need at least five rows.
    if (!holdout || holdoutCount <= 4 || count <= 4)
    {
      if (mayWrite)
        ReportPrintf(project,
                     "--> There are too few training rows (%d) to do overfitting proection with "
                     "holdout data.\n",
                     total);
      return fail(holdout);
    }
  }
  net->kind = kind;
  net->outputCount = net->categoricalTarget ? project->TargetCategoryCount : 1;
  const int I = net->inputCount, O = net->outputCount;
  if (h1 > 0)
  {
    net->hidden1Count = h1;
    net->hidden2Count = h2 > 0 ? h2 : 0;
    net->hiddenLayers = h2 > 0 ? 2 : 1;
  }
  else
  {
    net->hiddenLayers = project->MlpHiddenLayers;
    if (net->hiddenLayers == 2)
    {
      // Sizes shrink geometrically from inputs to outputs: 10 inputs and 3 outputs give t = 1.494,
      // hence 7 and 5 neurons.
      const double t = pow(static_cast<double>(I) / O, 0.3333);
      net->hidden1Count = static_cast<int>(t * t * O) + 1;
      net->hidden2Count = static_cast<int>(t * O) + 1;
    }
    else
    {
      net->hiddenLayers = 1;
      // The geometric mean of inputs and outputs, truncated, plus one: 10 and 3 give 5 + 1 = 6.
      net->hidden1Count = static_cast<int>(sqrt(static_cast<double>(O) * I)) + 1;
      net->hidden2Count = 0;
    }
  }
  if (net->categoricalTarget)
    ComputeClassWeights(project, net, project->MlpPriors);
  if (!net->AllocWeights() || !net->AllocTrainingBuffers())
  {
    if (mayWrite)
      ReportPrintf(project, "** There is insufficient memory available to build this model.\n");
    return fail(holdout);
  }
  if (!onWorker)
    project->SetStatusHiddenNeurons(net->hidden1Count, net->hidden2Count);
  net->targetVariance = WeightedTargetVariance(project, count, list, nullptr);
  net->errorGoal = net->targetVariance * project->MlpConvergenceTolerance;
  // The floor keeps the goal positive when the variance or the tolerance is tiny or zero.
  if (net->errorGoal < 1e-10)
    net->errorGoal = 1e-10;
  net->TrainNetwork(count, list, holdoutCount, holdout, reportErrors && mayWrite);
  net->FreeTrainingBuffers();
  // The row lists are freed just below, so the returned network must not keep pointers to them.
  net->trainRows = net->holdRows = nullptr;
  net->trainCount = net->holdCount = 0;
  free(list);
  free(holdout);
  return net;
}
