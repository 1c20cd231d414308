/*
 * Checks probability calibration from both ends: the tables that set predicted probabilities
 * against actual outcomes bin by bin, and the corrections derived from such bins. The table tests
 * compare the text character for character, so column widths and rounding count too. The
 * correction tests first apply a hand-made array of ten corrections, then build one from four
 * rows. In both, a row with the missing value code takes no part.
 */
#include <gtest/gtest.h>

#include "TableTestSupport.h"

TEST(CalibrationReportTest, ScoredDataTableForEveryCategory)
{
  TableProject data(1, {"No", "Yes"});
  CalibrationTable table;
  ASSERT_TRUE(table.Build(4, 2));
  double a[2] = {0.2, 0.8}, b[2] = {0.6, 0.4}, c[2] = {0.3, 0.7};
  // The last argument is the row's weight, so the second row counts as two: in the table for No,
  // bin 0.50 - 0.75 shows 2 rows and 50 percent of the total weight 4.
  table.AddRow(1, a, 1);
  table.AddRow(0, b, 2);
  table.AddRow(1, c, 1);
  static char text[8000];
  text[0] = '\0';
  char* end = data.project.FormatScoredCalibration(&table, text);
  EXPECT_EQ(end, text + strlen(text));
  // Difference is predicted minus actual. For No the average error is (1*0.2 + 1*0.3 + 2*0.4) / 4
  // = 0.325. The squared error is printed as a root: sqrt((0.04 + 0.09 + 2*0.16) / 4) = 0.335410.
  const char* expected =
      "\n----  Probability Calibration for Scored Data  ----\n"
      "\n -----   Probability calibration for Class = No   -----\n\n"
      " Prob Range  # Rows  % Rows Predicted  Actual  Difference\n"
      "----------- -------- ------ --------- -------  ----------\n"
      "0.00 - 0.25        1  25.00   0.2000  0.0000       0.2000\n"
      "0.25 - 0.50        1  25.00   0.3000  0.0000       0.3000\n"
      "0.50 - 0.75        2  50.00   0.6000  1.0000      -0.4000\n"
      "0.75 - 1.00        0   0.00    .       .            .\n"
      "\n"
      "  Average weighted probability error = 0.325000\n"
      "  Average weighted squared probability error = 0.335410\n"
      "\n -----   Probability calibration for Class = Yes   -----\n\n"
      " Prob Range  # Rows  % Rows Predicted  Actual  Difference\n"
      "----------- -------- ------ --------- -------  ----------\n"
      "0.00 - 0.25        0   0.00    .       .            .\n"
      "0.25 - 0.50        2  50.00   0.4000  0.0000       0.4000\n"
      "0.50 - 0.75        1  25.00   0.7000  1.0000      -0.3000\n"
      "0.75 - 1.00        1  25.00   0.8000  1.0000      -0.2000\n"
      "\n"
      "  Average weighted probability error = 0.325000\n"
      "  Average weighted squared probability error = 0.335410\n";
  EXPECT_STREQ(text, expected);
  // Formatting fills only the caller's buffer and leaves the project's report empty.
  EXPECT_EQ(data.Report(), "");
  table.Free();
}

TEST(CalibrationReportTest, TrainingAndValidationTablesSideBySide)
{
  TableProject data(6, {"No", "Yes"});
  const double missing = DefaultMissingValueCode;
  // These are probabilities of category 1, so the table for No uses the complements 0.9, 0.1, 0.15
  // and 0.7. Its lower bin averages 0.1 and 0.15 to 0.125.
  double probabilities[6] = {0.1, 0.9, 0.85, 0.3, missing, missing};
  int targets[6] = {0, 1, 1, 0, 1, 0};
  for (int r = 0; r < 6; r++)
    data.SetTarget(r, targets[r]);
  BitSet training(6), validation(6);
  // Both ends of the range are included: rows 0 to 3 are the four training rows.
  training.SetRange(0, 3);
  validation.SetRange(4, 5); // no row with a probability
  data.project.WriteCalibrationReport(&training, nullptr, probabilities, &validation, nullptr,
                                      probabilities, 1, 2, false);
  std::string report = data.Report();
  // A validation set without usable rows must still print its columns, with dots for the means and
  // zero errors instead of a division by zero.
  const char* expected =
      "\n -----   Probability calibration for Class = No   -----\n\n"
      " Predicted  ------------- Training Data ---------------  ------------- Validation Data "
      "--------------\n"
      " Prob Range  # Rows  % Rows Predicted Actual Difference   # Rows   % Rows Predicted "
      "Actual Difference\n"
      "----------- -------- ------ --------- ------ ----------  -------- ------ ---------- ------ "
      "----------\n"
      "0.00 - 0.50        2  50.00   0.1250  0.0000    0.1250         0   0.00     .       .     "
      "     .\n"
      "0.50 - 1.00        2  50.00   0.8000  1.0000   -0.2000         0   0.00     .       .     "
      "     .\n"
      "\n"
      "  Average weighted probability error for training data = 0.162500\n"
      "  Average weighted squared probability error for training data = 0.166771\n"
      "  Average weighted probability error for validation data = 0.000000\n"
      "  Average weighted squared probability error for validation data = 0.000000\n";
  // Only the first table is compared in full; for the second its heading is enough.
  EXPECT_EQ(report.substr(0, strlen(expected)), expected);
  EXPECT_NE(report.find("Probability calibration for Class = Yes"), std::string::npos);
}

TEST(CalibrationCorrectionTest, CorrectionsInterpolateBetweenBinCentres)
{
  TableProject data(1, {"No", "Yes"});
  ProjectClass& project = data.project;
  EXPECT_EQ(project.CalibrateProbability(0.37), 0.37); // no table
  project.CalibrationCorrections = static_cast<double*>(malloc(10 * sizeof(double)));
  for (int k = 0; k < 10; k++)
    project.CalibrationCorrections[k] = 0.001 * (k + 1);
  project.CalibrationCount = 10;
  // Bin k has its centre at 0.05 + 0.1k. 0.6 lies midway between centres 0.55 and 0.65 and takes
  // half of each correction, while values beyond the outermost centres take the end correction
  // whole.
  struct
  {
    double p;
    double expected;
  } cases[] = {
      {0.6, 0.6 + 0.5 * 0.006 + 0.5 * 0.007},
      {0.55, 0.55 + 0.006},
      {0.02, 0.02 + 0.001},
      {0.97, 0.97 + 0.010},
      {0.999, 1.0}, // 0.999 + 0.010 clamped
  };
  for (const auto& c : cases)
    EXPECT_NEAR(project.CalibrateProbability(c.p), c.expected, 1e-12) << c.p;
  // 0.02 - 0.5 is negative, so the result is held at 0.
  project.CalibrationCorrections[0] = -0.5;
  EXPECT_EQ(project.CalibrateProbability(0.02), 0.0);

  double rows[3] = {0.55, DefaultMissingValueCode, 0.45};
  BitSet set(3);
  set.SetRange(0, 2);
  project.CalibrationCorrections[0] = 0.001;
  project.CalibrateRowProbabilities(&set, rows, true);
  // With the last argument true the complement is corrected: 0.55 becomes 0.45, gains correction 4
  // (0.005), and is turned back to 0.545.
  EXPECT_NEAR(rows[0], 1 - (0.45 + 0.005), 1e-12);
  EXPECT_EQ(rows[1], DefaultMissingValueCode);
}

TEST(CalibrationCorrectionTest, BuildsTenCorrectionsOfCategoryZero)
{
  TableProject data(4, {"No", "Yes"});
  int targets[4] = {0, 0, 1, 1};
  double p[4] = {0.72, 0.78, 0.74, DefaultMissingValueCode}; // probability of category 0
  for (int r = 0; r < 4; r++)
    data.SetTarget(r, targets[r]);
  // A stale count, to show that the build sets it to 10 itself.
  data.project.CalibrationCount = 3;
  double* corrections = data.project.BuildCalibrationCorrections(&data.all, p, nullptr, 0);
  ASSERT_NE(corrections, nullptr);
  EXPECT_EQ(data.project.CalibrationCount, 10);
  // Bin 7 holds three rows of category 0 probability about 0.747, two of
  // which are category 0.
  EXPECT_NEAR(corrections[7], 2.0 / 3 - (0.72 + 0.78 + 0.74) / 3, 1e-12);
  // A bin without rows gets a correction of exactly 0.
  EXPECT_EQ(corrections[2], 0.0);
  free(corrections);
}
