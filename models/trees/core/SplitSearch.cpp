/*
 * Finds the best split of a tree group for a predictor and returns it as a new split record, or
 * null when no cut qualifies or a step fails. A search builds a value table for the group and has
 * ScanOrderedSplit try the cuts along the table's order; categorical predictors of classification
 * trees first sort that order by a key, or try every subset of categories when these are few.
 * Tables, side weights and counts live in the caller's SplitWorkArea and are overwritten by the
 * next search, so searches running at once need separate areas. The last functions count a group's
 * rows on the sides of a split.
 */
#include "models/trees/core/SplitSearch.h"

#include <cmath>
#include <new>

#include "models/trees/core/GroupClass.h"
#include "models/trees/core/NodeStatistics.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeData.h"
#include "models/trees/core/TreeGrowthSteps.h"
#include "models/trees/core/ValueTable.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{

// Improvements at or below this are no split.
const double MinImprovement = 1e-10;
// Two improvements closer than this are equal.
const double ImprovementTolerance = 1e-16;

// The best cut of an ordered scan.
struct ScanResult
{
  int Moved;          // entries of the scan order on the left side
  double Value;       // improvement times the variable weight
  double Within;      // regression: within sum of squares
};

// Sets *right to each weight, with float residue of the running
// subtraction taken as 0.
void SubtractClassWeights(double* right, const double* entry, int n, double scale)
{
  for (int k = 0; k < n; k++)
  {
    // The test also catches results below zero. With a table weight of 1000 the limit is 1e-9, so
    // a category whose rows have all moved left reads as exactly 0 and not as a tiny weight on the
    // right.
    right[k] -= entry[k];
    if (right[k] <= 1e-12 * scale)
      right[k] = 0.0;
  }
}

// Scans the cut positions of the table in its order; false when no
// position gives a split.
bool ScanOrderedSplit(TreeClass* tree, const SplitWorkArea& area, ValueCategoryTable* table,
                      double variableWeight, ScanResult* best)
{
  const int minRows = tree->MinRowsInNode;
  bool found = false;
  best->Moved = 0;
  best->Value = 0.0;
  best->Within = 0.0;
  if (table->OrderCount < 2)
    return false;

  if (!tree->Categorical)
  {
    // SumWY adds plain weighted targets, while SumWYY adds weighted squares of the distance from
    // Centre. So the means need no correction, but the total of squares is rebuilt about Centre
    // from the variance, and the within sums below must shift back by the same m.
    const double m = table->Centre;
    const double Wt = table->Weight;
    double lw = 0.0, lwy = 0.0, lwyy = 0.0;
    int lrows = 0;
    double totalWY = table->Mean * Wt;
    double totalWYY = table->Variance * Wt + Wt * (table->Mean - m) * (table->Mean - m);
    // Stops one entry short so that the right side keeps at least the last entry: n entries give n
    // - 1 cuts.
    for (int i = 0; i + 1 < table->OrderCount; i++)
    {
      const ValueTableEntry& e = table->Entries[table->Order[i]];
      lw += e.Weight;
      lwy += e.SumWY;
      lwyy += e.SumWYY;
      lrows += e.RowCount;
      double rw = Wt - lw;
      int rrows = table->RowCount - lrows;
      // The right weight comes from a subtraction, so an empty side may show a small residue; it
      // is compared with a share of the total and not with 0. Sums are already updated here, so
      // skipping a cut does not disturb the later ones.
      if (lw <= 0.0 || rw <= 1e-12 * Wt || lrows < minRows || rrows < minRows)
        continue;
      double meanL = lwy / lw, meanR = (totalWY - lwy) / rw;
      // The drop in the sum of squares, from the side means alone. Weights 4 and 6 with means 1
      // and 2 give 4 * 6 / 10 * 1 = 2.4; with a tree weight of 20 the value is 0.12 times the
      // variable weight. Dividing by the tree's weight, not the group's, puts all groups of the
      // tree on one scale.
      double gain = lw * rw / Wt * (meanL - meanR) * (meanL - meanR);
      double value = gain / tree->TotalWeight * variableWeight;
      if (value <= MinImprovement)
        continue;
      // On equal values the earlier cut stays, so the result depends on the scan order and not on
      // chance.
      if (!found || value - best->Value >= ImprovementTolerance)
      {
        // Each side's squares about its own mean are its squares about Centre less weight times
        // the squared shift of the mean. They are worked out just for a new best cut, since the
        // choice itself does not need them.
        double dl = meanL - m, dr = meanR - m;
        double withinL = lwyy - lw * dl * dl;
        double withinR = (totalWYY - lwyy) - rw * dr * dr;
        found = true;
        best->Moved = i + 1;
        best->Value = value;
        best->Within = withinL + withinR;
      }
    }
    return found;
  }

  // Only classification gets this far. The side weights and counts of the area are first used
  // here, which is why regression searches may pass null for them.
  const int n = tree->CategoryCount;
  double* L = area.LeftWeights;
  double* R = area.RightWeights;
  int& leftCount = *area.LeftCount;
  int& rightCount = *area.RightCount;
  for (int k = 0; k < n; k++)
  {
    L[k] = 0.0;
    R[k] = table->HeadClassWeights[k];
  }
  leftCount = 0;
  rightCount = table->RowCount;
  const bool forest = IsForestTree(tree);
  // A group that is already pure has no impurity left to remove, so no cut is tried.
  if (!forest && table->Impurity <= 1e-10)
    return false;
  for (int i = 0; i + 1 < table->OrderCount; i++)
  {
    const ValueTableEntry& e = table->Entries[table->Order[i]];
    for (int k = 0; k < n; k++)
      L[k] += e.ClassWeights[k];
    SubtractClassWeights(R, e.ClassWeights, n, table->Weight);
    leftCount += e.RowCount;
    rightCount -= e.RowCount;
    double value;
    if (forest)
    {
      // Sums of squared category weights over side weight. The parent's term of the Gini decrease
      // is the same for every cut of this table and is left out, so the ranking of the cuts does
      // not change. Sides (3, 1) and (0, 4) give 10 / 4 + 16 / 4 = 6.5. The minimum row count is
      // not applied on this path.
      double sl = 0.0, sr = 0.0, ql = 0.0, qr = 0.0;
      for (int k = 0; k < n; k++)
      {
        sl += L[k];
        sr += R[k];
        ql += L[k] * L[k];
        qr += R[k] * R[k];
      }
      if (sl <= 0.0 || sr <= 0.0)
        continue;
      value = (ql / sl + qr / sr) * variableWeight;
    }
    else
    {
      if (leftCount < minRows || rightCount < minRows)
        continue;
      double pL, pR;
      double f = ComputeClassSplitDecrease(tree, table->NodeProbability, table->Impurity, L, R,
                                           &pL, &pR);
      // Enough rows do not guarantee a positive node probability, so the side probabilities are
      // tested as well.
      if (pL <= 0.0 || pR <= 0.0)
        continue;
      value = f * variableWeight;
    }
    if (value < MinImprovement)
      continue;
    if (!found || value - best->Value >= ImprovementTolerance)
    {
      found = true;
      best->Moved = i + 1;
      best->Value = value;
    }
  }
  return found;
}

// A new ordered split record from a scan of a continuous predictor.
SplitRecord* MakeOrderedRecord(PredictorEntry* predictor, const ValueCategoryTable* table,
                               const ScanResult& best)
{
  SplitRecord* split = new (std::nothrow) SplitRecord();
  if (!split)
    return nullptr;
  split->Variable = predictor->Variable;
  split->Continuous = true;
  // Turns a position in the scan order into a category bound, which needs the order to run by
  // ascending category. With order 0, 2, 5 and two entries moved, the last one on the left is
  // category 2 and the index becomes 3; categories 3 and 4, absent from the order, then fall on
  // the right.
  split->SortedIndex = table->Order[best.Moved - 1] + 1;
  split->CutValue = GetVariableSplitPoint(&predictor->Column, split->SortedIndex);
  split->Improvement = split->WeightedImprovement = best.Value;
  split->WithinSumOfSquares = best.Within;
  split->RankKey1 = 2;
  split->RankKey2 = 1;
  return split;
}

// A new category split record from a scan in key order.
SplitRecord* MakeCategoryRecord(PredictorEntry* predictor, const ValueCategoryTable* table,
                                const ScanResult& best)
{
  SplitRecord* split = new (std::nothrow) SplitRecord();
  if (!split)
    return nullptr;
  split->Variable = predictor->Variable;
  split->Improvement = split->WeightedImprovement = best.Value;
  split->WithinSumOfSquares = best.Within;
  split->RankKey1 = 2;
  split->RankKey2 = 1;
  // Sets Continuous to false and fills both category sets; SortedIndex and CutValue stay cleared,
  // as neither has a meaning for this kind of split.
  ConvertToCategorySets(split, table, best.Moved, predictor->Column.CategoryCount);
  return split;
}

// Scans a table sorted by key and returns the best split as a category split.
SplitRecord* ScanSortedCategories(TreeClass* tree, PredictorEntry* predictor,
                                  const SplitWorkArea& area)
{
  ScanResult best;
  ValueCategoryTable* table = area.Table;
  // The table must already be sorted by key, because the cuts follow its current order.
  if (!ScanOrderedSplit(tree, area, table, GetVariableSplitWeight(predictor->Variable), &best))
    return nullptr;
  return MakeCategoryRecord(predictor, table, best);
}

// The best split of a regression table built for the predictor.
SplitRecord* ScanRegressionTable(TreeClass* tree, PredictorEntry* predictor,
                                 const SplitWorkArea& area)
{
  ValueCategoryTable* table = area.Table;
  ScanResult best;
  if (!ScanOrderedSplit(tree, area, table, GetVariableSplitWeight(predictor->Variable), &best))
    return nullptr;
  // Both kinds of predictor share the scan and differ only in how the winning position is
  // recorded.
  if (predictor->Variable->IsCategorical)
    return MakeCategoryRecord(predictor, table, best);
  return MakeOrderedRecord(predictor, table, best);
}

} // namespace

SplitWorkArea TreeWorkArea(TreeClass* tree)
{
  // These are the tree's own buffers and not copies, so only one thread at a time may search with
  // this area.
  return {tree->Table, tree->LeftCategoryWeights, tree->RightCategoryWeights, &tree->LeftCount,
          &tree->RightCount};
}

SplitRecord* SearchPredictorSplit(TreeClass* tree, GroupClass* group, PredictorEntry* predictor,
                                  const SplitWorkArea& area)
{
  if (!tree->Categorical)
    return SearchRegressionSplit(tree, group, predictor, area);
  if (predictor->Variable->IsCategorical)
    return SearchCategoricalClassSplit(tree, group, predictor, area);
  return SearchContinuousClassSplit(tree, group, predictor, area);
}

void ConvertToCategorySets(SplitRecord* split, const ValueCategoryTable* table, int position,
                           int categoryCount)
{
  split->Continuous = false;
  split->LeftCategories.Resize(categoryCount);
  split->RightCategories.Resize(categoryCount);
  // Needed for a reused record: ClearFields leaves the sets' contents alone, so old categories
  // could otherwise remain.
  split->LeftCategories.ClearAll();
  split->RightCategories.ClearAll();
  for (int i = 0; i < table->OrderCount; i++)
  {
    int c = table->Order[i];
    // Positions count places in the order, not categories: order 3, 0, 2 with position 1 puts
    // category 3 left and 0 and 2 right. Entries without weight join neither set and so route
    // nowhere.
    if (table->Entries[c].Weight <= 0.0)
      continue;
    if (i < position)
      split->LeftCategories.SetBitGrowing(c, 0);
    else
      split->RightCategories.SetBitGrowing(c, 0);
  }
}

SplitRecord* SearchRegressionSplit(TreeClass* tree, GroupClass* group, PredictorEntry* predictor,
                                   const SplitWorkArea& area)
{
  if (predictor->Column.CategoryCount < 2)
    return nullptr;
  ValueCategoryTable* table = area.Table;
  if (!BuildRegressionValueTable(tree, group, predictor, true, table))
    return nullptr;
  return ScanRegressionTable(tree, predictor, area);
}

SplitRecord* SearchRegressionSplitFrom(TreeClass* tree, const GroupRowFigures& figures,
                                       PredictorEntry* predictor, const SplitWorkArea& area)
{
  if (predictor->Column.CategoryCount < 2)
    return nullptr;
  // The group's row figures are already made, so unlike SearchRegressionSplit this needs no group.
  BuildRegressionTableFromFigures(tree, figures, predictor, true, area.Table);
  return ScanRegressionTable(tree, predictor, area);
}

void SearchRegressionSplitsFrom(TreeClass* tree, const GroupRowFigures& figures,
                                PredictorEntry* const* predictors, int count,
                                ValueCategoryTable* const* tables, SplitRecord** found)
{
  // Predictors with fewer than two categories cannot be cut and are dropped before the shared
  // pass. With category counts 4, 1 and 7, searched holds the first and third, places holds 0 and
  // 2, and only the first two tables are used. count must not exceed MaxTablesPerPass, the size of
  // these arrays.
  PredictorEntry* searched[MaxTablesPerPass] = {};
  int places[MaxTablesPerPass] = {};
  int n = 0;
  for (int i = 0; i < count; i++)
  {
    found[i] = nullptr;
    if (predictors[i]->Column.CategoryCount >= 2)
    {
      places[n] = i;
      searched[n++] = predictors[i];
    }
  }
  BuildRegressionTablesFromFigures(tree, figures, searched, n, true, tables);
  // places leads each result back to its predictor's slot; the dropped ones keep the null set
  // above. Null side weights and counts are enough because the regression scan returns before
  // touching them.
  for (int t = 0; t < n; t++)
    found[places[t]] = ScanRegressionTable(tree, searched[t], {tables[t], nullptr, nullptr,
                                                               nullptr, nullptr});
}

SplitRecord* SearchContinuousClassSplit(TreeClass* tree, GroupClass* group,
                                        PredictorEntry* predictor, const SplitWorkArea& area)
{
  if (predictor->Column.CategoryCount < 2)
    return nullptr;
  ValueCategoryTable* table = area.Table;
  if (!BuildClassValueTable(tree, group, predictor, table))
    return nullptr;
  ScanResult best;
  if (!ScanOrderedSplit(tree, area, table, GetVariableSplitWeight(predictor->Variable), &best))
    return nullptr;
  return MakeOrderedRecord(predictor, table, best);
}

SplitRecord* SearchTwoClassCategorySplit(TreeClass* tree, GroupClass* group,
                                         PredictorEntry* predictor, const SplitWorkArea& area)
{
  ValueCategoryTable* table = area.Table;
  if (!BuildClassValueTable(tree, group, predictor, table))
    return nullptr;
  for (int i = 0; i < table->OrderCount; i++)
  {
    ValueTableEntry& e = table->Entries[table->Order[i]];
    double total = 0.0, second = 0.0;
    for (int k = 0; k < table->ClassCount; k++)
    {
      total += e.ClassWeights[k];
      second += k * e.ClassWeights[k];
    }
    // With two target categories this is the weight share of category 1: weights 3 and 1 give
    // 0.25. Sorting by that share leaves only the cuts along one order to try, in place of every
    // subset of the categories.
    e.SortKey = total > 0.0 ? second / total : 0.0;
  }
  SortTableByKey(table);
  return ScanSortedCategories(tree, predictor, area);
}

SplitRecord* SearchSuperClassSplit(TreeClass* tree, GroupClass* group, PredictorEntry* predictor,
                                   const SplitWorkArea& area)
{
  ValueCategoryTable* table = area.Table;
  if (!BuildClassValueTable(tree, group, predictor, table))
    return nullptr;
  BitSet S(tree->CategoryCount);
  // Groups the target categories into S and the rest, so that a target with many categories can be
  // ordered like one with two.
  if (!FindTargetSuperClass(tree, table, &S))
    return nullptr;
  for (int i = 0; i < table->OrderCount; i++)
  {
    ValueTableEntry& e = table->Entries[table->Order[i]];
    double inside = 0.0, outside = 0.0;
    for (int k = 0; k < table->ClassCount; k++)
    {
      if (S.TestBit(k))
        inside += e.ClassWeights[k];
      else
        outside += e.ClassWeights[k];
    }
    double total = inside + outside;
    // Runs from -1, all weight outside S, to 1, all weight inside; 5 inside and 3 outside give
    // 0.25. The key only sets the order: the scan still rates each cut with the weights of all the
    // target categories.
    e.SortKey = total > 0.0 ? (inside - outside) / total : 0.0;
  }
  SortTableByKey(table);
  SplitRecord* split = ScanSortedCategories(tree, predictor, area);
  if (split)
  {
    split->SuperClassCategories = S;
    split->SuperClass = true;
  }
  return split;
}

SplitRecord* SearchCategoricalClassSplit(TreeClass* tree, GroupClass* group,
                                         PredictorEntry* predictor, const SplitWorkArea& area)
{
  const int c = predictor->Column.CategoryCount;
  if (c < 2)
    return nullptr;
  // The two-category case comes first, so the cluster threshold matters only for targets with
  // another number of categories.
  if (tree->CategoryCount == 2)
    return SearchTwoClassCategorySplit(tree, group, predictor, area);
  if (c > tree->Project->ClusterCategoryThreshold)
    return SearchSuperClassSplit(tree, group, predictor, area);

  ValueCategoryTable* table = area.Table;
  if (!BuildClassValueTable(tree, group, predictor, table))
    return nullptr;
  // Every subset of the categories that have rows in the group, the last of
  // them always on the right; empty categories add nothing to either side.
  const int used = table->OrderCount;
  // The number of subsets doubles with each used category, reaching 536,870,911 at 30. The limit
  // also keeps the shifts within the mask; above it the predictor gives no split.
  if (used < 2 || used > 30)
    return nullptr;
  const int n = tree->CategoryCount;
  const double variableWeight = GetVariableSplitWeight(predictor->Variable);
  double* L = area.LeftWeights;
  double* R = area.RightWeights;
  bool found = false;
  unsigned bestMask = 0;
  double bestValue = 0.0;
  // Bit i stands for place i of the order, and the last place has no bit. Four used categories
  // give masks 1 to 7, so each division is tried once and not again with its sides swapped, and
  // neither side is without entries.
  const unsigned last = (1u << (used - 1)) - 1;
  for (unsigned mask = 1; mask <= last; mask++)
  {
    double lw = 0.0, rw = 0.0;
    int lrows = 0, rrows = 0;
    // Both sides are summed afresh for every mask, so no subtraction residue builds up as it can
    // in the ordered scan.
    for (int k = 0; k < n; k++)
      L[k] = R[k] = 0.0;
    for (int i = 0; i < used; i++)
    {
      const ValueTableEntry& e = table->Entries[table->Order[i]];
      double* side = (mask >> i) & 1u ? L : R;
      for (int k = 0; k < n; k++)
        side[k] += e.ClassWeights[k];
      if ((mask >> i) & 1u)
      {
        lw += e.Weight;
        lrows += e.RowCount;
      }
      else
      {
        rw += e.Weight;
        rrows += e.RowCount;
      }
    }
    if (lw <= 0.0 || rw <= 0.0 || lrows < tree->MinRowsInNode || rrows < tree->MinRowsInNode)
      continue;
    double pL, pR;
    double f = ComputeClassSplitDecrease(tree, table->NodeProbability, table->Impurity, L, R, &pL,
                                         &pR);
    // A decrease this small counts as none, even if a large variable weight would lift it over the
    // minimum.
    if (f < 1e-16)
      f = 0.0;
    double value = f * variableWeight;
    if (value < MinImprovement)
      continue;
    if (!found || value - bestValue >= ImprovementTolerance)
    {
      found = true;
      bestMask = mask;
      bestValue = value;
    }
  }
  if (!found)
    return nullptr;
  SplitRecord* split = new (std::nothrow) SplitRecord();
  if (!split)
    return nullptr;
  split->Variable = predictor->Variable;
  split->Continuous = false;
  split->Improvement = split->WeightedImprovement = bestValue;
  split->RankKey1 = 2;
  split->RankKey2 = 1;
  split->LeftCategories.Resize(c);
  split->RightCategories.Resize(c);
  // Reads the mask against the same table order it was made from, so the table must not be rebuilt
  // or sorted in between. Order 1, 4, 6 with mask 2 sends category 4 left and 1 and 6 right.
  for (int i = 0; i < used; i++)
  {
    int category = table->Order[i];
    if (table->Entries[category].Weight <= 0.0)
      continue;
    if ((bestMask >> i) & 1u)
      split->LeftCategories.SetBitGrowing(category, 0);
    else
      split->RightCategories.SetBitGrowing(category, 0);
  }
  return split;
}

int CountRowsOnSide(TreeClass* tree, GroupClass* group, const SplitRecord* split, int side)
{
  const PredictorEntry* predictor = tree->FindPredictor(split->Variable);
  // The rows must be listed before RowList is read below. A result of 0 can therefore also mean
  // that the predictor, its row categories or the row list could not be had.
  if (!predictor || !predictor->Column.RowCategories || !ListGroupRows(tree, group))
    return 0;
  const uint16_t* cats = predictor->Column.RowCategories;
  int count = 0;
  for (int i = 0; i < group->RowCount; i++)
    if (SideOfCategory(split, cats[group->RowList[i]]) == side)
      count++;
  return count;
}

bool CheckMinRowsBothSides(TreeClass* tree, GroupClass* group, const SplitRecord* split)
{
  const int minimum = tree->MinRowsInNode;
  // A minimum of 1 or less is accepted without counting, which saves two passes over the rows.
  if (minimum <= 1)
    return true;
  // The second count runs only if the first side has enough rows. Since a failed count gives 0, it
  // makes the check fail here.
  return CountRowsOnSide(tree, group, split, 1) >= minimum &&
         CountRowsOnSide(tree, group, split, -1) >= minimum;
}
