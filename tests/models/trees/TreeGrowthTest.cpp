#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/ParallelLoop.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeData.h"
#include "models/trees/core/TreeGrowth.h"
#include "models/trees/core/TreeGrowthSteps.h"
#include "models/trees/core/TreeTraversal.h"
#include "TreeTestData.h"

namespace
{

// y = 2x on x = 1..n with a second, useless predictor.
std::unique_ptr<ProjectClass> LinearProject(int n)
{
  std::vector<double> x, y, z;
  for (int i = 1; i <= n; i++)
  {
    x.push_back(i);
    y.push_back(2.0 * i);
    z.push_back(i % 2);
  }
  return MakeTestProject({{"y", ROLE_TARGET, false, y},
                          {"x", ROLE_PREDICTOR, false, x},
                          {"z", ROLE_PREDICTOR, false, z}},
                         0);
}

std::unique_ptr<TreeClass> Grow(ProjectClass* project, int maxDepth, int minNode, int minRows)
{
  project->TreeMinNodeToSplit = minNode;
  project->TreeMinRowsInNode = minRows;
  auto tree = MakeTestTree(project);
  EXPECT_EQ(0, GrowTree(tree.get(), GROW_MAIN_TREE, maxDepth));
  return tree;
}

} // namespace

TEST(TreeGrowth, DepthAndNodeSizeLimits)
{
  struct Case
  {
    int rows;
    int maxDepth;
    int minNode;
    int splits;
  } cases[] = {{8, 1, 2, 0}, {8, 2, 2, 1}, {8, 3, 4, 3}, {8, 3, 5, 1}, {8, 20, 2, 7}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "depth " << c.maxDepth << " min node " << c.minNode);
    auto project = LinearProject(c.rows);
    auto tree = Grow(project.get(), c.maxDepth, c.minNode, 1);
    EXPECT_EQ(c.splits, tree->SplitsMade);
    EXPECT_EQ(c.splits, CountSplitGroups(tree->Root));
    EXPECT_EQ(c.splits + 1, CountTerminalGroups(tree->Root));
    EXPECT_EQ(2 * c.splits + 1, CountTreeNodes(tree->Root));
    EXPECT_EQ(c.rows, CountTerminalRows(tree->Root));
    int depth, terminals;
    project->ComputeTreeDepthAndSize(tree.get(), &depth, &terminals);
    EXPECT_EQ(c.splits + 1, terminals);
    EXPECT_EQ(c.splits == 0, !tree->Grown);
  }
}

// A maximal regression tree on y = 2x predicts every row exactly: mean
// squared error 0, normalised 0; the row whose target is 0 stays out of the
// percentage error.
TEST(TreeGrowth, ExactRegressionTree)
{
  auto project = LinearProject(8);
  project->DataMatrix[0] = 0.0; // row 0: y = 0
  auto tree = Grow(project.get(), 20, 2, 1);
  for (int row = 0; row < 8; row++)
    EXPECT_DOUBLE_EQ(project->DataMatrix[row * 3], PredictTreeValue(tree.get(), row, false));
  double maxError, mae, mape, variation, nmse, rmse, correlation, variance;
  int rows;
  double mse = project->ComputeTreeErrorStatistics(tree.get(), project->RunRows, nullptr,
                                                   &maxError, &mae, &mape, &variation, &nmse,
                                                   &rmse, &correlation, &variance, &rows);
  EXPECT_EQ(0.0, mse);
  EXPECT_EQ(0.0, nmse);
  EXPECT_EQ(0.0, mape);
  EXPECT_NEAR(1.0, correlation, 1e-12);
  EXPECT_EQ(8, rows);
  // Group numbers are unique and the table lists every group in preorder.
  GroupListEntry table[32];
  int count = project->ListGroupsPreorder(tree->Root, table, 0, 32);
  EXPECT_EQ(4, project->ListGroupsPreorder(tree->Root, table, 0, 4));
  EXPECT_EQ(CountTreeNodes(tree->Root), count);
  EXPECT_EQ(tree->Root, table[0].Group);
  for (int i = 1; i < count; i++)
    EXPECT_NE(table[i - 1].Number, table[i].Number);
  // Only x splits: factor 0 credits primary splits alone, the top gets 1.
  project->ComputeTreeImportance(tree.get(), 0.0);
  EXPECT_EQ(1.0, project->Variables->Next->Importance);
  EXPECT_EQ(0.0, project->Variables->Next->Next->Importance);
}

// Six kept splits best first: a seventh behind them is dropped, one ahead
// pushes the sixth out, an equal one goes behind its equals.
TEST(TreeGrowth, RankedSplitCandidates)
{
  GroupClass group;
  VarClass variables[8];
  double improvements[] = {3, 6, 1, 5, 4, 2, 0.5, 5};
  for (int i = 0; i < 8; i++)
  {
    SplitRecord* split = new SplitRecord();
    split->Variable = &variables[i];
    split->Improvement = split->WeightedImprovement = improvements[i];
    split->RankKey1 = 2;
    split->RankKey2 = 1;
    AddSplitCandidate(&group, split);
  }
  ASSERT_EQ(6, group.SplitCount);
  const int expected[] = {1, 3, 7, 4, 0, 5};
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(&variables[expected[i]], group.Splits[i]->Variable);
  EXPECT_FALSE(CompareSplits(group.Splits[1], group.Splits[2]));
  EXPECT_TRUE(CompareSplits(group.Splits[5], nullptr));
  EXPECT_FALSE(CompareSplits(nullptr, group.Splits[5]));
}

// Class probabilities: the root holds the priors; a terminal group the
// prior-weighted shares of the rows that reach it.
TEST(TreeGrowth, GroupClassProbabilities)
{
  auto project = MakeTestProject({{"y", ROLE_TARGET, true, {0, 0, 0, 1, 0, 1, 1, 1}},
                                  {"x", ROLE_PREDICTOR, false, {1, 2, 3, 4, 5, 6, 7, 8}}},
                                 2, PRIORS_EQUAL);
  auto tree = Grow(project.get(), 2, 2, 1);
  ASSERT_TRUE(tree->Root->IsSplit());
  ASSERT_TRUE(ComputeGroupClassProbabilities(tree.get(), project->RunRows));
  EXPECT_DOUBLE_EQ(0.5, tree->Root->ClassProbabilities[0]);
  // Cut 3.5: the right child gets one of four category-0 rows and all four
  // category-1 rows: (1/4) / (1/4 + 1).
  EXPECT_DOUBLE_EQ(0.2, tree->Root->Right->ClassProbabilities[0]);
  EXPECT_DOUBLE_EQ(1.0, tree->Root->Left->ClassProbabilities[0]);
}

// A group's rows sorted to the sides of a split, against the rows taken
// one by one: each side in the group's order, rows missing the value (or
// of a category on neither side) on no side. Ordered and category splits,
// stretches of every length up to the whole list, on eight threads at once
// (each with its own room for the right side, grown as stretches lengthen).
TEST(TreeGrowth, RowsSortedToSidesKeepTheirOrder)
{
  const int n = 700;
  std::vector<uint16_t> cats(n);
  std::vector<int> rows;
  for (int row = 0; row < n; row++)
  {
    cats[row] = row % 11 == 3 ? NoValueCategory : static_cast<uint16_t>((row * 37) % 9);
    if (row % 3 != 1)
      rows.push_back(row);
  }
  SplitRecord ordered;
  ordered.Continuous = true;
  ordered.SortedIndex = 4;
  SplitRecord byCategory;
  byCategory.Continuous = false;
  for (int c : {0, 2, 5})
    byCategory.LeftCategories.SetBitGrowing(c, 0);
  for (int c : {1, 3, 6, 7})
    byCategory.RightCategories.SetBitGrowing(c, 0);
  const int count = static_cast<int>(rows.size());
  std::vector<int> failures(16, 0);
  RunParallelLoop(16, 7, [&](int item, int) {
    const SplitRecord* split = item % 2 == 0 ? &ordered : &byCategory;
    for (int length = 0; length <= count; length += 1 + item)
    {
      const int first = (count - length) / 2;
      std::vector<int> left, right;
      for (int i = first; i < first + length; i++)
      {
        const int side = SideOfCategory(split, cats[rows[i]]);
        if (side > 0)
          left.push_back(rows[i]);
        else if (side < 0)
          right.push_back(rows[i]);
      }
      std::vector<int> to(length + 1, -7);
      int sides[2] = {-1, -1};
      SortRowsToSides(split, cats.data(), rows.data(), first, first + length, to.data(), sides);
      std::vector<int> expected = left;
      expected.insert(expected.end(), right.begin(), right.end());
      const bool same = sides[0] == static_cast<int>(left.size()) &&
                        sides[1] == static_cast<int>(right.size()) &&
                        std::equal(expected.begin(), expected.end(), to.begin()) &&
                        to[length] == -7;
      if (!same)
        failures[item]++;
    }
  });
  for (int item = 0; item < 16; item++)
    EXPECT_EQ(failures[item], 0) << "item " << item;
}
