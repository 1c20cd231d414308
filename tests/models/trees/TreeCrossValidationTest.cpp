// Choosing the tree size: the smoothed-minimum rule with its allowance,
// stratified fold assignment, fold-tree counts, the cross-validated figures
// of a real tree, and those of a small tree with given folds against an
// independent computation.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "ExampleData.h"
#include "TreeTestData.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/single/TreeCrossValidation.h"
#include "models/trees/core/TreeGrowth.h"

TEST(TreeSizeChoice, OptimalModelSizeRules)
{
  ProjectClass project;
  struct Case
  {
    const char* Name;
    std::vector<double> Values;
    std::vector<double> Errors; // empty: none given
    double Factor;
    int Window;
    int Minimum;
    int Chosen;
  } cases[] = {
      // Window 1: the plain first minimum; no allowance keeps it.
      {"plain", {1.0, 0.6, 0.5, 0.7, 0.5, 0.9}, {}, 0.0, 1, 2, 2},
      // Window 3 ignores the one-step dip at 1 and finds the flat bottom.
      {"spike", {1.0, 0.2, 0.9, 0.5, 0.45, 0.5, 0.8}, {}, 0.0, 3, 4, 4},
      // Every step within one standard error: the last one is chosen.
      {"all within", {0.5, 0.45, 0.4, 0.42, 0.48}, {0.2, 0.2, 0.2, 0.2, 0.2}, 1.0, 1, 2, 4},
      // The allowance reaches step 3 but not step 4.
      {"allowance", {0.5, 0.45, 0.4, 0.43, 0.48}, {0.05, 0.05, 0.05, 0.05, 0.05}, 1.0, 1, 2, 3},
      // Factor times the smoothed minimum when no errors are given.
      {"factor", {0.5, 0.45, 0.4, 0.43, 0.48}, {}, 0.1, 1, 2, 3},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Name);
    int minimum = -1, chosen = -1;
    int result = project.ChooseOptimalModelSize(c.Values.data(),
                                                c.Errors.empty() ? nullptr : c.Errors.data(),
                                                c.Factor, (int)c.Values.size(), 0, c.Window,
                                                &minimum, &chosen, true);
    EXPECT_EQ(result, c.Minimum);
    EXPECT_EQ(minimum, c.Minimum);
    EXPECT_EQ(chosen, c.Chosen);
  }
  // One value: both outputs 0.
  double one = 0.3;
  int minimum = -1, chosen = -1;
  project.ChooseOptimalModelSize(&one, nullptr, 1.0, 1, 0, 3, &minimum, &chosen, true);
  EXPECT_EQ(minimum, 0);
  EXPECT_EQ(chosen, 0);
  // The smoothing window shifts at the ends of the range.
  const double values[] = {1, 2, 3, 4, 5};
  EXPECT_DOUBLE_EQ(SmoothedValue(0, values, 5, 0, 3), 2.0);
  EXPECT_DOUBLE_EQ(SmoothedValue(4, values, 5, 0, 3), 4.0);
  EXPECT_DOUBLE_EQ(SmoothedValue(2, values, 5, 0, 3), 3.0);
  EXPECT_DOUBLE_EQ(SmoothedValue(2, values, 5, 0, 1), 3.0);
}

TEST(TreeSizeChoice, FoldsAreSpreadOverTheSortedTargets)
{
  // 25 rows whose target gives the sort order: row r has target 100 - r.
  std::vector<double> x, y;
  for (int r = 0; r < 25; r++)
  {
    x.push_back(r % 7);
    y.push_back(100 - r);
  }
  std::unique_ptr<ProjectClass> project =
      MakeTestProject({{"x", ROLE_PREDICTOR, false, x}, {"y", ROLE_TARGET, false, y}}, 0);
  project->DataMatrixColumns = project->ColumnCount;
  std::unique_ptr<TreeClass> tree = MakeTestTree(project.get());
  std::vector<CrossValidationFold> folds(10);
  for (CrossValidationFold& fold : folds)
    fold = CrossValidationFold{0, nullptr, 0, 0, 0};
  CreateTreeFolds(tree.get(), folds.data(), 10, 25);
  // Sorted position p holds row 24 - p; d = 2, spacing 24/19.
  for (int h = 0; h < 9; h++)
    EXPECT_EQ(folds[h].RowCount, 2) << h;
  EXPECT_EQ(folds[9].RowCount, 7);
  EXPECT_TRUE(folds[0].Rows->TestBit(24 - 0));
  EXPECT_TRUE(folds[0].Rows->TestBit(24 - 13));
  int total = 0;
  for (CrossValidationFold& fold : folds)
  {
    total += fold.Rows->CountSetBits(0, -1);
    delete fold.Rows;
  }
  EXPECT_EQ(total, 25);
}

TEST(TreeSizeChoice, FoldTreeCountFollowsTheMinimumNodeSize)
{
  std::vector<double> x, y;
  for (int r = 0; r < 100; r++)
  {
    x.push_back(r);
    y.push_back(r < 50 ? 0 : 1);
  }
  for (int minSplit : {5, 60})
  {
    std::unique_ptr<ProjectClass> project = MakeTestProject(
        {{"x", ROLE_PREDICTOR, false, x}, {"y", ROLE_TARGET, true, y}}, 2, PRIORS_DATA);
    project->DataMatrixColumns = project->ColumnCount;
    project->TreeMinNodeToSplit = minSplit;
    project->TreeMinRowsInNode = 2;
    std::unique_ptr<TreeClass> tree = MakeTestTree(project.get());
    ASSERT_EQ(0, GrowTree(tree.get(), GROW_MAIN_TREE, 10));
    EXPECT_EQ(CreateCrossValidationTrees(tree.get()), minSplit == 5 ? 10 : 0);
    EXPECT_EQ(tree->FoldCount, minSplit == 5 ? 10 : 0);
    FreeCrossValidationTrees(tree.get());
    EXPECT_EQ(tree->FoldCount, 0);
  }
}

TEST(TreeSizeChoice, CrossValidatedFiguresOfTheExampleTrees)
{
  struct Case
  {
    const char* File;
    const char* Target;
    int Classes;
  } cases[] = {{"iris.csv", "species", 3}, {"diabetes.csv", "progression", 0}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.File);
    std::vector<TestColumn> columns;
    ASSERT_TRUE(ReadExampleCsv(c.File, c.Target, &columns));
    std::unique_ptr<ProjectClass> project = MakeTestProject(columns, c.Classes, PRIORS_DATA);
    project->DataMatrixColumns = project->ColumnCount;
    project->SplitCriterion = c.Classes ? CRITERION_GINI : CRITERION_LEAST_SQUARES;
    std::unique_ptr<TreeClass> tree = MakeTestTree(project.get());
    ASSERT_EQ(0, GrowTree(tree.get(), GROW_MAIN_TREE, project->TreeMaxLevels));
    ComputeNodeRisks(tree.get(), tree->Root);
    CollapseUselessSplits(tree.get(), tree->Root);
    int nodes = 0, terminal = 0;
    ComputeComplexities(tree.get(), tree->Root, &nodes, &terminal);
    tree->Pruning = BuildPruningSequence(tree.get(), &tree->Rows);
    ASSERT_EQ(CreateCrossValidationTrees(tree.get()), 10);
    int split = 0;
    for (int f = 0; f < tree->FoldCount; f++)
    {
      EXPECT_TRUE(tree->Folds[f].Finished);
      split += tree->FoldTrees[f]->Pruning->Count > 1;
    }
    EXPECT_GE(split, 9);
    ComputeCrossValidatedErrors(tree.get());
    const PruningStep* steps = GetPruningSteps(tree->Pruning);
    const int count = tree->Pruning->Count;
    EXPECT_DOUBLE_EQ(steps[count - 1].ChosenStandardError, 0.0);
    EXPECT_DOUBLE_EQ(steps[count - 1].ChosenRelative,
                     steps[count - 1].TestRelative > 0 ? 1.0 : 0.0);
    for (int i = 0; i + 1 < count; i++)
    {
      // Held-out error is never far below the training error of a subtree
      // and stays a relative figure.
      EXPECT_GT(steps[i].ChosenRelative, 0.0) << i;
      EXPECT_LT(steps[i].ChosenRelative, 2.0) << i;
      EXPECT_GE(steps[i].ChosenStandardError, 0.0) << i;
    }
    TreeSizeChoice choice;
    int step = ChooseTreeSize(tree.get(), 2, &choice);
    EXPECT_EQ(step, choice.Step);
    EXPECT_GT(choice.MinimumSize, 1);
    EXPECT_LE(choice.ChosenSize, steps[0].TerminalNodes);
    EXPECT_EQ(choice.ResubstitutionSize, steps[0].TerminalNodes);
  }
}

// Twelve rows, a predictor with four values, folds given by a control
// variable: the complexity, cross-validated relative error, its standard
// error and resubstitution error of every pruning step as computed by
// fixtures/cross-validation/cv_regression.py, which also records which step
// of each fold tree the main steps map to.
TEST(TreeSizeChoice, CrossValidatedFiguresOfGivenFoldsMatchAnIndependentComputation)
{
  const std::vector<double> x = {1, 1, 1, 4, 4, 4, 7, 7, 7, 10, 10, 10};
  const std::vector<double> y = {8, 9, 7, 23, 22, 22, 27, 30, 32, 25, 28, 23};
  std::vector<double> fold;
  for (int r = 0; r < 12; r++)
    fold.push_back(r % 3);
  std::unique_ptr<ProjectClass> project =
      MakeTestProject({{"x", ROLE_PREDICTOR, false, x},
                       {"y", ROLE_TARGET, false, y},
                       {"fold", ROLE_UNUSED, true, fold}},
                      0);
  project->SplitCriterion = CRITERION_LEAST_SQUARES;
  project->TreeMinNodeToSplit = 2;
  project->TreeMinRowsInNode = 1;
  project->UseCvControlVariable = 1;
  project->CvControlVariable = project->FindVariable("fold");
  ASSERT_NE(project->CvControlVariable, nullptr);

  std::unique_ptr<TreeClass> tree = MakeTestTree(project.get());
  ASSERT_EQ(0, GrowTree(tree.get(), GROW_MAIN_TREE, project->TreeMaxLevels));
  ComputeNodeRisks(tree.get(), tree->Root);
  CollapseUselessSplits(tree.get(), tree->Root);
  int nodes = 0, terminal = 0;
  ComputeComplexities(tree.get(), tree->Root, &nodes, &terminal);
  tree->Pruning = BuildPruningSequence(tree.get(), &tree->Rows);
  ASSERT_EQ(CreateCrossValidationTrees(tree.get()), 3);
  ComputeCrossValidatedErrors(tree.get());

  struct Expected
  {
    int Nodes;
    double Complexity, Relative, StandardError, Resubstitution;
  };
  std::vector<Expected> expected;
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/cross-validation/cv_regression.txt");
  std::string line;
  while (std::getline(in, line))
  {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream fields(line);
    Expected e;
    fields >> e.Nodes >> e.Complexity >> e.Relative >> e.StandardError >> e.Resubstitution;
    expected.push_back(e);
  }
  ASSERT_EQ(expected.size(), 4u) << "fixture not read";
  ASSERT_EQ(tree->Pruning->Count, 4);
  const PruningStep* steps = GetPruningSteps(tree->Pruning);
  const double lastRelative = steps[3].TestRelative;
  for (int i = 0; i < 4; i++)
  {
    SCOPED_TRACE(i);
    const Expected& e = expected[i];
    EXPECT_EQ(steps[i].TerminalNodes, e.Nodes);
    EXPECT_NEAR(steps[i].Complexity, e.Complexity, 1e-9 * (1 + e.Complexity));
    EXPECT_NEAR(steps[i].ChosenRelative, e.Relative, 1e-9);
    EXPECT_NEAR(steps[i].ChosenStandardError, e.StandardError, 1e-9);
    EXPECT_NEAR(steps[i].TestRelative / lastRelative, e.Resubstitution, 1e-9);
  }
  FreeCrossValidationTrees(tree.get());
}

// A sequence of four steps with complexities 0, 0.1, 0.5 and 2: a
// complexity maps to the last step reached at or below it (1e-10 of
// slack), and that step's test and focus figures come back.
TEST(TreeSizeChoice, StepFiguresAtAComplexity)
{
  PruningStep steps[4] = {};
  const double complexities[4] = {0.0, 0.1, 0.5, 2.0};
  for (int k = 0; k < 4; k++)
  {
    steps[k].Step = k;
    steps[k].Complexity = complexities[k];
    steps[k].TestCost = 10.0 + k;
    steps[k].TestRelative = 20.0 + k;
    steps[k].TestStandardError = 30.0 + k;
    steps[k].FocusRates[FOCUS_IMPURITY] = 40.0 + k;
    steps[k].FocusRates[FOCUS_VALIDATION_IMPURITY] = -1.0;
    steps[k].FocusRates[FOCUS_LOSS] = 50.0 + k;
    steps[k].FocusRates[FOCUS_VALIDATION_LOSS] = -1.0;
  }
  PruningSequence sequence;
  sequence.Count = 4;
  sequence.Entries = steps;
  struct Case
  {
    double a;
    int step;
  } cases[] = {{0.05, 0}, {0.1 - 5e-11, 1}, {0.1, 1}, {0.3, 1}, {1.0, 2}, {2.0, 3}, {9.0, 3}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.a);
    StepFigures figures;
    LookUpStepFigures(&sequence, c.a, &figures);
    EXPECT_EQ(10.0 + c.step, figures.TestCost);
    EXPECT_EQ(20.0 + c.step, figures.TestRelative);
    EXPECT_EQ(30.0 + c.step, figures.TestStandardError);
    EXPECT_EQ(40.0 + c.step, figures.FocusImpurity);
    EXPECT_EQ(50.0 + c.step, figures.FocusLoss);
  }
}
