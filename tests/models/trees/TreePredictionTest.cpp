// Single-tree predictions: a row with missing predictors is routed by the
// surrogate splits, and the data-row walk and the value-array walk agree.
#include <gtest/gtest.h>

#include "deploy/InstallModelTypes.h"
#include "ExampleData.h"
#include "TreeTestData.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/TreeGrowth.h"
#include "models/trees/core/TreeModels.h"
#include "models/trees/core/TreePrediction.h"
#include "models/trees/core/TreeTraversal.h"

// Grows one tree per example data set, classification then regression, and checks that a row
// lacking two predictors gets the same answer by every route. The row is a copy of a real one,
// appended after the training rows so that it has no part in growth. Its terminal group is found
// from the data matrix and from a plain value array, then its prediction is compared across the
// value-array call, the stored predictions and the project's dispatch.
TEST(TreePrediction, MissingPredictorsFollowSurrogatesInBothWalks)
{
  struct Case
  {
    const char* File;
    const char* Target;
    // Zero marks a continuous target: it selects least squares below and skips the class
    // probability checks.
    int Classes;
    int Copied;                     // row whose values the extra row copies
    std::vector<std::string> Blank; // predictors missing in the extra row
  } cases[] = {{"iris.csv", "species", 3, 120, {"petal_length", "petal_width"}},
               {"diabetes.csv", "progression", 0, 7, {"bmi", "s5"}}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.File);
    std::vector<TestColumn> columns;
    ASSERT_TRUE(ReadExampleCsv(c.File, c.Target, &columns));
    const int rows = (int)columns[0].Values.size();
    for (TestColumn& column : columns)
    {
      double value = column.Values[c.Copied];
      for (const std::string& name : c.Blank)
        if (column.Name == name)
          value = NA;
      // Every column grows by one, the target included, so the columns stay equally long and the
      // new row has index rows.
      column.Values.push_back(value);
    }
    std::unique_ptr<ProjectClass> project = MakeTestProject(columns, c.Classes, PRIORS_DATA);
    project->DataMatrixColumns = project->ColumnCount;
    project->SplitCriterion = c.Classes ? CRITERION_GINI : CRITERION_LEAST_SQUARES;
    project->UseSurrogateSplitters = 1;
    project->AlwaysComputeSurrogates = 1;
    BitSet training(rows + 1);
    // The set has room for rows + 1 bits, but the bit of the extra row stays clear.
    training.SetRange(0, rows - 1);
    TreeClass tree(project.get(), &training);
    ASSERT_EQ(0, GrowTree(&tree, GROW_MAIN_TREE, project->TreeMaxLevels));
    if (c.Classes)
    {
      ASSERT_TRUE(ComputeGroupClassProbabilities(&tree, training));
    }

    const int extra = rows;
    GroupClass* byRow = project->FindTerminalGroup(&tree, extra);
    std::vector<double> values(project->ColumnCount);
    for (int col = 0; col < project->ColumnCount; col++)
      values[col] = project->GetDataValue(extra, col);
    GroupClass* byValues = project->FindTerminalGroupForValues(&tree, values.data());
    ASSERT_NE(byRow, nullptr);
    // Compares pointers, so both walks must end in the very same group, not merely in groups with
    // equal predictions.
    EXPECT_EQ(byRow, byValues);
    // The primary splits on the blanked predictors were passed by surrogates.
    EXPECT_FALSE(byRow->IsSplit());
    EXPECT_GT(byRow->Level, 1);

    // The additional element keeps the buffer non-empty when Classes is 0, and -1 cannot pass for
    // a probability if an entry is left unwritten.
    std::vector<double> probabilities(c.Classes + 1, -1.0);
    double predicted =
        PredictSingleTreeValues(project.get(), &tree, values.data(), probabilities.data());
    ASSERT_TRUE(project->StoreTreePredictions(&tree));
    EXPECT_EQ(predicted, project->TrainingPredictions[extra]);
    if (c.Classes)
    {
      EXPECT_EQ(predicted, byRow->AssignedCategory);
      for (int k = 0; k < c.Classes; k++)
        EXPECT_EQ(probabilities[k], byRow->ClassProbabilities[k]);
    }
    else
      EXPECT_EQ(predicted, byRow->TargetMean);

    // The project's one-row dispatch reaches the same prediction.
    InstallAllModelTypes();
    project->ModelType = MODEL_SINGLE_TREE;
    project->SingleTree = &tree;
    std::vector<double> dispatched(c.Classes + 1, -1.0);
    EXPECT_EQ(project->PredictRow(extra, nullptr, dispatched.data()), predicted);
    for (int k = 0; k < c.Classes; k++)
      EXPECT_EQ(dispatched[k], probabilities[k]);
    // The tree is a local declared after the project and so is destroyed first; clearing the
    // pointer keeps the project from outliving what it points to.
    project->SingleTree = nullptr;
  }
}
