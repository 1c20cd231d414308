// Cost-complexity pruning: the weakest-link sequence against R's rpart on
// the example data, and the order, collapse and pruning rules on small
// hand-built trees.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "ExampleData.h"
#include "TreeTestData.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/single/Pruning.h"
#include "models/trees/core/TreeGrowth.h"
#include "models/trees/core/TreeTraversal.h"

namespace
{

struct CpRow
{
  double Cp;
  int Splits;
  double RelativeError;
};

std::vector<CpRow> ReadCpTable(const std::string& name)
{
  std::vector<CpRow> rows;
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/pruning/" + name + "_cptable.txt");
  std::string line;
  while (std::getline(in, line))
  {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream fields(line);
    CpRow row;
    fields >> row.Cp >> row.Splits >> row.RelativeError;
    rows.push_back(row);
  }
  return rows;
}

// A group with the given risk and children (null for a leaf).
GroupClass* Group(double risk, GroupClass* left = nullptr, GroupClass* right = nullptr)
{
  GroupClass* group = new GroupClass();
  group->NodeRisk = risk;
  group->Left = left;
  group->Right = right;
  if (left)
    left->Parent = group;
  if (right)
    right->Parent = group;
  return group;
}

struct HandTree
{
  std::unique_ptr<ProjectClass> Project{new ProjectClass()};
  std::unique_ptr<TreeClass> Tree;
  explicit HandTree(GroupClass* root)
  {
    Tree.reset(new TreeClass(Project.get(), nullptr));
    Tree->Root = root;
    Tree->CrossValidationTree = true; // no rows to gather
  }
  // Collapse, complexities and the sequence without test rows.
  PruningSequence* Sequence()
  {
    CollapseUselessSplits(Tree.get(), Tree->Root);
    int nodes = 0, terminal = 0;
    ComputeComplexities(Tree.get(), Tree->Root, &nodes, &terminal);
    Tree->Pruning = BuildPruningSequence(Tree.get(), nullptr);
    return Tree->Pruning;
  }
};

} // namespace

// The sequence of a grown tree matches rpart's cptable: for every distinct
// complexity the subtree after all prunes at that complexity has rpart's
// size and relative error, and rpart's CP is the complexity over the root
// risk.
TEST(Pruning, SequenceAgreesWithRpart)
{
  struct Case
  {
    const char* File;
    const char* Target;
    const char* Table;
    int MinSplit, MinRows, Levels;
  } cases[] = {{"iris.csv", "species", "iris", 10, 5, 10},
               {"diabetes.csv", "progression", "diabetes", 20, 7, 6}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Table);
    std::vector<TestColumn> columns;
    ASSERT_TRUE(ReadExampleCsv(c.File, c.Target, &columns));
    int classes = 0;
    for (const TestColumn& column : columns)
      if (column.Role == ROLE_TARGET && column.Categorical)
        for (double v : column.Values)
          classes = std::max(classes, (int)v + 1);
    std::unique_ptr<ProjectClass> project = MakeTestProject(columns, classes, PRIORS_DATA);
    project->TreeMinNodeToSplit = c.MinSplit;
    project->TreeMinRowsInNode = c.MinRows;
    project->SplitCriterion = classes > 0 ? CRITERION_GINI : CRITERION_LEAST_SQUARES;
    std::unique_ptr<TreeClass> tree = MakeTestTree(project.get());
    ASSERT_EQ(0, GrowTree(tree.get(), GROW_MAIN_TREE, c.Levels));
    ComputeNodeRisks(tree.get(), tree->Root);
    CollapseUselessSplits(tree.get(), tree->Root);
    int nodes = 0, terminal = 0;
    ComputeComplexities(tree.get(), tree->Root, &nodes, &terminal);
    tree->Pruning = BuildPruningSequence(tree.get(), &tree->Rows);
    ASSERT_NE(tree->Pruning, nullptr);
    const PruningStep* steps = GetPruningSteps(tree->Pruning);
    const int count = tree->Pruning->Count;
    const double rootRisk = tree->Root->NodeRisk;
    ASSERT_GT(rootRisk, 0.0);

    // Our steps grouped by complexity: the last step of each group.
    std::vector<const PruningStep*> groups;
    for (int i = 0; i < count; i++)
    {
      if (i + 1 < count &&
          std::fabs(steps[i + 1].Complexity - steps[i].Complexity) <= 1e-9 * rootRisk)
        continue;
      groups.push_back(&steps[i]);
    }
    std::vector<CpRow> reference = ReadCpTable(c.Table);
    ASSERT_EQ(groups.size(), reference.size());
    const double lastRelative = steps[count - 1].TestRelative;
    for (size_t i = 0; i < reference.size(); i++)
    {
      SCOPED_TRACE(i);
      EXPECT_NEAR(groups[i]->Complexity / rootRisk, reference[i].Cp, 1e-9);
      EXPECT_EQ(groups[i]->TerminalNodes, reference[i].Splits + 1);
      EXPECT_NEAR(groups[i]->TestRelative / (classes > 0 ? lastRelative : 1.0),
                  reference[i].RelativeError, 1e-9);
    }
    EXPECT_EQ(steps[count - 1].TerminalNodes, 1);
  }
}

TEST(Pruning, SplitThatDoesNotLowerTheRiskCollapses)
{
  HandTree hand(Group(0.5, Group(0.25), Group(0.25)));
  PruningSequence* sequence = hand.Sequence();
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(hand.Tree->Root->Left, nullptr);
  EXPECT_EQ(sequence->Count, 1);
  EXPECT_EQ(GetPruningSteps(sequence)[0].TerminalNodes, 1);
}

TEST(Pruning, EqualComplexitiesPruneInVisitOrder)
{
  // Risks are binary fractions so the equal complexities are exact.
  GroupClass* a = Group(0.375, Group(0.125), Group(0.125));
  GroupClass* b = Group(0.375, Group(0.125), Group(0.125));
  HandTree hand(Group(0.875, a, b));
  PruningSequence* sequence = hand.Sequence();
  ASSERT_EQ(sequence->Count, 4);
  const PruningStep* steps = GetPruningSteps(sequence);
  const GroupClass* expectedGroup[] = {nullptr, a, b, hand.Tree->Root};
  const int expectedTerminal[] = {4, 3, 2, 1};
  for (int k = 0; k < 4; k++)
  {
    EXPECT_EQ(steps[k].PrunedGroup, expectedGroup[k]) << k;
    EXPECT_EQ(steps[k].TerminalNodes, expectedTerminal[k]) << k;
    EXPECT_EQ(steps[k].Complexity, k == 0 ? 0.0 : 0.125) << k;
    // Without test rows every test figure is 0.
    EXPECT_EQ(steps[k].TestCost, 0.0);
    EXPECT_EQ(steps[k].TestRelative, 0.0);
    EXPECT_EQ(steps[k].TestStandardError, 0.0);
  }
  // The reported complexity of each split group is its own g(t).
  EXPECT_EQ(a->ReportedComplexity, 0.125);
  EXPECT_EQ(hand.Tree->Root->ReportedComplexity, 0.125);
}

TEST(Pruning, PruneToStepAndTerminalCount)
{
  // Root 1.5 -> a (0.5 -> 0.125, 0.125), leaf 0.25: g(a) = 0.25 and
  // g(root) = (1.5 - 0.5) / 2 = 0.5, so a goes first; then g(root) =
  // (1.5 - 0.75) / 1.
  GroupClass* a = Group(0.5, Group(0.125), Group(0.125));
  GroupClass* leaf = Group(0.25);
  HandTree hand(Group(1.5, a, leaf));
  PruningSequence* sequence = hand.Sequence();
  ASSERT_EQ(sequence->Count, 3);
  const PruningStep* steps = GetPruningSteps(sequence);
  EXPECT_EQ(steps[1].PrunedGroup, a);
  EXPECT_EQ(steps[1].Complexity, 0.25);
  EXPECT_EQ(steps[2].Complexity, 0.75);

  PruneToStep(hand.Tree.get(), 1);
  EXPECT_TRUE(a->Pruned);
  EXPECT_FALSE(hand.Tree->Root->Pruned);
  EXPECT_EQ(CountTerminalGroups(hand.Tree->Root), 2);
  PruneToStep(hand.Tree.get(), 99); // beyond the last: the root alone
  EXPECT_TRUE(hand.Tree->Root->Pruned);
  EXPECT_EQ(CountTerminalGroups(hand.Tree->Root), 1);
  PruneToTerminalCount(hand.Tree.get(), 2);
  EXPECT_EQ(CountTerminalGroups(hand.Tree->Root), 2);
  PruneToTerminalCount(hand.Tree.get(), 5);
  EXPECT_EQ(CountTerminalGroups(hand.Tree->Root), 3);
  // Pruning at a complexity reads the complexities of the full tree.
  UnpruneSubtree(hand.Tree->Root);
  int nodes = 0, terminal = 0;
  ComputeComplexities(hand.Tree.get(), hand.Tree->Root, &nodes, &terminal);
  EXPECT_EQ(PruneAtComplexity(hand.Tree.get(), hand.Tree->Root, 0.25), 2);
  EXPECT_TRUE(a->Pruned);
}

TEST(Pruning, RegressionRelativeErrorOfSums)
{
  // Sums of w e^2, w, w d^2, w e^4, w d^4, w e^2 d^2 of four rows with
  // e = (1, -1, 2, -2) and d = (2, -2, 3, -3), unit weights.
  const double e[] = {1, -1, 2, -2}, d[] = {2, -2, 3, -3};
  double sums[6] = {0};
  for (int i = 0; i < 4; i++)
  {
    sums[0] += e[i] * e[i];
    sums[1] += 1;
    sums[2] += d[i] * d[i];
    sums[3] += std::pow(e[i], 4);
    sums[4] += std::pow(d[i], 4);
    sums[5] += e[i] * e[i] * d[i] * d[i];
  }
  double cost, relative, se;
  ComputeRegressionRelativeError(sums, &cost, &relative, &se);
  const double h = 2.5, l = 6.5;
  EXPECT_DOUBLE_EQ(cost, h);
  EXPECT_DOUBLE_EQ(relative, h / l);
  const double inner = (8.5 - h * h) / (h * h) - 2 * (20.0 - h * l) / (h * l) +
                       (48.5 - l * l) / (l * l);
  EXPECT_NEAR(se, h / l * std::sqrt(inner / 4), 1e-12);
  double zero[6] = {0, 4, 1, 0, 1, 0};
  ComputeRegressionRelativeError(zero, &cost, &relative, &se);
  EXPECT_EQ(relative, 0.0);
  EXPECT_EQ(se, 0.0);
}

// A test row whose split value is missing and that has no usable surrogate
// stops at the root: its cost is charged with the root's category there and
// nowhere below.
TEST(Pruning, UnroutableTestRowCountsWhereItStops)
{
  std::vector<double> x, y;
  for (int r = 0; r < 20; r++)
  {
    x.push_back(r);
    y.push_back(r < 12 ? 0 : 1);
  }
  x.push_back(NA);
  y.push_back(1);
  std::unique_ptr<ProjectClass> project = MakeTestProject(
      {{"x", ROLE_PREDICTOR, false, x}, {"y", ROLE_TARGET, true, y}}, 2, PRIORS_DATA);
  project->DataMatrixColumns = project->ColumnCount;
  project->UseSurrogateSplitters = 0;
  project->TreeMinNodeToSplit = 2;
  project->TreeMinRowsInNode = 1;
  BitSet training(21);
  training.SetRange(0, 19);
  TreeClass tree(project.get(), &training);
  ASSERT_EQ(0, GrowTree(&tree, GROW_MAIN_TREE, 10));
  ASSERT_NE(tree.Root->Left, nullptr);
  ASSERT_EQ(tree.Root->AssignedCategory, 0);
  ComputeNodeRisks(&tree, tree.Root);
  CollapseUselessSplits(&tree, tree.Root);
  int nodes = 0, terminal = 0;
  ComputeComplexities(&tree, tree.Root, &nodes, &terminal);
  tree.Pruning = BuildPruningSequence(&tree, &project->RunRows);
  ASSERT_NE(tree.Pruning, nullptr);
  const PruningStep& full = GetPruningSteps(tree.Pruning)[0];
  // Category 1: 9 rows, one of them misclassified at the root (cost 1).
  const double prior = project->Priors[1];
  EXPECT_NEAR(full.TestCost, prior * 1.0 / 9.0, 1e-12);
  EXPECT_NEAR(full.TestStandardError, prior / 9.0 * std::sqrt(1.0 / 9.0 - 1.0 / 81.0), 1e-12);
  EXPECT_EQ(tree.Root->Validation->Arrays[5][1], 1.0);  // stopped weight
  EXPECT_EQ(tree.Root->Left->Validation->Arrays[2][1] + tree.Root->Right->Validation->Arrays[2][1],
            8.0);
}

// The focus figures of every step, computed from one walk per test row,
// equal those of walking every row down each pruned subtree: with rows
// that stop at split groups (no surrogate, no larger-child rule) and with
// the larger-child rule, and with unequal row weights.
TEST(Pruning, FocusRatesOfEveryStepMatchARowByRowWalk)
{
  struct Case
  {
    const char* Name;
    bool MostProbable;  // unroutable rows go to the more probable child
    bool Weighted;      // rows carry weights 0.5, 1 and 2
  } cases[] = {{"rows stop", false, false}, {"larger child", true, false},
               {"weighted", false, true}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Name);
    std::vector<double> a, b, y;
    for (int r = 0; r < 160; r++)
    {
      const int av = (r * 37) % 40, bv = (r * 7) % 31;
      a.push_back(r % 11 == 3 ? NA : av);
      b.push_back(r % 13 == 5 ? NA : bv);
      y.push_back(((av > 20) != (bv > 15)) != (r % 9 == 0) ? 1 : 0);
    }
    std::unique_ptr<ProjectClass> project =
        MakeTestProject({{"a", ROLE_PREDICTOR, false, a},
                         {"b", ROLE_PREDICTOR, false, b},
                         {"y", ROLE_TARGET, true, y}},
                        2, PRIORS_DATA);
    project->UseSurrogateSplitters = 0;
    project->MissingToMostProbableGroup = c.MostProbable;
    project->FocusCategory = 1;
    project->TreeMinNodeToSplit = 6;
    project->TreeMinRowsInNode = 3;
    if (c.Weighted)
    {
      if (!project->RowWeights)
        project->RowWeights = static_cast<double*>(malloc(sizeof(double) * 160));
      for (int r = 0; r < 160; r++)
        project->RowWeights[r] = r % 3 == 0 ? 0.5 : (r % 3 == 1 ? 1.0 : 2.0);
    }
    BitSet training(160), test(160);
    for (int r = 0; r < 160; r++)
      (r % 4 == 0 ? test : training).SetBitGrowing(r, 0);
    TreeClass tree(project.get(), &training);
    ASSERT_EQ(0, GrowTree(&tree, GROW_MAIN_TREE, 10));
    ComputeNodeRisks(&tree, tree.Root);
    CollapseUselessSplits(&tree, tree.Root);
    int nodes = 0, terminal = 0;
    ComputeComplexities(&tree, tree.Root, &nodes, &terminal);
    tree.Pruning = BuildPruningSequence(&tree, &test);
    ASSERT_NE(tree.Pruning, nullptr);
    ASSERT_GT(tree.Pruning->Count, 3) << CountTerminalGroups(tree.Root);
    const PruningStep* steps = GetPruningSteps(tree.Pruning);
    int stopped = 0;
    for (int k = 1; k < tree.Pruning->Count; k++)
    {
      SCOPED_TRACE(k);
      PruneToStep(&tree, k);
      double predicted = 0.0, wrong = 0.0, actual = 0.0, missed = 0.0;
      for (int row = test.NextSetBit(-1); row >= 0; row = test.NextSetBit(row))
      {
        GroupClass* group = project->FindTerminalGroup(&tree, row);
        if (group->IsSplit())
          stopped++;
        const double w = tree.RowWeight(row);
        const bool focus = y[row] == 1;
        if (group->AssignedCategory == 1)
        {
          predicted += w;
          wrong += focus ? 0.0 : w;
        }
        actual += focus ? w : 0.0;
        missed += focus && group->AssignedCategory != 1 ? w : 0.0;
      }
      EXPECT_DOUBLE_EQ(steps[k].FocusRates[FOCUS_IMPURITY], wrong / (predicted ? predicted : 1.0));
      EXPECT_DOUBLE_EQ(steps[k].FocusRates[FOCUS_LOSS], missed / (actual ? actual : 1.0));
    }
    if (!c.MostProbable)
    {
      EXPECT_GT(stopped, 0);  // the case really has rows that stop at split groups
    }
  }
}
