// The summary text of a scoring run.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/DateTime.h"
#include "foundation/NumberFormat.h"
#include "project/ProjectClass.h"
#include "project/ReportText.h"
#include "project/ResultTables.h"
#include "project/ScoreStatistics.h"

namespace
{

// Room of the categorical summary text: a fixed part and a part per
// category. A category's lines in every section (its table line, its
// confusion-matrix row, which the matrix keeps under 160 columns, and its
// dozen lines of sensitivity and specificity with the target's name and the
// category's text) stay well under the room of one category, even with
// texts of the longest length.
const size_t SummaryFixedRoom = 25000;
// The writers that fill the summary buffer receive a position in it but no size, so this product
// is their whole allowance. Three categories give 25000 + 3 * 4000 = 37000 bytes, with the length
// of the opening added on top. A new section with lines per category has to fit in here or raise
// the figure.
const size_t SummaryCategoryRoom = 4000;

// Appends printf-style text of whatever length by formatting twice: a first pass measures, the
// second writes into the string after it has grown. A negative length, which reports a formatting
// error, leaves the text as it was.
void AppendFormat(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string& text, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  // A va_list is used up by the call that reads it, so the measuring pass works on a copy and the
  // original stays whole for the writing pass.
  va_list copy;
  va_copy(copy, args);
  int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length > 0)
  {
    size_t at = text.size();
    // vsnprintf also writes a NUL, which needs a byte of its own. A text of 10 characters grows
    // the string by 11, and the second resize drops the NUL again.
    text.resize(at + length + 1);
    vsnprintf(&text[at], length + 1, format, args);
    text.resize(at + length);
  }
  va_end(args);
}

// The opening lines of both summaries up to the blank line.
void AppendOpening(ProjectClass* project, const ScoreStatistics* stats, std::string& text)
{
  char stamp[64];
  FormatDateTime(stamp, "%Z", GetLocalDateTime());
  AppendFormat(text, "Scoring was performed %s\n\n", stamp);
  AppendFormat(text, "Input file = %s\n", project->ScoreInputFileName);
  AppendFormat(text, "Output file = %s\n\n", project->ScoreOutputFileName);
  AppendFormat(text, "Number of observations scored = %d\n", stats->RowsScored);
  if (stats->TargetProvided && stats->MissingTargetRows > 0)
    AppendFormat(text, "Number of observations with missing target values = %d\n",
                 stats->MissingTargetRows);
  if (stats->MissingPredictionRows > 0)
    AppendFormat(text, "Number of observations that could not be predicted = %d\n",
                 stats->MissingPredictionRows);
  if (!stats->AbsentPredictors.empty())
    AppendFormat(text, "Predictor variables not in the input file (scored as missing) = %s\n",
                 stats->AbsentPredictors.c_str());
  AppendFormat(text, "\n");
}

// Both summaries are handed out as malloc'd buffers, so the caller can release either with free.
// The copy includes the NUL; null is returned when memory runs out.
char* CopyText(const std::string& text)
{
  char* copy = static_cast<char*>(malloc(text.size() + 1));
  if (copy)
    memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

} // namespace

// Walks the probability bins from the highest to the lowest and adds up the trapezoids between
// successive points of the curve, in units of row pairs. Dividing by focus * other at the end
// scales the area to the range 0 to 1. Without bins the result is 0.
double ComputeBinnedAreaUnderRoc(const ScoreStatistics* stats)
{
  if (!stats || !stats->ProbabilityBins)
    return 0;
  double focus = 0, other = 0, focusBefore = 0, otherBefore = 0, area = 0;
  for (int b = stats->BinCount - 1; b >= 0; b--)
  {
    double focusRows = stats->ProbabilityBins[2 * b];
    double otherRows = stats->ProbabilityBins[2 * b + 1];
    if (focusRows == 0 && otherRows == 0)
      continue;
    // The area added here belongs to the step of the previous filled bin, so the last step is
    // added after the loop. With (3 focus, 1 other) in the high bin and (1, 3) in the low one, the
    // steps give 1 * 3 / 2 = 1.5 and 3 * 7 / 2 = 10.5, and 12 / 16 = 0.75.
    area += fabs(other - otherBefore) * (focus + focusBefore) / 2;
    focusBefore = focus;
    otherBefore = other;
    focus += focusRows;
    other += otherRows;
  }
  area += fabs(other - otherBefore) * (focus + focusBefore) / 2;
  // With rows on one side only there are no pairs to rank, and the division would be by zero.
  if (focus <= 0 || other <= 0)
    return 0;
  return area / (focus * other);
}

// Chooses the formatter by the flag in the record. The returned text is malloc'd and passes to the
// caller; null means there was no record or no memory.
char* ProjectClass::WriteScoringSummary(ScoreStatistics* stats)
{
  if (!stats)
    return nullptr;
  return stats->IsClassification ? FormatCategoricalScoringSummary(stats)
                            : FormatContinuousScoringSummary(stats);
}

char* ProjectClass::FormatContinuousScoringSummary(ScoreStatistics* stats)
{
  std::string text;
  AppendOpening(this, stats, text);
  if (ModelType == MODEL_CORRELATION)
    return CopyText(text);
  if (!stats->TargetProvided)
  {
    AppendFormat(text, "The target variable was not provided in the scoring file,\n");
    AppendFormat(text, "so error variance statistics were not computed.\n");
    return CopyText(text);
  }
  if (stats->ModelType == MODEL_LOGISTIC)
    return CopyText(text);
  // No evaluated rows would mean dividing by zero, so n is then 1 and the averages come out as
  // their untouched sums.
  double n = stats->RowsEvaluated > 0 ? stats->RowsEvaluated : 1;
  double mean = stats->SumActual / n;
  double mse = stats->SumSquaredResidual / n;
  if (mse < 0)
    mse = 0;
  // The deviations are taken from the project's target mean, which need not be the mean of the
  // scored rows, so the second term removes that offset. Deviations 1 and 3 sum to 4 and their
  // squares to 10: (10 - 16 / 2) / 2 = 1.
  double variance = (stats->SumActualDeviationSquared - stats->SumActualDeviation * stats->SumActualDeviation / n) / n;
  char number[NUMBER_TEXT_SIZE];
  // Each call overwrites the same buffer, so a single AppendFormat can take one formatted number
  // at a time.
  auto format = [&](double x) {
    FormatNumber(x, number, 8, 13, true);
    return number;
  };
  AppendFormat(text, "Mean target value for data being scored = %s\n", format(mean));
  AppendFormat(text, "Mean target value for predicted target values = %s\n",
               format(stats->SumPredicted / n));
  AppendFormat(text, "\n");
  AppendFormat(text, "Average absolute error after predictive modeling = %s\n",
               format(stats->SumAbsoluteResidual / n));
  AppendFormat(text, "\n");
  AppendFormat(text, "Variance in input scoring data = %s\n", format(variance));
  AppendFormat(text, "Residual (unexplained) variance after modeling = %s\n", format(mse));
  // Variance 4 with an error of 1 gives 0.75. A model worse than the plain mean, such as error 5
  // on variance 4, gives -0.25 and is shown as 0.
  double r2 = variance > 0 ? (variance - mse) / variance : 0;
  r2 = r2 < 0 ? 0 : (r2 > 1 ? 1 : r2);
  AppendFormat(text, "Proportion of variance explained by model (R^2) = %.5lf  (%.3lf%%)\n", r2,
               100 * r2);
  AppendFormat(text, "\n");
  if (fabs(mean) > 1e-20)
    AppendFormat(text, "Coefficient of variation (CV) = %lf\n", sqrt(mse) / mean);
  if (fabs(variance) > 1e-20)
    AppendFormat(text, "Normalized mean square error (NMSE) = %lf\n", mse / variance);
  // These are sums of squares about the mean, not yet divided by n; n would cancel in the
  // correlation. Rounding can push them slightly below zero, hence the guards before sqrt. The
  // line is left out when either side is constant.
  double a = stats->SumActualSquared - stats->SumActual * stats->SumActual / n;
  double p = stats->SumPredictedSquared - stats->SumPredicted * stats->SumPredicted / n;
  double ap = sqrt(a > 0 ? a : 0) * sqrt(p > 0 ? p : 0);
  if (ap != 0)
    AppendFormat(text, "Correlation between actual and predicted = %.6lf\n",
                 (stats->SumActualTimesPredicted - stats->SumPredicted * stats->SumActual / n) / ap);
  AppendFormat(text, "\nMaximum error = %s\n", format(stats->MaxAbsoluteResidual));
  AppendFormat(text, "RMSE (Root Mean Squared Error) = %s\n", format(sqrt(mse)));
  AppendFormat(text, "MSE (Mean Squared Error) = %s\n", format(mse));
  AppendFormat(text, "MAE (Mean Absolute Error) = %s\n", format(stats->SumAbsoluteResidual / n));
  double mape = stats->RelativeResidualRows >= 1
                    ? 100 * stats->SumRelativeResidual / stats->RelativeResidualRows
                    : 0;
  AppendFormat(text, "MAPE (Mean Absolute Percentage Error) = %s\n", format(mape));
  return CopyText(text);
}

// Writes into one malloc'd buffer sized up front. Each section starts at the end position returned
// by the one before, so the order of the calls is the order in the text, and a section that is
// skipped must leave that position alone.
char* ProjectClass::FormatCategoricalScoringSummary(ScoreStatistics* stats)
{
  std::string opening;
  AppendOpening(this, stats, opening);
  int categories = stats->CategoryCount > 0 ? stats->CategoryCount : 0;
  size_t room = SummaryFixedRoom + SummaryCategoryRoom * categories + opening.size();
  char* text = static_cast<char*>(malloc(room));
  if (!text)
    return nullptr;
  memcpy(text, opening.c_str(), opening.size() + 1);
  ReportText out(this, text + opening.size());
  if (ModelType == MODEL_CORRELATION)
    return text;
  if (!stats->TargetProvided)
  {
    out.Printf("The target variable was not provided in the scoring file,\n");
    out.Printf("so misclassification statistics were not computed.\n");
    return text;
  }
  if (stats->Categories && categories == TargetCategoryCount)
  {
    MisclassificationRow* rows = stats->Categories;
    PrepareMisclassificationRows(rows);
    int width = 8;
    char name[CategoryTextLength + 1];
    for (int c = 0; c < categories; c++)
    {
      GetTargetCategoryText(c, name, sizeof(name), true);
      width = std::max(width, static_cast<int>(strlen(name)));
    }
    std::string blanks(2 + width, ' ');
    out.Printf("%s   Actual   --Misclassified--\n", blanks.c_str());
    // Centres the 8-letter heading in the column: at width 13 it gets 2 blanks in front and 3
    // behind. The width starts at 8, so the front part cannot be negative.
    std::string category = std::string((width - 8) / 2, ' ') + "Category";
    category += std::string(std::max(0, width - static_cast<int>(category.size())), ' ');
    out.Printf("  %s    Count     Count   Percent\n", category.c_str());
    std::string rule = "  " + std::string(width, '-') + "  --------  --------  -------\n";
    out.Printf("%s", rule.c_str());
    int count = 0, missCount = 0;
    double weight = 0, missWeight = 0;
    for (int c = 0; c < categories; c++)
    {
      const MisclassificationRow& row = rows[c];
      // The name comes from the row's own category index, not from its position c, so the table
      // stays right if the rows are in another order.
      GetTargetCategoryText(row.category, name, sizeof(name), true);
      // The tallies are doubles and are rounded for display: 2.6 becomes 3, while 2.5 becomes 2
      // because 0.49 is added.
      int rowCount = static_cast<int>(row.count + 0.49);
      int rowMissed = static_cast<int>(row.misclassifiedCount + 0.49);
      out.Printf("  %*s%10d%10d%9.3lf\n", width, name, rowCount, rowMissed, row.percent);
      count += rowCount;
      missCount += rowMissed;
      weight += row.weight;
      missWeight += row.misclassifiedWeight;
    }
    out.Printf("%s", rule.c_str());
    // The total percentage is weighted, unlike the two counts beside it, so it can differ from
    // missCount / count when rows carry different weights. The accuracy below is its complement.
    double percent = weight > 0 ? missWeight * 100 / weight : 0;
    out.Printf("  %*s%10d%10d%9.3lf\n", width, "Total", count, missCount, percent);
    out.Printf("\n  Overall accuracy = %.2lf%%\n", 100 - percent);
  }
  char* end = out.End();
  if (stats->Confusion)
  {
    end = FormatConfusionMatrix(stats->Confusion, "Confusion Matrix for Scored Data", end);
    if (TargetCategoryCount == 2)
      end = WriteBinaryClassificationStats(stats->Confusion, -1,
                                           "Sensitivity and Specificity for Scored Data", end);
    else
      end = WriteCategoryClassificationStats(stats->Confusion,
                                             "Sensitivity and Specificity for Scored Data", end);
  }
  if (stats->ProbabilityBins)
    end = WriteScoredAreaUnderRoc(stats, end);
  if (stats->Calibration)
    end = FormatScoredCalibration(stats->Calibration, end);
  return text;
}

char* ProjectClass::WriteScoredAreaUnderRoc(ScoreStatistics* stats, char* out)
{
  ReportText text(this, out);
  text.Printf("  Area under ROC curve (AUC, C-Statistic) = %lf\n", ComputeBinnedAreaUnderRoc(stats));
  return text.End();
}
