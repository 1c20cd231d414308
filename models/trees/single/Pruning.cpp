// Cost-complexity pruning: node risks, useless-split removal, weakest-link
// complexities, the pruning sequence with its test figures, and pruning to a
// step, a terminal count or a complexity.
#include "models/trees/single/Pruning.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/MessagePump.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/NodeStatistics.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeData.h"
#include "models/trees/core/TreeReport.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ProjectClass.h"

namespace
{

// The target category of a data row for the tree, -1 when it has none.
int RowCategoryOf(TreeClass* tree, int row)
{
  // A tree that carries its own row targets takes precedence over the project's data column; the
  // same order is kept in CostOf, so that actual categories and costs come from the same source.
  if (tree->RowTargets)
    return tree->RowCategory(row);
  ProjectClass* project = tree->Project;
  double value = project->GetDataValue(row, project->TargetColumn);
  // Category codes run from 0 to TargetCategoryCount - 1. Anything outside gives -1, and the
  // tallies skip such a row instead of indexing an array with it.
  if (value == project->MissingValueCode || value < 0.0 || value >= project->TargetCategoryCount)
    return -1;
  return static_cast<int>(value);
}

// The target value of a data row as the tree sees it.
double RowTargetOf(TreeClass* tree, int row)
{
  if (tree->Targets)
    return tree->Targets[row];
  return tree->Project->GetDataValue(row, tree->Project->TargetColumn);
}

int CategoryCountOf(TreeClass* tree)
{
  // A tree without its own count (zero or less) falls back to the project's.
  return tree->CategoryCount > 0 ? tree->CategoryCount : tree->Project->TargetCategoryCount;
}

double CostOf(TreeClass* tree, int actual, int predicted)
{
  // A group without an assigned category charges nothing, so the cost tables are not indexed with
  // a negative category.
  if (predicted < 0)
    return 0.0;
  if (tree->RowTargets)
    return GetTreeCost(tree, actual, predicted);
  return tree->Project->GetMisclassificationCost(actual, predicted);
}

double PriorOf(TreeClass* tree, int category)
{
  if (tree->Priors)
    return tree->Priors[category];
  if (tree->Project->Priors)
    return tree->Project->Priors[category];
  // With no priors in the tree or the project the categories count equally: four categories give
  // 0.25 each.
  return 1.0 / CategoryCountOf(tree);
}

// The group's test-row sums, made zeroed when it has none; null when
// memory runs out.
GroupValidation* GroupValidationOf(GroupClass* group)
{
  if (!group->Validation)
    group->Validation = new (std::nothrow) GroupValidation();
  return group->Validation;
}

// Clears (and allocates) the six per-category arrays of every group.
bool ClearClassTestArrays(GroupClass* group, int n)
{
  // An absent child counts as success, so the recursion can pass both links unchecked and false
  // means memory ran out.
  if (!group)
    return true;
  GroupValidation* validation = GroupValidationOf(group);
  if (!validation)
    return false;
  // Arrays 0 to 2 hold cost, squared cost and weight by category for the rows that reach the
  // group; 3 to 5 hold the same for the rows that stop in it although it is split.
  for (int i = 0; i < 6; i++)
  {
    // An array left from an earlier call is kept and only zeroed again.
    if (!validation->Arrays[i])
      validation->Arrays[i] = static_cast<double*>(malloc(sizeof(double) * n));
    if (!validation->Arrays[i])
      return false;
    memset(validation->Arrays[i], 0, sizeof(double) * n);
  }
  return ClearClassTestArrays(group->Left, n) && ClearClassTestArrays(group->Right, n);
}

// Clears (and allocates) the regression sums of every group.
bool ClearRegressionSums(GroupClass* group)
{
  if (!group)
    return true;
  GroupValidation* validation = GroupValidationOf(group);
  if (!validation)
    return false;
  // Sums has two blocks of six: the first for the rows that reach the group, the second for those
  // that stop in it while it is split.
  for (double& sum : validation->Sums)
    sum = 0.0;
  return ClearRegressionSums(group->Left) && ClearRegressionSums(group->Right);
}

// The split and value that route a row at a group: the primary split when
// the row has its variable, else the first usable surrogate.
int RowDirection(TreeClass* tree, GroupClass* group, int row)
{
  ProjectClass* project = tree->Project;
  SplitRecord* split = group->PrimarySplit();
  // The result is positive for left, negative for right and 0 when the row can go no further. The
  // caller books a 0 as a stop in this group.
  if (!split || !split->Variable)
    return 0;
  double value = project->GetDataValue(row, split->Variable->Column);
  if (value == project->MissingValueCode)
  {
    split = project->FindUsableSurrogateSplit(tree, group, row);
    if (!split || !split->Variable)
      return 0;
    value = project->GetDataValue(row, split->Variable->Column);
  }
  return project->GetSplitDirection(split, value);
}

// Sums of the class test arrays over the pruned tree: the full arrays of
// terminal groups, the stopped arrays of split groups.
void SumClassTestArrays(GroupClass* group, int n, double* c, double* q, double* w)
{
  if (!group || !group->Validation || !group->Validation->Arrays[0])
    return;
  double* const* arrays = group->Validation->Arrays;
  // Rows that went on from a split group are counted again further down, so only its stopped rows
  // are taken here. A pruned group stands for its whole former subtree and takes everything that
  // reached it. Each test row thus enters the totals once, and any pruned state can be evaluated
  // without walking the rows again.
  const int base = group->IsSplit() ? 3 : 0;
  for (int k = 0; k < n; k++)
  {
    c[k] += arrays[base][k];
    q[k] += arrays[base + 1][k];
    w[k] += arrays[base + 2][k];
  }
  if (group->IsSplit())
  {
    SumClassTestArrays(group->Left, n, c, q, w);
    SumClassTestArrays(group->Right, n, c, q, w);
  }
}

void SumRegressionTestSums(GroupClass* group, double* sums)
{
  if (!group || !group->Validation)
    return;
  // Same choice as in SumClassTestArrays: block 6 to 11 (stopped rows) for a split group, block 0
  // to 5 (rows that reach it) for a terminal one.
  const int base = group->IsSplit() ? 6 : 0;
  for (int i = 0; i < 6; i++)
    sums[i] += group->Validation->Sums[base + i];
  if (group->IsSplit())
  {
    SumRegressionTestSums(group->Left, sums);
    SumRegressionTestSums(group->Right, sums);
  }
}

// Gives a pruned group its rows back when they were handed down.
void TakeBackRows(TreeClass* tree, GroupClass* group)
{
  // Nothing to do for fold trees, for groups without children and for groups that still hold their
  // rows.
  if (tree->CrossValidationTree || !group->Left || !group->RowsReleased())
    return;
  BitSet rows(tree->Project->RowCount);
  // Gathering empties the terminal groups below, so the set built here has to be assigned to the
  // group afterwards or the rows are lost.
  GatherTerminalRows(group->Left, &rows);
  if (group->Right)
    GatherTerminalRows(group->Right, &rows);
  group->Rows.AssignBits(rows);
  group->Rows.SetMark(0);
}

} // namespace

void ComputeNodeRisks(TreeClass* tree, GroupClass* group)
{
  if (!group)
    return;
  // A tree without weight divides by 1 instead of 0.
  const double total = tree->TotalWeight > 0.0 ? tree->TotalWeight : 1.0;
  const double loss = tree->Categorical ? group->MisclassificationCost : group->Variance;
  // The loss is scaled by the group's share of the tree weight, which lets risks of sibling groups
  // be added and compared with their parent. A group of weight 20 in a tree of 100 with a loss of
  // 0.3 has risk 0.06.
  group->NodeRisk = group->Weight / total * loss;
  ComputeNodeRisks(tree, group->Left);
  ComputeNodeRisks(tree, group->Right);
}

void CollapseUselessSplits(TreeClass* tree, GroupClass* group)
{
  if (!group || !group->Left)
    return;
  // Children go first: a collapse below can turn a child into a terminal group and so make this
  // group a candidate in the same pass.
  CollapseUselessSplits(tree, group->Left);
  CollapseUselessSplits(tree, group->Right);
  GroupClass* left = group->Left;
  GroupClass* right = group->Right;
  // Only a split whose children are all terminal is judged; right is null when the split has a
  // single child.
  if (left->Left || (right && right->Left))
    return;
  const double childRisk = left->NodeRisk + (right ? right->NodeRisk : 0.0);
  // The split stays only when it lowers the risk by more than 1e-10. A group of risk 0.30 with
  // children 0.12 and 0.18 gains nothing and is collapsed; with 0.10 and 0.15 it stays.
  if (group->NodeRisk - 1e-10 > childRisk)
    return;
  if (!tree->CrossValidationTree)
  {
    // The rows have to be collected before the children that hold them are deleted.
    BitSet rows(tree->Project->RowCount);
    GatherTerminalRows(left, &rows);
    if (right)
      GatherTerminalRows(right, &rows);
    group->Rows.AssignBits(rows);
    group->Rows.SetMark(0);
  }
  group->Left = group->Right = nullptr;
  delete left;
  delete right;
  group->Pruned = false;
}

// Works bottom-up over the full tree, ignoring the Pruned flags, and returns the summed risk of
// the terminal groups below. The group must not be null.
double ComputeComplexities(TreeClass* tree, GroupClass* group, int* nodes, int* terminalNodes)
{
  if (!group->Left)
  {
    group->SubtreeNodes = group->SubtreeTerminalNodes = 1;
    group->PruningComplexity = group->ReportedComplexity = NoComplexity;
    *nodes = *terminalNodes = 1;
    return group->NodeRisk;
  }
  int leftNodes = 0, leftTerminal = 0, rightNodes = 0, rightTerminal = 0;
  double risk = ComputeComplexities(tree, group->Left, &leftNodes, &leftTerminal);
  if (group->Right)
    risk += ComputeComplexities(tree, group->Right, &rightNodes, &rightTerminal);
  *terminalNodes = leftTerminal + rightTerminal;
  *nodes = 1 + leftNodes + rightNodes;
  group->SubtreeNodes = *nodes;
  group->SubtreeTerminalNodes = *terminalNodes;
  // Complexity is the risk gained per extra terminal group. With a node risk of 0.30 and three
  // terminal groups summing to 0.10 it is (0.30 - 0.10) / 2 = 0.10. A chain of one-child splits
  // has one terminal group, so there is nothing to divide by and it gets NoComplexity.
  const double g = *terminalNodes > 1 ? (group->NodeRisk - risk) / (*terminalNodes - 1)
                                      : NoComplexity;
  group->PruningComplexity = group->ReportedComplexity = g;
  return risk;
}

// Unlike ComputeComplexities this sees the tree as currently pruned and leaves ReportedComplexity
// alone. The caller starts smallest at NoComplexity and weakest at null, and both carry the best
// group found so far through the recursion.
double FindWeakestLink(TreeClass* tree, GroupClass* group, double* smallest,
                       GroupClass** weakest, int* terminalNodes)
{
  if (!group->IsSplit())
  {
    group->PruningComplexity = NoComplexity;
    *terminalNodes = 1;
    return group->NodeRisk;
  }
  int leftTerminal = 0, rightTerminal = 0;
  double risk = FindWeakestLink(tree, group->Left, smallest, weakest, &leftTerminal);
  if (group->Right)
    risk += FindWeakestLink(tree, group->Right, smallest, weakest, &rightTerminal);
  // A subtree that is worse than its own top counts with the risk of the top, so the complexity
  // cannot turn negative.
  if (group->NodeRisk < risk)
    risk = group->NodeRisk;
  *terminalNodes = leftTerminal + rightTerminal;
  const double g = *terminalNodes > 1 ? (group->NodeRisk - risk) / (*terminalNodes - 1)
                                      : NoComplexity;
  group->PruningComplexity = g;
  // On a tie the group met first is kept. Children are visited before their parent, so a lower
  // group wins over the one above it.
  if (g < *smallest)
  {
    *smallest = g;
    *weakest = group;
  }
  return risk;
}

// Run this on the unpruned tree: rows descend only through split groups, and a group below a
// pruned one would stay at zero. BuildPruningSequence clears the flags first.
bool AccumulateClassTestCosts(TreeClass* tree, const BitSet& rows)
{
  const int n = CategoryCountOf(tree);
  if (n <= 0 || !ClearClassTestArrays(tree->Root, n))
    return false;
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
  {
    const int c = RowCategoryOf(tree, row);
    if (c < 0 || c >= n)
      continue;
    const double w = tree->RowWeight(row);
    GroupClass* group = tree->Root;
    while (group)
    {
      const double d = CostOf(tree, c, group->AssignedCategory);
      double* const* arrays = group->Validation->Arrays;
      // The row is booked in every group on its path, as if each were where it ended. A row of
      // weight 2 with cost 1 adds 2 to the cost, 4 to the squares and 2 to the weight.
      arrays[0][c] += w * d;
      arrays[1][c] += (w * d) * (w * d);
      arrays[2][c] += w;
      if (!group->IsSplit())
        break;
      const int direction = RowDirection(tree, group, row);
      // No usable split value: the row ends here even while the group is split, so it goes into
      // the stopped arrays too.
      if (direction == 0)
      {
        arrays[3][c] += w * d;
        arrays[4][c] += (w * d) * (w * d);
        arrays[5][c] += w;
        break;
      }
      group = direction > 0 ? group->Left : group->Right;
    }
  }
  return true;
}

void ComputeClassTestCost(TreeClass* tree, PruningStep* step)
{
  const int n = CategoryCountOf(tree);
  double* sums = static_cast<double*>(calloc(3 * (n > 0 ? n : 1), sizeof(double)));
  // When memory runs out the step keeps the test figures it had.
  if (!sums)
    return;
  double* c = sums;
  double* q = sums + n;
  double* w = sums + 2 * n;
  SumClassTestArrays(tree->Root, n, c, q, w);
  double cost = 0.0, variance = 0.0;
  for (int k = 0; k < n; k++)
  {
    // Categories without test weight add nothing; this also keeps the divisions below defined.
    if (!(w[k] > 0.0))
      continue;
    const double pi = PriorOf(tree, k);
    const double mean = c[k] / w[k];
    // The cost is the mean cost of each category weighted by its prior, not by its frequency in
    // the test rows. With priors of 0.5, a cost of 2 on weight 10 and a cost of 2 on weight 5 give
    // 0.5 * 0.2 + 0.5 * 0.4 = 0.3.
    cost += pi * mean;
    variance += (pi / w[k]) * (pi / w[k]) * (q[k] / w[k] - mean * mean);
  }
  free(sums);
  step->TestCost = step->TestRelative = cost;
  step->TestStandardError = variance > 0.0 ? std::sqrt(variance) : 0.0;
}

bool AccumulateRegressionTestSums(TreeClass* tree, const BitSet& rows)
{
  if (!ClearRegressionSums(tree->Root))
    return false;
  double weight = 0.0, weighted = 0.0;
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
  {
    double w = tree->RowWeight(row);
    weight += w;
    weighted += w * RowTargetOf(tree, row);
  }
  // Without test weight there is no mean to compare with; the sums stay zero, which counts as
  // success.
  if (!(weight > 0.0))
    return true;
  // The mean of the test rows is the baseline for the relative error, so it needs a full pass of
  // its own before the tree is walked.
  const double mean = weighted / weight;
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
  {
    const double y = RowTargetOf(tree, row);
    const double w = tree->RowWeight(row);
    const double d = y - mean;
    GroupClass* group = tree->Root;
    while (group)
    {
      const double e = y - group->TargetMean;
      // Here e is the error against the group's mean and d the deviation from the overall mean.
      // ComputeRegressionRelativeError reads the entries by the SUM_ indexes, so the order has to
      // match them.
      const double values[6] = {w * e * e, w, w * d * d, w * e * e * e * e, w * d * d * d * d,
                                w * e * e * d * d};
      double* sums = group->Validation->Sums;
      for (int i = 0; i < 6; i++)
        sums[i] += values[i];
      if (!group->IsSplit())
        break;
      GroupClass* child = ChildForRow(tree, group, row);
      if (!child)
      {
        // The row cannot descend, so the same six values also go into the stopped block.
        for (int i = 0; i < 6; i++)
          sums[6 + i] += values[i];
        break;
      }
      group = child;
    }
  }
  return true;
}

void ComputeRegressionRelativeError(const double* sums, double* cost, double* relative,
                                    double* standardError)
{
  // h is the mean squared error and l the mean squared deviation. Weight 100 with sums 200 and 400
  // gives h = 2, l = 4 and a relative error of 0.5. If either is zero, the relative error and its
  // standard error are 0.
  const double s = sums[SUM_WEIGHT];
  const double h = s > 0.0 ? sums[SUM_WEIGHTED_E2] / s : 0.0;
  const double l = s > 0.0 ? sums[SUM_WEIGHTED_D2] / s : 0.0;
  *cost = h;
  *relative = h > 0.0 && l > 0.0 ? h / l : 0.0;
  *standardError = 0.0;
  if (h > 0.0 && l > 0.0)
  {
    // Relative variance of the ratio h / l: the variance term of e squared, minus twice the
    // covariance term, plus the variance term of d squared. The fourth-power and cross sums are
    // gathered for this alone. Rounding can push it to zero or below, which is reported as 0.
    const double inner = (sums[SUM_WEIGHTED_E4] / s - h * h) / (h * h) -
                         2.0 * (sums[SUM_WEIGHTED_E2D2] / s - h * l) / (h * l) +
                         (sums[SUM_WEIGHTED_D4] / s - l * l) / (l * l);
    *standardError = inner > 0.0 ? *relative * std::sqrt(inner / s) : 0.0;
  }
}

void ComputeRegressionTestError(TreeClass* tree, PruningStep* step)
{
  double sums[6] = {0.0};
  SumRegressionTestSums(tree->Root, sums);
  for (int i = 0; i < 6; i++)
    step->RegressionSums[i] = sums[i];
  ComputeRegressionRelativeError(sums, &step->TestCost, &step->TestRelative,
                                 &step->TestStandardError);
}

namespace
{

// Entries per group of the focus tallies.
enum FocusTallyIndex
{
  TALLY_REACH_FOCUS = 0,  // rows of the focus category that reach the group
  TALLY_REACH_OTHER = 1,  // other rows that reach it
  TALLY_STOP_FOCUS = 2,   // rows of the focus category that stop in the split group
  TALLY_STOP_OTHER = 3,   // other rows that stop in it
  TALLY_SIZE = 4
};

// Gives every group of the subtree its preorder position; returns the next.
int NumberGroupsForWalk(GroupClass* group, int next)
{
  if (!group)
    return next;
  // The position is the group's block number in the tallies, so the tree may not change shape
  // between TallyFocusRows and ComputeFocusRates.
  group->WalkIndex = next++;
  next = NumberGroupsForWalk(group->Left, next);
  return NumberGroupsForWalk(group->Right, next);
}

// The focus figures of the rows that end in a group predicting `predicted`.
struct FocusSums
{
  double PredictedFocus = 0.0;       // weight predicted as the focus category
  double PredictedFocusWrong = 0.0;  // of it, rows of another category
  double ActualFocus = 0.0;          // weight of rows of the focus category
  double ActualFocusMissed = 0.0;    // of it, rows predicted otherwise

  void Add(double focus, double other, int predicted, int focusCategory)
  {
    // With 3 focus and 2 other rows in a group predicting the focus category, 5 are predicted as
    // focus, 2 of them wrongly. If the group predicts another category, the 3 focus rows are
    // missed.
    if (predicted == focusCategory)
    {
      PredictedFocus += focus + other;
      PredictedFocusWrong += other;
    }
    ActualFocus += focus;
    if (predicted != focusCategory)
      ActualFocusMissed += focus;
  }
};

// Walks the currently pruned tree: a terminal group takes every row that
// reaches it, a split group the rows that stop in it.
void SumFocusTallies(const GroupClass* group, const double* tallies, int focus, FocusSums* sums)
{
  if (!group || group->WalkIndex < 0)
    return;
  const double* t = tallies + static_cast<size_t>(group->WalkIndex) * TALLY_SIZE;
  if (!group->IsSplit())
  {
    sums->Add(t[TALLY_REACH_FOCUS], t[TALLY_REACH_OTHER], group->AssignedCategory, focus);
    return;
  }
  sums->Add(t[TALLY_STOP_FOCUS], t[TALLY_STOP_OTHER], group->AssignedCategory, focus);
  SumFocusTallies(group->Left, tallies, focus, sums);
  SumFocusTallies(group->Right, tallies, focus, sums);
}

} // namespace

bool TallyFocusRows(TreeClass* tree, const BitSet& rows, std::vector<double>* tallies)
{
  ProjectClass* project = tree->Project;
  const int focus = FocusReportCategory(project);
  tallies->clear();
  if (!tree->Root)
    return true;
  const int groups = NumberGroupsForWalk(tree->Root, 0);
  try
  {
    tallies->assign(static_cast<size_t>(groups) * TALLY_SIZE, 0.0);
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }
  double* t = tallies->data();
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
  {
    const int actual = RowCategoryOf(tree, row);
    if (actual < 0)
      continue;
    // Rows count as 1 each unless the project weights its confusion matrix.
    const double w = project->WeightConfusionMatrix ? tree->RowWeight(row) : 1.0;
    const int side = actual == focus ? 0 : 1;
    GroupClass* group = tree->Root;
    for (;;)
    {
      // The focus and other entries lie side by side, so side (0 or 1) picks between them. The
      // stop entries below rely on the same layout.
      t[static_cast<size_t>(group->WalkIndex) * TALLY_SIZE + TALLY_REACH_FOCUS + side] += w;
      if (group->Pruned || !group->Left)
        break;
      GroupClass* next = ChildForRow(tree, group, row);
      if (!next)
      {
        t[static_cast<size_t>(group->WalkIndex) * TALLY_SIZE + TALLY_STOP_FOCUS + side] += w;
        break;
      }
      group = next;
    }
  }
  return true;
}

// Both figures are added to what the caller holds, so they must start at zero. A zero divisor
// becomes 1; its numerator is zero as well, so the rate is 0.
void ComputeFocusRates(TreeClass* tree, const std::vector<double>& tallies, double* impurity,
                       double* loss)
{
  FocusSums sums;
  if (!tallies.empty())
    SumFocusTallies(tree->Root, tallies.data(), FocusReportCategory(tree->Project), &sums);
  *impurity += sums.PredictedFocusWrong / (sums.PredictedFocus != 0.0 ? sums.PredictedFocus : 1.0);
  *loss += sums.ActualFocusMissed / (sums.ActualFocus != 0.0 ? sums.ActualFocus : 1.0);
}

// The caller owns the result and frees it with DeletePruningSequence; null means no root or no
// memory. The Pruned flags are left as the last step set them, so a caller that wants a particular
// size has to apply PruneToStep afterwards.
PruningSequence* BuildPruningSequence(TreeClass* tree, const BitSet* testRows)
{
  ProjectClass* project = tree->Project;
  // Fold trees are pruned on worker threads, which leave the status lines
  // to the thread that runs the build.
  if (!tree->CrossValidationTree)
    project->SetActivityText("Creating complexity vector for validation");
  if (!tree->Root)
    return nullptr;
  // The sums below need rows that walk the full tree, so old flags are cleared before anything is
  // gathered.
  UnpruneSubtree(tree->Root);
  // Test sums that could not be gathered would give wrong test figures.
  if (testRows && !(tree->Categorical ? AccumulateClassTestCosts(tree, *testRows)
                                      : AccumulateRegressionTestSums(tree, *testRows)))
    return nullptr;
  PruningSequence* sequence = new (std::nothrow) PruningSequence;
  if (!sequence)
    return nullptr;
  sequence->Init();
  const int capacity = 2 * CountTreeNodes(tree->Root) + 2;
  // Zeroed memory matters: ComputeFocusRates adds to the rates, and PruneToStep skips steps whose
  // PrunedGroup is null.
  PruningStep* steps = static_cast<PruningStep*>(calloc(capacity, sizeof(PruningStep)));
  if (!steps)
  {
    delete sequence;
    return nullptr;
  }
  sequence->Entries = steps;
  // Each test row walks the tree once; the focus figures of every step
  // then follow from the per-group tallies.
  std::vector<double> focusTallies;
  const bool focusRates = tree->Categorical && FocusReportCategory(project) >= 0 && testRows;
  if (focusRates && !TallyFocusRows(tree, *testRows, &focusTallies))
  {
    delete sequence;
    free(steps);
    return nullptr;
  }
  auto fillTestFigures = [&](PruningStep* step) {
    if (!testRows)
      return;
    if (tree->Categorical)
      ComputeClassTestCost(tree, step);
    else
      ComputeRegressionTestError(tree, step);
    if (focusRates && step->Step > 0)
      ComputeFocusRates(tree, focusTallies, &step->FocusRates[FOCUS_IMPURITY],
                        &step->FocusRates[FOCUS_LOSS]);
  };

  // Step 0 is the full tree; it gets test figures but no focus rates.
  steps[0].Step = 0;
  steps[0].TerminalNodes = CountTerminalGroups(tree->Root);
  steps[0].Complexity = 0.0;
  fillTestFigures(&steps[0]);
  int count = 1;
  if (tree->Root->Left)
  {
    for (int k = 1; k < capacity; k++)
    {
      double smallest = NoComplexity;
      GroupClass* weakest = nullptr;
      int terminal = 0;
      FindWeakestLink(tree, tree->Root, &smallest, &weakest, &terminal);
      PruningStep* step = &steps[k];
      step->Step = k;
      step->Complexity = smallest;
      if (weakest)
      {
        // Only the flag is set while the sequence is built; no rows move and no group is deleted.
        // The recorded group lets PruneToStep repeat the step later.
        weakest->Pruned = true;
        step->PrunedGroup = weakest;
        step->TerminalNodes = CountTerminalGroups(tree->Root);
      }
      else
        step->TerminalNodes = PruneAtComplexity(tree, tree->Root, smallest);
      fillTestFigures(step);
      count = k + 1;
      // Down to the root alone, nothing is left to prune.
      if (step->TerminalNodes < 2)
        break;
      PumpUiMessages();
    }
  }
  sequence->Count = count;
  return sequence;
}

void DeletePruningSequence(PruningSequence* sequence)
{
  if (!sequence)
    return;
  sequence->Free();
  delete sequence;
}

void UnpruneSubtree(GroupClass* group)
{
  if (!group)
    return;
  // Only the flags are cleared; rows taken back by a pruned group are not handed down again.
  group->Pruned = false;
  UnpruneSubtree(group->Left);
  UnpruneSubtree(group->Right);
}

void GatherTerminalRows(GroupClass* group, BitSet* rows)
{
  if (!group)
    return;
  if (!group->IsSplit())
  {
    // The rows move rather than being copied: after this the caller's set is what holds them. A
    // pruned group counts as terminal, and the groups below it are not visited.
    group->Rows.AddTo(rows);
    group->ReleaseRows();
    return;
  }
  GatherTerminalRows(group->Left, rows);
  GatherTerminalRows(group->Right, rows);
}

int PruneAtComplexity(TreeClass* tree, GroupClass* group, double a)
{
  if (!group->Left)
    return 1;
  // Works from the top down, so the highest group that qualifies is pruned and its subtree is not
  // looked at. The margin makes equal values qualify: with a = 0.02 a group of complexity 0.02 is
  // pruned, while one of 0.03 is kept and its children are tried.
  if (a + 1e-10 > group->PruningComplexity)
  {
    TakeBackRows(tree, group);
    group->Pruned = true;
    return 1;
  }
  int count = PruneAtComplexity(tree, group->Left, a);
  if (group->Right)
    count += PruneAtComplexity(tree, group->Right, a);
  return count;
}

void PruneToStep(TreeClass* tree, int k)
{
  if (!tree->Root)
    return;
  UnpruneSubtree(tree->Root);
  const PruningSequence* sequence = tree->Pruning;
  if (!sequence || sequence->Count <= 0)
    return;
  // A step past the end means the last one; zero or less leaves the full tree.
  if (k > sequence->Count - 1)
    k = sequence->Count - 1;
  PruningStep* steps = GetPruningSteps(sequence);
  // Each step prunes one group on top of the earlier ones, so all of them are repeated in order. A
  // lower group comes before any group above it, which can then collect the rows the lower one has
  // taken back.
  for (int i = 1; i <= k; i++)
  {
    GroupClass* group = steps[i].PrunedGroup;
    if (!group)
      continue;
    TakeBackRows(tree, group);
    group->Pruned = true;
  }
}

void PruneTreeWithStatus(TreeClass* tree, int k)
{
  tree->Project->SetActivityText("Pruning the tree");
  PumpUiMessages();
  PruneToStep(tree, k);
}

void PruneToTerminalCount(TreeClass* tree, int n)
{
  const PruningSequence* sequence = tree->Pruning;
  if (!sequence || sequence->Count <= 0)
    return;
  const PruningStep* steps = GetPruningSteps(sequence);
  // The last step applies when no step is small enough.
  int k = sequence->Count - 1;
  for (int i = 0; i < sequence->Count; i++)
    if (steps[i].TerminalNodes <= n)
    {
      k = i;
      break;
    }
  PruneToStep(tree, k);
}

void MarkGroupTerminal(TreeClass* tree, GroupClass* group)
{
  TakeBackRows(tree, group);
  group->Pruned = true;
}

// Looks at the tree as currently pruned. When no group qualifies, the result is NoComplexity and
// weakest is null.
double FindTreeWeakestLink(TreeClass* tree, GroupClass** weakest)
{
  double smallest = NoComplexity;
  int terminal = 0;
  *weakest = nullptr;
  if (tree->Root)
    FindWeakestLink(tree, tree->Root, &smallest, weakest, &terminal);
  return smallest;
}

void PruneTreeToSize(TreeClass* tree, int n)
{
  if (!tree->Root)
    return;
  // The order is fixed: collapsing compares the risks, and the sequence stores pointers to groups,
  // so it may only be built once collapsing has finished deleting them.
  ComputeNodeRisks(tree, tree->Root);
  CollapseUselessSplits(tree, tree->Root);
  int nodes = 0, terminal = 0;
  ComputeComplexities(tree, tree->Root, &nodes, &terminal);
  PruningSequence* previous = tree->Pruning;
  // PruneToTerminalCount reads the sequence from the tree, so a temporary one, tested on the
  // tree's own rows, takes the place of the tree's sequence and is removed afterwards. If it
  // cannot be built, nothing is pruned to size.
  tree->Pruning = BuildPruningSequence(tree, &tree->Rows);
  PruneToTerminalCount(tree, n);
  DeletePruningSequence(tree->Pruning);
  tree->Pruning = previous;
}
