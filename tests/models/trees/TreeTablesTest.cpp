#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ResultTables.h"
#include "TreeTestData.h"

namespace
{

// Twelve rows, x = 1..12, a two-category target y and a continuous one v.
// The tree: root 1 cuts x at 4.5 into group 2 (rows 0-3, predicts 0) and
// group 3, which cuts x at 8.5 into groups 4 (rows 4-7) and 5 (rows 8-11),
// both predicting 1. Category 1 shares: group 2 1/4, group 4 3/4, group 5 1.
std::vector<TestColumn> TableColumns()
{
  return {{"y", ROLE_TARGET, true, {0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1}},
          {"x", ROLE_PREDICTOR, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
          {"v", ROLE_UNUSED, false, {1, 1, 2, 2, 5, 6, 5, 6, 3, 4, 3, 4}}};
}

GroupClass* NewGroup(int number, int category, double mean, int firstRow, int lastRow)
{
  GroupClass* g = new GroupClass();
  g->Number = number;
  g->AssignedCategory = category;
  g->TargetMean = mean;
  for (int row = firstRow; row <= lastRow; row++)
    g->Rows.Add(row);
  g->RowCount = lastRow - firstRow + 1;
  g->Weight = g->RowCount;
  return g;
}

void SplitGroup(GroupClass* g, VarClass* x, double cut, GroupClass* left, GroupClass* right)
{
  SplitRecord* split = new SplitRecord();
  split->Variable = x;
  split->Continuous = true;
  split->CutValue = cut;
  g->Splits[0] = split;
  g->SplitCount = 1;
  g->Left = left;
  g->Right = right;
  left->Parent = right->Parent = g;
}

std::unique_ptr<TreeClass> MakeTableTree(ProjectClass* project)
{
  auto tree = MakeTestTree(project);
  VarClass* x = project->Variables->Next;
  GroupClass* root = NewGroup(1, 1, 3.5, 0, 11);
  GroupClass* right = NewGroup(3, 1, 4.5, 4, 11);
  SplitGroup(right, x, 8.5, NewGroup(4, 1, 5.5, 4, 7), NewGroup(5, 1, 3.5, 8, 11));
  SplitGroup(root, x, 4.5, NewGroup(2, 0, 1.5, 0, 3), right);
  tree->Root = root;
  tree->Categorical = true;
  tree->CategoryCount = 2;
  project->MissingToMostProbableGroup = 0;
  // Category texts by list position, the way the target's texts are found.
  int position = 0;
  for (CategoryEntry* entry = project->TargetVariable->Categories; entry; entry = entry->Next)
    if (!entry->Name)
      entry->Name = strdup(position++ ? "1" : "0");
  return tree;
}

// Adds a constant times the row's x; x missing cannot be computed.
class ScaledInput : public SplitFunction
{
public:
  ScaledInput(ProjectClass* project, double factor) : project(project), factor(factor) {}
  bool Evaluate(int row, double* value) override
  {
    double x = project->GetDataValue(row, 1);
    if (x == project->MissingValueCode)
      return false;
    *value = factor * x;
    return true;
  }
  void WriteFormula(char* out, int size) override { snprintf(out, size, "%g*x", factor); }

private:
  ProjectClass* project; // whose data the function reads
  double factor;         // the constant
};

} // namespace

TEST(TreeMisclassificationTally, CountsWeightsCostsAndStoredPredictions)
{
  auto project = MakeTestProject(TableColumns(), 2);
  auto tree = MakeTableTree(project.get());
  ProjectClass& p = *project;
  double weights[12] = {1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1};
  tree->RowWeights = weights;
  double costs[4] = {0, 5, 2, 0}; // row-major: actual 0 predicted 1 costs 5
  tree->Costs = costs;
  p.WeightConfusionMatrix = 1;
  p.LiftGainCategory = 1;
  p.DataMatrix[11 * 3] = p.MissingValueCode; // row 11 has no actual category
  p.TargetVariable->RowCategories[11] = NoCategory;
  for (GroupClass* g = LinkTerminalGroups(tree->Root); g; g = g->ListLink)
  {
    g->ClassProbabilities = static_cast<double*>(malloc(2 * sizeof(double)));
    g->ClassProbabilities[1] = g->Number / 10.0;
    g->ClassProbabilities[0] = 1 - g->Number / 10.0;
  }
  p.ValidationPredictions = static_cast<double*>(malloc(12 * sizeof(double)));
  p.ValidationProbabilities = static_cast<double*>(malloc(12 * sizeof(double)));
  BitSet rows(12);
  rows.SetRange(0, 11);

  ConfusionMatrix matrix;
  matrix.Init(0);
  MisclassificationRow* figures = p.TallyTreeMisclassification(tree.get(), &rows, &matrix, true);
  ASSERT_NE(figures, nullptr);
  // Row 3 (weight 2) is a 1 predicted 0, row 6 a 0 predicted 1; row 11 is
  // predicted but not counted.
  ASSERT_EQ(matrix.size, 2);
  EXPECT_DOUBLE_EQ(matrix.totalWeight, 12.0);
  EXPECT_DOUBLE_EQ(matrix.cells[1 + 0 * 2], 2.0); // actual 1, predicted 0
  EXPECT_DOUBLE_EQ(matrix.cells[0 + 1 * 2], 1.0); // actual 0, predicted 1
  EXPECT_DOUBLE_EQ(matrix.Cell(1, 1), 6.0);
  EXPECT_DOUBLE_EQ(figures[0].count, 4);
  EXPECT_DOUBLE_EQ(figures[1].count, 7);
  EXPECT_DOUBLE_EQ(figures[1].weight, 8);
  EXPECT_DOUBLE_EQ(figures[1].misclassifiedWeight, 2);
  EXPECT_DOUBLE_EQ(figures[1].cost, 2 * 2.0);
  EXPECT_DOUBLE_EQ(figures[0].cost, 1 * 5.0);
  EXPECT_EQ(p.ValidationPredictions[3], 0);
  EXPECT_EQ(p.ValidationPredictions[11], 1);
  EXPECT_DOUBLE_EQ(p.ValidationProbabilities[6], 0.4);
  EXPECT_TRUE(p.ValidationRows.TestBit(11));
  free(figures);

  // The matrix is not cleared, so fold tallies add up; row counts without
  // row weights, and 1 per misclassification without costs.
  p.WeightConfusionMatrix = 0;
  tree->Costs = nullptr;
  figures = p.TallyTreeMisclassification(tree.get(), &rows, &matrix, false);
  EXPECT_DOUBLE_EQ(matrix.totalWeight, 12.0 + 11.0);
  EXPECT_DOUBLE_EQ(figures[1].weight, 7);
  EXPECT_DOUBLE_EQ(figures[1].cost, 1);
  free(figures);
  matrix.Free();
}

TEST(TreeMisclassificationTally, RowStoppingAtAnInnerGroupTakesItsCategory)
{
  auto project = MakeTestProject(TableColumns(), 2);
  auto tree = MakeTableTree(project.get());
  tree->Root->AssignedCategory = 0;
  project->DataMatrix[5 * 3 + 1] = project->MissingValueCode; // row 5 lacks x
  BitSet rows(12);
  rows.SetBitGrowing(5, 0);
  MisclassificationRow* figures =
      project->TallyTreeMisclassification(tree.get(), &rows, nullptr, false);
  ASSERT_NE(figures, nullptr);
  EXPECT_DOUBLE_EQ(figures[1].misclassifiedCount, 1); // a 1 stopped at the root
  free(figures);
}

// A function split adds its value for the row and passes the row to its one
// child; a value that cannot be computed ends the walk with the sum so far.
TEST(TreeFunctionSplits, PredictionAddsTheFunctionValues)
{
  auto project = MakeTestProject(TableColumns(), 2);
  auto tree = MakeTestTree(project.get());
  tree->Categorical = false;
  GroupClass* root = new GroupClass();
  GroupClass* middle = new GroupClass();
  GroupClass* leaf = new GroupClass();
  SplitRecord* first = new SplitRecord();
  first->FunctionFit = new ScaledInput(project.get(), 2.0);
  SplitRecord* second = new SplitRecord();
  second->FunctionFit = new ScaledInput(project.get(), -0.5);
  root->Splits[0] = first;
  root->SplitCount = 1;
  root->Left = middle;
  middle->Splits[0] = second;
  middle->SplitCount = 1;
  middle->Left = leaf;
  middle->Parent = root;
  leaf->Parent = middle;
  root->TargetMean = 100;
  middle->TargetMean = 50;
  leaf->TargetMean = 1;
  tree->Root = root;
  EXPECT_DOUBLE_EQ(PredictTreeValue(tree.get(), 2, false), 1 + 2 * 3 - 0.5 * 3);
  project->DataMatrix[2 * 3 + 1] = project->MissingValueCode;
  EXPECT_DOUBLE_EQ(PredictTreeValue(tree.get(), 2, false), 0.0);
}

TEST(TreeLiftGain, CategoryTableRanksPredictingGroupsByShare)
{
  auto project = MakeTestProject(TableColumns(), 2);
  auto tree = MakeTableTree(project.get());
  LiftGainTable* table = project->ComputeTreeLiftGain(tree.get(), 1);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->binCount, 3);
  // Groups 5 and 4 predict the category (5 has the higher share), then 2.
  const int numbers[3] = {5, 4, 2};
  const double target[3] = {4, 3, 1}, cumulativeLift[3] = {1.5, 1.3125, 1.0};
  for (int b = 0; b < 3; b++)
  {
    const LiftGainRow& row = table->rows[b];
    EXPECT_EQ(row.nodeNumber, numbers[b]);
    EXPECT_DOUBLE_EQ(row.binWeight, 4);
    EXPECT_DOUBLE_EQ(row.binTargetWeight, target[b]);
    EXPECT_DOUBLE_EQ(row.binTarget, target[b] / 8);
    EXPECT_DOUBLE_EQ(row.binPopulation, 1.0 / 3);
    EXPECT_DOUBLE_EQ(row.cumulativeLift, cumulativeLift[b]);
    EXPECT_DOUBLE_EQ(row.binLift, target[b] / 8 * 3);
  }
  EXPECT_DOUBLE_EQ(table->averageGain, (1.5 + 1.3125 + 1.0) / 3);
  EXPECT_DOUBLE_EQ(table->targetProportion, 8.0 / 12);
  table->Free();
  delete table;

  // The same tree built twice gives the same order; a one-group tree gives
  // one bin with gain and lift 1.
  LiftGainTable* again = project->ComputeTreeLiftGain(tree.get(), 1);
  EXPECT_EQ(again->rows[0].nodeNumber, 5);
  again->Free();
  delete again;
  tree->Root->Pruned = true;
  LiftGainTable* one = project->ComputeTreeLiftGain(tree.get(), 0);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->binCount, 1);
  EXPECT_DOUBLE_EQ(one->rows[0].cumulativePopulation, 1.0);
  EXPECT_DOUBLE_EQ(one->rows[0].cumulativeGain, 1.0);
  EXPECT_DOUBLE_EQ(one->rows[0].binLift, 1.0);
  one->Free();
  delete one;
}

TEST(TreeLiftGain, TableOfGivenRowsAndItsEdges)
{
  auto project = MakeTestProject(TableColumns(), 2);
  auto tree = MakeTableTree(project.get());
  // Rows 0 and 1 reach group 2, rows 4 and 6 group 4, rows 8 and 9 group 5;
  // row 5 lacks x and stops at the root, which is no bin.
  BitSet rows(12);
  for (int r : {0, 1, 4, 5, 6, 8, 9})
    rows.SetBitGrowing(r, 0);
  project->DataMatrix[5 * 3 + 1] = project->MissingValueCode;
  LiftGainTable* table = project->ComputeTreeLiftGainForRows(tree.get(), 1, &rows);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rows[0].nodeNumber, 5);
  EXPECT_EQ(table->rows[1].nodeNumber, 4);
  EXPECT_DOUBLE_EQ(table->rows[1].binTargetRate, 0.5);
  for (int b = 0; b < 3; b++)
    EXPECT_DOUBLE_EQ(table->rows[b].binWeight, 2);
  EXPECT_DOUBLE_EQ(table->targetProportion, 3.0 / 6);
  table->Free();
  delete table;

  // No row at all, or a category no row has: no table, and shares of 0.
  BitSet none(12);
  EXPECT_EQ(project->ComputeTreeLiftGainForRows(tree.get(), 1, &none), nullptr);
  for (int r = 0; r < 12; r++)
    project->DataMatrix[r * 3] = 0;
  LiftGainTable* absent = project->ComputeTreeLiftGain(tree.get(), 1);
  ASSERT_NE(absent, nullptr);
  EXPECT_DOUBLE_EQ(absent->rows[2].cumulativeGain, 0.0);
  EXPECT_DOUBLE_EQ(absent->rows[2].binLift, 0.0);
  absent->Free();
  delete absent;
  TreeClass empty(project.get(), &project->RunRows);
  EXPECT_EQ(project->ComputeTreeLiftGain(&empty, 1), nullptr);
}

TEST(TreeLiftGain, ReportTables)
{
  auto project = MakeTestProject(TableColumns(), 2);
  auto tree = MakeTableTree(project.get());
  project->WriteTreeCategoryLiftGain(" Lift/Gain for y = 1", tree.get(), 1, nullptr);
  const char* category =
      "\n Lift/Gain for y = 1\n"
      "\n"
      " Tree  Class %     Cum %      Cum %     Cum      % of       % of\n"
      " Node  of bin   Population  of class   Gain   Population   Class   Lift   \n"
      "-----  -------  ----------  --------  ------  ----------  ------  ------\n"
      "    5   100.00     33.33      50.00     1.50     33.33     50.00    1.50\n"
      "    4    75.00     66.67      87.50     1.31     33.33     37.50    1.12\n"
      "    2    25.00    100.00     100.00     1.00     33.33     12.50    0.38\n"
      "\n   Average gain = 1.271\n"
      "   Percent of cases with y = 1:  66.67%\n";
  char* text = project->GetReportText();
  std::string report = text;
  free(text);
  report.erase(std::remove(report.begin(), report.end(), '\r'), report.end());
  EXPECT_EQ(report, category);

  // A regression tree on v: the groups by their mean, highest first.
  tree->Root->Left->TargetMean = 1.5;
  tree->Root->Right->Left->TargetMean = 5.5;
  tree->Root->Right->Right->TargetMean = 3.5;
  project->TargetColumn = 2;
  project->WriteTreeValueLiftGain("Training Data", tree.get(), nullptr);
  const char* value =
      "  ---  Training Data  ---\n"
      "\n"
      " Tree     Mean       Cum %     Cum %    Cum       % of      % of\n"
      " Node    Target    Population  Target   Gain   Population  Target   Lift\n"
      "-----  ----------  ----------  ------  ------  ----------  ------  ------\n"
      "    4         5.5     33.33     52.38    1.57     33.33     52.38    1.57\n"
      "    5         3.5     66.67     85.71    1.29     33.33     33.33    1.00\n"
      "    2         1.5    100.00    100.00    1.00     33.33     14.29    0.43\n"
      "\n   Average gain = 1.286\n"
      "   Mean value of target variable = 3.5\n";
  text = project->GetReportText();
  report = text;
  free(text);
  report.erase(std::remove(report.begin(), report.end(), '\r'), report.end());
  EXPECT_EQ(report.substr(strlen(category)), value);
}
