#include <gtest/gtest.h>

#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/SplitSearch.h"
#include "models/trees/core/TreeGrowth.h"
#include "TreeTestData.h"

namespace
{

// Grows a tree of depth 2 (one split at most) and returns it; the root's
// splits are the best split of every predictor.
std::unique_ptr<TreeClass> GrowRoot(ProjectClass* project, int minRowsInNode = 1,
                                    int criterion = CRITERION_GINI)
{
  project->TreeMinNodeToSplit = 2;
  project->TreeMinRowsInNode = minRowsInNode;
  project->SplitCriterion = criterion;
  auto tree = MakeTestTree(project);
  EXPECT_EQ(0, GrowTree(tree.get(), GROW_MAIN_TREE, 2));
  return tree;
}

std::vector<int> Members(const BitSet& set)
{
  std::vector<int> out;
  for (int i = set.NextSetBit(-1); i >= 0; i = set.NextSetBit(i))
    out.push_back(i);
  return out;
}

} // namespace

// Ordered cuts of a continuous predictor: the midpoint between adjacent
// values, the minimum rows on each side, and the lower of two equal cuts.
TEST(SplitSearch, OrderedCuts)
{
  struct Case
  {
    const char* name;
    bool categoricalTarget;
    std::vector<double> y;
    int minRows;
    double cut;
  } cases[] = {
      {"pure left", true, {0, 0, 0, 1, 0, 1, 1, 1}, 1, 3.5},
      {"minimum rows", true, {0, 1, 1, 1, 1, 1, 1, 1}, 2, 2.5},
      {"equal cuts keep the lower", false, {0, 1, 1, 0}, 1, 1.5},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<double> x;
    for (size_t i = 0; i < c.y.size(); i++)
      x.push_back(i + 1.0);
    auto project = MakeTestProject({{"y", ROLE_TARGET, c.categoricalTarget, c.y},
                                    {"x", ROLE_PREDICTOR, false, x}},
                                   c.categoricalTarget ? 2 : 0);
    auto tree = GrowRoot(project.get(), c.minRows);
    ASSERT_EQ(1, tree->Root->SplitCount);
    SplitRecord* split = tree->Root->Splits[0];
    EXPECT_TRUE(split->Continuous);
    EXPECT_DOUBLE_EQ(c.cut, split->CutValue);
    EXPECT_EQ(2, split->RankKey1);
    EXPECT_EQ(1, split->RankKey2);
  }
}

TEST(SplitSearch, SingleValuedPredictorGivesNoSplit)
{
  auto project = MakeTestProject({{"y", ROLE_TARGET, true, {0, 1, 0, 1}},
                                  {"x", ROLE_PREDICTOR, false, {5, 5, 5, 5}},
                                  {"z", ROLE_PREDICTOR, false, {1, 2, 3, 4}}},
                                 2);
  auto tree = GrowRoot(project.get());
  ASSERT_EQ(1, tree->Root->SplitCount);
  EXPECT_STREQ("z", tree->Root->Splits[0]->Variable->Name);
}

// A categorical predictor under a continuous target puts the categories
// with the highest means on one side; a category without rows is in neither
// set.
TEST(SplitSearch, CategoricalPredictorByMeans)
{
  auto project = MakeTestProject({{"y", ROLE_TARGET, false, {10, 5, 1, 10, 5, 1}},
                                  {"c", ROLE_PREDICTOR, true, {0, 1, 3, 0, 1, 3}}},
                                 0);
  auto tree = GrowRoot(project.get());
  ASSERT_EQ(1, tree->Root->SplitCount);
  SplitRecord* split = tree->Root->Splits[0];
  EXPECT_FALSE(split->Continuous);
  EXPECT_EQ(std::vector<int>({1, 3}), Members(split->LeftCategories));
  EXPECT_EQ(std::vector<int>({0}), Members(split->RightCategories));
  // Between sum of squares 4 * 2 / 6 * 49 over the total weight 6.
  EXPECT_NEAR(4.0 * 2.0 / 6.0 * 49.0 / 6.0, split->Improvement, 1e-12);
}

// Category-subset searches: every subset up to the cluster threshold, the
// target super-class above it, the ordering shortcut for two target
// categories whatever the count.
TEST(SplitSearch, SubsetSearchKinds)
{
  struct Case
  {
    int categories;
    int classes;
    bool superClass;
  } cases[] = {{10, 3, false}, {11, 3, true}, {12, 2, false}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.categories);
    std::vector<double> y, x;
    for (int v = 0; v < c.categories; v++)
      for (int k = 0; k < c.classes; k++)
        for (int r = 0; r < (v % c.classes == k ? 4 : 1); r++)
        {
          x.push_back(v);
          y.push_back(k);
        }
    auto project = MakeTestProject(
        {{"y", ROLE_TARGET, true, y}, {"c", ROLE_PREDICTOR, true, x}}, c.classes);
    auto tree = GrowRoot(project.get());
    ASSERT_EQ(1, tree->Root->SplitCount);
    SplitRecord* split = tree->Root->Splits[0];
    EXPECT_FALSE(split->Continuous);
    EXPECT_EQ(c.superClass, split->SuperClass);
    EXPECT_EQ(c.categories,
              (int)(Members(split->LeftCategories).size() + Members(split->RightCategories).size()));
    if (c.superClass)
    {
      EXPECT_FALSE(Members(split->SuperClassCategories).empty());
    }
    // Categories v with v % classes == 0 lean one way; they share a side.
    const BitSet& side =
        split->LeftCategories.TestBit(0) ? split->LeftCategories : split->RightCategories;
    for (int v = 0; v < c.categories; v += c.classes)
      EXPECT_TRUE(side.TestBit(v));
  }
}

// Twoing splits where Gini does, at the same cut; on two categories its
// decrease is p(t) pL pR / 4 (2 |qL0 - qR0|)^2.
TEST(SplitSearch, TwoingSplits)
{
  std::vector<double> y = {0, 0, 0, 1, 0, 1, 1, 1};
  std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8};
  auto project =
      MakeTestProject({{"y", ROLE_TARGET, true, y}, {"x", ROLE_PREDICTOR, false, x}}, 2);
  auto gini = GrowRoot(project.get(), 1, CRITERION_GINI);
  auto twoing = GrowRoot(project.get(), 1, CRITERION_TWOING);
  ASSERT_EQ(1, twoing->Root->SplitCount);
  EXPECT_DOUBLE_EQ(gini->Root->Splits[0]->CutValue, twoing->Root->Splits[0]->CutValue);
  // Cut 3.5: left (3, 0), right (1, 4); pL 3/8, pR 5/8.
  double d = 2.0 * (1.0 - 1.0 / 5.0);
  EXPECT_NEAR(3.0 / 8.0 * 5.0 / 8.0 / 4.0 * d * d, twoing->Root->Splits[0]->Improvement, 1e-12);
}

// Rows on each side of hand-made splits of eight rows: x = 1..7 with one row
// missing, cut below the fourth value (3 left, 4 right); c with categories
// 0 (3 rows) left, 2 (2 rows) right and 1 (3 rows) on neither side. Both
// sides must hold the minimum rows in a node, a minimum of 1 always passes.
TEST(SplitSearch, RowsOnEachSideAgainstMinimum)
{
  auto project = MakeTestProject({{"y", ROLE_TARGET, true, {0, 1, 0, 1, 0, 1, 0, 1}},
                                  {"x", ROLE_PREDICTOR, false, {1, 2, 3, NA, 4, 5, 6, 7}},
                                  {"c", ROLE_PREDICTOR, true, {0, 0, 0, 1, 1, 1, 2, 2}}},
                                 2);
  auto tree = MakeTestTree(project.get());
  ASSERT_EQ(0, PrepareTreeGrowth(tree.get()));
  GroupClass group;
  for (int row = 0; row < 8; row++)
    group.Rows.Add(row);

  SplitRecord ordered;
  ordered.Variable = project->Variables->Next;
  ordered.Continuous = true;
  ordered.SortedIndex = 3;
  SplitRecord sets;
  sets.Variable = project->Variables->Next->Next;
  sets.Continuous = false;
  sets.LeftCategories.Resize(3);
  sets.RightCategories.Resize(3);
  sets.LeftCategories.SetRange(0, 0);
  sets.RightCategories.SetRange(2, 2);

  struct Case
  {
    const SplitRecord* split;
    int left, right;
  } cases[] = {{&ordered, 3, 4}, {&sets, 3, 2}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.split->Variable->Name);
    EXPECT_EQ(c.left, CountRowsOnSide(tree.get(), &group, c.split, 1));
    EXPECT_EQ(c.right, CountRowsOnSide(tree.get(), &group, c.split, -1));
    for (int minimum : {0, 1, 2, 3, 4, 5})
    {
      tree->MinRowsInNode = minimum;
      EXPECT_EQ(minimum <= 1 || (c.left >= minimum && c.right >= minimum),
                CheckMinRowsBothSides(tree.get(), &group, c.split))
          << "minimum " << minimum;
    }
  }
  // Rows handed down to children are no longer the group's to count.
  group.ReleaseRows();
  EXPECT_EQ(0, CountRowsOnSide(tree.get(), &group, &ordered, 1));
}
