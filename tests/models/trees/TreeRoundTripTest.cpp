// A project with a single tree built by a type-1 analysis, saved and
// opened again: the settings, the variables with their categories and
// labels, every group and split of the tree with its surrogate lists, and
// the same terminal group and prediction for every data row, rows without
// the split variable included.
#include "tests/projectfile/ProjectFileTestSupport.h"
#include "deploy/InstallModelTypes.h"

#include <cstring>
#include <fstream>
#include <string>

#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeModels.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"

namespace
{

// 80 rows: Age (missing in every ninth row), Income following Age, Region,
// and the target column given.
void WriteDataFile(const std::string& path, bool categorical)
{
  // Region changes every three rows and repeats after twelve: rows 0-2 are north, 3-5 south, 6-8
  // east, 9-11 west, and row 12 is north again.
  static const char* regions[] = {"north", "south", "east", "west"};
  // The stream closes when the function returns, so the file is complete before the project reads
  // it.
  std::ofstream out(path);
  out << "Age{P},Income{P},Region{P,CAT}," << (categorical ? "Buys{TARGET,CAT}" : "Price{TARGET}") << "\n";
  for (int i = 0; i < 80; i++)
  {
    // Ages run from 20 to 69, because the remainder lies in 0 to 49. Row 4 gives 20 + 28 = 48.
    int age = 20 + (i * 7) % 50;
    const char* region = regions[(i / 3) % 4];
    // Rows 4, 13, 22 and so on up to 76 get an empty Age field, nine rows in all.
    if (i % 9 == 4)
      out << ",";
    else
      out << age << ",";
    // Income is computed from the real age even where the Age field was left empty, so it can
    // stand in for Age at a split. Row 4 has no Age but an Income of 48 * 1000 + 4 * 300 = 49200.
    out << age * 1000 + (i % 5) * 300 << "," << region << ",";
    // The answer is yes when exactly one of "over 40" and "east" holds, with every thirteenth row
    // forced to yes as noise. Row 7 (age 69, east) meets both and gives no; row 0 (age 20, north)
    // meets neither but is forced to yes. The continuous target for row 7 is 172.5 + 40 + 1 =
    // 213.5.
    if (categorical)
      out << ((age > 40) != (strcmp(region, "east") == 0) || i % 13 == 0 ? "yes" : "no") << "\n";
    else
      out << age * 2.5 + (region[0] == 'e' ? 40 : 0) + i % 3 << "\n";
  }
}

void ExpectSameSplit(const SplitRecord* a, const SplitRecord* b)
{
  // A failed ASSERT leaves this helper alone; the caller goes on with its next record.
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a->Variable, nullptr);
  ASSERT_NE(b->Variable, nullptr);
  EXPECT_STREQ(a->Variable->Name, b->Variable->Name);
  EXPECT_EQ(a->Continuous, b->Continuous);
  EXPECT_EQ(a->Reversed, b->Reversed);
  EXPECT_EQ(a->SortedIndex, b->SortedIndex);
  // The figures are compared without a tolerance, so a value rounded on its way through the file
  // fails here.
  EXPECT_EQ(a->Improvement, b->Improvement);
  EXPECT_EQ(a->Association, b->Association);
  EXPECT_EQ(a->WithinSumOfSquares, b->WithinSumOfSquares);
  if (a->Continuous)
    EXPECT_EQ(a->CutValue, b->CutValue);
  else
    for (int k = 0; k < a->Variable->CategoryCount; k++)
    {
      // Both sets are compared because a category may be in neither of them, which the left set
      // alone would not show.
      EXPECT_EQ(a->LeftCategories.TestBit(k), b->LeftCategories.TestBit(k)) << "category " << k;
      EXPECT_EQ(a->RightCategories.TestBit(k), b->RightCategories.TestBit(k)) << "category " << k;
    }
}

// The groups of both trees in preorder, field by field.
void ExpectSameGroups(const GroupClass* a, const GroupClass* b, int categories)
{
  ASSERT_NE(b, nullptr);
  SCOPED_TRACE(testing::Message() << "group " << a->Number);
  EXPECT_EQ(a->Number, b->Number);
  EXPECT_EQ(a->Level, b->Level);
  EXPECT_EQ(a->RowCount, b->RowCount);
  EXPECT_EQ(a->MissingCount, b->MissingCount);
  EXPECT_EQ(a->MissingToSurrogates, b->MissingToSurrogates);
  EXPECT_EQ(a->MissingToMostProbable, b->MissingToMostProbable);
  EXPECT_EQ(a->MissingStopped, b->MissingStopped);
  EXPECT_EQ(a->AssignedCategory, b->AssignedCategory);
  EXPECT_EQ(a->Mean, b->Mean);
  EXPECT_EQ(a->Weight, b->Weight);
  EXPECT_EQ(a->MisclassificationCost, b->MisclassificationCost);
  EXPECT_EQ(a->MisclassifiedShare, b->MisclassifiedShare);
  EXPECT_EQ(a->TargetMean, b->TargetMean);
  EXPECT_EQ(a->Variance, b->Variance);
  EXPECT_EQ(a->SumOfSquares, b->SumOfSquares);
  EXPECT_EQ(a->Impurity, b->Impurity);
  EXPECT_EQ(a->Improvement, b->Improvement);
  EXPECT_EQ(a->NodeProbability, b->NodeProbability);
  EXPECT_EQ(a->NodeRisk, b->NodeRisk);
  EXPECT_EQ(a->RoutingProbability, b->RoutingProbability);
  EXPECT_EQ(a->RoutingProbabilitySet, b->RoutingProbabilitySet);
  EXPECT_EQ(a->GroupWeight, b->GroupWeight);
  // Whether the array exists must agree first; the loop below then reads it just where both groups
  // have one, and does nothing when there are no categories.
  EXPECT_EQ(a->ClassProbabilities != nullptr, b->ClassProbabilities != nullptr);
  for (int k = 0; a->ClassProbabilities && b->ClassProbabilities && k < categories; k++)
    EXPECT_EQ(a->ClassProbabilities[k], b->ClassProbabilities[k]);
  // This has to stop the comparison on a mismatch, since the split lists and children read below
  // belong to split groups.
  ASSERT_EQ(a->IsSplit(), b->IsSplit());
  if (!a->IsSplit())
    return;
  // Equal counts are required before the loop uses one index for both lists.
  ASSERT_EQ(a->SplitCount, b->SplitCount);
  for (int i = 0; i < a->SplitCount; i++)
    ExpectSameSplit(a->Splits[i], b->Splits[i]);
  ASSERT_EQ(a->SurrogateCount, b->SurrogateCount);
  for (int j = 0; j < a->SurrogateCount; j++)
    ExpectSameSplit(a->Surrogates[j], b->Surrogates[j]);
  // The parent link must lead to the group in the reopened tree, so it is compared with b and not
  // with a.
  EXPECT_EQ(b->Left->Parent, b);
  ExpectSameGroups(a->Left, b->Left, categories);
  ExpectSameGroups(a->Right, b->Right, categories);
}

// Adds up the surrogates of a group and everything below it; a null or unsplit group counts as 0,
// which ends the recursion.
int CountSurrogates(const GroupClass* group)
{
  if (!group || !group->IsSplit())
    return 0;
  return group->SurrogateCount + CountSurrogates(group->Left) + CountSurrogates(group->Right);
}

TEST(TreeRoundTrip, GrownTreeSavesAndOpensWithTheSamePredictionsForEveryRow)
{
  InstallAllModelTypes();
  for (bool categorical : {true, false})
  {
    SCOPED_TRACE(categorical ? "categorical target" : "continuous target");
    // Declared before both projects, so it is destroyed after them.
    ScratchFolder folder;
    ProjectClass project;
    project.ModelType = MODEL_SINGLE_TREE;
    // Low limits let 80 rows grow a tree with several levels of splits to compare.
    project.TreeMinNodeToSplit = 6;
    project.TreeMinRowsInNode = 2;
    project.UseSurrogateSplitters = 1;
    project.AlwaysComputeSurrogates = 1;
    snprintf(project.ProjectTitle, sizeof(project.ProjectTitle), "%s", "Round trip");
    WriteDataFile(folder.Path("data.csv"), categorical);
    snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", folder.Path("data.csv").c_str());
    ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
    ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
    VarClass* region = project.FindVariable("Region");
    ASSERT_NE(region, nullptr);
    // The label is added after the analysis and before saving, so it has to come back from the
    // project file.
    ASSERT_TRUE(region->AddCategoryLabel("north", "North side"));
    TreeClass* tree = project.SingleTree;
    ASSERT_NE(tree, nullptr);
    // Without several splits and at least one surrogate, the comparisons below would pass with
    // little or nothing to compare.
    ASSERT_GE(CountSplitGroups(tree->Root), 3);
    ASSERT_GT(CountSurrogates(tree->Root), 0);

    std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
    ASSERT_TRUE(reopened);
    KeepCorpusSample(categorical ? "seed_tree_classification_project" : "seed_tree_regression_project",
                     ReadWholeFile(folder.Path("saved.kvx")));
    // An empty cluster file name reads as the project's own.
    ExpectSameSettings(&project, reopened.get(), {"KMeansCenterFileName"});
    EXPECT_EQ(reopened->KMeansCenterFileName, folder.Path("saved_Clusters.csv"));

    // Variables, categories and labels.
    VarClass* b = reopened->Variables;
    // The two lists are walked in step: the check inside catches a reopened list that is too
    // short, and the null check after the loop one that is too long.
    for (VarClass* a = project.Variables; a; a = a->Next, b = b->Next)
    {
      ASSERT_NE(b, nullptr);
      SCOPED_TRACE(a->Name);
      EXPECT_STREQ(a->Name, b->Name);
      EXPECT_EQ(a->Role, b->Role);
      EXPECT_EQ(a->Column, b->Column);
      EXPECT_EQ(a->IsCategorical, b->IsCategorical);
      if (!a->IsCategorical)
        continue;
      ASSERT_EQ(a->CategoryCount, b->CategoryCount);
      for (int k = 0; k < a->CategoryCount; k++)
      {
        char x[200], y[200];
        a->GetCategoryText(k, x, sizeof(x), true, false);
        b->GetCategoryText(k, y, sizeof(y), true, false);
        EXPECT_STREQ(x, y);
      }
    }
    EXPECT_EQ(b, nullptr);
    ASSERT_NE(reopened->FindVariable("Region")->FindLabel("north"), nullptr);
    EXPECT_STREQ(reopened->FindVariable("Region")->FindLabel("north")->LabelText, "North side");

    // The tree, group by group.
    TreeClass* copy = reopened->SingleTree;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->RowCount, tree->RowCount);
    EXPECT_EQ(copy->TotalWeight, tree->TotalWeight);
    EXPECT_EQ(copy->RootVariance, tree->RootVariance);
    ExpectSameGroups(tree->Root, copy->Root, project.TargetCategoryCount);

    // Every data row stops in the same group of both trees.
    std::vector<double> values(project.ColumnCount);
    int viaSurrogate = 0;
    for (int row = 0; row < project.RowCount; row++)
    {
      for (int c = 0; c < project.ColumnCount; c++)
        values[c] = project.GetDataValue(row, c);
      // Column 0 is Age. This counts the rows that lack it, however they are routed.
      if (values[0] == project.MissingValueCode)
        viaSurrogate++;
      GroupClass* expected = project.FindTerminalGroup(tree, row);
      // The reopened project has not yet been told to load its data here, so the row's values are
      // handed over from the original project.
      GroupClass* found = reopened->FindTerminalGroupForValues(copy, values.data());
      ASSERT_NE(found, nullptr);
      // The groups belong to different trees, so they are matched by number and not by pointer.
      EXPECT_EQ(found->Number, expected->Number) << "row " << row;
      EXPECT_EQ(found->TargetMean, expected->TargetMean) << "row " << row;
      EXPECT_EQ(found->AssignedCategory, expected->AssignedCategory) << "row " << row;
    }
    // Fails if the empty Age fields were not read as missing, in which case the loop would not
    // have tested such rows.
    EXPECT_GT(viaSurrogate, 0);

    // The reopened project reads its data file again (found beside the
    // project file); every row walks to the same group and gets the same
    // prediction and class probabilities.
    ASSERT_EQ(reopened->LoadData(false), RESULT_SUCCESS);
    // The loop below uses the original's row numbers in both projects.
    ASSERT_EQ(reopened->RowCount, project.RowCount);
    // At least one element, so that a continuous target also passes a real buffer.
    int n = project.TargetCategoryCount > 0 ? project.TargetCategoryCount : 1;
    // The different fill values make the comparison of shares fail if neither prediction call
    // writes its buffer.
    std::vector<double> expectedShares(n, -1.0), foundShares(n, -2.0);
    for (int row = 0; row < project.RowCount; row++)
    {
      SCOPED_TRACE(testing::Message() << "row " << row);
      EXPECT_EQ(reopened->FindTerminalGroup(copy, row)->Number, project.FindTerminalGroup(tree, row)->Number);
      double expected = project.PredictRow(row, nullptr, expectedShares.data());
      // Two failed predictions would also be equal, so the missing code is ruled out first.
      EXPECT_NE(expected, project.MissingValueCode);
      EXPECT_EQ(reopened->PredictRow(row, nullptr, foundShares.data()), expected);
      if (categorical)
      {
        EXPECT_EQ(foundShares, expectedShares);
      }
    }
  }
}

} // namespace
