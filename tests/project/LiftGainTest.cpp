/*
 * Checks the lift and gain tables a project computes, and the report and XML text written from
 * them. Tables come either from category probabilities, which LiftRows pairs with actual
 * categories, or from predicted values alone, with a continuous target handled too. The rows are
 * ranked by the model's figure, cut into bins of equal population, and each bin's share of the
 * target is compared with its share of the rows. A computed table belongs to the test, which hands
 * it to DeleteTable; a null result means that no table could be made.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "TableTestSupport.h"

namespace
{

// Free has to run while the object still exists, so it comes before the delete. A null table is
// accepted.
void DeleteTable(LiftGainTable* table)
{
  if (table)
    table->Free();
  delete table;
}

// Two categories, rows with the given targets and probabilities of category 1.
struct LiftRows
{
  // Element r of both vectors describes row r, so they must have the same length; the project is
  // sized by the targets alone.
  LiftRows(const std::vector<int>& targets, const std::vector<double>& p)
      : data(static_cast<int>(targets.size()), {"No", "Yes"}), probabilities(p)
  {
    for (size_t r = 0; r < targets.size(); r++)
      data.SetTarget(static_cast<int>(r), targets[r]);
  }
  // The caller owns the result. The table is asked for category 1, "Yes", and is null when there
  // are too few rows.
  LiftGainTable* Table(int bins, double threshold = 0.5)
  {
    return data.project.ComputeCategoryLiftGain(1, nullptr, probabilities.data(), 1, threshold,
                                                &data.all, bins);
  }
  TableProject data;
  std::vector<double> probabilities;
};

} // namespace

TEST(CategoryLiftGainTest, TenRowsFillOneBinEachAndNineGiveNone)
{
  // Nine rows give no table even for five bins, while ten rows are enough for ten bins.
  LiftRows nine({1, 0, 1, 0, 1, 0, 1, 0, 1}, {.9, .8, .7, .6, .5, .4, .3, .2, .1});
  EXPECT_EQ(nine.Table(5), nullptr);
  // The rows are deliberately out of order. Ranked by falling probability their targets read 1, 1,
  // 0, 1, 1, 0, 0, 0, 0, 0, which is the hits array below.
  LiftRows ten({0, 1, 1, 0, 1, 0, 0, 1, 0, 0}, {.15, .95, .55, .05, .85, .45, .25, .65, .35, .75});
  LiftGainTable* table = ten.Table(10);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->binCount, 10);
  EXPECT_EQ(table->category, 1);
  // A cutoff is the lowest probability in its bin, except that the last bin reports 0 instead of
  // its .05.
  double cutoffs[10] = {.95, .85, .75, .65, .55, .45, .35, .25, .15, 0};
  double hits[10] = {1, 1, 0, 1, 1, 0, 0, 0, 0, 0};
  double cumulative = 0;
  for (int b = 0; b < 10; b++)
  {
    const LiftGainRow& row = table->rows[b];
    cumulative += hits[b];
    EXPECT_DOUBLE_EQ(row.cutoffProbability, cutoffs[b]) << b;
    EXPECT_DOUBLE_EQ(row.binPopulation, 0.1) << b;
    EXPECT_DOUBLE_EQ(row.binTarget, hits[b] / 4) << b;
    EXPECT_DOUBLE_EQ(row.binTargetRate, hits[b]) << b;
    EXPECT_DOUBLE_EQ(row.cumulativeGain, cumulative / 4) << b;
    // Lift is the share of the category divided by the share of the rows: after four bins 3 of 4
    // hits in 40% of the rows give 0.75 / 0.4 = 1.875.
    EXPECT_NEAR(row.cumulativeLift, (cumulative / 4) / ((b + 1) / 10.0), 1e-12) << b;
    EXPECT_EQ(row.binWeight, 0);
  }
  EXPECT_DOUBLE_EQ(table->rows[0].binLift, 2.5);
  EXPECT_DOUBLE_EQ(table->targetProportion, 0.4);
  DeleteTable(table);
}

TEST(CategoryLiftGainTest, NoRowPredictedInTheCategoryGivesEqualShares)
{
  // Twelve rows do not divide evenly into five bins, and no probability exceeds .4.
  LiftRows rows({0, 1, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0}, {.1, .2, .3, .4, .3, .2, .1, .2, .3, .4,
                                                         .1, .2});
  for (double threshold : {0.9, 0.0})
  {
    // 0.9: no row reaches the threshold; 0: every row does.
    LiftGainTable* table = rows.Table(5, threshold);
    ASSERT_NE(table, nullptr);
    for (int b = 0; b < 5; b++)
    {
      // A threshold that puts all rows on one side gives no ranking, so each bin gets the same
      // share of category and population, a lift of 1.
      EXPECT_DOUBLE_EQ(table->rows[b].binLift, 1.0);
      EXPECT_NEAR(table->rows[b].cumulativeLift, 1.0, 1e-12);
      EXPECT_EQ(table->rows[b].cutoffProbability, b < 4 ? 1.0 : 0.0);
    }
    EXPECT_NEAR(table->averageGain, 1.0, 1e-12);
    DeleteTable(table);
  }
}

TEST(CategoryLiftGainTest, TiedProbabilitiesAreBrokenPartlyAtRandomTheSameWayEveryTime)
{
  std::vector<int> targets;
  std::vector<double> p;
  for (int r = 0; r < 60; r++)
  {
    // Each third row is in the category: 10 of the 30 rows at 0.6 and 10 of the 30 at 0.4.
    targets.push_back(r % 3 == 0 ? 1 : 0);
    p.push_back(r < 30 ? 0.6 : 0.4);
  }
  LiftRows rows(targets, p);
  LiftGainTable* first = rows.Table(10);
  // The same input must give the same order among ties, so the two tables are compared exactly.
  LiftGainTable* second = rows.Table(10);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  for (int b = 0; b < 10; b++)
    EXPECT_EQ(first->rows[b].cumulativeGain, second->rows[b].cumulativeGain) << b;
  // Had the category's rows always gone first among equal probabilities,
  // the first bin (6 rows of the 30 at 0.6, 10 of which are the category's)
  // would hold only category rows.
  EXPECT_LT(first->rows[0].binTargetRate, 1.0);
  EXPECT_DOUBLE_EQ(first->rows[4].cumulativeGain, 0.5); // the 0.6 rows hold half the category
  DeleteTable(first);
  DeleteTable(second);
}

TEST(PredictedLiftGainTest, CategoryTableRanksPredictedRowsFirstWithoutCutoffs)
{
  // Rows 0 and 3 are predicted as category 1 and both are. They fill the first bin of two rows and
  // hold 2 of the 4 category rows: gain 0.5, lift 0.5 / 0.2 = 2.5.
  TableProject data(10, {"No", "Yes"});
  double predicted[10] = {1, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  int targets[10] = {1, 1, 0, 1, 0, 0, 0, 1, 0, 0};
  for (int r = 0; r < 10; r++)
    data.SetTarget(r, targets[r]);
  LiftGainTable* table = data.project.ComputeLiftGainTable(1, predicted, &data.all, 5);
  ASSERT_NE(table, nullptr);
  EXPECT_DOUBLE_EQ(table->rows[0].cumulativeGain, 0.5);
  EXPECT_DOUBLE_EQ(table->rows[0].binLift, 2.5);
  for (int b = 0; b < 5; b++)
    EXPECT_EQ(table->rows[b].cutoffProbability, 0);
  EXPECT_DOUBLE_EQ(table->targetProportion, 0.4);
  DeleteTable(table);
  double none[10] = {};
  for (int r = 0; r < 10; r++)
    data.SetTarget(r, 0);
  // Without a row of the category its shares would have a zero denominator, so null is returned.
  EXPECT_EQ(data.project.ComputeLiftGainTable(1, none, &data.all, 5), nullptr); // no category row
}

TEST(PredictedLiftGainTest, ContinuousTargetsAreShiftedForSharesOnly)
{
  TableProject data(10, {});
  double predicted[10];
  for (int r = 0; r < 10; r++)
  {
    // Shares need amounts that are not negative, so the smallest target, -5, is taken off: the
    // values become 0 to 9 with sum 45, and the top row holds 9 / 45. Means and cutoffs keep the
    // original scale.
    data.SetTarget(r, r - 5); // -5 .. 4
    predicted[r] = r - 5;
  }
  LiftGainTable* table = data.project.ComputeLiftGainTable(-1, predicted, &data.all, 10);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->category, -1);
  EXPECT_DOUBLE_EQ(table->rows[0].cutoffProbability, 4);
  EXPECT_DOUBLE_EQ(table->rows[0].binTargetRate, 4); // mean actual, unshifted
  EXPECT_DOUBLE_EQ(table->rows[0].meanPredicted, 4);
  EXPECT_DOUBLE_EQ(table->rows[0].binTarget, 9.0 / 45); // shifted share
  EXPECT_DOUBLE_EQ(table->rows[9].binTargetRate, -5);
  EXPECT_DOUBLE_EQ(table->rows[9].binTarget, 0);
  EXPECT_DOUBLE_EQ(table->targetProportion, -0.5);
  DeleteTable(table);
}

TEST(LiftGainReportTest, CategoryReportLines)
{
  // The same ten rows as above, now two to a bin. Bin 2 holds .75 (No) and .65 (Yes): half the
  // bin, a quarter of the class, and 75% of the class in 40% of the rows, a gain of 1.88.
  LiftRows rows({0, 1, 1, 0, 1, 0, 0, 1, 0, 0}, {.15, .95, .55, .05, .85, .45, .25, .65, .35, .75});
  ProjectClass& project = rows.data.project;
  project.LiftGainBins = 5;
  project.WriteLiftGainReport("Training Data", nullptr, rows.probabilities.data(), 1,
                              &rows.data.all, true);
  std::string report = rows.data.Report();
  const char* yes =
      "\n Lift/Gain for Class = Yes\n\n"
      " Bin      Cutoff    Class %     Cum %      Cum %    Cum       % of       % of\n"
      "Index  Probability  of bin   Population  of class   Gain   Population   Class   Lift   \n"
      "-----  -----------  -------  ----------  --------  ------  ----------  ------  ------\n"
      "   1     0.85000     100.00     20.00      50.00     2.50     20.00     50.00    2.50\n"
      "   2     0.65000      50.00     40.00      75.00     1.88     20.00     25.00    1.25\n"
      "   3     0.45000      50.00     60.00     100.00     1.67     20.00     25.00    1.25\n"
      "   4     0.25000       0.00     80.00     100.00     1.25     20.00      0.00    0.00\n"
      "   5     0.00000       0.00    100.00     100.00     1.00     20.00      0.00    0.00\n"
      "\n   Average gain = 1.658\n"
      "   Percent of cases with Class = Yes:  40.00%\n";
  EXPECT_EQ(report.find("\n  ---  Training Data  ---\n\n Lift/Gain for Class = No\n"), 0u);
  EXPECT_NE(report.find(yes), std::string::npos) << report;
  std::string xml = rows.data.Xml();
  EXPECT_NE(xml.find("<targetcategory>\n<categoryname>Yes</categoryname>\n<bin>1</bin>"
                     "<cutoffprobability>0.850000</cutoffprobability>"),
            std::string::npos);
}

TEST(LiftGainReportTest, ContinuousReportLines)
{
  TableProject data(10, {});
  double predicted[10];
  for (int r = 0; r < 10; r++)
  {
    data.SetTarget(r, r * 1.5);
    // The alternating error makes the predicted order differ from the actual one: row 7 (11.5)
    // ranks above row 8 (11). Bin 1 is thus rows 9 and 7, with mean prediction 13 and mean actual
    // 12. Unlike the category table, the last bin shows its real lowest prediction, -1.
    predicted[r] = r * 1.5 + (r % 2 ? 1 : -1);
  }
  data.project.WriteLiftGainTable("Training Data", predicted, &data.all, 5);
  const char* expected =
      "  ---  Training Data  ---\n"
      "\n"
      " Bin     Cutoff       Mean        Mean        Cum %     Cum %   Cum       % of      % of\n"
      "Index    Target     Predicted    Actual    Population  Target   Gain   Population  Target   Lift\n"
      "-----  ----------  ----------  ----------  ----------  ------  ------  ----------  ------  ------\n"
      "   1        11.50       13.00       12.00     20.00     35.56    1.78     20.00     35.56    1.78\n"
      "   2         8.50        9.75        9.75     40.00     64.44    1.61     20.00     28.89    1.44\n"
      "   3         5.50        6.75        6.75     60.00     84.44    1.41     20.00     20.00    1.00\n"
      "   4         2.50        3.75        3.75     80.00     95.56    1.19     20.00     11.11    0.56\n"
      "   5        -1.00        0.50        1.50    100.00    100.00    1.00     20.00      4.44    0.22\n"
      "\n   Average gain = 1.398\n"
      "   Mean value of target variable = 6.75\n";
  EXPECT_EQ(data.Report(), expected);
  EXPECT_NE(data.Xml().find("<bin>1</bin><cutofftarget>11.500000</cutofftarget>"
                            "<meanpredicted>13.000000</meanpredicted><actualmean>12.000000"
                            "</actualmean>"),
            std::string::npos);
}
