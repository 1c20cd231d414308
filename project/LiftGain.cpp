// Lift and gain tables from per-row predictions: rows ranked from the most
// to the least promising prediction and cut into bins of equal weight.
//
// Ties of the ranking are broken partly by a secondary key and partly at
// random: a counter of the sort counts the comparisons of equal keys and
// starts again after 10; from its fifth count on the comparison is a draw
// of -1, 0 or +1. The generator is reseeded before every sort, so the same
// rows always give the same table. The comparison is not a strict weak
// order; the heap sort stays within its array whatever a comparator says.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/HeapSort.h"
#include "foundation/ParallelLoop.h"
#include "foundation/NumberFormat.h"
#include "foundation/StaticObjects.h"
#include "project/LiftGain.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"

namespace
{

// One row of a lift/gain sort of predictions.
struct RankedRow
{
  double key;       // primary key, higher first
  double secondary; // secondary key, higher first
  double weight;    // the row's weight
  double target;    // the row's category weight share (1 or 0) or shifted target
  double predicted; // the row's prediction (continuous tables)
};

// Equal primary keys: the secondary key, or from the fifth tie of every
// eleven a random -1, 0 or +1.
int BreakTie(int* tieCounter, MersenneRandom* random, double secondaryA, double secondaryB)
{
  // The counter reads 1, 2, 3, 4 for the first four ties, which go to the secondary key, then 5 to
  // 10 for six random ones; the eleventh tie passes 10, is set back to 0 and goes to the secondary
  // key again. The reset has to come before the test below, or the eleventh tie would be drawn as
  // well.
  if (++*tieCounter > 10)
    *tieCounter = 0;
  if (*tieCounter >= 5)
    return random->IntUpTo(65535) % 3 - 1;
  // Equal secondary keys give 0, which leaves the order of the two rows to the sort.
  if (secondaryA > secondaryB)
    return -1;
  return secondaryA < secondaryB ? 1 : 0;
}

// Higher key first; equal keys by the tie rule on the secondary keys.
int CompareKeys(double keyA, double keyB, int* tieCounter, MersenneRandom* random,
                double secondaryA, double secondaryB)
{
  if (keyA > keyB)
    return -1;
  if (keyA < keyB)
    return 1;
  // Only equal keys get here, so the tie counter and the generator move on ties alone; comparisons
  // decided by the key leave both as they were.
  return BreakTie(tieCounter, random, secondaryA, secondaryB);
}

// Sorts ranked rows by CompareKeys on their keys and secondary keys, with
// the generator reseeded.
void SortRankedRows(RankedRow* ranked, int n, MersenneRandom* random)
{
  // The counter lives for one sort only. Together with the new seed this makes the tie decisions a
  // function of the rows alone, whatever was sorted before.
  int tieCounter = 0;
  random->Seed(LiftGainSortSeed);
  // The comparator changes the counter and the generator by reference, so two sorts running at the
  // same time must not share a generator.
  HeapSortArray(ranked, n, [&](const RankedRow& x, const RankedRow& y) {
    return CompareKeys(x.key, y.key, &tieCounter, random, x.secondary, y.secondary);
  });
}

// Gives the probability of the table's own category. The array holds the probability of
// predictedCode, so for the other category of a two-category target the complement is used: with
// 0.3 stored for code 1, a table of category 0 ranks the row by 0.7.
double ProbabilityKey(const LiftGainSortContext* sort, int row)
{
  double p = sort->probabilities[row];
  return sort->predictedCode == sort->category ? p : 1 - p;
}

// Fills the bins of a categorical table from rows in rank order; row(k)
// gives the k-th row's key, weight and category weight. When
// `equalShares` (the model ranks no row, or every row, into the category)
// every bin gets an equal share of the weight and of the category weight.
// With `withCutoff` a bin's cut-off is its last row's key, else 0.
template <class RowAt>
void FillCategoryBins(LiftGainTable* table, RowAt row, int n, double total, double targetTotal,
                      bool equalShares, bool withCutoff)
{
  // The weight a bin has to reach before the next one starts: a total of 100 in 10 bins gives 10.
  double share = total / table->binCount;
  // Carried from bin to bin, so a bin that takes no row repeats the cut-off of the bin before it.
  // With equal shares no row is read and the value stays at 1.
  double cutoff = 1.0;
  // Runs on across the bins, so a row is counted in one bin at most.
  int next = 0;
  for (int b = 0; b < table->binCount; b++)
  {
    // The sums below are added on to the bin, so its weights must be zero on entry, as
    // NewLiftGainTable leaves them.
    LiftGainRow& bin = table->rows[b];
    if (equalShares)
    {
      bin.binWeight = share;
      bin.binTargetWeight = targetTotal / table->binCount;
    }
    else
      while (next < n && bin.binWeight < share)
      {
        // Rows are taken whole, and what a bin holds beyond its share is not carried over. With 25
        // rows of weight 1 in 10 bins the share is 2.5, so bins 1 to 8 take 3 rows each, bin 9
        // takes the last one and bin 10 stays empty.
        double key, weight, target;
        row(next, &key, &weight, &target);
        bin.binWeight += weight;
        bin.binTargetWeight += target;
        cutoff = key;
        next++;
      }
    bin.cutoffProbability = withCutoff ? cutoff : 0;
    // A bin without weight gets a rate of 0 instead of a division by zero.
    bin.binTargetRate = bin.binWeight > 0 ? bin.binTargetWeight / bin.binWeight : 0;
  }
}

// A row of a sort by probability: its key, row number and category flag
// (16 bytes, so the sort moves little).
struct KeyedRow
{
  // The value of ProbabilityKey for the row, worked out once before the sort rather than at each
  // comparison.
  double key;
  // Kept so that the row's weight can be looked up again once the rows are in rank order.
  int row;
  // Used twice: as the secondary key of a tie, and after the sort to decide whether the row's
  // weight counts toward the category.
  int inCategory;
};

// The tables of one lift/gain report, made side by side.
struct CategoryTableJob
{
  // Stays null when no table could be made for the category. The job does not free it;
  // WriteCategoryRows does that when it writes the table.
  LiftGainTable* Table = nullptr;
  MersenneRandom Random; // this table's tie generator
};

} // namespace

LiftGainTable* NewLiftGainTable(int bins, int category)
{
  // Refusing a count below 1 here lets the code that fills and finishes a table divide by binCount
  // and index the last bin without a test of its own.
  if (bins <= 0)
    return nullptr;
  LiftGainTable* table = new (std::nothrow) LiftGainTable;
  if (!table)
    return nullptr;
  table->Init();
  // The zeroed memory matters: the builders add weights on to the bins, and bins that receive no
  // rows keep zeros as their figures.
  table->rows = static_cast<LiftGainRow*>(calloc(bins, sizeof(LiftGainRow)));
  if (!table->rows)
  {
    delete table;
    return nullptr;
  }
  table->binCount = bins;
  table->category = category;
  return table;
}

void DeleteLiftGainTable(LiftGainTable* table)
{
  if (!table)
    return;
  table->Free();
  delete table;
}

// Turns the raw sums of the bins into shares and lifts. With a total of 100 and a target total of
// 20, a first bin of weight 10 and target weight 6 has 0.1 of the population and 0.3 of the
// target, a lift of 3. If the second bin has weight 10 and target weight 4, its own lift is 2,
// while the cumulative shares are 0.2 and 0.5 and the cumulative lift 2.5. The total is divided by
// untested, so callers must rule out zero first.
void FinishLiftGainBins(LiftGainTable* table, double total, double targetTotal)
{
  double cumulativeWeight = 0;
  double cumulativeTarget = 0;
  double gainSum = 0;
  for (int b = 0; b < table->binCount; b++)
  {
    LiftGainRow& row = table->rows[b];
    // The running sums take in the current bin before its cumulative figures are worked out, so
    // those figures include the bin itself.
    cumulativeWeight += row.binWeight;
    cumulativeTarget += row.binTargetWeight;
    row.binTarget = targetTotal > 0 ? row.binTargetWeight / targetTotal : 0;
    row.binPopulation = row.binWeight / total;
    row.cumulativePopulation = cumulativeWeight / total;
    row.cumulativeGain = targetTotal > 0 ? cumulativeTarget / targetTotal : 0;
    row.cumulativeLift =
        row.cumulativePopulation > 0 ? row.cumulativeGain / row.cumulativePopulation : 0;
    row.binLift = row.binPopulation > 0 ? row.binTarget / row.binPopulation : 0;
    // The average is over the cumulative lifts, not the bins' own. Empty bins at the end count
    // too: by then both cumulative shares are about 1, so each adds about 1.
    gainSum += row.cumulativeLift;
  }
  table->averageGain = gainSum / table->binCount;
}

// Takes its random ties from the shared TieBreakRandom and its count from the context, and seeds
// neither. For a repeatable order the caller must reset the counter and seed the generator before
// the sort.
int CompareLiftGainBins(const void* a, const void* b, void* context, void*)
{
  const LiftGainRow* x = static_cast<const LiftGainRow*>(a);
  const LiftGainRow* y = static_cast<const LiftGainRow*>(b);
  if (x->nodeKey > y->nodeKey)
    return -1;
  if (x->nodeKey < y->nodeKey)
    return 1;
  LiftGainSortContext* sort = static_cast<LiftGainSortContext*>(context);
  return BreakTie(&sort->tieCounter, &TieBreakRandom, x->binTargetRate, y->binTargetRate);
}

// Reads categoryFlags for both rows even when their keys differ, so the context must have that
// array set. The context built in ComputeCategoryLiftGain leaves it null and serves ProbabilityKey
// only.
int CompareProbabilityRows(const void* a, const void* b, void* context, void*)
{
  LiftGainSortContext* sort = static_cast<LiftGainSortContext*>(context);
  int rowA = *static_cast<const int*>(a);
  int rowB = *static_cast<const int*>(b);
  return CompareKeys(ProbabilityKey(sort, rowA), ProbabilityKey(sort, rowB), &sort->tieCounter,
                     &TieBreakRandom, sort->categoryFlags[rowA], sort->categoryFlags[rowB]);
}

// Builds the table of one category from probabilities in three stages: collect a key and flag per
// row, sort them, then fill and finish the bins. The caller owns the result. It is null without
// rows or probabilities, with fewer than 10 rows, when memory runs out, and when the total or the
// category's weight is zero.
LiftGainTable* ProjectClass::ComputeCategoryLiftGain(double category,
                                                     const double* predictedCategories,
                                                     const double* p, int predictedCode,
                                                     double threshold, BitSet* rows, int bins,
                                                     MersenneRandom* random)
{
  if (!rows || !p)
    return nullptr;
  int n = rows->CountSetBits(0, -1);
  // This and the other early returns come before the generator is seeded, so a call that yields no
  // table leaves it untouched. WriteLiftGainReports relies on that.
  if (n <= 9)
    return nullptr;
  // Both allocations are tried before either is tested; the clean-up below copes with one of them
  // being null.
  LiftGainTable* table = NewLiftGainTable(bins, static_cast<int>(category));
  KeyedRow* keyed = static_cast<KeyedRow*>(malloc(sizeof(KeyedRow) * n));
  if (!table || !keyed)
  {
    free(keyed);
    DeleteLiftGainTable(table);
    return nullptr;
  }
  // Each row carries its key and category flag, so the sort (the rule of
  // CompareProbabilityRows) reads no other array.
  LiftGainSortContext sort = {p, nullptr, category, static_cast<double>(predictedCode), 0};
  double total = 0, targetTotal = 0;
  int predictedInCategory = 0;
  int count = 0;
  for (int r = rows->NextSetBit(-1); r >= 0 && count < n; r = rows->NextSetBit(r))
  {
    double w = GetStatisticsRowWeight(r);
    total += w;
    // The bound is tested first, so the target value is not read for a row at or beyond
    // AllocatedRows. Such a row still adds its weight to the total but counts as outside the
    // category.
    const bool inCategory = r < AllocatedRows && GetTargetValue(r) == category;
    if (inCategory)
      targetTotal += w;
    keyed[count++] = {ProbabilityKey(&sort, r), r, inCategory ? 1 : 0};
    // Without predicted categories the prediction comes from the threshold, with the codes taken
    // as 0 and 1: for predictedCode 1 and a threshold of 0.5, a probability of 0.7 predicts 1 and
    // 0.3 predicts 1 - 1 = 0.
    double predicted = predictedCategories
                           ? predictedCategories[r]
                           : (p[r] >= threshold ? predictedCode : 1 - predictedCode);
    if (predicted == category)
      predictedInCategory++;
  }
  // Either sum being zero leaves nothing to take shares of, and FinishLiftGainBins would divide by
  // the total.
  if (total == 0 || targetTotal == 0)
  {
    free(keyed);
    DeleteLiftGainTable(table);
    return nullptr;
  }
  // The shared generator is only for callers that run one at a time; the parallel loop of
  // WriteLiftGainReports hands in one per table.
  if (!random)
    random = &TieBreakRandom;
  // This local counter drives the ties; the one inside the sort context plays no part here.
  int tieCounter = 0;
  random->Seed(LiftGainSortSeed);
  HeapSortArray(keyed, n, [&](const KeyedRow& x, const KeyedRow& y) {
    return CompareKeys(x.key, y.key, &tieCounter, random, x.inCategory, y.inCategory);
  });
  // Counts rows, not weight. When the predictions put no row or all n rows in the category, the
  // bins get equal shares, so each bin's lift comes out as 1 apart from rounding.
  bool equalShares = predictedInCategory < 1 || predictedInCategory >= n;
  FillCategoryBins(
      table,
      [&](int k, double* key, double* weight, double* target) {
        // The weight is fetched again by row number because the sorted records do not carry it. A
        // row outside the category contributes weight but no category weight.
        const double w = GetStatisticsRowWeight(keyed[k].row);
        *key = keyed[k].key;
        *weight = w;
        *target = keyed[k].inCategory ? w : 0;
      },
      n, total, targetTotal, equalShares, true);
  FinishLiftGainBins(table, total, targetTotal);
  // The last bin reaches down to the lowest probability possible, so its cut-off is 0 rather than
  // the key of its last row. The index is valid because a table is never made with fewer than one
  // bin.
  table->rows[bins - 1].cutoffProbability = 0;
  table->targetProportion = targetTotal / total;
  // The raw weights have served their purpose once the shares, lifts and rates are worked out.
  // Clearing them any earlier would zero the figures FinishLiftGainBins derives from them.
  for (int b = 0; b < bins; b++)
    table->rows[b].binWeight = table->rows[b].binTargetWeight = 0;
  free(keyed);
  return table;
}

// Builds the whole table just to read one figure from it. A result of 0 also stands for the case
// where no table could be made.
double ProjectClass::ComputeAverageGain(double category, const double* predictedCategories,
                                        const double* probabilities, int predictedCode,
                                        double threshold, BitSet* rows, int bins)
{
  LiftGainTable* table = ComputeCategoryLiftGain(category, predictedCategories, probabilities,
                                                 predictedCode, threshold, rows, bins);
  if (!table)
    return 0;
  double gain = table->averageGain;
  DeleteLiftGainTable(table);
  return gain;
}

// Ranks rows by predicted category alone, so there are just two keys and most of the order comes
// from the tie rule. A negative category asks for the continuous table instead, and the generator
// passed in is not used for that.
LiftGainTable* ProjectClass::ComputeLiftGainTable(double category, const double* predicted,
                                                  BitSet* rows, int bins, MersenneRandom* random)
{
  if (category < 0)
    return ComputeContinuousLiftGain(predicted, rows, bins);
  if (!rows || !predicted)
    return nullptr;
  int n = rows->CountSetBits(0, -1);
  if (n <= 9)
    return nullptr;
  RankedRow* ranked = static_cast<RankedRow*>(calloc(n, sizeof(RankedRow)));
  if (!ranked)
    return nullptr;
  double total = 0, targetTotal = 0;
  int predictedInCategory = 0;
  int count = 0;
  for (int r = rows->NextSetBit(-1); r >= 0 && count < n; r = rows->NextSetBit(r))
  {
    RankedRow& row = ranked[count++];
    double w = GetStatisticsRowWeight(r);
    bool actual = GetTargetValue(r) == category;
    bool inCategory = predicted[r] == category;
    // Rows predicted into the category sort ahead of the rest; within each group the actual
    // category is the secondary key.
    row.key = inCategory ? 1 : 0;
    row.secondary = actual ? 1 : 0;
    row.weight = w;
    row.target = actual ? w : 0;
    total += w;
    targetTotal += row.target;
    predictedInCategory += inCategory ? 1 : 0;
  }
  LiftGainTable* table = nullptr;
  // The table is made only when both sums can be divided by. Otherwise it stays null and control
  // still reaches the single free of the ranked rows.
  if (total != 0 && targetTotal != 0)
    table = NewLiftGainTable(bins, static_cast<int>(category));
  if (table)
  {
    // The fallback here is LiftGainRandom, whereas ComputeCategoryLiftGain falls back on
    // TieBreakRandom. WriteLiftGainReports has to know which of the two a table would have used.
    SortRankedRows(ranked, n, random ? random : &LiftGainRandom);
    bool equalShares = predictedInCategory < 1 || predictedInCategory >= n;
    // A key of 1 or 0 is no probability, so no cut-offs are asked for and the bins get 0.
    FillCategoryBins(
        table,
        [ranked](int k, double* key, double* weight, double* target) {
          *key = ranked[k].key;
          *weight = ranked[k].weight;
          *target = ranked[k].target;
        },
        n, total, targetTotal, equalShares, false);
    FinishLiftGainBins(table, total, targetTotal);
    table->targetProportion = targetTotal / total;
    for (int b = 0; b < bins; b++)
      table->rows[b].binWeight = table->rows[b].binTargetWeight = 0;
  }
  free(ranked);
  return table;
}

// Ranks rows by predicted value and measures how much of the target's sum each bin collects.
// Shares need a sum of non-negative parts, so a target with negative values is shifted up first
// and the means are shifted back at the end.
LiftGainTable* ProjectClass::ComputeContinuousLiftGain(const double* predicted, BitSet* rows,
                                                       int bins)
{
  if (!rows || !predicted)
    return nullptr;
  int n = rows->CountSetBits(0, -1);
  if (n <= 9)
    return nullptr;
  RankedRow* ranked = static_cast<RankedRow*>(calloc(n, sizeof(RankedRow)));
  if (!ranked)
    return nullptr;
  double smallest = 0;
  int count = 0;
  for (int r = rows->NextSetBit(-1); r >= 0 && count < n; r = rows->NextSetBit(r))
  {
    RankedRow& row = ranked[count++];
    double y = GetTargetValue(r);
    // The count has already been raised for this row, so 1 marks the first row, whose value starts
    // the minimum whatever its sign.
    if (count == 1 || y < smallest)
      smallest = y;
    row.key = predicted[r];
    row.predicted = predicted[r];
    row.weight = GetCategoryRowWeight(r);
    row.target = y;
  }
  // With a smallest target of -4 the shift is 4, so -4 becomes 0 and 6 becomes 10. A target
  // without negative values is left as it is.
  double shift = smallest < 0 ? -smallest : 0;
  double total = 0, targetTotal = 0;
  // A second pass is needed because the shift is known only after every row has been seen.
  for (int k = 0; k < n; k++)
  {
    ranked[k].target += shift;
    ranked[k].secondary = ranked[k].target;
    total += ranked[k].weight;
    targetTotal += ranked[k].weight * ranked[k].target;
  }
  LiftGainTable* table = nullptr;
  // After the shift the target sum can still be zero, for example when every target is -4 and so
  // becomes 0; no table is made then.
  if (total != 0 && targetTotal != 0)
    table = NewLiftGainTable(bins, -1);
  if (table)
  {
    SortRankedRows(ranked, n, &LiftGainRandom);
    double share = total / bins;
    double cutoff = 0;
    int next = 0;
    for (int b = 0; b < bins; b++)
    {
      LiftGainRow& row = table->rows[b];
      double predictedSum = 0;
      // The same filling rule as in FillCategoryBins, written out here because the predicted
      // values have to be summed as well. The cut-off is the prediction of the last row taken, and
      // an empty bin repeats the previous one.
      while (next < n && row.binWeight < share)
      {
        const RankedRow& ranks = ranked[next++];
        row.binWeight += ranks.weight;
        row.binTargetWeight += ranks.weight * ranks.target;
        predictedSum += ranks.weight * ranks.predicted;
        cutoff = ranks.predicted;
      }
      row.cutoffProbability = cutoff;
      // An empty bin keeps the zeros it was allocated with as both of its means.
      if (row.binWeight > 0)
      {
        // The mean goes back to the target's own units: with a shift of 4, weight 2 and shifted
        // target weight 14 give 7 - 4 = 3. The shares, gains and lifts stay on the shifted scale.
        row.binTargetRate = row.binTargetWeight / row.binWeight - shift;
        row.meanPredicted = predictedSum / row.binWeight;
      }
    }
    FinishLiftGainBins(table, total, targetTotal);
    // For a continuous target this field holds the weighted mean of the target, again with the
    // shift taken off.
    table->targetProportion = targetTotal / total - shift;
    for (int b = 0; b < bins; b++)
      table->rows[b].binWeight = table->rows[b].binTargetWeight = 0;
  }
  free(ranked);
  return table;
}

void ProjectClass::WriteLiftGainTable(const char* title, const double* predicted, BitSet* rows,
                                      int bins)
{
  // Without a table nothing is written, not even the title.
  LiftGainTable* table = ComputeContinuousLiftGain(predicted, rows, bins);
  if (!table)
    return;
  int n = table->binCount;
  // Three values per bin, laid side by side: the second bin uses elements 3, 4 and 5. If the
  // allocation fails, the columns are printed in the default format below.
  double* values = static_cast<double*>(malloc(sizeof(double) * 3 * n));
  char format[NUMBER_FORMAT_SIZE] = "%10.4lf";
  if (values)
  {
    for (int b = 0; b < n; b++)
    {
      values[3 * b] = table->rows[b].cutoffProbability;
      values[3 * b + 1] = table->rows[b].meanPredicted;
      values[3 * b + 2] = table->rows[b].binTargetRate;
    }
    // One format is chosen from all three columns together, so that cut-offs, predicted means and
    // actual means line up and can be compared.
    ChooseCommonNumberFormat(format, values, 3 * n, 8, true, 10, false);
    free(values);
  }
  if (title)
    ReportPrintf(this, "  ---  %s  ---\n", title);
  ReportPrintf(this, "\n");
  ReportPrintf(this, " Bin     Cutoff       Mean        Mean        Cum %%     Cum %%   Cum       "
                     "%% of      %% of\n");
  ReportPrintf(this, "Index    Target     Predicted    Actual    Population  Target   Gain   "
                     "Population  Target   Lift\n");
  ReportPrintf(this, "-----  ----------  ----------  ----------  ----------  ------  ------  "
                     "----------  ------  ------\n");
  char cutoff[NUMBER_TEXT_SIZE], mean[NUMBER_TEXT_SIZE], actual[NUMBER_TEXT_SIZE];
  for (int b = 0; b < n; b++)
  {
    const LiftGainRow& row = table->rows[b];
    snprintf(cutoff, sizeof(cutoff), format, row.cutoffProbability);
    snprintf(mean, sizeof(mean), format, row.meanPredicted);
    snprintf(actual, sizeof(actual), format, row.binTargetRate);
    // The shares are stored as fractions and printed times 100, while the lifts are printed as
    // plain ratios. The column headed as cumulative gain shows cumulativeLift; cumulativeGain is
    // the cumulative percentage of the target.
    ReportPrintf(this,
                 "%4d   %10s  %10s  %10s  %8.2lf    %6.2lf  %6.2lf  %8.2lf    %6.2lf  %6.2lf\n",
                 b + 1, cutoff, mean, actual, 100 * row.cumulativePopulation,
                 100 * row.cumulativeGain, row.cumulativeLift, 100 * row.binPopulation,
                 100 * row.binTarget, row.binLift);
    XmlPrintf(this, "<bin>%d</bin><cutofftarget>%lf</cutofftarget><meanpredicted>%lf</meanpredicted>",
              b + 1, row.cutoffProbability, row.meanPredicted);
    XmlPrintf(this,
              "<actualmean>%lf</actualmean><cumulativepctofpopulation>%lf</cumulativepctofpopulation>",
              row.binTargetRate, 100 * row.cumulativePopulation);
    XmlPrintf(this,
              "<cumulativepctoftarget>%lf</cumulativepctoftarget><cumulativegain>%lf</cumulativegain>",
              100 * row.cumulativeGain, row.cumulativeLift);
    XmlPrintf(this, "<pctofpopulation>%lf</pctofpopulation><pctoftarget>%lf</pctoftarget><lift>%lf</lift>\n",
              100 * row.binPopulation, 100 * row.binTarget, row.binLift);
  }
  char number[NUMBER_TEXT_SIZE];
  FormatNumber(table->targetProportion, number, 8, 20, true);
  ReportPrintf(this, "\n   Average gain = %.3lf\n", table->averageGain);
  XmlPrintf(this, "<averagegain>%lf</averagegain>\n", table->averageGain);
  ReportPrintf(this, "   Mean value of target variable = %s\n", number);
  XmlPrintf(this, "<meantargetvalue>%lf</meantargetvalue>\n", table->targetProportion);
  DeleteLiftGainTable(table);
}

namespace
{

// The table of one category of a lift/gain report: by probability for a
// two-category target with probabilities, else by predicted category.
LiftGainTable* ComputeReportTable(ProjectClass* project, double category,
                                  const double* predictedCategories, const double* probabilities,
                                  int probabilityCategory, BitSet* rows, int bins,
                                  MersenneRandom* random)
{
  // The cut at 0.5 matters only when no predicted categories are given. A target with more than
  // two categories goes to the second branch even if probabilities are passed.
  return project->TargetCategoryCount == 2 && probabilities
             ? project->ComputeCategoryLiftGain(category, predictedCategories, probabilities,
                                                probabilityCategory, 0.5, rows, bins, random)
             : project->ComputeLiftGainTable(category, predictedCategories, rows, bins, random);
}

} // namespace

char* ProjectClass::WriteCategoryLiftGainTable(const char* title, double category,
                                               const double* predictedCategories,
                                               const double* probabilities,
                                               int probabilityCategory, BitSet* rows, int bins)
{
  // The new table is handed straight to the writer, which also frees it. The null generator
  // selects the shared one of whichever builder is used.
  WriteCategoryLiftGainRows(title, category,
                            ComputeReportTable(this, category, predictedCategories, probabilities,
                                               probabilityCategory, rows, bins, nullptr));
  // The result is always null; the table goes to the report and the XML output only.
  return nullptr;
}

namespace
{

// A made table of one category (null writes nothing), freed after: with
// cutoffColumn the bins' cut-off probabilities stand in their own column.
void WriteCategoryRows(ProjectClass* project, const char* title, double category,
                       LiftGainTable* table, bool cutoffColumn)
{
  if (!table)
    return;
  char name[160];
  project->GetTargetCategoryText(static_cast<int>(category), name, sizeof(name), false);
  XmlPrintf(project, "<targetcategory>\n");
  XmlPrintf(project, "<categoryname>%s</categoryname>\n", name);
  if (title)
    ReportPrintf(project, "\n%s\n", title);
  ReportPrintf(project, "\n");
  if (cutoffColumn)
  {
    ReportPrintf(project, " Bin      Cutoff    Class %%     Cum %%      Cum %%    Cum       %% of       "
                          "%% of\n");
    ReportPrintf(project, "Index  Probability  of bin   Population  of class   Gain   Population   "
                          "Class   Lift   \n");
    ReportPrintf(project, "-----  -----------  -------  ----------  --------  ------  ----------  "
                          "------  ------\n");
  }
  else
  {
    ReportPrintf(project, " Bin   Class %%     Cum %%      Cum %%     Cum      %% of       %% of\n");
    ReportPrintf(project, "Index  of bin   Population  of class   Gain   Population   Class   Lift   \n");
    ReportPrintf(project, "-----  -------  ----------  --------  ------  ----------  ------  ------\n");
  }
  for (int b = 0; b < table->binCount; b++)
  {
    const LiftGainRow& row = table->rows[b];
    if (cutoffColumn)
      ReportPrintf(project,
                   "%4d     %7.5lf    %7.2lf  %8.2lf    %7.2lf   %6.2lf  %8.2lf    %6.2lf  %6.2lf\n",
                   b + 1, row.cutoffProbability, 100 * row.binTargetRate,
                   100 * row.cumulativePopulation, 100 * row.cumulativeGain, row.cumulativeLift,
                   100 * row.binPopulation, 100 * row.binTarget, row.binLift);
    else
      ReportPrintf(project, "%4d   %7.2lf  %8.2lf    %7.2lf   %6.2lf  %8.2lf    %6.2lf  %6.2lf\n",
                   b + 1, 100 * row.binTargetRate, 100 * row.cumulativePopulation,
                   100 * row.cumulativeGain, row.cumulativeLift, 100 * row.binPopulation,
                   100 * row.binTarget, row.binLift);
    // The XML carries the cut-off whether or not the printed table has a column for it.
    XmlPrintf(project,
              "<bin>%d</bin><cutoffprobability>%lf</cutoffprobability><classpctofbin>%lf</classpctofbin>",
              b + 1, row.cutoffProbability, 100 * row.binTargetRate);
    XmlPrintf(project,
              "<cumulativepctofpopulation>%lf</cumulativepctofpopulation><cumulativepctofclass>%lf</cumulativepctofclass>",
              100 * row.cumulativePopulation, 100 * row.cumulativeGain);
    XmlPrintf(project, "<cumulativegain>%lf</cumulativegain><pctofpopulation>%lf</pctofpopulation>",
              row.cumulativeLift, 100 * row.binPopulation);
    XmlPrintf(project, "<pctofclass>%lf</pctofclass><lift>%lf</lift>\n", 100 * row.binTarget,
              row.binLift);
  }
  char label[160];
  project->GetTargetCategoryText(static_cast<int>(category), label, sizeof(label), true);
  ReportPrintf(project, "\n   Average gain = %.3lf\n", table->averageGain);
  ReportPrintf(project, "   Percent of cases with %s = %s:  %.2lf%%\n",
               project->TargetVariable ? project->TargetVariable->Name : "", label,
               100 * table->targetProportion);
  XmlPrintf(project, "<averagegain>%lf</averagegain><pctofcasesinclass>%lf</pctofcasesinclass>\n",
            table->averageGain, 100 * table->targetProportion);
  XmlPrintf(project, "</targetcategory>\n");
  // The writer owns the table it is given, so a caller must not use or free the pointer
  // afterwards.
  DeleteLiftGainTable(table);
}

} // namespace

// Takes over the table and frees it, and always prints the cut-off column.
void ProjectClass::WriteCategoryLiftGainRows(const char* title, double category,
                                             LiftGainTable* table)
{
  WriteCategoryRows(this, title, category, table, true);
}

void ProjectClass::WriteLiftGainReport(const char* title, const double* predicted,
                                       const double* probabilities, int probabilityCategory,
                                       BitSet* rows, bool categorical)
{
  // A single report is the general case with one request, no enclosing XML element and the cut-off
  // column switched on.
  const LiftGainReportRequest request = {title, predicted,   probabilities, probabilityCategory,
                                         rows,  categorical, nullptr,       true};
  WriteLiftGainReports(&request, 1);
}

// Works in two phases: the category tables are computed in parallel, then all output is written by
// one thread in request order, so the text does not depend on how the work was scheduled.
void ProjectClass::WriteLiftGainReports(const LiftGainReportRequest* requests, int count)
{
  bool categorical = true;
  for (int r = 0; r < count; r++)
    categorical = categorical && requests[r].Categorical;
  int* order = categorical ? GetTargetCategoryOrder(false) : nullptr;
  // The categorical tables of every report are made side by side, each with
  // a generator of its own seeded as the shared one would be; each shared
  // generator is then left as the last table's sort in report order would
  // leave it.
  const int categories = TargetCategoryCount;
  // One job for each pair of report and category. Zero jobs, or a failed allocation, leaves the
  // array null, and the tables are then made one by one in the writing loop.
  const int total = order && categories > 0 ? count * categories : 0;
  std::unique_ptr<CategoryTableJob[]> jobs(total > 0 ? new (std::nothrow) CategoryTableJob[total]
                                                     : nullptr);
  // Must keep the same condition as ComputeReportTable, since it tells which shared generator a
  // job stood in for.
  auto usesTieBreak = [&](const LiftGainReportRequest& request) {
    return categories == 2 && request.Probabilities;
  };
  if (jobs)
  {
    // The job number encodes the pair: with 3 categories, job 7 is request 2 and the category at
    // position 1 of the order. Each job writes only its own slot, so no lock is needed.
    RunParallelLoop(total, ThreadLimit(ThreadCount) - 1, [&](int j, int) {
      const LiftGainReportRequest& request = requests[j / categories];
      jobs[j].Table = ComputeReportTable(this, order[j % categories], request.Predicted,
                                         request.Probabilities, request.ProbabilityCategory,
                                         request.Rows, LiftGainBins, &jobs[j].Random);
    });
    int lastTieBreak = -1, lastLiftGain = -1;
    // Goes through the jobs in report order rather than the order they finished in. Jobs without a
    // table are passed over because they returned before seeding, so a serial run would not have
    // touched the shared generator either.
    for (int j = 0; j < total; j++)
      if (jobs[j].Table)
        (usesTieBreak(requests[j / categories]) ? lastTieBreak : lastLiftGain) = j;
    if (lastTieBreak >= 0)
      TieBreakRandom = jobs[lastTieBreak].Random;
    if (lastLiftGain >= 0)
      LiftGainRandom = jobs[lastLiftGain].Random;
  }
  for (int r = 0; r < count; r++)
  {
    const LiftGainReportRequest& request = requests[r];
    if (request.XmlElement)
      XmlPrintf(this, "<%s>\n", request.XmlElement);
    if (request.Title)
      ReportPrintf(this, "\n  ---  %s  ---\n", request.Title);
    // The title was printed just above, so null is passed to keep it from appearing twice.
    if (!request.Categorical)
      WriteLiftGainTable(nullptr, request.Predicted, request.Rows, LiftGainBins);
    else if (order)
      for (int k = 0; k < categories; k++)
      {
        char label[160];
        char heading[400];
        GetTargetCategoryText(order[k], label, sizeof(label), true);
        snprintf(heading, sizeof(heading), " Lift/Gain for %s = %s",
                 TargetVariable ? TargetVariable->Name : "", label);
        // The index reverses the split made in the parallel loop. This call also frees the table,
        // so each slot must be written exactly once. In the fallback the table is built here, just
        // before it is written.
        WriteCategoryRows(this, heading, order[k],
                          jobs ? jobs[r * categories + k].Table
                               : ComputeReportTable(this, order[k], request.Predicted,
                                                    request.Probabilities,
                                                    request.ProbabilityCategory, request.Rows,
                                                    LiftGainBins, nullptr),
                          request.CutoffColumn);
      }
    if (request.XmlElement)
      XmlPrintf(this, "</%s>\n", request.XmlElement);
  }
  // The order array belongs to this function once fetched; when it was never fetched, freeing null
  // does nothing.
  free(order);
}
