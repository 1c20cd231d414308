#include <gtest/gtest.h>

#include "foundation/HeapSort.h"
#include "foundation/MersenneRandom.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/SurrogateSplits.h"
#include "models/trees/core/TreeGrowth.h"
#include "models/trees/core/TreeTraversal.h"
#include "TreeTestData.h"

namespace
{

// Twelve rows: x1 splits the target at 6.5; x2 falls as x1 rises (a
// reversed surrogate) except on row 5; row 11 lacks x1.
std::vector<TestColumn> SurrogateColumns()
{
  return {{"y", ROLE_TARGET, true, {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}},
          {"x1", ROLE_PREDICTOR, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, NA}},
          {"x2", ROLE_PREDICTOR, false, {12, 11, 10, 9, 8, 3, 6, 5, 4, 7, 2, 1}}};
}

std::unique_ptr<TreeClass> GrowOneSplit(ProjectClass* project)
{
  project->TreeMinNodeToSplit = 2;
  project->TreeMinRowsInNode = 1;
  project->SurrogatesFromCompetitorsOnly = 0;
  auto tree = MakeTestTree(project);
  EXPECT_EQ(0, GrowTree(tree.get(), GROW_MAIN_TREE, 2));
  return tree;
}

void SetValue(ProjectClass* project, int row, int column, double value)
{
  project->DataMatrix[(size_t)row * project->ColumnCount + column] = value;
}

} // namespace

// The row missing the primary variable follows its surrogate, while
// growing and when it is run down the tree later.
TEST(TreeRouting, MissingRowFollowsSurrogate)
{
  auto project = MakeTestProject(SurrogateColumns(), 2);
  auto tree = GrowOneSplit(project.get());
  GroupClass* root = tree->Root;
  ASSERT_TRUE(root->IsSplit());
  ASSERT_STREQ("x1", root->Splits[0]->Variable->Name);
  ASSERT_EQ(1, root->SurrogateCount);
  SplitRecord* surrogate = root->Surrogates[0];
  EXPECT_STREQ("x2", surrogate->Variable->Name);
  EXPECT_TRUE(surrogate->Reversed);
  // Cut 7.5: agreement 5/12 + 5/10 (prior-weighted with N = 6 and 5 over
  // the rows with both values), primary sides 1/2 each: association
  // (1/2 - 1/12) / (1/2), times the penalty for one row of twelve missing x1.
  EXPECT_DOUBLE_EQ(7.5, surrogate->CutValue);
  EXPECT_NEAR(5.0 / 6.0 * (1.0 - (1.0 / 12.0) * 0.5), surrogate->Association, 1e-12);
  // x2 = 1 is below the surrogate's cut, which stands for the right side.
  EXPECT_EQ(1, root->MissingCount);
  EXPECT_EQ(1, root->MissingToSurrogates);
  EXPECT_TRUE(root->Right->Rows.Contains(11));
  EXPECT_EQ(root->Right, project->FindTerminalGroup(tree.get(), 11));
  // The same walk from values by data column (scoring).
  double values[3] = {0.0, project->MissingValueCode, 1.0};
  EXPECT_EQ(root->Right, project->FindTerminalGroupForValues(tree.get(), values));
  values[2] = 12.0;
  EXPECT_EQ(root->Left, project->FindTerminalGroupForValues(tree.get(), values));
  // With x2 also missing, the larger child takes the row (left: 6 rows).
  SetValue(project.get(), 11, 2, project->MissingValueCode);
  EXPECT_EQ(root->Left, project->FindTerminalGroup(tree.get(), 11));
}

namespace
{

// A node function that is never evaluated: the plain walk stops at it.
class PlainWalkFunction : public SplitFunction
{
public:
  bool Evaluate(int, double* value) override
  {
    *value = 0;
    return true;
  }
  void WriteFormula(char* out, int size) override { snprintf(out, size, "%s", "f"); }
};

} // namespace

// The plain walk gives the target mean of the group the row reaches (the
// means set by hand), by the primary split, its surrogate, the larger
// child or a stop at the root; 0 when the split that would route the row
// is a function split, the mean of a pruned group the row reaches (its
// own split unread), and 0 for a tree without a root.
TEST(TreeRouting, PlainTreeValue)
{
  auto project = MakeTestProject(SurrogateColumns(), 2);
  auto tree = GrowOneSplit(project.get());
  GroupClass* root = tree->Root;
  ASSERT_TRUE(root->IsSplit());
  ASSERT_EQ(1, root->SurrogateCount);
  root->TargetMean = 9.0;
  root->Left->TargetMean = 2.5;
  root->Right->TargetMean = -1.25;
  const double Missing = project->MissingValueCode;
  struct Case
  {
    double X1, X2;
    bool Routing; // rows no split routes go to the larger child
    double Expected;
  } cases[] = {
      {3.0, 12.0, true, 2.5},   // x1 below the cut 6.5: left
      {8.0, 12.0, true, -1.25}, // x1 above the cut: right
      {Missing, 1.0, true, -1.25},  // the reversed surrogate x2 < 7.5: right
      {Missing, Missing, true, 2.5},    // the larger child (left: six rows)
      {Missing, Missing, false, 9.0},   // no split routes: the root's mean
  };
  for (const Case& c : cases)
  {
    project->MissingToMostProbableGroup = c.Routing ? 1 : 0;
    const double values[3] = {0.0, c.X1, c.X2};
    EXPECT_EQ(c.Expected, project->PredictPlainTreeValue(tree.get(), values))
        << c.X1 << " " << c.X2;
  }
  project->MissingToMostProbableGroup = 1;

  // A function split as the primary routes every row with x1: 0; without
  // x1 the surrogate still routes the row.
  root->Splits[0]->FunctionFit = new PlainWalkFunction();
  const double withX1[3] = {0.0, 3.0, 12.0}, withoutX1[3] = {0.0, Missing, 1.0};
  EXPECT_EQ(0.0, project->PredictPlainTreeValue(tree.get(), withX1));
  EXPECT_EQ(-1.25, project->PredictPlainTreeValue(tree.get(), withoutX1));
  root->Surrogates[0]->FunctionFit = new PlainWalkFunction();
  EXPECT_EQ(0.0, project->PredictPlainTreeValue(tree.get(), withoutX1));
  // A pruned group stops every row, whatever its split: the root's mean,
  // though its split is a function split.
  root->Pruned = true;
  EXPECT_EQ(9.0, project->PredictPlainTreeValue(tree.get(), withX1));
  EXPECT_EQ(9.0, project->PredictPlainTreeValue(tree.get(), withoutX1));
  root->Pruned = false;

  TreeClass empty(project.get(), &project->RunRows);
  EXPECT_EQ(0.0, project->PredictPlainTreeValue(&empty, withX1));
}

// Without a usable surrogate a row goes to the heavier child (left on equal
// weights) or, with "Put rows in the most probable group" off, stops.
TEST(TreeRouting, MissingRowWithoutSurrogate)
{
  auto project = MakeTestProject(SurrogateColumns(), 2, PRIORS_EQUAL);
  project->UseSurrogateSplitters = 0;
  auto tree = GrowOneSplit(project.get());
  GroupClass* root = tree->Root;
  ASSERT_TRUE(root->IsSplit());
  EXPECT_EQ(0, root->SurrogateCount);
  // Growing: children of 6 and 5 rows, the row joins the left one.
  EXPECT_TRUE(root->Left->Rows.Contains(11));
  EXPECT_EQ(1, root->MissingToMostProbable);
  root->Left->Weight = root->Right->Weight = 6.0;
  EXPECT_EQ(root->Left, project->FindTerminalGroup(tree.get(), 11));
  root->Right->Weight = 7.0;
  EXPECT_EQ(root->Right, project->FindTerminalGroup(tree.get(), 11));
  project->MissingToMostProbableGroup = 0;
  EXPECT_EQ(root, project->FindTerminalGroup(tree.get(), 11));
}

TEST(TreeRouting, ValueAtTheCutGoesRight)
{
  auto project = MakeTestProject(SurrogateColumns(), 2);
  auto tree = GrowOneSplit(project.get());
  SetValue(project.get(), 0, 1, tree->Root->Splits[0]->CutValue);
  EXPECT_EQ(tree->Root->Right, project->FindTerminalGroup(tree.get(), 0));
}

TEST(TreeRouting, SplitDirections)
{
  ProjectClass project;
  VarClass categorical, continuous;
  categorical.IsCategorical = true;
  SplitRecord category;
  category.Variable = &categorical;
  category.Continuous = false;
  category.LeftCategories.Resize(4);
  category.RightCategories.Resize(4);
  category.LeftCategories.SetBitGrowing(0, 0);
  category.RightCategories.SetBitGrowing(2, 0);
  SplitRecord ordered;
  ordered.Variable = &continuous;
  ordered.CutValue = 5.0;
  SplitRecord reversed;
  reversed.Variable = &continuous;
  reversed.CutValue = 5.0;
  reversed.Reversed = true;
  const double missing = project.MissingValueCode;
  struct Case
  {
    SplitRecord* split;
    double value;
    int direction;
    bool accepted;
  } cases[] = {{&category, 0, 1, true},      {&category, 2, -1, true},
               {&category, 1, 0, false},     {&category, missing, 0, false},
               {&ordered, 4.9, 1, true},     {&ordered, 5.0, -1, true},
               {&reversed, 4.9, -1, true},   {&ordered, missing, 0, false},
               {nullptr, 1.0, 0, false}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.direction, project.GetSplitDirection(c.split, c.value));
    EXPECT_EQ(c.accepted, project.SplitAcceptsValue(c.split, c.value));
  }
}

TEST(TreeRouting, SurrogatesOffFindsNone)
{
  auto project = MakeTestProject(SurrogateColumns(), 2);
  auto tree = GrowOneSplit(project.get());
  project->UseSurrogateSplitters = 0;
  EXPECT_EQ(nullptr, project->FindUsableSurrogateSplit(tree.get(), tree->Root, 11));
}

// Five slots ranked by association: a better sixth pushes the fifth out, one
// no better than any is discarded, equal associations keep the earlier one.
TEST(TreeRouting, SurrogateSlots)
{
  GroupClass group;
  VarClass variables[7];
  double associations[] = {0.5, 0.9, 0.7, 0.3, 0.7, 0.8, 0.1};
  for (int i = 0; i < 7; i++)
  {
    SplitRecord* split = new SplitRecord();
    split->Variable = &variables[i];
    split->Association = associations[i];
    InsertSurrogateSplit(&group, split);
  }
  ASSERT_EQ(5, group.SurrogateCount);
  const int expected[] = {1, 5, 2, 4, 0};
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(&variables[expected[i]], group.Surrogates[i]->Variable);

  SplitRecord a, b;
  a.Association = 0.80000;
  b.Association = 0.800004;
  a.Improvement = 2.0;
  b.Improvement = 1.0;
  EXPECT_TRUE(IsBetterSurrogateSplit(&a, &b));
  EXPECT_FALSE(IsBetterSurrogateSplit(&b, &a));
}

TEST(TreeRouting, SeedTreeGenerator)
{
  ProjectClass project;
  project.SeedModelBuild = 43;
  TreeClass tree(&project, nullptr);
  project.SeedTreeGenerator(&tree, 3);
  MersenneRandom reference(27511);
  EXPECT_EQ(3, tree.Index);
  EXPECT_EQ(reference.NextWord(), tree.Random->NextWord());
}

// Releasing the category sets of a subtree empties the left, right and
// super-class sets of every split and surrogate record below it, in the
// children as in the group, and leaves the records themselves and their
// ordered cut alone.
TEST(TreeRouting, ReleaseSplitCategorySetsOfASubtree)
{
  auto withSets = []() {
    SplitRecord* split = new SplitRecord();
    split->Continuous = false;
    split->SortedIndex = 4;
    for (BitSet* set : {&split->LeftCategories, &split->RightCategories,
                        &split->SuperClassCategories})
    {
      set->Resize(9);
      set->SetRange(1, 3);
    }
    return split;
  };
  GroupClass* group = new GroupClass();
  group->Left = new GroupClass();
  group->Right = new GroupClass();
  group->Splits[0] = withSets();
  group->Splits[1] = withSets();
  group->SplitCount = 2;
  group->Surrogates[0] = withSets();
  group->SurrogateCount = 1;
  group->Right->Splits[0] = withSets();
  group->Right->SplitCount = 1;
  group->Right->Surrogates[0] = withSets();
  group->Right->SurrogateCount = 1;
  ReleaseSplitCategorySets(group);
  for (const SplitRecord* split :
       {group->Splits[0], group->Splits[1], group->Surrogates[0], group->Right->Splits[0],
        group->Right->Surrogates[0]})
  {
    EXPECT_EQ(0, split->LeftCategories.GetSize());
    EXPECT_EQ(0, split->RightCategories.GetSize());
    EXPECT_EQ(0, split->SuperClassCategories.GetSize());
    EXPECT_EQ(4, split->SortedIndex);
  }
  EXPECT_EQ(2, group->SplitCount);
  ReleaseSplitCategorySets(nullptr);
  delete group;
}

// The heap sort under the descending-value comparator puts the largest
// value first and equal values in ascending index order (hand-ordered).
TEST(TreeRouting, ValueDescendingIndexAscendingOrder)
{
  ValueIndexRecord records[] = {{0.5, 7}, {2.0, 3}, {0.5, 1}, {-1.0, 0}, {2.0, 2}, {0.5, 4}};
  ASSERT_TRUE(HeapSortRecords(records, sizeof(ValueIndexRecord), 6,
                              CompareValueDescendingIndexAscending, nullptr, nullptr));
  const ValueIndexRecord expected[] = {{2.0, 2}, {2.0, 3}, {0.5, 1}, {0.5, 4}, {0.5, 7}, {-1.0, 0}};
  for (int k = 0; k < 6; k++)
  {
    EXPECT_EQ(expected[k].Value, records[k].Value) << k;
    EXPECT_EQ(expected[k].Index, records[k].Index) << k;
  }
  const ValueIndexRecord a{1.0, 5}, b{1.0, 5};
  EXPECT_EQ(0, CompareValueDescendingIndexAscending(&a, &b, nullptr, nullptr));
}
