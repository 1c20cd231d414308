// The per-variable helpers of the statistical builders: the focus category
// of a two-category variable, the weighted mean, range and deviations, the
// medians-first standard-deviation pass and the missing-value scan.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
const double M = DefaultMissingValueCode;

class VariableStatistics : public ::testing::Test
{
protected:
  VarClass* AddVariable(const char* name, int role, bool categorical,
                        std::vector<const char*> categories = {})
  {
    VarClass* variable = new VarClass(&project);
    snprintf(variable->Name, sizeof(variable->Name), "%s", name);
    variable->Role = role;
    variable->IsCategorical = categorical;
    VarClass** link = &project.Variables;
    int column = 0;
    for (; *link; link = &(*link)->Next)
      column++;
    variable->Column = column;
    *link = variable;
    project.ColumnCount = column + 1;
    for (const char* text : categories)
      variable->AddCategory(-1, text, 0);
    if (role == ROLE_TARGET)
    {
      project.TargetVariable = variable;
      project.TargetIsCategorical = categorical;
    }
    return variable;
  }

  void SetRows(const std::vector<std::vector<double>>& rows)
  {
    const int columns = project.ColumnCount;
    free(project.DataMatrix);
    project.DataMatrix = static_cast<double*>(malloc(rows.size() * columns * sizeof(double) + 1));
    for (size_t r = 0; r < rows.size(); r++)
      for (int c = 0; c < columns; c++)
        project.DataMatrix[r * columns + c] = rows[r][c];
    project.RowCount = project.AllocatedRows = static_cast<int>(rows.size());
    project.DataMatrixColumns = columns;
    project.DataRead = project.DataCurrent = true;
  }

  ProjectClass project;
};

// The rules by value text, then by label, with the project's focus first
// for the target.
TEST_F(VariableStatistics, FocusCategoryOfTwoCategories)
{
  struct Case
  {
    const char* a0;
    const char* a1;
    const char* l0;  // labels (null: none)
    const char* l1;
    int expected;
  } cases[] = {
      {"No", "Yes", nullptr, nullptr, 1},
      {"1", "0", nullptr, nullptr, 0},
      {"0", "1", nullptr, nullptr, 1},
      {"10", "05", nullptr, nullptr, 0},     // first characters 1 and 0
      {"1", "-1", nullptr, nullptr, 0},
      {"TRUE", "false", nullptr, nullptr, 0},
      {"die", "live", nullptr, nullptr, 1},
      {"a", "b", "malignant", "beneign", 0},
      {"a", "b", "beneign", "malignant", 1},
      {"a", "b", "Benign", "Malignant", 1},  // no pair matches: the last rule
      {"a", "b", "Positive", "negative", 0},
      {"a", "b", "x", "0", 0},               // the second label is "0"
      {"red", "blue", nullptr, nullptr, 1},
  };
  for (const Case& c : cases)
  {
    VarClass* v = AddVariable("v", ROLE_PREDICTOR, true, {c.a0, c.a1});
    if (c.l0)
    {
      v->AddCategoryLabel(c.a0, c.l0);
      v->AddCategoryLabel(c.a1, c.l1);
    }
    EXPECT_EQ(project.ChooseFocusCategory(v, true), c.expected)
        << c.a0 << "/" << c.a1 << " " << (c.l0 ? c.l0 : "") << "/" << (c.l1 ? c.l1 : "");
  }
  // The project's focus decides for a categorical target when allowed.
  VarClass* target = AddVariable("t", ROLE_TARGET, true, {"1", "0"});
  project.FocusCategory = 1;
  EXPECT_EQ(project.ChooseFocusCategory(target, true), 1);
  EXPECT_EQ(project.ChooseFocusCategory(target, false), 0);
}

TEST_F(VariableStatistics, WeightedMomentsRangesAndMissingScan)
{
  VarClass* x = AddVariable("x", ROLE_PREDICTOR, false);
  VarClass* empty = AddVariable("e", ROLE_PREDICTOR, false);
  VarClass* y = AddVariable("y", ROLE_TARGET, false);
  SetRows({{1.0, M, 4.0}, {2.0, M, 4.0}, {3.0, M, 5.0}, {M, M, 6.0}});
  free(project.RowWeights);
  project.RowWeights = static_cast<double*>(malloc(4 * sizeof(double)));
  const double weights[] = {1.0, 1.0, 2.0, 5.0};
  memcpy(project.RowWeights, weights, sizeof(weights));

  x->Mean = project.WeightedMeanAndRange(x);
  EXPECT_DOUBLE_EQ(x->Mean, 2.25);
  EXPECT_EQ(x->RangeLow, 1.0);
  EXPECT_EQ(x->RangeHigh, 3.0);
  EXPECT_DOUBLE_EQ(project.WeightedStdDev(x, false), sqrt(0.6875));
  EXPECT_EQ(project.WeightedMeanAndRange(empty), M);
  EXPECT_EQ(empty->RangeLow, M);
  EXPECT_EQ(empty->RangeHigh, M);
  empty->Mean = M;
  EXPECT_EQ(project.WeightedStdDev(empty, true), M);

  // RMS deviation about 2 of the weighted values: sqrt((1 + 0 + 2 * 1) * 3 / 4).
  EXPECT_DOUBLE_EQ(project.WeightedRmsDeviation(x, 2.0, nullptr), sqrt(9.0 / 4.0));
  const double values[] = {0.0, 4.0, M, 2.0};
  // With an array every weight is 1: sqrt((4 + 4 + 0) * 3 / 3).
  EXPECT_DOUBLE_EQ(project.WeightedRmsDeviation(x, 2.0, values), sqrt(8.0));
  EXPECT_EQ(project.WeightedRmsDeviation(x, M, nullptr), M);

  // y is no predictor: its missing value does not count; x is missing in row 3.
  BitSet first(4);
  first.SetBitGrowing(0, 0);
  first.SetBitGrowing(1, 0);
  empty->Role = ROLE_UNUSED;
  EXPECT_FALSE(project.AnyPredictorMissing(&first));
  EXPECT_TRUE(project.AnyPredictorMissing(nullptr));
  (void)y;
}

// The standard-deviation pass runs the median pass first when asked and it
// has not run; with only categorical predictors it changes nothing.
TEST_F(VariableStatistics, StandardDeviationPassWithMediansFirst)
{
  VarClass* c = AddVariable("c", ROLE_PREDICTOR, true, {"a", "b"});
  SetRows({{0}, {1}, {1}});
  project.ComputePredictorStdDevs(1, 0, 1);
  EXPECT_FALSE(project.StdDevsComputed);
  EXPECT_FALSE(project.MediansComputed);

  VarClass* x = AddVariable("x", ROLE_PREDICTOR, false);
  SetRows({{0, 1.0}, {1, 5.0}, {1, 2.0}});
  project.RangesComputed = 1;
  project.ComputePredictorStdDevs(1, 0, 1);
  EXPECT_TRUE(project.MediansComputed);
  EXPECT_EQ(x->DefaultValue, 2.0);
  EXPECT_EQ(c->DefaultValue, 1.0);
  EXPECT_DOUBLE_EQ(x->Mean, 8.0 / 3.0);
  EXPECT_TRUE(project.StdDevsComputed);
  EXPECT_FALSE(project.RangesComputed);
}
} // namespace
