/*
 * Checks the text summary written after scoring and the area under the ROC curve computed from
 * binned probabilities. The tests fill a ScoreStatistics object, through AddRow() or by setting
 * its fields directly, pass it to WriteScoringSummary() of a small table project and compare the
 * text. Which sections appear depends on the model type, on whether the target was provided and on
 * whether it is categorical, so several tests change one of these fields and write the summary
 * again.
 */
#include <gtest/gtest.h>

#include "TableTestSupport.h"
#include "project/ResultTables.h"
#include "project/ScoreStatistics.h"

namespace
{

// The summary text without its first line (the date and time of scoring).
std::string SummaryAfterDate(ProjectClass& project, ScoreStatistics& stats)
{
  // The caller owns the returned text and releases it with free(), after it has been copied into
  // the string.
  char* text = project.WriteScoringSummary(&stats);
  EXPECT_NE(text, nullptr);
  std::string summary = text ? text : "";
  free(text);
  // The first line changes with the clock, so only its 21 fixed leading characters are checked
  // before the line is cut off.
  EXPECT_EQ(summary.compare(0, 21, "Scoring was performed"), 0) << summary;
  size_t end = summary.find('\n');
  return end == std::string::npos ? summary : summary.substr(end + 1);
}

// Categorical statistics of `n` categories with one correctly predicted row
// each; the statistics own the matrix returned.
ConfusionMatrix* FillCategoryStatistics(ScoreStatistics& stats, int n)
{
  stats.IsClassification = 1;
  stats.TargetProvided = 1;
  stats.CategoryCount = n;
  stats.RowsScored = stats.RowsEvaluated = n;
  // calloc() leaves the misclassified counts and weights at 0, which fits rows that are all
  // predicted correctly.
  stats.Categories = static_cast<MisclassificationRow*>(calloc(n, sizeof(MisclassificationRow)));
  ConfusionMatrix* matrix = NewConfusionMatrix(1);
  matrix->Resize(n, 1);
  for (int c = 0; c < n; c++)
  {
    stats.Categories[c].category = c;
    stats.Categories[c].count = stats.Categories[c].weight = 1;
    matrix->Cell(c, c) = 1;
  }
  // The cells are written directly and not through AddWeight(), so the total has to be kept in
  // step by hand.
  matrix->totalWeight = n;
  stats.Confusion = matrix;
  return matrix;
}

} // namespace

// The area is the share of pairs of one focus row and one other row in which the focus row has the
// higher probability. Bins hold pairs of counters, focus rows at 2 * b and other rows at 2 * b +
// 1.
TEST(ScoringSummaryTest, BinnedAreaUnderRoc)
{
  ScoreStatistics stats;
  ASSERT_TRUE(stats.AllocateProbabilityBins(4));
  int* bins = stats.ProbabilityBins;
  bins[2 * 3] = 5;     // focus rows in the highest bin
  bins[2 * 0 + 1] = 7; // other rows in the lowest
  EXPECT_DOUBLE_EQ(ComputeBinnedAreaUnderRoc(&stats), 1.0);
  bins[2 * 0 + 1] = 0;
  bins[2 * 3 + 1] = 7; // both in one bin
  // Rows in the same bin cannot be told apart, so each such pair counts half and the area is 0.5.
  EXPECT_DOUBLE_EQ(ComputeBinnedAreaUnderRoc(&stats), 0.5);
  // Without focus rows there are no pairs to divide by, and the result is 0.
  bins[2 * 3] = 0; // no focus rows
  EXPECT_DOUBLE_EQ(ComputeBinnedAreaUnderRoc(&stats), 0.0);

  // Focus rows at 0.95 and 0.75, the others at 0.85, 0.25 and 0.15: five of
  // the six pairs are ordered rightly, with empty bins between them.
  ScoreStatistics spread;
  // There are 2 * 3 = 6 pairs. The focus row in bin 9 beats the others in bins 8, 2 and 1, and the
  // one in bin 7 beats only those in bins 2 and 1: 3 + 2 = 5.
  ASSERT_TRUE(spread.AllocateProbabilityBins(10));
  spread.ProbabilityBins[2 * 9] = spread.ProbabilityBins[2 * 7] = 1;
  spread.ProbabilityBins[2 * 8 + 1] = spread.ProbabilityBins[2 * 2 + 1] =
      spread.ProbabilityBins[2 * 1 + 1] = 1;
  EXPECT_DOUBLE_EQ(ComputeBinnedAreaUnderRoc(&spread), 5.0 / 6.0);
}

TEST(ScoringSummaryTest, ContinuousSummaryText)
{
  TableProject data(1, {});
  snprintf(data.project.ScoreInputFileName, 300, "%s", "in.csv");
  snprintf(data.project.ScoreOutputFileName, 300, "%s", "out.csv");
  data.project.ModelType = MODEL_LINEAR;
  ScoreStatistics stats;
  stats.TargetProvided = 1;
  stats.ModelType = MODEL_LINEAR;
  const double actual[] = {1, 2, 3, 4, 10};
  const double predicted[] = {1.5, 2, 2.5, 4, 8};
  const double missing = data.project.MissingValueCode;
  // A continuous target has no category probabilities, hence the null pointer. The errors are 0.5,
  // 0, 0.5, 0 and 2, so MAE is 3 / 5 = 0.6 and MSE is 4.5 / 5 = 0.9.
  for (int r = 0; r < 5; r++)
    stats.AddRow(actual[r], predicted[r], nullptr, missing, 3.0); // training mean 3
  // These two rows raise the scored count to 7 but enter none of the means or errors.
  stats.AddRow(missing, 1, nullptr, missing, 3.0);
  stats.AddRow(5, missing, nullptr, missing, 3.0);
  // Mean 4, variance 10, MSE 0.9, R^2 0.91, Pearson correlation 0.994207
  // and MAPE 17.33 worked out apart from the program.
  const char* expected = "\n"
                         "Input file = in.csv\n"
                         "Output file = out.csv\n\n"
                         "Number of observations scored = 7\n"
                         "Number of observations with missing target values = 1\n"
                         "Number of observations that could not be predicted = 1\n"
                         "\n"
                         "Mean target value for data being scored = 4\n"
                         "Mean target value for predicted target values = 3.6\n"
                         "\n"
                         "Average absolute error after predictive modeling = 0.6\n"
                         "\n"
                         "Variance in input scoring data = 10\n"
                         "Residual (unexplained) variance after modeling = 0.9\n"
                         "Proportion of variance explained by model (R^2) = 0.91000  (91.000%)\n"
                         "\n"
                         "Coefficient of variation (CV) = 0.237171\n"
                         "Normalized mean square error (NMSE) = 0.090000\n"
                         "Correlation between actual and predicted = 0.994207\n"
                         "\n"
                         "Maximum error = 2\n"
                         "RMSE (Root Mean Squared Error) = 0.9486833\n"
                         "MSE (Mean Squared Error) = 0.9\n"
                         "MAE (Mean Absolute Error) = 0.6\n"
                         "MAPE (Mean Absolute Percentage Error) = 17.333333\n";
  // The variance is taken around the mean of the scored rows, 4, and not the training mean of 3:
  // 50 / 5 = 10, where the training mean would give 55 / 5 = 11. R^2 is 1 - 0.9 / 10 = 0.91, and
  // CV is 0.9486833 / 4 = 0.237171.
  EXPECT_EQ(SummaryAfterDate(data.project, stats), expected);

  // A logistic model stops after the row counts; without the target the
  // summary says so; a correlation analysis writes the counts only.
  stats.ModelType = MODEL_LOGISTIC;
  EXPECT_EQ(SummaryAfterDate(data.project, stats).find("Mean target value"), std::string::npos);
  stats.TargetProvided = 0;
  std::string noTarget = SummaryAfterDate(data.project, stats);
  EXPECT_NE(noTarget.find("Number of observations that could not be predicted = 1\n\n"
                          "The target variable was not provided in the scoring file,\n"
                          "so error variance statistics were not computed.\n"),
            std::string::npos);
  // Without a target its missing values mean nothing, so that count line is left out too.
  EXPECT_EQ(noTarget.find("missing target values"), std::string::npos);
  // This time the model type of the project is changed, while the statistics still say logistic.
  // The text has to end right after the last count, without the note about the missing target.
  data.project.ModelType = MODEL_CORRELATION;
  std::string counts = SummaryAfterDate(data.project, stats);
  EXPECT_EQ(counts.substr(counts.size() - 3), "1\n\n");
}

TEST(ScoringSummaryTest, CategoricalSummaryText)
{
  TableProject data(1, {"No", "Yes"});
  snprintf(data.project.ScoreInputFileName, 300, "%s", "in.csv");
  snprintf(data.project.ScoreOutputFileName, 300, "%s", "out.csv");
  data.project.ModelType = MODEL_SINGLE_TREE;
  ScoreStatistics stats;
  ConfusionMatrix* matrix = FillCategoryStatistics(stats, 2);
  // Yes rows at 0.95 and 0.75, No rows at 0.85, 0.25 and 0.15; the No row
  // at 0.85 is predicted Yes.
  stats.RowsScored = stats.RowsEvaluated = 5;
  // The helper sets up one correct row per category. The fields are overwritten here to describe
  // five rows, and the category rows, the matrix and the totals must agree with each other.
  stats.Categories[0].count = stats.Categories[0].weight = 3;
  stats.Categories[0].misclassifiedCount = stats.Categories[0].misclassifiedWeight = 1;
  stats.Categories[1].count = stats.Categories[1].weight = 2;
  matrix->Cell(0, 0) = 2;
  matrix->Cell(0, 1) = 1;
  matrix->Cell(1, 1) = 2;
  matrix->totalWeight = 5;
  ASSERT_TRUE(stats.AllocateProbabilityBins(10));
  // The same spread of rows as in the ROC test, with Yes as the focus category, so the area is
  // again 5 / 6 = 0.833333.
  stats.ProbabilityBins[2 * 9] = stats.ProbabilityBins[2 * 7] = 1;
  stats.ProbabilityBins[2 * 8 + 1] = stats.ProbabilityBins[2 * 2 + 1] =
      stats.ProbabilityBins[2 * 1 + 1] = 1;
  const char* expected = "\n"
                         "Input file = in.csv\n"
                         "Output file = out.csv\n\n"
                         "Number of observations scored = 5\n"
                         "\n"
                         "             Actual   --Misclassified--\n"
                         "  Category    Count     Count   Percent\n"
                         "  --------  --------  --------  -------\n"
                         "        No         3         1   33.333\n"
                         "       Yes         2         0    0.000\n"
                         "  --------  --------  --------  -------\n"
                         "     Total         5         1   20.000\n"
                         "\n"
                         "  Overall accuracy = 80.00%\n";
  std::string summary = SummaryAfterDate(data.project, stats);
  // Only the beginning is compared in full. The confusion matrix and the sensitivity section
  // follow it and are looked up by their headings.
  EXPECT_EQ(summary.substr(0, strlen(expected)), expected);
  EXPECT_NE(summary.find("--------  Confusion Matrix for Scored Data  --------"),
            std::string::npos);
  EXPECT_NE(summary.find("--------  Sensitivity and Specificity for Scored Data  --------"),
            std::string::npos);
  EXPECT_NE(summary.find("  Accuracy = 80.00%\n"), std::string::npos);
  std::string area = "  Area under ROC curve (AUC, C-Statistic) = 0.833333\n";
  // Guards the subtraction below: the sizes are unsigned, so a summary shorter than the expected
  // ending would wrap around and make substr() throw.
  ASSERT_GE(summary.size(), area.size());
  EXPECT_EQ(summary.substr(summary.size() - area.size()), area);

  stats.TargetProvided = 0;
  std::string noTarget = SummaryAfterDate(data.project, stats);
  std::string note = "Number of observations scored = 5\n\n"
                     "The target variable was not provided in the scoring file,\n"
                     "so misclassification statistics were not computed.\n";
  ASSERT_GE(noTarget.size(), note.size());
  // The note has to be the end of the text, which shows that no table or ROC area follows when the
  // target is not provided.
  EXPECT_EQ(noTarget.substr(noTarget.size() - note.size()), note);
}

// Many categories with long texts: the per-category statistics of every
// category fit in the summary's text (the sanitizer build checks the
// bounds).
TEST(ScoringSummaryTest, ManyLongCategoriesFitTheText)
{
  const int n = 60;
  std::vector<std::string> texts;
  for (int c = 0; c < n; c++)
    texts.push_back(std::string(140, 'a' + c % 26) + std::to_string(c));
  TableProject data(1, texts);
  ScoreStatistics stats;
  FillCategoryStatistics(stats, n);
  std::string summary = SummaryAfterDate(data.project, stats);
  EXPECT_NE(summary.find("  Overall accuracy = 100.00%\n"), std::string::npos);
  EXPECT_NE(summary.find("The confusion matrix is too large to print.\n"), std::string::npos);
  // Searching from the end finds the block of the last category written. An F-Measure line after
  // that point shows that this block was not cut short.
  size_t last = summary.rfind("\nTarget category of Class = ");
  ASSERT_NE(last, std::string::npos);
  EXPECT_NE(summary.find("  F-Measure = ", last), std::string::npos);
}
