// Growing the trees of a forest on bootstrap samples and measuring the
// forest on the rows each tree left out of its bag.
//
// Trees may grow on worker threads: a tree depends only on its own sample
// and its own generator, both seeded by its number. Everything that
// depends on the order of the trees (the votes, the statistics after each
// tree count, the probability threshold, the group numbers) is applied on
// the calling thread in tree order, so the forest and its report are the
// same whatever the number of threads.
#include "models/trees/forest/ForestBuild.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/MersenneRandom.h"
#include "platform/MessagePump.h"
#include "foundation/ThreadPool.h"
#include "foundation/WeightedQuantile.h"
#include "models/trees/core/CompactTree.h"
#include "models/trees/core/TreeReport.h"
#include "models/trees/forest/ForestClass.h"
#include "models/trees/forest/ForestNodeTable.h"
#include "models/trees/forest/ForestPrediction.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/NodeStatistics.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeData.h"
#include "models/trees/core/TreeGrowth.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/ResultTables.h"
#include "project/StatusClass.h"
#include "project/VarClass.h"

namespace
{

// Seed multiplier of the bootstrap sample of a tree.
const int BootstrapSeedFactor = 66319;

// Trees below this count re-choose the probability threshold after every
// tree; later ones every ThresholdInterval trees.
const int ThresholdEveryTreeBelow = 10;
const int ThresholdInterval = 20;

// What a row's vote takes from the group it reached.
struct GroupVote
{
  bool Reached;       // the row reached a group (it was out of the bag)
  int Category;       // the group's assigned category
  double Weight;      // its vote weight
  double Mean;        // its target mean
};

// One tree being grown: its sample and, once grown, the tree with the
// groups its out-of-bag rows reach (found where the tree grew, so the
// calling thread only adds the votes, in tree order).
struct TreeJob
{
  ProjectClass* Project;           // the project (borrowed)
  const ForestSettings* Settings;  // the forest's settings (borrowed)
  const ForestRows* Rows;          // the forest's rows (borrowed)
  const TreeClass* Targets;        // the target columns the tree borrows, or null (borrowed)
  int Number;                      // tree number, from 1
  BitSet InBag;                    // rows drawn
  double* Weights;                 // bootstrap weight per data row (malloc)
  TreeClass* Tree;                 // the grown tree, or null
  int Result;                      // 0, or the growth's result code
  bool OnWorker;                   // grown on a worker thread
  // Per training-list entry: the terminal group it reaches when out of the
  // bag, else null (malloc); work of the growing thread.
  GroupClass** Reached;
  GroupClass** HoldoutReached;     // per hold-out entry: its terminal group, or null (malloc)
  // The votes of those groups, per entry (malloc), which the calling thread
  // adds once the tree's groups are kept compact.
  GroupVote* ReachedVotes;
  GroupVote* HoldoutReachedVotes;
  // The grown tree as a node table, which its out-of-bag rows walk in
  // place of its groups; kept from tree to tree for its room.
  ForestNodeTable Table;
  CompactWork Compaction;          // room the tree is made compact in, kept likewise
};

// Deletes the competitor splits of every group of a grown forest tree,
// keeping each group's primary split. Nothing reads them once the tree is
// grown: a forest reports no groups, and its surrogate searches try every
// predictor rather than the competitors. A forest holds many trees of many
// groups, and the competitors were most of its split records.
void DropCompetitorSplits(GroupClass* group)
{
  for (; group; group = group->Right)
  {
    for (int i = 1; i < group->SplitCount && i < MaxGroupSplits; i++)
    {
      delete group->Splits[i];
      group->Splits[i] = nullptr;
    }
    if (group->SplitCount > 1)
      group->SplitCount = 1;
    DropCompetitorSplits(group->Left);
  }
}

// The votes of the groups reached, per entry.
void TakeGroupVotes(GroupClass* const* groups, int count, GroupVote* votes)
{
  for (int i = 0; i < count; i++)
  {
    const GroupClass* group = groups[i];
    votes[i].Reached = group != nullptr;
    votes[i].Category = group ? group->AssignedCategory : -1;
    votes[i].Weight = group ? group->GroupWeight : 0.0;
    votes[i].Mean = group ? group->TargetMean : 0.0;
  }
}

// The votes of the rows the job's tree left out of its bag, and of the
// hold-out rows, from the groups they reach.
void TakeOobGroupVotes(ProjectClass* project, TreeJob* job)
{
  const ForestRows& rows = *job->Rows;
  FindOobGroups(project, job->Tree, rows.List, rows.Count, job->Reached);
  FindOobGroups(project, job->Tree, rows.HoldoutList, rows.HoldoutCount, job->HoldoutReached);
  TakeGroupVotes(job->Reached, rows.Count, job->ReachedVotes);
  TakeGroupVotes(job->HoldoutReached, rows.HoldoutCount, job->HoldoutReachedVotes);
}

// Whether the out-of-bag rows can walk a node table: the table reads a
// row's values straight from the data matrix in memory, where the group
// walk asks GetDataValue, so the matrix must hold every column the walk
// may read.
bool DataMatrixRoutable(const ProjectClass* project)
{
  return !project->Cache && project->DataMatrix &&
         project->DataMatrixColumns == project->ColumnCount;
}

// The votes of the listed rows that are not in the tree's bag, as
// FindOobGroups and TakeGroupVotes take them from the groups, each row
// walked down the tree's node table (made of the tree alone); the data
// matrix is routable. False when memory runs out.
bool TakeTableVotes(ProjectClass* project, TreeClass* tree, const ForestNodeTable& table,
                    const int* list, int count, GroupVote* votes)
{
  const double* matrix = project->DataMatrix;
  const size_t stride = (size_t)project->DataMatrixColumns;
  // A row outside the matrix reads as missing in every column.
  std::vector<double> absent;
  for (int i = 0; i < count; i++)
  {
    const int row = list[i];
    GroupVote& vote = votes[i];
    vote.Reached = false;
    vote.Category = -1;
    vote.Weight = 0.0;
    vote.Mean = 0.0;
    if (tree->Rows.TestBit(row))
      continue;
    const double* values = matrix + (size_t)row * stride;
    if (row < 0 || row >= project->AllocatedRows)
    {
      if (absent.empty())
      {
        try
        {
          absent.assign(stride + 1, project->MissingValueCode);
        }
        catch (const std::bad_alloc&)
        {
          return false;
        }
      }
      values = absent.data();
    }
    const int end = table.FindEnd(0, values);
    if (end < 0)
      continue;
    vote.Reached = true;
    table.EndVote(end, &vote.Weight, &vote.Mean, &vote.Category);
  }
  return true;
}

// Grows the tree of a job from its sample; the tree keeps its in-bag rows
// and its groups' statistics and primary and surrogate splits, nothing per
// row, in a compact block (models/trees/core/CompactTree.h) once the votes
// of its out-of-bag rows are taken.
void GrowJobTree(TreeJob* job)
{
  ProjectClass* project = job->Project;
  const ForestSettings& settings = *job->Settings;
  TreeClass* tree = new (std::nothrow) TreeClass(project, &job->InBag);
  job->Tree = tree;
  if (!tree)
  {
    job->Result = RESULT_OUT_OF_MEMORY;
    return;
  }
  tree->SetRowWeights(job->Weights);
  tree->RandomPredictors = settings.Predictors;
  tree->MinNodeToSplit = settings.MinSplit;
  tree->MinRowsInNode = 1;
  tree->OnWorkerThread = job->OnWorker;
  tree->NumbersOwnGroups = true;
  tree->TargetSource = job->Targets;
  project->SeedTreeGenerator(tree, job->Number);
  job->Result = GrowTree(tree, GROW_MAIN_TREE, settings.MaxLevels);
  tree->FreeWorkArrays();
  // The lender goes when the forest is built; the tree outlives it.
  tree->TargetSource = nullptr;
  if (tree->Root)
    ReleaseSubtreeRows(tree->Root);
  DropCompetitorSplits(tree->Root);
  if (job->Result != RESULT_SUCCESS)
    return;
  const ForestRows& rows = *job->Rows;
  // The out-of-bag and hold-out rows walk the tree's node table, a few
  // bytes per group in preorder made from its compact block, rather than
  // chase the group objects; the table routes a row as ChildForSource
  // does. The groups are walked where the data are not all in memory, where
  // the tree is not kept compact, or where the table could not be made.
  const bool byTable = !settings.OobByGroups && DataMatrixRoutable(project);
  if (!byTable)
    TakeOobGroupVotes(project, job);
  // The grown tree is kept compact; its readers expand it (a tree the
  // block cannot hold keeps its groups).
  const bool compact = CompactTreeGroups(tree, &job->Compaction);
  if (byTable && !(compact && job->Table.BuildTree(project, tree) &&
                   TakeTableVotes(project, tree, job->Table, rows.List, rows.Count,
                                  job->ReachedVotes) &&
                   TakeTableVotes(project, tree, job->Table, rows.HoldoutList,
                                  rows.HoldoutCount, job->HoldoutReachedVotes)))
    TakeOobGroupVotes(project, job);
  if (compact)
    DropCompactedGroups(tree);
}

int GrowJobOnWorker(void* data, int index)
{
  TreeJob* jobs = static_cast<TreeJob*>(data);
  if (jobs[index].Number > 0)
    GrowJobTree(&jobs[index]);
  return 0;
}

// Gives the groups of a tree new numbers from the project's counter in
// preorder, so numbers do not depend on which tree grew first.
void RenumberGroups(ProjectClass* project, GroupClass* group)
{
  if (!group)
    return;
  group->Number = ++project->NextGroupNumber;
  RenumberGroups(project, group->Left);
  RenumberGroups(project, group->Right);
}

// The group numbers of the forest's trees. The trees number their groups
// themselves while they grow, so only the calling thread moves the
// project's counter, and it moves it as it did when the trees grew in runs
// of one tree per thread taking their numbers from the counter: the trees
// of each run advance it by the numbers they took while growing, then take
// their final numbers from it in preorder, tree by tree. The numbers of a
// forest (which the generated scoring code shows) thus stay what they were.
struct GroupNumbering
{
  int Span;     // trees per run: the forest's thread count
  int Waiting;  // trees of the current run added to the forest, not yet numbered
  int Taken;    // numbers the current run's trees took while growing
};

// Numbers the newest `count` trees of the list, oldest first.
void RenumberNewestTrees(ProjectClass* project, TreeClass* tree, int count)
{
  if (!tree || count <= 0)
    return;
  RenumberNewestTrees(project, tree->NextTree, count - 1);
  if (tree->Root)
    RenumberGroups(project, tree->Root);
  else
    RenumberCompactGroups(tree->Compact, &project->NextGroupNumber);
}

// Numbers the trees of the current run: the counter first passes the
// numbers they took while growing.
void NumberRun(ProjectClass* project, ForestClass* forest, GroupNumbering* numbering)
{
  project->NextGroupNumber += numbering->Taken;
  RenumberNewestTrees(project, forest->FirstTree, numbering->Waiting);
  numbering->Waiting = numbering->Taken = 0;
}

// Adds the vote of a group (its vote weight, assigned category and target
// mean) to the row's votes.
void AddVote(OobVotes* votes, int row, double weight, int category, double mean)
{
  float* block = votes->Blocks + (long)row * (votes->Categories + 1);
  block[0] += (float)weight;
  if (votes->Categories > 0)
  {
    if (category >= 0 && category < votes->Categories)
      block[1 + category] += (float)weight;
  }
  else
    votes->Sums[row] += weight * mean;
}

// Adds the vote of the group a row reached to the row's votes.
void AddGroupVote(OobVotes* votes, int row, const GroupClass* group)
{
  AddVote(votes, row, group->GroupWeight, group->AssignedCategory, group->TargetMean);
}

// Adds the votes a grown tree's job took, per list entry.
void AddTakenVotes(OobVotes* votes, const int* list, int count, const GroupVote* taken)
{
  for (int i = 0; i < count; i++)
    if (taken[i].Reached)
      AddVote(votes, list[i], taken[i].Weight, taken[i].Category, taken[i].Mean);
}

// The category weights of the training rows and the data-distribution
// check shared by the base weights.
bool UsesCategoryWeightedBootstrap(ProjectClass* project)
{
  return project->TargetIsCategorical && project->TargetCategoryCount > 0 &&
         project->TreePriorMethod != 2;
}

// The prediction of a regression row from its votes.
double VotedValue(const OobVotes* votes, int row, double missing)
{
  float total = votes->Total(row);
  return total > 0 ? votes->Sums[row] / total : missing;
}

} // namespace

bool AllocateOobVotes(ProjectClass* project, OobVotes* votes)
{
  votes->Rows = project->RowCount > 0 ? project->RowCount : 1;
  votes->Categories = project->TargetIsCategorical ? project->TargetCategoryCount : 0;
  votes->Blocks = static_cast<float*>(
      calloc((size_t)votes->Rows * (votes->Categories + 1), sizeof(float)));
  votes->Sums = votes->Categories == 0
                    ? static_cast<double*>(calloc((size_t)votes->Rows, sizeof(double)))
                    : nullptr;
  if (!votes->Blocks || (votes->Categories == 0 && !votes->Sums))
  {
    FreeOobVotes(votes);
    return false;
  }
  return true;
}

void ClearOobVotes(OobVotes* votes)
{
  if (votes->Blocks)
    memset(votes->Blocks, 0, sizeof(float) * (size_t)votes->Rows * (votes->Categories + 1));
  if (votes->Sums)
    memset(votes->Sums, 0, sizeof(double) * (size_t)votes->Rows);
}

void FreeOobVotes(OobVotes* votes)
{
  free(votes->Blocks);
  free(votes->Sums);
  votes->Blocks = nullptr;
  votes->Sums = nullptr;
}

double* MakeForestRowWeights(ProjectClass* project, const ForestRows& rows)
{
  const int n = project->RowCount > 0 ? project->RowCount : 1;
  double* weights = static_cast<double*>(malloc(sizeof(double) * n));
  if (!weights)
    return nullptr;
  for (int row = 0; row < project->RowCount; row++)
    weights[row] = project->GetCategoryRowWeight(row);
  if (!UsesCategoryWeightedBootstrap(project))
    return weights;

  const int K = project->TargetCategoryCount;
  double* categoryWeight = static_cast<double*>(calloc(K, sizeof(double)));
  if (!categoryWeight)
  {
    free(weights);
    return nullptr;
  }
  double total = 0.0, priorSum = 0.0;
  for (int i = 0; i < rows.Count; i++)
  {
    int k = project->GetActualCategory(rows.List[i]);
    if (k >= 0 && k < K)
    {
      categoryWeight[k] += weights[rows.List[i]];
      total += weights[rows.List[i]];
    }
  }
  for (int k = 0; k < K && project->Priors; k++)
    priorSum += project->Priors[k];
  for (int i = 0; i < rows.Count; i++)
  {
    int row = rows.List[i];
    int k = project->GetActualCategory(row);
    if (k < 0 || k >= K || categoryWeight[k] <= 0)
      continue;
    double target = project->TreePriorMethod == 1 || !project->Priors || priorSum <= 0
                        ? total / K
                        : project->Priors[k] / priorSum * total;
    weights[row] *= target / categoryWeight[k];
  }
  free(categoryWeight);
  return weights;
}

double DrawBootstrapSample(ProjectClass* project, int t, const ForestRows& rows, BitSet* drawn,
                           bool lastTree, BitSet* inBag, double* weights)
{
  MersenneRandom random(43);
  random.Seed(static_cast<uint32_t>(t * BootstrapSeedFactor + project->SeedModelBuild));
  inBag->Resize(project->RowCount);
  inBag->ClearAll();
  for (int i = 0; i < rows.Count; i++)
    weights[rows.List[i]] = 0.0;
  const int n = rows.Count;
  int draws = 0;
  double drawnWeight = 0.0;
  auto take = [&](int position) {
    int row = rows.List[position];
    weights[row] += rows.BaseWeights[row];
    drawnWeight += rows.BaseWeights[row];
    inBag->SetBitGrowing(row, 0);
    drawn->SetBitGrowing(position, 0);
    draws++;
  };
  // The last tree makes sure every training row is in at least one bag.
  if (lastTree)
    for (int position = drawn->NextClearBit(-1); position >= 0 && position < n;
         position = drawn->NextClearBit(position))
      take(position);
  while (draws < n)
    take(random.IntInRange(0, n - 1));
  return draws > 0 ? drawnWeight / draws : 0.0;
}

void FindOobGroups(ProjectClass* project, TreeClass* tree, const int* list, int count,
                   GroupClass** groups)
{
  for (int i = 0; i < count; i++)
    groups[i] = tree->Rows.TestBit(list[i]) ? nullptr : project->FindTerminalGroup(tree, list[i]);
}

void AddTreeOobVotes(ProjectClass* project, TreeClass* tree, OobVotes* votes, const int* list,
                     int count)
{
  for (int i = 0; i < count; i++)
  {
    int row = list[i];
    if (tree->Rows.TestBit(row))
      continue;
    if (GroupClass* group = project->FindTerminalGroup(tree, row))
      AddGroupVote(votes, row, group);
  }
}

void AccumulateOobVotes(ProjectClass* project, ForestClass* forest, OobVotes* votes,
                        const int* list, int count)
{
  ClearOobVotes(votes);
  ForestTreesInUse trees(forest);
  // Oldest tree first, as the votes were added while the forest grew.
  int n = forest->TreeCount;
  TreeClass** order = static_cast<TreeClass**>(malloc(sizeof(TreeClass*) * (n > 0 ? n : 1)));
  int k = 0;
  for (TreeClass* tree = forest->FirstTree; tree && order && k < n; tree = tree->NextTree)
    order[k++] = tree;
  for (int i = k - 1; order && i >= 0; i--)
  {
    AddTreeOobVotes(project, order[i], votes, list, count);
    PumpUiMessages();
  }
  free(order);
}

double ComputeOobClassificationError(ProjectClass* project, const OobVotes* votes,
                                     const int* list, int count, double* predicted,
                                     double* probabilities, double* cost, double* falseFocus,
                                     double* missedFocus)
{
  const int K = votes->Categories;
  // The rows' probabilities are those of the lift/gain category; the
  // false- and missed-focus shares follow the focus category of the report.
  const int focus = project->LiftGainCategory;
  const int reportFocus = FocusReportCategory(project);
  const bool threshold = project->UsesProbabilityThreshold() && K == 2;
  const bool weighted = project->MisclassificationMode == 5 || project->MisclassificationMode == 6;
  double W = 0, costSum = 0, wrong = 0;
  double actualFocus = 0, predictedFocus = 0, falseFocusWeight = 0, missedFocusWeight = 0;
  for (int i = 0; i < count; i++)
  {
    int row = list[i];
    float total = votes->Total(row);
    if (!(total > 0))
      continue;
    const float* v = votes->Votes(row);
    int category = 0;
    if (threshold)
    {
      float sum = v[0] + v[1];
      category = sum > 0 && v[0] / sum < project->FirstCategoryThreshold ? 1 : 0;
    }
    else
      for (int k = 1; k < K; k++)
        if (v[k] > v[category])
          category = k;
    if (predicted)
      predicted[row] = category;
    if (probabilities && focus >= 0 && focus < K)
      probabilities[row] = v[focus] / total;
    int actual = project->GetActualCategory(row);
    if (actual < 0 || actual >= K)
      continue;
    double w = project->GetStatisticsRowWeight(row);
    double c;
    if (project->MisclassificationMode == 2)
      c = project->GetMisclassificationCost(actual, category);
    else if (category == actual)
      c = 0;
    else
      c = weighted && project->CategoryWeightFactors ? project->CategoryWeightFactors[actual] : 1;
    W += w;
    costSum += w * c;
    if (category != actual)
      wrong += w;
    if (reportFocus >= 0)
    {
      if (actual == reportFocus)
        actualFocus += w;
      if (category == reportFocus)
        predictedFocus += w;
      if (category == reportFocus && actual != reportFocus)
        falseFocusWeight += w;
      if (actual == reportFocus && category != reportFocus)
        missedFocusWeight += w;
    }
  }
  if (cost)
    *cost = W > 0 ? costSum / W : 0;
  if (falseFocus)
    *falseFocus = falseFocusWeight / (predictedFocus > 0 ? predictedFocus : 1);
  if (missedFocus)
    *missedFocus = missedFocusWeight / (actualFocus > 0 ? actualFocus : 1);
  return W > 0 ? wrong / W : 0;
}

double ComputeOobRegressionError(ProjectClass* project, const OobVotes* votes, const int* list,
                                 int count, double* predicted, double* absoluteError)
{
  double V = 0, squares = 0, absolute = 0;
  for (int i = 0; i < count; i++)
  {
    int row = list[i];
    double value = VotedValue(votes, row, project->MissingValueCode);
    if (predicted)
      predicted[row] = value;
    float v = votes->Total(row);
    if (!(v > 0))
      continue;
    double e = project->GetTargetValue(row) - value;
    V += v;
    squares += v * e * e;
    absolute += v * fabs(e);
  }
  if (absoluteError)
    *absoluteError = V > 0 ? absolute / V : 0;
  return V > 0 ? squares / V : 0;
}

void TallyOobConfusion(ProjectClass* project, const double* predicted, const int* list, int count,
                       ConfusionMatrix* matrix)
{
  if (!matrix || !predicted)
    return;
  for (int i = 0; i < count; i++)
  {
    int row = list[i];
    if (predicted[row] == project->MissingValueCode)
      continue;
    int p = (int)predicted[row];
    int actual = project->GetActualCategory(row);
    if (actual < 0 || actual >= matrix->size || p < 0 || p >= matrix->size)
      continue;
    double w = project->GetStatisticsRowWeight(row);
    matrix->Cell(actual, p) += w;
    matrix->totalWeight += w;
  }
}

namespace
{

// Everything BuildForest needs while the trees are added.
struct ForestRun
{
  ProjectClass* Project;
  const ForestSettings* Settings;
  const ForestRows* Rows;
  ForestClass* Forest;
  OobVotes Votes;             // training rows' out-of-bag votes
  OobVotes HoldoutVotes;      // hold-out rows' votes of every tree
  double* Predictions;
  double* Probabilities;
  double* ValidationPredictions;
  double* ValidationProbabilities;
};

// Re-chooses the probability threshold from the out-of-bag probabilities.
void ChooseForestThreshold(ForestRun& run)
{
  ProjectClass* project = run.Project;
  const ForestRows& rows = *run.Rows;
  ComputeOobClassificationError(project, &run.Votes, rows.List, rows.Count, run.Predictions,
                                run.Probabilities, nullptr, nullptr, nullptr);
  project->ComputeProbabilityThreshold(project->MisclassificationMode, project->LiftGainCategory,
                                       run.Probabilities, rows.Training);
}

// Adds a grown tree to the forest: its votes (from the groups its job
// found), and the figures after t trees. The caller numbers its groups.
void AddForestTree(ForestRun& run, const TreeJob& job)
{
  TreeClass* tree = job.Tree;
  const int t = job.Number;
  ProjectClass* project = run.Project;
  ForestClass* forest = run.Forest;
  const ForestRows& rows = *run.Rows;
  if (tree->MaxLevelReached > forest->MaxDepth)
    forest->MaxDepth = tree->MaxLevelReached;
  forest->TotalSplits += tree->SplitsMade;
  tree->Index = t - 1;
  tree->NextTree = forest->FirstTree;
  forest->FirstTree = tree;
  forest->TreeCount = t;
  DropForestRowTable(forest);
  AddTakenVotes(&run.Votes, rows.List, rows.Count, job.ReachedVotes);
  if (rows.HoldoutCount > 0)
    AddTakenVotes(&run.HoldoutVotes, rows.HoldoutList, rows.HoldoutCount, job.HoldoutReachedVotes);

  double* stats = forest->StatisticsRow(t);
  if (stats)
    for (int i = 0; i < rows.Count; i++)
      if (run.Votes.Total(rows.List[i]) > 0)
        stats[FOREST_STAT_VOTED_ROWS]++;
  if (project->TargetIsCategorical)
  {
    if (project->NeedsThresholdSearch() &&
        (t < ThresholdEveryTreeBelow || t % ThresholdInterval == 0))
      ChooseForestThreshold(run);
    double cost = 0, falseFocus = 0, missedFocus = 0;
    double share = ComputeOobClassificationError(project, &run.Votes, rows.List, rows.Count,
                                                 run.Predictions, run.Probabilities, &cost,
                                                 &falseFocus, &missedFocus);
    if (stats)
    {
      stats[FOREST_STAT_MISCLASSIFIED] = share;
      stats[FOREST_STAT_COST] = cost;
      stats[FOREST_STAT_FALSE_FOCUS] = falseFocus;
      stats[FOREST_STAT_MISSED_FOCUS] = missedFocus;
    }
    if (rows.HoldoutCount > 0)
    {
      double holdoutCost = 0;
      double holdoutShare = ComputeOobClassificationError(
          project, &run.HoldoutVotes, rows.HoldoutList, rows.HoldoutCount,
          run.ValidationPredictions, run.ValidationProbabilities, &holdoutCost, nullptr, nullptr);
      if (stats)
      {
        stats[FOREST_STAT_VALIDATION_MISCLASSIFIED] = holdoutShare;
        stats[FOREST_STAT_VALIDATION_COST] = holdoutCost;
      }
    }
    project->SetStatusMisclassification(share);
    project->SetStatusError(cost);
  }
  else
  {
    double mae = 0;
    double mse = ComputeOobRegressionError(project, &run.Votes, rows.List, rows.Count,
                                           run.Predictions, &mae);
    if (stats)
    {
      stats[FOREST_STAT_COST] = stats[FOREST_STAT_MSE] = mse;
      stats[FOREST_STAT_MAE] = mae;
    }
    if (rows.HoldoutCount > 0)
    {
      double holdoutMae = 0;
      double holdoutMse =
          ComputeOobRegressionError(project, &run.HoldoutVotes, rows.HoldoutList,
                                    rows.HoldoutCount, run.ValidationPredictions, &holdoutMae);
      if (stats)
      {
        stats[FOREST_STAT_VALIDATION_MSE] = holdoutMse;
        stats[FOREST_STAT_VALIDATION_MAE] = holdoutMae;
      }
    }
    double explained = forest->InitialVariance > 0 ? (1 - mse / forest->InitialVariance) * 100 : 0;
    project->SetStatusVarianceExplained(explained < 0 ? 0 : (explained > 100 ? 100 : explained));
  }
  project->SetStatusTreeCount(t);
}

// The regression figures of the training target the forest keeps, and of
// the hold-out target as the divisors of its validation columns.
void ComputeTargetFigures(ProjectClass* project, const int* list, int count, const double* weights,
                          double* mean, double* median, double* variance, double* deviation)
{
  double W = 0, sum = 0;
  BitSet rows(project->RowCount > 0 ? project->RowCount : 1);
  double* targets = static_cast<double*>(malloc(sizeof(double) * (project->RowCount + 1)));
  for (int i = 0; i < count; i++)
  {
    int row = list[i];
    double y = project->GetTargetValue(row);
    W += weights[row];
    sum += weights[row] * y;
    rows.SetBitGrowing(row, 0);
    if (targets)
      targets[row] = y;
  }
  *mean = W > 0 ? sum / W : 0;
  *median = targets && count > 0
                ? WeightedQuantile(0.5, targets, weights, &rows, false, -1, nullptr, false)
                : 0;
  double v = 0, a = 0;
  for (int i = 0; i < count; i++)
  {
    int row = list[i];
    double y = project->GetTargetValue(row);
    v += weights[row] * (*mean - y) * (*mean - y);
    a += weights[row] * fabs(*median - y);
  }
  *variance = W > 0 ? v / W : 0;
  *deviation = W > 0 ? a / W : 0;
  free(targets);
}

} // namespace

ForestClass* BuildForest(ProjectClass* project, const ForestSettings& settings,
                         const ForestRows& rows, double* predictions, double* probabilities,
                         double* validationPredictions, double* validationProbabilities)
{
  ForestClass* forest = new (std::nothrow) ForestClass();
  if (!forest)
    return nullptr;
  ForestRun run = {};
  run.Project = project;
  run.Settings = &settings;
  run.Rows = &rows;
  run.Forest = forest;
  run.Predictions = predictions;
  run.Probabilities = probabilities;
  run.ValidationPredictions = validationPredictions;
  run.ValidationProbabilities = validationProbabilities;
  bool sound = AllocateOobVotes(project, &run.Votes) &&
               (rows.HoldoutCount == 0 || AllocateOobVotes(project, &run.HoldoutVotes));
  if (sound && settings.KeepStatistics)
  {
    forest->StatisticsRows = settings.Trees + 1;
    forest->Statistics = static_cast<double*>(
        calloc((size_t)forest->StatisticsRows * FOREST_STAT_COLUMNS, sizeof(double)));
    sound = forest->Statistics != nullptr;
  }
  BitSet drawn(rows.Count > 0 ? rows.Count : 1);
  if (sound && !project->TargetIsCategorical)
  {
    double w = 0, v = 0;
    ComputeTargetFigures(project, rows.List, rows.Count, rows.BaseWeights, &forest->MeanTarget,
                         &forest->MedianTarget, &forest->InitialVariance,
                         &forest->InitialAbsoluteDeviation);
    if (rows.HoldoutCount > 0)
      ComputeTargetFigures(project, rows.HoldoutList, rows.HoldoutCount, rows.BaseWeights, &w, &v,
                           &forest->ValidationVariance, &forest->ValidationAbsoluteDeviation);
    if (double* first = forest->StatisticsRow(0))
    {
      first[FOREST_STAT_MSE] = forest->InitialVariance;
      first[FOREST_STAT_MAE] = forest->InitialAbsoluteDeviation;
    }
  }
  if (!sound)
  {
    FreeOobVotes(&run.Votes);
    FreeOobVotes(&run.HoldoutVotes);
    delete forest;
    return nullptr;
  }
  if (project->TargetIsCategorical && project->TargetCategoryCount > 0 && project->Priors &&
      project->AlteredPriors)
    for (int k = 0; k < project->TargetCategoryCount; k++)
      project->Priors[k] = project->AlteredPriors[k] = 1.0 / project->TargetCategoryCount;

  // One job slot per worker. Slot j grows trees j + 1, j + 1 + slots, ...;
  // the trees are added in tree order, and a slot starts its next tree as
  // soon as its last one is added, so a worker waits only for the trees
  // before its own, never for a whole batch. Samples are drawn in tree
  // order on this thread (the last tree's sample depends on every earlier
  // one).
  const int wanted = settings.Threads > 1 ? settings.Threads : 1;
  int slots = wanted < settings.Trees ? wanted : (settings.Trees > 0 ? settings.Trees : 1);
  TreeJob* jobs = new (std::nothrow) TreeJob[slots]();
  ThreadControl* workers = slots > 1 ? new (std::nothrow) ThreadControl[slots] : nullptr;
  bool parallel = jobs && workers;
  for (int j = 0; parallel && j < slots; j++)
    parallel = workers[j].Create(GrowJobOnWorker, 0);
  if (!parallel)
  {
    delete[] workers;
    workers = nullptr;
    slots = 1;
  }
  bool failed = !jobs;
  bool stopped = false;
  // The target column every tree reads, copied once for the forest: each
  // tree borrows it rather than copy the column for itself (without the
  // memory for it, each tree makes its own).
  TreeClass* targets = new (std::nothrow) TreeClass(project, nullptr);
  if (targets && !SetupTreeTargets(targets))
  {
    delete targets;
    targets = nullptr;
  }
  GroupNumbering numbering = {wanted, 0, 0};
  int added = 0;
  // Draws the sample of tree `number` into its slot and starts it (grows
  // it at once without workers); false when memory runs out.
  auto startTree = [&](int number) {
    TreeJob& job = jobs[(number - 1) % slots];
    job.Project = project;
    job.Settings = &settings;
    job.Rows = &rows;
    job.Targets = targets;
    job.Number = number;
    job.Tree = nullptr;
    job.Result = 0;
    job.OnWorker = parallel;
    if (!job.Weights)
      job.Weights = static_cast<double*>(malloc(sizeof(double) * (project->RowCount + 1)));
    if (!job.Reached)
      job.Reached = static_cast<GroupClass**>(malloc(sizeof(GroupClass*) * (rows.Count + 1)));
    if (!job.HoldoutReached)
      job.HoldoutReached =
          static_cast<GroupClass**>(malloc(sizeof(GroupClass*) * (rows.HoldoutCount + 1)));
    if (!job.ReachedVotes)
      job.ReachedVotes = static_cast<GroupVote*>(malloc(sizeof(GroupVote) * (rows.Count + 1)));
    if (!job.HoldoutReachedVotes)
      job.HoldoutReachedVotes =
          static_cast<GroupVote*>(malloc(sizeof(GroupVote) * (rows.HoldoutCount + 1)));
    if (!job.Weights || !job.Reached || !job.HoldoutReached || !job.ReachedVotes ||
        !job.HoldoutReachedVotes)
      return false;
    DrawBootstrapSample(project, number, rows, &drawn, number == settings.Trees, &job.InBag,
                        job.Weights);
    if (parallel)
      workers[(number - 1) % slots].Start(jobs, (number - 1) % slots, true);
    else
      GrowJobTree(&job);
    return true;
  };
  int started = 0;
  while (!failed && started < slots && started < settings.Trees)
    failed = !startTree(++started);
  for (int t = 1; !failed && !stopped && t <= started; t++)
  {
    const int j = (t - 1) % slots;
    TreeJob& job = jobs[j];
    if (parallel)
      workers[j].Wait();
    if (job.Result != RESULT_SUCCESS || !job.Tree)
    {
      failed = true;
      break;
    }
    job.Tree->SetRowWeights(nullptr);
    AddForestTree(run, job);
    numbering.Waiting++;
    numbering.Taken += job.Tree->OwnGroupNumbers;
    if (t % numbering.Span == 0 || t == settings.Trees)
      NumberRun(project, forest, &numbering);
    added = t;
    job.Tree = nullptr;
    PumpUiMessages();
    // After a stop the trees already started past this one go.
    stopped = project->CheckStop();
    if (!stopped && started < settings.Trees)
      failed = !startTree(++started);
  }
  for (int j = 0; parallel && j < slots; j++)
    workers[j].Wait();
  // After a stop, the trees of the stopped tree's run that were grown but
  // are not kept took their numbers too.
  if (!failed && numbering.Waiting > 0)
  {
    const int runEnd = (added - 1) / numbering.Span * numbering.Span + numbering.Span;
    for (int j = 0; j < slots; j++)
      if (jobs[j].Tree && jobs[j].Number > added && jobs[j].Number <= runEnd)
        numbering.Taken += jobs[j].Tree->OwnGroupNumbers;
    NumberRun(project, forest, &numbering);
  }
  for (int j = 0; jobs && j < slots; j++)
  {
    free(jobs[j].Weights);
    free(jobs[j].Reached);
    free(jobs[j].HoldoutReached);
    free(jobs[j].ReachedVotes);
    free(jobs[j].HoldoutReachedVotes);
    delete jobs[j].Tree;
  }
  delete[] workers;
  delete[] jobs;
  delete targets;
  if (failed)
  {
    FreeOobVotes(&run.Votes);
    FreeOobVotes(&run.HoldoutVotes);
    delete forest;
    return nullptr;
  }

  if (project->TargetIsCategorical)
  {
    if (project->NeedsThresholdSearch())
      ChooseForestThreshold(run);
    double share = ComputeOobClassificationError(project, &run.Votes, rows.List, rows.Count,
                                                 predictions, probabilities, nullptr, nullptr,
                                                 nullptr);
    (void)share;
    if (rows.HoldoutCount > 0)
      ComputeOobClassificationError(project, &run.HoldoutVotes, rows.HoldoutList,
                                    rows.HoldoutCount, validationPredictions,
                                    validationProbabilities, nullptr, nullptr, nullptr);
    if (project->TrainingConfusion)
    {
      project->TrainingConfusion->Clear(1);
      TallyOobConfusion(project, predictions, rows.List, rows.Count, project->TrainingConfusion);
    }
  }
  FreeOobVotes(&run.Votes);
  FreeOobVotes(&run.HoldoutVotes);
  return forest;
}

int CountForestPredictors(ProjectClass* project)
{
  int count = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (v->IsPredictor() && v->CategoryCount > 1)
      count++;
  return count;
}

int ListPredictorCountCandidates(int P, int* out, int room, int* defaultCount)
{
  if (P < 3)
  {
    *defaultCount = 1;
    return 0;
  }
  int step = P / 20 + 1;
  if (P > 10 && P / 20 == 0)
    step = 2;
  int fallback = (int)sqrt((double)P);
  *defaultCount = fallback < 2 ? 2 : fallback;
  if (P - step < step)
    return 0;
  int n = 0;
  for (int k = step; k <= P - step && n < room; k += step)
    out[n++] = k;
  return n;
}

int SearchRandomPredictorCount(ProjectClass* project, const ForestSettings& settings,
                               const ForestRows& rows, int P, double* predictions,
                               double* probabilities)
{
  int N = 0;
  int* candidates = static_cast<int*>(malloc(sizeof(int) * (P > 0 ? P : 1)));
  if (!candidates)
    return P < 3 ? 1 : 2;
  int count = ListPredictorCountCandidates(P, candidates, P, &N);
  double best = 0;
  for (int i = 0; i < count; i++)
  {
    int k = candidates[i];
    project->SetActivityText("Checking error rate with %d random predictors", k);
    ForestSettings trial = settings;
    trial.Trees = project->ForestTrialForests;
    trial.Predictors = k;
    trial.KeepStatistics = true;
    ForestRows trialRows = rows;
    trialRows.HoldoutCount = 0;
    ForestClass* forest =
        BuildForest(project, trial, trialRows, predictions, probabilities, nullptr, nullptr);
    if (forest && forest->TreeCount > 0)
    {
      const double* last = forest->StatisticsRow(forest->TreeCount);
      double error = project->TargetIsCategorical ? last[FOREST_STAT_COST] : last[FOREST_STAT_MSE];
      if (i == 0 || error < best)
      {
        best = error;
        N = k;
      }
    }
    delete forest;
    if (project->CheckStop())
      break;
  }
  free(candidates);
  return N;
}
