#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "TableTestSupport.h"

namespace
{

// Six rows (actual, predicted, weight); row 4 lacks its actual category
// and row 5 its prediction.
struct TableRows
{
  TableRows() : data(6, {"No", "Yes"})
  {
    const double missing = data.project.MissingValueCode;
    const double rows[6][3] = {{0, 0, 1},   {0, 1, 2},       {1, 1, 3},
                               {1, 0, 0.5}, {missing, 1, 1}, {1, missing, 1}};
    for (int r = 0; r < 6; r++)
    {
      data.SetTarget(r, rows[r][0]);
      predicted[r] = rows[r][1];
      data.SetWeight(r, rows[r][2]);
    }
    matrix.Init(0);
  }
  ~TableRows() { matrix.Free(); }

  // The table of the rows into the report; the text it wrote.
  std::string Write(const char* title, bool validation)
  {
    size_t before = data.Report().size();
    data.project.WriteMisclassificationTable(title, predicted, &data.all, &matrix, validation);
    return data.Report().substr(before);
  }

  TableProject data;      // the project
  double predicted[6];    // predicted category per row
  ConfusionMatrix matrix; // tallied by the table
};

} // namespace

TEST(MisclassificationTableTest, TrainingTableWithRowWeights)
{
  TableRows t;
  const char* expected =
      "\nTraining Data\n"
      "            --------Actual--------  -------------Misclassified-------------\n"
      "  Category    Count      Weight       Count      Weight     Percent   Cost\n"
      "  --------  --------  ------------  --------  ------------  -------  ------\n"
      "        No         2           3.0         1           2.0   66.667   0.667\n"
      "       Yes         2           3.5         1           0.5   14.286   0.143\n"
      "  --------  --------  ------------  --------  ------------  -------  ------\n"
      "     Total         4           6.5         2           2.5   38.462   0.385\n"
      "\n  Overall accuracy = 61.54%\n";
  EXPECT_EQ(t.Write("Training Data", false), expected);
  // Column-major cells: actual No predicted Yes is element 0 + 1 * 2.
  ASSERT_EQ(t.matrix.size, 2);
  EXPECT_EQ(t.matrix.tallyCount, 1);
  EXPECT_DOUBLE_EQ(t.matrix.cells[0 + 1 * 2], 2.0);
  EXPECT_DOUBLE_EQ(t.matrix.cells[1 + 0 * 2], 0.5);
  EXPECT_DOUBLE_EQ(t.matrix.Cell(1, 1), 3.0);
  EXPECT_DOUBLE_EQ(t.matrix.totalWeight, 6.5);
}

// With row counts for the confusion matrix a training table still carries
// the row weights but the matrix counts rows; a validation table counts
// every row with weight 1 in both.
TEST(MisclassificationTableTest, RowCountsOptionByKindOfRows)
{
  TableRows t;
  t.data.project.WeightConfusionMatrix = 0;
  std::string training = t.Write(nullptr, false);
  EXPECT_NE(training.find("     Total         4           6.5         2           2.5"),
            std::string::npos)
      << training;
  EXPECT_DOUBLE_EQ(t.matrix.totalWeight, 4.0);
  EXPECT_DOUBLE_EQ(t.matrix.Cell(1, 0), 1.0);

  std::string validation = t.Write(nullptr, true);
  EXPECT_NE(validation.find("     Total         4             4         2             2"),
            std::string::npos)
      << validation;
  EXPECT_DOUBLE_EQ(t.matrix.totalWeight, 4.0);
  EXPECT_DOUBLE_EQ(t.matrix.Cell(1, 1), 1.0);
}

TEST(MisclassificationTableTest, CostsByMisclassificationMode)
{
  TableRows t;
  ProjectClass& p = t.data.project;
  p.MisclassificationMode = 2;
  p.CostMatrixSize = 2;
  p.CostMatrix = static_cast<double*>(calloc(4, sizeof(double)));
  p.CostMatrix[0 * 2 + 1] = 5; // row-major: actual No predicted Yes
  p.CostMatrix[1 * 2 + 0] = 2; // actual Yes predicted No
  // Cost per weight: No 2 x 5 / 3, Yes 0.5 x 2 / 3.5.
  std::string report = t.Write(nullptr, false);
  EXPECT_NE(report.find("66.667   3.333\n"), std::string::npos) << report;
  EXPECT_NE(report.find("14.286   0.286\n"), std::string::npos) << report;
  // Modes 5 and 6 charge the actual category's weight.
  p.MisclassificationMode = 5;
  p.CategoryWeightFactors = static_cast<double*>(malloc(2 * sizeof(double)));
  p.CategoryWeightFactors[0] = 4;
  p.CategoryWeightFactors[1] = 7;
  report = t.Write(nullptr, false);
  EXPECT_NE(report.find("66.667   2.667\n"), std::string::npos) << report;
  EXPECT_NE(report.find("14.286   1.000\n"), std::string::npos) << report;
}

TEST(MisclassificationTableTest, ValidationRowsGoToTheValidationFileAndNothingPredicted)
{
  TableRows t;
  ProjectClass& p = t.data.project;
  std::string path = testing::TempDir() + "misclassification_validation_rows.csv";
  p.WriteValidationRows = 1;
  snprintf(p.ValidationRowsFileName, sizeof(p.ValidationRowsFileName), "%s", path.c_str());
  t.Write(nullptr, true);
  std::ifstream in(path, std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_EQ(file.str(), "Row, Actual, Predicted, Correct\r\n"
                        "1, No, No, 1\r\n"
                        "2, No, Yes, 0\r\n"
                        "3, Yes, Yes, 1\r\n"
                        "4, Yes, No, 0\r\n"
                        "5, ?, ?, ?\r\n"
                        "6, Yes, ?, ?\r\n");
  remove(path.c_str());

  p.WriteValidationRows = 0;
  for (double& c : t.predicted)
    c = p.MissingValueCode;
  EXPECT_EQ(t.Write("Test Data", true),
            "\nTest Data\n\n--> No values could be predicted by the model.\n\n");
  EXPECT_DOUBLE_EQ(t.matrix.totalWeight, 0.0);
}
