#include <gtest/gtest.h>

#include <string>

#include "DataTestSupport.h"
#include "foundation/BitSet.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

namespace
{

// A file whose target Y has `big` rows of category a, then `small` rows
// of category b, interleaved every tenth row; X numbers the records.
std::string CategoryFile(int big, int small)
{
  std::string text = "X{P},Y{T,cat}\n";
  int a = 0;
  int b = 0;
  for (int record = 0; a < big || b < small; record++)
  {
    bool takeB = b < small && (record % 10 == 9 || a >= big);
    text += std::to_string(record) + (takeB ? ",b\n" : ",a\n");
    (takeB ? b : a)++;
  }
  return text;
}

// Loads the file with the balancing mode; the target is categorical.
void LoadBalanced(ProjectClass* project, const std::string& path, int mode)
{
  SetDataFile(project, path);
  project->TargetBalancing = mode;
  project->TargetIsCategorical = true;
  ASSERT_EQ(project->LoadData(false), RESULT_SUCCESS);
}

// Stored rows whose target is category b.
int CountB(ProjectClass* project)
{
  int index = project->TargetVariable->FindCategory("b");
  int count = 0;
  for (int row = 0; row < project->RowCount; row++)
    count += project->GetDataValue(row, 1) == index;
  return count;
}

TEST(DataBalance, ReplicationCopiesMinorityRowsWithLinks)
{
  DataTestFolder folder;
  ProjectClass project;
  LoadBalanced(&project, folder.Write("r.csv", CategoryFile(90, 10)), 2);
  // Factor 9: eight whole copies of every b row and no random extra.
  EXPECT_EQ(project.RowCount, 180);
  EXPECT_EQ(project.ReplicatedRowCount, 80);
  EXPECT_EQ(CountB(&project), 90);
  for (int row = 0; row < project.RowCount; row++)
  {
    if (!project.IsReplicaRow(row))
    {
      EXPECT_EQ(project.RowLinks[row], -1);
      continue;
    }
    int original = project.RowLinks[row];
    ASSERT_GE(original, 0);
    EXPECT_FALSE(project.IsReplicaRow(original));
    EXPECT_EQ(project.GetDataValue(row, 0), project.GetDataValue(original, 0));
    EXPECT_EQ(project.GetDataValue(row, 1), project.GetDataValue(original, 1));
    EXPECT_EQ(project.RowSourceRecords[row], project.RowSourceRecords[original]);
  }
  // The source record of each row is the record its X came from.
  for (int row = 0; row < project.RowCount; row++)
    EXPECT_EQ(project.RowSourceRecords[row], project.GetDataValue(row, 0));

  // Holding out an original also takes its copies out of a row set.
  BitSet rows(project.RowCount);
  rows.SetAll();
  BitSet held(project.RowCount);
  int firstB = 0;
  while (project.GetDataValue(firstB, 0) != 9)
    firstB++;
  held.SetBitGrowing(firstB, 0);
  project.RemoveReplicasOf(&rows, held);
  EXPECT_EQ(rows.CountSetBits(0, -1), project.RowCount - 8);
  EXPECT_TRUE(rows.TestBit(firstB));
  EXPECT_FALSE(rows.TestBit(firstB + 1));
  EXPECT_FALSE(rows.TestBit(firstB + 8));
  EXPECT_TRUE(rows.TestBit(firstB + 9));
}

TEST(DataBalance, FractionalReplicationIsRandomButReproducible)
{
  DataTestFolder folder;
  std::string path = folder.Write("f.csv", CategoryFile(300, 200));
  ProjectClass first;
  LoadBalanced(&first, path, 2);
  ProjectClass second;
  LoadBalanced(&second, path, 2);
  // Factor 1.5: each b row has one copy with probability one half.
  EXPECT_EQ(first.ReplicatedRowCount, second.ReplicatedRowCount);
  EXPECT_GT(first.ReplicatedRowCount, 60);
  EXPECT_LT(first.ReplicatedRowCount, 140);
  EXPECT_EQ(first.RowCount, 500 + first.ReplicatedRowCount);
  for (int row = 0; row < first.RowCount; row++)
    ASSERT_EQ(first.GetDataValue(row, 0), second.GetDataValue(row, 0));
}

TEST(DataBalance, SubsettingThinsThePopularCategory)
{
  DataTestFolder folder;
  ProjectClass project;
  LoadBalanced(&project, folder.Write("s.csv", CategoryFile(900, 100)), 1);
  EXPECT_EQ(CountB(&project), 100);
  int a = project.RowCount - 100;
  EXPECT_GT(a, 60);
  EXPECT_LT(a, 140);
  EXPECT_EQ(project.ReplicatedRowCount, 0);
}

TEST(DataBalance, WeightsBalanceTheCategoryTotals)
{
  DataTestFolder folder;
  ProjectClass project;
  LoadBalanced(&project, folder.Write("w.csv", CategoryFile(90, 10)), 3);
  ASSERT_NE(project.BalancedRowWeights, nullptr);
  int b = project.TargetVariable->FindCategory("b");
  double totalA = 0.0;
  double totalB = 0.0;
  for (int row = 0; row < project.RowCount; row++)
    (project.GetDataValue(row, 1) == b ? totalB : totalA) += project.BalancedRowWeights[row];
  EXPECT_NEAR(totalA, 50.0, 1e-9);
  EXPECT_NEAR(totalB, 50.0, 1e-9);
  EXPECT_EQ(project.RowCount, 100);
}

TEST(DataBalance, NoBalancingWithoutACategoricalTarget)
{
  DataTestFolder folder;
  ProjectClass project;
  SetDataFile(&project, folder.Write("n.csv", "X{P},Y{T}\n1,1\n2,1\n3,0\n"));
  project.TargetBalancing = 2;
  ASSERT_EQ(project.LoadData(false), RESULT_SUCCESS);
  EXPECT_EQ(project.RowCount, 3);
  EXPECT_EQ(project.ReplicatedRowCount, 0);
}

}  // namespace
