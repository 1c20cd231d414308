/*
 * Checks the reports that judge a model by its rows: confusion matrix, sensitivity and
 * specificity, misclassification, lift and gain, and the full single-tree report. Some tests hand
 * in ready tallies from MakeMatrix and need no tree. The single-tree report tests with a tree go
 * through PrepareSingleTreeReport, which grows it, computes class probabilities and has
 * PredictForReport fill in predictions for the training rows and then the validation rows. The
 * writers read these results from the project, so they must be in place before a writer is called.
 */
#include <gtest/gtest.h>

#include <string>

#include "models/trees/core/GroupClass.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"
#include "TreeReportSupport.h"

namespace
{

// A confusion matrix of the project's target categories from a table of
// cells (actual row, predicted column).
ConfusionMatrix* MakeMatrix(const std::vector<std::vector<double>>& cells)
{
  ConfusionMatrix* matrix = NewConfusionMatrix(1);
  // The number of rows is used for both directions, so the table must be square.
  int n = static_cast<int>(cells.size());
  EXPECT_TRUE(matrix->Resize(n, 1));
  for (int a = 0; a < n; a++)
    for (int p = 0; p < n; p++)
    {
      matrix->Cell(a, p) = cells[a][p];
      // The total is a field of its own and is summed along with the cells: {{7, 1}, {2, 6}} gives
      // 16, the row count of the kind project.
      matrix->totalWeight += cells[a][p];
    }
  return matrix;
}

bool Has(const std::string& text, const char* piece)
{
  return text.find(piece) != std::string::npos;
}

// A three-category version of the kind project: "kind" no, yes, maybe.
std::unique_ptr<ProjectClass> MakeThreeKindProject()
{
  // There are 6 rows of no, 7 of yes and 3 of maybe, which are also the row sums of the
  // three-category training tally used below.
  std::vector<double> kind = {0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 2, 1, 1, 0, 1, 1};
  std::vector<double> length = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  auto project = MakeTestProject({{"kind", ROLE_TARGET, true, kind},
                                  {"length", ROLE_PREDICTOR, false, length}},
                                 3);
  OrderTestCategories(project.get());
  NameCategories(FindTestVariable(project.get(), "kind"), {"no", "yes", "maybe"});
  return project;
}

} // namespace

TEST(TreeValidationReports, ContinuousTargetWritesNeitherSection)
{
  auto project = MakePriceProject();
  // No tally is set here, so both writers have to stop at the continuous target before they need
  // one.
  project->WriteConfusionMatrixReport();
  project->WriteSensitivitySpecificityReport(&project->RunRows, &project->ValidationRows);
  EXPECT_EQ("", TakeReport(project.get()));
  EXPECT_EQ("", TakeXml(project.get()));
}

TEST(TreeValidationReports, TwoCategoriesTrainingOnly)
{
  auto project = MakeKindProject();
  project->FocusCategory = 1;
  // 7 of the 8 no rows and 6 of the 8 yes rows are predicted correctly. No validation tally is set
  // and no validation rows are marked, so the golden files hold training figures only.
  project->TrainingConfusion = MakeMatrix({{7, 1}, {2, 6}});
  project->WriteConfusionMatrixReport();
  project->WriteSensitivitySpecificityReport(&project->RunRows, &project->ValidationRows);
  ExpectGoldenReport(TakeReport(project.get()), "kind_confusion_training.txt");
  ExpectGoldenReport(TakeXml(project.get()), "kind_confusion_training.xml");
}

// Which blocks appear: validation blocks only with a validation tally, no
// training figures for a forest, no positive/negative lines beyond two
// categories, and no ROC area for a single tree.
TEST(TreeValidationReports, BlocksByModelAndTally)
{
  struct Case
  {
    const char* name;
    int modelType;
    bool validation;
    bool three;
    int trainingBlocks;   // "Training Data" titles in the report
    int validationBlocks; // "Validation Data" titles in the report
    bool positiveLines;
  } cases[] = {
      {"tree, training only", 1, false, false, 2, 0, true},
      {"tree, validated", 1, true, false, 2, 2, true},
      {"forest", 3, true, false, 0, 2, true},
      {"three categories", 1, true, true, 2, 2, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    auto project = c.three ? MakeThreeKindProject() : MakeKindProject();
    project->ModelType = c.modelType;
    // The tally must have as many categories as the project's target, so it is chosen by the same
    // flag as the project.
    project->TrainingConfusion =
        c.three ? MakeMatrix({{5, 1, 0}, {0, 6, 1}, {1, 0, 2}}) : MakeMatrix({{7, 1}, {2, 6}});
    // Without validation the project gets a matrix that was never resized or filled here, not a
    // null pointer, so the writers have to recognise an empty tally.
    project->ValidationConfusion = c.validation ? (c.three ? MakeMatrix({{2, 0, 0}, {1, 1, 0},
                                                                         {0, 0, 1}})
                                                           : MakeMatrix({{3, 1}, {0, 2}}))
                                                : NewConfusionMatrix(0);
    project->WriteConfusionMatrixReport();
    project->WriteSensitivitySpecificityReport(&project->RunRows, &project->ValidationRows);
    std::string text = TakeReport(project.get());
    std::string xml = TakeXml(project.get());
    // Each search starts one character past the last hit, so the loop moves on and ends at npos; a
    // piece that is absent counts 0.
    auto count = [&](const std::string& piece) {
      int n = 0;
      for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        n++;
      return n;
    };
    // Both writers have run by now, so the expected counts cover the two sections together.
    EXPECT_EQ(c.trainingBlocks, count("Training Data")) << text;
    EXPECT_EQ(c.validationBlocks, count("Validation Data")) << text;
    EXPECT_EQ(c.positiveLines, Has(text, "  Positive: kind = "));
    EXPECT_FALSE(Has(text, "Area under ROC curve"));
    EXPECT_TRUE(Has(text, "============  Confusion Matrix  ============"));
    EXPECT_TRUE(Has(text, "============  Sensitivity & Specificity  ============"));
    // The XML keeps its training element even where the report has no
    // training figures, and every element is closed.
    EXPECT_TRUE(Has(xml, "<sensitivityspecificity>\n<trainingdata>\n"));
    EXPECT_EQ(c.validation, Has(xml, "<validationdata>"));
    EXPECT_TRUE(Has(xml, "</sensitivityspecificity>\n"));
  }
}

// Other classifiers take the ROC area from their probabilities.
TEST(TreeValidationReports, OtherModelsReportTheRocArea)
{
  auto project = MakeKindProject();
  project->ModelType = MODEL_LOGISTIC;
  project->FocusCategory = 1;
  project->LiftGainCategory = 1;
  project->TrainingConfusion = MakeMatrix({{7, 1}, {2, 6}});
  project->TrainingProbabilities =
      static_cast<double*>(malloc(sizeof(double) * project->RowCount));
  // The probabilities climb from 0 in row 0 to 15 / 16 = 0.9375 in row 15, much as the yes rows
  // gather towards the end. The check below asks for the line with the area, not for its value.
  for (int row = 0; row < project->RowCount; row++)
    project->TrainingProbabilities[row] = row / 16.0;
  project->WriteSensitivitySpecificityReport(&project->RunRows, &project->ValidationRows);
  std::string text = TakeReport(project.get());
  EXPECT_TRUE(Has(text, "Area under ROC curve (AUC, C-Statistic) = ")) << text;
}

namespace
{

// What the single-tree build leaves for its report: the predictions and
// probabilities of the probability category of each row in `rows`, and
// the tally of their confusion matrix (categorical target).
void PredictForReport(ProjectClass* project, TreeClass* tree, const BitSet& rows,
                      double** predictions, double** probabilities, ConfusionMatrix** matrix)
{
  const int n = project->RowCount;
  // An array that exists is used again, while the matrix further down is made anew on each call
  // for a categorical target.
  if (!*predictions)
    *predictions = static_cast<double*>(malloc(sizeof(double) * n));
  // All rows start as missing, so those outside the given set keep that code and cannot pass for
  // predictions.
  for (int row = 0; row < n; row++)
    (*predictions)[row] = project->MissingValueCode;
  if (project->TargetIsCategorical)
  {
    if (!*probabilities)
      *probabilities = static_cast<double*>(malloc(sizeof(double) * n));
    for (int row = 0; row < n; row++)
      (*probabilities)[row] = project->MissingValueCode;
    *matrix = NewConfusionMatrix(1);
    (*matrix)->Resize(project->TargetCategoryCount, 1);
  }
  // The search from -1 finds the first marked row, and a negative result ends the loop. An empty
  // set therefore leaves each prediction missing and the tally without added rows.
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
  {
    GroupClass* group = project->FindTerminalGroup(tree, row);
    // A continuous target is predicted by the mean of the row's terminal group. The rest is
    // skipped because probabilities and matrix were not set up for it.
    if (!project->TargetIsCategorical)
    {
      (*predictions)[row] = group->TargetMean;
      continue;
    }
    (*predictions)[row] = group->AssignedCategory;
    (*probabilities)[row] = group->ClassProbabilities[project->LiftGainCategory];
    // The target value serves directly as the category index. Each row adds 1 whatever its weight:
    // a yes row in a group assigned to no goes to Cell(1, 0).
    int actual = static_cast<int>(project->GetTargetValue(row));
    (*matrix)->Cell(actual, group->AssignedCategory) += 1;
    (*matrix)->totalWeight += 1;
  }
}

// Rows 0, 3, 6, ... stand in for validation rows.
void MarkValidationRows(ProjectClass* project)
{
  // Of 16 rows this marks 0, 3, 6, 9, 12 and 15; of 12 rows it marks four. RunRows is not changed,
  // so rows marked here are still training rows if they were before.
  project->ValidationRows.Resize(project->RowCount);
  for (int row = 0; row < project->RowCount; row += 3)
    project->ValidationRows.SetBitGrowing(row, 0);
}

// The order matters: the tree must exist before its class probabilities, PredictForReport reads
// those probabilities, and the validation rows must be marked before the second prediction.
void PrepareSingleTreeReport(ProjectClass* project, int validationMethod)
{
  TreeClass* tree = GrowSingleTree(project, 3);
  project->RunRowsCopy = project->RunRows;
  project->TreeValidationMethod = validationMethod;
  project->TreeSplitReport = 1;
  // A categorical target needs this to succeed, while for a continuous one either result will do.
  // A failed assertion leaves just this function, and the calling test goes on.
  ASSERT_TRUE(ComputeGroupClassProbabilities(tree, project->RunRows) ||
              !project->TargetIsCategorical);
  PredictForReport(project, tree, project->RunRows, &project->TrainingPredictions,
                   &project->TrainingProbabilities, &project->TrainingConfusion);
  MarkValidationRows(project);
  PredictForReport(project, tree, project->ValidationRows, &project->ValidationPredictions,
                   &project->ValidationProbabilities, &project->ValidationConfusion);
}

} // namespace

TEST(SingleTreeReport, ClassificationWithValidationRows)
{
  auto project = MakeKindProject();
  // Both are set to yes before the preparation, because PredictForReport uses LiftGainCategory to
  // choose which class probability to store.
  project->FocusCategory = project->LiftGainCategory = 1;
  PrepareSingleTreeReport(project.get(), 3);
  project->WriteSingleTreeReport();
  ExpectGoldenReport(TakeReport(project.get()), "kind_single_tree_report.txt");
  ExpectGoldenReport(TakeXml(project.get()), "kind_single_tree_report.xml");
}

// Pruned to a fixed node count, the analysis of variance has no validation
// block, yet lift and gain still show the validation rows.
TEST(SingleTreeReport, RegressionPrunedToFixedSize)
{
  auto project = MakePriceProject();
  PrepareSingleTreeReport(project.get(), 4);
  project->WriteSingleTreeReport();
  std::string text = TakeReport(project.get());
  ExpectGoldenReport(text, "price_single_tree_report.txt");
  EXPECT_FALSE(Has(text, " --- Validation Data ---"));
  EXPECT_TRUE(Has(text, "Lift and Gain for validation data"));
  // The same tree is reported again with nothing but the method changed, so it is the method that
  // decides on the block: 4 leaves it out and 3 shows it.
  project->TreeValidationMethod = 3;
  project->WriteSingleTreeReport();
  EXPECT_TRUE(Has(TakeReport(project.get()), " --- Validation Data ---"));
}

TEST(SingleTreeReport, NothingWithoutATree)
{
  auto project = MakeKindProject();
  // No tree was grown, so the report has to stay empty, without even a title.
  project->WriteSingleTreeReport();
  EXPECT_EQ("", TakeReport(project.get()));
}

// The tree's validation figures are printed once; a second call prints the
// training table only, tallied afresh rather than added up.
TEST(TreeMisclassificationTables, ValidationFiguresPrintOnce)
{
  auto project = MakeKindProject();
  TreeClass* tree = GrowSingleTree(project.get(), 3);
  MarkValidationRows(project.get());
  // This matrix is working space for the tally and is released right after it. What the writer
  // needs is the returned result, which is kept on the tree.
  ConfusionMatrix matrix;
  matrix.Init(0);
  tree->ValidationMisclassification =
      project->TallyTreeMisclassification(tree, &project->ValidationRows, &matrix, false);
  matrix.Free();
  project->WriteTreeMisclassificationTables(tree);
  std::string first = TakeReport(project.get());
  ExpectGoldenReport(first, "kind_misclassification.txt");
  EXPECT_TRUE(Has(TakeXml(project.get()),
                  "<misclassification>\n<trainingdata>\n"));
  EXPECT_EQ(16, project->TrainingConfusion->totalWeight);
  // The writer clears the pointer after printing, which keeps the figures out of the second call.
  EXPECT_EQ(nullptr, tree->ValidationMisclassification);
  project->WriteTreeMisclassificationTables(tree);
  std::string second = TakeReport(project.get());
  EXPECT_TRUE(Has(second, " ---  Training Data  ---"));
  EXPECT_FALSE(Has(second, " ---  Validation Data  ---"));
  // The second text must equal the start of the first, so the training table comes first and its
  // figures have not changed. If the tally were added up, the total below would be 32 instead of
  // 16.
  EXPECT_EQ(first.substr(0, second.size()), second);
  EXPECT_EQ(16, project->TrainingConfusion->totalWeight);
}

TEST(TreeLiftGainTables, OneTablePerCategoryUnderTheTitle)
{
  auto project = MakeKindProject();
  TreeClass* tree = GrowSingleTree(project.get(), 3);
  project->WriteTreeLiftGain("Tree lift", tree, nullptr);
  std::string text = TakeReport(project.get());
  // Position 0 means that nothing comes before the title and its leading line break.
  EXPECT_EQ(0u, text.find("\n  ---  Tree lift  ---\n"));
  EXPECT_TRUE(Has(text, " Lift/Gain for kind = no"));
  EXPECT_TRUE(Has(text, " Lift/Gain for kind = yes"));
  // The tables follow the category index, so no (0) comes before yes (1).
  EXPECT_LT(text.find("kind = no"), text.find("kind = yes"));
}
