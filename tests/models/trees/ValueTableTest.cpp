#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/MersenneRandom.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeGrowth.h"
#include "models/trees/core/ValueTable.h"
#include "TreeTestData.h"

namespace
{

struct TableDeleter
{
  void operator()(ValueCategoryTable* table) const { FreeValueTable(table); }
};
using TablePtr = std::unique_ptr<ValueCategoryTable, TableDeleter>;

struct FiguresDeleter
{
  void operator()(GroupRowFigures* figures) const { FreeGroupRowFigures(figures); }
};

TablePtr PassTable(int capacity)
{
  TablePtr table(CreateValueTable(capacity, 0));
  EXPECT_TRUE(table && FitPassSums(table.get()));
  return table;
}

// Bit for bit the same table: head, scan order and every listed entry.
void ExpectSameTable(const ValueCategoryTable& one, const ValueCategoryTable& many)
{
  EXPECT_EQ(one.Count, many.Count);
  EXPECT_EQ(one.RowCount, many.RowCount);
  EXPECT_EQ(one.Weight, many.Weight);
  EXPECT_EQ(one.Centre, many.Centre);
  EXPECT_EQ(one.Mean, many.Mean);
  EXPECT_EQ(one.Variance, many.Variance);
  ASSERT_EQ(one.OrderCount, many.OrderCount);
  for (int i = 0; i < one.OrderCount; i++)
  {
    SCOPED_TRACE(i);
    ASSERT_EQ(one.Order[i], many.Order[i]);
    const ValueTableEntry& a = one.Entries[one.Order[i]];
    const ValueTableEntry& b = many.Entries[many.Order[i]];
    EXPECT_EQ(a.RowCount, b.RowCount);
    EXPECT_EQ(a.Weight, b.Weight);
    EXPECT_EQ(a.SumWY, b.SumWY);
    EXPECT_EQ(a.SumWYY, b.SumWYY);
    EXPECT_EQ(a.SortKey, b.SortKey);
  }
}

// Fills the tables of every predictor of a tree of the project with the
// given row weights together and one by one, for all the tree's rows and
// then every third of them, in tables as wide as the widest predictor and
// narrower than most, and checks they are the same.
void CompareTablesFilledTogether(ProjectClass* project, std::vector<double>& weights)
{
  const int rows = project->RowCount;
  auto tree = MakeTestTree(project);
  tree->SetRowWeights(weights.data());
  ASSERT_EQ(0, PrepareTreeGrowth(tree.get()));
  ASSERT_EQ(3, tree->PredictorCount);
  PredictorEntry* a = &tree->Predictors[0];
  PredictorEntry* b = &tree->Predictors[1];
  PredictorEntry* c = &tree->Predictors[2];
  const int widest = tree->Table->Capacity;
  ASSERT_GT(a->Column.CategoryCount, 100);
  ASSERT_GT(b->Column.MissingCount, 0);
  // With a predictor that has missing values, without (as many as a pass
  // takes, and more), and one alone.
  const std::vector<std::vector<PredictorEntry*>> lists = {
      {a, b, c}, {a, c, a, c, a}, {c, a, c, a, c, a, c}, {c}};

  GroupClass all, some;
  ASSERT_TRUE(all.Rows.AssignBits(tree->Rows));
  for (int row = 0; row < rows; row += 3)
    ASSERT_TRUE(some.Rows.Add(row));
  for (int capacity : {widest, 50})
    for (int sort : {0, 1})
    {
      SCOPED_TRACE(capacity);
      SCOPED_TRACE(sort);
      std::vector<TablePtr> together;
      std::vector<ValueCategoryTable*> places;
      for (int p = 0; p < 7; p++)
      {
        together.push_back(PassTable(capacity));
        places.push_back(together.back().get());
      }
      TablePtr alone = PassTable(capacity);
      for (const std::vector<PredictorEntry*>& predictors : lists)
        for (GroupClass* group : {&all, &some})
        {
          SCOPED_TRACE(predictors.size());
          std::unique_ptr<GroupRowFigures, FiguresDeleter> figures(NewGroupRowFigures());
          ASSERT_TRUE(figures && MakeGroupRowFigures(tree.get(), group, figures.get()));
          BuildRegressionTablesFromFigures(tree.get(), *figures, predictors.data(),
                                           static_cast<int>(predictors.size()), sort != 0,
                                           places.data());
          for (size_t p = 0; p < predictors.size(); p++)
          {
            SCOPED_TRACE(predictors[p]->Variable->Name);
            BuildRegressionTableFromFigures(tree.get(), *figures, predictors[p], sort != 0,
                                            alone.get());
            ExpectSameTable(*alone, *places[p]);
          }
        }
    }
  tree->SetRowWeights(nullptr);
}

} // namespace

// Tables filled together over a group's rows (in one pass when one of them
// misses values, else in packed passes of their own) are the tables each
// predictor's own pass makes: continuous predictors with and without
// missing values, a categorical one (scanned by mean), a table narrower
// than a predictor's categories, uneven and unit row weights, and a second
// group filled into the same tables (left clean by the first).
TEST(ValueTables, FilledTogetherAsOneByOne)
{
  const int rows = 3000;
  MersenneRandom random(77);
  std::vector<double> y(rows), a(rows), b(rows), c(rows), weights(rows), ones(rows, 1.0);
  for (int r = 0; r < rows; r++)
  {
    a[r] = random.IntBelow(900) / 7.0;
    b[r] = random.IntBelow(10) == 0 ? NAN : random.IntBelow(40) * 0.5;
    c[r] = random.IntBelow(9);
    y[r] = a[r] / 30.0 + (c[r] > 4 ? 2.0 : 0.0) + random.NextDouble() * 1e3;
    weights[r] = 0.25 + random.IntBelow(7) * 0.3;
  }
  auto project = MakeTestProject({{"y", ROLE_TARGET, false, y},
                                  {"a", ROLE_PREDICTOR, false, a},
                                  {"b", ROLE_PREDICTOR, false, b},
                                  {"c", ROLE_PREDICTOR, true, c}},
                                 0);
  {
    SCOPED_TRACE("uneven weights");
    CompareTablesFilledTogether(project.get(), weights);
  }
  {
    SCOPED_TRACE("unit weights");
    CompareTablesFilledTogether(project.get(), ones);
  }
}
