/*
 * Checks how a project picks holdout rows and builds cross-validation folds. Small projects are
 * filled in memory, the target fields are then set by hand, and rows travel as BitSet masks that
 * RowsOf turns back into row numbers. Distinct target values let the expected rows be worked out
 * exactly, while for categorical targets the tests count categories per sample. Replicated rows,
 * time series and control variables need their flags, links and names set on the project before
 * the call under test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunTestSupport.h"
#include "project/CrossValidationFolds.h"
#include "project/ProjectClass.h"

namespace
{

// A project of n rows with a continuous target equal to the row number and
// one predictor.
void FillCountingRows(ProjectClass& project, int n)
{
  // The target is the row number itself, so target order equals row order and expected rows can be
  // written down directly.
  std::vector<std::vector<std::string>> rows;
  for (int row = 0; row < n; row++)
    rows.push_back({std::to_string(row), std::to_string(row % 7)});
  FillProject(project, {{"Y", ROLE_TARGET, false}, {"X", ROLE_PREDICTOR, false}}, rows);
  // Y is declared first, so it heads the variable list and has column 0; both fields must describe
  // the same variable.
  project.TargetVariable = project.Variables;
  project.TargetColumn = 0;
}

// The scan starts from -1 so that row 0 is included, and a negative result ends it. Rows come out
// ascending, and an empty set gives an empty vector.
std::vector<int> RowsOf(const BitSet& set)
{
  std::vector<int> rows;
  for (int row = set.NextSetBit(-1); row >= 0; row = set.NextSetBit(row))
    rows.push_back(row);
  return rows;
}

// Meant for n of at least 1, because the range includes both of its ends.
BitSet AllRows(int n)
{
  BitSet rows(n);
  rows.SetRange(0, n - 1);
  return rows;
}

// A categorical target of three categories A, B, C in the given counts,
// interleaved so that the categories are not in blocks.
void FillCategoryRows(ProjectClass& project, int a, int b, int c)
{
  std::vector<std::vector<std::string>> rows;
  int left[3] = {a, b, c};
  const char* names[3] = {"A", "B", "C"};
  // Row r prefers category r % 3 and moves on when that one is used up. With counts 60, 30 and 10,
  // rows 0 to 29 cycle A, B, C; after that C's turns go to A.
  for (int row = 0; left[0] + left[1] + left[2] > 0; row++)
  {
    int category = row % 3;
    // The outer condition guarantees that some category has rows left, so this search ends.
    while (left[category] == 0)
      category = (category + 1) % 3;
    left[category]--;
    rows.push_back({names[category], std::to_string(row)});
  }
  FillProject(project, {{"Class", ROLE_TARGET, true}, {"X", ROLE_PREDICTOR, false}}, rows);
  project.TargetVariable = project.Variables;
  project.TargetColumn = 0;
  project.TargetIsCategorical = true;
}

} // namespace

TEST(ValidationRows, HoldoutTakesEvenlySpacedPositionsOfTheTargetOrder)
{
  ProjectClass project;
  FillCountingRows(project, 100);
  BitSet rows = AllRows(100), holdout;

  project.SelectHoldoutRows(project.SeedValidation, 0.2, &rows, &holdout, false);
  std::vector<int> expected;
  // Twenty positions run from 0 to 99 in steps of 99 / 19, with 0.4 added before truncation. For i
  // = 3 that is 15.63 + 0.4 = 16.03, so 16, where plain truncation would give 15.
  for (int i = 0; i < 20; i++)
    expected.push_back(static_cast<int>(99.0 / 19.0 * i + 0.4));
  EXPECT_EQ(RowsOf(holdout), expected);
  EXPECT_EQ(expected[3], 16);
  EXPECT_EQ(expected.back(), 99);
  EXPECT_EQ(holdout.GetSize(), 100);

  struct Case
  {
    double fraction;
    std::vector<int> rows;
  } cases[] = {{0.004, {}}, {0.005, {0}}, {0.02, {0, 99}}};
  // The number of rows is rounded: 0.4 gives none, 0.5 gives one, and 2 gives the first and last
  // positions. The holdout set is reused, so each call must also drop the previous selection.
  for (const Case& c : cases)
  {
    project.SelectHoldoutRows(7, c.fraction, &rows, &holdout, false);
    EXPECT_EQ(RowsOf(holdout), c.rows) << "fraction " << c.fraction;
  }
}

TEST(ValidationRows, HoldoutIsStratifiedAndRepeatsFromTheSeed)
{
  ProjectClass project;
  FillCategoryRows(project, 60, 30, 10);
  BitSet rows = AllRows(100), first, again, other;
  project.SelectHoldoutRows(1948, 0.2, &rows, &first, false);
  project.SelectHoldoutRows(1948, 0.2, &rows, &again, false);
  project.SelectHoldoutRows(5, 0.2, &rows, &other, false);

  EXPECT_TRUE(first == again);
  EXPECT_FALSE(first == other) << "another seed reorders rows of equal target values";
  // A share of 0.2 of 60, 30 and 10 rows is 12, 6 and 2. Both seeds must reach these counts; only
  // the rows chosen within a category may differ.
  for (const BitSet* sample : {&first, &other})
  {
    int counts[3] = {0, 0, 0};
    for (int row : RowsOf(*sample))
      counts[static_cast<int>(project.GetDataValue(row, 0))]++;
    EXPECT_EQ(counts[0], 12);
    EXPECT_EQ(counts[1], 6);
    EXPECT_EQ(counts[2], 2);
  }
}

TEST(ValidationRows, ReplicasAreNeverHeldOutAndLeaveTrainingWithTheirOriginal)
{
  ProjectClass project;
  FillCountingRows(project, 10);
  // Rows 3 and 4 copy row 2; row 8 copies row 7.
  for (int row = 0; row < 10; row++)
  {
    // Flag 0 and link -1 mark an ordinary row; a replica gets flag 1 and the number of the row it
    // copies.
    project.RowFlags[row] = 0;
    project.RowLinks[row] = -1;
  }
  int replicas[][2] = {{3, 2}, {4, 2}, {8, 7}};
  for (auto& pair : replicas)
  {
    project.RowFlags[pair[0]] = 1;
    project.RowLinks[pair[0]] = pair[1];
  }
  project.ReplicatedRowCount = 3;
  BitSet rows = AllRows(10), holdout;

  // The originals are rows 0, 1, 2, 5, 6, 7 and 9, so 0.5 * 7 = 3.5 rounds up to 4.
  project.SelectHoldoutRows(1948, 0.5, &rows, &holdout, false);
  for (auto& pair : replicas)
    EXPECT_FALSE(holdout.TestBit(pair[0])) << "replica " << pair[0];
  EXPECT_EQ(holdout.CountSetBits(0, -1), 4) << "half of the 7 originals, rounded";

  BitSet validation(10), training = AllRows(10);
  // Two validation rows remove four training rows: 2 with its replicas 3 and 4, and 5. Rows 7 and
  // 8 stay because 7 is not in validation.
  validation.SetBitGrowing(2, 0);
  validation.SetBitGrowing(5, 0);
  project.RemoveValidationRows(&training, &validation);
  EXPECT_EQ(RowsOf(training), (std::vector<int>{0, 1, 6, 7, 8, 9}));

  BitSet anyRows;
  project.SelectHoldoutRows(1948, 1.0, &rows, &anyRows, true);
  EXPECT_EQ(anyRows.CountSetBits(0, -1), 10) << "ignoring replicas samples every row";
}

TEST(ValidationRows, MethodsResolveByTimeSeriesAndControlVariable)
{
  ProjectClass project;
  FillProject(project, {{"Y", ROLE_TARGET, false}, {"Set", ROLE_UNUSED, true}},
              {{"1", "Train"}, {"2", "Test"}, {"3", "train"}, {"4", "TEST"}, {"5", ""}});
  struct Case
  {
    // In the time series cases the result is 3 with lastRows and 1 without, whatever was
    // requested. Otherwise method 7 needs a bound control variable and falls back to 2 without
    // one, while 3 and 5 pass through.
    bool timeSeries, lastRows, bound;
    int method, expected;
  } cases[] = {
      {false, false, false, 7, 2}, {false, false, true, 7, 7}, {false, false, false, 3, 3},
      {false, false, false, 5, 5}, {true, true, true, 2, 3},   {true, false, true, 3, 1},
  };
  for (const Case& c : cases)
  {
    project.TimeSeriesMode = c.timeSeries;
    project.TimeSeriesValidateEnd = c.lastRows;
    // The lower-case "set" must match the variable Set. Binding has to follow the name change and
    // come before the method is resolved.
    snprintf(project.ValidationControlVariableName, 60, "%s", c.bound ? "set" : "");
    snprintf(project.ValidationControlCategory, 150, "test");
    project.BindValidationControlVariable();
    EXPECT_EQ(project.ResolveValidationMethod(c.method), c.expected)
        << "method " << c.method << " time series " << c.timeSeries;
  }

  // The last table case leaves "set" and "test" in place, and the selection below depends on them.
  // Rows 1 and 3 hold Test and TEST, so the category match ignores case too.
  project.TimeSeriesMode = 0;
  BitSet selected;
  project.SelectValidationRowsByControlVariable(0, &selected);
  EXPECT_EQ(RowsOf(selected), (std::vector<int>{1, 3}));
  snprintf(project.ValidationControlVariableName, 60, "%s", "Y");
  project.SelectValidationRowsByControlVariable(0, &selected);
  EXPECT_EQ(RowsOf(selected), std::vector<int>{}) << "a continuous control variable is not bound";

  project.TimeSeriesMode = 1;
  project.TimeSeriesValidateEnd = 1;
  // Two rows are requested: with the end flag these are the last two of five, and without it none
  // are selected.
  project.SelectTimeSeriesHoldoutRows(2, 0, &selected);
  EXPECT_EQ(RowsOf(selected), (std::vector<int>{3, 4}));
  project.TimeSeriesValidateEnd = 0;
  project.SelectTimeSeriesHoldoutRows(2, 0, &selected);
  EXPECT_EQ(RowsOf(selected), std::vector<int>{});
}

TEST(CrossValidationFolds, SystematicFoldsFollowTheTargetOrder)
{
  struct Case
  {
    // Each row belongs to exactly one fold, and the last fold takes the surplus: 11 rows in 10
    // folds give nine single-row folds and a last one holding 6 and 10.
    int rows, folds;
    std::vector<std::vector<int>> expected;
  } cases[] = {
      {10, 3, {{0, 3, 7}, {1, 4, 8}, {2, 5, 6, 9}}},
      {11, 10, {{0}, {1}, {2}, {3}, {4}, {5}, {7}, {8}, {9}, {6, 10}}},
      {4, 4, {{0}, {1}, {2}, {3}}},
      {5, 1, {{0, 1, 2, 3, 4}}},
  };
  for (const Case& c : cases)
  {
    ProjectClass project;
    FillCountingRows(project, c.rows);
    BitSet rows = AllRows(c.rows);
    CrossValidationFold* folds = nullptr;
    int count = project.CreateCrossValidationFolds(&rows, &folds, c.folds, 0);
    // A wrong count must stop the test here, since the loop uses it to index both the folds and
    // the expected lists.
    ASSERT_EQ(count, static_cast<int>(c.expected.size()));
    for (int f = 0; f < count; f++)
    {
      EXPECT_EQ(RowsOf(*folds[f].Rows), c.expected[f]) << c.rows << " rows, fold " << f;
      EXPECT_EQ(folds[f].RowCount, static_cast<int>(c.expected[f].size()));
    }
    FreeCrossValidationFolds(folds, count);
  }
}

// The worked example on a subset whose target falls as the row number
// rises: the folds take sorted positions {0, 3, 7}, {1, 4, 8} and
// {2, 5, 6, 9} of the target order, not of the row order, and their sets
// span every data row. With distinct targets no seed changes them.
TEST(CrossValidationFolds, PositionsFollowTheTargetOrderOfASubset)
{
  ProjectClass project;
  std::vector<std::vector<std::string>> data;
  for (int row = 0; row < 20; row++)
    data.push_back({std::to_string(19 - row), "0"});
  FillProject(project, {{"Y", ROLE_TARGET, false}, {"X", ROLE_PREDICTOR, false}}, data);
  project.TargetVariable = project.Variables;
  project.TargetColumn = 0;
  BitSet rows(20);
  for (int row = 1; row < 20; row += 2)
    rows.SetBitGrowing(row, 0);
  // In rising target order, position p of the subset is row 19 - 2p. Positions 0, 3 and 7 are
  // therefore rows 19, 13 and 5, listed ascending because RowsOf scans upward.
  const std::vector<std::vector<int>> expected = {{5, 13, 19}, {3, 11, 17}, {1, 7, 9, 15}};
  for (int offset : {0, 1, 77})
  {
    CrossValidationFold* folds = nullptr;
    ASSERT_EQ(project.CreateCrossValidationFolds(&rows, &folds, 3, offset), 3);
    for (int f = 0; f < 3; f++)
    {
      EXPECT_EQ(RowsOf(*folds[f].Rows), expected[f]) << "fold " << f << " offset " << offset;
      EXPECT_EQ(folds[f].Rows->GetSize(), 20);
    }
    FreeCrossValidationFolds(folds, 3);
  }
}

TEST(CrossValidationFolds, FoldsRepeatFromTheSeedAndKeepCategoryShares)
{
  ProjectClass project;
  FillCategoryRows(project, 40, 20, 10);
  BitSet rows = AllRows(70);
  CrossValidationFold *first = nullptr, *again = nullptr;
  ASSERT_EQ(project.CreateCrossValidationFolds(&rows, &first, 10, 0), 10);
  ASSERT_EQ(project.CreateCrossValidationFolds(&rows, &again, 10, 0), 10);
  for (int f = 0; f < 10; f++)
  {
    EXPECT_TRUE(*first[f].Rows == *again[f].Rows) << "fold " << f;
    // Ten folds divide 40, 20 and 10 rows evenly, so each fold must hold exactly 4, 2 and 1 of
    // them.
    int counts[3] = {0, 0, 0};
    for (int row : RowsOf(*first[f].Rows))
      counts[static_cast<int>(project.GetDataValue(row, 0))]++;
    EXPECT_EQ(counts[0], 4) << "fold " << f;
    EXPECT_EQ(counts[1], 2) << "fold " << f;
    EXPECT_EQ(counts[2], 1) << "fold " << f;
  }
  FreeCrossValidationFolds(first, 10);
  FreeCrossValidationFolds(again, 10);
}

TEST(CrossValidationFolds, ControlVariableGivesOneFoldPerCategory)
{
  ProjectClass project;
  FillProject(project, {{"Y", ROLE_TARGET, false}, {"Fold", ROLE_UNUSED, true}},
              {{"1", "a"}, {"2", "b"}, {"3", ""}, {"4", "a"}, {"5", "c"}});
  snprintf(project.CvControlVariableName, 60, "%s", "FOLD");
  project.UseCvControlVariable = 1;
  BitSet rows = AllRows(5);
  rows.ClearRange(4, 4); // category c keeps an empty fold
  CrossValidationFold* folds = nullptr;
  int count = project.CreateCrossValidationFolds(&rows, &folds, 10, 0);
  // The 10 folds requested give way to one per category of the control variable, in the order a,
  // b, c. Row 2 has a blank control value and lands in no fold.
  ASSERT_EQ(count, 3);
  EXPECT_EQ(RowsOf(*folds[0].Rows), (std::vector<int>{0, 3}));
  EXPECT_EQ(RowsOf(*folds[1].Rows), (std::vector<int>{1}));
  EXPECT_EQ(folds[2].RowCount, 0);
  FreeCrossValidationFolds(folds, count);
}
