/*
 * Checks the tables that hold model results: the confusion matrix, the calibration bins, and the
 * threshold and lift/gain rows. The tests fill small tables by hand or through their add methods,
 * then compare cells with values that can be worked out on paper. The tables are set up with
 * Init() or Build() and released with an explicit Free(), so a test that adds a table has to do
 * both.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/HeapSort.h"
#include "project/ResultTables.h"

// Writes through Cell() and reads the raw array, so that code indexing cells directly and code
// using Cell() agree on the layout.
TEST(ConfusionMatrixTest, CellsAreColumnMajorByPredictedCategory)
{
  ConfusionMatrix m;
  m.Init(1);
  ASSERT_TRUE(m.Resize(3, 1));
  m.Cell(2, 0) = 5; // actual 2, predicted 0
  m.Cell(0, 2) = 7; // actual 0, predicted 2
  // Element actual + predicted * size: 2 + 0 * 3 = 2 here and 0 + 2 * 3 = 6 below. A row-major
  // layout would swap the two values.
  EXPECT_EQ(m.cells[2 + 0 * 3], 5);
  EXPECT_EQ(m.cells[0 + 2 * 3], 7);
  m.Free();
}

// Weights land in the cell of (actual, predicted), element a + p * n, and
// in the total; a category outside the matrix adds nothing.
TEST(ConfusionMatrixTest, AddWeightFillsTheCellAndTheTotal)
{
  ConfusionMatrix m;
  m.Init(1);
  ASSERT_TRUE(m.Resize(3, 1));
  m.AddWeight(2, 0, 1.5);  // element 2 + 0 * 3 = 2
  m.AddWeight(0, 1, 0.25); // element 0 + 1 * 3 = 3
  m.AddWeight(2, 0, 2.0);  // the same cell again: 1.5 + 2 = 3.5
  m.AddWeight(-1, 0, 9.0);
  m.AddWeight(0, 3, 9.0);
  EXPECT_EQ(m.cells[2], 3.5);
  EXPECT_EQ(m.cells[3], 0.25);
  EXPECT_EQ(m.Cell(0, 2), 0.0); // the transposed cell stays empty
  EXPECT_EQ(m.totalWeight, 3.75); // 1.5 + 0.25 + 2
  // Summing all nine cells shows that the calls with categories -1 and 3 wrote to no other cell
  // either.
  double sum = 0;
  for (int i = 0; i < 9; i++)
    sum += m.cells[i];
  EXPECT_EQ(sum, 3.75);
  m.Free();
}

TEST(ConfusionMatrixTest, NormalizeDividesSummedFoldsOnce)
{
  ConfusionMatrix m;
  m.Init(0);
  // The 10 is the number of tallies summed into the matrix, which Normalize() divides by: 40 / 10
  // = 4, 20 / 10 = 2 and a total of 60 / 10 = 6.
  ASSERT_TRUE(m.Resize(2, 10));
  m.Cell(0, 0) = 40;
  m.Cell(1, 0) = 20;
  m.totalWeight = 60;
  m.Normalize();
  EXPECT_EQ(m.tallyCount, 1);
  EXPECT_DOUBLE_EQ(m.Cell(0, 0), 4);
  EXPECT_DOUBLE_EQ(m.Cell(1, 0), 2);
  EXPECT_DOUBLE_EQ(m.totalWeight, 6);
  m.Normalize(); // a count of 1 changes nothing
  EXPECT_DOUBLE_EQ(m.Cell(0, 0), 4);
  // Clear(0) sets the tally count to 0 but keeps the size of 2, so the cell can be written again
  // without another Resize().
  m.Clear(0);
  m.Cell(0, 0) = 3;
  m.Normalize(); // nor does a count of 0
  EXPECT_DOUBLE_EQ(m.Cell(0, 0), 3);
  EXPECT_EQ(m.size, 2);
  m.Free();
}

TEST(CalibrationTableTest, BinsAndEdgesCountOnce)
{
  CalibrationTable t;
  ASSERT_TRUE(t.Build(10, 2));
  for (int b = 0; b < 10; b++)
  {
    EXPECT_NEAR(t.bins[b][0].low, b / 10.0, 1e-15);
    EXPECT_NEAR(t.bins[b][1].high, (b + 1) / 10.0, 1e-15);
  }
  EXPECT_EQ(t.bins[9][0].high, 1.0);
  // Edges go to the upper bin; 0 and 1 to the first and last.
  double rows[][2] = {{1.0, 0.0}, {0.2, 0.8}, {0.5, 0.5}, {0.0, 1.0}};
  for (auto& probabilities : rows)
    t.AddRow(0, probabilities, 1.0);
  double weights[10] = {};
  for (int b = 0; b < 10; b++)
    weights[b] = t.bins[b][0].weight;
  // Category 0 has the probabilities 1.0, 0.2, 0.5 and 0.0, which fall into bins 9, 2, 5 and 0.
  double expected[10] = {1, 0, 1, 0, 0, 1, 0, 0, 0, 1};
  double total = 0;
  for (int b = 0; b < 10; b++)
  {
    EXPECT_EQ(weights[b], expected[b]) << "bin " << b;
    total += t.bins[b][1].weight;
  }
  EXPECT_EQ(total, 4); // every row once per category: "% Rows" sums to 100
  t.Average();
  EXPECT_EQ(t.bins[1][0].probabilitySum, 0); // empty cell stays 0
  EXPECT_DOUBLE_EQ(t.bins[2][0].probabilitySum, 0.2);
  EXPECT_DOUBLE_EQ(t.bins[2][0].hitWeight, 1.0);
  // Bin 2 holds one row of category 0 with probability 0.2 that really was category 0, so hit
  // share and mean probability differ by 1.0 - 0.2 = 0.8.
  EXPECT_DOUBLE_EQ(t.BinCorrection(2), 0.8);
  t.Free();
}

TEST(ResultTableCopyTest, AssignCopiesRowsAndKeepsThemOnSelfAssignment)
{
  ThresholdTable a;
  a.Init();
  a.rowCount = 2;
  a.rows = static_cast<ThresholdRow*>(calloc(2, sizeof(ThresholdRow)));
  a.rows[1].threshold = 0.25;
  a.areaUnderRoc = 0.7;
  // Self-assignment must not release the rows before copying from them.
  a.Assign(a);
  ASSERT_EQ(a.rowCount, 2);
  EXPECT_EQ(a.rows[1].threshold, 0.25);
  ThresholdTable b;
  b.Init();
  ASSERT_TRUE(b.Assign(a));
  // Changing the source after the copy shows that b has rows of its own.
  a.rows[1].threshold = 0.5;
  EXPECT_EQ(b.rows[1].threshold, 0.25);
  EXPECT_EQ(b.areaUnderRoc, 0.7);
  a.Free();
  b.Free();

  LiftGainTable c;
  c.Init();
  c.binCount = 1;
  c.rows = static_cast<LiftGainRow*>(calloc(1, sizeof(LiftGainRow)));
  c.rows[0].cumulativeLift = 2;
  c.Assign(c);
  LiftGainTable d;
  d.Init();
  ASSERT_TRUE(d.Assign(c));
  EXPECT_EQ(d.rows[0].cumulativeLift, 2);
  EXPECT_NE(d.rows, c.rows);
  c.Free();
  d.Free();
}

TEST(ResultTableCopyTest, ThresholdRowsSortHighestThresholdFirst)
{
  ThresholdRow rows[5] = {};
  double thresholds[5] = {0.3, 0.9, 0.1, 0.9, 0.5};
  for (int i = 0; i < 5; i++)
  {
    rows[i].threshold = thresholds[i];
    rows[i].rowNumber = i;
  }
  EXPECT_EQ(CompareThresholdRows(&rows[1], &rows[0], nullptr, nullptr), -1);
  EXPECT_EQ(CompareThresholdRows(&rows[0], &rows[1], nullptr, nullptr), 1);
  EXPECT_EQ(CompareThresholdRows(&rows[1], &rows[3], nullptr, nullptr), 0);
  ASSERT_TRUE(HeapSortRecords(rows, sizeof(ThresholdRow), 5, CompareThresholdRows, nullptr,
                              nullptr));
  // Only the thresholds are compared: heap sort is not stable, so the two rows with 0.9 may come
  // out in either order.
  double sorted[5] = {0.9, 0.9, 0.5, 0.3, 0.1};
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(rows[i].threshold, sorted[i]);
}
