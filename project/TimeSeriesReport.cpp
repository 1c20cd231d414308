// The "Time Series Statistics" section of a time-series model: the removed
// trend, fit statistics of the fitted and the held-out rows, the held-out
// and forecast values, the Hurst exponent, and the correlograms of the
// series and of the residuals.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/NumberFormat.h"
#include "foundation/TextFunctions.h"
#include "foundation/WholeFileOutput.h"
#include "project/ReportWriter.h"
#include "project/RunInputs.h"
#include "project/TimeSeries.h"

namespace
{

// The text centred in a field: (field - length + 1) / 2 blanks before it,
// the rest after; a longer text is left as it is.
std::string Centre(const std::string& text, int field)
{
  int length = static_cast<int>(text.size());
  // A longer text must return here, since a negative blank count would turn into a huge length in
  // the string constructor.
  if (length >= field)
    return text;
  // When the surplus is odd the extra blank goes in front: "Actual" (6) in a field of 9 gets (9 -
  // 6 + 1) / 2 = 2 blanks before it and 1 after.
  int before = (field - length + 1) / 2;
  return std::string(before, ' ') + text + std::string(field - length - before, ' ');
}

// The format must take exactly one double, because the value is handed straight to snprintf. A
// text longer than the buffer is cut, not overrun.
std::string Formatted(const char* format, double value)
{
  char text[NUMBER_TEXT_SIZE * 2];
  snprintf(text, sizeof(text), format, value);
  return text;
}

// A value written in a column format, centred in `minimum` when the
// format's width is smaller.
std::string Cell(const char* format, int width, int minimum, double value)
{
  std::string text = Formatted(format, value);
  // The caller passes the width that belongs to the format. Headings are built from the larger of
  // that width and the same minimum, so cells and headings stay in line.
  return width < minimum ? Centre(text, minimum) : text;
}

} // namespace

// Works on rows first to end - 1 in two passes: the first gets the weighted means, the second
// needs those means for the variance and also gathers the error sums. Both the training and the
// validation section are printed through here.
void ProjectClass::WriteTimeSeriesStatistics(int first, int end)
{
  if (first < 0)
    first = 0;
  if (end > TimeSeriesTableCount)
    end = TimeSeriesTableCount;
  const double missing = MissingValueCode;
  // Actual and predicted values have separate weight sums, because a row without a prediction
  // still counts towards the mean of the actual values.
  double weight = 0, weightedActual = 0, predictedWeight = 0, weightedPredicted = 0;
  int predictedRows = 0;
  for (int i = first; i < end; i++)
  {
    const TimeSeriesRow& row = TimeSeriesTable[i];
    double w = GetCategoryRowWeight(i);
    weight += w;
    weightedActual += w * row.Actual;
    if (row.Predicted != missing)
    {
      predictedRows++;
      predictedWeight += w;
      weightedPredicted += w * row.Predicted;
    }
  }
  // An empty range leaves the weight at 0; dividing by 1 instead gives a mean and variance of 0
  // rather than 0/0.
  if (weight <= 0)
    weight = 1;
  if (predictedWeight <= 0)
    predictedWeight = 1;
  const double meanActual = weightedActual / weight;
  const double meanPredicted = weightedPredicted / predictedWeight;
  double variance = 0, maxError = 0, squares = 0, absolute = 0, relative = 0, relativeWeight = 0;
  double sa = 0, sp = 0, saa = 0, spp = 0, sap = 0;
  for (int i = first; i < end; i++)
  {
    const TimeSeriesRow& row = TimeSeriesTable[i];
    double w = GetCategoryRowWeight(i);
    double a = row.Actual;
    // The variance takes in rows without a prediction too, so it must be added before the continue
    // below.
    variance += w * (a - meanActual) * (a - meanActual);
    if (row.Predicted == missing)
      continue;
    double p = row.Predicted, e = a - p;
    if (fabs(e) > maxError)
      maxError = fabs(e);
    squares += w * e * e;
    absolute += w * fabs(e);
    // A row whose actual value is almost zero is left out of the percentage error, where the
    // division would give a huge or infinite figure.
    if (fabs(a) > 1e-10)
    {
      relative += fabs(e / a);
      relativeWeight += w;
    }
    // These sums are unweighted and serve the correlation alone, which is why it divides by the
    // plain row count m and not by a weight.
    sa += a, sp += p, saa += a * a, spp += p * p, sap += a * p;
  }
  variance /= weight;
  // Rows the model could not predict do not shrink the error measures.
  const double mse = squares / predictedWeight;
  const double mae = absolute / predictedWeight;
  // When no row had a usable actual value the percentage error is given as 0.
  const double mape = relativeWeight > 0 ? 100.0 * relative / relativeWeight : 0.0;
  char text[NUMBER_TEXT_SIZE];
  // Every call returns the same buffer, so a ReportPrintf may take one number() at most; two in
  // one call would both show the same text.
  auto number = [&](double x) {
    FormatNumber(x, text, 8, 13, true);
    TrimWhitespace(text);
    return text;
  };
  ReportPrintf(this, "Mean target value for input data = %s\n", number(meanActual));
  const int rows = end - first;
  if (predictedRows > 0)
  {
    if (predictedRows < rows)
      ReportPrintf(this, "The model was unable to compute predicted values for %d rows.\n",
                   rows - predictedRows);
    ReportPrintf(this, "Mean target value for predicted values = %s\n\n", number(meanPredicted));
  }
  ReportPrintf(this, "Variance in input data = %s\n", number(variance));
  // Without predictions there are no errors to measure, so the section ends after the mean and
  // variance of the input.
  if (predictedRows == 0)
  {
    ReportPrintf(this, "The model was unable to predict values for any data rows.\n");
    return;
  }
  ReportPrintf(this, "Residual (unexplained) variance after model fit = %s\n", number(mse));
  // With a variance of 4 and a mean squared error of 1 this gives (4 - 1) / 4 = 0.75. A constant
  // series has no variance to explain and gets 0.
  double r2 = variance > 0 ? (variance - mse) / variance : 0.0;
  // A model that predicts worse than the plain mean would give a negative value; it is shown as 0.
  r2 = r2 < 0 ? 0 : (r2 > 1 ? 1 : r2);
  ReportPrintf(this, "Proportion of variance explained by model (R^2) = %.5lf  (%.3lf%%)\n", r2,
               100 * r2);
  ReportPrintf(this, "\n");
  if (fabs(meanActual) > 1e-20)
    ReportPrintf(this, "Coefficient of variation (CV) = %lf\n", sqrt(mse) / meanActual);
  if (fabs(variance) > 1e-20)
    ReportPrintf(this, "Normalized mean square error (NMSE) = %lf\n", mse / variance);
  const double m = predictedRows;
  // Roots of the summed squares about the mean, taken from the running sums: actual values 1, 2, 3
  // give 14 - 6 * 6 / 3 = 2 before the root. The fabs keeps a tiny negative rounding result out of
  // sqrt.
  double deviationA = sqrt(fabs(saa - sa * sa / m)), deviationP = sqrt(fabs(spp - sp * sp / m));
  // If either series is constant its deviation is 0 and the correlation is undefined, so the line
  // is left out.
  if (deviationA * deviationP != 0)
    ReportPrintf(this, "Correlation between actual and predicted = %.6lf\n",
                 (sap - sa * sp / m) / (deviationA * deviationP));
  ReportPrintf(this, "\n");
  ReportPrintf(this, "Maximum error = %s\n", number(maxError));
  ReportPrintf(this, "RMSE (Root Mean Squared Error) = %s\n", number(sqrt(mse)));
  ReportPrintf(this, "MSE (Mean Squared Error) = %s\n", number(mse));
  ReportPrintf(this, "MAE (Mean Absolute Error) = %s\n", number(mae));
  ReportPrintf(this, "MAPE (Mean Absolute Percentage Error) = %s\n", number(mape));
}

void ProjectClass::WriteValidationValuesIfRequested()
{
  if (TimeSeriesValidateEnd && TimeSeriesPrintValidation)
    WriteValidationTimeSeriesValues();
}

void ProjectClass::WriteValidationTimeSeriesValues()
{
  // The held-out rows are the last ones of the data: with 100 rows and 10 held out, first is 90
  // and the listing runs from row 91 to row 100.
  int first = RowCount - TimeSeriesValidationCount;
  if (first < 0)
    first = 0;
  const int count = RowCount - first;
  // The loops below index the table up to RowCount - 1, so a table shorter than the data must stop
  // here.
  if (count <= 0 || RowCount > TimeSeriesTableCount)
    return;
  // Actual and predicted values go into one list so that both columns share a format and their
  // decimals agree; errors can be of another size and get their own.
  std::vector<double> values, errors;
  for (int i = first; i < RowCount; i++)
  {
    const TimeSeriesRow& row = TimeSeriesTable[i];
    values.push_back(row.Actual);
    if (row.Predicted != MissingValueCode)
    {
      values.push_back(row.Predicted);
      errors.push_back(row.Actual - row.Predicted);
    }
  }
  // Keeps the list from being empty when no held-out row has a prediction, so that a format can
  // still be chosen for the error column.
  if (errors.empty())
    errors.push_back(0.0);
  char format1[NUMBER_FORMAT_SIZE], format2[NUMBER_FORMAT_SIZE];
  int w1 = ChooseCommonNumberFormat(format1, values.data(), static_cast<int>(values.size()), 8,
                                    true, 20, false);
  int w2 = ChooseCommonNumberFormat(format2, errors.data(), static_cast<int>(errors.size()), 8,
                                    true, 20, false);
  ReportPrintf(this, "\n --- Validation Time Series Values ---\n\n");
  // Each column is at least as wide as its heading: 6 for Actual, 9 for Predicted, 5 for Error.
  // The rule and the rows repeat these minimums, so a change to one has to be made in all three.
  std::string header = " Row   " + Centre("Actual", std::max(w1, 6)) + "  " +
                       Centre("Predicted", std::max(w1, 9)) + "  " + Centre("Error", std::max(w2, 5)) +
                       "   Error %";
  std::string rule = "-----  " + std::string(std::max(w1, 6), '-') + "  " +
                     std::string(std::max(w1, 9), '-') + "  " + std::string(std::max(w2, 5), '-') +
                     "  --------";
  ReportPrintf(this, "%s\n", header.c_str());
  ReportPrintf(this, "%s\n", rule.c_str());
  for (int i = first; i < RowCount; i++)
  {
    const TimeSeriesRow& row = TimeSeriesTable[i];
    // Adding 1.0 turns the zero-based index into the row number shown and makes it the double that
    // Formatted expects.
    std::string line = Formatted("%5.0lf  ", i + 1.0);
    line += Cell(format1, w1, 6, row.Actual) + "  ";
    if (row.Predicted == MissingValueCode)
    {
      line += Centre(".", std::max(w1, 9)) + "  " + Centre(".", std::max(w2, 5)) + "      .   ";
      ReportPrintf(this, "%s\n", line.c_str());
      continue;
    }
    double error = row.Actual - row.Predicted;
    line += Cell(format1, w1, 9, row.Predicted) + "  ";
    line += Cell(format2, w2, 5, error);
    // The percentage is relative to the actual value: actual 50 and predicted 45 give 100 * 5 / 50
    // = 10.000. Near zero a dot stands in its place.
    line += fabs(row.Actual) > 1e-8 ? Formatted(" %9.3lf", 100 * fabs(error / row.Actual))
                                    : std::string("      .   ");
    ReportPrintf(this, "%s\n", line.c_str());
  }
}

// Forecast rows are the table entries from RowCount onwards, past the end of the data. They have
// no actual value to compare with, so one column is enough.
void ProjectClass::WriteForecastTimeSeriesValues()
{
  if (TimeSeriesTableCount <= RowCount)
    return;
  std::vector<double> values;
  for (int i = RowCount; i < TimeSeriesTableCount; i++)
    if (TimeSeriesTable[i].Predicted != MissingValueCode)
      values.push_back(TimeSeriesTable[i].Predicted);
  if (values.empty())
    values.push_back(0.0);
  char format[NUMBER_FORMAT_SIZE];
  int width = ChooseCommonNumberFormat(format, values.data(), static_cast<int>(values.size()), 8,
                                       true, 20, false);
  ReportPrintf(this, "\n --- Forecast Time Series Values ---\n\n");
  ReportPrintf(this, " Row   %s\n", Centre("Forecast", std::max(width, 8)).c_str());
  ReportPrintf(this, "-----  %s\n", std::string(std::max(width, 8), '-').c_str());
  for (int i = RowCount; i < TimeSeriesTableCount; i++)
  {
    double value = TimeSeriesTable[i].Predicted;
    std::string cell = value == MissingValueCode ? Centre(".", std::max(width, 8))
                                                 : Cell(format, width, 8, value);
    ReportPrintf(this, "%5d  %s\n", i + 1, cell.c_str());
  }
}

// Returns true when the heading and all rows were written and the commit succeeded. The file is
// independent of the printed forecast listing.
bool ProjectClass::WriteForecastFile()
{
  const char* path = TimeSeriesForecastFile;
  if (RefuseOutputNamedAsInput(this, path, "forecast file"))
    return false;
  WholeFileOutput output;
  FILE* file = output.Open(path) ? output.Stream() : nullptr;
  bool written = file != nullptr && fprintf(file, "Row,Forecast\n") > 0;
  // The first failed write clears the flag and ends the loop, so a later success cannot hide it.
  for (int i = RowCount; written && i < TimeSeriesTableCount; i++)
  {
    double value = TimeSeriesTable[i].Predicted;
    // A row without a forecast keeps its line, with a question mark as the value, so row numbers
    // in the file have no gaps.
    if (value == MissingValueCode)
      written = fprintf(file, "%d,?\n", i + 1) > 0;
    else
      written = fprintf(file, "%d,%.15g\n", i + 1, value) > 0;
  }
  if (file)
  {
    if (!written)
      output.Abandon();
    // Commit stands first in the condition so that it is called even after an abandoned write; the
    // flag then still makes the result false.
    written = output.Commit() && written;
  }
  if (written)
    return true;
  // A null stream means the file could not be opened, anything else that writing or committing it
  // failed. The message stays in the project after it is printed.
  snprintf(FailedOutputMessage, sizeof(FailedOutputMessage),
           file ? "Unable to write the forecast file: %s" : "Unable to create the forecast file: %s",
           path);
  ReportPrintf(this, "\nError --> %s\n\n", FailedOutputMessage);
  return false;
}

// The table has to be filled by the prediction step first; without one nothing is printed. Apart
// from the Hurst figures, which are also written as XML, this function itself produces report
// text.
void ProjectClass::WriteTimeSeriesReport()
{
  if (!TimeSeriesTable)
    return;
  ReportPrintf(this, "\n\n  %s\n\n", "============  Time Series Statistics  ============");
  char name[61];
  // With no target variable the name becomes an empty string, so the trend lines below still have
  // a valid text to print.
  TargetVariable ? TargetVariable->GetName(name, sizeof(name), false) : (void)(name[0] = '\0');
  const double a = TimeSeriesTrendIntercept, b = TimeSeriesTrendSlope;
  switch (TrendApplied)
  {
  case 0:
    ReportPrintf(this, "Trend removed: (none)\n");
    break;
  case 1:
  case 2:
    // The sign is part of the format and the slope is printed without its own: a slope of -0.5
    // reads "- 0.500000*row" and not "+ -0.500000*row".
    if (TrendApplied == 1)
      ReportPrintf(this, b < 0 ? "Linear trend: %s = %lf - %lf*row\n"
                               : "Linear trend: %s = %lf + %lf*row\n",
                   name, a, fabs(b));
    else
      ReportPrintf(this, b < 0 ? "Exponential trend: %s = %lf - %lf*exp(%lf*row)\n"
                               : "Exponential trend: %s = %lf + %lf*exp(%lf*row)\n",
                   name, a, fabs(b), TimeSeriesTrendRate);
    ReportPrintf(this, "Variance explained by trend = %.3lf%%\n", 100 * TrendVarianceExplained);
    break;
  case 4:
    ReportPrintf(this, "First differences were used to stabilize the time series.\n");
    break;
  default:
    break;
  }
  // Zero without validation, which makes the training range below cover all the data. With 100
  // rows and 10 held out, training is 0 to 89 and validation 90 to 99.
  const int held = TimeSeriesValidateEnd ? TimeSeriesValidationCount : 0;
  ReportPrintf(this, "\n\n");
  ReportPrintf(this, " ---  Training Data  ---\n\n");
  WriteTimeSeriesStatistics(0, RowCount - held);
  if (TimeSeriesValidateEnd)
  {
    ReportPrintf(this, "\n ---  Validation Data  ---\n\n");
    WriteTimeSeriesStatistics(RowCount - held, RowCount);
    WriteValidationValuesIfRequested();
  }
  if (TimeSeriesForecast && TimeSeriesPrintForecast)
    WriteForecastTimeSeriesValues();
  // The result is not used: a forecast file that fails does not stop the rest of the report.
  if (TimeSeriesForecast && TimeSeriesWriteForecastFile && TimeSeriesForecastFile[0])
    WriteForecastFile();

  ReportPrintf(this, "\n\n %s\n\n", "==============  Hurst Exponent  ==============");
  XmlPrintf(this, "<hurstexponent>");
  double h = HurstRescaledRange(0, RowCount);
  // A negative result is the signal that the exponent could not be computed; the XML then carries
  // a dot so that the element is still present.
  if (h < 0)
  {
    ReportPrintf(this, "Hurst Exponent (rescaled range (R/S) method) = (Could not be computed)\n");
    XmlPrintf(this, "<rescaledrange>.</rescaledrange>");
  }
  else
  {
    ReportPrintf(this, "Hurst Exponent (rescaled range (R/S) method) = %lf\n", h);
    XmlPrintf(this, "<rescaledrange>%lf</rescaledrange>", h);
  }
  h = HurstDispersional(0, RowCount);
  ReportPrintf(this, "Hurst Exponent (Blok's dispersional analysis method) = %lf\n", h);
  XmlPrintf(this, "<dispersionalanalysis>%lf</dispersionalanalysis>", h);
  XmlPrintf(this, "</hurstexponent>\n");

  ReportPrintf(this, "\n\n  %s\n",
               "==============  Autocorrelations and Partial Autocorrelations  ==============");
  ReportPrintf(this,
               "\n -----------------------------  Autocorrelations  ------------------------------\n\n");
  CorrelogramTable* table = ComputeAutocorrelations(TimeSeriesMaxLag);
  WriteCorrelogram(table);
  ReportPrintf(this,
               "\n\n -------------------------  Partial Autocorrelations  --------------------------\n\n");
  CorrelogramTable* partial = ComputePartialAutocorrelations(RowCount, table, TimeSeriesMaxLag);
  WriteCorrelogram(partial);
  // The partial correlogram is computed from the first table, so neither is released until both
  // are finished. Both variables are used again for the residuals.
  for (CorrelogramTable* t : {table, partial})
    if (t)
      t->Delete(true);
  // Residuals cover the training rows alone, leaving out those held back for validation.
  const int n = RowCount - held > 0 ? RowCount - held : 0;
  // Rows start as missing, and the vector has at least one element so that data() gives a usable
  // pointer even with no training rows.
  std::vector<double> residuals(n > 0 ? n : 1, MissingValueCode);
  for (int i = 0; i < n; i++)
  {
    const TimeSeriesRow& row = TimeSeriesTable[i];
    // A residual needs both an observed and a predicted value; any other row stays missing instead
    // of entering the correlogram as a false error.
    if ((row.Flags & SERIES_OBSERVED) && (row.Flags & SERIES_PREDICTED))
      residuals[i] = row.Actual - row.Predicted;
  }
  table = ComputeSeriesAutocorrelations(n, residuals.data(), TimeSeriesMaxLag);
  ReportPrintf(this,
               "\n ----------------------  Autocorrelations for Residuals  -----------------------\n\n");
  WriteCorrelogram(table);
  partial = ComputePartialAutocorrelations(RowCount, table, TimeSeriesMaxLag);
  ReportPrintf(this,
               "\n ------------------  Partial Autocorrelations for Residuals  -------------------\n\n");
  WriteCorrelogram(partial);
  for (CorrelogramTable* t : {table, partial})
    if (t)
      t->Delete(true);
}

// Predictions come first because the report reads the table they fill. A project that is not a
// time series has nothing to do here and counts as success; a negative result from the prediction
// step is a failure, and no report is written.
bool ProjectClass::PredictAndReportTimeSeries()
{
  if (!TimeSeriesMode)
    return true;
  if (ComputeTimeSeriesPredictions(true, true, true, nullptr) < 0)
    return false;
  WriteTimeSeriesReport();
  return true;
}
