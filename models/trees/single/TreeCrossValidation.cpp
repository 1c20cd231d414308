// Cross-validation trees, the mapping of complexities from the main tree to
// the test sequences, and the choice of the tree size.
#include "models/trees/single/TreeCrossValidation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "foundation/ParallelLoop.h"
#include "foundation/HeapSort.h"
#include "foundation/MersenneRandom.h"
#include "foundation/Config.h"
#include "platform/MessagePump.h"
#include "foundation/StaticObjects.h"
#include "foundation/ThreadPool.h"
#include "foundation/TurnTokens.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeData.h"
#include "models/trees/core/TreeGrowth.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/StatusClass.h"
#include "project/ValidationMethods.h"

namespace
{

// Worker threads of the fold trees at most.
const int MaxFoldThreads = 16;

// One analysis row while the folds are formed.
struct FoldRecord
{
  double Target;      // the row's target
  double SplitValue;  // its value of the root's primary split variable
  double Random;      // a uniform draw
  int Row;            // the data row
};

int CompareFoldRecords(const void* a, const void* b, void* context, void* user)
{
  const FoldRecord* x = static_cast<const FoldRecord*>(a);
  const FoldRecord* y = static_cast<const FoldRecord*>(b);
  if (x->Target != y->Target)
    return x->Target < y->Target ? -1 : 1;
  if (x->SplitValue != y->SplitValue)
    return x->SplitValue < y->SplitValue ? -1 : 1;
  if (x->Random != y->Random)
    return x->Random < y->Random ? -1 : 1;
  return 0;
}

double RowTarget(TreeClass* tree, int row)
{
  if (tree->TargetOverride)
    return tree->TargetOverride[row];
  return tree->Project->GetDataValue(row, tree->Project->TargetColumn);
}

// Fills main step i's chosen figures as the mean (classification) or pooled
// (regression) figures of the test steps.
void FillChosenFigures(TreeClass* tree, PruningStep* step, const PruningStep* const* tests,
                       int count)
{
  if (count <= 0)
    return;
  if (tree->Categorical)
  {
    double cost = 0.0, relative = 0.0, error = 0.0, impurity = 0.0, loss = 0.0;
    for (int f = 0; f < count; f++)
    {
      cost += tests[f]->TestCost;
      relative += tests[f]->TestRelative;
      error += tests[f]->TestStandardError;
      impurity += tests[f]->FocusRates[FOCUS_IMPURITY];
      loss += tests[f]->FocusRates[FOCUS_LOSS];
    }
    step->ChosenCost = cost / count;
    step->ChosenRelative = relative / count;
    step->ChosenStandardError = error / count;
    step->FocusRates[FOCUS_VALIDATION_IMPURITY] = impurity / count;
    step->FocusRates[FOCUS_VALIDATION_LOSS] = loss / count;
  }
  else
  {
    double sums[6] = {0.0};
    for (int f = 0; f < count; f++)
      for (int k = 0; k < 6; k++)
        sums[k] += tests[f]->RegressionSums[k];
    ComputeRegressionRelativeError(sums, &step->ChosenCost, &step->ChosenRelative,
                                   &step->ChosenStandardError);
  }
}

// The last step's own figures close the curve; every relative figure is
// scaled by the last step's.
void ScaleChosenFigures(const PruningSequence* sequence)
{
  PruningStep* steps = GetPruningSteps(sequence);
  PruningStep* last = &steps[sequence->Count - 1];
  last->ChosenRelative = last->TestRelative;
  last->FocusRates[FOCUS_VALIDATION_IMPURITY] = last->FocusRates[FOCUS_IMPURITY];
  last->FocusRates[FOCUS_VALIDATION_LOSS] = last->FocusRates[FOCUS_LOSS];
  const double scale = last->ChosenRelative;
  if (scale > 0.0)
    for (int i = 0; i < sequence->Count; i++)
    {
      steps[i].ChosenRelative /= scale;
      steps[i].ChosenStandardError /= scale;
    }
  last->ChosenStandardError = 0.0;
}

} // namespace

// Fold trees growing on workers: the shared record of the workers, and the
// pool. Folds are claimed in order under CrossValidationLock; each fold tree
// depends only on its fold, so the trees are the same whichever worker grows
// them, and whether they start after the main tree is grown or as soon as
// its root is split (the folds are stratified on the root's split, nothing
// later).
//
// With more fold trees than threads allowed, every fold tree gets a worker
// and the trees take turns on the allowed number of processors (Turns):
// they all progress together and end together, where trees claimed by
// fewer workers would leave the last ones growing alone.
struct FoldTreeRun
{
  explicit FoldTreeRun(int threads) : Turns(threads) {}
  TreeClass* Tree = nullptr;            // the main tree (borrowed)
  int Folds = 0;                        // fold trees to grow
  int Next = 0;                         // the next fold not yet claimed
  int Done = 0;                         // fold trees finished
  int Reported = 0;                     // fold trees the status line shows (waiting thread only)
  bool Cancelled = false;               // no more folds are to be claimed
  std::atomic<int> Growing{0};          // trees growing at once, sharing the threads
  const SplitRecord* RootSplit = nullptr; // the root split the folds were formed on
  TurnTokens Turns;                     // the processors the growing trees take turns on
  ThreadPool Pool;                      // the workers, when there are any
  bool PoolStarted = false;
};

namespace
{

int FoldTreeWorker(void* data, int)
{
  FoldTreeRun* run = static_cast<FoldTreeRun*>(data);
  TreeClass* tree = run->Tree;
  ProjectClass* project = tree->Project;
  for (;;)
  {
    if (project->Status && project->Status->IsStopped())
      return 0;
    CrossValidationLock.Enter("TreeFolds1");
    const int d = !run->Cancelled && run->Next < run->Folds ? run->Next++ : -1;
    CrossValidationLock.Leave();
    if (d < 0)
      return 0;
    run->Growing++;
    run->Turns.Acquire();
    tree->FoldTrees[d] = BuildCrossValidationTree(tree, tree->Folds, run->Folds, d, true);
    run->Turns.Release();
    run->Growing--;
    CrossValidationLock.Enter("TreeFolds2");
    run->Done++;
    CrossValidationLock.Leave();
  }
}

// Shows the fold trees finished so far; runs on the thread that waits for
// the workers.
void ReportFoldProgress(void* data)
{
  FoldTreeRun* run = static_cast<FoldTreeRun*>(data);
  CrossValidationLock.Enter("TreeFolds3");
  const int done = run->Done;
  CrossValidationLock.Leave();
  if (done > run->Reported)
  {
    run->Reported = done;
    run->Tree->Project->SetActivityText("Creating cross-validation tree %d of %d", done,
                                        run->Folds);
  }
}

// The fold array and its parallel tree array of `folds` entries; false
// when memory runs out.
bool AllocateFoldEntries(TreeClass* tree, int folds)
{
  tree->Folds = static_cast<CrossValidationFold*>(calloc(folds, sizeof(CrossValidationFold)));
  tree->FoldTrees = static_cast<TreeClass**>(calloc(folds, sizeof(TreeClass*)));
  if (!tree->Folds || !tree->FoldTrees)
  {
    free(tree->Folds);
    free(tree->FoldTrees);
    tree->Folds = nullptr;
    tree->FoldTrees = nullptr;
    return false;
  }
  tree->FoldCount = folds;
  return true;
}

// One fold per category of the cross-validation control variable; the
// number of folds, 0 when there are none.
int FormFoldsByControlVariable(TreeClass* tree)
{
  ProjectClass* project = tree->Project;
  VarClass* control = project->CvControlVariable;
  const int folds = control ? control->CategoryCount : 0;
  if (folds <= 0)
    return 0;
  if (!AllocateFoldEntries(tree, folds))
    return 0;
  for (int h = 0; h < folds; h++)
    tree->Folds[h].Rows = new BitSet(project->RowCount);
  for (int row = tree->Rows.NextSetBit(-1); row >= 0; row = tree->Rows.NextSetBit(row))
  {
    double value = project->GetDataValue(row, control->Column);
    if (value == project->MissingValueCode || value < 0.0 || value >= folds)
      continue;
    CrossValidationFold& fold = tree->Folds[static_cast<int>(value)];
    fold.Rows->SetBitGrowing(row, 0);
    fold.RowCount++;
  }
  return folds;
}

// The tree's folds by the control variable or stratified; their number, 0
// when there are too few rows for two (or memory ran out).
int FormTreeFolds(TreeClass* tree, bool showActivity)
{
  ProjectClass* project = tree->Project;
  if (project->UseCvControlVariable && project->CvControlVariable)
    return FormFoldsByControlVariable(tree);
  const int rows = tree->Rows.CountSetBits(0, -1);
  int folds = tree->MinNodeToSplit > 0 ? rows / tree->MinNodeToSplit : rows;
  if (folds < 2)
    return 0;
  if (showActivity)
    project->SetActivityText("Preparing to generate cross-validation trees");
  if (folds > project->TreeCvFolds)
    folds = project->TreeCvFolds;
  if (!AllocateFoldEntries(tree, folds))
    return 0;
  CreateTreeFolds(tree, tree->Folds, folds, rows);
  return folds;
}

// Starts growing the tree's fold trees on workers taking turns on the
// thread limit of processors (no workers with one thread allowed); with
// `mainGrowing` the main tree, still growing on the calling thread, takes
// its turn first. The run is the tree's until FinishFoldRun or
// DiscardEarlyFoldTrees.
FoldTreeRun* StartFoldRun(TreeClass* tree, int folds, bool mainGrowing)
{
  ProjectClass* project = tree->Project;
  const int threads = ThreadLimit(project->ThreadCount);
  FoldTreeRun* run = new (std::nothrow) FoldTreeRun(threads);
  if (!run)
    return nullptr;
  run->Tree = tree;
  run->Folds = folds;
  tree->FoldRun = run;
  if (mainGrowing)
  {
    run->Growing++;
    tree->SharedSearchThreads = &run->Growing;
    run->Turns.Acquire();
    tree->Turns = &run->Turns;
    tree->TurnStart = std::chrono::steady_clock::now();
  }
  const int workers = folds < MaxFoldThreads ? folds : MaxFoldThreads;
  if (threads >= 2 && run->Pool.Create(workers, FoldTreeWorker, GlobalConfig.GetExecutionPriority()) > 0)
  {
    run->Pool.StartAll(run, 0, true);
    run->PoolStarted = true;
  }
  return run;
}

// Ends the tree's run: the main tree gives back its turn and share, the
// workers are waited for (their progress shown when asked) and stopped.
// Returns the first fold no worker took.
int EndFoldRun(TreeClass* tree, bool showProgress)
{
  EndMainTreeGrowth(tree);
  FoldTreeRun* run = tree->FoldRun;
  if (run->PoolStarted)
  {
    run->Pool.WaitAll(showProgress ? ReportFoldProgress : nullptr, run);
    if (showProgress)
      ReportFoldProgress(run);
    run->Pool.StopAll(true);
    run->Pool.DestroyAll();
  }
  const int next = run->Next;
  tree->FoldRun = nullptr;
  delete run;
  return next;
}

// Collects the fold trees of the tree's run: waits for the workers, then
// grows on the calling thread the folds no worker took (all of them with one
// thread allowed, or when no thread could be started). Returns the number
// of folds.
int FinishFoldRun(TreeClass* tree)
{
  ProjectClass* project = tree->Project;
  const int folds = tree->FoldRun->Folds;
  const int next = EndFoldRun(tree, true);
  for (int d = next; d < folds; d++)
  {
    project->SetActivityText("Creating cross-validation tree %d of %d", d + 1, folds);
    PumpUiMessages();
    if (project->CheckStop())
      break;
    tree->FoldTrees[d] = BuildCrossValidationTree(tree, tree->Folds, folds, d, false);
  }
  // The project's group numbers go on after those the fold trees gave, as
  // when they took them from the project.
  for (int d = 0; d < folds; d++)
    if (tree->FoldTrees[d])
      project->NextGroupNumber += tree->FoldTrees[d]->OwnGroupNumbers;
  return folds;
}

} // namespace


double SmoothedValue(int i, const double* values, int count, int start, int window)
{
  if (window < 2)
    return values[i];
  int low = i - window / 2;
  if (low < start)
    low = start;
  int high = low + window - 1;
  if (high >= count)
  {
    high = count - 1;
    low = count - window;
    if (low < start)
      low = start;
  }
  double sum = 0.0;
  for (int k = low; k <= high; k++)
    sum += values[k];
  return sum / (high - low + 1);
}

int ProjectClass::ChooseOptimalModelSize(const double* values, const double* errors,
                                         double factor, int count, int start, int window,
                                         int* minimum, int* chosen, bool preferLater)
{
  if (count <= 1)
  {
    *minimum = 0;
    if (chosen)
      *chosen = 0;
  }
  if (count <= 0 || start >= count)
    return *minimum = 0;
  // The smoothed minimum.
  int smoothedIndex = start;
  double smoothed = SmoothedValue(start, values, count, start, window);
  for (int i = start + 1; i < count; i++)
  {
    double value = SmoothedValue(i, values, count, start, window);
    if (value < smoothed)
    {
      smoothed = value;
      smoothedIndex = i;
    }
  }
  // The raw minimum within a window around it.
  const int width = window > 1 ? window : 1;
  int low = smoothedIndex - width / 2;
  if (low < start)
    low = start;
  int high = low + width - 1;
  if (high > count - 1)
  {
    high = count - 1;
    low = count - width;
    if (low < start)
      low = start;
  }
  int m = low;
  for (int k = low + 1; k <= high; k++)
    if (values[k] < values[m])
      m = k;
  const double h = values[m];
  *minimum = m;
  if (!chosen)
    return m;

  if (!errors && factor == 0.0)
  {
    *chosen = m;
    return m;
  }
  const double allowance = errors ? errors[m] : factor * smoothed;
  const double limitSmoothed = smoothed + allowance;
  const double limitRaw = h + allowance;
  auto within = [&](int j) {
    return SmoothedValue(j, values, count, start, window) <= limitSmoothed &&
           values[j] <= limitRaw;
  };
  if (preferLater)
  {
    *chosen = m;
    for (int j = count - 1; j > m; j--)
      if (within(j))
      {
        *chosen = j;
        break;
      }
  }
  else
  {
    const int first = start > 1 ? start : 1;
    *chosen = first >= m ? first : m;
    for (int j = first; j < m; j++)
      if (within(j))
      {
        *chosen = j;
        break;
      }
  }
  return m;
}

int FindStepForComplexity(const PruningSequence* sequence, double a)
{
  const PruningStep* steps = GetPruningSteps(sequence);
  for (int k = sequence->Count - 1; k >= 1; k--)
    if (steps[k].Complexity <= a + 1e-10)
      return k;
  return 0;
}

void CreateTreeFolds(TreeClass* tree, CrossValidationFold* entries, int folds, int rows)
{
  ProjectClass* project = tree->Project;
  std::vector<FoldRecord> records;
  records.reserve(rows);
  SplitRecord* split = tree->Root ? tree->Root->PrimarySplit() : nullptr;
  auto fill = [&]() {
    MersenneRandom random(static_cast<uint32_t>(project->SeedValidation));
    records.clear();
    for (int row = tree->Rows.NextSetBit(-1); row >= 0 && (int)records.size() < rows;
         row = tree->Rows.NextSetBit(row))
    {
      FoldRecord record;
      record.Target = RowTarget(tree, row);
      record.SplitValue = split && split->Variable
                              ? project->GetDataValue(row, split->Variable->Column)
                              : 0.0;
      record.Random = random.NextDouble();
      record.Row = row;
      records.push_back(record);
    }
  };
  fill();
  const int r = static_cast<int>(records.size());
  PumpUiMessages();
  // Records that differ in some key have one sorted order, which any sort
  // finds; only equal records (equal draws are rare) are left in the order
  // of the heap sort, so the records are then made again and heap sorted.
  auto before = [](const FoldRecord& x, const FoldRecord& y) {
    return CompareFoldRecords(&x, &y, nullptr, nullptr) < 0;
  };
  std::sort(records.begin(), records.end(), before);
  if (std::adjacent_find(records.begin(), records.end(), [](const FoldRecord& x, const FoldRecord& y) {
        return CompareFoldRecords(&x, &y, nullptr, nullptr) == 0;
      }) != records.end())
  {
    fill();
    HeapSortArray(records.data(), r, [](const FoldRecord& x, const FoldRecord& y) {
      return CompareFoldRecords(&x, &y, nullptr, nullptr);
    });
  }
  PumpUiMessages(); // sorting a large training set takes a while
  for (int h = 0; h < folds; h++)
  {
    entries[h].RowCount = 0;
    if (!entries[h].Rows)
      entries[h].Rows = new BitSet(project->RowCount);
  }
  std::vector<bool> taken(r, false);
  const int d = r / folds;
  const double spacing = d * folds > 1 ? static_cast<double>(r - 1) / (d * folds - 1) : 0.0;
  for (int h = 0; h < folds - 1; h++)
    for (int u = 0; u < d; u++)
    {
      const int x = static_cast<int>(spacing * (h + u * folds) + 0.4);
      if (x >= r)
        break;
      if (taken[x])
        continue;
      taken[x] = true;
      entries[h].Rows->SetBitGrowing(records[x].Row, 0);
      entries[h].RowCount++;
    }
  for (int x = 0; x < r; x++)
    if (!taken[x])
    {
      entries[folds - 1].Rows->SetBitGrowing(records[x].Row, 0);
      entries[folds - 1].RowCount++;
    }
}

TreeClass* BuildCrossValidationTree(TreeClass* tree, CrossValidationFold* entries, int folds,
                                    int d, bool onWorkerThread)
{
  ProjectClass* project = tree->Project;
  BitSet rows(project->RowCount);
  for (int f = 0; f < folds; f++)
    if (f != d && entries[f].Rows)
      rows.OrWith(*entries[f].Rows);
  entries[d].Started = true;
  TreeClass* fold = new (std::nothrow) TreeClass(project, &rows);
  if (!fold)
  {
    entries[d].Failed = true;
    return nullptr;
  }
  fold->CrossValidationTree = true;
  fold->OnWorkerThread = onWorkerThread;
  fold->RowWeights = tree->RowWeights;
  fold->TargetOverride = tree->TargetOverride;
  fold->TargetSource = tree;
  // Fold trees use the threads their neighbours leave idle (the last folds
  // run with fewer neighbours than there are threads).
  fold->SearchThreads = tree->SearchThreads;
  fold->SharedSearchThreads = tree->FoldRun ? &tree->FoldRun->Growing : nullptr;
  if (onWorkerThread && tree->FoldRun)
  {
    // The worker holds a turn while it grows this tree.
    fold->Turns = &tree->FoldRun->Turns;
    fold->TurnStart = std::chrono::steady_clock::now();
  }
  if (GrowTree(fold, GROW_CROSS_VALIDATION, project->TreeMaxLevels) != 0 || !fold->Root)
  {
    entries[d].Failed = true;
    return fold;
  }
  ComputeNodeRisks(fold, fold->Root);
  CollapseUselessSplits(fold, fold->Root);
  if (fold->Categorical)
    ComputeGroupClassProbabilities(fold, fold->Rows);
  int nodes = 0, terminal = 0;
  ComputeComplexities(fold, fold->Root, &nodes, &terminal);
  fold->Pruning = BuildPruningSequence(fold, entries[d].Rows);
  if (!fold->Pruning)
    entries[d].Failed = true;
  ReleaseSubtreeRows(fold->Root);
  fold->Rows.Empty();
  fold->Grown = false;
  fold->FreeWorkArrays();
  entries[d].Finished = true;
  return fold;
}

int CreateTreeFoldsByControlVariable(TreeClass* tree)
{
  const int folds = FormFoldsByControlVariable(tree);
  if (folds <= 0 || !StartFoldRun(tree, folds, false))
    return 0;
  return FinishFoldRun(tree);
}

int CreateCrossValidationTrees(TreeClass* tree)
{
  if (tree->FoldRun)
  {
    // Started while the tree grew: still right when the root kept the
    // split the folds were formed on.
    if (tree->FoldRun->RootSplit == (tree->Root ? tree->Root->PrimarySplit() : nullptr))
      return FinishFoldRun(tree);
    DiscardEarlyFoldTrees(tree);
  }
  FreeCrossValidationTrees(tree);
  const int folds = FormTreeFolds(tree, true);
  if (folds <= 0 || !StartFoldRun(tree, folds, false))
    return 0;
  return FinishFoldRun(tree);
}

void StartEarlyFoldTrees(TreeClass* tree)
{
  tree->AfterRootSplit = nullptr;
  if (tree->FoldRun || ThreadLimit(tree->Project->ThreadCount) < 2)
    return;
  FreeCrossValidationTrees(tree);
  const int folds = FormTreeFolds(tree, false);
  // The main tree shares the processors with the fold trees while it
  // grows, taking its turns like them.
  FoldTreeRun* run = folds > 0 ? StartFoldRun(tree, folds, true) : nullptr;
  if (!run)
  {
    FreeCrossValidationTrees(tree);
    return;
  }
  run->RootSplit = tree->Root ? tree->Root->PrimarySplit() : nullptr;
}

void EndMainTreeGrowth(TreeClass* tree)
{
  if (tree->FoldRun && tree->SharedSearchThreads == &tree->FoldRun->Growing)
  {
    tree->FoldRun->Growing--;
    tree->SharedSearchThreads = nullptr;
  }
  if (tree->FoldRun && tree->Turns == &tree->FoldRun->Turns)
  {
    tree->FoldRun->Turns.Release();
    tree->Turns = nullptr;
  }
}

void DiscardEarlyFoldTrees(TreeClass* tree)
{
  if (!tree->FoldRun)
    return;
  CrossValidationLock.Enter("TreeFolds4");
  tree->FoldRun->Cancelled = true;
  CrossValidationLock.Leave();
  EndFoldRun(tree, false);
}

void FreeCrossValidationTrees(TreeClass* tree)
{
  if (tree->FoldCount > 0)
    tree->Project->SetActivityText("Freeing validation trees");
  for (int i = 0; i < tree->FoldCount; i++)
  {
    delete tree->FoldTrees[i];
    PumpUiMessages();
  }
  free(tree->FoldTrees);
  tree->FoldTrees = nullptr;
  FreeCrossValidationFolds(tree->Folds, tree->FoldCount);
  const bool freed = tree->FoldCount > 0;
  tree->Folds = nullptr;
  tree->FoldCount = 0;
#ifdef __GLIBC__
  // The fold trees grew on workers, whose malloc arenas keep the freed
  // pages; handing them back keeps them out of the report's peak.
  if (freed)
    malloc_trim(0);
#else
  (void)freed;
#endif
}

void ComputeCrossValidatedErrors(TreeClass* tree)
{
  const PruningSequence* sequence = tree->Pruning;
  if (!sequence || sequence->Count <= 0)
    return;
  PruningStep* steps = GetPruningSteps(sequence);
  std::vector<const PruningStep*> tests;
  for (int i = 0; i + 1 < sequence->Count; i++)
  {
    const double a = std::sqrt(steps[i].Complexity * steps[i + 1].Complexity);
    tests.clear();
    for (int f = 0; f < tree->FoldCount; f++)
    {
      const TreeClass* fold = tree->FoldTrees[f];
      if (!fold || !fold->Pruning || fold->Pruning->Count <= 0)
        continue;
      tests.push_back(&GetPruningSteps(fold->Pruning)[FindStepForComplexity(fold->Pruning, a)]);
    }
    FillChosenFigures(tree, &steps[i], tests.data(), static_cast<int>(tests.size()));
  }
  ScaleChosenFigures(sequence);
}

void LookUpStepFigures(const PruningSequence* sequence, double a, StepFigures* figures)
{
  const PruningStep& step = GetPruningSteps(sequence)[FindStepForComplexity(sequence, a)];
  figures->TestCost = step.TestCost;
  figures->TestRelative = step.TestRelative;
  figures->TestStandardError = step.TestStandardError;
  figures->FocusImpurity = step.FocusRates[FOCUS_IMPURITY];
  figures->FocusLoss = step.FocusRates[FOCUS_LOSS];
}

void LookUpTestFigures(TreeClass* tree, const PruningSequence* testSequence)
{
  const PruningSequence* sequence = tree->Pruning;
  if (!sequence || sequence->Count <= 0 || !testSequence || testSequence->Count <= 0)
    return;
  PruningStep* steps = GetPruningSteps(sequence);
  for (int i = 0; i + 1 < sequence->Count; i++)
  {
    const double a = std::sqrt(steps[i].Complexity * steps[i + 1].Complexity);
    const PruningStep* test =
        &GetPruningSteps(testSequence)[FindStepForComplexity(testSequence, a)];
    FillChosenFigures(tree, &steps[i], &test, 1);
  }
  ScaleChosenFigures(sequence);
}

int ChooseTreeSize(TreeClass* tree, int validationMethod, TreeSizeChoice* choice)
{
  ProjectClass* project = tree->Project;
  const PruningSequence* sequence = tree->Pruning;
  const PruningStep* steps = GetPruningSteps(sequence);
  const int window =
      project->TreeSmoothSpikes && (validationMethod == VALIDATION_CROSS_VALIDATION ||
                                    ValidationHoldsOutRows(validationMethod))
          ? project->TreeSmoothSpikesPoints
          : 1;
  const int control = project->TreePruneMethod;
  const double factor = control == 1 ? 0.0 : control == 2 ? 1.0 : project->TreePruneSeAllowance;
  const int n = sequence->Count - 1 > 0 ? sequence->Count - 1 : 1;
  std::vector<double> values(n), errors(n), resubstitution(n);
  for (int i = 0; i < n; i++)
  {
    values[i] = steps[i].ChosenRelative;
    errors[i] = factor * steps[i].ChosenStandardError;
    resubstitution[i] = steps[i].TestRelative;
  }
  int minimum = 0, chosen = 0, resubstitutionMinimum = 0;
  project->ChooseOptimalModelSize(values.data(), errors.data(), factor, n, 0, window, &minimum,
                                  &chosen, true);
  project->ChooseOptimalModelSize(resubstitution.data(), nullptr, 0.0, n, 0, 1,
                                  &resubstitutionMinimum, nullptr, true);
  choice->MinimumStep = minimum;
  choice->MinimumSize = steps[minimum].TerminalNodes;
  choice->ResubstitutionSize = steps[resubstitutionMinimum].TerminalNodes;
  ReportPrintf(project, "The full tree has %d terminal (leaf) nodes.\n", steps[0].TerminalNodes);
  ReportPrintf(project, "The minimum validation relative error occurs with %d nodes.\n",
               choice->MinimumSize);
  ReportPrintf(project, "The relative error value is %.4lf with a standard error of %.4lf\n",
               steps[minimum].ChosenRelative, steps[minimum].ChosenStandardError);
  if (control == 4)
  {
    choice->ChosenSize = -1;
    choice->Step = minimum;
    return minimum;
  }
  const int size = steps[chosen].TerminalNodes;
  if (size != steps[0].TerminalNodes)
  {
    if (control == 2)
    {
      ReportPrintf(project, "You allowed up to 1 standard error for tree size reduction.\n");
      ReportPrintf(project, "With 1 S.E. allowance, the optimal tree has %d nodes.\n", size);
    }
    else if (control == 3)
    {
      ReportPrintf(project, "You allowed up to %.3lf * standard error for tree size reduction.\n",
                   project->TreePruneSeAllowance);
      ReportPrintf(project, "With %.3lf S.E. allowance, the optimal tree has %d nodes.\n",
                   project->TreePruneSeAllowance, size);
    }
    ReportPrintf(project, "The tree will be pruned from %d to %d nodes.\n", steps[0].TerminalNodes,
                 size);
  }
  choice->ChosenSize = size;
  choice->Step = chosen;
  return chosen;
}
