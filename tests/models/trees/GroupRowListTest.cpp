#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "foundation/MersenneRandom.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/GroupRowList.h"
#include "models/trees/core/TreeGrowth.h"
#include "models/trees/core/TreeTraversal.h"
#include "TreeTestData.h"

namespace
{

std::vector<int> Listed(const GroupRowList& list)
{
  return std::vector<int>(list.begin(), list.end());
}

void CollectGroups(GroupClass* group, std::vector<GroupClass*>* all)
{
  if (!group)
    return;
  all->push_back(group);
  CollectGroups(group->Left, all);
  CollectGroups(group->Right, all);
}

} // namespace

// Rows added in any order read back ascending and once, as a bit set of the
// same rows would walk them; merging and the bit-set round trip keep that.
TEST(GroupRowList, RowsReadBackAscendingWhateverTheOrderAdded)
{
  const struct
  {
    std::vector<int> Added;
    std::vector<int> Other;
  } cases[] = {
      {{}, {}},
      {{5}, {}},
      {{1, 4, 9}, {2, 4, 10}},
      {{9, 4, 1, 4, 0}, {}},
      {{100, 3, 50, 3, 7, 2000, 1}, {0, 2001}},
  };
  for (const auto& c : cases)
  {
    GroupRowList list;
    for (int row : c.Added)
      ASSERT_TRUE(list.Add(row));
    std::set<int> expected(c.Added.begin(), c.Added.end());
    EXPECT_EQ(Listed(list), std::vector<int>(expected.begin(), expected.end()));
    for (int row : expected)
      EXPECT_TRUE(list.Contains(row));
    EXPECT_FALSE(list.Contains(-1));

    BitSet bits;
    ASSERT_TRUE(list.MakeBitSet(2100, &bits));
    EXPECT_EQ(bits.CountSetBits(0, -1), list.Count());
    GroupRowList back;
    ASSERT_TRUE(back.AssignBits(bits));
    EXPECT_EQ(Listed(back), Listed(list));
    EXPECT_EQ(back.CountInBoth(bits), list.Count());

    GroupRowList other;
    for (int row : c.Other)
      other.Add(row);
    ASSERT_TRUE(list.UnionWith(other));
    expected.insert(c.Other.begin(), c.Other.end());
    EXPECT_EQ(Listed(list), std::vector<int>(expected.begin(), expected.end()));
  }
}

// Growing a deep tree with missing values (surrogates and the more probable
// child route them): the terminal groups hold each row once, every row
// walks to the group holding it, and split groups hold none, so the rows
// held at once never exceed the tree's rows whatever the number of groups.
TEST(GroupRowList, TerminalGroupsPartitionTheRowsOfADeepTree)
{
  const int rows = 3000;
  MersenneRandom random(17);
  std::vector<double> y(rows), x1(rows), x2(rows), c1(rows);
  for (int r = 0; r < rows; r++)
  {
    double a = random.NextDouble(), b = random.NextDouble();
    c1[r] = random.IntBelow(4);
    y[r] = a + 0.3 * b + (c1[r] == 2 ? 0.3 : 0.0) + 0.4 * random.NextDouble() > 1.0 ? 1 : 0;
    x1[r] = random.NextDouble() < 0.15 ? NA : static_cast<int>(a * 200);
    x2[r] = random.NextDouble() < 0.15 ? NA : static_cast<int>((a + b) * 100);
  }
  auto project = MakeTestProject({{"y", ROLE_TARGET, true, y},
                                  {"x1", ROLE_PREDICTOR, false, x1},
                                  {"x2", ROLE_PREDICTOR, false, x2},
                                  {"c1", ROLE_PREDICTOR, true, c1}},
                                 2);
  project->TreeMinNodeToSplit = 10;
  project->TreeMinRowsInNode = 5;
  project->UseSurrogateSplitters = 1;
  project->MissingToMostProbableGroup = 1;
  auto tree = MakeTestTree(project.get());
  ASSERT_EQ(0, GrowTree(tree.get(), GROW_MAIN_TREE, 12));

  std::vector<GroupClass*> groups;
  CollectGroups(tree->Root, &groups);
  ASSERT_GT(groups.size(), 50u);
  std::vector<int> seen(rows, 0);
  int held = 0, stopped = 0, surrogateRouted = 0;
  for (GroupClass* g : groups)
  {
    held += g->Rows.Count();
    stopped += g->MissingStopped;
    surrogateRouted += g->MissingToSurrogates;
    if (g->Left)
    {
      EXPECT_TRUE(g->RowsReleased());
      EXPECT_EQ(0, g->Rows.Count());
      continue;
    }
    EXPECT_EQ(g->RowCount, g->Rows.Count());
    EXPECT_TRUE(std::is_sorted(g->Rows.begin(), g->Rows.end()));
    for (int row : g->Rows)
    {
      seen[row]++;
      EXPECT_EQ(g, project->FindTerminalGroup(tree.get(), row)) << "row " << row;
    }
  }
  EXPECT_GT(surrogateRouted, 0);
  EXPECT_EQ(held + stopped, rows);
  for (int r = 0; r < rows; r++)
    EXPECT_LE(seen[r], 1) << "row " << r;
}
