/*
 * Feeds rows one by one to ScoreStatistics and checks which tallies each row reaches.
 * PrepareClassification() has to come first, since it allocates the matrix, the calibration table
 * and, for two categories, the probability bins that AddRow() fills.
 */
#include <gtest/gtest.h>

#include "project/ResultTables.h"
#include "project/ScoreStatistics.h"

namespace
{
// Passed to AddRow() as the missing value code, and used as the actual or predicted value to mark
// it missing.
const double Missing = -1e35;
} // namespace

TEST(ScoreStatisticsTest, CategoricalRowsFillTheTalliesOfTheirCategories)
{
  ScoreStatistics stats;
  ASSERT_TRUE(stats.PrepareClassification(3, 1));
  ASSERT_NE(stats.Confusion, nullptr);
  ASSERT_NE(stats.Calibration, nullptr);
  EXPECT_EQ(stats.ProbabilityBins, nullptr); // only two-category targets get bins
  EXPECT_EQ(stats.Categories[2].category, 2);

  const double p[3] = {0.2, 0.5, 0.3};
  stats.AddRow(0, 0, p, Missing, 0);
  stats.AddRow(0, 1, p, Missing, 0);
  stats.AddRow(2, 1, p, Missing, 0);
  stats.AddRow(5, 1, p, Missing, 0);       // unknown actual category: evaluated only
  stats.AddRow(Missing, 1, p, Missing, 0); // missing actual
  stats.AddRow(1, Missing, p, Missing, 0); // missing prediction

  // All 6 rows count as scored. Two lack a value, which leaves 4 evaluated, and category 5 is
  // outside 0 to 2, so 3 reach the matrix.
  EXPECT_EQ(stats.RowsScored, 6);
  EXPECT_EQ(stats.RowsEvaluated, 4);
  EXPECT_EQ(stats.MissingTargetRows, 1);
  EXPECT_EQ(stats.MissingPredictionRows, 1);
  EXPECT_EQ(stats.Confusion->Cell(0, 0), 1);
  EXPECT_EQ(stats.Confusion->Cell(0, 1), 1);
  EXPECT_EQ(stats.Confusion->Cell(2, 1), 1);
  EXPECT_EQ(stats.Confusion->totalWeight, 3);
  EXPECT_EQ(stats.Categories[0].count, 2);
  EXPECT_EQ(stats.Categories[0].misclassifiedCount, 1);
  EXPECT_EQ(stats.Categories[2].misclassifiedWeight, 1);
  EXPECT_EQ(stats.Categories[1].count, 0);
  EXPECT_EQ(stats.Calibration->totalWeight, 3);
}

TEST(ScoreStatisticsTest, TwoCategoryRowsFillTheProbabilityBinsOfTheFocusCategory)
{
  ScoreStatistics stats;
  ASSERT_TRUE(stats.PrepareClassification(2, 1));
  ASSERT_EQ(stats.BinCount, 500);
  const double sure[2] = {0.0, 1.0};
  const double low[2] = {0.999, 0.001};
  stats.AddRow(1, 1, sure, Missing, 0); // probability 1.0 falls into the last bin
  stats.AddRow(0, 0, low, Missing, 0);
  stats.AddRow(7, 0, low, Missing, 0); // unknown category still enters the bins
  // Each bin has two counters, focus rows first and other rows second. Probability 1.0 gives 1.0 *
  // 500 = 500 and is held at bin 499; 0.001 * 500 = 0.5 gives bin 0.
  EXPECT_EQ(stats.ProbabilityBins[2 * 499], 1);
  EXPECT_EQ(stats.ProbabilityBins[2 * 0 + 1], 2);
  EXPECT_EQ(stats.Confusion->totalWeight, 2);
}
