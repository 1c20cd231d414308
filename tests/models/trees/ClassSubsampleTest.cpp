// Class-stratified subsamples of a TreeBoost series: each category's share
// by the rounding rule on a table of category sizes (worked by hand), the
// index of rows by category with its balancing weights, the draws, and a
// series that takes the index.
#include "BoostTestSupport.h"

#include "foundation/BitSet.h"
#include "foundation/MersenneRandom.h"
#include "models/trees/boost/ClassSubsample.h"
#include "models/trees/boost/TreeBoostSeries.h"
#include "models/trees/core/TreeClass.h"
#include "TreeTestData.h"

using namespace boosttest;

namespace
{

// Rows of the set in each target category.
std::vector<int> CountByCategory(ProjectClass* project, const BitSet& rows, int categories)
{
  std::vector<int> counts(categories, 0);
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
    counts[project->GetActualCategory(row)]++;
  return counts;
}

} // namespace

// Shares x = n/N * m + 0.5 truncated; 5 for a category of more than 10 rows
// whose x is at most 4; at least 1; the first largest category takes what
// makes the sum n, at least 1 and at most its rows. By hand:
// - 50/30/20, n 30 of 100: 15.5, 9.5, 6.5 -> 15, 9, 6 (sum 30).
// - 100/12/3, n 23 of 115: 20.5 -> 20; 2.9 -> 2, raised to 5; 1.1 -> 1;
//   sum 26, so the first category takes 23 - 6 = 17.
// - 7/7/7, n 10 of 21: 3.83 -> 3 each; the first takes 10 - 6 = 4.
// - 1/99, n 10 of 100: 0.6 -> 0, raised to 1; 10.4 -> 10; sum 11: 9.
// - 30/11/11, n 5 of 52: 3.38 -> 3; 1.56 -> 1, raised to 5 twice; sum 13:
//   the first would take 5 - 10 and keeps 1 (the sum stays 11).
// - 4/0/6, n 5 of 10: 2.5 -> 2; none for the empty category; 3.5 -> 3.
// - 80/10/11, n 10 of 101: 8.42 -> 8; 1.49 -> 1, and 10 rows are not more
//   than 10, so it stays 1; 1.59 -> 1, raised to 5 (11 rows); sum 14: the
//   first takes 10 - 6 = 4.
// - 160/40, n 20 of 200: 16.5 -> 16; 4.5 -> 4, at most 4, raised to 5;
//   sum 21: the first takes 20 - 5 = 15.
TEST(ClassSubsample, SharesByTheRoundingRule)
{
  struct Case
  {
    std::vector<int> sizes;
    int count;
    std::vector<int> shares;
  } cases[] = {
      {{50, 30, 20}, 30, {15, 9, 6}},  {{100, 12, 3}, 23, {17, 5, 1}}, {{7, 7, 7}, 10, {4, 3, 3}},
      {{1, 99}, 10, {1, 9}},           {{30, 11, 11}, 5, {1, 5, 5}},   {{4, 0, 6}, 5, {2, 0, 3}},
      {{80, 10, 11}, 10, {4, 1, 5}},   {{160, 40}, 20, {15, 5}},
  };
  for (const Case& c : cases)
  {
    ClassRowIndex index;
    index.CategoryCount = (int)c.sizes.size();
    index.Counts = c.sizes;
    index.Shares.assign(c.sizes.size(), -1);
    int N = 0;
    for (int m : c.sizes)
      N += m;
    SCOPED_TRACE(testing::Message() << "N " << N << " n " << c.count);
    ComputeClassShares(&index, N, c.count);
    EXPECT_EQ(c.shares, index.Shares);
  }
}

// Twelve rows of three categories (5, 4, 3 rows) with weights; priors 0.5,
// 0.25, 0.25. Category weights 7, 4, 3 of 14: factors 0.5 * 14 / 7 = 1,
// 0.25 * 14 / 4 = 0.875, 0.25 * 14 / 3 = 7/6. A row without a target
// stays out.
TEST(ClassSubsample, IndexListsRowsByCategoryWithBalancingWeights)
{
  auto project = MakeTestProject(
      {{"y", ROLE_TARGET, true, {2, 0, 1, 0, 2, 1, 0, 0, 1, 2, 0, 1, NA}},
       {"x", ROLE_PREDICTOR, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}}},
      3);
  double weights[13] = {1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 2, 1, 1};
  project->RowWeights = weights;
  const double priors[3] = {0.5, 0.25, 0.25};
  for (int k = 0; k < 3; k++)
    project->Priors[k] = priors[k];
  project->PriorArrayLength = 3;
  BitSet rows(13);
  rows.SetAll();
  auto index = BuildClassRowIndex(project.get(), rows);
  ASSERT_TRUE(index);
  EXPECT_EQ(std::vector<int>({1, 3, 6, 7, 10, 2, 5, 8, 11, 0, 4, 9}), index->Rows);
  EXPECT_EQ(std::vector<int>({5, 4, 3}), index->Counts);
  EXPECT_EQ(std::vector<int>({0, 5, 9, 12}), index->First);
  EXPECT_DOUBLE_EQ(1.0, index->Factors[0]);
  EXPECT_DOUBLE_EQ(0.875, index->Factors[1]);
  EXPECT_DOUBLE_EQ(7.0 / 6.0, index->Factors[2]);
  EXPECT_DOUBLE_EQ(2.0, index->Weights[3]);
  EXPECT_DOUBLE_EQ(0.875, index->Weights[2]);
  EXPECT_DOUBLE_EQ(7.0 / 6.0, index->Weights[9]);
  EXPECT_EQ(0.0, index->Weights[12]);

  // Draws from a source without rows 6 and 7: each category's share,
  // nothing outside the source, the same rows again from the same seed
  // (also through the series' subsample).
  BitSet source(13);
  source.SetAll();
  source.ClearRange(6, 7);
  BitSet first, again;
  MersenneRandom random(17);
  DrawClassSubsample(project.get(), &first, source, 10, 6, index.get(), &random);
  // Shares on the index's counts 5, 4, 3 with n/N = 0.6: 3.5 -> 3,
  // 2.9 -> 2, 2.3 -> 2; sum 7, so the first category takes 6 - 4 = 2.
  EXPECT_EQ(std::vector<int>({2, 2, 2}), index->Shares);
  EXPECT_EQ(std::vector<int>({2, 2, 2}), CountByCategory(project.get(), first, 3));
  BitSet outside(first);
  outside.AndNotWith(source);
  EXPECT_EQ(0, outside.CountSetBits(0, -1));
  random.Seed(17);
  DrawBoostSubsample(project.get(), &again, source, 10, 6, index.get(), &random);
  for (int row = 0; row < 13; row++)
    EXPECT_EQ(first.TestBit(row), again.TestBit(row)) << row;

  // A source of rows 0 (category 2) and 1 (category 0): shares 1, 2, 2 of
  // which the source holds 1, 0 and 1 rows.
  BitSet sparse(13);
  sparse.SetRange(0, 0);
  sparse.SetRange(1, 1);
  BitSet few;
  DrawClassSubsample(project.get(), &few, sparse, 2, 1, index.get(), &random);
  EXPECT_EQ(std::vector<int>({1, 0, 1}), CountByCategory(project.get(), few, 3));
  project->RowWeights = nullptr;
}

// A three-category series (scikit-learn's wine data: 59, 71 and 48 rows of
// categories 0, 1, 2) grown on half the rows, 89, with a class index: each
// category's tree grows on 30, 35 and 24 rows of the categories (89/178 of
// 59, 71, 48, + 0.5: 30, 36, 24.5 -> 30, 36, 24; sum 90, so category 1, the
// largest, takes 89 - 54 = 35).
TEST(ClassSubsample, SeriesGrowsOnTheClassSubsample)
{
  Folder folder;
  ProjectClass project;
  ReferenceSettings(project);
  project.BoostMaxTrees = 1;
  ASSERT_EQ(RunBoost(project, MarkedCopy(folder, FixturePath("wine.csv"), true, "w.csv")),
            RESULT_SUCCESS);
  project.BoostRowProportion = 0.5;
  BitSet rows(project.RowCount);
  rows.SetAll();
  auto index = BuildClassRowIndex(&project, rows);
  ASSERT_TRUE(index);
  EXPECT_EQ(std::vector<int>({59, 71, 48}), index->Counts);
  std::vector<double> scores(project.RowCount);
  MersenneRandom random(43);
  int failure = RESULT_SUCCESS;
  BoostBuildArgs args = {BoostModeFold, 0, 1, 0.1, &rows, false, scores.data(), nullptr,
                         nullptr, nullptr, &random, &failure, index.get()};
  TreeBoostSeries* series = CreateBoostSeries(&project, args);
  ASSERT_TRUE(series);
  EXPECT_EQ(RESULT_SUCCESS, failure);
  int seriesCount = 0;
  for (TreeBoostSeries* s = series; s; s = s->Next, seriesCount++)
  {
    ASSERT_TRUE(s->Trees);
    EXPECT_EQ(std::vector<int>({30, 35, 24}), CountByCategory(&project, s->Trees->Rows, 3));
  }
  EXPECT_EQ(3, seriesCount);
  DeleteSeriesList(series);
}
