// A grown tree kept as a compact block expands to groups with every field
// the block keeps equal to the grown tree's (links, numbers, figures, class
// probabilities, primary, competitor and surrogate splits with their
// category sets) and the rest as a new group's; the rows walk down both
// trees to the same groups. A tree the block cannot hold is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/MersenneRandom.h"
#include "models/trees/core/CompactTree.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeGrowth.h"
#include "models/trees/core/TreeTraversal.h"
#include "TreeTestData.h"

namespace
{

// The groups in preorder.
void Preorder(GroupClass* group, std::vector<GroupClass*>* out)
{
  if (!group)
    return;
  out->push_back(group);
  Preorder(group->Left, out);
  Preorder(group->Right, out);
}

bool SameBits(double a, double b) { return memcmp(&a, &b, sizeof(a)) == 0; }

void ExpectSameSplit(const SplitRecord* a, const SplitRecord* b)
{
  ASSERT_EQ(a == nullptr, b == nullptr);
  if (!a)
    return;
  EXPECT_EQ(a->Variable, b->Variable);
  EXPECT_EQ(a->Continuous, b->Continuous);
  EXPECT_EQ(a->SortedIndex, b->SortedIndex);
  EXPECT_TRUE(SameBits(a->CutValue, b->CutValue));
  EXPECT_EQ(a->LeftCategories.GetSize(), b->LeftCategories.GetSize());
  EXPECT_EQ(a->RightCategories.GetSize(), b->RightCategories.GetSize());
  EXPECT_EQ(a->SuperClassCategories.GetSize(), b->SuperClassCategories.GetSize());
  EXPECT_TRUE(a->LeftCategories.Equals(b->LeftCategories));
  EXPECT_TRUE(a->RightCategories.Equals(b->RightCategories));
  EXPECT_TRUE(a->SuperClassCategories.Equals(b->SuperClassCategories));
  EXPECT_TRUE(SameBits(a->WithinSumOfSquares, b->WithinSumOfSquares));
  EXPECT_TRUE(SameBits(a->Improvement, b->Improvement));
  EXPECT_TRUE(SameBits(a->WeightedImprovement, b->WeightedImprovement));
  EXPECT_TRUE(SameBits(a->Association, b->Association));
  EXPECT_EQ(a->Factor, b->Factor);
  EXPECT_EQ(a->Reversed, b->Reversed);
  EXPECT_EQ(a->RankKey1, b->RankKey1);
  EXPECT_EQ(a->RankKey2, b->RankKey2);
  EXPECT_EQ(a->ExplicitCut, b->ExplicitCut);
  EXPECT_EQ(a->SuperClass, b->SuperClass);
}

void ExpectSameGroups(const std::vector<GroupClass*>& grown, const std::vector<GroupClass*>& expanded,
                      int probabilities)
{
  ASSERT_EQ(grown.size(), expanded.size());
  for (size_t i = 0; i < grown.size(); i++)
  {
    SCOPED_TRACE(testing::Message() << "group " << i);
    const GroupClass* a = grown[i];
    const GroupClass* b = expanded[i];
    EXPECT_EQ(a->Number, b->Number);
    EXPECT_EQ(a->Level, b->Level);
    EXPECT_EQ(a->Left == nullptr, b->Left == nullptr);
    EXPECT_EQ(a->Right == nullptr, b->Right == nullptr);
    EXPECT_EQ(a->Parent ? a->Parent->Number : -1, b->Parent ? b->Parent->Number : -1);
    EXPECT_EQ(a->AssignedCategory, b->AssignedCategory);
    EXPECT_TRUE(SameBits(a->GroupWeight, b->GroupWeight));
    EXPECT_TRUE(SameBits(a->Weight, b->Weight));
    EXPECT_TRUE(SameBits(a->TargetMean, b->TargetMean));
    EXPECT_TRUE(SameBits(a->Mean, b->Mean));
    EXPECT_TRUE(SameBits(a->RoutingProbability, b->RoutingProbability));
    EXPECT_EQ(a->RoutingProbabilitySet, b->RoutingProbabilitySet);
    EXPECT_EQ(a->SurrogatesEvaluated, b->SurrogatesEvaluated);
    EXPECT_EQ(a->Pruned, b->Pruned);
    EXPECT_EQ(a->RowsReleased(), b->RowsReleased());
    ASSERT_EQ(a->ClassProbabilities == nullptr, b->ClassProbabilities == nullptr);
    for (int k = 0; a->ClassProbabilities && k < probabilities; k++)
      EXPECT_TRUE(SameBits(a->ClassProbabilities[k], b->ClassProbabilities[k]));
    ASSERT_EQ(a->SplitCount, b->SplitCount);
    ASSERT_EQ(a->SurrogateCount, b->SurrogateCount);
    for (int s = 0; s < a->SplitCount; s++)
      ExpectSameSplit(a->Splits[s], b->Splits[s]);
    for (int s = 0; s < a->SurrogateCount; s++)
      ExpectSameSplit(a->Surrogates[s], b->Surrogates[s]);
    // What the block does not keep reads as a new group's.
    EXPECT_EQ(0, b->RowCount);
    EXPECT_EQ(0.0, b->NodeRisk);
  }
}

// Two continuous predictors with missing values, a categorical one and a
// categorical (or continuous) target.
std::unique_ptr<ProjectClass> MixedProject(bool categorical)
{
  const int rows = 600;
  MersenneRandom random(11);
  std::vector<double> y(rows), x1(rows), x2(rows), c1(rows);
  for (int r = 0; r < rows; r++)
  {
    double a = random.NextDouble(), b = random.NextDouble();
    c1[r] = random.IntBelow(5);
    double signal = a + 0.3 * b + (c1[r] == 2 || c1[r] == 4 ? 0.3 : 0.0) + 0.4 * random.NextDouble();
    y[r] = categorical ? (signal > 1.0 ? 1 : 0) : signal;
    x1[r] = random.NextDouble() < 0.15 ? NA : static_cast<int>(a * 200);
    x2[r] = random.NextDouble() < 0.15 ? NA : static_cast<int>((a + b) * 100);
  }
  auto project = MakeTestProject({{"y", ROLE_TARGET, categorical, y},
                                  {"x1", ROLE_PREDICTOR, false, x1},
                                  {"x2", ROLE_PREDICTOR, false, x2},
                                  {"c1", ROLE_PREDICTOR, true, c1}},
                                 categorical ? 2 : 0);
  project->TreeMinNodeToSplit = 10;
  project->TreeMinRowsInNode = 5;
  project->UseSurrogateSplitters = 1;
  project->AlwaysComputeSurrogates = 1;
  project->MissingToMostProbableGroup = 1;
  return project;
}

} // namespace

TEST(CompactTree, ExpandsToTheGroupsItKept)
{
  for (bool categorical : {true, false})
  {
    SCOPED_TRACE(categorical ? "categorical target" : "continuous target");
    auto project = MixedProject(categorical);
    auto grown = MakeTestTree(project.get());
    ASSERT_EQ(0, GrowTree(grown.get(), GROW_MAIN_TREE, 12));
    grown->FreeWorkArrays();
    // Rows still listed are not kept: the block refuses the tree.
    EXPECT_FALSE(CompactTreeGroups(grown.get()));
    EXPECT_EQ(nullptr, grown->Compact);
    ReleaseSubtreeRows(grown->Root);
    if (categorical)
    {
      ASSERT_TRUE(ComputeGroupClassProbabilities(grown.get(), project->RunRows));
    }
    ASSERT_TRUE(CompactTreeGroups(grown.get()));
    ASSERT_NE(nullptr, grown->Compact);

    // The block moves to a tree of its own, which expands it.
    auto kept = MakeTestTree(project.get());
    kept->Compact = grown->Compact;
    grown->Compact = nullptr;
    ASSERT_TRUE(ExpandTreeGroups(kept.get()));
    std::vector<GroupClass*> a, b;
    Preorder(grown->Root, &a);
    Preorder(kept->Root, &b);
    ASSERT_GT(a.size(), 40u);
    int surrogates = 0, categorySplits = 0;
    for (GroupClass* group : a)
    {
      surrogates += group->SurrogateCount;
      categorySplits += group->PrimarySplit() && !group->PrimarySplit()->Continuous;
    }
    EXPECT_GT(surrogates, 10);
    EXPECT_GT(categorySplits, 0);
    ExpectSameGroups(a, b, project->TargetCategoryCount);
    // Every row, with or without its values, stops at the same group.
    for (int row = 0; row < project->RowCount; row++)
      ASSERT_EQ(project->FindTerminalGroup(grown.get(), row)->Number,
                project->FindTerminalGroup(kept.get(), row)->Number)
          << "row " << row;

    // Dropped and expanded again, with new numbers in preorder.
    DropCompactedGroups(kept.get());
    EXPECT_EQ(nullptr, kept->Root);
    int counter = 500;
    RenumberCompactGroups(kept->Compact, &counter);
    EXPECT_EQ(500 + static_cast<int>(a.size()), counter);
    ASSERT_TRUE(ExpandTreeGroups(kept.get()));
    b.clear();
    Preorder(kept->Root, &b);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < b.size(); i++)
      EXPECT_EQ(501 + static_cast<int>(i), b[i]->Number);
  }
}
