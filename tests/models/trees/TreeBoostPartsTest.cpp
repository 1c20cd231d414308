// The pieces of a series build on a loaded project: the terminal-node
// limit that makes the weakest splits terminal, the row subsample, and
// influence trimming against a hand computation.
#include "BoostTestSupport.h"

#include <algorithm>
#include <cmath>

#include "foundation/LoopTeam.h"
#include "foundation/MersenneRandom.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/boost/TreeBoostSeries.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeTraversal.h"

using namespace boosttest;

namespace
{

// The diabetes data loaded into a project by a one-tree run.
void LoadDiabetes(ProjectClass& project, Folder& folder)
{
  ReferenceSettings(project);
  project.BoostMaxTrees = 1;
  ASSERT_EQ(RunBoost(project, MarkedCopy(folder, FixturePath("diabetes.csv"), false, "d.csv")),
            RESULT_SUCCESS);
}

// Improvements of the primary splits of the split groups.
void CollectImprovements(const GroupClass* group, std::vector<double>* out)
{
  if (!group || !group->IsSplit())
    return;
  out->push_back(group->PrimarySplit()->Improvement);
  CollectImprovements(group->Left, out);
  CollectImprovements(group->Right, out);
}

// A split group whose children are both terminal.
bool HasTerminalPair(const GroupClass* group, double improvement)
{
  if (!group || !group->IsSplit())
    return false;
  if (!group->Left->IsSplit() && !group->Right->IsSplit() &&
      group->PrimarySplit()->Improvement == improvement)
    return true;
  return HasTerminalPair(group->Left, improvement) || HasTerminalPair(group->Right, improvement);
}

} // namespace

TEST(TreeBoostParts, NodeLimitMakesTheWeakestSplitsTerminal)
{
  Folder folder;
  ProjectClass project;
  LoadDiabetes(project, folder);
  std::vector<double> y(project.RowCount);
  for (int row = 0; row < project.RowCount; row++)
    y[row] = project.GetTargetValue(row);
  BitSet rows(project.RowCount);
  rows.SetRange(0, project.RowCount - 1);
  project.BoostTreeDepth = 5;

  // Grown without a limit, then the same tree limited: one step removes
  // the weakest split of those whose children are both terminal; more
  // steps leave exactly the limit.
  project.BoostLimitNodes = 0;
  TreeClass* full = MakeBoostTree(&project, rows, y.data(), nullptr, 0);
  ASSERT_TRUE(GrowBoostTree(&project, full, BoostModeMain));
  const int grown = CountTerminalGroups(full->Root);
  ASSERT_GE(grown, 12);
  std::vector<double> all, bottom;
  CollectImprovements(full->Root, &all);
  for (double value : all)
    if (HasTerminalPair(full->Root, value))
      bottom.push_back(value);
  for (int limit : {grown, grown - 1, 8, 3})
  {
    SCOPED_TRACE(limit);
    TreeClass* tree = MakeBoostTree(&project, rows, y.data(), nullptr, 0);
    ASSERT_TRUE(GrowBoostTree(&project, tree, BoostModeMain));
    LimitTerminalGroups(tree, limit);
    EXPECT_EQ(CountTerminalGroups(tree->Root), limit);
    std::vector<double> after, removed;
    CollectImprovements(tree->Root, &after);
    for (double value : all)
      if (std::find(after.begin(), after.end(), value) == after.end())
        removed.push_back(value);
    EXPECT_EQ(static_cast<int>(removed.size()), grown - limit);
    if (limit == grown - 1)
    {
      EXPECT_EQ(removed[0], *std::min_element(bottom.begin(), bottom.end()));
    }
    delete tree;
  }
  // Limits of 2 or less leave the tree as grown.
  LimitTerminalGroups(full, 2);
  EXPECT_EQ(CountTerminalGroups(full->Root), grown);
  delete full;

  // With the option on, a limit below the depth lowers the depth.
  project.BoostLimitNodes = 1;
  project.BoostMaxNodes = 3;
  TreeClass* limited = MakeBoostTree(&project, rows, y.data(), nullptr, 0);
  ASSERT_TRUE(GrowBoostTree(&project, limited, BoostModeMain));
  int depth = 0, terminals = 0;
  project.ComputeTreeDepthAndSize(limited, &depth, &terminals);
  EXPECT_LE(depth, 3);
  EXPECT_EQ(terminals, 3);
  delete limited;
}

TEST(TreeBoostParts, SubsampleAndInfluenceTrimming)
{
  Folder folder;
  ProjectClass project;
  LoadDiabetes(project, folder);
  BitSet source(project.RowCount);
  for (int row = 0; row < project.RowCount; row += 2)
    source.SetBitGrowing(row, 0);
  const int N = source.CountSetBits(0, -1);
  MersenneRandom random(5);
  for (int n : {10, N / 2 + 3, N - 1, N, N + 5})
  {
    SCOPED_TRACE(n);
    BitSet out;
    DrawBoostSubsample(&project, &out, source, N, n, nullptr, &random);
    EXPECT_EQ(out.CountSetBits(0, -1), std::min(n, N));
    BitSet outside(out);
    outside.AndNotWith(source);
    EXPECT_EQ(outside.CountSetBits(0, -1), 0);
  }

  // Residuals 0.5, 1.5, 1, 0.2 with a = 2 and unit weights: influences
  // 0.75, 0.75, 1, 0.36 (total 2.86). A factor of 0.2 keeps rows while the
  // running total is below 2.288: 1 (row 2), 0.75, 0.75 -> three rows.
  std::vector<double> r(project.RowCount, 0.0);
  BitSet rows(project.RowCount);
  const double values[] = {0.5, -1.5, 1.0, 0.2};
  for (int i = 0; i < 4; i++)
  {
    r[i] = values[i];
    rows.SetBitGrowing(i, 0);
  }
  project.BoostInfluenceTrimming = 0.2;
  BitSet kept;
  EXPECT_EQ(TrimByInfluence(&project, rows, r.data(), nullptr, &kept, 2.0), 3);
  EXPECT_FALSE(kept.TestBit(3));
  // Factor 0.5 keeps rows while below 1.43: 1, then 0.75 -> two rows.
  project.BoostInfluenceTrimming = 0.5;
  EXPECT_EQ(TrimByInfluence(&project, rows, r.data(), nullptr, &kept, 2.0), 2);
  EXPECT_TRUE(kept.TestBit(2));
  // Factor 0 keeps every row.
  project.BoostInfluenceTrimming = 0.0;
  EXPECT_EQ(TrimByInfluence(&project, rows, r.data(), nullptr, &kept, 2.0), 4);
}

TEST(TreeBoostParts, TrimmingBySelectionKeepsTheRowsOfTheFullSort)
{
  // The cut found by selection keeps the very rows the sorted walk keeps,
  // alone and with a team of threads (which takes the first level of the
  // selection and the kept rows of many rows): ties decided by row, zero
  // influences, residuals beyond a (negative influences) and a missing
  // number, which only the sort can order.
  struct TrimCase
  {
    const char* Name;
    int Rows;
    int Distinct;   // residuals drawn from this many values (0: any)
    double Zero;    // share of zero residuals
    double Factor;  // trimming factor
    double A;
    bool Weights;
    bool Wild;      // a residual above a and a NaN
  };
  const TrimCase cases[] = {
      {"few rows", 7, 0, 0.0, 0.2, 2.0, false, false},
      {"many rows", 5000, 0, 0.0, 0.01, 2.0, true, false},
      {"ties", 4000, 5, 0.0, 0.1, 1.0, false, false},
      {"ties and weights", 3000, 3, 0.2, 0.3, 2.0, true, false},
      {"zeros", 2000, 0, 0.6, 0.01, 1.0, false, false},
      {"factor 0", 2500, 0, 0.0, 0.0, 2.0, true, false},
      {"all zero", 100, 0, 1.0, 0.01, 2.0, false, false},
      {"wild values", 600, 0, 0.1, 0.05, 1.0, false, true},
      {"rows for the team", 40000, 0, 0.0, 0.01, 2.0, true, false},
      {"ties for the team", 30000, 7, 0.1, 0.2, 1.0, false, false},
      {"zeros for the team", 20000, 0, 0.6, 0.01, 1.0, true, false},
      {"wild values for the team", 25000, 0, 0.1, 0.05, 1.0, false, true},
  };
  LoopTeam team(7);
  ProjectClass project;
  MersenneRandom random(56);
  for (const TrimCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    project.RowCount = c.Rows + 10;
    project.BoostInfluenceTrimming = c.Factor;
    std::vector<double> r(project.RowCount, 0.0), w(project.RowCount, 1.0);
    BitSet rows(project.RowCount);
    for (int row = 3; row < project.RowCount; row++)
    {
      if (row % 11 == 0)
        continue;
      rows.SetBitGrowing(row, 0);
      const double u = random.NextDouble();
      r[row] = c.Distinct > 0 ? (random.IntBelow(c.Distinct) + 1.0) / (c.Distinct + 1.0) * c.A
                              : u * c.A;
      if (random.NextDouble() < c.Zero)
        r[row] = 0.0;
      if (random.IntBelow(2) == 0)
        r[row] = -r[row];
      if (c.Weights)
        w[row] = random.IntBelow(4) * 0.5;
    }
    if (c.Wild)
    {
      r[20] = 3.0 * c.A;
      r[40] = std::nan("");
    }
    BitSet quick, onTeam, sorted;
    const double* weights = c.Weights ? w.data() : nullptr;
    const int kept = TrimByInfluence(&project, rows, r.data(), weights, &quick, c.A);
    EXPECT_EQ(kept, TrimByInfluenceSorted(&project, rows, r.data(), weights, &sorted, c.A));
    EXPECT_EQ(kept, quick.CountSetBits(0, -1));
    EXPECT_TRUE(quick == sorted);
    EXPECT_EQ(kept, TrimByInfluence(&project, rows, r.data(), weights, &onTeam, c.A, &team));
    EXPECT_TRUE(onTeam == sorted);
  }
}
