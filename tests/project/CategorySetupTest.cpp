#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"

namespace
{
const double M = DefaultMissingValueCode;

// A project whose data matrix is filled directly, one variable per column.
class CategoryProject : public ::testing::Test
{
protected:
  VarClass* AddVariable(const char* name, int role, bool categorical)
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
    if (role == ROLE_TARGET)
    {
      project.TargetVariable = variable;
      project.TargetColumn = column;
      project.TargetIsCategorical = categorical;
    }
    return variable;
  }

  // Stores the rows (one value per variable each) as the project's data.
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

  // Row weights of the data rows.
  void SetWeights(const std::vector<double>& weights)
  {
    free(project.RowWeights);
    project.RowWeights = static_cast<double*>(malloc(weights.size() * sizeof(double)));
    memcpy(project.RowWeights, weights.data(), weights.size() * sizeof(double));
  }

  // Adds the category texts of a categorical variable, row r taking texts[r]
  // (nullptr for a missing value), and stores each row's index as its value.
  void SetCategories(VarClass* variable, const std::vector<const char*>& texts)
  {
    for (size_t r = 0; r < texts.size(); r++)
    {
      double value = M;
      if (texts[r])
        value = variable->AddCategory(static_cast<int>(r), texts[r], 10);
      project.DataMatrix[r * project.DataMatrixColumns + variable->Column] = value;
    }
  }

  std::vector<double> Values(const VarClass* variable)
  {
    std::vector<double> values;
    for (int k = 0; k < variable->CategoryCount; k++)
      values.push_back(variable->GetCategoryEntry(k)->Value);
    return values;
  }

  std::vector<int> RowCategories(const VarClass* variable)
  {
    std::vector<int> categories;
    for (int r = 0; r < project.RowCount; r++)
      categories.push_back(variable->RowCategories[r] == NoCategory ? -1
                                                                    : variable->RowCategories[r]);
    return categories;
  }

  ProjectClass project;
};
} // namespace

TEST_F(CategoryProject, CategoricalVariableGetsIndexArraysAndRowCategories)
{
  VarClass* sex = AddVariable("Sex", ROLE_PREDICTOR, true);
  SetRows({{0}, {0}, {0}, {0}});
  SetCategories(sex, {"M", "f", nullptr, "m"});
  ASSERT_TRUE(project.SetupCategoricalVariable(sex));
  EXPECT_EQ(RowCategories(sex), (std::vector<int>{0, 1, -1, 0}));
  EXPECT_EQ(sex->ByIndex[1], sex->Categories->Next);
  EXPECT_STREQ(sex->ByName[0]->Name, "f"); // sorted by text for the binary search
  EXPECT_EQ(sex->LookupCategoryValue("F"), 1);
  EXPECT_EQ(sex->LookupCategoryValue("x"), -1);
  EXPECT_EQ(project.WidestCategoryCount, 2);
  EXPECT_EQ(project.LongestReportLine, 10 + 5 + 5);

  // A list that disagrees with its count is refused.
  sex->CategoryCount = 3;
  EXPECT_FALSE(project.SetupCategoricalVariable(sex));
  sex->CategoryCount = 2;
}

TEST_F(CategoryProject, ContinuousValuesBecomeSortedValueCategories)
{
  VarClass* target = AddVariable("Class", ROLE_TARGET, true);
  VarClass* x = AddVariable("x", ROLE_PREDICTOR, false);
  VarClass* unused = AddVariable("Note", ROLE_UNUSED, false);
  SetRows({{0, 3.0, 7}, {0, 1.0, 7}, {0, M, 7}, {0, 2.0, 7}, {0, 1.0 + 1e-12, 7}});
  SetCategories(target, {"a", "b", "a", "b", "a"});
  ASSERT_EQ(project.SetupCategories(false), 0);
  EXPECT_TRUE(project.CategoriesReady);
  EXPECT_EQ(project.TargetCategoryCount, 2);
  EXPECT_EQ(unused->CategoryCount, 0);

  EXPECT_FALSE(x->IsBinned);
  EXPECT_EQ(Values(x), (std::vector<double>{1.0, 2.0, 3.0})); // 1 and 1 + 1e-12 are one value
  EXPECT_EQ(x->GetCategoryEntry(0)->RowCount, 2);
  EXPECT_EQ(RowCategories(x), (std::vector<int>{2, 0, -1, 1, 0}));
  // The list runs from the highest value down while the indexes run up.
  EXPECT_EQ(x->Categories->Value, 3.0);
  EXPECT_EQ(x->Categories->Index, 2);
  EXPECT_EQ(x->Categories->Next->Next->Value, 1.0);

  EXPECT_EQ(project.FindValueCategory(x, 2.0 + 1e-11), 1);
  EXPECT_EQ(project.FindValueCategory(x, 2.5), -1);
  EXPECT_EQ(project.FindValueCategory(target, 1.0), 1);
  EXPECT_EQ(project.FindValueCategory(target, M), -1);
}

TEST_F(CategoryProject, TooManyDistinctValuesAreBinnedOverUsableRows)
{
  AddVariable("y", ROLE_TARGET, false);
  VarClass* x = AddVariable("x", ROLE_PREDICTOR, false);
  project.CategoryLimit = 10;
  std::vector<std::vector<double>> rows;
  for (int v = 0; v <= 11; v++)
    rows.push_back({1.0, static_cast<double>(v)});
  rows.push_back({M, 100.0});  // missing target: outside the range and every bin
  rows.push_back({1.0, -50.0}); // weight 0: the same
  SetRows(rows);
  std::vector<double> weights(rows.size(), 1.0);
  weights[13] = 0.0;
  SetWeights(weights);

  ASSERT_EQ(project.EnsureCategories(false), 0);
  ASSERT_TRUE(x->IsBinned);
  EXPECT_EQ(x->BinLow, 0.0);
  EXPECT_EQ(x->BinHigh, 11.0);
  const double width = 11.0 / 9.0 * 1.00001;
  EXPECT_DOUBLE_EQ(x->BinWidth, width);
  // Ten bins of width 11/9 (a little more); the one of [8w, 9w) gets no
  // value and is dropped, 10 and 11 share the last bin that holds rows.
  ASSERT_EQ(x->CategoryCount, 9);
  EXPECT_EQ(RowCategories(x), (std::vector<int>{0, 0, 1, 2, 3, 4, 4, 5, 6, 7, 8, 8, -1, -1}));
  EXPECT_DOUBLE_EQ(x->GetCategoryEntry(8)->Value, 8 * width);
  EXPECT_DOUBLE_EQ(x->GetCategoryEntry(8)->RangeHigh, 9 * width);
  EXPECT_EQ(project.FindValueCategory(x, 6.0), 4);
  EXPECT_EQ(project.FindValueCategory(x, 11.0), 8);
  EXPECT_EQ(project.FindValueCategory(x, 11.5), -1);
  EXPECT_EQ(project.FindValueCategory(x, -0.1), -1);

  // The continuous target itself gets categories only when asked.
  EXPECT_EQ(project.TargetVariable->CategoryCount, 0);
  project.CategoriesReady = false;
  ASSERT_EQ(project.EnsureCategories(true), 0);
  EXPECT_EQ(project.TargetVariable->CategoryCount, 1);
}

TEST_F(CategoryProject, MoreCategoriesThanTheRowIndexHoldsEndTheSetUp)
{
  AddVariable("y", ROLE_TARGET, false);
  VarClass* id = AddVariable("Id", ROLE_PREDICTOR, true);
  SetRows({{1.0, 0}, {2.0, 65535}});
  // 65,536 categories: index 65,535 would meet the "no category" mark.
  CategoryEntry** link = &id->Categories;
  for (int k = 0; k <= MaxCategoryCount; k++)
  {
    CategoryEntry* entry = project.GetCategoryObject(0);
    entry->Index = k;
    entry->Value = k;
    entry->Name = strdup(std::to_string(k).c_str());
    *link = entry;
    link = &entry->Next;
  }
  id->CategoryCount = MaxCategoryCount + 1;
  EXPECT_EQ(project.SetupCategories(false), RESULT_BAD_CATEGORY);
  EXPECT_FALSE(project.CategoriesReady);
  EXPECT_FALSE(project.SetupCategoricalVariable(id));
  EXPECT_EQ(id->RowCategories, nullptr);
  char* report = project.GetReportText();
  EXPECT_NE(strstr(report,
                   "--> Error: Variable Id has 65536 categories.  A variable may have at most "
                   "65535 categories."),
            nullptr);
  free(report);
  // As the target it gets no per-category arrays either.
  VarClass* target = project.TargetVariable;
  project.TargetVariable = id;
  project.SetupTargetCategories();
  EXPECT_EQ(project.TargetCategoryCount, 0);
  EXPECT_EQ(project.CostMatrix, nullptr);
  EXPECT_EQ(project.RowTargetCategories, nullptr);
  project.TargetVariable = target;

  // One category fewer fits, and the last index is not the "no category" mark.
  CategoryEntry* last = id->Categories;
  while (last->Next->Next)
    last = last->Next;
  project.FreeCategoryObject(last->Next);
  last->Next = nullptr;
  id->CategoryCount = MaxCategoryCount;
  project.SetDataValue(1, id->Column, MaxCategoryCount - 1);  // the stored value is the index
  ASSERT_EQ(project.SetupCategories(false), 0);
  EXPECT_EQ(id->RowCategories[1], MaxCategoryCount - 1);
}

TEST_F(CategoryProject, CancelEndsTheSetUpWithResult46)
{
  AddVariable("x", ROLE_PREDICTOR, false);
  SetRows({{1.0}, {2.0}});
  static bool cancelled;
  cancelled = true;
  project.SetPopupHooks([](const char*, int) {}, [](const char*) {}, [](int) {},
                        []() { return cancelled; }, []() {});
  EXPECT_EQ(project.SetupCategories(false), RESULT_ABORTED);
  EXPECT_FALSE(project.CategoriesReady);
}

TEST_F(CategoryProject, SurrogateCategoriesAreResolvedByText)
{
  VarClass* x = AddVariable("x", ROLE_PREDICTOR, false);
  VarClass* colour = AddVariable("Colour", ROLE_PREDICTOR, true);
  SetRows({{1.0, 0}, {2.0, 0}});
  SetCategories(colour, {"red", "Blue"});
  SurrogateEntry* entry = new SurrogateEntry();
  memset(entry, 0, sizeof(*entry));
  entry->Surrogate = colour;
  snprintf(entry->CategoryText, sizeof(entry->CategoryText), "blue");
  x->SavedSurrogates = entry;
  ASSERT_EQ(project.SetupCategories(false), 0);
  EXPECT_EQ(entry->CategoryIndex, 1);
}

TEST_F(CategoryProject, PredictorStatisticsAreWeighted)
{
  VarClass* x = AddVariable("x", ROLE_PREDICTOR, false);
  VarClass* c = AddVariable("c", ROLE_PREDICTOR, true);
  VarClass* empty = AddVariable("e", ROLE_PREDICTOR, false);
  SetRows({{1.0, 0, M}, {2.0, 0, M}, {3.0, 0, M}, {M, 0, M}});
  SetWeights({1.0, 1.0, 2.0, 5.0});
  project.ComputePredictorStdDevs(0, 1, 0);
  EXPECT_DOUBLE_EQ(x->Mean, 2.25);
  EXPECT_DOUBLE_EQ(x->Variance, 0.6875);
  EXPECT_DOUBLE_EQ(x->StdDev, sqrt(0.6875));
  EXPECT_EQ(x->RangeLow, 1.0);
  EXPECT_EQ(x->RangeHigh, 3.0);
  EXPECT_EQ(c->Mean, M);
  EXPECT_EQ(empty->Mean, M);
  EXPECT_EQ(empty->StdDev, M);
  EXPECT_TRUE(project.StdDevsComputed);
}

// The rules by value text, then by label, with the project's focus first
// for the target.
TEST_F(CategoryProject, FocusCategoryOfTwoCategories)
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
    VarClass* v = AddVariable("v", ROLE_PREDICTOR, true);
    v->AddCategory(-1, c.a0, 0);
    v->AddCategory(-1, c.a1, 0);
    if (c.l0)
    {
      v->AddCategoryLabel(c.a0, c.l0);
      v->AddCategoryLabel(c.a1, c.l1);
    }
    EXPECT_EQ(project.ChooseFocusCategory(v, true), c.expected)
        << c.a0 << "/" << c.a1 << " " << (c.l0 ? c.l0 : "") << "/" << (c.l1 ? c.l1 : "");
  }
  // The project's focus decides for a categorical target when allowed.
  VarClass* target = AddVariable("t", ROLE_TARGET, true);
  target->AddCategory(-1, "1", 0);
  target->AddCategory(-1, "0", 0);
  project.FocusCategory = 1;
  EXPECT_EQ(project.ChooseFocusCategory(target, true), 1);
  EXPECT_EQ(project.ChooseFocusCategory(target, false), 0);
}

TEST_F(CategoryProject, WeightedMomentsRangesAndMissingScan)
{
  VarClass* x = AddVariable("x", ROLE_PREDICTOR, false);
  VarClass* empty = AddVariable("e", ROLE_PREDICTOR, false);
  VarClass* y = AddVariable("y", ROLE_TARGET, false);
  SetRows({{1.0, M, 4.0}, {2.0, M, 4.0}, {3.0, M, 5.0}, {M, M, 6.0}});
  SetWeights({1.0, 1.0, 2.0, 5.0});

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

// The median pass records whether it computed the spreads: with them a
// constant variable's spread 0 becomes 1 under the floor; without them the
// spread keeps its value.
TEST_F(CategoryProject, MedianPassRecordsWhetherItComputedSpreads)
{
  VarClass* x = AddVariable("x", ROLE_PREDICTOR, false);
  SetRows({{2.0}, {2.0}, {2.0}});
  EXPECT_FALSE(project.MediansWithSpread);
  project.ComputePredictorMedians(true, true, false);
  EXPECT_TRUE(project.MediansComputed);
  EXPECT_TRUE(project.MediansWithSpread);
  EXPECT_EQ(x->DefaultValue, 2.0);
  EXPECT_EQ(x->Spread, 1.0);
  x->Spread = 7.0;
  project.ComputePredictorMedians(false, true, false);
  EXPECT_TRUE(project.MediansComputed);
  EXPECT_FALSE(project.MediansWithSpread);
  EXPECT_EQ(x->Spread, 7.0);
}

// The standard-deviation pass runs the median pass first when asked and it
// has not run; with only categorical predictors it changes nothing.
TEST_F(CategoryProject, StandardDeviationPassWithMediansFirst)
{
  VarClass* c = AddVariable("c", ROLE_PREDICTOR, true);
  c->AddCategory(-1, "a", 0);
  c->AddCategory(-1, "b", 0);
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
