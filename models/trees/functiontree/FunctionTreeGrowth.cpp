/*
 * Grows a regression tree whose groups are either divided in two or fitted by a function that
 * passes its residuals to a single child. GrowFunctionTree prepares the tree and the settings, and
 * SplitGroup then searches the usable predictors, applies the best candidate and calls itself for
 * the children. Candidates can be judged by looking ahead: LookAheadEvaluate applies one for a
 * trial, grows below it through SplitGroup and takes the children away again.
 * CompareFunctionTreeSplits ranks functions and ordinary splits on one scale. Errors travel in the
 * tree's GrowthResult, not in the return value of SplitGroup.
 */
#include "models/trees/functiontree/FunctionTreeGrowth.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "models/trees/functiontree/FunctionTreeFit.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/NodeStatistics.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/SplitSearch.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeData.h"
#include "models/trees/core/TreeGrowth.h"
#include "models/trees/core/ValueTable.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"

namespace
{

// Split/function preferences.
const int OnlyFunctionsUnlessNoSplit = 1;
// A continuous predictor is first tried with functions, and its ordinary splits are searched only
// when none of them fits.
const int SplitsUnlessFunctionFits = 2;
// FindFunctionFit returns at once, so the growth uses ordinary splits alone.
const int OnlySplits = 16;
// Turns off ordinary splits for categorical predictors too, which then take no part in the growth.
const int OnlyFunctions = 32;

// The settings of one growth and the predictors it may split.
struct FunctionGrowth
{
  TreeClass* Tree;
  int LookAhead;          // levels to look ahead
  bool EverySplitPoint;   // look ahead at every split point, not only the best
  bool ContinuousSplits;  // continuous predictors may split
  int Preference;         // split/function preference
  int MinSplit;           // smallest group that is split
  double MinVariance;     // smallest group variance / root variance
  double MinImprovement;  // smallest relative improvement
  int MaxLevels;          // deepest level
  // Worked out once in GrowFunctionTree and indexed like the tree's predictor table;
  // GrowFunctionTree allocates and frees it.
  bool* Ordinary;         // per predictor-table entry: ordinary splits allowed
};

bool IsContinuous(const PredictorEntry* entry) { return !entry->Variable->IsCategorical; }

bool CodeAllowsSplits(const PredictorEntry* entry)
{
  int code = entry->Variable->FunctionTreeSetting;
  return code == 0 || code == 1;
}

// Declared ahead because SplitGroup and LookAheadEvaluate call each other.
bool SplitGroup(FunctionGrowth& g, GroupClass* group, int a, int flags);

// The one child of a function split: the rows with x present and their
// residuals (taken from the split with ownership, else copied).
bool ApplyFunctionSplit(TreeClass* tree, GroupClass* group, SplitRecord* split, bool own)
{
  ProjectClass* project = tree->Project;
  GroupClass* child = new (std::nothrow) GroupClass();
  // Both arrays may be null after a failed allocation, and a child cannot be made without them.
  if (!child || !split->SplitRows || !split->Residuals)
  {
    delete child;
    return false;
  }
  child->Parent = group;
  child->Number = NextTreeGroupNumber(project);
  child->Level = group->Level + 1;
  if (!child->Rows.AssignBits(*split->SplitRows))
  {
    delete child;
    return false;
  }
  // The final application moves the array to the child. A trial has to copy it, since the
  // candidate may still win and be applied for good.
  if (own)
  {
    child->Residuals = split->Residuals;
    split->Residuals = nullptr;
  }
  else
  {
    const int rows = project->RowCount > 0 ? project->RowCount : 1;
    child->Residuals = static_cast<double*>(malloc(sizeof(double) * rows));
    if (!child->Residuals)
    {
      delete child;
      return false;
    }
    memcpy(child->Residuals, split->Residuals, sizeof(double) * rows);
  }
  child->OwnsResiduals = true;
  // Right stays null, and that is how the later steps tell a function split from a division in
  // two.
  group->Left = child;
  group->Improvement = split->Improvement;
  group->WeightedImprovement = split->WeightedImprovement;
  // Runs after the rows and residuals are in place, because the child's statistics are computed
  // from them.
  RecomputeGroupStats(tree, child);
  return true;
}

// Applies the candidate tentatively, grows the children a level deeper
// and records the sum of squares that results; the children are deleted.
void LookAheadEvaluate(FunctionGrowth& g, GroupClass* group, SplitRecord* candidate, int a,
                       int flags)
{
  TreeClass* tree = g.Tree;
  // At the last look-ahead level the candidate keeps its own sum of squares as its look-ahead sum.
  // With 0 look-ahead levels this return is taken for all candidates.
  if (IsGrowthStopped(tree) || a >= g.LookAhead || group->Level >= g.MaxLevels)
    return;
  group->MissingCount = CountMissingRows(tree, group, candidate);
  bool applied = candidate->IsFunction() ? ApplyFunctionSplit(tree, group, candidate, false)
                                         : ApplySplit(tree, group, candidate);
  if (!applied)
    return;
  double improvement = candidate->WeightedImprovement, lookAhead = 0;
  for (GroupClass* child : {group->Left, group->Right})
  {
    if (!child)
      continue;
    // The raised level limits further look-ahead, and the flag keeps trial splits out of the split
    // count and the status display.
    bool split = SplitGroup(g, child, a + 1, flags | FUNCTION_TREE_LOOKAHEAD);
    SplitRecord* primary = child->PrimarySplit();
    // A child that was split counts with the look-ahead sum of its best split, an unsplit one with
    // its own sum. A left child left at 40 and a right child brought down to 25 give 65.
    if (split && child->Left && primary)
    {
      improvement += child->WeightedImprovement;
      lookAhead += primary->LookAheadSumOfSquares;
    }
    else
      lookAhead += child->SumOfSquares;
  }
  candidate->WeightedImprovement = improvement;
  group->WeightedImprovement = improvement;
  candidate->LookAheadSumOfSquares = lookAhead;
  group->WithinSumOfSquares = lookAhead;
  // The trial children must go before the next candidate is applied, because applying sets Left
  // and Right anew without freeing them.
  delete group->Left;
  delete group->Right;
  group->Left = group->Right = nullptr;
  // Growing the children listed their rows in the tree, so the group's own rows are listed again
  // for the search that continues.
  ListGroupRows(tree, group);
}

// The ordinary split at position i of the table (entries before it left).
SplitRecord* MakeOrderedSplit(FunctionGrowth& g, GroupClass* group, PredictorEntry* entry,
                              const ValueCategoryTable* table, int i, double* sideW,
                              double* sideWY, double* sideQ)
{
  TreeClass* tree = g.Tree;
  const ValueTableEntry& e = table->Entries[table->Order[i - 1]];
  // Moves one table entry from the right side to the left. The sums carry over between calls, so i
  // must run 1, 2, 3 and so on without gaps, even when a position yields no split.
  sideW[0] += e.Weight, sideWY[0] += e.SumWY, sideQ[0] += e.SumWYY;
  sideW[1] -= e.Weight, sideWY[1] -= e.SumWY, sideQ[1] -= e.SumWYY;
  if (!(sideW[0] > 0) || !(sideW[1] > 0))
    return nullptr;
  double variance[2];
  for (int s = 0; s < 2; s++)
  {
    // The squares are sums about the table's centre, so the squared distance of the side's mean
    // from it is taken off. Targets 9 and 13 with centre 10 give (1 + 9) / 2 = 5, the mean 11 is 1
    // away, and the variance is 4.
    double shift = sideWY[s] / sideW[s] - table->Centre;
    variance[s] = sideQ[s] / sideW[s] - shift * shift;
    // Rounding can push the variance of an almost constant side slightly below zero.
    if (variance[s] < 0)
      variance[s] = 0;
  }
  double within = sideW[0] * variance[0] + sideW[1] * variance[1];
  double improvement = (group->Variance * group->Weight - within) /
                       (tree->TotalWeight > 0 ? tree->TotalWeight : 1) *
                       GetVariableSplitWeight(entry->Variable);
  // Written as a negation so that a NaN improvement is refused too.
  if (!(improvement > 1e-10))
    return nullptr;
  SplitRecord* split = new (std::nothrow) SplitRecord();
  if (!split)
    return nullptr;
  split->Variable = entry->Variable;
  if (entry->Variable->IsCategorical)
    ConvertToCategorySets(split, table, i, entry->Column.CategoryCount);
  else
  {
    split->Continuous = true;
    // Order counts from 0 and SortedIndex from 1. The cut belongs to the last value that goes
    // left.
    split->SortedIndex = table->Order[i - 1] + 1;
    split->CutValue = GetVariableSplitPoint(&entry->Column, split->SortedIndex);
  }
  split->Improvement = split->WeightedImprovement = improvement;
  split->RankKey1 = 2;
  split->RankKey2 = 1;
  split->WithinSumOfSquares = split->LookAheadSumOfSquares = within;
  return split;
}

// The best ordinary split of a predictor over its value table.
SplitRecord* SearchOrdinarySplit(FunctionGrowth& g, GroupClass* group, PredictorEntry* entry,
                                 ValueCategoryTable* table, int a, int flags)
{
  TreeClass* tree = g.Tree;
  ProjectClass* project = tree->Project;
  if (a == 0)
    project->SetActivityText("Splitting on %s", entry->Variable->Name);
  else
    project->SetActivityText("Lookahead %d: Splitting on %s", a, entry->Variable->Name);
  // The whole table starts on side 1, and MakeOrderedSplit moves it over entry by entry.
  double sideW[2] = {0, table->Weight}, sideWY[2] = {0, 0}, sideQ[2] = {0, 0};
  for (int i = 0; i < table->OrderCount; i++)
  {
    const ValueTableEntry& e = table->Entries[table->Order[i]];
    sideWY[1] += e.SumWY;
    sideQ[1] += e.SumWYY;
  }
  const double groupSS = group->SumOfSquares > 0 ? group->SumOfSquares : 1e-300;
  SplitRecord* best = nullptr;
  // Starts at 1 so that neither side is empty: five ordered values give four positions.
  for (int i = 1; i < table->OrderCount; i++)
  {
    SplitRecord* candidate = MakeOrderedSplit(g, group, entry, table, i, sideW, sideWY, sideQ);
    if (!candidate)
      continue;
    // Looking ahead at each position lets a split with a weak first step win by what follows it,
    // at the cost of a trial growth per position. Otherwise just the winner is evaluated, after
    // the loop.
    if (g.EverySplitPoint && a < g.LookAhead)
      LookAheadEvaluate(g, group, candidate, a, flags);
    // The gain is relative to the group: a drop from 200 to 190 is 0.05 and passes a minimum of
    // 0.05 or less. The one record that survives is the best, and the losers are deleted here.
    if ((group->SumOfSquares - candidate->LookAheadSumOfSquares) / groupSS >= g.MinImprovement &&
        CompareFunctionTreeSplits(candidate, best))
    {
      delete best;
      best = candidate;
    }
    else
      delete candidate;
    if (IsGrowthStopped(tree))
      break;
  }
  // With one look-ahead after the search, the minimum improvement has been tested against the
  // split's own sum of squares, not against the look-ahead sum.
  if (best && !g.EverySplitPoint)
    LookAheadEvaluate(g, group, best, a, flags);
  return best;
}

// The best fitted function of a continuous predictor, or none.
SplitRecord* FindFunctionFit(FunctionGrowth& g, GroupClass* group, PredictorEntry* entry, int a,
                             int flags)
{
  TreeClass* tree = g.Tree;
  ProjectClass* project = tree->Project;
  // The root variance is tested before the division by it. Functions also need a continuous target
  // and more than two rows.
  if (g.Preference == OnlySplits || group->RowCount <= 2 || tree->RootVariance < 1e-10 ||
      group->Variance / tree->RootVariance < g.MinVariance || tree->Categorical)
    return nullptr;
  FunctionFitContext context;
  if (!BuildFunctionFitContext(tree, group, entry->Variable, &context))
    return nullptr;
  // The rows with the predictor present are the same for each function, so the set is built once
  // and copied into the candidates.
  BitSet present(project->RowCount > 0 ? project->RowCount : 1);
  for (int row : context.Rows)
    present.SetBitGrowing(row, 0);
  const double groupSS = group->SumOfSquares;
  SplitRecord* best = nullptr;
  for (int f = 0; f < FunctionTreeFunctionCount; f++)
  {
    context.Function = GetFunctionTreeFunction(f);
    if (a == 0)
      project->SetActivityText("Fitting %s on %s", context.Function->Name, entry->Variable->Name);
    else
      project->SetActivityText("Look ahead %d: Fitting %s on %s", a, context.Function->Name,
                               entry->Variable->Name);
    SplitRecord* fit = FitFunction(project, entry->Variable, context);
    if (fit)
    {
      fit->Improvement = fit->WeightedImprovement = groupSS - fit->WithinSumOfSquares;
      fit->SplitRows = new (std::nothrow) BitSet(present);
      fit->ChildWeight = context.WeightSum;
      // Residuals are computed here only when a trial follows, since ApplyFunctionSplit needs
      // them; otherwise the work waits until the best fit is known.
      if (a < g.LookAhead && group->Level < g.MaxLevels)
      {
        fit->ChildMean = ComputeFunctionResiduals(project, fit, context) / context.WeightSum;
        LookAheadEvaluate(g, group, fit, a, flags);
      }
      // Testing groupSS first avoids a division by zero. A fit that misses the minimum improvement
      // is dropped even if no other candidate exists.
      if (groupSS <= 0 || (groupSS - fit->LookAheadSumOfSquares) / groupSS < g.MinImprovement ||
          !CompareFunctionTreeSplits(fit, best))
        delete fit;
      else
      {
        delete best;
        best = fit;
      }
    }
    if (IsGrowthStopped(tree))
      break;
  }
  if (!best)
    return nullptr;
  // The kept fit hands its residuals and statistics to its child.
  double sum = ComputeFunctionResiduals(project, best, context);
  // Drops the trial figures used in the contest and returns to the fit's own sum of squares.
  // FindPredictorSplit looks ahead once more for the winner, while levels are left.
  best->LookAheadSumOfSquares = best->WithinSumOfSquares;
  best->Improvement = best->WeightedImprovement = groupSS - best->WithinSumOfSquares;
  best->ChildVariance = sqrt(best->WithinSumOfSquares);
  best->ChildSumOfSquares = best->WithinSumOfSquares;
  best->ChildMean = sum / context.WeightSum;
  best->ChildWeight = context.WeightSum;
  best->Variable = entry->Variable;
  return best;
}

// The better of the ordinary split and the function fit of one predictor.
SplitRecord* FindPredictorSplit(FunctionGrowth& g, GroupClass* group, int p, int a, int flags)
{
  TreeClass* tree = g.Tree;
  PredictorEntry* entry = &tree->Predictors[p];
  // A predictor with fewer than two distinct categories gives nothing to divide or fit.
  if (entry->Column.CategoryCount < 2)
    return nullptr;
  ValueCategoryTable* table = CreateValueTable(entry->Column.CategoryCount, 0);
  if (!table)
    return nullptr;
  const bool ordinary = g.Ordinary[p];
  SplitRecord* split = nullptr;
  bool tableBuilt = false;
  if (ordinary)
  {
    tableBuilt = BuildRegressionValueTable(tree, group, entry, true, table);
    if (tableBuilt)
      split = SearchOrdinarySplit(g, group, entry, table, a, flags);
  }
  // Under OnlyFunctionsUnlessNoSplit an ordinary split that was found ends the search for this
  // predictor. Under the other preferences the function competes with it.
  if ((!split || g.Preference != OnlyFunctionsUnlessNoSplit) && IsContinuous(entry))
  {
    SplitRecord* fit = FindFunctionFit(g, group, entry, a, flags);
    if (fit && a < g.LookAhead)
      LookAheadEvaluate(g, group, fit, a, flags);
    if (fit)
    {
      // The loser is deleted either way, so the caller receives and owns at most one split.
      if (CompareFunctionTreeSplits(fit, split))
      {
        delete split;
        split = fit;
      }
      else
        delete fit;
    }
    else if (g.Preference == SplitsUnlessFunctionFits && g.ContinuousSplits &&
             CodeAllowsSplits(entry) && !split)
    {
      // Under this preference the table was skipped above for continuous predictors, so it is
      // built now, when it turns out to be needed.
      if (!tableBuilt)
        tableBuilt = BuildRegressionValueTable(tree, group, entry, true, table);
      if (tableBuilt)
        split = SearchOrdinarySplit(g, group, entry, table, a, flags);
    }
  }
  FreeValueTable(table);
  return split;
}

// Searches, applies and recurses for one group. The result is false when the group stays a leaf,
// on an error and on a stop, so a caller that must tell them apart reads GrowthResult. The
// argument a is the look-ahead level, 0 for the real growth.
bool SplitGroup(FunctionGrowth& g, GroupClass* group, int a, int flags)
{
  TreeClass* tree = g.Tree;
  ProjectClass* project = tree->Project;
  if (IsGrowthStopped(tree))
    return false;
  if (group->Level > tree->MaxLevelReached)
    tree->MaxLevelReached = group->Level;
  // The root has level 1, so a limit of 1 leaves a tree of the root alone. The variance test is
  // relative: with a root variance of 50 and a minimum of 0.01, a group below 0.5 is not split.
  if (group->Level >= g.MaxLevels || a > g.LookAhead || group->RowCount < g.MinSplit ||
      tree->RootVariance < 1e-10 || group->Variance / tree->RootVariance < g.MinVariance)
    return false;
  // At the root the first predictor marked for the initial split is the only one searched. If it
  // yields no candidate, the root stays a leaf.
  int forced = -1;
  if (group == tree->Root)
    for (int p = 0; p < tree->PredictorCount && forced < 0; p++)
      if (IsInitialSplitVariable(tree->Predictors[p].Variable))
        forced = p;
  if (!ListGroupRows(tree, group))
    return false;
  for (int p = 0; p < tree->PredictorCount; p++)
  {
    if ((forced >= 0 && p != forced) || !tree->Predictors[p].Usable)
      continue;
    SplitRecord* split = FindPredictorSplit(g, group, p, a, flags);
    if (split)
      AddSplitCandidate(group, split);
    if (IsGrowthStopped(tree))
      return false;
  }
  SplitRecord* primary = group->PrimarySplit();
  if (!primary)
  {
    // A leaf needs its statistics but no longer its residuals, which take one double per data row.
    FreeGroupResiduals(group);
    return false;
  }
  group->MissingCount = CountMissingRows(tree, group, primary);
  bool applied;
  if (primary->IsFunction())
    applied = ApplyFunctionSplit(tree, group, primary, true);
  else
  {
    applied = ApplySplit(tree, group, primary);
    // Replaces the sums estimated by the search with those of the children as they were actually
    // made.
    if (applied)
      primary->WithinSumOfSquares = primary->LookAheadSumOfSquares =
          group->Left->SumOfSquares + group->Right->SumOfSquares;
  }
  if (!applied)
  {
    tree->GrowthResult = RESULT_OUT_OF_MEMORY;
    return false;
  }
  // Trial splits are deleted again by LookAheadEvaluate, so they must not count.
  if (!(flags & FUNCTION_TREE_LOOKAHEAD))
    tree->SplitsMade++;
  FreeGroupResiduals(group);
  // Losing function candidates may still hold an array of one double per data row. Freeing them
  // before going deeper keeps memory from adding up along the path; an array already handed to the
  // child is null here.
  for (int i = 0; i < group->SplitCount; i++)
  {
    free(group->Splits[i]->Residuals);
    group->Splits[i]->Residuals = nullptr;
  }
  if ((flags & FUNCTION_TREE_MAIN) && !(flags & FUNCTION_TREE_LOOKAHEAD))
    project->AddStatusTerminalNodes(1, false);
  if (IsGrowthStopped(tree))
    return false;
  // The children keep the same look-ahead level, since only a trial raises it. Their results are
  // ignored because a child that does not split is simply a leaf; a real error shows in
  // GrowthResult and stops the right side.
  SplitGroup(g, group->Left, a, flags);
  if (group->Right && tree->GrowthResult == RESULT_SUCCESS)
    SplitGroup(g, group->Right, a, flags);
  return true;
}

} // namespace

// Tells whether a is better than b. A null a never wins, and any split beats a null b, so a search
// can start from null. For example, look-ahead sums of 100 and 101 are within 2 percent; own sums
// of 150 at factor 0.95 and 140 at 1.2 weigh 142.5 and 168, which differ by more than a tenth, so
// the first wins.
bool CompareFunctionTreeSplits(const SplitRecord* a, const SplitRecord* b)
{
  if (!a)
    return false;
  if (!b)
    return true;
  const double Sa = a->LookAheadSumOfSquares, Sb = b->LookAheadSumOfSquares;
  const double Ta = a->WithinSumOfSquares, Tb = b->WithinSumOfSquares;
  const double fa = a->Factor, fb = b->Factor;
  // Look-ahead sums close together but the splits' own sums far apart: the
  // split's own sum of squares with its complexity decides.
  if (fabs(Sa - Sb) / fmax((Sa + Sb) / 2, 0.0001) < 0.02 &&
      fabs(Ta * fa - Tb * fb) / fmax((Ta + Tb) / 2, 0.0001) > 0.1)
    return Ta * fa < Tb * fb;
  // Equal factors need no weighting. The order is then look-ahead sum, weighted improvement, own
  // improvement, preferred variable, initial split variable and last the rank keys.
  if (fa == fb)
  {
    if (Sa != Sb)
      return Sa < Sb;
    if (a->WeightedImprovement != b->WeightedImprovement)
      return a->WeightedImprovement > b->WeightedImprovement;
    if (a->Improvement != b->Improvement)
      return a->Improvement > b->Improvement;
    bool ap = IsPreferredVariable(a->Variable), bp = IsPreferredVariable(b->Variable);
    if (ap != bp)
      return ap;
    if (IsInitialSplitVariable(a->Variable))
      return true;
    if (IsInitialSplitVariable(b->Variable))
      return false;
    return a->RankKey1 < b->RankKey1 || (a->RankKey1 == b->RankKey1 && a->RankKey2 < b->RankKey2);
  }
  // Both leave almost nothing unexplained, so the sums say little and the smaller factor decides.
  if (Sa < 0.001 && Sb < 0.001)
    return fa < fb;
  // With different factors an exact tie goes to a, the newer candidate in the searches above.
  return Sa * fa <= Sb * fb;
}

void AddFunctionTreeSplitCandidate(GroupClass* group, SplitRecord* candidate)
{
  InsertSplitCandidate(group, candidate, CompareFunctionTreeSplits);
}

// The cast relies on a function tree storing FunctionTreeFit objects in FunctionFit.
double EvaluateSplitFunction(const SplitRecord* split, const double* values, double missing)
{
  if (!split || !split->FunctionFit)
    return missing;
  return static_cast<const FunctionTreeFit*>(split->FunctionFit)->EvaluateValues(values);
}

// Starts from a prepared tree and replaces any root it had. The result is true only when the root
// was split and no error followed; a root left as a leaf gives false with GrowthResult still at
// success.
bool GrowFunctionTree(TreeClass* tree, int flags, int maxLevels)
{
  ProjectClass* project = tree->Project;
  tree->GrowthResult = PrepareTreeGrowth(tree);
  if (tree->GrowthResult != RESULT_SUCCESS)
    return false;
  FunctionGrowth g;
  g.Tree = tree;
  g.LookAhead = project->FunTreeLookAheadLevels;
  g.EverySplitPoint = project->FunTreeLookAheadEverySplit;
  g.ContinuousSplits = project->FunTreeContinuousSplits;
  g.Preference = project->FunTreePreference;
  g.MinSplit = project->FunTreeMinNodeToSplit;
  g.MinVariance = project->FunTreeMinVariance;
  g.MinImprovement = project->FunTreeMinImprovement;
  g.MaxLevels = maxLevels;
  g.Ordinary = new (std::nothrow) bool[tree->PredictorCount > 0 ? tree->PredictorCount : 1];
  if (!g.Ordinary)
  {
    tree->GrowthResult = RESULT_OUT_OF_MEMORY;
    return false;
  }
  for (int p = 0; p < tree->PredictorCount; p++)
  {
    const PredictorEntry* entry = &tree->Predictors[p];
    const bool continuous = IsContinuous(entry);
    // Ordinary splits are searched first for a predictor unless functions come first for it,
    // functions alone are wanted, continuous splits are switched off or its own setting forbids
    // them.
    g.Ordinary[p] = !((continuous && g.Preference == SplitsUnlessFunctionFits) ||
                      g.Preference == OnlyFunctions || (continuous && !g.ContinuousSplits) ||
                      !CodeAllowsSplits(entry));
  }

  delete tree->Root;
  GroupClass* root = tree->Root = new (std::nothrow) GroupClass();
  bool split = false;
  if (root)
  {
    root->Number = NextTreeGroupNumber(project);
    root->Level = 1;
    if (!root->Rows.AssignBits(tree->Rows))
      tree->GrowthResult = RESULT_OUT_OF_MEMORY;
    root->RowCount = tree->RowCount;
    root->Weight = tree->TotalWeight;
    // The statistics must come before RootVariance and RootSumOfSquares are copied, and those
    // before SplitGroup, which measures each group against the root variance.
    RecomputeGroupStats(tree, root);
    ComputeRootTargetStats(tree, root);
    tree->RootVariance = root->Variance;
    tree->RootSumOfSquares = root->SumOfSquares;
    split = SplitGroup(g, root, 0, flags) && tree->GrowthResult == RESULT_SUCCESS;
  }
  else
    tree->GrowthResult = RESULT_OUT_OF_MEMORY;
  delete[] g.Ordinary;
  tree->Grown = split;
  return split;
}
