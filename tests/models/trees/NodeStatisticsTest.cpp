#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "models/trees/core/GroupClass.h"
#include "models/trees/core/NodeStatistics.h"
#include "models/trees/core/TreeData.h"
#include "TreeReportSupport.h"
#include "TreeTestData.h"

namespace
{

// Ten rows: six of category 0, three of 1, one of 2.
std::vector<TestColumn> ThreeClassColumns()
{
  return {{"y", ROLE_TARGET, true, {0, 0, 0, 0, 0, 0, 1, 1, 1, 2}},
          {"x", ROLE_PREDICTOR, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}};
}

// A tree over every row with its target view and reference weights set up.
std::unique_ptr<TreeClass> PreparedTree(ProjectClass* project, int criterion)
{
  auto tree = MakeTestTree(project);
  tree->SplitCriterion = criterion;
  EXPECT_TRUE(SetupTreeTargets(tree.get()));
  EXPECT_TRUE(ComputeCategoryReferenceWeights(tree.get()));
  return tree;
}

// A non-root group of the rows given.
void FillGroup(GroupClass* group, int rowCount, std::initializer_list<int> rows)
{
  for (int row : rows)
    if (row < rowCount)
      group->Rows.Add(row);
}

} // namespace

// A group with weights (2, 2, 1) of reference weights (6, 3, 1), worked by
// hand: data priors (0.6, 0.3, 0.1) give q = (0.4, 0.4, 0.2); equal priors
// q = (1/6, 1/3, 1/2) and the rare category wins; a cost of 5 for
// misclassifying category 2 moves the assignment there.
TEST(NodeStatistics, ImpurityAssignmentAndCostByHand)
{
  const std::vector<double> costs = {0, 1, 1, 1, 0, 1, 5, 5, 0};
  struct Case
  {
    int priors;
    bool withCosts;
    int criterion;
    double impurity;
    int assigned;
    double cost;
    double probability;
  } cases[] = {
      {PRIORS_DATA, false, CRITERION_GINI, 0.64, 0, 0.6, 0.5},
      {PRIORS_DATA, false, CRITERION_ENTROPY, -(0.8 * log(0.4) + 0.2 * log(0.2)), 0, 0.6, 0.5},
      {PRIORS_DATA, false, CRITERION_MISCLASSIFICATION_COST, 0.6, 0, 0.6, 0.5},
      {PRIORS_EQUAL, false, CRITERION_GINI, 22.0 / 36.0, 2, 0.5, 2.0 / 3.0},
      // Terms with the cost-adjusted priors (1.2, 0.6, 1.0) / 5.6, divided by
      // P = 0.5 from the priors: q = (1/7, 1/7, 5/14).
      {PRIORS_DATA, true, CRITERION_GINI, 163.0 / 196.0, 2, 0.8, 9.0 / 28.0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "priors " << c.priors << " costs " << c.withCosts
                                    << " criterion " << c.criterion);
    auto project = MakeTestProject(ThreeClassColumns(), 3, c.priors,
                                   c.withCosts ? costs : std::vector<double>());
    auto tree = PreparedTree(project.get(), c.criterion);
    GroupClass group;
    FillGroup(&group, 10, {0, 1, 6, 7, 9});
    double impurity = ComputeClassNodeStats(tree.get(), &group);
    EXPECT_NEAR(c.impurity, impurity, 1e-12);
    EXPECT_EQ(c.assigned, group.AssignedCategory);
    EXPECT_NEAR(c.cost, group.MisclassificationCost, 1e-12);
    EXPECT_NEAR(c.probability, group.NodeProbability, 1e-12);
    EXPECT_EQ(5, group.RowCount);
    EXPECT_DOUBLE_EQ(5.0, group.Weight);
    EXPECT_DOUBLE_EQ(c.assigned == 2 ? 0.8 : 0.6, group.MisclassifiedShare);

    // The class part alone gives the same assignment and leaves the cost
    // and the impurity's inputs untouched.
    GroupClass alone;
    FillGroup(&alone, 10, {0, 1, 6, 7, 9});
    alone.MisclassificationCost = alone.MisclassifiedShare = -7.0;
    ComputeClassNodeAssignment(tree.get(), &alone);
    EXPECT_EQ(c.assigned, alone.AssignedCategory);
    EXPECT_DOUBLE_EQ(c.assigned == 2 ? 1.0 : 2.0, alone.AssignedWeight);
    EXPECT_NEAR(c.probability, alone.NodeProbability, 1e-12);
    EXPECT_EQ(5, alone.RowCount);
    EXPECT_DOUBLE_EQ(5.0, alone.Weight);
    EXPECT_EQ(-7.0, alone.MisclassificationCost);
    EXPECT_EQ(-7.0, alone.MisclassifiedShare);
  }
}

// A split group's class part sums its children's rows and weights.
TEST(NodeStatistics, ClassAssignmentOfSplitGroupSumsChildren)
{
  auto project = MakeTestProject(ThreeClassColumns(), 3);
  auto tree = PreparedTree(project.get(), CRITERION_GINI);
  GroupClass* parent = new GroupClass();
  parent->Left = new GroupClass();
  parent->Right = new GroupClass();
  FillGroup(parent->Left, 10, {0, 1, 2, 9});
  FillGroup(parent->Right, 10, {6, 7});
  ComputeClassNodeAssignment(tree.get(), parent);
  EXPECT_EQ(6, parent->RowCount);
  EXPECT_DOUBLE_EQ(6.0, parent->Weight);
  EXPECT_EQ(0, parent->Left->AssignedCategory);
  EXPECT_EQ(1, parent->Right->AssignedCategory);
  delete parent;
}

// Shares of the weights (2, 2, 1) of a group, by hand: each weight over 5;
// an excluded category keeps a share of 0 and the others keep theirs.
TEST(NodeStatistics, CategoryShares)
{
  auto project = MakeTestProject(ThreeClassColumns(), 3);
  auto tree = PreparedTree(project.get(), CRITERION_GINI);
  struct Case
  {
    int excluded;
    double shares[3];
  } cases[] = {{-1, {0.4, 0.4, 0.2}}, {1, {0.4, 0.0, 0.2}}, {2, {0.4, 0.4, 0.0}}};
  GroupClass group;
  FillGroup(&group, 10, {0, 1, 6, 7, 9});
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.excluded);
    ASSERT_TRUE(ComputeCategoryShares(tree.get(), &group, c.excluded));
    for (int k = 0; k < 3; k++)
      EXPECT_DOUBLE_EQ(c.shares[k], group.CategoryShares[k]);
  }
  GroupClass empty;
  ASSERT_TRUE(ComputeCategoryShares(tree.get(), &empty, -1));
  for (int k = 0; k < 3; k++)
    EXPECT_EQ(0.0, empty.CategoryShares[k]);
}

// The category weights report of the group of weights (2, 2, 1) over
// reference weights (6, 3, 1), by hand. Data priors (0.6, 0.3, 0.1):
// p = 2*0.6/6 + 2*0.3/3 + 1*0.1/1 = 0.5, probabilities (0.2, 0.2, 0.1) / 0.5.
// Equal priors: p = 2/18 + 2/9 + 1/3 = 2/3, probabilities (1/9, 2/9, 1/3) /
// (2/3) = (1/6, 1/3, 1/2). The categories carry the values 3, 5 and 7; a
// group without rows prints weights and probabilities 0.
TEST(NodeStatistics, CategoryWeightsReport)
{
  const char* heading =
      "\n  Target Category Weights and Probabilities\n"
      "  Category   Weight   Probability\n";
  struct Case
  {
    int priors;
    bool empty;
    const char* lines;
  } cases[] = {
      {PRIORS_DATA, false,
       "         3    2.000         0.400\n"
       "         5    2.000         0.400\n"
       "         7    1.000         0.200\n"},
      {PRIORS_EQUAL, false,
       "         3    2.000         0.167\n"
       "         5    2.000         0.333\n"
       "         7    1.000         0.500\n"},
      {PRIORS_DATA, true,
       "         3    0.000         0.000\n"
       "         5    0.000         0.000\n"
       "         7    0.000         0.000\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "priors " << c.priors << " empty " << c.empty);
    auto project = MakeTestProject(ThreeClassColumns(), 3, c.priors);
    for (int k = 0; k < 3; k++)
      project->TargetVariable->GetCategoryEntry(k)->Value = 3 + 2 * k;
    auto tree = PreparedTree(project.get(), CRITERION_GINI);
    GroupClass group;
    if (!c.empty)
      FillGroup(&group, 10, {0, 1, 6, 7, 9});
    TakeReport(project.get());
    WriteCategoryWeightsReport(tree.get(), &group);
    EXPECT_EQ(TakeReport(project.get()), std::string(heading) + c.lines);
  }
}

// At the root every category costs the same under equal priors; the larger
// weight wins the tie and an exact tie keeps the lower index.
TEST(NodeStatistics, RootAssignmentTies)
{
  struct Case
  {
    std::vector<double> y;
    int assigned;
  } cases[] = {{{0, 0, 0, 1, 1, 1, 1, 1}, 1}, {{0, 0, 0, 0, 1, 1, 1, 1}, 0}};
  for (const Case& c : cases)
  {
    std::vector<double> x(c.y.size());
    for (size_t i = 0; i < x.size(); i++)
      x[i] = (double)i;
    auto project = MakeTestProject({{"y", ROLE_TARGET, true, c.y}, {"x", ROLE_PREDICTOR, false, x}},
                                   2, PRIORS_EQUAL);
    auto tree = PreparedTree(project.get(), CRITERION_GINI);
    GroupClass* root = tree->Root = new GroupClass();
    root->Rows.AssignBits(tree->Rows);
    ComputeClassNodeStats(tree.get(), root);
    EXPECT_EQ(c.assigned, root->AssignedCategory);
    EXPECT_NEAR(0.5, root->MisclassificationCost, 1e-12);
  }
}

TEST(NodeStatistics, PureGroupHasNoImpurityOrCost)
{
  auto project = MakeTestProject(ThreeClassColumns(), 3);
  for (int criterion : {CRITERION_GINI, CRITERION_ENTROPY, CRITERION_MISCLASSIFICATION_COST})
  {
    auto tree = PreparedTree(project.get(), criterion);
    GroupClass group;
    FillGroup(&group, 10, {0, 1, 2});
    EXPECT_DOUBLE_EQ(0.0, ComputeClassNodeStats(tree.get(), &group));
    EXPECT_DOUBLE_EQ(0.0, group.MisclassificationCost);
  }
}

// Regression statistics: weighted mean and variance; a group without weight
// has zeros; a missing target stays out of the root's target mean.
TEST(NodeStatistics, RegressionStatistics)
{
  auto project = MakeTestProject({{"y", ROLE_TARGET, false, {1, 2, 3, 10, NA}},
                                  {"x", ROLE_PREDICTOR, false, {1, 2, 3, 4, 5}}},
                                 0);
  double weights[] = {1, 1, 2, 0, 1};
  project->RowWeights = weights;
  auto tree = MakeTestTree(project.get());
  ASSERT_TRUE(SetupTreeTargets(tree.get()));

  GroupClass group;
  FillGroup(&group, 5, {0, 1, 2});
  ComputeRegressionNodeStats(tree.get(), &group);
  EXPECT_DOUBLE_EQ(2.25, group.Mean);
  EXPECT_DOUBLE_EQ(2.75, group.SumOfSquares);
  EXPECT_DOUBLE_EQ(2.75 / 4.0, group.Variance);

  GroupClass empty;
  FillGroup(&empty, 5, {3});
  empty.Mean = empty.Variance = 7.0;
  ComputeRegressionNodeStats(tree.get(), &empty);
  EXPECT_EQ(0.0, empty.Mean);
  EXPECT_EQ(0.0, empty.Variance);
  EXPECT_EQ(0.0, empty.SumOfSquares);

  GroupClass root;
  FillGroup(&root, 5, {0, 1, 2, 3, 4});
  ComputeRootTargetStats(tree.get(), &root);
  EXPECT_DOUBLE_EQ(2.25, root.TargetMean);
  EXPECT_EQ(4, root.RowCount);
  project->RowWeights = nullptr;
}

// The unbiased weighted mean and variance of R's `women$weight` with
// frequency weights equal R's mean() and var() of the rows repeated
// (fixtures/node-statistics/unbiased_variance.txt, made by the R script
// beside it); a total weight below 2 gives zeros.
TEST(NodeStatistics, UnbiasedRegressionStatisticsMatchR)
{
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/node-statistics/unbiased_variance.txt");
  ASSERT_TRUE(in.good());
  const std::vector<double> y = {115, 117, 120, 123, 126, 129, 132, 135,
                                 139, 142, 146, 150, 154, 159, 164};
  auto project =
      MakeTestProject({{"y", ROLE_TARGET, false, y}, {"x", ROLE_PREDICTOR, false, y}}, 0);
  std::string line;
  int cases = 0;
  while (std::getline(in, line))
  {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream fields(line);
    std::vector<double> weights(y.size());
    for (double& w : weights)
      fields >> w;
    double mean, variance;
    fields >> mean >> variance;
    SCOPED_TRACE(line);
    project->RowWeights = weights.data();
    auto tree = MakeTestTree(project.get());
    ASSERT_TRUE(SetupTreeTargets(tree.get()));
    GroupClass group;
    FillGroup(&group, (int)y.size(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    double total = 0.0;
    for (double w : weights)
      total += w;
    EXPECT_NEAR(variance, ComputeRegressionNodeStatsUnbiased(tree.get(), &group), 1e-9 * variance);
    EXPECT_NEAR(mean, group.Mean, 1e-12 * mean);
    EXPECT_NEAR(variance, group.Variance, 1e-9 * variance);
    EXPECT_NEAR(total * variance, group.SumOfSquares, 1e-9 * total * variance);
    EXPECT_DOUBLE_EQ(total, group.Weight);
    cases++;
  }
  EXPECT_GT(cases, 0);

  std::vector<double> light(y.size(), 0.0);
  light[3] = 1.5;
  project->RowWeights = light.data();
  auto tree = MakeTestTree(project.get());
  ASSERT_TRUE(SetupTreeTargets(tree.get()));
  GroupClass group;
  FillGroup(&group, (int)y.size(), {2, 3, 4});
  group.Mean = group.Variance = group.SumOfSquares = 9.0;
  EXPECT_EQ(0.0, ComputeRegressionNodeStatsUnbiased(tree.get(), &group));
  EXPECT_EQ(0.0, group.Mean);
  EXPECT_EQ(0.0, group.Variance);
  EXPECT_EQ(0.0, group.SumOfSquares);
  project->RowWeights = nullptr;
}
