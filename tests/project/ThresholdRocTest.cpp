/*
 * Checks the threshold table of a two-category target, the ROC area, the criteria that pick a
 * threshold from the table, and the thinning of row sets. ScoredRows turns targets, probabilities
 * and weights into a project and builds raw tables from it. MakeTable instead fills tables by
 * hand, so the criteria can be tested on chosen errors and losses. A raw table runs from threshold
 * 1.0 downwards, and each row counts the data rows whose probability lies strictly above its
 * threshold. Most expected figures can be worked out from four rows; one test compares with
 * reference figures from scikit-learn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "TableTestSupport.h"

namespace
{

// A two-category project with the given targets, probabilities of category
// 1 and weights.
struct ScoredRows
{
  // Targets are category indexes, 0 for "No" and 1 for "Yes". Without weights each row keeps the
  // 1.0 that TableProject gave it.
  ScoredRows(const std::vector<int>& targets, const std::vector<double>& p,
             const std::vector<double>& weights = {})
      : data(static_cast<int>(targets.size()), {"No", "Yes"}), probabilities(p)
  {
    for (size_t r = 0; r < targets.size(); r++)
    {
      data.SetTarget(static_cast<int>(r), targets[r]);
      if (!weights.empty())
        data.SetWeight(static_cast<int>(r), weights[r]);
    }
    // Makes "Yes" the positive category, the one the true and false positives refer to.
    data.project.FocusCategory = 1;
  }

  ThresholdTable* Table()
  {
    // The flag says that the probabilities belong to category 1 itself. The caller owns the table
    // and releases it with DeleteTable; the result can be null.
    return data.project.BuildThresholdTable(1, probabilities.data(), true, &data.all);
  }

  TableProject data;
  std::vector<double> probabilities;
};

void DeleteTable(ThresholdTable* table)
{
  // Free releases the rows inside the table and delete the table itself, so both are needed. Null
  // is accepted.
  if (table)
    table->Free();
  delete table;
}

// A raw table of the given thresholds and errors (other figures 0).
ThresholdTable MakeTable(const std::vector<double>& thresholds, const std::vector<double>& errors,
                         const std::vector<double>& losses = {},
                         const std::vector<double>& otherLosses = {})
{
  ThresholdTable table;
  table.Init();
  table.rowCount = static_cast<int>(thresholds.size());
  table.rows = static_cast<ThresholdRow*>(calloc(table.rowCount, sizeof(ThresholdRow)));
  for (int i = 0; i < table.rowCount; i++)
  {
    table.rows[i].threshold = thresholds[i];
    table.rows[i].error = errors[i];
    // Both error figures get the same value, so one list of errors can serve the plain and the
    // weighted criterion.
    table.rows[i].weightedError = errors[i];
    if (!losses.empty())
    {
      table.rows[i].loss = losses[i];
      table.rows[i].otherLoss = otherLosses[i];
    }
  }
  // The rows are still allocated here; each caller releases them with Free.
  return table;
}

} // namespace

TEST(ThresholdTableTest, FourRowsGiveOneRowPerProbabilityAndTheArea)
{
  ScoredRows rows({1, 0, 1, 0}, {0.9, 0.8, 0.7, 0.2});
  ThresholdTable* table = rows.Table();
  ASSERT_NE(table, nullptr);
  // Four distinct probabilities give four rows, plus an opening row at 1.0 and a closing row at
  // 0.0.
  ASSERT_EQ(table->rowCount, 6);
  double thresholds[6] = {1.0, 0.9, 0.8, 0.7, 0.2, 0.0};
  // At 0.7 the rows at 0.9 (Yes) and 0.8 (No) lie above, which gives one true and one false
  // positive. The row at 0.7 itself first counts at the next threshold, 0.2.
  double tp[6] = {0, 0, 1, 1, 2, 2};
  double fp[6] = {0, 0, 0, 1, 1, 2};
  // Index of the data row a threshold came from. The opening row has -1 and the closing row 0, so
  // a 0 alone does not identify data row 0.
  int rowNumbers[6] = {-1, 0, 1, 2, 3, 0};
  for (int i = 0; i < 6; i++)
  {
    const ThresholdRow& row = table->rows[i];
    EXPECT_EQ(row.threshold, thresholds[i]) << i;
    EXPECT_EQ(row.truePositive, tp[i]) << i;
    EXPECT_EQ(row.falsePositive, fp[i]) << i;
    EXPECT_EQ(row.trueNegative, 2 - fp[i]) << i;
    EXPECT_EQ(row.falseNegative, 2 - tp[i]) << i;
    EXPECT_EQ(row.rowNumber, rowNumbers[i]) << i;
  }
  const ThresholdRow& at07 = table->rows[3];
  EXPECT_DOUBLE_EQ(at07.predictedPositive, 0.5);
  // One false positive and one missed "Yes" make 2 errors in 4 rows.
  EXPECT_DOUBLE_EQ(at07.error, 0.5);
  EXPECT_DOUBLE_EQ(at07.impurity, 0.5);
  // Half of the rows are predicted positive and hold half of the "Yes" rows, no better than
  // chance.
  EXPECT_DOUBLE_EQ(at07.lift, 1.0);
  EXPECT_DOUBLE_EQ(at07.geometricMean, 0.5);
  // No row lies above 0.9, so every "Yes" is missed.
  EXPECT_DOUBLE_EQ(table->rows[1].loss, 1.0);
  EXPECT_DOUBLE_EQ(table->rows[5].impurity, 0.5);
  // Of the four pairs of a "Yes" and a "No" row, three rank the "Yes" higher; only 0.7 against 0.8
  // is the wrong way round. 3 / 4 = 0.75.
  EXPECT_DOUBLE_EQ(table->areaUnderRoc, 0.75);
  EXPECT_DOUBLE_EQ(rows.data.project.ComputeRocAreaOfRows(1, rows.probabilities.data(), true,
                                                          &rows.data.all),
                   0.75);

  // The same rows given as probabilities of the other category.
  std::vector<double> other;
  for (double p : rows.probabilities)
    other.push_back(1 - p);
  ThresholdTable* mirrored =
      rows.data.project.BuildThresholdTable(1, other.data(), false, &rows.data.all);
  ASSERT_NE(mirrored, nullptr);
  EXPECT_EQ(mirrored->rowCount, 6);
  EXPECT_DOUBLE_EQ(mirrored->areaUnderRoc, 0.75);
  DeleteTable(mirrored);
  DeleteTable(table);
}

TEST(ThresholdTableTest, TiesAndCertainRowsOpenNoRowsOfTheirOwn)
{
  ScoredRows equal({1, 0, 0, 1, 0}, {0.4, 0.4, 0.4, 0.4, 0.4});
  ThresholdTable* table = equal.Table();
  ASSERT_NE(table, nullptr);
  // Five tied rows share one threshold between the two end rows. Ranking cannot tell the
  // categories apart, hence the area of 0.5.
  ASSERT_EQ(table->rowCount, 3);
  EXPECT_EQ(table->rows[1].threshold, 0.4);
  EXPECT_EQ(table->rows[2].threshold, 0.0);
  EXPECT_DOUBLE_EQ(table->areaUnderRoc, 0.5);
  DeleteTable(table);

  ScoredRows certain({1, 0, 1}, {1.0, 1.0, 0.3});
  table = certain.Table();
  ASSERT_NE(table, nullptr);
  // Rows with probability 1.0 fall together with the opening row, so only 0.3 adds a threshold.
  // Both certain rows lie above it, one "Yes" and one "No".
  ASSERT_EQ(table->rowCount, 3);
  EXPECT_EQ(table->rows[1].threshold, 0.3);
  EXPECT_EQ(table->rows[1].truePositive, 1);
  EXPECT_EQ(table->rows[1].falsePositive, 1);
  DeleteTable(table);

  ScoredRows single({1}, {0.5});
  // A single row, and so a single category, gives no table at all.
  EXPECT_EQ(single.Table(), nullptr);
}

TEST(ThresholdTableTest, RowsWithoutProbabilityAreLeftOutOfTableAndArea)
{
  const double missing = DefaultMissingValueCode;
  // Rows 1 and 4, a "No" and a "Yes", carry the missing value code instead of a probability. The
  // code must not be sorted in as if it were a score.
  ScoredRows rows({1, 0, 1, 0, 1, 0}, {0.9, missing, 0.8, 0.7, missing, 0.2});
  ThresholdTable* table = rows.Table();
  ASSERT_NE(table, nullptr);
  // The same data with those two rows taken out by hand; every compared figure has to match.
  ScoredRows kept({1, 1, 0, 0}, {0.9, 0.8, 0.7, 0.2});
  ThresholdTable* expected = kept.Table();
  ASSERT_EQ(table->rowCount, expected->rowCount);
  for (int i = 0; i < table->rowCount; i++)
  {
    EXPECT_EQ(table->rows[i].threshold, expected->rows[i].threshold);
    EXPECT_EQ(table->rows[i].truePositive, expected->rows[i].truePositive);
    EXPECT_EQ(table->rows[i].falsePositive, expected->rows[i].falsePositive);
    EXPECT_EQ(table->rows[i].error, expected->rows[i].error);
  }
  EXPECT_DOUBLE_EQ(table->areaUnderRoc, rows.data.project.ComputeRocAreaOfRows(
                                            1, rows.probabilities.data(), true, &rows.data.all));
  // Among the rows left, both "Yes" rows rank above both "No" rows.
  EXPECT_DOUBLE_EQ(table->areaUnderRoc, 1.0);
  DeleteTable(table);
  DeleteTable(expected);
}

// Weighted rows with tied probabilities; reference figures from
// scikit-learn (fixtures/STATISTICS-FIXTURES.md).
TEST(ThresholdTableTest, AreaAndRocPointsAgreeWithScikitLearn)
{
  std::vector<int> targets;
  std::vector<double> p, w;
  for (const std::string& line : ReadFixtureLines("binary_weighted.txt"))
  {
    std::istringstream in(line);
    // The predicted category is read only to reach the columns behind it.
    int actual, predicted;
    double probability, weight;
    in >> actual >> predicted >> probability >> weight;
    targets.push_back(actual);
    p.push_back(probability);
    w.push_back(weight);
  }
  // Also catches a fixture that could not be opened, which would give no lines.
  ASSERT_EQ(targets.size(), 40u);
  std::vector<std::string> reference = ReadFixtureLines("binary_weighted_sklearn.txt");
  // A missing key gives an empty list, and at() then throws instead of reading past its end.
  double auc = FixtureFigures(reference, "auc").at(0);
  ScoredRows rows(targets, p, w);
  ThresholdTable* table = rows.Table();
  ASSERT_NE(table, nullptr);
  EXPECT_NEAR(table->areaUnderRoc, auc, 1e-10);
  EXPECT_NEAR(rows.data.project.ComputeRocAreaOfRows(1, p.data(), true, &rows.data.all), auc,
              1e-10);
  // The area is computed by three separate functions, and all of them have to agree with the
  // reference.
  EXPECT_NEAR(rows.data.project.ComputeAreaUnderRoc(1, 1, p.data(), &rows.data.all), auc, 1e-10);

  // The curve: our row k (k >= 2) counts the rows above its probability,
  // which is the point of the previous distinct probability.
  int points = static_cast<int>(FixtureFigures(reference, "rocpoints").at(0));
  std::vector<std::pair<double, double>> curve;
  bool inPoints = false;
  for (const std::string& line : reference)
  {
    // True only when the line begins with the key. The coordinates are on the lines after it, one
    // point each.
    if (line.rfind("rocpoints", 0) == 0)
    {
      inPoints = true;
      continue;
    }
    if (inPoints)
    {
      std::istringstream in(line);
      double x, y;
      in >> x >> y;
      curve.push_back({x, y});
    }
  }
  ASSERT_EQ(static_cast<int>(curve.size()), points);
  // The fixture holds a probability of 0: the table's last row is that
  // row's, with every other row above it, and no closing row follows, so
  // scikit-learn's final point (every row positive) has no row here.
  ASSERT_EQ(table->rows[table->rowCount - 1].threshold, 0.0);
  ASSERT_EQ(table->rowCount - 2, points - 2);
  // Table row k pairs with curve point k - 1. Rows 0 and 1 have nothing above them and both stand
  // for the curve's origin, so the comparison starts at row 2 with point 1.
  for (int k = 2; k < table->rowCount; k++)
  {
    EXPECT_NEAR(table->rows[k].falsePositiveRate, curve[k - 1].first, 1e-10) << k;
    EXPECT_NEAR(table->rows[k].truePositiveRate, curve[k - 1].second, 1e-10) << k;
  }
  DeleteTable(table);
}

TEST(ThresholdTableTest, SteppedTableInterpolatesAtFixedSteps)
{
  ScoredRows rows({1, 0, 1, 0}, {0.9, 0.8, 0.7, 0.2});
  ThresholdTable* stepped =
      rows.data.project.ComputeSteppedThresholdTable(1, 1, rows.probabilities.data(),
                                                     &rows.data.all);
  ASSERT_NE(stepped, nullptr);
  // Steps of 0.02 from 0 to 1 give 51 rows. They ascend, the opposite order of the raw table, so
  // row 38 is 38 * 0.02 = 0.76.
  ASSERT_EQ(stepped->rowCount, 51);
  EXPECT_DOUBLE_EQ(stepped->areaUnderRoc, 0.75);
  EXPECT_EQ(stepped->category, 0);
  EXPECT_EQ(stepped->rows[0].threshold, 0.0);
  EXPECT_NEAR(stepped->rows[50].threshold, 1.0, 1e-9);
  EXPECT_DOUBLE_EQ(stepped->rows[0].predictedPositive, 1.0);
  EXPECT_DOUBLE_EQ(stepped->rows[50].predictedPositive, 0.0);
  // 0.76 lies 0.4 of the way from the row at 0.8 (1 of 4 rows above) to the
  // row at 0.7 (2 of 4 above).
  EXPECT_NEAR(stepped->rows[38].threshold, 0.76, 1e-9);
  // 0.25 + 0.4 * (0.50 - 0.25) = 0.35. The false positive rate moves from 0 to 0.5 between the
  // same two rows, which gives 0.4 * 0.5 = 0.2.
  EXPECT_NEAR(stepped->rows[38].predictedPositive, 0.35, 1e-9);
  EXPECT_NEAR(stepped->rows[38].falsePositiveRate, 0.2, 1e-9);
  EXPECT_EQ(stepped->rows[38].truePositive, 0); // not interpolated
  DeleteTable(stepped);
  // Without a row set the result is null, so callers have to check it before use.
  EXPECT_EQ(rows.data.project.ComputeSteppedThresholdTable(1, 1, rows.probabilities.data(),
                                                           nullptr),
            nullptr);
}

// The lowest error wins, but errors that differ by very little count as equal, and then the
// threshold nearer to 0.5 is taken.
TEST(ThresholdCriteriaTest, MinimumCriteriaPreferThresholdsNearOneHalf)
{
  struct Case
  {
    std::vector<double> errors;
    double expected;
  } cases[] = {
      {{0.5, 0.3, 0.2, 0.20005, 0.4, 0.5}, 0.55},
      {{0.5, 0.3, 0.20005, 0.2, 0.4, 0.5}, 0.55},
      {{0.5, 0.3, 0.25, 0.2, 0.4, 0.5}, 0.3},
      {{0.5, 0.1, 0.25, 0.2, 0.4, 0.5}, 0.8},
  };
  for (const Case& c : cases)
  {
    // In the second case 0.3 has the lowest error, yet 0.55 is only 0.00005 worse and wins by its
    // distance to 0.5. In the third case the gap is 0.05, too large for a tie, so 0.3 stays.
    ThresholdTable table = MakeTable({1.0, 0.8, 0.55, 0.3, 0.1, 0.0}, c.errors);
    EXPECT_EQ(FindMinErrorThreshold(&table), c.expected);
    EXPECT_EQ(FindMinWeightedErrorThreshold(&table), c.expected);
    table.Free();
  }
  ThresholdTable small = MakeTable({1.0, 0.4, 0.0}, {0.5, 0.9, 0.5});
  // The two end rows are not candidates: 0.4 is chosen although its error of 0.9 is the highest.
  EXPECT_EQ(FindMinErrorThreshold(&small), 0.4);
  EXPECT_EQ(FindMinMeanErrorThreshold(&small), 0.4);
  small.Free();
}

// The losses meet at 0.6, where both are 0.3. The errors of the rows beside it then decide where
// the threshold goes.
TEST(ThresholdCriteriaTest, BalancedThresholdMovesTowardTheLowerErrorNeighbour)
{
  std::vector<double> thresholds = {1.0, 0.8, 0.6, 0.4, 0.0};
  std::vector<double> losses = {1.0, 0.6, 0.3, 0.1, 0.0};
  std::vector<double> others = {0.0, 0.1, 0.3, 0.5, 1.0};
  ThresholdTable before = MakeTable(thresholds, {0.5, 0.2, 0.3, 0.4, 0.5}, losses, others);
  // The row at 0.8 has the lower error (0.2 against 0.4), so the result is the midpoint of 0.6 and
  // 0.8. The next table mirrors this and gives the midpoint of 0.4 and 0.6.
  EXPECT_DOUBLE_EQ(FindBalancedThreshold(&before), 0.7);
  ThresholdTable after = MakeTable(thresholds, {0.5, 0.4, 0.3, 0.2, 0.5}, losses, others);
  EXPECT_DOUBLE_EQ(FindBalancedThreshold(&after), 0.5);
  ThresholdTable equal = MakeTable(thresholds, {0.5, 0.3, 0.3, 0.3, 0.5}, losses, others);
  // With equal neighbours the result lies just below the row's threshold, so a probability of
  // exactly 0.6 still counts as above it.
  EXPECT_DOUBLE_EQ(FindBalancedThreshold(&equal), 0.6 - 0.000001);
  ThresholdTable two = MakeTable({1.0, 0.3}, {0.5, 0.5}, {1, 0}, {0, 1});
  // With two rows there is no row that has neighbours on both sides, and the result lies just
  // below the last threshold.
  EXPECT_DOUBLE_EQ(FindBalancedThreshold(&two), 0.3 - 0.000001);
  before.Free();
  after.Free();
  equal.Free();
  two.Free();
}

TEST(ThresholdCriteriaTest, ComputeProbabilityThresholdStoresTheChoice)
{
  ScoredRows rows({1, 0, 1, 0}, {0.9, 0.8, 0.7, 0.15});
  ProjectClass& project = rows.data.project;
  // Errors 0.5, 0.25, 0.5, 0.25 at 0.9, 0.8, 0.7, 0.15: 0.8 comes first and
  // 0.15 lies farther from 0.5.
  EXPECT_DOUBLE_EQ(project.ComputeProbabilityThreshold(4, 1, rows.probabilities.data(),
                                                       &rows.data.all),
                   0.8);
  EXPECT_DOUBLE_EQ(project.ProbabilityThreshold, 0.8);
  // The same cut seen from the other category, 1 - 0.8; compared with a tolerance because the
  // subtraction rounds.
  EXPECT_NEAR(project.FirstCategoryThreshold, 0.2, 1e-12);
  // The losses balance at 0.7, where both neighbours have the same error.
  EXPECT_DOUBLE_EQ(project.ComputeProbabilityThreshold(6, 1, rows.probabilities.data(),
                                                       &rows.data.all),
                   0.699999);
  // Another method keeps the threshold; no probabilities give 0.5 and no change.
  project.ProbabilityThreshold = 0.35;
  EXPECT_DOUBLE_EQ(project.ComputeProbabilityThreshold(3, 1, rows.probabilities.data(),
                                                       &rows.data.all),
                   0.35);
  EXPECT_DOUBLE_EQ(project.ComputeProbabilityThreshold(4, 1, nullptr, &rows.data.all), 0.5);
  EXPECT_DOUBLE_EQ(project.ProbabilityThreshold, 0.35);

  // Balanced threshold 0 falls back to the weighted error; a result of 0 or
  // less becomes 0.5.
  ScoredRows certain({1, 0}, {1.0, 1.0});
  EXPECT_DOUBLE_EQ(certain.data.project.ComputeProbabilityThreshold(
                       6, 1, certain.probabilities.data(), &certain.data.all),
                   0.5);
}

TEST(ThinRowSetTest, KeepsAboutTheLimitTheSameWayEveryTime)
{
  TableProject data(1000, {"a", "b"});
  // ThinRowSet clears bits in the set it is given, so each run works on a copy and the full set
  // stays whole.
  BitSet first(data.all);
  data.project.ThinRowSet(&first, 300);
  BitSet second(data.all);
  data.project.ThinRowSet(&second, 300);
  // Two calls with an unchanged seed drop the same rows; the first call leaves nothing behind that
  // shifts the second.
  EXPECT_TRUE(first.Equals(second));
  // An end of -1 means up to the last bit.
  int kept = first.CountSetBits(0, -1);
  // The limit is met only roughly, so the test allows just under 60 rows either side of 300.
  EXPECT_GT(kept, 240);
  EXPECT_LT(kept, 360);
  // A different seed has to select different rows, which shows that the choice depends on it.
  data.project.SeedSubsetRows += 1;
  BitSet third(data.all);
  data.project.ThinRowSet(&third, 300);
  EXPECT_FALSE(first.Equals(third));
  BitSet whole(data.all);
  // The limit equals the number of rows, so nothing may be dropped.
  data.project.ThinRowSet(&whole, 1000);
  EXPECT_EQ(whole.CountSetBits(0, -1), 1000);
}
