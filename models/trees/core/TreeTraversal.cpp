/*
 * Moves rows from the root of a tree to the group where they stop, and derives predictions, class
 * probabilities, variable importance and error figures from those walks. ChildForSource makes the
 * step for the plain walks and, through ChildForRow, for PredictTreeValue, which also adds up
 * function splits and can collect class weights on the way. The remaining functions recurse over
 * the groups to count, list, chain or release them. Chains share the one ListLink field of each
 * group, so building a new chain overwrites the links of an earlier one.
 */
#include "models/trees/core/TreeTraversal.h"

#include <cmath>
#include <cstdlib>

#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeData.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{

// Weight of a row in accumulated probabilities and error statistics.
double BalancedWeight(const ProjectClass* project, int row)
{
  // Balanced weights take precedence over plain row weights, and a project with neither counts
  // each row as 1.
  if (project->TargetBalancing == 3 && project->BalancedRowWeights)
    return project->BalancedRowWeights[row];
  return project->RowWeights ? project->RowWeights[row] : 1.0;
}

// Target category of a row from the data, -1 when none.
int DataTargetCategory(ProjectClass* project, int row)
{
  double v = project->GetDataValue(row, project->TargetColumn);
  if (v == project->MissingValueCode || v < 0.0 || v >= project->TargetCategoryCount)
    return -1;
  return static_cast<int>(v);
}

bool IsTerminal(const GroupClass* group)
{
  return !group->IsSplit();
}

// Replaces the array of each reachable group with a zeroed one, ready for adding weights. The flag
// is only ever cleared, so the caller must set it to true first; after a failure the recursion
// still goes on, leaving null in the groups that got no memory.
void AllocateProbabilities(GroupClass* group, int n, bool* ok)
{
  if (!group)
    return;
  free(group->ClassProbabilities);
  group->ClassProbabilities = static_cast<double*>(calloc(n > 0 ? n : 1, sizeof(double)));
  if (!group->ClassProbabilities)
    *ok = false;
  if (group->IsSplit())
  {
    AllocateProbabilities(group->Left, n, ok);
    AllocateProbabilities(group->Right, n, ok);
  }
}

// Turns accumulated class weights into probabilities, where V holds the total weight of each
// class. Each class contributes its prior times the share of its weight that reached the group.
// With priors 0.5 and 0.5, V of 80 and 20 and group weights 8 and 10, the terms are 0.05 and 0.25,
// which scale to about 0.17 and 0.83.
void NormaliseProbabilities(GroupClass* group, int n, const double* V, const double* priors)
{
  if (!group || !group->ClassProbabilities)
    return;
  double* q = group->ClassProbabilities;
  double sum = 0.0;
  for (int k = 0; k < n; k++)
  {
    q[k] = V[k] > 0.0 ? priors[k] * q[k] / V[k] : 0.0;
    sum += q[k];
  }
  // A group that no weighted row reached keeps all zeros instead of dividing by zero.
  if (sum > 0.0)
    for (int k = 0; k < n; k++)
      q[k] /= sum;
  if (group->IsSplit())
  {
    NormaliseProbabilities(group->Left, n, V, priors);
    NormaliseProbabilities(group->Right, n, V, priors);
  }
}

// Credits the improvement of each split to its variable, and that of each surrogate scaled by the
// factor. It only adds, so the caller must clear the importances first. A factor of 0 or less
// leaves surrogates out.
void AddImportance(GroupClass* group, double factor)
{
  if (!group || !group->IsSplit())
    return;
  SplitRecord* primary = group->PrimarySplit();
  if (primary && primary->Variable)
    primary->Variable->Importance += primary->Improvement;
  if (factor > 0.0)
    for (int i = 0; i < group->SurrogateCount; i++)
      if (group->Surrogates[i]->Variable)
        group->Surrogates[i]->Variable->Importance += factor * group->Surrogates[i]->Improvement;
  AddImportance(group->Left, factor);
  AddImportance(group->Right, factor);
}

void CollectTerminalGroups(GroupClass* group, GroupClass** out, int* count)
{
  if (!group)
    return;
  if (IsTerminal(group))
  {
    out[(*count)++] = group;
    return;
  }
  CollectTerminalGroups(group->Left, out, count);
  if (group->Right)
    CollectTerminalGroups(group->Right, out, count);
}

// Appends the terminal groups of a subtree to a chain.
void ChainTerminalGroups(GroupClass* group, GroupClass** first, GroupClass** last)
{
  if (!group)
    return;
  if (IsTerminal(group))
  {
    // The link may still hold a neighbour from an earlier chain; clearing it makes the newest
    // group the proper end of the list.
    group->ListLink = nullptr;
    if (*last)
      (*last)->ListLink = group;
    else
      *first = group;
    *last = group;
    return;
  }
  ChainTerminalGroups(group->Left, first, last);
  ChainTerminalGroups(group->Right, first, last);
}

} // namespace

double RowValueSource::Get(int column) const
{
  // A value array takes precedence over Row, which is why callers that pass an array can give -1
  // as the row.
  if (Values)
    return column >= 0 && column < Project->ColumnCount ? Values[column] : Project->MissingValueCode;
  return Project->GetDataValue(Row, column);
}

GroupClass* LargerChildOf(bool categorical, GroupClass* group)
{
  double left, right;
  // Both children need a routing probability before either is used, so a probability is never
  // compared with a weight. Both children must exist.
  if (categorical && group->Left->RoutingProbabilitySet && group->Right->RoutingProbabilitySet)
  {
    left = group->Left->RoutingProbability;
    right = group->Right->RoutingProbability;
  }
  else
  {
    left = group->Left->Weight;
    right = group->Right->Weight;
  }
  return right > left ? group->Right : group->Left;
}

GroupClass* ChildForSource(TreeClass* tree, GroupClass* group, const RowValueSource& source)
{
  if (!group || group->Pruned || !group->Left)
    return nullptr;
  // A group with a single child passes the row on without looking at its value.
  if (!group->Right)
    return group->Left;
  ProjectClass* project = tree->Project;
  SplitRecord* primary = group->PrimarySplit();
  if (primary && primary->Variable)
  {
    double x = source.Get(primary->Variable->Column);
    if (x != project->MissingValueCode && !primary->IsFunction())
    {
      // A value equal to the cut goes right, as in GetSplitDirection.
      if (primary->Continuous)
        return x < primary->CutValue ? group->Left : group->Right;
      int category = x >= 0.0 && x < 65535.0 ? static_cast<int>(x) : -1;
      if (primary->LeftCategories.TestBit(category))
        return group->Left;
      if (primary->RightCategories.TestBit(category))
        return group->Right;
    }
    // Reached when the value is missing, the split is a function, or the category is in neither
    // set. A function split still accepts a present value and sends it left; the other cases need
    // a surrogate.
    int direction = 0;
    if (project->SplitAcceptsValue(primary, x))
      direction = project->GetSplitDirection(primary, x);
    else
    {
      SplitRecord* surrogate = FindSurrogateForSource(tree, group, source);
      if (surrogate)
        direction = project->GetSplitDirection(surrogate, source.Get(surrogate->Variable->Column));
    }
    if (direction > 0)
      return group->Left;
    if (direction < 0)
      return group->Right;
  }
  // With this option off, an undecided row stops at the current group, which then supplies its
  // prediction.
  if (!project->MissingToMostProbableGroup)
    return nullptr;
  return LargerChildOf(tree->Categorical, group);
}

GroupClass* ChildForRow(TreeClass* tree, GroupClass* group, int row)
{
  RowValueSource source = {tree->Project, row, nullptr};
  return ChildForSource(tree, group, source);
}

namespace
{

// Follows ChildForSource until a group has no children, is pruned, or cannot place the row. The
// result can therefore be an inner group, and is null only for a tree without a root.
GroupClass* WalkToTerminalGroup(TreeClass* tree, const RowValueSource& source)
{
  GroupClass* group = tree->Root;
  while (group && !group->Pruned && group->Left)
  {
    GroupClass* next = ChildForSource(tree, group, source);
    if (!next)
      break;
    group = next;
  }
  return group;
}

} // namespace

GroupClass* ProjectClass::FindTerminalGroup(TreeClass* tree, int row)
{
  RowValueSource source = {this, row, nullptr};
  return WalkToTerminalGroup(tree, source);
}

GroupClass* ProjectClass::FindTerminalGroupForValues(TreeClass* tree, const double* values)
{
  // The array must not be null, since Get would then fall back to reading data row -1.
  RowValueSource source = {this, -1, values};
  return WalkToTerminalGroup(tree, source);
}

// Follows the same path as FindTerminalGroupForValues but gives up with 0.0 once a function split
// would route the row. A null tree or one without a root also gives 0.0.
double ProjectClass::PredictPlainTreeValue(TreeClass* tree, const double* values)
{
  RowValueSource source = {this, -1, values};
  GroupClass* group = tree ? tree->Root : nullptr;
  while (group && !group->Pruned && group->Left)
  {
    // The split that routes the row here, as ChildForSource picks it.
    SplitRecord* primary = group->PrimarySplit();
    SplitRecord* routing = nullptr;
    // A primary split that cannot place the value, through a missing value or an unlisted
    // category, hands over to the first usable surrogate. This has to match the choice in
    // ChildForSource, or the function test below would look at the wrong split.
    if (primary && primary->Variable)
      routing = SplitAcceptsValue(primary, source.Get(primary->Variable->Column))
                    ? primary
                    : FindSurrogateForSource(tree, group, source);
    if (routing && routing->IsFunction())
      return 0.0;
    GroupClass* next = ChildForSource(tree, group, source);
    if (!next)
      break;
    group = next;
  }
  return group ? group->TargetMean : 0.0;
}

double PredictTreeValue(TreeClass* tree, int row, bool accumulate)
{
  ProjectClass* project = tree->Project;
  GroupClass* group = tree->Root;
  if (!group)
    return project->MissingValueCode;
  double sum = 0.0;
  while (true)
  {
    // The weight is added before the next step is chosen, so the group where the row stops is
    // counted as well as those it passes through.
    if (accumulate && tree->Categorical && group->ClassProbabilities)
    {
      int k = DataTargetCategory(project, row);
      if (k >= 0)
        group->ClassProbabilities[k] += BalancedWeight(project, row);
    }
    SplitRecord* split = group->PrimarySplit();
    // If the primary value is missing and no surrogate fits, the split becomes null and the row
    // ends here, without reaching the larger-child rule of ChildForRow.
    if (split && split->Variable &&
        project->GetDataValue(row, split->Variable->Column) == project->MissingValueCode)
      split = project->FindUsableSurrogateSplit(tree, group, row);
    if (!split)
      break;
    if (split->IsFunction())
    {
      double value;
      // When the function cannot be evaluated, the result is the sum so far, without any group
      // mean.
      if (!split->FunctionFit->Evaluate(row, &value))
        return sum;
      sum += value;
      // The value of the function is already in the sum at this point, so a group without a usable
      // child ends the walk with its own mean added.
      if (!group->Left || group->Pruned)
        break;
      group = group->Left;
      continue;
    }
    if (!group->IsSplit())
      break;
    GroupClass* next = ChildForRow(tree, group, row);
    if (!next)
      break;
    group = next;
  }
  // Functions worth 2.0 and -0.5 on the way to a group with mean 10 predict 11.5.
  return group->TargetMean + sum;
}

bool StoreRegressionPredictions(TreeClass* tree)
{
  ProjectClass* project = tree->Project;
  if (!project->TrainingPredictions)
  {
    // At least one element is requested because malloc of zero bytes may return null, which would
    // look like running out of memory.
    project->TrainingPredictions =
        static_cast<double*>(malloc(sizeof(double) * (project->RowCount > 0 ? project->RowCount : 1)));
    if (!project->TrainingPredictions)
      return false;
    // Filled only on first allocation. Rows outside RunRows thus read as missing at first, and on
    // later calls keep whatever the array already held.
    for (int row = 0; row < project->RowCount; row++)
      project->TrainingPredictions[row] = project->MissingValueCode;
  }
  for (int row = project->RunRows.NextSetBit(-1); row >= 0 && row < project->RowCount;
       row = project->RunRows.NextSetBit(row))
    project->TrainingPredictions[row] = PredictTreeValue(tree, row, false);
  return true;
}

// Runs in a fixed order: zeroed arrays, then one walk per row to fill them along with the class
// totals, then scaling. The totals must be complete before NormaliseProbabilities divides by them.
bool ComputeGroupClassProbabilities(TreeClass* tree, const BitSet& rows)
{
  ProjectClass* project = tree->Project;
  const int n = project->TargetCategoryCount;
  if (!tree->Root || n <= 0)
    return true;
  bool ok = true;
  AllocateProbabilities(tree->Root, n, &ok);
  double* V = static_cast<double*>(calloc(n, sizeof(double)));
  double* equal = static_cast<double*>(malloc(sizeof(double) * n));
  if (!ok || !V || !equal)
  {
    free(V);
    free(equal);
    return false;
  }
  // Without project priors the classes count equally, for example 0.25 each for four classes.
  for (int k = 0; k < n; k++)
    equal[k] = 1.0 / n;
  const double* priors = project->Priors ? project->Priors : equal;
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
  {
    // Called for the weights it leaves in the groups; the predicted value is not used.
    PredictTreeValue(tree, row, true);
    int k = DataTargetCategory(project, row);
    // This must be the same weight PredictTreeValue adds, so that a group's entry divided by V is
    // the share of the class that reached it.
    if (k >= 0)
      V[k] += BalancedWeight(project, row);
  }
  NormaliseProbabilities(tree->Root, n, V, priors);
  // Scaling gives 0 to a class without rows and raises the others, so the root is set back to the
  // exact priors.
  for (int k = 0; k < n; k++)
    tree->Root->ClassProbabilities[k] = priors[k];
  free(V);
  free(equal);
  return true;
}

// Importances are cleared, summed over the tree and divided by the largest, so sums of 6, 3 and 0
// become 1, 0.5 and 0. If no split improved anything they all stay 0.
void ProjectClass::ComputeTreeImportance(TreeClass* tree, double surrogateFactor)
{
  for (VarClass* v = Variables; v; v = v->Next)
    v->Importance = 0.0;
  AddImportance(tree->Root, surrogateFactor);
  double top = 0.0;
  for (VarClass* v = Variables; v; v = v->Next)
    if (v->Importance > top)
      top = v->Importance;
  if (top > 0.0)
    for (VarClass* v = Variables; v; v = v->Next)
      v->Importance /= top;
}

// Needs two passes because the variance is taken around the mean target F, known only after the
// first. Each output pointer may be null, and the mean squared error is the return value.
// Predictions come from the caller's array if given, otherwise from function sums or plain
// terminal means, depending on the model type.
double ProjectClass::ComputeTreeErrorStatistics(TreeClass* tree, const BitSet& rows,
                                                const double* predictions, double* maxError,
                                                double* meanAbsoluteError,
                                                double* meanAbsolutePercentError,
                                                double* variation, double* normalizedMse,
                                                double* rootMse, double* correlation,
                                                double* targetVariance, int* rowCount)
{
  const double missing = MissingValueCode;
  const bool functionTree = ModelType == MODEL_FUNCTION_TREE;
  // First pass: the predictions, the weight D and the mean target F.
  double D = 0.0, sumWU = 0.0;
  int n = 0;
  double* own = nullptr;
  // Keeps the predictions of the first pass, so the second need not walk the tree again for each
  // row.
  if (!predictions && RowCount > 0)
    own = static_cast<double*>(malloc(sizeof(double) * RowCount));
  for (int row = rows.NextSetBit(-1); row >= 0 && row < RowCount; row = rows.NextSetBit(row))
  {
    double w = BalancedWeight(this, row);
    D += w;
    double t;
    if (predictions)
      t = predictions[row];
    else if (functionTree)
      t = PredictTreeValue(tree, row, false);
    else
    {
      GroupClass* group = FindTerminalGroup(tree, row);
      t = group ? group->TargetMean : missing;
    }
    if (own)
      own[row] = t;
    if (t == missing)
      continue;
    double u = tree->TargetOverride ? tree->TargetOverride[row] : GetDataValue(row, TargetColumn);
    sumWU += w * u;
    n++;
  }
  // Keeps the divisions below defined when the row set is empty or carries no weight.
  if (D <= 0.0)
    D = 1.0;
  const double F = sumWU / D;
  double largest = 0.0, sumVar = 0.0, sumSq = 0.0, sumAbs = 0.0, sumPctW = 0.0, sumPct = 0.0;
  // These sums for the correlation carry no weights, unlike the error sums above.
  double su = 0.0, st = 0.0, suu = 0.0, stt = 0.0, sut = 0.0;
  for (int row = rows.NextSetBit(-1); row >= 0 && row < RowCount; row = rows.NextSetBit(row))
  {
    double t = predictions ? predictions[row] : (own ? own[row] : missing);
    if (t == missing)
      continue;
    double u = tree->TargetOverride ? tree->TargetOverride[row] : GetDataValue(row, TargetColumn);
    double w = tree->RowWeight(row);
    double e = u - t;
    if (fabs(e) > largest)
      largest = fabs(e);
    sumVar += w * (u - F) * (u - F);
    sumSq += w * e * e;
    sumAbs += w * fabs(e);
    // Targets close to zero would blow up the percentage, so they are left out and the rest are
    // averaged over their own weight. A target of 50 predicted as 45 counts as 10 percent.
    if (fabs(u) > 1e-10)
    {
      sumPctW += w;
      sumPct += w * fabs(e / u);
    }
    su += u;
    st += t;
    suu += u * u;
    stt += t * t;
    sut += u * t;
  }
  free(own);
  const double V = sumVar / D;
  const double mse = sumSq / D;
  if (maxError)
    *maxError = largest;
  if (meanAbsoluteError)
    *meanAbsoluteError = sumAbs / D;
  if (meanAbsolutePercentError)
    *meanAbsolutePercentError = sumPctW > 0.0 ? 100.0 * sumPct / sumPctW : 0.0;
  if (rootMse)
    *rootMse = sqrt(mse);
  if (variation)
    *variation = fabs(F) > 1e-20 ? sqrt(mse) / F : missing;
  // Exact predictions give 0, and predicting the mean F for each row gives 1.
  if (normalizedMse)
    *normalizedMse = fabs(V) > 1e-20 ? mse / V : missing;
  if (correlation)
  {
    // Constant targets or constant predictions have no spread, so the denominator is 0 and the
    // correlation is reported as missing.
    double denominator = n > 0 ? sqrt(stt - st * st / n) * sqrt(suu - su * su / n) : 0.0;
    *correlation = n > 0 && denominator != 0.0 ? (sut - st * su / n) / denominator : missing;
  }
  if (targetVariance)
    *targetVariance = V;
  if (rowCount)
    *rowCount = n;
  return mse;
}

void ProjectClass::ComputeTreeDepthAndSize(TreeClass* tree, int* depth, int* terminalCount)
{
  *depth = 0;
  *terminalCount = 0;
  if (!tree->Root)
    return;
  // Measures by chaining the terminal groups, so a ListLink chain the caller built earlier over
  // this tree is lost.
  for (GroupClass* g = LinkTerminalGroups(tree->Root); g; g = g->ListLink)
  {
    if (g->Level > *depth)
      *depth = g->Level;
    (*terminalCount)++;
  }
}

int ListTerminalGroups(TreeClass* tree, GroupClass** out)
{
  int count = 0;
  if (tree->Root)
    CollectTerminalGroups(tree->Root, out, &count);
  return count;
}

GroupClass* LinkTerminalGroups(GroupClass* group)
{
  GroupClass* first = nullptr;
  GroupClass* last = nullptr;
  ChainTerminalGroups(group, &first, &last);
  return first;
}

// Returns the next free index, which each recursive call takes over from the one before. A root
// with two terminal children starting at 0 returns 3. With capacity 2 it stores the root and the
// left child and returns 2, so a result equal to the capacity can mean that groups were left out.
int ProjectClass::ListGroupsPreorder(GroupClass* root, GroupListEntry* table, int index,
                                     int capacity)
{
  if (!root || index < 0 || index >= capacity)
    return index;
  table[index].Number = root->Number;
  table[index].Group = root;
  index++;
  if (root->IsSplit())
  {
    index = ListGroupsPreorder(root->Left, table, index, capacity);
    index = ListGroupsPreorder(root->Right, table, index, capacity);
  }
  return index;
}

// Start with *last null for a new chain, or pass the tail of an existing chain to append to it.
// The first group passed in is the head, which the caller must remember.
void ProjectClass::LinkGroupsPreorder(GroupClass* group, GroupClass** last)
{
  if (!group)
    return;
  group->ListLink = nullptr;
  if (*last)
    (*last)->ListLink = group;
  *last = group;
  if (group->IsSplit())
  {
    LinkGroupsPreorder(group->Left, last);
    LinkGroupsPreorder(group->Right, last);
  }
}

int CountTreeNodes(const GroupClass* group)
{
  if (!group)
    return 0;
  if (IsTerminal(group))
    return 1;
  // A group with one child is handled too, since the null child counts as 0.
  return 1 + CountTreeNodes(group->Left) + CountTreeNodes(group->Right);
}

int CountTerminalGroups(const GroupClass* group)
{
  if (!group)
    return 0;
  if (IsTerminal(group))
    return 1;
  return CountTerminalGroups(group->Left) + CountTerminalGroups(group->Right);
}

int CountSplitGroups(const GroupClass* group)
{
  if (!group || IsTerminal(group))
    return 0;
  return 1 + CountSplitGroups(group->Left) + CountSplitGroups(group->Right);
}

int CountTerminalRows(const GroupClass* group)
{
  if (!group)
    return 0;
  if (!group->Left)
    return group->RowCount;
  return CountTerminalRows(group->Left) + CountTerminalRows(group->Right);
}

// Goes by child pointers alone, so groups below a pruned one lose their rows as well.
void ReleaseSubtreeRows(GroupClass* group)
{
  if (!group)
    return;
  group->ReleaseRows();
  ReleaseSubtreeRows(group->Left);
  ReleaseSubtreeRows(group->Right);
}

SplitRecord* GetRowSplit(TreeClass* tree, GroupClass* group, int row)
{
  SplitRecord* primary = group->PrimarySplit();
  // A split without a variable has no value to be missing, so it is returned as it is, as is a
  // null primary.
  if (!primary || !primary->Variable)
    return primary;
  ProjectClass* project = tree->Project;
  if (project->GetDataValue(row, primary->Variable->Column) != project->MissingValueCode)
    return primary;
  return project->FindUsableSurrogateSplit(tree, group, row);
}

bool TreeHasNoSplit(const TreeClass* tree)
{
  // A root with only a left child, such as one that just passes rows on, also counts as having no
  // split.
  return !tree->Root || !tree->Root->Left || !tree->Root->Right;
}

void ReleaseSplitCategorySets(GroupClass* group)
{
  if (!group)
    return;
  auto release = [](SplitRecord* split) {
    if (!split)
      return;
    split->LeftCategories.Resize(0);
    split->RightCategories.Resize(0);
    split->SuperClassCategories.Resize(0);
  };
  // Covers the full arrays rather than the counts in use, so records left in spare places are
  // emptied too; the lambda skips null places.
  for (int i = 0; i < MaxGroupSplits; i++)
    release(group->Splits[i]);
  for (int i = 0; i < MaxGroupSurrogates; i++)
    release(group->Surrogates[i]);
  ReleaseSplitCategorySets(group->Left);
  ReleaseSplitCategorySets(group->Right);
}

// Records of value and index (0.5, 3), (0.9, 7) and (0.5, 1) come out with indexes 7, 1, 3.
int CompareValueDescendingIndexAscending(const void* a, const void* b, void*, void*)
{
  const ValueIndexRecord* ra = static_cast<const ValueIndexRecord*>(a);
  const ValueIndexRecord* rb = static_cast<const ValueIndexRecord*>(b);
  if (ra->Value > rb->Value)
    return -1;
  if (ra->Value < rb->Value)
    return 1;
  if (ra->Index < rb->Index)
    return -1;
  return ra->Index > rb->Index ? 1 : 0;
}
