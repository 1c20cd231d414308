/*
 * Turns the rows of tree groups into the figures that splitting, pruning and reports use. For a
 * categorical target, a row set is summed into one weight per category, and the node probability,
 * assigned category, misclassification cost and impurity are all worked out from that array. For a
 * regression target, the rows give a mean, a sum of squares and a variance.
 * ComputeCategoryReferenceWeights must run first on a categorical tree, because its whole-tree
 * weights are the divisors in the non-forest formulas. The per-group sums share the tree's one
 * CategoryWork array, so each sum overwrites the one before it. Recursive functions read rows at
 * leaves only and add up the children's figures above them.
 */
#include "models/trees/core/NodeStatistics.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "models/trees/core/GroupClass.h"
#include "models/trees/core/ParallelSplitSearch.h"
#include "models/trees/core/TreeClass.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/VarClass.h"

namespace
{

// Sums the row weights of each target category over a row set into w; the
// total weight and row count go to the out values.
template <class RowSet>
void SumCategoryWeights(const TreeClass* tree, const RowSet& rows, double* w, double* total,
                        int* count)
{
  const int n = tree->CategoryCount;
  for (int k = 0; k < n; k++)
    w[k] = 0.0;
  double weight = 0.0;
  int rowCount = 0;
  ForEachRow(rows, [&](int row) {
    int k = tree->RowCategory(row);
    // A row whose category is outside 0 to n - 1 adds to neither the weights nor the count, so the
    // count can be below the size of the row set.
    if (k < 0 || k >= n)
      return;
    double rw = tree->RowWeight(row);
    w[k] += rw;
    weight += rw;
    rowCount++;
  });
  if (total)
    *total = weight;
  if (count)
    *count = rowCount;
}

} // namespace

// Makes the tree's work arrays, drops the rows without a valid target category and sums the rest
// into the weights that groups are later measured against. False when memory runs out.
bool ComputeCategoryReferenceWeights(TreeClass* tree)
{
  const int n = tree->CategoryCount;
  // Room for at least one value, since calloc of zero bytes may return null, which would read as a
  // failed allocation.
  const size_t bytes = sizeof(double) * (n > 0 ? n : 1);
  // The arrays are made once and used again by later calls, so CategoryCount must not grow in
  // between.
  if (!tree->CategoryWeights)
  {
    tree->CategoryWeights = static_cast<double*>(calloc(1, bytes));
    tree->CategoryWork = static_cast<double*>(calloc(1, bytes));
    tree->LeftCategoryWeights = static_cast<double*>(calloc(1, bytes));
    tree->RightCategoryWeights = static_cast<double*>(calloc(1, bytes));
    if (!tree->CategoryWeights || !tree->CategoryWork || !tree->LeftCategoryWeights ||
        !tree->RightCategoryWeights)
      return false;
  }
  // Clearing the current row does not disturb the walk, which looks for the next set bit after it.
  // It must come before the sum so that Rows, RowCount and TotalWeight describe the same rows.
  for (int row = tree->Rows.NextSetBit(-1); row >= 0; row = tree->Rows.NextSetBit(row))
  {
    int k = tree->RowCategory(row);
    if (k < 0 || k >= n)
      tree->Rows.ClearRange(row, row);
  }
  SumCategoryWeights(tree, tree->Rows, tree->CategoryWeights, &tree->TotalWeight, &tree->RowCount);
  return true;
}

// Gives every category the same prior, 0.25 each with four categories. The arrays belong to the
// project, so the change reaches whatever else reads its priors.
void SetForestPriors(TreeClass* tree)
{
  ProjectClass* project = tree->Project;
  const int n = tree->CategoryCount;
  if (n <= 0)
    return;
  // Written only when they differ: forest trees may grow on workers once
  // the forest has set them.
  for (int k = 0; k < n; k++)
  {
    if (project->Priors && project->Priors[k] != 1.0 / n)
      project->Priors[k] = 1.0 / n;
    if (project->AlteredPriors && project->AlteredPriors[k] != 1.0 / n)
      project->AlteredPriors[k] = 1.0 / n;
  }
}

double GetTreeCost(const TreeClass* tree, int actual, int predicted)
{
  // The matrix is stored by actual category, then predicted: with 3 categories, actual 2 predicted
  // as 1 is at 2 * 3 + 1 = 7. Without a matrix every error costs 1.
  if (tree->Costs)
    return tree->Costs[actual * tree->CategoryCount + predicted];
  return actual == predicted ? 0.0 : 1.0;
}

// Adds, over the categories present, the part of the category's tree weight found in the group
// times its altered prior. With altered priors of 0.5, tree weights 80 and 20 and group weights 40
// and 5, this is 0.25 + 0.125 = 0.375.
double ComputeNodeProbability(const TreeClass* tree, const double* w)
{
  double p = 0.0;
  for (int k = 0; k < tree->CategoryCount; k++)
    if (w[k] > 0.0 && tree->CategoryWeights[k] > 0.0)
      p += w[k] * tree->AlteredPriors[k] / tree->CategoryWeights[k];
  return p;
}

// Picks the category a group predicts, by one of four rules: heaviest weight for a forest tree,
// least prior cost at the root, least cost within the group when there is a cost matrix, and
// otherwise the largest prior-scaled share.
int AssignCategory(const TreeClass* tree, const double* w, bool atRoot)
{
  const int n = tree->CategoryCount;
  const double* N = tree->CategoryWeights;
  int best = 0;
  if (IsForestTree(tree))
  {
    // The strict comparison leaves ties with the lower category number.
    for (int k = 1; k < n; k++)
      if (w[k] > w[best])
        best = k;
    return best;
  }
  if (atRoot)
  {
    // The root holds all the rows, so the cost of each label l comes from the altered priors
    // alone. Costs within 1e-10 count as equal, and the label with more weight in w then wins, so
    // rounding does not decide between them.
    double bestCost = 0.0;
    for (int l = 0; l < n; l++)
    {
      double b = 0.0;
      for (int j = 0; j < n; j++)
        b += GetTreeCost(tree, j, l) * tree->AlteredPriors[j];
      if (l == 0 || b < bestCost - 1e-10)
      {
        best = l;
        bestCost = b;
      }
      else if (fabs(b - bestCost) <= 1e-10 && w[l] > w[best])
      {
        best = l;
        bestCost = b;
      }
    }
    return best;
  }
  if (tree->Costs)
  {
    // Cost of labelling the group l: each other category's prior-scaled share times the cost of
    // calling it l. On a tie the lower number stays.
    double bestCost = 0.0;
    for (int l = 0; l < n; l++)
    {
      double b = 0.0;
      for (int i = 0; i < n; i++)
        if (i != l && w[i] > 0.0 && N[i] > 0.0)
          b += w[i] / N[i] * GetTreeCost(tree, i, l) * tree->Priors[i];
      if (l == 0 || b < bestCost)
      {
        best = l;
        bestCost = b;
      }
    }
    return best;
  }
  // Starting below zero lets the first category present win even with a zero prior; when none is
  // present the answer is category 0. With equal priors, weight 10 out of 20 beats 30 out of 90,
  // since the share of the category counts and not the raw weight.
  double bestShare = -1.0;
  for (int k = 0; k < n; k++)
  {
    if (w[k] <= 0.0 || N[k] <= 0.0)
      continue;
    double share = w[k] / N[k] * tree->Priors[k];
    if (share > bestShare)
    {
      best = k;
      bestShare = share;
    }
  }
  return best;
}

// Gives the expected cost of predicting `category` for the group. The optional outputs are P, the
// sum of prior-scaled shares, and the raw weight of rows in other categories. It uses Priors, not
// AlteredPriors.
double ComputeMisclassificationCost(const TreeClass* tree, const double* w, bool atRoot,
                                    int category, double* p, double* misclassified)
{
  const int n = tree->CategoryCount;
  const double* N = tree->CategoryWeights;
  double P = 0.0, wrong = 0.0, cost = 0.0;
  for (int k = 0; k < n; k++)
  {
    if (w[k] <= 0.0 || N[k] <= 0.0)
      continue;
    P += w[k] / N[k] * tree->Priors[k];
    if (k != category)
    {
      wrong += w[k];
      cost += w[k] / N[k] * tree->Priors[k] * GetTreeCost(tree, k, category);
    }
  }
  // At the root the cost comes from the full priors and replaces the sum above, while P and the
  // misclassified weight still come from w. Elsewhere, dividing by P makes it a cost per case:
  // shares of 0.25 and 0.167 with unit costs, predicting the first, give 0.167 / 0.417 = 0.4.
  if (atRoot)
  {
    cost = 0.0;
    for (int k = 0; k < n; k++)
      if (k != category)
        cost += GetTreeCost(tree, k, category) * tree->Priors[k];
  }
  else
    cost = P > 0.0 ? cost / P : 0.0;
  if (p)
    *p = P;
  if (misclassified)
    *misclassified = wrong;
  return cost;
}

double ComputeImpurity(const TreeClass* tree, const double* w, double P, bool atRoot)
{
  const int n = tree->CategoryCount;
  const double* N = tree->CategoryWeights;
  double result = 0.0;
  // For a forest tree the value rises as the group gets purer: weights 8 and 2 give 68 / 10 = 6.8,
  // weights 5 and 5 give 5. The criterion and P play no part.
  if (IsForestTree(tree))
  {
    double sum = 0.0, squares = 0.0;
    for (int k = 0; k < n; k++)
    {
      sum += w[k];
      squares += w[k] * w[k];
    }
    return sum > 0.0 ? squares / sum : 0.0;
  }
  switch (tree->SplitCriterion)
  {
  case CRITERION_GINI:
  case CRITERION_TWOING:
  {
    // Twoing has no impurity of its own; the node's Gini impurity stands for
    // it in the purity tests.
    if (P <= 0.0)
      return 0.0;
    // One minus the squared shares: shares of 0.75 and 0.25 give 1 - 0.5625 - 0.0625 = 0.375, and
    // a single category with the whole share gives 0.
    result = 1.0;
    for (int k = 0; k < n; k++)
      if (w[k] > 0.0 && N[k] > 0.0)
      {
        double q = w[k] / N[k] * tree->AlteredPriors[k] / P;
        result -= q * q;
      }
    break;
  }
  case CRITERION_ENTROPY:
    if (P <= 0.0)
      return 0.0;
    for (int k = 0; k < n; k++)
      if (w[k] > 0.0 && N[k] > 0.0)
      {
        double q = w[k] / N[k] * tree->AlteredPriors[k] / P;
        // The natural logarithm is used, so two equal shares give about 0.693. The test on q keeps
        // a zero prior away from log(0).
        if (q > 0.0)
          result -= q * log(q);
      }
    break;
  case CRITERION_MISCLASSIFICATION_COST:
    result = ComputeMisclassificationCost(tree, w, atRoot, AssignCategory(tree, w, atRoot),
                                          nullptr, nullptr);
    break;
  default:
    result = 0.0;
  }
  // Rounding can take a pure group slightly below zero, so the result is held at 0 or more.
  return result < 0.0 ? 0.0 : result;
}

// Works on a weight array that need not belong to a group. It writes nothing to the tree,
// CategoryWork included.
double ComputeWeightsImpurity(const TreeClass* tree, const double* w, bool atRoot, double* p)
{
  if (p)
    *p = ComputeNodeProbability(tree, w);
  int assigned = AssignCategory(tree, w, atRoot);
  double P = 0.0;
  ComputeMisclassificationCost(tree, w, atRoot, assigned, &P, nullptr);
  return ComputeImpurity(tree, w, P, atRoot);
}

// Measures how much a split into category weights L and R improves the node, whose probability is
// pt and impurity it. The sides' probabilities are returned for every criterion, also when the
// answer is 0.
double ComputeClassSplitDecrease(const TreeClass* tree, double pt, double it, const double* L,
                                 const double* R, double* pL, double* pR)
{
  const int n = tree->CategoryCount;
  const double* N = tree->CategoryWeights;
  *pL = ComputeNodeProbability(tree, L);
  *pR = ComputeNodeProbability(tree, R);
  if (IsForestTree(tree))
  {
    double sl = 0.0, sr = 0.0, ql = 0.0, qr = 0.0, qt = 0.0;
    for (int k = 0; k < n; k++)
    {
      sl += L[k];
      sr += R[k];
      ql += L[k] * L[k];
      qr += R[k] * R[k];
      qt += (L[k] + R[k]) * (L[k] + R[k]);
    }
    if (sl <= 0.0 || sr <= 0.0)
      return 0.0;
    // The parent's weights are L + R, so pt and it are not needed here. L = (5, 0) and R = (0, 5)
    // give 5 + 5 - 5 = 5; two sides of equal mix give 0.
    return ql / sl + qr / sr - qt / (sl + sr);
  }
  if (tree->SplitCriterion == CRITERION_TWOING)
  {
    if (*pL <= 0.0 || *pR <= 0.0)
      return 0.0;
    double difference = 0.0;
    for (int k = 0; k < n; k++)
    {
      if (N[k] <= 0.0)
        continue;
      double ql = L[k] / N[k] * tree->AlteredPriors[k] / *pL;
      double qr = R[k] / N[k] * tree->AlteredPriors[k] / *pR;
      difference += fabs(ql - qr);
    }
    double total = *pL + *pR;
    double sl = *pL / total, sr = *pR / total;
    // Even sides that separate two categories fully have a difference of 2, so with pt = 1 the
    // result is 0.5 * 0.5 / 4 * 4 = 0.25. Sides of equal mix give 0.
    return pt * sl * sr / 4.0 * difference * difference;
  }
  double il = ComputeImpurity(tree, L, *pL, false);
  double ir = ComputeImpurity(tree, R, *pR, false);
  // Each side's impurity is weighted by its probability, so a side of zero probability takes
  // nothing off.
  return pt * it - *pL * il - *pR * ir;
}

// Refreshes the subtree and returns its impurity, which for a split group is the plain sum over
// its leaves. The Impurity of the group passed in is left for the caller to store; those of the
// groups below are stored here.
double ComputeClassNodeStats(TreeClass* tree, GroupClass* group)
{
  if (group->Left)
  {
    double impurity = ComputeClassNodeStats(tree, group->Left);
    group->Left->Impurity = impurity;
    group->RowCount = group->Left->RowCount;
    group->Weight = group->Left->Weight;
    if (group->Right)
    {
      double right = ComputeClassNodeStats(tree, group->Right);
      group->Right->Impurity = right;
      impurity += right;
      group->RowCount += group->Right->RowCount;
      group->Weight += group->Right->Weight;
    }
    return impurity;
  }
  // This call leaves the leaf's category weights in CategoryWork, and the cost and impurity below
  // read them from there. Another sum made in between would replace them.
  ComputeClassNodeAssignment(tree, group);
  const double* w = tree->CategoryWork;
  const bool atRoot = group == tree->Root;
  double P = 0.0, wrong = 0.0;
  group->MisclassificationCost =
      ComputeMisclassificationCost(tree, w, atRoot, group->AssignedCategory, &P, &wrong);
  group->MisclassifiedShare = group->Weight > 0.0 ? wrong / group->Weight : 0.0;
  return ComputeImpurity(tree, w, P, atRoot);
}

// Does the part of ComputeClassNodeStats that needs no cost or impurity. A split group gets only
// its count and weight, added from its children; probability and assignment are set at leaves.
void ComputeClassNodeAssignment(TreeClass* tree, GroupClass* group)
{
  if (group->Left)
  {
    ComputeClassNodeAssignment(tree, group->Left);
    group->RowCount = group->Left->RowCount;
    group->Weight = group->Left->Weight;
    if (group->Right)
    {
      ComputeClassNodeAssignment(tree, group->Right);
      group->RowCount += group->Right->RowCount;
      group->Weight += group->Right->Weight;
    }
    return;
  }
  double* w = tree->CategoryWork;
  SumCategoryWeights(tree, group->Rows, w, &group->Weight, &group->RowCount);
  group->NodeProbability = ComputeNodeProbability(tree, w);
  group->AssignedCategory = AssignCategory(tree, w, group == tree->Root);
  group->AssignedWeight = w[group->AssignedCategory];
}

// Stores each category's part of the group's weight in an array made on first use and kept with
// the group. False when that allocation fails.
bool ComputeCategoryShares(TreeClass* tree, GroupClass* group, int excluded)
{
  const int n = tree->CategoryCount;
  if (!group->CategoryShares)
  {
    group->CategoryShares = static_cast<double*>(calloc(n > 0 ? n : 1, sizeof(double)));
    if (!group->CategoryShares)
      return false;
  }
  double* w = tree->CategoryWork;
  SumCategoryWeights(tree, group->Rows, w, nullptr, nullptr);
  double total = 0.0;
  for (int k = 0; k < n; k++)
    if (w[k] > 0.0)
      total += w[k];
  // The excluded category shows 0 but stays in the total, so the others are not scaled up: weights
  // 6, 3 and 1 without category 0 give 0, 0.3 and 0.1. An index outside the range excludes
  // nothing.
  for (int k = 0; k < n; k++)
    group->CategoryShares[k] = k != excluded && w[k] > 0.0 && total > 0.0 ? w[k] / total : 0.0;
  return true;
}

void WriteCategoryWeightsReport(TreeClass* tree, GroupClass* group)
{
  ProjectClass* project = tree->Project;
  const int n = tree->CategoryCount;
  double* w = tree->CategoryWork;
  ReportPrintf(project, "\n  Target Category Weights and Probabilities\n");
  ReportPrintf(project, "  Category   Weight   Probability\n");
  // A tree without category weights (a regression tree) has no rows to list.
  if (!w || !tree->CategoryWeights)
    return;
  // Overwrites CategoryWork, so weights a caller still needs from it must be used before the
  // report is written.
  SumCategoryWeights(tree, group->Rows, w, nullptr, nullptr);
  const double p = ComputeNodeProbability(tree, w);
  const VarClass* target = project->TargetVariable;
  for (int k = 0; k < n; k++)
  {
    const CategoryEntry* entry = target ? target->GetCategoryEntry(k) : nullptr;
    const double N = tree->CategoryWeights[k];
    // A category absent from the tree or a group of no probability has
    // probability 0 rather than a division by zero.
    const double probability =
        w[k] > 0.0 && N > 0.0 && p > 0.0 ? w[k] * tree->AlteredPriors[k] / (N * p) : 0.0;
    // A category without an entry in the target variable is listed by its index.
    ReportPrintf(project, "%10.0lf%9.3lf%14.3lf\n", entry ? entry->Value : double(k), w[k],
                 probability);
  }
}

double GetGroupTarget(const TreeClass* tree, const GroupClass* group, int row)
{
  // Residuals take the place of the targets when the group has them. Both are indexed by the data
  // row number, not by the row's place in the group.
  if (group && group->Residuals)
    return group->Residuals[row];
  return tree->Targets ? tree->Targets[row] : 0.0;
}

namespace
{

// The weight, the weighted target sum and the rows of a leaf group.
void SumRegressionGroup(const TreeClass* tree, const GroupClass* group, double* weight,
                        double* sum, int* count)
{
  double W = 0.0, S = 0.0;
  int n = 0;
  // GetGroupTarget and RowWeight with their choices made once for the rows.
  const double* targets = group->Residuals ? group->Residuals : tree->Targets;
  const double* weights = tree->RowWeights;
  for (int row : group->Rows)
  {
    double w = weights ? weights[row] : 1.0;
    W += w;
    S += w * (targets ? targets[row] : 0.0);
    n++;
  }
  *weight = W;
  *sum = S;
  *count = n;
}

} // namespace

// Sets the root's Mean from all its rows and its other figures from the rows whose target is not
// missing.
void ComputeRegressionRootStats(TreeClass* tree, GroupClass* root)
{
  if (!tree->Team || root->Left)
  {
    // The order matters: the second call overwrites the count, weight, target mean and squares of
    // the first, leaving only Mean from it.
    ComputeRegressionNodeStats(tree, root);
    ComputeRootTargetStats(tree, root);
    return;
  }
  // The two items run at once on the same root, which works because they write different fields:
  // item 0 writes only Mean, the one figure ComputeRootTargetStats does not touch.
  RunOnTreeTeam(tree, 2, [&](int item, int) {
    if (item == 1)
    {
      ComputeRootTargetStats(tree, root);
      return;
    }
    double weight, sum;
    int count;
    SumRegressionGroup(tree, root, &weight, &sum, &count);
    root->Mean = weight <= 0.0 ? 0.0 : sum / weight;
  });
}

void ComputeRegressionNodeStats(TreeClass* tree, GroupClass* group)
{
  if (group->Left)
  {
    ComputeRegressionNodeStats(tree, group->Left);
    // A split group takes the sums of its children's variances and squares, the total over the
    // leaves below. Its Mean and TargetMean keep their earlier values.
    group->Variance = group->Left->Variance;
    group->SumOfSquares = group->Left->SumOfSquares;
    group->RowCount = group->Left->RowCount;
    group->Weight = group->Left->Weight;
    if (group->Right)
    {
      ComputeRegressionNodeStats(tree, group->Right);
      group->Variance += group->Right->Variance;
      group->SumOfSquares += group->Right->SumOfSquares;
      group->RowCount += group->Right->RowCount;
      group->Weight += group->Right->Weight;
    }
    return;
  }
  double weight = 0.0, sum = 0.0;
  int count = 0;
  SumRegressionGroup(tree, group, &weight, &sum, &count);
  FinishRegressionNodeStats(tree, group, weight, sum, count);
}

// Second pass over a leaf's rows, for callers that already have the sums. LevelGrowth passes the
// totals of its row terms and so saves the first pass; weight and sum must cover exactly the
// group's rows and targets.
void FinishRegressionNodeStats(const TreeClass* tree, GroupClass* group, double weight,
                               double sum, int count)
{
  group->RowCount = count;
  group->Weight = weight;
  // Without weight there is no mean to divide out, so the figures become 0 while the row count is
  // kept.
  if (weight <= 0.0)
  {
    group->Mean = group->TargetMean = group->Variance = group->SumOfSquares = 0.0;
    return;
  }
  double mean = sum / weight;
  double squares = 0.0;
  // GetGroupTarget and RowWeight with their choices made once for the rows.
  const double* targets = group->Residuals ? group->Residuals : tree->Targets;
  const double* weights = tree->RowWeights;
  for (int row : group->Rows)
  {
    double d = (targets ? targets[row] : 0.0) - mean;
    // Deviations need the finished mean, hence the separate pass. Targets 1, 2 and 6 with unit
    // weights have mean 3, squares 4 + 1 + 9 = 14 and variance 14 / 3.
    squares += (weights ? weights[row] : 1.0) * d * d;
  }
  group->Mean = group->TargetMean = mean;
  group->SumOfSquares = squares;
  group->Variance = squares / weight;
}

double ComputeRegressionNodeStatsUnbiased(TreeClass* tree, GroupClass* group)
{
  // One pass of raw sums: the unbiased variance from the sums of w*y and
  // w*y^2 about their own mean.
  double S = 0.0, sum = 0.0, squares = 0.0;
  int count = 0;
  for (int row : group->Rows)
  {
    double w = tree->RowWeight(row);
    double y = GetGroupTarget(tree, group, row);
    S += w;
    sum += w * y;
    squares += w * y * y;
    count++;
  }
  group->RowCount = count;
  group->Weight = S;
  // Below a total weight of 2 the divisor S - 1 would be under 1, or even zero or negative, so the
  // group counts as having no variance.
  if (S < 2.0)
  {
    group->Mean = group->TargetMean = group->Variance = group->SumOfSquares = 0.0;
    return 0.0;
  }
  group->Mean = group->TargetMean = sum / S;
  // Targets 1, 2 and 6 with unit weights give (41 - 81 / 3) / 2 = 7.
  group->Variance = (squares - sum * sum / S) / (S - 1.0);
  // Made from the variance so that SumOfSquares / Weight equals Variance, as for the other leaf
  // statistics; in the example it is 3 * 7 = 21, not the raw 14.
  group->SumOfSquares = S * group->Variance;
  return group->Variance;
}

// Leaves rows with a missing target out of every figure, so RowCount and Weight can be below those
// of the full row list. Mean is not written.
void ComputeRootTargetStats(TreeClass* tree, GroupClass* group)
{
  const double missing = tree->Project->MissingValueCode;
  double weight = 0.0, sum = 0.0;
  int count = 0;
  const double* targets = group->Residuals ? group->Residuals : tree->Targets;
  const double* weights = tree->RowWeights;
  for (int row : group->Rows)
  {
    double y = targets ? targets[row] : 0.0;
    if (y == missing)
      continue;
    double w = weights ? weights[row] : 1.0;
    weight += w;
    sum += w * y;
    count++;
  }
  group->RowCount = count;
  group->Weight = weight;
  group->TargetMean = weight > 0.0 ? sum / weight : 0.0;
  double squares = 0.0;
  // The second pass must skip the same rows as the first, or the squares would include the missing
  // value code as if it were a target.
  if (weight > 0.0)
    for (int row : group->Rows)
    {
      double y = targets ? targets[row] : 0.0;
      if (y == missing)
        continue;
      double d = y - group->TargetMean;
      squares += (weights ? weights[row] : 1.0) * d * d;
    }
  group->SumOfSquares = squares;
  group->Variance = weight > 0.0 ? squares / weight : 0.0;
}

// Like ComputeNodeProbability, but for a loose row list and with the category totals N chosen by
// the caller. It overwrites CategoryWork, so calls on one tree must not overlap.
double ComputeRowSetProbability(TreeClass* tree, const GroupRowList& rows, const double* N)
{
  double* w = tree->CategoryWork;
  SumCategoryWeights(tree, rows, w, nullptr, nullptr);
  double p = 0.0;
  for (int k = 0; k < tree->CategoryCount; k++)
    if (w[k] > 0.0 && N[k] > 0.0)
      p += w[k] * tree->AlteredPriors[k] / N[k];
  return p;
}

void RecomputeGroupStats(TreeClass* tree, GroupClass* group)
{
  // The classification function returns the group's own impurity instead of storing it, so it is
  // assigned here; the regression function writes its results itself.
  if (tree->Categorical)
    group->Impurity = ComputeClassNodeStats(tree, group);
  else
    ComputeRegressionNodeStats(tree, group);
}
