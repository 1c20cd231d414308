/*
 * Writes the text report of a finished forest, with XML tags around some of its sections.
 * WriteForestReport sets the order: the size summary, a table of errors by tree count, statistics
 * of the out-of-bag and hold-out predictions, then lift and gain and the importance of the
 * predictors. It builds no trees: the forest's statistics rows and the predictions held by the
 * project have to be filled beforehand. The two validation writers also have a lasting effect, as
 * they replace the project's model-size table while they print.
 */
#include "models/trees/forest/ForestReport.h"

#include <cmath>
#include <cstdlib>

#include "foundation/NumberFormat.h"
#include "models/trees/forest/ForestBuild.h"
#include "models/trees/forest/ForestClass.h"
#include "models/trees/forest/ForestImportance.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ValidationMethods.h"

namespace
{

// Bins of the probability calibration tables.
const int CalibrationBins = 10;

// A divisor that is not positive becomes this.
double Divisor(double value) { return value > 0 ? value : 0.0001; }

// A new model-size table of one row per tree count.
void ReplaceModelSizeTable(ProjectClass* project, int trees)
{
  free(project->ModelSizeRows);
  project->ModelSizeRows = project->AllocateModelSizeTable(trees, false, nullptr, nullptr);
  // The count falls to 0 when the allocation fails. SizeRowOf then returns null for each tree
  // count, so the report is still printed and only the stored table is left out.
  project->ModelSizeRowCount = project->ModelSizeRows ? trees : 0;
  project->ModelSizeStep = 1;
}

// The model-size row of i trees (size set), or null past the table.
ModelSizeRow* SizeRowOf(ProjectClass* project, int i)
{
  // Tree counts start at 1 and array places at 0: in a table of 50 rows, i = 50 is place 49 and i
  // = 51 gives null. Only the upper end is tested, so callers must pass 1 or more.
  if (i - 1 >= project->ModelSizeRowCount)
    return nullptr;
  ModelSizeRow* row = &project->ModelSizeRows[i - 1];
  row->size = i;
  return row;
}

void WriteClassValidation(ProjectClass* project, ForestClass* forest, bool holdout)
{
  const int trees = forest->TreeCount;
  ReplaceModelSizeTable(project, trees);
  ReportPrintf(project, "\n");
  ReportPrintf(project, "   ------  Validation Statistics  ------\n\n");
  if (holdout)
  {
    ReportPrintf(project, "Trees  Error %%  Error Cost  Val Error %%  Val Err Cost\n");
    ReportPrintf(project, "-----  -------  ----------  -----------  ------------\n");
  }
  else
  {
    ReportPrintf(project, "Trees  Error %%  Error Cost\n");
    ReportPrintf(project, "-----  -------  ----------\n");
  }
  for (int i = 1; i <= trees; i++)
  {
    // A missing statistics row ends both the printed table and the filling of the model-size rows,
    // so later tree counts get no figures here.
    const double* s = forest->StatisticsRow(i);
    if (!s)
      break;
    const bool voted = s[FOREST_STAT_VOTED_ROWS] > 0;
    if (ModelSizeRow* row = SizeRowOf(project, i))
    {
      // The statistics hold fractions while the model-size table holds percentages: 0.125
      // misclassified is stored as 12.5. When no row has an out-of-bag vote yet, the missing code
      // is stored, so that the lack of a figure does not look like an error of zero.
      row->trainingError = voted ? 100 * s[FOREST_STAT_MISCLASSIFIED] : project->MissingValueCode;
      row->trainingFocusImpurity = 100 * s[FOREST_STAT_FALSE_FOCUS];
      row->trainingFocusMisclassified = 100 * s[FOREST_STAT_MISSED_FOCUS];
      if (holdout)
        row->validationError = 100 * s[FOREST_STAT_VALIDATION_MISCLASSIFIED];
    }
    // This test comes after the row is stored, because the model-size table needs each tree count
    // and not just the printed ones.
    if (!IsForestTableLinePrinted(i, trees))
      continue;
    // Without a row out of any bag there is no out-of-bag figure.
    if (voted)
      ReportPrintf(project, "%5d  %7.2lf  %10.4lf", i, 100 * s[FOREST_STAT_MISCLASSIFIED],
                   s[FOREST_STAT_COST]);
    else
      ReportPrintf(project, "%5d  %7s  %10s", i, ".", ".");
    if (holdout)
      ReportPrintf(project, "  %11.2lf  %12.4lf", 100 * s[FOREST_STAT_VALIDATION_MISCLASSIFIED],
                   s[FOREST_STAT_VALIDATION_COST]);
    ReportPrintf(project, "\n");
  }
}

void WriteRegressionValidation(ProjectClass* project, ForestClass* forest, bool holdout)
{
  const int trees = forest->TreeCount;
  ReplaceModelSizeTable(project, trees);
  ReportPrintf(project, "\n");
  ReportPrintf(project, "   ------  Validation Statistics  ------\n\n");
  if (!holdout)
  {
    ReportPrintf(project, "Trees  Var. %%  Abs. Error  Abs Err %%\n");
    ReportPrintf(project, "-----  ------  ----------  ---------\n");
  }
  else
  {
    ReportPrintf(project, "Trees  Var. %%  Abs. Error  Abs Err %%  Val Var %%  Val Abs Error  Val Abs %%\n");
    ReportPrintf(project, "-----  ------  ----------  ---------  ---------  -------------  ---------\n");
  }
  // These are the spreads that the errors are given as percentages of. Divisor keeps a constant
  // target, whose variance is 0, from causing a division by zero; the percentage is then relative
  // to 0.0001, so an MSE of 0.0002 prints as 200.00.
  const double variance = Divisor(forest->InitialVariance);
  const double deviation = Divisor(forest->InitialAbsoluteDeviation);
  const double validationVariance = Divisor(forest->ValidationVariance);
  const double validationDeviation = Divisor(forest->ValidationAbsoluteDeviation);
  for (int i = 1; i <= trees; i++)
  {
    const double* s = forest->StatisticsRow(i);
    if (!s)
      break;
    const bool voted = s[FOREST_STAT_VOTED_ROWS] > 0;
    if (ModelSizeRow* row = SizeRowOf(project, i))
    {
      // Unlike the class table, this stores the error in the target's squared units and leaves the
      // percentage to the printed line. With an MSE of 4 and a variance of 16, the row holds 4 and
      // the line shows 25.00.
      row->trainingError = voted ? s[FOREST_STAT_MSE] : project->MissingValueCode;
      if (holdout)
        row->validationError = s[FOREST_STAT_VALIDATION_MSE];
    }
    if (!IsForestTableLinePrinted(i, trees))
      continue;
    if (voted)
      ReportPrintf(project, "%5d  %6.2lf  %10.3lf  %7.2lf  ", i, 100 * s[FOREST_STAT_MSE] / variance,
                   s[FOREST_STAT_MAE], 100 * s[FOREST_STAT_MAE] / deviation);
    else
      ReportPrintf(project, "%5d  %6s  %10s  %7s  ", i, ".", ".", ".");
    if (holdout)
      ReportPrintf(project, "  %7.2lf    %13.3lf  %7.2lf  ",
                   100 * s[FOREST_STAT_VALIDATION_MSE] / validationVariance,
                   s[FOREST_STAT_VALIDATION_MAE],
                   100 * s[FOREST_STAT_VALIDATION_MAE] / validationDeviation);
    ReportPrintf(project, "\n");
  }
}

// The regression statistics of the predictions over rows; the figures that
// need a prediction print "." when no row has one.
void WriteRegressionStatistics(ProjectClass* project, const double* predicted, BitSet* rows,
                               double variance, double deviation, double mean, double median)
{
  double maxError = 0, absoluteSum = 0, meanPrediction = 0, mape = 0, cv = 0, nmse = 0;
  double correlation = 0, weight = 0;
  int predictedRows = 0;
  // Rows without a prediction carry the missing code. The count matters only as zero or not zero:
  // it decides whether figures that depend on predictions are printed.
  for (int row = rows->NextSetBit(-1); row >= 0; row = rows->NextSetBit(row))
    if (predicted[row] != project->MissingValueCode)
      predictedRows++;
  // Returns the mean squared error and hands the other figures back through the pointers. The
  // weight is the divisor for the absolute error sum below.
  double mse = project->ComputeRegressionStatistics(predicted, rows, &maxError, &absoluteSum,
                                                    &meanPrediction, &mape, &cv, &nmse,
                                                    &correlation, &weight);
  char text[NUMBER_TEXT_SIZE];
  auto number = [&](double x) {
    if (predictedRows == 0)
      return ".";
    // The text lives in one buffer shared by all calls, so a print statement may use this helper
    // only once; a second use would overwrite the first. The cast gives both returns the same
    // type, which the lambda's deduced return type requires.
    FormatNumber(x, text, 8, 13, true);
    return static_cast<const char*>(text);
  };
  char fixed[NUMBER_TEXT_SIZE];
  // For figures of the initial data, which are known without any prediction and so are never
  // replaced by a dot. It has a buffer of its own, so its text and that of the other helper can
  // stand in one statement.
  auto given = [&](double x) {
    FormatNumber(x, fixed, 8, 13, true);
    return static_cast<const char*>(fixed);
  };
  // The hold-out call passes the missing code as its median, which leaves this line out.
  if (median != project->MissingValueCode)
    ReportPrintf(project, "Median target value for initial data sample = %s\n\n", given(median));
  ReportPrintf(project, "Mean target value for initial data sample = %s\n", given(mean));
  ReportPrintf(project, "Mean target value for predicted values = %s\n\n", number(meanPrediction));
  double averageError = weight > 0 ? absoluteSum / weight : 0;
  ReportPrintf(project, "Average absolute error for initial data sample = %s\n", given(deviation));
  ReportPrintf(project, "Average absolute error after tree fitting = %s\n", number(averageError));
  // The line appears only when the model does no worse than the initial deviation. A deviation of
  // 8 and an average error of 6 print 25.000%; an average error of 10 would be a negative
  // reduction, and nothing is printed.
  if (predictedRows > 0 && deviation > 0 && (deviation - averageError) / deviation >= 0)
    ReportPrintf(project, "Reduction in absolute error = %.3lf%%\n",
                 100 * (deviation - averageError) / deviation);
  ReportPrintf(project, "\n");
  ReportPrintf(project, "Variance in initial data sample = %s\n", given(variance));
  ReportPrintf(project, "Residual (unexplained) variance after modeling = %s\n", number(mse));
  double r2 = variance > 0 ? (variance - mse) / variance : 0;
  // A model worse than the plain mean would give a negative share, so the value is held between 0
  // and 1. A variance of 50 and an MSE of 10 give 0.8, printed as 0.80000 (80.000%); a variance of
  // 100 and an MSE of 120 give -0.2, which becomes 0.
  r2 = r2 < 0 ? 0 : (r2 > 1 ? 1 : r2);
  if (predictedRows > 0)
    ReportPrintf(project, "Proportion of variance explained by model (R^2) = %.5lf  (%.3lf%%)\n",
                 r2, 100 * r2);
  else
    ReportPrintf(project, "Proportion of variance explained by model (R^2) = .\n");
  ReportPrintf(project, "\n");
  if (predictedRows > 0)
  {
    // Each of these three can be missing by itself even when there are predictions, so each is
    // tested before it is printed.
    if (cv != project->MissingValueCode)
      ReportPrintf(project, "Coefficient of variation (CV) = %lf\n", cv);
    if (nmse != project->MissingValueCode)
      ReportPrintf(project, "Normalized mean square error (NMSE) = %lf\n", nmse);
    if (correlation != project->MissingValueCode)
      ReportPrintf(project, "Correlation between actual and predicted = %.6lf\n", correlation);
  }
  ReportPrintf(project, "\n");
  ReportPrintf(project, "Maximum error = %s\n", number(maxError));
  ReportPrintf(project, "RMSE (Root Mean Squared Error) = %s\n", number(sqrt(mse)));
  ReportPrintf(project, "MSE (Mean Squared Error) = %s\n", number(mse));
  if (weight > 0)
    ReportPrintf(project, "MAE (Mean Absolute Error) = %s\n", number(averageError));
  ReportPrintf(project, "MAPE (Mean Absolute Percentage Error) = %s\n", number(mape));
}

} // namespace

bool IsForestTableLinePrinted(int i, int trees)
{
  // Keeps long tables short but always shows the start and the full forest. With 237 trees the
  // lines are 1 to 10, then 20, 30 and so on to 230, and last 237; up to 15 trees, every line is
  // printed.
  return i <= 10 || i % 10 == 0 || i == trees || trees <= 15;
}

void WriteForestReport(ProjectClass* project, ForestClass* forest, int predictorsPerSplit,
                       int predictors, int validationMethod, const ForestRows& rows)
{
  const bool categorical = project->TargetIsCategorical;
  // Decides on the hold-out columns and sections throughout the report, so they appear only when
  // there are held-out rows to show.
  const bool holdout = rows.HoldoutCount > 0;
  BitSet* training = rows.Training;

  // Model size summary with the validation table.
  ReportPrintf(project, "\n");
  ReportPrintf(project, "  %s\n\n", "============  Model Size Summary Report  ============");
  ReportPrintf(project, "The full forest has %d trees.\n", forest->TreeCount);
  ReportPrintf(project, "%d predictors (out of %d) were used for each split.\n", predictorsPerSplit,
               predictors);
  // An empty forest has no average, and the test keeps the division from a zero count. The cast
  // keeps the fraction: 7 splits in 2 trees print as 3.5.
  if (forest->TreeCount > 0)
  {
    ReportPrintf(project, "Maximum depth of any tree in the forest = %d\n", forest->MaxDepth);
    ReportPrintf(project, "Average number of group splits in each tree = %.1lf\n",
                 (double)forest->TotalSplits / forest->TreeCount);
  }
  ReportPrintf(project, "\n");
  if (categorical)
    WriteClassValidation(project, forest, holdout);
  else
    WriteRegressionValidation(project, forest, holdout);

  // The out-of-bag predictions are the forest's own validation.
  if (categorical)
  {
    ReportPrintf(project, "\n\n  %s\n\n", "============  Misclassification Tables  ============");
    ReportPrintf(project, " ---  Out of bag validation data  ---\n\n");
    XmlPrintf(project, "<misclassification>\n");
    XmlPrintf(project, "<validationdata>\n");
    project->WriteMisclassificationTable(nullptr, project->TrainingPredictions, training,
                                         project->ValidationConfusion, true);
    XmlPrintf(project, "</validationdata>\n");
    if (holdout)
    {
      ReportPrintf(project, "\n ---  Hold-out validation data  ---\n\n");
      project->WriteMisclassificationTable(nullptr, project->ValidationPredictions,
                                           &project->ValidationRows, nullptr, false);
    }
    XmlPrintf(project, "</misclassification>\n");
  }
  else
  {
    ReportPrintf(project, "\n\n  %s\n\n", "============  Analysis of Variance  ============");
    ReportPrintf(project, " ---  Out of bag validation data  ---\n\n");
    WriteRegressionStatistics(project, project->TrainingPredictions, training,
                              forest->InitialVariance, forest->InitialAbsoluteDeviation,
                              forest->MeanTarget, forest->MedianTarget);
    if (holdout)
    {
      ReportPrintf(project, "\n ---  Hold-out validation data  ---\n\n");
      // The hold-out rows are measured against their own variance and deviation, while the mean
      // printed is still the forest's.
      WriteRegressionStatistics(project, project->ValidationPredictions, &project->ValidationRows,
                                forest->ValidationVariance, forest->ValidationAbsoluteDeviation,
                                forest->MeanTarget, project->MissingValueCode);
    }
  }

  if (categorical)
  {
    project->WriteConfusionMatrixReport();
    project->WriteSensitivitySpecificityReport(training, &project->ValidationRows);
    // Calibration and the threshold report work with the probability of one category against the
    // other, so they are written for two categories only.
    if (project->TargetCategoryCount == 2)
    {
      ReportPrintf(project, "\n  %s\n", "============  Probability Calibration  ============");
      project->WriteCalibrationReport(training, project->TrainingPredictions,
                                      project->TrainingProbabilities, nullptr, nullptr, nullptr,
                                      project->LiftGainCategory, CalibrationBins, false);
      project->WriteProbabilityThresholdReport(training, &project->ValidationRows);
    }
  }

  if (!project->TimeSeriesMode)
  {
    ReportPrintf(project, "\n\n  %s\n", "============  Lift and Gain  ============");
    XmlPrintf(project, "<liftgain>\n");
    XmlPrintf(project, "<trainingdata>\n");
    // The out-of-bag figures go under the training data tag here, though the misclassification
    // section puts the same predictions under the validation data tag. A reader of the XML has to
    // know both places.
    project->WriteLiftGainReport("Lift and Gain for out of bag validation data",
                                 project->TrainingPredictions, project->TrainingProbabilities,
                                 project->LiftGainCategory, training, categorical);
    XmlPrintf(project, "</trainingdata>\n");
    // Both tests have to pass: the validation method must be one that holds out rows, and some
    // rows must in fact have been held out.
    if (ValidationHoldsOutRows(validationMethod) && holdout)
    {
      XmlPrintf(project, "<validationdata>\n");
      project->WriteLiftGainReport("Lift and Gain for validation data",
                                   project->ValidationPredictions,
                                   project->ValidationProbabilities, project->LiftGainCategory,
                                   &project->ValidationRows, categorical);
      XmlPrintf(project, "</validationdata>\n");
    }
    XmlPrintf(project, "</liftgain>\n");
  }
  if (project->ForestImportanceMethod != 0)
    WriteForestImportance(project);
}
