/*
 * Builds small projects in memory and checks what the project class derives from the categories of
 * its target: weight totals, priors, costs, the focus category and a printed table. The fixture
 * fills in the target variable and the data first; a test then sets option fields, runs a setup
 * call and compares the public fields that call leaves behind. Setup reads the options at the time
 * of the call, so a changed option shows up only after another call. Tests that loop over cases
 * rebuild the shared project in place, so that one case leaves nothing to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// Marks a missing target value in the data as well as a missing row weight.
const double M = DefaultMissingValueCode;

// A project with one categorical target whose rows take the given texts
// and weights (the data hold each row's category index).
class TargetProject : public ::testing::Test
{
protected:
  // A null text stores a missing value; other rows store the number that AddCategory returns. If
  // weights are given there must be one per row. Without them RowWeights stays as it was. The
  // pointers are overwritten without freeing what they held, so call this once per project object.
  void SetTarget(const std::vector<const char*>& texts, const std::vector<double>& weights = {})
  {
    target = new VarClass(&project);
    snprintf(target->Name, sizeof(target->Name), "Outcome");
    target->Role = ROLE_TARGET;
    target->IsCategorical = true;
    project.Variables = target;
    project.TargetVariable = target;
    project.TargetIsCategorical = true;
    project.ColumnCount = 1;
    const int rows = static_cast<int>(texts.size());
    // The extra element keeps the request above zero bytes when there are no rows. The block comes
    // from malloc because a test that replaces it releases it with free.
    project.DataMatrix = static_cast<double*>(malloc((rows + 1) * sizeof(double)));
    for (int r = 0; r < rows; r++)
      project.DataMatrix[r] = texts[r] ? target->AddCategory(r, texts[r], rows) : M;
    project.RowCount = project.AllocatedRows = rows;
    project.DataMatrixColumns = 1;
    project.DataRead = true;
    if (!weights.empty())
    {
      project.RowWeights = static_cast<double*>(malloc(weights.size() * sizeof(double)));
      memcpy(project.RowWeights, weights.data(), weights.size() * sizeof(double));
    }
  }

  // Rows of two categories "a" and "b" with the weight totals ta and tb.
  void SetTwoCategories(double ta, double tb) { SetTarget({"a", "b"}, {ta, tb}); }

  // A null pointer gives an empty vector, so a comparison with expected values fails instead of
  // reading through null.
  static std::vector<double> Array(const double* values, int n)
  {
    return values ? std::vector<double>(values, values + n) : std::vector<double>();
  }

  // Copies into malloc memory, the same kind SetTarget gives the project, so that free can release
  // it. Ownership passes to the caller or to the project field it is stored in.
  static double* NewArray(const std::vector<double>& values)
  {
    double* array = static_cast<double*>(malloc(values.size() * sizeof(double)));
    memcpy(array, values.data(), values.size() * sizeof(double));
    return array;
  }

  void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected)
  {
    // The size check stops this helper before the loop could index past a shorter vector. It does
    // not stop the calling test.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < expected.size(); k++)
      EXPECT_NEAR(actual[k], expected[k], 1e-12) << "element " << k;
  }

  ProjectClass project;
  VarClass* target = nullptr;
};
} // namespace

TEST_F(TargetProject, TargetRowsAndWeightTotals)
{
  // Category a gets 1.0 from row 0 only, since row 3 has no weight; b gets 2.0 + 0.5 = 2.5. Row 2
  // has weight 4.0 but no category, so the total is 3.5. Row 3 still keeps its category number 0.
  SetTarget({"a", "b", nullptr, "a", "b"}, {1.0, 2.0, 4.0, M, 0.5});
  project.SetupTargetCategories();
  EXPECT_EQ(project.TargetCategoryCount, 2);
  ASSERT_NE(project.RowTargetCategories, nullptr);
  EXPECT_EQ(std::vector<int>(project.RowTargetCategories, project.RowTargetCategories + 5),
            (std::vector<int>{0, 1, -1, 0, 1}));
  // A row without a category or without a weight counts in no total.
  EXPECT_EQ(Array(project.CategoryWeightTotals, 2), (std::vector<double>{1.0, 2.5}));
  EXPECT_EQ(project.TargetTotalWeight, 3.5);
  EXPECT_EQ(project.CostMatrixSize, 2);
  ASSERT_NE(project.CostWorkMatrix, nullptr);

  // Balancing by weights uses the balanced weights instead.
  project.TargetBalancing = 3;
  // With 2.0 on each row, a (rows 0 and 3) and b (rows 1 and 4) reach 4.0 each. Row 3 counts now
  // because its balanced weight is present, while row 2 still has no category.
  project.BalancedRowWeights = NewArray({2.0, 2.0, 2.0, 2.0, 2.0});
  project.SetupTargetCategories();
  EXPECT_EQ(Array(project.CategoryWeightTotals, 2), (std::vector<double>{4.0, 4.0}));
}

TEST_F(TargetProject, PriorsAndFactorsOfEveryMethod)
{
  const struct
  {
    int method;
    std::vector<double> userWeights;
    std::vector<double> priors;
    std::vector<double> factors;
  } cases[] = {
      {1, {}, {0.5, 0.5}, {0.5 * 40 / 30 / (0.5 * 40 / 10), 1.0}},
      {2, {}, {0.75, 0.25}, {1.0, 1.0}},
      {3, {1.0, 3.0}, {0.25, 0.75}, {0.25 * 40 / 30 / (0.75 * 40 / 10), 1.0}},
      {3, {}, {0.5, 0.5}, {0.5 * 40 / 30 / (0.5 * 40 / 10), 1.0}}, // no user weights: 1.0 each
      {4, {}, {0.625, 0.375}, {0.625 * 40 / 30 / (0.375 * 40 / 10), 1.0}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE("method " + std::to_string(c.method));
    // Destroying and rebuilding the object in place resets options and arrays for each case. The
    // fixture later destroys the rebuilt object as its ordinary member, so the two lines must stay
    // together.
    project.~ProjectClass();
    new (&project) ProjectClass();
    SetTwoCategories(30.0, 10.0);
    project.TreePriorMethod = c.method;
    if (!c.userWeights.empty())
    {
      // The count must go with the array, and both must be set before the setup call that reads
      // them.
      project.CategoryWeights = NewArray(c.userWeights);
      project.CategoryWeightCount = 2;
    }
    project.SetupTargetCategories();
    EXPECT_EQ(project.PriorMethod, c.method);
    ExpectNear(Array(project.Priors, 2), c.priors);
    ExpectNear(Array(project.CategoryWeightFactors, 2), c.factors);
    // Equal costs: the altered priors are the priors.
    ExpectNear(Array(project.AlteredPriors, 2), c.priors);
    if (c.method == 3 && c.userWeights.empty())
    {
      EXPECT_EQ(Array(project.CategoryWeights, project.CategoryWeightCount),
                (std::vector<double>{1.0, 1.0}));
    }
  }
}

TEST_F(TargetProject, PriorArraysFollowAChangedCategoryCount)
{
  SetTarget({"a", "b"});
  project.SetupTargetCategories();
  ASSERT_EQ(project.PriorArrayLength, 2);
  // Three categories now, with user weights already of that length.
  target->AddCategory(-1, "c", 0);
  project.CategoryWeights = NewArray({1.0, 1.0, 2.0});
  project.CategoryWeightCount = 3;
  // Method 3 looks at the user weights alone: they sum to 4, so c gets 2/4 = 0.5 although no row
  // holds it. The arrays must have grown to three elements for that.
  project.TreePriorMethod = 3;
  project.SetupTargetCategories();
  EXPECT_EQ(project.PriorArrayLength, 3);
  ExpectNear(Array(project.Priors, 3), {0.25, 0.25, 0.5});
  ExpectNear(Array(project.AlteredPriors, 3), {0.25, 0.25, 0.5});
}

TEST_F(TargetProject, ModelTypesWithTheirOwnPriorMethod)
{
  SetTwoCategories(30.0, 10.0);
  project.TreePriorMethod = 2;
  project.LdaPriorMethod = 1;
  // For this model type LdaPriorMethod wins over TreePriorMethod, so the priors are equal instead
  // of 0.75 and 0.25.
  project.ModelType = MODEL_LDA;
  project.SetupTargetCategories();
  ExpectNear(Array(project.Priors, 2), {0.5, 0.5});
  project.ModelType = MODEL_LOGISTIC; // logistic regression uses the general method
  // Recomputes the priors from the weight totals that the earlier setup left, without another full
  // setup.
  project.ComputeCategoryWeights();
  ExpectNear(Array(project.Priors, 2), {0.75, 0.25});
}

TEST_F(TargetProject, CostsAlterThePriors)
{
  SetTwoCategories(10.0, 10.0);
  project.MisclassificationMode = 2;
  // The first argument of GetMisclassificationCost selects the row of this array, so (1, 0) reads
  // element 1 * 2 + 0, the 5. The altered prior of the second category is then 0.5 * 5 / 3 = 5/6.
  project.UserCostMatrix = NewArray({0.0, 1.0, 5.0, 0.0});
  project.UserCostMatrixSize = 2;
  project.SetupTargetCategories();
  EXPECT_EQ(Array(project.CostMatrix, 4), (std::vector<double>{0.0, 1.0, 5.0, 0.0}));
  // C = (1, 5); normaliser 0.5 * (0 + 5) + 0.5 * (1 + 0) = 3.
  ExpectNear(Array(project.AlteredPriors, 2), {1.0 / 6.0, 5.0 / 6.0});
  EXPECT_EQ(project.GetMisclassificationCost(1, 0), 5.0);
  // In mode 1 the lookup answers the unit cost at once, even though the user costs were set up
  // before.
  project.MisclassificationMode = 1;
  EXPECT_EQ(project.GetMisclassificationCost(1, 0), 1.0);
}

TEST_F(TargetProject, ContinuousTargetStatistics)
{
  SetTarget({"a"});
  target->IsCategorical = false;
  // SetTarget allocated room for a single row, so that block is released before the five-row one
  // takes its place.
  free(project.DataMatrix);
  project.DataMatrix = NewArray({1.0, 3.0, M, 10.0, 6.0});
  project.RowCount = project.AllocatedRows = 5;
  // Only the first two rows count: the others have a missing value, a zero weight or a missing
  // weight. The mean is (1 * 1 + 3 * 3) / 4 = 2.5 and the variance (1 * 2.25 + 3 * 0.25) / 4 =
  // 0.75. The zero-weight 10 does not raise the maximum either.
  project.RowWeights = NewArray({1.0, 3.0, 1.0, 0.0, M});
  project.SetupTargetCategories();
  EXPECT_EQ(project.TargetTotalWeight, 4.0);
  EXPECT_DOUBLE_EQ(project.TargetMean, 2.5);
  EXPECT_DOUBLE_EQ(project.TargetStatistics[ProjectClass::TARGET_STDDEV], sqrt(0.75));
  EXPECT_EQ(project.TargetStatistics[ProjectClass::TARGET_MINIMUM], 1.0);
  EXPECT_EQ(project.TargetStatistics[ProjectClass::TARGET_MAXIMUM], 3.0);
}

TEST_F(TargetProject, UserCostsOfAnotherSizeAreDiscarded)
{
  SetTarget({"a", "b", "c", "d"});
  project.UserCostMatrix = NewArray(std::vector<double>(9, 7.0));
  project.UserCostMatrixSize = 3;
  project.SetupCostMatrix(target);
  EXPECT_EQ(project.UserCostMatrix, nullptr);
  // The default costs are 1 off the diagonal and 0 on it; in a 4 by 4 array the diagonal element k
  // lies at k * 4 + k = k * 5.
  std::vector<double> expected(16, 1.0);
  for (int k = 0; k < 4; k++)
    expected[k * 5] = 0.0;
  EXPECT_EQ(Array(project.CostMatrix, 16), expected);
}

TEST_F(TargetProject, ReReadSettingsFollowTheirCategoryTexts)
{
  SetTarget({"A", "B", "C"});
  // The old order has to be saved before the new texts are added, as the reordering matches the
  // two lists by text, ignoring case.
  target->SaveCategories();
  for (const char* text : {"c", "a", "b"})
    target->AddCategory(-1, text, 0);
  // Old order A, B, C; new order C, A, B.
  double* costs = project.ReorderCategoryMatrix(
      target, NewArray({0, 1, 2, 10, 0, 12, 20, 21, 0}), 3);
  EXPECT_EQ(Array(costs, 9), (std::vector<double>{0, 20, 21, 2, 0, 1, 12, 10, 0}));
  free(costs);
  double* weights = project.ReorderCategoryVector(target, NewArray({1, 2, 3}), 3);
  EXPECT_EQ(Array(weights, 3), (std::vector<double>{3, 1, 2}));
  free(weights);
  EXPECT_EQ(project.ReorderCategoryMatrix(target, nullptr, 3), nullptr);
}

TEST_F(TargetProject, CostsThatCannotFollowFallBackToTheDefault)
{
  const struct
  {
    // One text replaced, one category fewer, one more. In the last case each old text survives,
    // yet the differing count is enough to drop the settings.
    std::vector<const char*> now;
  } cases[] = {{{"a", "b", "x"}}, {{"a", "b"}}, {{"a", "b", "c", "d"}}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.now.size()) + " categories");
    project.~ProjectClass();
    new (&project) ProjectClass();
    SetTarget({"A", "B", "C"});
    target->SaveCategories();
    for (const char* text : c.now)
      target->AddCategory(-1, text, 0);
    double* costs = project.ReorderCategoryMatrix(
        target, NewArray({0, 1, 2, 10, 0, 12, 20, 21, 0}), 3);
    EXPECT_EQ(Array(costs, 9), (std::vector<double>{0, 1, 1, 1, 0, 1, 1, 1, 0}));
    free(costs);
    double* weights = project.ReorderCategoryVector(target, NewArray({1, 2, 3}), 3);
    EXPECT_EQ(Array(weights, 3), (std::vector<double>{1, 1, 1}));
    free(weights);
  }
}

TEST_F(TargetProject, FocusCategoryOfATwoCategoryTarget)
{
  // The choice goes by text and not by position: "1" wins whether it comes first or second. A
  // label counts as well, so "p" wins through its label "yes".
  const struct
  {
    std::vector<const char*> texts;
    const char* label;
    const char* focus;
  } cases[] = {
      {{"No", "Yes"}, nullptr, "Yes"},   {{"1", "0"}, nullptr, "1"},
      {{"0", "1"}, nullptr, "1"},        {{"T", "f"}, nullptr, "T"},
      {{"die", "live"}, nullptr, "live"}, {{"p", "no"}, "yes", "p"},
      {{"-5", "0"}, nullptr, "-5"},      {{"benign", "other"}, nullptr, "other"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.texts[0]) + "/" + c.texts[1]);
    project.~ProjectClass();
    new (&project) ProjectClass();
    SetTarget(c.texts);
    if (c.label)
      target->AddCategoryLabel(c.texts[0], c.label);
    project.SetupFocusCategory();
    // Stops the test if no category was chosen, because the number is used as an index below.
    ASSERT_GE(project.FocusCategory, 0);
    char text[150];
    target->GetCategoryText(project.FocusCategory, text, sizeof(text), false, false);
    EXPECT_STREQ(text, c.focus);
    EXPECT_EQ(project.LiftGainCategory, project.FocusCategory);
    EXPECT_EQ(project.RocChartCategory, project.FocusCategory);
    EXPECT_EQ(project.ChartFocusCategory, project.FocusCategory);
  }
}

TEST_F(TargetProject, FocusCategorySetsTheThresholdComplement)
{
  SetTarget({"0", "1"});
  // FirstCategoryThreshold belongs to category 0. With focus category 1 it is the complement, 1 -
  // 0.3 = 0.7; with focus category 0 it is the threshold itself, as the end of this test shows.
  project.ProbabilityThreshold = 0.3;
  project.SetupFocusCategory();
  EXPECT_EQ(project.FocusCategory, 1);
  EXPECT_DOUBLE_EQ(project.FirstCategoryThreshold, 0.7);
  project.MisclassificationMode = 5; // the run finds the threshold: start from 0.5
  project.ChartFocusCategory = 0;
  project.SetupFocusCategory();
  EXPECT_EQ(project.ProbabilityThreshold, 0.5);
  EXPECT_EQ(project.FirstCategoryThreshold, 0.5);
  EXPECT_EQ(project.ChartFocusCategory, 0); // a set threshold category stays
  project.FocusCategory = 0;
  project.ProbabilityThreshold = 0.3;
  // Mode 5 would put the threshold back to 0.5, so the mode has to change before the 0.3 can take
  // effect.
  project.MisclassificationMode = 3;
  project.SetupFocusCategory();
  EXPECT_DOUBLE_EQ(project.FirstCategoryThreshold, 0.3);
}

TEST_F(TargetProject, IndicatorCategoriesLeaveTheLastInReportOrderOut)
{
  // Report order puts numbers first, by value, and then the texts: 2, 10, A, b. The last one, b,
  // gets no indicator. The call allocates the chosen list and the caller frees it.
  SetTarget({"10", "b", "2", "A"});
  int* chosen = nullptr;
  ASSERT_EQ(project.SelectIndicatorCategories(target, &chosen, -1, nullptr), 3);
  EXPECT_EQ(std::vector<int>(chosen, chosen + 3), (std::vector<int>{2, 0, 3})); // 2, 10, A
  free(chosen);
  // With just two categories the choice differs: leaving out the last would have kept A.
  int present[2] = {1, 3}; // b and A
  ASSERT_EQ(project.SelectIndicatorCategories(target, &chosen, 2, present), 1);
  EXPECT_EQ(chosen[0], 1); // neither is a known positive word: the second sorted, b
  free(chosen);
}

TEST_F(TargetProject, CategoryWeightsReportTable)
{
  // Without row weights each row counts as one, so method 2 gives 1/4 and 3/4. The label makes the
  // longest entry 18 characters wide, and the column follows it.
  SetTarget({"0", "1", "1", "1"});
  target->AddCategoryLabel("1", "Positive case");
  project.TreePriorMethod = 2;
  project.SetupTargetCategories();
  project.WriteCategoryWeightsReport();
  char* report = project.GetReportText();
  EXPECT_STREQ(report,
               "\r\n  ---  Category weights (prior probabilities)  ---\r\n\r\n"
               "     Category       Probability\r\n"
               "------------------  -----------\r\n"
               "                 0   0.2500000\r\n"
               "1  (Positive case)   0.7500000\r\n");
  free(report);
}
