// Threshold tables, the area under the ROC curve and the choice of the
// probability threshold of a two-category classifier.
#include <cmath>
#include <cstdlib>

#include "foundation/HeapSort.h"
#include "foundation/MersenneRandom.h"
#include "foundation/NumberFormat.h"
#include "project/ProjectClass.h"
#include "project/ResultTables.h"

namespace
{

// Sample limits of the tables and of the area.
const int ProbabilityRowLimit = 10000;
// The two smaller limits apply where PredictRow has to run for each sampled row. Stored
// probabilities use the larger one.
const int PredictedTableRowLimit = 3000;
const int PredictedAreaRowLimit = 2000;
// Gives 51 rows, from 0 to 1, in a stepped table.
const double ThresholdStep = 0.02;

// One input row of a table before the sort: the probability in `threshold`,
// the row's weight in `groupWeight` and 1 for a positive row in
// `truePositive`.
struct InputRows
{
  ThresholdRow* rows; // input rows (malloc), n of them
  int count;          // rows kept (those with a probability)
  double total;       // total weight
  double positive;    // weight of the positive rows
  double negative;    // weight of the other rows
};

// Collects the rows of the set that have a probability into records sorted
// by probability, highest first. `offset` free records are left in front.
bool CollectRows(ProjectClass* project, double category, const double* p, bool forCategory,
                 BitSet* rows, int offset, int extra, InputRows* in)
{
  // Counts the whole set, including rows without a probability, so the buffer may be larger than
  // needed but never too small.
  int n = rows->CountSetBits(0, -1);
  in->count = 0;
  in->total = in->positive = in->negative = 0;
  // Zeroed memory keeps the free records at the front and back clean until the caller fills them.
  in->rows = static_cast<ThresholdRow*>(calloc(n + offset + extra, sizeof(ThresholdRow)));
  // The sort moves small records (the rule of CompareThresholdRows on the
  // threshold alone), which then fill the rows in their order.
  struct SortedRow
  {
    double threshold;
    double weight;
    int row;
    int positive;
  };
  // At least one record is requested, because malloc(0) may return null and would look like a
  // failure here.
  SortedRow* sorted = static_cast<SortedRow*>(malloc(sizeof(SortedRow) * (n > 0 ? n : 1)));
  if (!in->rows || !sorted)
  {
    free(sorted);
    free(in->rows);
    in->rows = nullptr;
    return false;
  }
  int count = 0;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    // The test has to come before the complement below, since 1 - p would hide the missing value
    // code. Skipped rows add nothing to the weights either.
    if (p[r] == project->MissingValueCode)
      continue;
    double w = project->GetStatisticsRowWeight(r);
    bool positive = project->GetTargetValue(r) == category;
    // When p belongs to the other of two categories the complement is stored, so 0.3 becomes 0.7
    // and high values favour the wanted category in both cases.
    sorted[count++] = {forCategory ? p[r] : 1.0 - p[r], w, r, positive ? 1 : 0};
    in->total += w;
    (positive ? in->positive : in->negative) += w;
  }
  // Equal probabilities compare as equal. Their order does not change the sums, because the
  // callers add a tied group as a whole before they use it.
  HeapSortArray(sorted, count, [](const SortedRow& a, const SortedRow& b) {
    return a.threshold > b.threshold ? -1 : (a.threshold < b.threshold ? 1 : 0);
  });
  for (int k = 0; k < count; k++)
  {
    ThresholdRow& row = in->rows[offset + k];
    row.rowNumber = sorted[k].row;
    row.threshold = sorted[k].threshold;
    row.groupWeight = sorted[k].weight;
    row.truePositive = sorted[k].positive ? 1.0 : 0.0;
  }
  in->count = count;
  free(sorted);
  return true;
}

// Fills the figures of a written row from the running sums.
void FillRow(ThresholdRow& row, double tp, double fp, double above, double W, double P,
             double N, double ownFactor, double otherFactor)
{
  // Worked example with P = 40, N = 60, W = 100, tp = 30, fp = 10 and above = 40:
  // predictedPositive is 0.4, error (10 + 10) / 100 = 0.2, impurity 10 / 40 = 0.25, loss 10 / 40 =
  // 0.25, otherLoss 10 / 60 = 0.167 and lift 0.75 / 0.4 = 1.875. W, P and N must not be zero.
  row.predictedPositive = above / W;
  row.truePositive = tp;
  row.falsePositive = fp;
  row.trueNegative = N - fp;
  row.falseNegative = P - tp;
  row.truePositiveRate = tp / P;
  row.falsePositiveRate = fp / N;
  row.trueNegativeRate = (N - fp) / N;
  row.falseNegativeRate = (P - tp) / P;
  row.error = (fp + P - tp) / W;
  // A false positive costs the factor of the other categories and a missed positive the factor of
  // the table's own category. With factors of 1 each this equals the plain error.
  row.weightedError = (fp * otherFactor + (P - tp) * ownFactor) / W;
  row.impurity = fp > 0 ? fp / above : 0;
  row.loss = (P - tp) / P;
  row.otherLoss = fp / N;
  row.geometricMean = sqrt((1 - row.otherLoss) * (1 - row.loss));
  row.lift = row.predictedPositive > 0 ? row.truePositiveRate / row.predictedPositive : 0;
}

// Chooses among the inner rows the one whose figure is lowest, where a row
// within 0.0001 of the best replaces it when its threshold is closer to 0.5.
double FindMinimumThreshold(const ThresholdTable* table, double (*figure)(const ThresholdRow&))
{
  if (!table || table->rowCount < 2)
    return 0.5;
  int best = 1;
  // The first row, where nothing is predicted positive, and the last row stay out of the
  // comparison. With three rows the loop does not run and row 1 is the answer.
  for (int i = 2; i <= table->rowCount - 2; i++)
  {
    double value = figure(table->rows[i]);
    double bestValue = figure(table->rows[best]);
    // A gain must reach 0.0001 to count by itself. With an error of 0.2000 at 0.80 and 0.20005 at
    // 0.55, the second row wins through the tie rule below.
    if (value <= bestValue - 0.0001)
      best = i;
    else if (fabs(value - bestValue) < 0.0001 &&
             fabs(table->rows[i].threshold - 0.5) < fabs(table->rows[best].threshold - 0.5))
      best = i;
  }
  return table->rows[best].threshold;
}

double ErrorOf(const ThresholdRow& row) { return row.error; }
double WeightedErrorOf(const ThresholdRow& row) { return row.weightedError; }
// Averages the two loss rates, so the sizes of the categories do not matter: 0.2 and 0.4 give 0.3.
double MeanErrorOf(const ThresholdRow& row) { return (row.loss + row.otherLoss) / 2; }

} // namespace

// Turns the sorted input rows into table rows within the same buffer, one for each distinct
// probability, with thresholds descending from 1.0. Each row describes the input strictly above
// its threshold. The result belongs to the caller; null means missing arguments, fewer than two
// usable rows or no memory.
ThresholdTable* ProjectClass::BuildThresholdTable(double category, const double* p,
                                                  bool probabilitiesAreForCategory, BitSet* rows)
{
  if (!p || !rows)
    return nullptr;
  InputRows in;
  // One record in front takes the opening row and one at the end the closing row, so even input
  // with no ties fits: n distinct probabilities need at most n + 2 rows.
  if (!CollectRows(this, category, p, probabilitiesAreForCategory, rows, 1, 1, &in))
    return nullptr;
  if (in.count < 2)
  {
    free(in.rows);
    return nullptr;
  }
  ThresholdTable* table = new (std::nothrow) ThresholdTable;
  if (!table)
  {
    free(in.rows);
    return nullptr;
  }
  table->Init();
  ComputeCategoryWeights();
  // A total of zero is replaced by 1 so that the divisions in FillRow stay defined.
  double W = in.total > 0 ? in.total : 1;
  double P = in.positive > 0 ? in.positive : 1;
  double N = in.negative > 0 ? in.negative : 1;
  int own = static_cast<int>(category);
  // The factors of all other categories are added up: with own factor 1 and others of 0.8 and 1.2,
  // otherFactor becomes 2.0. Without factors each category counts as 1.
  double ownFactor = 1;
  double otherFactor = 0;
  for (int c = 0; c < TargetCategoryCount; c++)
  {
    double factor = CategoryWeightFactors ? CategoryWeightFactors[c] : 1.0;
    if (c == own)
      ownFactor = factor;
    else
      otherFactor += factor;
  }
  table->category = own;
  table->positiveWeight = P;
  table->negativeWeight = N;

  ThresholdRow* out = in.rows;
  ThresholdRow& first = out[0];
  // The opening row stands for threshold 1.0 with nothing above it, so its loss is 1. Row number
  // -1 marks that it comes from no input row.
  first.rowNumber = -1;
  first.groupWeight = 1;
  first.threshold = 1.0;
  FillRow(first, 0, 0, 0, W, P, N, ownFactor, otherFactor);
  first.impurity = 0;
  first.lift = 0;
  first.otherLoss = 0;
  first.geometricMean = 0;

  double tp = 0, fp = 0, above = 0, group = 0, tpBefore = 0, fpBefore = 0, area = 0;
  double previous = 1.0;
  int written = 1;
  for (int j = 1; j <= in.count; j++)
  {
    // Copied by value because the row written below may occupy this very slot. The write position
    // never passes j, so input still to be read is not overwritten.
    ThresholdRow input = out[j];
    double w = input.groupWeight;
    bool positive = input.truePositive > 0;
    // A new probability closes the group before it. The row is written before the current weight
    // is added, which is why its figures leave out input equal to the threshold. Input at exactly
    // 1.0 matches the starting value and writes no row of its own.
    if (input.threshold != previous)
    {
      ThresholdRow& row = out[written++];
      row = ThresholdRow();
      row.rowNumber = input.rowNumber;
      row.threshold = input.threshold;
      row.groupWeight = group != 0 ? group : 1;
      group = 0;
      FillRow(row, tp, fp, above, W, P, N, ownFactor, otherFactor);
      // Adds the trapezoid between two points of the curve, in weights rather than rates. A tied
      // positive and negative thus earn half credit.
      area += fabs(fp - fpBefore) * (tp + tpBefore) / 2;
      tpBefore = tp;
      fpBefore = fp;
      previous = input.threshold;
    }
    above += w;
    group += w;
    (positive ? tp : fp) += w;
  }
  // The last group has no row that includes it yet. Unless a row at 0 already exists, a closing
  // row is added in which everything is predicted positive and all negatives are errors.
  if (out[written - 1].threshold > 0)
  {
    ThresholdRow& row = out[written++];
    row = ThresholdRow();
    row.groupWeight = 1;
    row.predictedPositive = 1;
    row.truePositive = P;
    row.falsePositive = N;
    row.truePositiveRate = 1;
    row.falsePositiveRate = 1;
    row.error = N / W;
    row.weightedError = N * otherFactor / W;
    row.impurity = N / W;
    row.lift = 1;
    row.otherLoss = 1;
  }
  // The loop stops before the last group is added to the area, so its trapezoid follows here.
  // Dividing by tp * fp scales the area to 0..1. With one category absent the area is not set
  // here.
  if (tp > 0 && fp > 0)
    table->areaUnderRoc = (area + fabs(fp - fpBefore) * (tp + tpBefore) / 2) / (tp * fp);
  table->rows = out;
  table->rowCount = written;
  return table;
}

// Computes the same area as BuildThresholdTable without keeping a table. Returns 0 if there are
// fewer than two usable rows or only one of the two groups has weight.
double ProjectClass::ComputeRocAreaOfRows(double category, const double* p,
                                          bool probabilitiesAreForCategory, BitSet* rows)
{
  if (!p || !rows)
    return 0;
  InputRows in;
  if (!CollectRows(this, category, p, probabilitiesAreForCategory, rows, 0, 0, &in))
    return 0;
  double tp = 0, fp = 0, tpBefore = 0, fpBefore = 0, area = 0;
  double previous = 1.0;
  for (int j = 0; j < in.count; j++)
  {
    const ThresholdRow& row = in.rows[j];
    if (row.threshold != previous)
    {
      // Positives at 0.9 and 0.4 with negatives at 0.6 and 0.2, all of weight 1, add 1 at the step
      // to 0.4 and 2 after the loop. The result is 3 / (2 * 2) = 0.75.
      area += fabs(fp - fpBefore) * (tp + tpBefore) / 2;
      tpBefore = tp;
      fpBefore = fp;
      previous = row.threshold;
    }
    (row.truePositive > 0 ? tp : fp) += row.groupWeight;
  }
  int count = in.count;
  free(in.rows);
  if (count < 2 || tp <= 0 || fp <= 0)
    return 0;
  return (area + fabs(fp - fpBefore) * (tp + tpBefore) / 2) / (tp * fp);
}

// Clears bits in the set it is given, so callers who need the full set must pass a copy. A set
// within the limit is left untouched.
void ProjectClass::ThinRowSet(BitSet* rows, int limit)
{
  int k = rows->CountSetBits(0, -1);
  if (limit >= k)
    return;
  MersenneRandom random(43);
  // The seed depends only on SeedSubsetRows, which makes repeated calls on the same rows draw the
  // same sample.
  random.Seed(static_cast<uint32_t>(SeedSubsetRows + 13));
  // Each row is kept with this chance, so the limit is met only on average: 40000 rows and a limit
  // of 10000 give 0.25 and roughly 10000 rows.
  double q = static_cast<double>(limit) / k;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
    if (random.NextDouble() > q)
      rows->ClearRange(r, r);
}

namespace
{

// The probabilities of `category` for the rows of a thinned copy of rows,
// chosen as the threshold table and the area take them; the table or area
// is then made by `make`.
template <class Result, class Make>
Result WithCategoryProbabilities(ProjectClass* project, int category, int focusCategory,
                                 const double* focus, BitSet* rows, int predictedLimit,
                                 Result none, Make make)
{
  if (!focus || !rows)
    return none;
  // Thinning works on this copy and leaves the caller's set whole.
  BitSet sample(*rows);
  // The stored focus probabilities suffice for the focus category, and with two categories also
  // for the other one, whose values are the complements. The flag passed to make tells CollectRows
  // which case applies.
  if (category == focusCategory || project->TargetCategoryCount == 2)
  {
    project->ThinRowSet(&sample, ProbabilityRowLimit);
    return make(focus, category == focusCategory, &sample);
  }
  project->ThinRowSet(&sample, predictedLimit);
  int n = project->AllocatedRows > 0 ? project->AllocatedRows : 1;
  double* own = static_cast<double*>(malloc(sizeof(double) * n));
  double* probabilities =
      static_cast<double*>(malloc(sizeof(double) * (project->TargetCategoryCount + 1)));
  if (!own || !probabilities)
  {
    free(own);
    free(probabilities);
    return none;
  }
  // Rows that are not sampled or cannot be predicted keep the missing value code, and CollectRows
  // then skips them.
  for (int r = 0; r < n; r++)
    own[r] = project->MissingValueCode;
  for (int r = sample.NextSetBit(-1); r >= 0 && r < n; r = sample.NextSetBit(r))
    if (project->PredictRow(r, nullptr, probabilities) != project->MissingValueCode)
      own[r] = probabilities[category];
  // The array can be freed right after this call, because CollectRows copies the probabilities it
  // needs.
  Result result = make(own, true, &sample);
  free(own);
  free(probabilities);
  return result;
}

} // namespace

ThresholdTable* ProjectClass::ComputeThresholdTable(int category, int focusCategory,
                                                    const double* focus, BitSet* rows)
{
  return WithCategoryProbabilities<ThresholdTable*>(
      this, category, focusCategory, focus, rows, PredictedTableRowLimit, nullptr,
      [&](const double* p, bool forCategory, BitSet* sample) {
        return BuildThresholdTable(category, p, forCategory, sample);
      });
}

double ProjectClass::ComputeAreaUnderRoc(int category, int focusCategory, const double* focus,
                                         BitSet* rows)
{
  return WithCategoryProbabilities<double>(
      this, category, focusCategory, focus, rows, PredictedAreaRowLimit, 0.0,
      [&](const double* p, bool forCategory, BitSet* sample) {
        return ComputeRocAreaOfRows(category, p, forCategory, sample);
      });
}

// Resamples the raw table at even thresholds, rising from 0 to 1, by linear interpolation. The
// caller owns the result, and the raw table is released on every path that obtained one.
ThresholdTable* ProjectClass::ComputeSteppedThresholdTable(int category, int focusCategory,
                                                           const double* focus, BitSet* rows)
{
  if (!rows)
    return nullptr;
  ThresholdTable* raw = ComputeThresholdTable(category, focusCategory, focus, rows);
  if (!raw)
    return nullptr;
  // The small excess keeps the cast from dropping the last row if the quotient falls just short of
  // a whole number: 50 + 1.000001 becomes 51.
  int count = static_cast<int>(1.0 / ThresholdStep + 1.000001);
  ThresholdTable* table = new (std::nothrow) ThresholdTable;
  ThresholdRow* stepped =
      static_cast<ThresholdRow*>(calloc(count, sizeof(ThresholdRow)));
  if (!table || !stepped)
  {
    delete table;
    free(stepped);
    raw->Free();
    delete raw;
    return nullptr;
  }
  table->Init();
  table->areaUnderRoc = raw->areaUnderRoc;
  const ThresholdRow* R = raw->rows;
  double s = 0;
  for (int k = 0; k < count; k++)
  {
    if (k > 0)
      s += ThresholdStep;
    int i = 0;
    // Finds the neighbouring raw rows that enclose s; raw thresholds descend, so R[i] is the upper
    // one. The tolerance absorbs the rounding that builds up in s. The bound keeps i + 1 inside
    // the table, which has at least two rows.
    while (i < raw->rowCount - 2 &&
           !(R[i].threshold >= s - 1e-10 && R[i + 1].threshold <= s + 1e-10))
      i++;
    double span = R[i].threshold - R[i + 1].threshold;
    // d is the way from the upper row to the lower one: between 0.60 and 0.55, s = 0.58 gives 0.02
    // / 0.05 = 0.4. A span of zero is replaced by 1 to avoid dividing by it.
    double d = (R[i].threshold - s) / (span > 0 ? span : 1);
    d = d < 0 ? 0 : (d > 1 ? 1 : d);
    // Only the shares and rates are interpolated. The weights of the four outcomes, the group
    // weight and the row number remain zero from calloc.
    ThresholdRow& row = stepped[k];
    const ThresholdRow& a = R[i];
    const ThresholdRow& b = R[i + 1];
    row.threshold = s;
    row.predictedPositive = a.predictedPositive + d * (b.predictedPositive - a.predictedPositive);
    row.truePositiveRate = a.truePositiveRate + d * (b.truePositiveRate - a.truePositiveRate);
    row.falsePositiveRate = a.falsePositiveRate + d * (b.falsePositiveRate - a.falsePositiveRate);
    row.error = a.error + d * (b.error - a.error);
    row.weightedError = a.weightedError + d * (b.weightedError - a.weightedError);
    row.impurity = a.impurity + d * (b.impurity - a.impurity);
    row.loss = a.loss + d * (b.loss - a.loss);
    row.lift = a.lift + d * (b.lift - a.lift);
    row.otherLoss = a.otherLoss + d * (b.otherLoss - a.otherLoss);
    row.geometricMean = a.geometricMean + d * (b.geometricMean - a.geometricMean);
  }
  table->rows = stepped;
  table->rowCount = count;
  raw->Free();
  delete raw;
  return table;
}

double FindMinErrorThreshold(const ThresholdTable* table)
{
  return FindMinimumThreshold(table, ErrorOf);
}

double FindMinWeightedErrorThreshold(const ThresholdTable* table)
{
  return FindMinimumThreshold(table, WeightedErrorOf);
}

double FindMinMeanErrorThreshold(const ThresholdTable* table)
{
  return FindMinimumThreshold(table, MeanErrorOf);
}

// Looks for the inner row where the two losses are closest, then moves towards the neighbour with
// the lower error. On equal differences the earlier row, with the higher threshold, stays.
double FindBalancedThreshold(const ThresholdTable* table)
{
  if (!table || table->rowCount < 2)
    return 0.5;
  const ThresholdRow* rows = table->rows;
  int best = 1;
  for (int i = 2; i <= table->rowCount - 2; i++)
    if (fabs(rows[i].loss - rows[i].otherLoss) < fabs(rows[best].loss - rows[best].otherLoss))
      best = i;
  // best is at least 1, so with this test both neighbours exist.
  if (best < table->rowCount - 1)
  {
    // With thresholds 0.62, 0.50 and 0.44 and the lower neighbour error at 0.62, the result is
    // (0.50 + 0.62) / 2 = 0.56.
    if (rows[best - 1].error < rows[best + 1].error)
      return (rows[best].threshold + rows[best - 1].threshold) / 2;
    if (rows[best + 1].error < rows[best - 1].error)
      return (rows[best].threshold + rows[best + 1].threshold) / 2;
  }
  // Reached when the neighbours have equal errors or best is the last row. The value lies just
  // under the row's threshold, so it can be negative.
  return rows[best].threshold - 0.000001;
}

// Chooses the threshold by method and stores it in the project. If no table can be built it
// returns 0.5 and leaves the stored thresholds unchanged.
double ProjectClass::ComputeProbabilityThreshold(int method, int category, const double* p,
                                                 BitSet* rows)
{
  // Passing category as the focus category too makes p count as the probabilities of category
  // itself, with no complement taken.
  ThresholdTable* table = ComputeThresholdTable(category, category, p, rows);
  if (!table)
    return 0.5;
  // A method other than 4, 5 or 6 keeps the current threshold, subject to the rounding and range
  // check below.
  double t = ProbabilityThreshold;
  if (method == 4)
    t = FindMinErrorThreshold(table);
  else if (method == 5)
    t = FindMinWeightedErrorThreshold(table);
  else if (method == 6)
  {
    t = FindBalancedThreshold(table);
    if (t == 0)
      t = FindMinWeightedErrorThreshold(table);
  }
  table->Free();
  delete table;
  t = RoundToDecimals(t, 7);
  // Comes after the rounding, so a tiny positive value that rounds to 0 is replaced as well.
  if (t <= 0)
    t = 0.5;
  ProbabilityThreshold = t;
  // Expresses the threshold for category 0: if the focus category is 1 and t is 0.35, this becomes
  // 0.65.
  FirstCategoryThreshold = FocusCategory != 0 ? 1 - t : t;
  return t;
}
