/*
 * Checks how a project allocates and merges its tables of error figures by model size, and how
 * misclassification modes decide costs and the use of thresholds. Allocated tables are released by
 * the test with free. Merging fills the project's own table, so the order of the merges matters:
 * the first sets its length, and later ones overwrite only figures that were measured.
 */
#include <gtest/gtest.h>

#include "TableTestSupport.h"
#include "project/ModelSizeTable.h"

namespace
{

const double Missing = DefaultMissingValueCode;

} // namespace

TEST(ModelSizeTableTest, LargeTablesAreThinnedOnlyWhenTheStepIsTaken)
{
  ProjectClass project;
  struct
  {
    int asked;
    bool withStep;
    int rows;
    // With a step taken, 12000 rows are thinned to 12000 / 2 + 1 = 6001. A caller passing null for
    // the step could not learn of the thinning, so it gets the full table.
    int step;
  } cases[] = {{12000, true, 6001, 2}, {12000, false, 12000, 1}, {5000, true, 5000, 1}};
  for (const auto& c : cases)
  {
    // Starting at -1 shows whether the call really wrote its outputs.
    int count = -1, step = -1;
    ModelSizeRow* rows =
        project.AllocateModelSizeTable(c.asked, false, &count, c.withStep ? &step : nullptr);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(count, c.rows);
    if (c.withStep)
    {
      EXPECT_EQ(step, c.step);
    }
    // The size is the row index even in a thinned table; the step is not multiplied in.
    EXPECT_EQ(rows[count - 1].size, count - 1);
    EXPECT_EQ(rows[count - 1].trainingError, Missing);
    EXPECT_EQ(rows[count - 1].validationFocusMisclassified, Missing);
    EXPECT_EQ(rows[count - 1].spare, 0);
    EXPECT_EQ(rows[count - 1].extra, 0);
    free(rows);
  }
  // With true the figures start at 0 instead of missing, and the row count may be left out.
  ModelSizeRow* empty = project.AllocateModelSizeTable(3, true, nullptr, nullptr);
  EXPECT_EQ(empty[2].trainingError, 0);
  EXPECT_EQ(empty[2].size, 2);
  free(empty);
}

TEST(ModelSizeTableTest, MergeCopiesMeasuredFiguresOfTheChosenSide)
{
  ProjectClass project;
  ModelSizeRow* wide = project.AllocateModelSizeTable(21, false, nullptr, nullptr);
  for (int i = 0; i < 21; i++)
  {
    wide[i].trainingError = i;
    wide[i].validationError = 100 + i;
  }
  wide[3].trainingError = Missing;
  // Only the training side is chosen, so validation figures stay missing though the source has
  // them.
  project.MergeModelSizeTable(wide, 21, true, false);
  ASSERT_NE(project.ModelSizeRows, nullptr);
  EXPECT_EQ(project.ModelSizeRowCount, 21);
  EXPECT_EQ(project.ModelSizeRows[5].trainingError, 5);
  EXPECT_EQ(project.ModelSizeRows[5].validationError, Missing);
  EXPECT_EQ(project.ModelSizeRows[3].trainingError, Missing);

  // A shorter table changes only its own rows; a missing figure keeps the
  // project's figure.
  ModelSizeRow* narrow = project.AllocateModelSizeTable(11, false, nullptr, nullptr);
  for (int i = 0; i < 11; i++)
  {
    narrow[i].trainingError = 50 + i;
    narrow[i].validationError = 70 + i;
  }
  // Row 4 must therefore keep its 4 from the first merge, while row 15 lies beyond this table and
  // stays as it was.
  narrow[4].trainingError = Missing;
  project.MergeModelSizeTable(narrow, 11, true, true);
  EXPECT_EQ(project.ModelSizeRows[2].trainingError, 52);
  EXPECT_EQ(project.ModelSizeRows[2].validationError, 72);
  EXPECT_EQ(project.ModelSizeRows[4].trainingError, 4);
  EXPECT_EQ(project.ModelSizeRows[15].trainingError, 15);
  EXPECT_EQ(project.ModelSizeRows[15].validationError, Missing);
  free(wide);
  free(narrow);

  // A project table shorter than the source keeps its length.
  ProjectClass other;
  ModelSizeRow* small = other.AllocateModelSizeTable(11, false, nullptr, nullptr);
  // Even a table with no measured figures fixes the project's length, here at 11.
  other.MergeModelSizeTable(small, 11, true, true);
  ModelSizeRow* big = other.AllocateModelSizeTable(21, false, nullptr, nullptr);
  for (int i = 0; i < 21; i++)
    big[i].validationError = i;
  other.MergeModelSizeTable(big, 21, false, true);
  EXPECT_EQ(other.ModelSizeRowCount, 11);
  EXPECT_EQ(other.ModelSizeRows[10].validationError, 10);
  free(small);
  free(big);
}

TEST(MisclassificationCostTest, CostByModeAndThresholdTests)
{
  TableProject data(1, {"a", "b", "c"});
  ProjectClass& p = data.project;
  p.CostMatrixSize = 3;
  p.CostMatrix = static_cast<double*>(calloc(9, sizeof(double)));
  // Cells are actual * 3 + predicted. This one lies on the diagonal, so in mode 2 even a correct
  // prediction can cost something.
  p.CostMatrix[2 * 3 + 2] = 0.5;
  p.CostMatrix[1 * 3 + 0] = 4; // actual 1, predicted 0
  p.CategoryWeightFactors = static_cast<double*>(malloc(3 * sizeof(double)));
  p.CategoryWeightFactors[0] = 1;
  p.CategoryWeightFactors[1] = 0.3;
  p.CategoryWeightFactors[2] = 0.6;
  struct
  {
    int mode, actual, predicted;
    double cost;
  } cases[] = {
      {2, 2, 2, 0.5}, {2, 1, 0, 4}, {2, 0, 1, 0}, {1, 2, 2, 0}, {1, 1, 0, 1},
      {6, 1, 0, 0.3}, {5, 2, 1, 0.6}, {6, 2, 2, 0}, {4, 1, 2, 1},
  };
  for (const auto& c : cases)
  {
    p.MisclassificationMode = c.mode;
    EXPECT_EQ(p.MisclassificationCost(c.actual, c.predicted), c.cost)
        << c.mode << " " << c.actual << " " << c.predicted;
  }
  // Modes 4 to 6 search for a threshold and mode 3 uses one without a search; a continuous target
  // does neither.
  for (int mode = 1; mode <= 6; mode++)
  {
    p.MisclassificationMode = mode;
    p.TargetIsCategorical = true;
    EXPECT_EQ(p.NeedsThresholdSearch(), mode >= 4) << mode;
    EXPECT_EQ(p.UsesProbabilityThreshold(), mode >= 3) << mode;
    p.TargetIsCategorical = false;
    EXPECT_FALSE(p.NeedsThresholdSearch());
    EXPECT_FALSE(p.UsesProbabilityThreshold());
  }
}
