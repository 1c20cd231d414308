// The rate charts of one target category against the probability threshold
// (codes 16, 17, 19, 20, 21) with their legend, and the probability
// calibration chart (code 15). Both read the category from the request's
// threshold table; the calibration chart bins the per-row probabilities
// itself.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "charts/imagelib/Image.h"
#include "charts/model/ChartClass.h"
#include "charts/model/ResultChartFrame.h"
#include "project/ProjectClass.h"
#include "project/ResultTables.h"
#include "project/VarClass.h"

namespace
{
// A ratio whose denominator counts as 1 when it is 0, so a threshold above
// every row (no predicted positives) gives 0, not a division fault.
double Rate(double numerator, double denominator)
{
  // Only a denominator of exactly 0 is replaced; any other, however small, divides as it is. So 0
  // / 0 becomes 0 / 1 = 0, and the curve keeps a finite point at that threshold.
  return numerator / (denominator != 0 ? denominator : 1);
}

// The text of a category of the target with value labels, or empty.
std::string CategoryText(ProjectClass* project, int category)
{
  // The buffer starts empty and stays so without a target or with a negative category, so the
  // result can be joined to a title untested. The limit passed, 151, stays below the buffer's 160.
  char text[160] = "";
  if (project->TargetVariable && category >= 0)
    project->TargetVariable->GetCategoryText(category, text, 151, true, false);
  return text;
}

// Empty without a target variable, so a title keeps its fixed words and no null pointer is read.
std::string TargetName(ProjectClass* project)
{
  return project->TargetVariable ? project->TargetVariable->Name : "";
}

// " = " and the category's text when the category is an index.
std::string CategorySuffix(ProjectClass* project, int category)
{
  // Index 0 is a category like the others; only a negative index adds nothing and lets the title
  // end at the target's name.
  return category >= 0 ? " = " + CategoryText(project, category) : "";
}

// One curve of a rate chart. Its position in RateChart::series is both its series number in the
// chart and its row in the legend.
struct RateSeries
{
  // A plain function pointer, so each curve names its rate in the table below and the drawing loop
  // needs no case for it.
  double (*value)(const ThresholdRow& row);
  int red, green, blue;
  int penStyle; // 0 solid, 1 dashed, 2 dotted
  const char* legend;
};

// The share of the actual positives that are predicted positive: 30 true positives and 10 false
// negatives give 30 / 40 = 0.75.
double Sensitivity(const ThresholdRow& r) { return Rate(r.truePositive, r.truePositive + r.falseNegative); }
// Sensitivity's counterpart for the actual negatives. It adds up to 1 with FalsePositive when the
// row has negatives; without them both are 0.
double Specificity(const ThresholdRow& r) { return Rate(r.trueNegative, r.falsePositive + r.trueNegative); }
// Divides by the predicted positives, not the actual ones, so it becomes 0 at a threshold where
// nothing is predicted positive.
double PositivePredictive(const ThresholdRow& r) { return Rate(r.truePositive, r.truePositive + r.falsePositive); }
double NegativePredictive(const ThresholdRow& r) { return Rate(r.trueNegative, r.falseNegative + r.trueNegative); }
double FalsePositive(const ThresholdRow& r) { return Rate(r.falsePositive, r.falsePositive + r.trueNegative); }
double FalseNegative(const ThresholdRow& r) { return Rate(r.falseNegative, r.truePositive + r.falseNegative); }
// A geometric mean punishes imbalance: 0.9 and 0.4 give sqrt(0.36) = 0.6, and it is 0 as soon as
// one of the two rates is 0.
double SensitivitySpecificityMean(const ThresholdRow& r) { return std::sqrt(Sensitivity(r) * Specificity(r)); }
// Where nothing is predicted positive, PositivePredictive is 0 through Rate, so this curve falls
// to 0 too, whatever the other factor is.
double PredictiveMean(const ThresholdRow& r) { return std::sqrt(PositivePredictive(r) * NegativePredictive(r)); }

struct RateChart
{
  int code;
  // Taken off ChartWidth for the plot: 50 + 10 + 2 = 62 leaves a chart 600 wide with a plot 538
  // wide. Longer legend names need a larger value.
  int legendRoom; // the strip on the right kept for the legend
  const char* title;
  const char* yTitle;
  std::vector<RateSeries> series;
};

// DrawRateChart finds its entry here by code. The legend shows a curve's colour but not its pen
// style, so the colours within one entry must differ.
const RateChart RateCharts[] = {
    {SensitivitySpecificity, 70 + 10 + 2, "Sensitivity and Specificity vs. Probability Threshold",
     "Sensitivity and Specificity",
     {{Sensitivity, 0, 0, 150, 1, "Sensitivity"},
      {Specificity, 0, 150, 0, 2, "Specificity"},
      {SensitivitySpecificityMean, 150, 0, 0, 0, "Geom. mean"}}},
    {PredictiveValues, 50 + 10 + 2, "Positive and Negative Predictive Value vs. Probability Threshold",
     "PPV and NPV",
     {{PositivePredictive, 0, 0, 150, 1, "PPV"},
      {NegativePredictive, 0, 150, 0, 2, "NPV"},
      {PredictiveMean, 150, 0, 0, 0, "Geom. mean"}}},
    {TprFpr, 50 + 10 + 2, "True and False Positive Rate vs. Probability Threshold", "TPR and FPR",
     {{Sensitivity, 0, 150, 0, 0, "TPR"}, {FalsePositive, 150, 0, 0, 1, "FPR"}}},
    {TnrFnr, 50 + 10 + 2, "True and False Negative Rate vs. Probability Threshold", "TNR and FNR",
     {{Specificity, 0, 150, 0, 0, "TNR"}, {FalseNegative, 150, 0, 0, 1, "FNR"}}},
    {TprTnr, 50 + 10 + 2, "True Positive and True Negative Rate vs. Probability Threshold",
     "TPR and TNR",
     {{Sensitivity, 0, 150, 0, 1, "TPR"},
      {Specificity, 150, 0, 0, 2, "TNR"},
      {SensitivitySpecificityMean, 0, 0, 150, 0, "Mean"}}},
};

// Title and axis-label fonts sized from the chart's width.
void SetWidthFonts(Image* image, int width, const std::string& title)
{
  image->SetChartFont("Arial", WidthFontSize(width, 22, 6), MakeImageColour(0, 0, 0), false, false, 0);
  image->SetChartTitle(title.c_str());
  image->SetAxisFont("Arial", WidthFontSize(width, 20, 4), MakeImageColour(0, 0, 0), false, false, 0);
}
} // namespace

// Plots one point per table row for each series of the matching entry, then lists the series in a
// table beside the plot. Returns false when there is no input or the frame can't be set up.
bool ChartClass::DrawRateChart(ChartRequest* request)
{
  const ThresholdTable* table = request->Thresholds;
  ProjectClass* project = request->Project;
  const RateChart* chart = nullptr;
  for (const RateChart& candidate : RateCharts)
    if (candidate.code == request->Code)
      chart = &candidate;
  // A code without an entry leaves chart null and fails like a missing table. Testing all of this
  // before BeginResultChart means a refused request changes neither the chart's size nor its
  // bitmap.
  if (!chart || !table || table->rowCount <= 0 || !table->rows || !project)
  {
    FailureText = "There is no threshold table to draw.";
    return false;
  }
  Image image;
  // Scaling is off because the fonts below already follow the chart's width; the request's text
  // size would change them a second time.
  if (!BeginResultChart(this, request, &image, false))
    return false;
  // Read after BeginResultChart, which is what sets ChartWidth and ChartHeight for this request.
  const int w = ChartWidth;
  const int count = static_cast<int>(chart->series.size());
  Title = chart->title;
  image.SetupXYChart(0, 0, w - chart->legendRoom, ChartHeight, count);
  SetWidthFonts(&image, w, Title);
  // PlotPoint appends, so the points of an earlier drawing have to be cleared first.
  SeriesPoints.assign(count, {});
  for (int k = 0; k < count; k++)
  {
    const RateSeries& s = chart->series[k];
    image.SetSeriesStyle(MakeImageColour(s.red, s.green, s.blue), request->SeriesLineWidth, k);
    image.SetSeriesPenStyle(s.penStyle, k);
    // Points go in by table row order; nothing is sorted here.
    for (int i = 0; i < table->rowCount; i++)
      PlotPoint(&image, table->rows[i].threshold, s.value(table->rows[i]), k);
  }
  YAxisTitle = chart->yTitle;
  image.SetYAxisTitle(YAxisTitle.c_str(), 1);
  XAxisTitle = "Threshold Probability for " + TargetName(project) + CategorySuffix(project, table->category);
  image.SetXAxisTitle(XAxisTitle.c_str());
  image.DrawXYChart();

  // The legend in the strip kept on the right: a square of the series'
  // colour beside its name.
  int left, right, bottom, top;
  // The legend hangs on the plot's right edge, so its place follows the plot area and isn't
  // computed from legendRoom again.
  image.GetPlotArea(&left, &right, &bottom, &top);
  image.SetChartFont(LegendFontFace, LegendFontSize, MakeImageColour(0, 0, 0), false, false, 0);
  image.SetupChartTable(right + 10, bottom + 10, 0, 0, 2, 4 + 8);
  image.SetTableColumn(0, 0, 2);
  image.SetTableColumn(1, 0, 0);
  for (int k = 0; k < count; k++)
  {
    const RateSeries& s = chart->series[k];
    image.AddTableMarker(2, MakeImageColour(s.red, s.green, s.blue), k, 0);
    image.AddTableLabel(s.legend, k, 1);
    TableTexts.push_back(s.legend);
  }
  int height, width;
  image.DrawChartTable(true, &height, &width);
  FinishResultChart(&image);
  return true;
}

// Bins the rows by predicted probability, plots predicted against actual probability for each bin
// beside the ideal diagonal, and sums up the distance between them in a small table. The
// calibration table belongs to this function and must be freed on every path once it is built.
bool ChartClass::DrawCalibrationChart(ChartRequest* request)
{
  ProjectClass* project = request->Project;
  if (!project)
    return false;
  const bool test = project->RocChartTestData;
  // One flag picks the rows, predictions and probabilities together; mixing the sets would pair
  // rows with values of other rows.
  BitSet* rows = test ? &project->ValidationRows : &project->RunRows;
  const double* predicted = test ? project->ValidationPredictions : project->TrainingPredictions;
  const double* probabilities = test ? project->ValidationProbabilities : project->TrainingProbabilities;
  CalibrationTable* calibration =
      project->BuildCalibrationTable(rows, predicted, probabilities, project->LiftGainCategory, 10);
  if (!calibration)
  {
    FailureText = "The per-row results of the analysis are not available; run the analysis again.";
    return false;
  }
  // The request's threshold table takes precedence over the project's category. The result may
  // still be no valid column of the calibration table, which inRange tests below.
  const int c = request->Thresholds ? request->Thresholds->category : project->LiftGainCategory;
  Image image;
  if (!BeginResultChart(this, request, &image, false))
  {
    calibration->Free();
    delete calibration;
    return false;
  }
  Title = "Probability Calibration for " + TargetName(project) + CategorySuffix(project, c);
  image.SetupXYChart(0, 0, ChartWidth, ChartHeight, 2);
  SetWidthFonts(&image, ChartWidth, Title);
  image.SetSeriesStyle(MakeImageColour(0, 0, 150), request->SeriesLineWidth, 0);
  image.SetSeriesMarker(1, 6, MakeImageColour(10, 0, 150), 0);
  image.SetSeriesStyle(MakeImageColour(10, 10, 10), request->SeriesLineWidth, 1);
  YAxisTitle = "Actual Probability";
  XAxisTitle = "Predicted Probability";
  image.SetYAxisTitle(YAxisTitle.c_str(), 1);
  image.SetXAxisTitle(XAxisTitle.c_str());
  SeriesPoints.assign(2, {});
  // Series 1 is the diagonal on which predicted and actual probability agree.
  PlotPoint(&image, 0, 0, 1);
  PlotPoint(&image, 1, 1, 1);

  // The curve's end points stand for the corners unless the end bins
  // already reach them.
  const bool inRange = c >= 0 && c < calibration->categoryCount;
  // Null for a bin or category outside the table, so the code below tests one pointer instead of
  // the bounds. With an invalid category the curve is just the two corners and the error table is
  // left out.
  auto cell = [&](int bin) -> const CalibrationCell* {
    return inRange && bin >= 0 && bin < calibration->binCount ? &calibration->bins[bin][c] : nullptr;
  };
  const CalibrationCell* firstCell = cell(0);
  // A first bin at 0.05 gets the corner (0, 0) put before it; one at 0.0005 counts as being there
  // already.
  if (!firstCell || firstCell->weight <= 0 || firstCell->probabilitySum > 0.001)
    PlotPoint(&image, 0, 0, 0);
  double sumWeight = 0, sumAbsolute = 0, sumSquare = 0;
  for (int b = 0; b < calibration->binCount; b++)
  {
    const CalibrationCell* bin = cell(b);
    // An empty bin has no probability to show and would add nothing to the weighted sums.
    if (!bin || bin->weight <= 0)
      continue;
    // Both values are used without dividing by the weight, so they are taken as the bin's
    // proportions, not as totals.
    const double p = bin->probabilitySum, a = bin->hitWeight, w = bin->weight;
    PlotPoint(&image, p, a, 0);
    sumWeight += w;
    // Weighting lets large bins count for more: weight 30 with a gap of 0.1 and weight 10 with a
    // gap of 0.02 give (3 + 0.2) / 40 = 0.08.
    sumAbsolute += w * std::fabs(p - a);
    sumSquare += w * (p - a) * (p - a);
  }
  const CalibrationCell* lastCell = cell(calibration->binCount - 1);
  if (!lastCell || lastCell->weight <= 0 || lastCell->probabilitySum < 0.999)
    PlotPoint(&image, 1, 1, 0);
  // Freed only now because the cell pointers, lastCell included, point into this table.
  calibration->Free();
  delete calibration;
  // Shades the area between the curve and the diagonal, which makes the calibration error visible.
  image.AddSeriesFill(MakeImageColour(250, 150, 150), 0, 1);
  image.DrawXYChart();

  // With no weight in any bin the averages would be 0 / 0, so the table is left out.
  if (sumWeight > 0)
  {
    char average[40], root[40];
    snprintf(average, sizeof average, "%.4lf", sumAbsolute / sumWeight);
    snprintf(root, sizeof root, "%.4lf", std::sqrt(sumSquare / sumWeight));
    int left, right, bottom, top;
    image.GetPlotArea(&left, &right, &bottom, &top);
    image.SetupChartTable(right - 10, bottom + 10, 1, 0, 2, 0);
    image.SetTableColumn(0, 0, 1);
    image.SetTableColumn(1, 0, 1);
    image.SetFontScale(0.9);
    image.AddTableText("Weighted Probability Error", 0, 0, 2, 2);
    image.SetTableCellBackground(MakeImageColour(200, 200, 200), 0, 0);
    image.AddTableText("Average", 1, 0, 1, 1);
    image.AddTableText(average, 1, 1, 1, 1);
    image.AddTableText("Average squared", 2, 0, 1, 1);
    image.AddTableText(root, 2, 1, 1, 1);
    int height, width;
    image.DrawChartTable(true, &height, &width);
    TableTexts = {"Weighted Probability Error", "Average", average, "Average squared", root};
  }
  FinishResultChart(&image);
  return true;
}
