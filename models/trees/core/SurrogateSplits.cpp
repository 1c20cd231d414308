/*
 * Builds a group's surrogate splits: splits on other predictors that best repeat which side the
 * primary split sends each row to. FindSurrogateSplits first marks every group row's primary side
 * in the tree's RowSides, then tries the predictors one at a time. For each candidate a value
 * table is built, GatherSides adds up the primary's left and right mass per value category, and an
 * ordered or subset scan keeps the cut with the best association. The winner becomes a SplitRecord
 * inserted into the group's ranked list. Table, side masses and category weights are scratch owned
 * by the tree, so candidates of one tree cannot be searched at the same time.
 */
#include "models/trees/core/SurrogateSplits.h"

#include <cmath>
#include <new>

#include "models/trees/core/GroupClass.h"
#include "models/trees/core/NodeStatistics.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/SplitSearch.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeData.h"
#include "models/trees/core/TreeGrowth.h"
#include "models/trees/core/ValueTable.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{

// A candidate with fewer rows where both it and the primary are present
// gives no surrogate.
const int MinRowsWithBoth = 6;
// Categorical candidates with more categories take the ordered forms.
const int SubsetLimit = 10;
// Associations closer than this compare by improvement.
const double AssociationTolerance = 0.00001;
// The first kept candidate needs a larger association.
const double MinAssociation = 1e-10;

// What the candidate forms share for one group and candidate.
struct SurrogateContext
{
  TreeClass* tree;
  GroupClass* group;
  SplitRecord* primary;
  PredictorEntry* candidate;
  ValueCategoryTable* table;
  double* mass;          // per value category: [2c] with the primary's left, [2c+1] right
  double totalLeft;      // mass of the primary's left side, both variables present
  double totalRight;     // mass of the primary's right side, both variables present
  double pt;             // probability of the rows with both present (1 for regression)
  double pL;             // probability (or rows) of the primary's full left side
  double pR;             // probability (or rows) of the primary's full right side
  int n;                 // rows with both present
  bool countsOnly;       // continuous target: masses are row counts
  double variableWeight; // the candidate's split weight
};

// The kept candidate of a form.
struct SurrogateChoice
{
  // Until this is true the other fields hold no candidate, and the first one is judged by
  // MinAssociation alone.
  bool kept;
  int position;          // entries of the scan order on the left, or the subset mask
  double association;
  double improvement;
  bool reversed;
};

// Completes the two-by-two agreement table from the candidate's left side alone. With primary
// totals 30 left and 20 right, leftLeft 25 and leftRight 4 give 16 on the right of both and 5 on
// the candidate's right but the primary's left.
double Association(const SurrogateContext& s, double leftLeft, double leftRight, bool* reversed)
{
  return ComputeSurrogateAssociation(leftLeft, s.totalRight - leftRight, s.totalLeft - leftLeft,
                                     leftRight, s.pt, s.pL, s.pR, s.n, s.group->RowCount,
                                     s.countsOnly, reversed);
}

// Keeps a scored candidate by the rule of the ordered forms.
void OfferOrdered(SurrogateChoice* choice, int position, double association, double improvement,
                  bool reversed)
{
  // Associations of 0.500000 and 0.500005 count as equal, so the improvement decides between them.
  // Both comparisons are strict, so on a full tie the earlier position stays.
  bool take;
  if (!choice->kept)
    take = association > MinAssociation;
  else if (fabs(association - choice->association) > AssociationTolerance)
    take = association > choice->association;
  else
    take = improvement > choice->improvement;
  if (take)
  {
    choice->kept = true;
    choice->position = position;
    choice->association = association;
    choice->improvement = improvement;
    choice->reversed = reversed;
  }
}

// Ordered scan over the table's order (value order or sorted keys).
void ScanSurrogatePositions(const SurrogateContext& s, SurrogateChoice* choice)
{
  TreeClass* tree = s.tree;
  ValueCategoryTable* table = s.table;
  const int minRows = tree->MinRowsInNode;
  double leftLeft = 0.0, leftRight = 0.0, lw = 0.0, lwy = 0.0;
  int lrows = 0;
  const int n = tree->Categorical ? tree->CategoryCount : 0;
  // L and R are the tree's work arrays. The scan starts with everything on the right and moves one
  // entry at a time to the left.
  double* L = tree->LeftCategoryWeights;
  double* R = tree->RightCategoryWeights;
  for (int k = 0; k < n; k++)
  {
    L[k] = 0.0;
    R[k] = table->HeadClassWeights[k];
  }
  // Stops before the last entry, since a cut after it would leave the right side empty.
  for (int i = 0; i + 1 < table->OrderCount; i++)
  {
    int c = table->Order[i];
    const ValueTableEntry& e = table->Entries[c];
    leftLeft += s.mass[2 * c];
    leftRight += s.mass[2 * c + 1];
    lw += e.Weight;
    lwy += e.SumWY;
    lrows += e.RowCount;
    for (int k = 0; k < n; k++)
    {
      L[k] += e.ClassWeights[k];
      R[k] -= e.ClassWeights[k];
      // Repeated subtraction leaves rounding residue, possibly negative; it is set to zero so that
      // it does not enter the impurity as a real category weight.
      if (R[k] <= 1e-12 * table->Weight)
        R[k] = 0.0;
    }
    double rw = table->Weight - lw;
    int rrows = table->RowCount - lrows;
    // The running sums already include this entry, so skipping a cut here does not disturb later
    // positions. The right weight comes from a subtraction, hence the relative tolerance instead
    // of a plain zero test.
    if (lw <= 0.0 || rw <= 1e-12 * table->Weight || lrows < minRows || rrows < minRows)
      continue;
    double improvement;
    if (tree->Categorical)
    {
      double pL, pR;
      improvement = ComputeClassSplitDecrease(tree, table->NodeProbability, table->Impurity, L, R,
                                              &pL, &pR) *
                    s.variableWeight;
    }
    else
    {
      double meanL = lwy / lw, meanR = (table->Mean * table->Weight - lwy) / rw;
      // Between-sides sum of squares per unit of tree weight. Side weights 4 and 6 with means 2
      // and 7 give 4 * 6 / 10 * 25 = 60; with a tree weight of 20 and a variable weight of 1 the
      // improvement is 3.
      improvement = lw * rw / table->Weight * (meanL - meanR) * (meanL - meanR) /
                    tree->TotalWeight * s.variableWeight;
      if (improvement <= 1e-10)
        continue;
    }
    bool reversed = false;
    double association = Association(s, leftLeft, leftRight, &reversed);
    // The position is the number of scan-order entries on the left, hence i + 1.
    OfferOrdered(choice, i + 1, association, improvement, reversed);
  }
}

// Every subset of the candidate's categories (at most SubsetLimit); false
// when a stop request ended the enumeration.
bool ScanSurrogateSubsets(const SurrogateContext& s, SurrogateChoice* choice)
{
  TreeClass* tree = s.tree;
  ValueCategoryTable* table = s.table;
  const int k = s.candidate->Column.CategoryCount;
  const int n = tree->CategoryCount;
  double* L = tree->LeftCategoryWeights;
  double* R = tree->RightCategoryWeights;
  // The highest category always stays on the right, so each two-way partition is tried once; the
  // mirrored one is covered by the reversed flag. Three categories give masks 1 to 3: {0}, {1} and
  // {0, 1} on the left. The caller's limit of ten categories keeps this to 511 masks.
  const unsigned last = (1u << (k - 1)) - 1;
  for (unsigned mask = 1; mask <= last; mask++)
  {
    if (IsGrowthStopped(tree))
      return false;
    // Both sides are summed afresh for each mask, so no rounding drift builds up and plain zero
    // tests are enough below.
    double lw = 0.0, rw = 0.0, leftLeft = 0.0, leftRight = 0.0;
    for (int j = 0; j < n; j++)
      L[j] = R[j] = 0.0;
    for (int i = 0; i < table->OrderCount; i++)
    {
      int c = table->Order[i];
      const ValueTableEntry& e = table->Entries[c];
      bool left = (mask >> c) & 1u;
      double* side = left ? L : R;
      for (int j = 0; j < n; j++)
        side[j] += e.ClassWeights[j];
      if (left)
      {
        lw += e.Weight;
        leftLeft += s.mass[2 * c];
        leftRight += s.mass[2 * c + 1];
      }
      else
        rw += e.Weight;
    }
    if (lw <= 0.0 || rw <= 0.0)
      continue;
    double pL, pR;
    double f = ComputeClassSplitDecrease(tree, table->NodeProbability, table->Impurity, L, R, &pL,
                                         &pR);
    double improvement = (f > 0.0 ? f : 0.0) * s.variableWeight;
    bool reversed = false;
    double association = Association(s, leftLeft, leftRight, &reversed);
    // Unlike OfferOrdered, ties go to the later candidate here, because both comparisons accept
    // equality.
    bool take;
    if (!choice->kept)
      take = association > MinAssociation;
    else if (fabs(association - choice->association) > AssociationTolerance)
      take = association >= choice->association;
    else
      take = improvement >= choice->improvement;
    if (take)
    {
      choice->kept = true;
      choice->position = (int)mask;
      choice->association = association;
      choice->improvement = improvement;
      choice->reversed = reversed;
    }
  }
  return true;
}

// Sort keys of a categorical candidate: the share of target category 1, or
// the lean toward the primary's super-class.
void SetCandidateKeys(ValueCategoryTable* table, const BitSet* superClass)
{
  for (int i = 0; i < table->OrderCount; i++)
  {
    // Class weights 3 and 1 give a key of 1 / 4 = 0.25 as the share of category 1, or (1 - 3) / 4
    // = -0.5 when the super-class holds only category 1. An entry without weight gets 0, which
    // avoids a division by zero.
    ValueTableEntry& e = table->Entries[table->Order[i]];
    double total = 0.0, key = 0.0;
    for (int k = 0; k < table->ClassCount; k++)
    {
      total += e.ClassWeights[k];
      if (!superClass)
        key += k == 1 ? e.ClassWeights[k] : 0.0;
      else
        key += superClass->TestBit(k) ? e.ClassWeights[k] : -e.ClassWeights[k];
    }
    e.SortKey = total > 0.0 ? key / total : 0.0;
  }
  // Sorting may follow GatherSides because the side masses are indexed by category, not by place
  // in the scan order.
  SortTableByKey(table);
}

// Fills the per-category masses and the probabilities of the context; false
// when fewer than MinRowsWithBoth rows have both variables.
bool GatherSides(SurrogateContext* s, PredictorEntry* primary)
{
  TreeClass* tree = s->tree;
  ValueCategoryTable* table = s->table;
  const int classes = tree->CategoryCount;
  // After the loops below, factor[k] is the probability carried by one unit of row weight in
  // target category k. It lives in the tree's scratch array.
  double* factor = tree->CategoryWork;
  if (tree->Categorical)
  {
    // N_j over the tree's rows where both variables are present.
    for (int j = 0; j < classes; j++)
      factor[j] = tree->CategoryWeights[j];
    // A column without missing rows has an empty set.
    const BitSet& a = primary->Column.MissingRows;
    const BitSet& b = s->candidate->Column.MissingRows;
    const bool inA = primary->Column.MissingCount > 0;
    const bool inB = s->candidate->Column.MissingCount > 0;
    const BitSet& only = inA ? a : b;
    // Steps through rows missing in either column. With both sets present their union is walked,
    // so a row missing in both is subtracted once; otherwise the single set that has missing rows
    // is enough.
    auto next = [&](int row) {
      return inA && inB ? a.NextSetBitInEither(b, row) : only.NextSetBit(row);
    };
    if (inA || inB)
      for (int row = next(-1); row >= 0; row = next(row))
      {
        int k = tree->RowCategory(row);
        // The missing sets cover the whole column, so rows outside the tree must be left out:
        // their weight was not in CategoryWeights.
        if (k >= 0 && k < classes && tree->Rows.TestBit(row))
          factor[k] -= tree->RowWeight(row);
      }
    for (int j = 0; j < classes; j++)
      factor[j] = factor[j] > 1e-12 ? tree->Priors[j] / factor[j] : 0.0;
  }
  // The mass array is reused from candidate to candidate, so old sums must be cleared before
  // adding.
  for (int i = 0; i < table->OrderCount; i++)
  {
    int c = table->Order[i];
    s->mass[2 * c] = s->mass[2 * c + 1] = 0.0;
  }
  const uint16_t* cats = s->candidate->Column.RowCategories;
  const int* rows = tree->RowList;
  s->pL = s->pR = s->pt = s->totalLeft = s->totalRight = 0.0;
  s->n = 0;
  for (int i = 0; i < s->group->RowCount; i++)
  {
    int row = rows[i];
    int side = tree->RowSides[row];
    // Side 0 means the primary cannot place the row, so it enters none of the sums.
    if (side == 0)
      continue;
    // For a continuous target each row counts as one, whatever its weight.
    double m = 1.0;
    if (tree->Categorical)
    {
      int k = tree->RowCategory(row);
      if (k < 0 || k >= classes)
        continue;
      m = factor[k] * tree->RowWeight(row);
    }
    (side > 0 ? s->pL : s->pR) += m;
    unsigned c = cats[row];
    // Rows without a usable candidate value have already been added to pL or pR, the primary's
    // full sides, but stay out of n, pt and the both-present totals.
    if (c >= (unsigned)table->Count)
      continue;
    s->n++;
    s->pt += m;
    s->mass[2 * c + (side > 0 ? 0 : 1)] += m;
    (side > 0 ? s->totalLeft : s->totalRight) += m;
  }
  // ComputeSurrogateAssociation divides the counts by n itself, so the probability it compares
  // them with must be 1.
  if (s->countsOnly)
    s->pt = 1.0;
  return s->n >= MinRowsWithBoth;
}

// The best surrogate split on one candidate, or null.
SplitRecord* FindBestSurrogateSplit(TreeClass* tree, GroupClass* group, PredictorEntry* primary,
                                    PredictorEntry* candidate)
{
  const int categories = candidate->Column.CategoryCount;
  if (categories < 2)
    return nullptr;
  SurrogateContext s;
  s.tree = tree;
  s.group = group;
  s.primary = group->PrimarySplit();
  s.candidate = candidate;
  s.table = tree->Table;
  s.mass = tree->SideMass;
  s.countsOnly = !tree->Categorical;
  s.variableWeight = GetVariableSplitWeight(candidate->Variable);
  const bool categorical = candidate->Variable->IsCategorical;
  bool built = tree->Categorical
                   ? BuildClassValueTable(tree, group, candidate, s.table)
                   : BuildRegressionValueTable(tree, group, candidate, categorical, s.table);
  // The table has to be built first, because GatherSides clears and fills masses by its scan order
  // and entry count.
  if (!built || !GatherSides(&s, primary))
    return nullptr;

  SurrogateChoice choice = {false, 0, 0.0, 0.0, false};
  bool subsets = false;
  bool superClass = false;
  if (!tree->Categorical || !categorical)
    ScanSurrogatePositions(s, &choice);
  else if (tree->CategoryCount == 2 && categories > SubsetLimit)
  {
    SetCandidateKeys(s.table, nullptr);
    ScanSurrogatePositions(s, &choice);
  }
  else if (s.primary->SuperClass && categories > SubsetLimit)
  {
    // Reuses the super-class stored in the primary split, so candidate and primary group the
    // target categories alike.
    SetCandidateKeys(s.table, &s.primary->SuperClassCategories);
    ScanSurrogatePositions(s, &choice);
    superClass = true;
  }
  else if (categories > SubsetLimit)
    return nullptr;
  else
  {
    subsets = true;
    // A stopped enumeration has seen only some of the subsets, so its partial best is dropped.
    if (!ScanSurrogateSubsets(s, &choice))
      return nullptr;
  }
  if (!choice.kept)
    return nullptr;

  SplitRecord* split = new (std::nothrow) SplitRecord();
  if (!split)
    return nullptr;
  split->Variable = candidate->Variable;
  split->Improvement = split->WeightedImprovement = choice.improvement;
  split->Association = choice.association;
  split->Reversed = choice.reversed;
  split->RankKey1 = 2;
  split->RankKey2 = 1;
  if (subsets)
  {
    split->Continuous = false;
    split->LeftCategories.Resize(categories);
    split->RightCategories.Resize(categories);
    for (int i = 0; i < s.table->OrderCount; i++)
    {
      int c = s.table->Order[i];
      // A category without weight in this group goes to neither side, so the split says nothing
      // about it.
      if (s.table->Entries[c].Weight <= 0.0)
        continue;
      if (((unsigned)choice.position >> c) & 1u)
        split->LeftCategories.SetBitGrowing(c, 0);
      else
        split->RightCategories.SetBitGrowing(c, 0);
    }
  }
  else if (categorical)
  {
    ConvertToCategorySets(split, s.table, choice.position, categories);
    if (superClass)
    {
      split->SuperClass = true;
      split->SuperClassCategories = s.primary->SuperClassCategories;
    }
  }
  else
  {
    split->Continuous = true;
    // SortedIndex is one past the last value code on the left, matching the code < SortedIndex
    // test used for primary sides. If the last left entry is code 4, it becomes 5 and codes 0 to 4
    // go left.
    split->SortedIndex = s.table->Order[choice.position - 1] + 1;
    split->CutValue = GetVariableSplitPoint(&candidate->Column, split->SortedIndex);
  }
  return split;
}

// True when the variable is that of one of the group's competitor splits.
bool IsCompetitor(const GroupClass* group, const VarClass* variable)
{
  // Starts at 1 because slot 0 is not a competitor; empty slots are passed over.
  for (int i = 1; i < group->SplitCount; i++)
    if (group->Splits[i] && group->Splits[i]->Variable == variable)
      return true;
  return false;
}

} // namespace

// Measures how far the surrogate beats sending every row to the primary's larger side. With
// counts, pL 30, pR 20, 41 agreeing and 9 disagreeing of n = 50, the baseline error m is 0.4 and
// the surrogate's 0.18, giving (0.4 - 0.18) / 0.4 = 0.55. It is negative when the surrogate does
// worse than the baseline.
double ComputeSurrogateAssociation(double leftLeft, double rightRight, double rightLeft,
                                   double leftRight, double pt, double pL, double pR, int n,
                                   int groupRows, bool countsOnly, bool* reversed)
{
  *reversed = false;
  // Returning 0 here keeps the divisions below defined, and the scans then refuse it as a first
  // candidate.
  if (pL <= 0.0 || pR <= 0.0 || n <= 0 || pt <= 0.0)
    return 0.0;
  double agree = leftLeft + rightRight;
  double disagree = rightLeft + leftRight;
  if (countsOnly)
  {
    agree /= n;
    disagree /= n;
  }
  // When the sides match better swapped, the surrogate is used with left and right exchanged, so
  // the disagreeing mass becomes the agreement.
  if (agree < disagree)
  {
    *reversed = true;
    agree = disagree;
  }
  double m = (pL < pR ? pL : pR) / (pL + pR);
  double association = (m - (1.0 - agree / pt)) / m;
  // Lowers the score for rows lacking either variable, by at most half. With n 50 of 100 group
  // rows the factor is 0.75, turning 0.55 into 0.4125.
  if (groupRows > 0)
    association *= 1.0 - (1.0 - (double)n / groupRows) * 0.5;
  return association;
}

// Equal splits return true in both directions, so this is not a strict ordering of the kind
// std::sort requires.
bool IsBetterSurrogateSplit(const SplitRecord* a, const SplitRecord* b)
{
  if (fabs(a->Association - b->Association) > AssociationTolerance)
    return a->Association >= b->Association;
  return a->Improvement >= b->Improvement;
}

// Takes ownership of the split and keeps the list in descending association, with equals after
// those already there. When the list is full and the split ranks last it is deleted, so the caller
// must not touch it afterwards.
void InsertSurrogateSplit(GroupClass* group, SplitRecord* split)
{
  int place = -1;
  for (int i = 0; i < group->SurrogateCount; i++)
    if (group->Surrogates[i]->Association < split->Association)
    {
      place = i;
      break;
    }
  if (place < 0)
  {
    if (group->SurrogateCount < MaxGroupSurrogates)
      group->Surrogates[group->SurrogateCount++] = split;
    else
      delete split;
    return;
  }
  // The weakest surrogate is freed to make room, which keeps the shift below inside the array.
  if (group->SurrogateCount == MaxGroupSurrogates)
  {
    delete group->Surrogates[MaxGroupSurrogates - 1];
    group->SurrogateCount--;
  }
  for (int i = group->SurrogateCount; i > place; i--)
    group->Surrogates[i] = group->Surrogates[i - 1];
  group->Surrogates[place] = split;
  group->SurrogateCount++;
}

void ProjectClass::FindSurrogateSplits(TreeClass* tree, GroupClass* group)
{
  // Set before any early return, so a group that ends up without surrogates still counts as
  // evaluated.
  group->SurrogatesEvaluated = true;
  SplitRecord* primary = group->PrimarySplit();
  if (!primary || primary->IsFunction() || !tree->Predictors || !tree->RowList ||
      !tree->RowSides || !tree->SideMass || !tree->Table)
    return;
  PredictorEntry* primaryEntry = tree->FindPredictor(primary->Variable);
  // RowList must hold this group's rows before the sides are marked, as both the loop below and
  // GatherSides read it.
  if (!primaryEntry || !ListGroupRows(tree, group))
    return;
  // The primary side of every row of the group.
  const uint16_t* cats = primaryEntry->Column.RowCategories;
  for (int i = 0; i < group->RowCount; i++)
  {
    int row = tree->RowList[i];
    unsigned c = cats[row];
    // Stays 0 for a missing value, and for a category that is in neither of the primary's sets.
    signed char side = 0;
    if (c != NoValueCategory)
    {
      if (primary->Continuous)
        side = (int)c < primary->SortedIndex ? 1 : -1;
      else if (primary->LeftCategories.TestBit(c))
        side = 1;
      else if (primary->RightCategories.TestBit(c))
        side = -1;
    }
    tree->RowSides[row] = side;
  }
  // The restriction to competitor variables is not applied to forest models, even when the setting
  // is on.
  const bool competitorsOnly = SurrogatesFromCompetitorsOnly && !ModelTypeIsForest(ModelType);
  for (int p = 0; p < tree->PredictorCount; p++)
  {
    PredictorEntry* candidate = &tree->Predictors[p];
    if (candidate == primaryEntry || !candidate->Variable->IsPredictor())
      continue;
    if (competitorsOnly && !IsCompetitor(group, candidate->Variable))
      continue;
    SplitRecord* split = FindBestSurrogateSplit(tree, group, primaryEntry, candidate);
    if (split)
      InsertSurrogateSplit(group, split);
    // Checked after the insertion, so surrogates found before a stop request stay in the group.
    if (IsGrowthStopped(tree))
      break;
  }
}
