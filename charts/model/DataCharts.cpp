// The charts drawn from the data rows themselves: actual against predicted
// target values (code 10), the four time-series charts (11 to 14) and one
// variable plotted against another (18). They read the data file or
// compute the predictions when the project does not hold them yet, and
// keep what they computed in the project for the next chart.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "charts/imagelib/Image.h"
#include "charts/model/ChartClass.h"
#include "charts/model/ResultChartFrame.h"
#include "charts/model/WaitCursor.h"
#include "foundation/HeapSort.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/TimeSeries.h"
#include "project/VarClass.h"

namespace
{
const ImageColour Black = MakeImageColour(0, 0, 0);
const ImageColour PointBlue = MakeImageColour(10, 0, 180);
const ImageColour LineBlue = MakeImageColour(0, 0, 200);
const ImageColour Red = MakeImageColour(200, 0, 0);
const ImageColour Green = MakeImageColour(0, 200, 0);
const ImageColour DiagonalGreen = MakeImageColour(0, 160, 0);
const ImageColour TrendBlue = MakeImageColour(60, 60, 250);

// Marker types of the XY charts.
enum
{
  FilledCircle = 1,
  FilledSquare = 2,
  HollowCircle = 4,
  HollowTriangle = 6
};

// A table value is used only when its flag bit is set and it differs from the missing value code.
// The flag tells whether the row has that kind of value at all, so it is tested before the number
// is looked at.
bool TableValueCounts(const TimeSeriesRow& row, unsigned char flag, double value, double missing)
{
  return (row.Flags & flag) != 0 && value != missing;
}

// The rows of the series the model was fitted on (the validation rows at
// the end left out).
int FittedRowCount(const ProjectClass* project)
{
  // With 120 rows and 12 of them held back for validation the result is 108, that is row indexes 0
  // to 107. The lower bound of 0 covers a validation count larger than the series.
  int rows = project->RowCount;
  if (project->TimeSeriesValidateEnd)
    rows -= project->TimeSeriesValidationCount;
  return std::max(0, rows);
}

std::string TargetName(const ProjectClass* project, int length)
{
  // A project without a target gives an empty name, so the time series charts can still be titled.
  // Names shorter than the limit come back whole.
  const VarClass* target = project->TargetVariable;
  return target ? std::string(target->Name).substr(0, length) : std::string();
}

// The format may hold one or two %s and nothing else. With one, the second argument is ignored by
// snprintf; text beyond 399 characters is cut off.
std::string Format(const char* format, const std::string& a, const std::string& b = "")
{
  char text[400];
  snprintf(text, sizeof text, format, a.c_str(), b.c_str());
  return text;
}

// Pairs (row, x) ordered by x with the system's heap sort.
struct RowByX
{
  int Row;
  double X;
};
// The two unnamed parameters are there to match the signature the sort expects. Rows with equal x
// compare as 0, and a heap sort does not keep their original order.
int CompareRowByX(const void* a, const void* b, void*, void*)
{
  const double x = static_cast<const RowByX*>(a)->X, y = static_cast<const RowByX*>(b)->X;
  return x < y ? -1 : (x > y ? 1 : 0);
}
} // namespace

// The data rows in memory: read from the data file when they are not.
bool ChartClass::EnsureChartData(ProjectClass* project)
{
  // The read flag alone is not enough: the rows must also be reachable, through either the matrix
  // or the cache.
  if (project->DataRead && (project->DataMatrix || project->Cache))
    return true;
  const int result = project->LoadData(false);
  if (result != 0)
  {
    FailureText = std::string("Error reading data file: ") + ResultCodeText(result);
    return false;
  }
  // A load can succeed and still bring no rows. Stopping here means callers that loaded the data
  // go on with a positive row count.
  if (project->RowCount <= 0)
  {
    FailureText = "The data file holds no rows.";
    return false;
  }
  return true;
}

// The frame of every chart of this kind, up to its series: the chart
// bitmap, the Image with the request's scales, the axis titles.
bool ChartClass::BeginDataChart(ChartRequest* request, Image* image, const std::string& xTitle,
                                const std::string& yTitle, int seriesCount)
{
  // Past this point a chart has been begun, so a caller that gives up later must end it itself, as
  // the data plot does when it finds no points.
  if (!BeginResultChart(this, request, image))
    return false;
  // The titles are stored in members first and the image is given pointers into those, not into
  // the caller's strings, which may be temporaries.
  XAxisTitle = xTitle;
  YAxisTitle = yTitle;
  image->SetChartFont("Arial", 18, Black, false, false, 0);
  image->SetXAxisTitle(XAxisTitle.c_str());
  image->SetYAxisTitle(YAxisTitle.c_str(), 1);
  image->SetupXYChart(0, 0, ChartWidth, ChartHeight, seriesCount);
  // Starts one empty point list per series and drops those of the previous chart. Callers
  // therefore need to know their series count before they begin, and number their series from 0 to
  // seriesCount - 1.
  SeriesPoints.assign(seriesCount, {});
  return true;
}

// Last step of each data chart, called once all points are plotted. The legend comes after the
// chart is drawn because its position is worked out from the plot area of the image.
void ChartClass::FinishDataChart(Image* image, const std::string& title, bool legend,
                                 bool withPredictions)
{
  Title = title;
  image->SetChartFont("Arial", 22, Black, false, false, 0);
  image->SetChartTitle(Title.c_str());
  image->DrawXYChart();
  if (legend)
    DrawTimeSeriesLegend(image, Request, withPredictions);
  FinishResultChart(image);
}

// A series of points only, in the point style of the scatter charts.
static void SetScatterSeries(Image* image, int series, ImageColour marker)
{
  image->SetSeriesPointsOnly(1, series);
  image->SetSeriesMarker(FilledCircle, 6, marker, series);
  image->SetAxisFont("Arial", 14, Black, false, false, 0);
  image->SetSeriesStyle(LineBlue, 1, series);
}

// Collects (actual, predicted) pairs for a continuous target and hands them to the shared drawing
// method. Time series projects branch off to their own table; the others use the stored training
// predictions, which are computed here on first use.
bool ChartClass::DrawActualVsPredicted(ChartRequest* request)
{
  ProjectClass* project = request->Project;
  if (!project || !project->TargetVariable)
  {
    FailureText = "The project has no target variable.";
    return false;
  }
  if (project->TargetIsCategorical)
  {
    FailureText = "Actual against predicted values need a continuous target; this target is categorical.";
    return false;
  }
  if (project->TimeSeriesMode)
    return DrawTimeSeriesActualVsPredicted(request);
  if (!project->TrainingPredictions)
  {
    if (!project->IsModelBuilt())
    {
      FailureText = "No model has been built.";
      return false;
    }
    if (!EnsureChartData(project))
      return false;
    // Sized by the row count, so this has to follow the data load, which may be what sets that
    // count.
    double* predictions = static_cast<double*>(malloc(sizeof(double) * project->RowCount));
    // Work area handed to each PredictRow call. At least one element is asked for because malloc
    // may return null for zero bytes, which would look like a lack of memory.
    double* values = static_cast<double*>(malloc(sizeof(double) * std::max(1, project->ColumnCount)));
    if (!predictions || !values)
    {
      free(predictions);
      free(values);
      FailureText = ResultCodeText(RESULT_OUT_OF_MEMORY);
      return false;
    }
    WaitCursor wait;
    // Preparation and release of the network's work buffers bracket the whole loop, so they happen
    // once and not per row.
    project->PrepareNetworkForPrediction();
    for (int row = 0; row < project->RowCount; row++)
      predictions[row] = project->PredictRow(row, values, nullptr);
    project->FreeNetworkWorkBuffers();
    free(values);
    // The array is handed to the project only when every row is filled, so an early return leaves
    // no half-computed predictions behind. From here on the project holds it, and it must not be
    // freed in this method.
    project->TrainingPredictions = predictions;
  }
  else if (!EnsureChartData(project))
    return false;
  // Stored predictions do not spare the data load: the actual values are still read from the rows
  // below.
  const double missing = project->MissingValueCode;
  std::vector<std::pair<double, double>> pairs;
  for (int row = 0; row < project->RowCount; row++)
  {
    const double actual = project->GetDataValue(row, project->TargetColumn);
    const double predicted = project->TrainingPredictions[row];
    // Both values must be present. A missing code plotted as a number would stretch the axes and
    // draw a false error line.
    if (actual != missing && predicted != missing)
      pairs.push_back({actual, predicted});
  }
  return DrawActualPredictedPairs(request, pairs, "Actual versus Predicted Values of %s");
}

// Same chart as for ordinary projects, but both values come from the time series table. Validation
// rows are left out, so the chart shows how well the model fits the rows it was built on.
bool ChartClass::DrawTimeSeriesActualVsPredicted(ChartRequest* request)
{
  ProjectClass* project = request->Project;
  if (!EnsureTimeSeriesTable(project))
    return false;
  const double missing = project->MissingValueCode;
  std::vector<std::pair<double, double>> pairs;
  // Limited by the table's length as well, since the table may hold fewer rows than the series has
  // fitted ones.
  const int rows = std::min(FittedRowCount(project), project->TimeSeriesTableCount);
  for (int row = 0; row < rows; row++)
  {
    const TimeSeriesRow& t = project->TimeSeriesTable[row];
    if (TableValueCounts(t, SERIES_OBSERVED, t.Actual, missing) &&
        TableValueCounts(t, SERIES_PREDICTED, t.Predicted, missing))
      pairs.push_back({t.Actual, t.Predicted});
  }
  return DrawActualPredictedPairs(request, pairs, "Actual versus Predicted Values of %s");
}

// Series 0 holds the points, series 1 the diagonal, and from 2 on each pair has its own vertical
// line. Three pairs thus need five series. Separate series keep the lines from being joined to one
// another.
bool ChartClass::DrawActualPredictedPairs(ChartRequest* request,
                                          const std::vector<std::pair<double, double>>& pairs,
                                          const char* title)
{
  ProjectClass* project = request->Project;
  if (pairs.empty())
  {
    FailureText = "No row has both an actual and a predicted target value.";
    return false;
  }
  const int n = static_cast<int>(pairs.size());
  Image image;
  if (!BeginDataChart(request, &image, "Actual target value", "Predicted target value", n + 2))
    return false;
  // A vertical line from the diagonal to each prediction.
  for (int i = 0; i < n; i++)
  {
    image.SetSeriesStyle(Red, 1, i + 2);
    // For an actual value of 5 and a prediction of 7 the line runs from (5, 5) to (5, 7), so its
    // length is the size of the error.
    PlotPoint(&image, pairs[i].first, pairs[i].first, i + 2);
    PlotPoint(&image, pairs[i].first, pairs[i].second, i + 2);
  }
  SetScatterSeries(&image, 0, PointBlue);
  // The list is not empty here, so the first pair replaces both start values. Only actual values
  // set the ends of the diagonal: actuals 3, 7 and 5 give a line from (3, 3) to (7, 7), whatever
  // was predicted.
  double smallest = 1e20, largest = -1e20;
  for (const auto& pair : pairs)
  {
    PlotPoint(&image, pair.first, pair.second, 0);
    smallest = std::min(smallest, pair.first);
    largest = std::max(largest, pair.first);
  }
  image.SetSeriesStyle(DiagonalGreen, 1, 1);
  PlotPoint(&image, smallest, smallest, 1);
  PlotPoint(&image, largest, largest, 1);
  FinishDataChart(&image, Format(title, TargetName(project, 59)), false, false);
  return true;
}

// Must succeed before a caller takes the table pointer or its count, because the table may be
// created in here. A table that is already filled is used as it is, without touching the data or
// the model.
bool ChartClass::EnsureTimeSeriesTable(ProjectClass* project)
{
  if (!project->TimeSeriesTable || project->TimeSeriesTableCount <= 0)
  {
    if (!project->IsModelBuilt())
    {
      FailureText = "No model has been built.";
      return false;
    }
    if (!EnsureChartData(project))
      return false;
    WaitCursor wait;
    const int rows = project->ComputeTimeSeriesPredictions(true, true, true, nullptr);
    // A result of zero or less leaves the count alone; the test that follows then turns an empty
    // table into a failure message.
    if (rows > 0)
      project->TimeSeriesTableCount = rows;
  }
  if (!project->TimeSeriesTable || project->TimeSeriesTableCount <= 0)
  {
    FailureText = "The time series values could not be computed.";
    return false;
  }
  return true;
}

// The forecast series: from the last observed value on through every
// forecast row with a prediction.
void ChartClass::AddForecastSeries(Image* image, ProjectClass* project, int series)
{
  const double missing = project->MissingValueCode;
  const TimeSeriesRow* table = project->TimeSeriesTable;
  image->SetSeriesStyle(Red, 1, series);
  image->SetSeriesMarker(HollowTriangle, 5, Red, series);
  // Searches backwards for the last row with an observed value and plots it as the first point, so
  // the forecast line starts at the end of the actual line. If no row was observed, the series
  // starts at the first forecast.
  for (int row = project->TimeSeriesTableCount - 1; row >= 0; row--)
    if (TableValueCounts(table[row], SERIES_OBSERVED, table[row].Actual, missing))
    {
      PlotPoint(image, row + 1, table[row].Actual, series);
      break;
    }
  // Forecast rows follow the data rows in the table. With 100 data rows and 10 forecasts the loop
  // covers indexes 100 to 109, drawn as observations 101 to 110, provided the table is that long.
  const int end = std::min(project->TimeSeriesTableCount,
                           project->RowCount + project->TimeSeriesForecastCount);
  for (int row = project->RowCount; row < end; row++)
    if (TableValueCounts(table[row], SERIES_PREDICTED, table[row].Predicted, missing))
      PlotPoint(image, row + 1, table[row].Predicted, series);
}

// Shared by the value and trend charts. It goes through all data rows, validation rows included,
// and plots index + 1 because observations are numbered from 1.
void ChartClass::AddActualSeries(Image* image, ProjectClass* project, int series)
{
  const double missing = project->MissingValueCode;
  const TimeSeriesRow* table = project->TimeSeriesTable;
  image->SetSeriesStyle(Black, 1, series);
  image->SetSeriesMarker(FilledSquare, 4, Black, series);
  const int rows = std::min(project->RowCount, project->TimeSeriesTableCount);
  for (int row = 0; row < rows; row++)
    if (TableValueCounts(table[row], SERIES_OBSERVED, table[row].Actual, missing))
      PlotPoint(image, row + 1, table[row].Actual, series);
}

// Used both when counting the series and when drawing the forecast. The two must agree, or the
// forecast would be plotted into a series that was not set up.
static bool Forecasting(const ProjectClass* project)
{
  return project->TimeSeriesForecast && project->TimeSeriesForecastCount >= 1;
}

bool ChartClass::DrawTimeSeriesValues(ChartRequest* request)
{
  ProjectClass* project = request->Project;
  if (!project || !EnsureTimeSeriesTable(project))
    return false;
  const double missing = project->MissingValueCode;
  const TimeSeriesRow* table = project->TimeSeriesTable;
  // Two series are fixed, actual and predicted; validation and forecast add one each. The count
  // has to match the series filled below.
  const int count = 2 + (project->TimeSeriesValidateEnd ? 1 : 0) + (Forecasting(project) ? 1 : 0);
  const std::string name = TargetName(project, 199);
  Image image;
  if (!BeginDataChart(request, &image, "Observation Number", name, count))
    return false;
  AddActualSeries(&image, project, 0);
  image.SetSeriesStyle(Green, 1, 1);
  image.SetSeriesMarker(FilledCircle, 6, Green, 1);
  const int fitted = std::min(FittedRowCount(project), project->TimeSeriesTableCount);
  for (int row = 0; row < fitted; row++)
    if (TableValueCounts(table[row], SERIES_PREDICTED, table[row].Predicted, missing))
      PlotPoint(&image, row + 1, table[row].Predicted, 1);
  // Next free series number. The forecast is series 3 when there is a validation series, otherwise
  // 2.
  int series = 2;
  if (project->TimeSeriesValidateEnd)
  {
    // From the last fitted row on, so that the line joins the predictions.
    image.SetSeriesStyle(LineBlue, 1, series);
    image.SetSeriesMarker(HollowCircle, 6, LineBlue, series);
    const int rows = std::min(project->RowCount, project->TimeSeriesTableCount);
    // With 120 rows and 12 for validation this starts at index 107, the last fitted row, which is
    // also the last point of the predicted series. The bound of 0 applies when validation takes up
    // the whole series.
    for (int row = std::max(0, project->RowCount - project->TimeSeriesValidationCount - 1);
         row < rows; row++)
      if (TableValueCounts(table[row], SERIES_PREDICTED, table[row].Predicted, missing))
        PlotPoint(&image, row + 1, table[row].Predicted, series);
    series++;
  }
  if (Forecasting(project))
    AddForecastSeries(&image, project, series);
  FinishDataChart(&image, Format("Time Series Values of %s", name), true, true);
  return true;
}

// Plots prediction minus actual for the fitted rows, so a prediction of 12 for an actual 10
// appears at +2, above the zero line. Series 0 has the points; series 1 to n each draw one line
// from zero to its point.
bool ChartClass::DrawTimeSeriesErrors(ChartRequest* request)
{
  ProjectClass* project = request->Project;
  if (!project || !EnsureTimeSeriesTable(project))
    return false;
  const double missing = project->MissingValueCode;
  std::vector<std::pair<double, double>> errors; // (observation, predicted - actual)
  const int rows = std::min(FittedRowCount(project), project->TimeSeriesTableCount);
  for (int row = 0; row < rows; row++)
  {
    const TimeSeriesRow& t = project->TimeSeriesTable[row];
    if (TableValueCounts(t, SERIES_OBSERVED, t.Actual, missing) &&
        TableValueCounts(t, SERIES_PREDICTED, t.Predicted, missing))
      errors.push_back({row + 1.0, t.Predicted - t.Actual});
  }
  // Tested before the chart is begun, so nothing has to be ended on this path.
  if (errors.empty())
  {
    FailureText = "No row has both an actual and a predicted target value.";
    return false;
  }
  const int n = static_cast<int>(errors.size());
  Image image;
  if (!BeginDataChart(request, &image, "Observation", "Prediction error", n + 2))
    return false;
  image.SetSeriesPointsOnly(1, 0);
  image.SetSeriesMarker(FilledCircle, 6, Red, 0);
  image.SetAxisFont("Arial", 14, Black, false, false, 0);
  image.SetSeriesStyle(LineBlue, 1, 0);
  for (const auto& error : errors)
    PlotPoint(&image, error.first, error.second, 0);
  for (int i = 0; i < n; i++)
  {
    image.SetSeriesStyle(Red, 1, i + 1);
    PlotPoint(&image, errors[i].first, 0, i + 1);
    PlotPoint(&image, errors[i].first, errors[i].second, i + 1);
  }
  FinishDataChart(&image, Format("Time series prediction error for %s", TargetName(project, 59)),
                  false, false);
  return true;
}

// Draws the fitted trend as a curve in series 0, with the actual values in series 1 and a forecast
// in series 2. The curve is computed from the project's trend coefficients and does not depend on
// the predictions in the table.
bool ChartClass::DrawTimeSeriesTrend(ChartRequest* request)
{
  ProjectClass* project = request->Project;
  if (!project || !EnsureTimeSeriesTable(project))
    return false;
  const double missing = project->MissingValueCode;
  const TimeSeriesRow* table = project->TimeSeriesTable;
  const int count = 2 + (Forecasting(project) ? 1 : 0);
  const std::string name = TargetName(project, 199);
  Image image;
  if (!BeginDataChart(request, &image, "Observation Number", name, count))
    return false;
  image.SetSeriesStyle(TrendBlue, 1, 0);
  int first = 0;
  const int rows = std::min(project->RowCount, project->TimeSeriesTableCount);
  // Leading rows without an observed value are skipped, so the curve begins where the actual
  // values do. If there are none, first stops at rows.
  while (first < rows && !TableValueCounts(table[first], SERIES_OBSERVED, table[first].Actual, missing))
    first++;
  const double t0 = first + 1;
  // The curve runs on over the forecast period, so that forecasts can be compared with the trend.
  const double t1 = project->RowCount + (project->TimeSeriesForecast ? project->TimeSeriesForecastCount : 0);
  // About 500 steps whatever the length of the series. For observations 1 to 100 the step is 100 /
  // 500 = 0.2, giving points at 1, 1.2, 1.4 and so on up to 100.
  const double step = (t1 - t0 + 1) / 500;
  // The trend was fitted on row indexes (observation number - 1).
  auto trend = [project](double x) {
    // Observation 1 is t = 0, so a linear trend starts exactly at the intercept and an exponential
    // one at intercept plus slope. With any other trend code the curve is a flat line at zero.
    const double t = x - 1;
    switch (project->TrendApplied)
    {
    case 1: return project->TimeSeriesTrendIntercept + project->TimeSeriesTrendSlope * t;
    case 2:
      return project->TimeSeriesTrendIntercept +
             project->TimeSeriesTrendSlope * std::exp(project->TimeSeriesTrendRate * t);
    default: return 0.0;
    }
  };
  for (int i = 0;; i++)
  {
    // Computed from i each time and not by adding up steps, so rounding errors do not build up
    // along the curve.
    const double x = t0 + i * step;
    // The loop has no other exit. A step of zero would keep x at t0 for ever; this happens when no
    // row was observed and there is no forecast, as t0 is then t1 + 1.
    if (x > t1 || step <= 0)
      break;
    PlotPoint(&image, x, trend(x), 0);
  }
  AddActualSeries(&image, project, 1);
  if (Forecasting(project))
    AddForecastSeries(&image, project, 2);
  FinishDataChart(&image, Format("Time Series Trend for %s", name), true, false);
  return true;
}

// One series and no legend. The transformed values have their own flag in the table, so a row may
// have an actual value and still be left out here.
bool ChartClass::DrawTransformedTimeSeries(ChartRequest* request)
{
  ProjectClass* project = request->Project;
  if (!project || !EnsureTimeSeriesTable(project))
    return false;
  const double missing = project->MissingValueCode;
  const TimeSeriesRow* table = project->TimeSeriesTable;
  const std::string name = TargetName(project, 199);
  Image image;
  if (!BeginDataChart(request, &image, "Observation Number", name, 1))
    return false;
  image.SetSeriesStyle(Black, 1, 0);
  image.SetSeriesMarker(FilledSquare, 4, Black, 0);
  const int rows = std::min(project->RowCount, project->TimeSeriesTableCount);
  for (int row = 0; row < rows; row++)
    if (TableValueCounts(table[row], SERIES_TRANSFORMED, table[row].Transformed, missing))
      PlotPoint(&image, row + 1, table[row].Transformed, 0);
  FinishDataChart(&image, Format("Transformed Time Series for %s", name), false, false);
  return true;
}

// Scatter chart of two data columns, with the model's predictions as an optional line over x.
// Unlike the other charts it does not need a model: without one the line is left out and the
// points are still drawn.
bool ChartClass::DrawDataPlot(ChartRequest* request)
{
  ProjectClass* project = request->Project;
  VarClass* xVariable = request->PlotX;
  VarClass* yVariable = request->PlotY;
  if (!project || !xVariable || !yVariable)
  {
    FailureText = "Choose the variables to plot.";
    return false;
  }
  if (!EnsureChartData(project))
    return false;
  const double missing = project->MissingValueCode;
  // Decided before the chart is begun because it determines the number of series.
  const bool predictedLine = request->DrawPredictedLine && project->IsModelBuilt();
  const std::string xName = std::string(xVariable->Name).substr(0, 59);
  const std::string yName = std::string(yVariable->Name).substr(0, 59);
  Image image;
  if (!BeginDataChart(request, &image, xName, yName, predictedLine ? 2 : 1))
    return false;
  SetScatterSeries(&image, 0, PointBlue);
  int points = 0;
  for (int row = 0; row < project->RowCount; row++)
  {
    const double x = project->GetDataValue(row, xVariable->Column);
    const double y = project->GetDataValue(row, yVariable->Column);
    if (x != missing && y != missing)
    {
      PlotPoint(&image, x, y, 0);
      points++;
    }
  }
  if (points == 0)
  {
    // The chart was begun before the rows were counted, so it has to be ended here; the usual end
    // through FinishDataChart is not reached.
    image.EndChart();
    FailureText = "No row has values of both variables.";
    return false;
  }
  if (predictedLine)
  {
    // The predictions in the order of x, as one line.
    std::vector<RowByX> rows;
    for (int row = 0; row < project->RowCount; row++)
    {
      const double x = project->GetDataValue(row, xVariable->Column);
      // Only x has to be present. A row without y has no point in the scatter series but still
      // adds to the predicted line.
      if (x != missing)
        rows.push_back({row, x});
    }
    // Without sorting, the line would run back and forth across the chart in the order of the data
    // rows. The row number travels with x so that the right row is predicted afterwards.
    if (!rows.empty())
      HeapSortRecords(rows.data(), sizeof(RowByX), static_cast<int>(rows.size()), CompareRowByX,
                      nullptr, nullptr);
    std::vector<double> values(std::max(1, project->ColumnCount));
    WaitCursor wait;
    project->PrepareNetworkForPrediction();
    for (const RowByX& entry : rows)
    {
      const double predicted = project->PredictRow(entry.Row, values.data(), nullptr);
      if (predicted != missing)
        PlotPoint(&image, entry.X, predicted, 1);
    }
    project->FreeNetworkWorkBuffers();
  }
  FinishDataChart(&image, Format("%s versus %s", xName, yName), false, false);
  return true;
}

// Places the legend in the corner with the most free room. It compares the overall value range
// with the ranges at the left and right ends of the series, then builds a table of markers and
// labels.
void ChartClass::DrawTimeSeriesLegend(Image* image, ChartRequest* request, bool withPredictions)
{
  ProjectClass* project = request->Project;
  const double missing = project->MissingValueCode;
  const TimeSeriesRow* table = project->TimeSeriesTable;
  const int count = project->TimeSeriesTableCount;
  // Overall range, and the ranges of the first and the last eighth of the
  // rows, each seeded with the last data row's value; a missing last
  // value seeds nothing.
  double high = -1e300, low = 1e300;
  for (int row = 0; row < count; row++)
  {
    if (TableValueCounts(table[row], SERIES_OBSERVED, table[row].Actual, missing))
    {
      high = std::max(high, table[row].Actual);
      low = std::min(low, table[row].Actual);
    }
    if (TableValueCounts(table[row], SERIES_PREDICTED, table[row].Predicted, missing))
    {
      high = std::max(high, table[row].Predicted);
      low = std::min(low, table[row].Predicted);
    }
  }
  // The seed: the last observed value of the data rows (a missing last
  // value is skipped).
  bool seeded = false;
  double seed = 0;
  // Goes back from the last data row until an observed value is found. Forecast rows are not
  // looked at, and the loop ends at the first hit.
  for (int row = std::min(project->RowCount, count) - 1; row >= 0 && !seeded; row--)
    if (TableValueCounts(table[row], SERIES_OBSERVED, table[row].Actual, missing))
    {
      seeded = true;
      seed = table[row].Actual;
    }
  double firstHigh = seeded ? seed : -1e300, firstLow = seeded ? seed : 1e300;
  double lastHigh = firstHigh, lastLow = firstLow;
  // With 110 table rows this is 13, so the ends are rows 0 to 12 and 97 to 109. Below 8 rows it is
  // 0: both ranges keep their equal start values, and the comparisons below end at bottom right.
  const int eighth = count / 8;
  auto extend = [&](int row, double* rangeHigh, double* rangeLow) {
    const TimeSeriesRow& t = table[row];
    if (TableValueCounts(t, SERIES_OBSERVED, t.Actual, missing))
    {
      *rangeHigh = std::max(*rangeHigh, t.Actual);
      *rangeLow = std::min(*rangeLow, t.Actual);
    }
    if (TableValueCounts(t, SERIES_PREDICTED, t.Predicted, missing))
    {
      *rangeHigh = std::max(*rangeHigh, t.Predicted);
      *rangeLow = std::min(*rangeLow, t.Predicted);
    }
  };
  for (int row = 0; row < eighth; row++)
    extend(row, &firstHigh, &firstLow);
  for (int row = count - eighth; row < count; row++)
    extend(row, &lastHigh, &lastLow);
  // Each number is the free height in one corner. Take an overall range of 0 to 100, a seed of 80,
  // and ends covering 10 to 30 and 70 to 90. The seed widens the left range to 10 to 80, so top
  // right has 10, top left 20, bottom left 10 and bottom right 70, and the legend goes bottom
  // right.
  const double topRight = high - lastHigh, topLeft = high - firstHigh;
  const double bottomLeft = firstLow - low, bottomRight = lastLow - low;
  int left, right, bottom, top;
  image->GetPlotArea(&left, &right, &bottom, &top);
  bool atRight, atTop;
  // The comparisons are strict, so a tie for the largest space matches none of the first three
  // cases and falls through to bottom right.
  if (topRight > topLeft && topRight > bottomLeft && topRight > bottomRight)
    atRight = true, atTop = true, LegendCorner = "top right";
  else if (topLeft > bottomRight && topLeft > bottomLeft && topLeft > topRight)
    atRight = false, atTop = true, LegendCorner = "top left";
  else if (bottomLeft > bottomRight && bottomLeft > topRight)
    atRight = false, atTop = false, LegendCorner = "bottom left";
  else
    atRight = true, atTop = false, LegendCorner = "bottom right";
  // The table is anchored 10 units inside the plot area on both axes. The two flags passed with
  // the position follow the chosen corner, so they must change together with x and y.
  const int x = atRight ? right - 10 : left + 10;
  const int y = atTop ? top - 10 : bottom + 10;
  image->SetChartFont(LegendFontFace, LegendFontSize, Black, false, false, 0);
  image->SetupChartTable(x, y, atRight ? 1 : 0, atTop ? 1 : 0, 2, 4 + 8);
  image->SetTableColumn(0, 0, 2);
  image->SetTableColumn(1, 0, 0);
  int row = 0;
  // Fills one table row and moves on to the next, so optional entries leave no gaps. The text is
  // also added to TableTexts, next to what the image gets.
  auto addRow = [&](int marker, ImageColour colour, const char* text) {
    image->AddTableMarker(marker, colour, row, 0);
    image->AddTableLabel(text, row, 1);
    TableTexts.push_back(text);
    row++;
  };
  // Marker and colour repeat those set for the series when they were drawn. Whoever changes a
  // series style has to change its legend entry too.
  addRow(FilledSquare, Black, "Actual");
  // The trend chart passes false here, as it draws neither predicted nor validation series.
  if (withPredictions)
  {
    addRow(FilledCircle, Green, "Predicted");
    if (project->TimeSeriesValidateEnd)
      addRow(HollowCircle, LineBlue, "Validation");
  }
  if (project->TimeSeriesForecast)
    addRow(HollowTriangle, Red, "Forecast");
  int height, width;
  image->DrawChartTable(true, &height, &width);
}
