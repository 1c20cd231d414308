#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>

#include "project/ModelSizeTable.h"
#include "project/ResultTables.h"
#include "TreeReportSupport.h"

namespace
{

// A project of three target categories (no, yes, maybe) with "yes" as the
// focus category and a model-size table of `rows` rows; row i has size
// 2 * (rows - i) and training impurity and loss shaped so the given rows
// hold the minima (validation figures only with `validation`).
std::unique_ptr<ProjectClass> MakeFocusProject(int rows, int impurityRow, int lossRow,
                                               bool validation)
{
  std::vector<double> kind = {0, 1, 2, 1, 0, 1, 2, 0};
  std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8};
  auto project = MakeTestProject({{"kind", ROLE_TARGET, true, kind},
                                  {"x", ROLE_PREDICTOR, false, x}},
                                 3);
  OrderTestCategories(project.get());
  NameCategories(FindTestVariable(project.get(), "kind"), {"no", "yes", "maybe"});
  project->FocusCategory = 1;
  project->TreeValidationMethod = 1;
  project->ModelSizeRows = static_cast<ModelSizeRow*>(calloc(rows, sizeof(ModelSizeRow)));
  project->ModelSizeRowCount = rows;
  for (int i = 0; i < rows; i++)
  {
    ModelSizeRow& row = project->ModelSizeRows[i];
    row.size = 2 * (rows - i);
    // Used row j of a single tree is table row j + 1.
    int j = i - 1;
    row.trainingFocusImpurity = 20 + (j == impurityRow ? 0 : 1 + (i % 3));
    row.trainingFocusMisclassified = 30 + (j == lossRow ? 0 : 2 + (i % 4));
    if (validation)
    {
      row.validationFocusImpurity = row.trainingFocusImpurity + 5;
      row.validationFocusMisclassified = row.trainingFocusMisclassified + 5;
    }
  }
  ConfusionMatrix* matrix = NewConfusionMatrix(1);
  matrix->Resize(3, 1);
  // Cells (actual, predicted): no rows predicted yes 2, maybe rows
  // predicted yes 1, yes rows predicted no 1; no yes row is predicted maybe.
  matrix->Cell(0, 0) = 4;
  matrix->Cell(0, 1) = 2;
  matrix->Cell(2, 1) = 1;
  matrix->Cell(1, 0) = 1;
  matrix->Cell(1, 1) = 5;
  matrix->Cell(2, 2) = 3;
  matrix->totalWeight = 16;
  project->TrainingConfusion = matrix;
  return project;
}

// Lines of the size table: a size and two percentages.
int CountSizeRows(const std::string& text)
{
  std::istringstream in(text);
  std::string line;
  int n = 0;
  const std::regex row("^ *[0-9]+    +[0-9]+\\.[0-9][0-9]    +[0-9]+\\.[0-9][0-9]");
  while (std::getline(in, line))
    n += std::regex_search(line, row) ? 1 : 0;
  return n;
}

} // namespace

TEST(FocusCategoryReport, NothingWithoutAFocusCategoryOrATable)
{
  auto project = MakeFocusProject(12, 3, 5, false);
  project->FocusCategory = -1;
  project->WriteFocusCategoryReport();
  EXPECT_EQ("", TakeReport(project.get()));
  project->FocusCategory = 1;
  project->ModelSizeRowCount = 0;
  project->WriteFocusCategoryReport();
  EXPECT_EQ("", TakeReport(project.get()));
}

// A single-tree table of 12 steps uses rows 1 to 10 and prints them all.
TEST(FocusCategoryReport, SingleTreeTrainingOnly)
{
  auto project = MakeFocusProject(12, 3, 5, false);
  project->WriteFocusCategoryReport();
  std::string text = TakeReport(project.get());
  ExpectGoldenReport(text, "focus_single_tree.txt");
  EXPECT_EQ(10, CountSizeRows(text)) << text;
}

TEST(FocusCategoryReport, ValidationFiguresAndBothMinimaOnOneRow)
{
  auto project = MakeFocusProject(12, 4, 4, true);
  ConfusionMatrix* validation = NewConfusionMatrix(1);
  validation->Resize(3, 1);
  validation->Cell(1, 1) = 2;
  validation->Cell(0, 1) = 1;
  validation->totalWeight = 3;
  project->ValidationConfusion = validation;
  project->WriteFocusCategoryReport();
  std::string text = TakeReport(project.get());
  ExpectGoldenReport(text, "focus_single_tree_validation.txt");
  EXPECT_NE(std::string::npos, text.find(" <-- Minimum impurity and loss\n"));
}

// With 40 used rows only rows 0, 10, 20 and 30 and the two minimum rows
// are printed.
TEST(FocusCategoryReport, LongTablesPrintEveryTenthRow)
{
  auto project = MakeFocusProject(42, 17, 25, false);
  project->WriteFocusCategoryReport();
  std::string text = TakeReport(project.get());
  for (int used : {0, 10, 20, 30, 17, 25})
  {
    char line[64];
    snprintf(line, sizeof(line), "\n%5d    ", 2 * (42 - (used + 1)));
    EXPECT_NE(std::string::npos, text.find(line)) << "used row " << used << "\n" << text;
  }
  EXPECT_EQ(6, CountSizeRows(text)) << text;
}
