// The result charts drawn through the chart library: error against model
// size (code 3) and the relative importance of variables (code 4). Each
// draws on an Image of the chart's width and the golden ratio's height and
// copies it into the chart bitmap.
#include <algorithm>
#include <cmath>

#include "charts/imagelib/Image.h"
#include "charts/model/ChartClass.h"
#include "charts/model/ResultChartFrame.h"
#include "project/ModelSizeTable.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ResultTables.h"
#include "project/ValidationMethods.h"
#include "project/VarClass.h"

namespace
{
// The axis titles of the model-size chart by the kind of model.
struct SizeTitles
{
  // The x title goes with the model alone; the y title is one of the other two, by whether the
  // target is categorical.
  const char* x;
  const char* continuous;
  const char* categorical;
};

// The pointers refer to string literals, so they stay valid after the call. DrawFocusChart also
// uses the continuous title.
SizeTitles TitlesFor(const ProjectClass* project)
{
  switch (project->ModelType)
  {
  case MODEL_FOREST: return {"Number of Trees", "Variance", "Percent Misclassified"};
  case MODEL_TREEBOOST: return {"Number of Trees", "Absolute Error", "Percent Misclassified"};
  case MODEL_MLP:
    return {"Number of Neurons in Hidden Layer 1", "Residual Variance", "Percent Misclassified"};
  case MODEL_PNN_GRNN: return {"Number of Neurons", "Residual Variance", "Percent Misclassified"};
  case MODEL_RBF:
  case MODEL_CASCADE: return {"Number of Neurons", "Residual Variance", "Percent Misclassified"};
  // Both y titles are the same here, as for the next two kinds, so the target's type makes no
  // difference to the axis.
  case MODEL_KMEANS:
    return {"Number of Clusters", "Percent Misclassification Error", "Percent Misclassification Error"};
  case MODEL_GMDH:
    return {"Number of Network Layers", "Percent Residual Variance", "Percent Residual Variance"};
  case MODEL_CORRELATION:
    return {"Number of Factors", "Percent Variance Explained By Factor",
            "Percent Variance Explained By Factor"};
  case MODEL_GEP:
    return {"Number of generations", "Percent Variance Explained",
            "Percent Correct Classification (Accuracy)"};
  // Takes the kinds without a case of their own, MODEL_SINGLE_TREE among them.
  default: return {"Number of Terminal Nodes", "Relative Error", "Misclassification Cost"};
  }
}
} // namespace

// The shared frame: the chart W wide and W / golden ratio high (or the
// request's height when smaller), a white bitmap and an Image on it.
bool BeginResultChart(ChartClass* chart, ChartRequest* request, Image* image, bool applyScaling)
{
  // A width of 0 or less becomes 1, so the bitmap is never asked for with an empty size.
  const int w = std::max(1, request->Width);
  // A missing height falls back to w, which the golden ratio then undercuts. Width 850 gives 525
  // without a height or with 600, but 400 when the request says 400.
  const int h = std::max(1, std::min(request->Height > 0 ? request->Height : w,
                                     static_cast<int>(w / 1.618033988749895)));
  // Stored before the bitmap is prepared; the renderers lay out their charts from these two
  // members, not from the request.
  chart->ChartWidth = w;
  chart->ChartHeight = h;
  if (!chart->PrepareChartBitmap())
    return false;
  if (image->BeginChartOnDC(&chart->Bitmap(), w, h) != IMAGE_OK)
    return false;
  // Charts that size their fonts from the width stop here and keep the Image's own scales.
  if (!applyScaling)
    return true;
  // The request's resolution and text size, as every renderer applies them.
  const double s = request->PixelsPerInch / 96.0;
  // 96 pixels per inch is scale 1, so 192 gives 2.
  image->SetCoordinateScale(s);
  // Lines are thickened only above twice the base resolution: at 192 they keep their width, at 300
  // they are scaled by 3.125.
  if (s > 2)
    image->SetLineWidthScale(s);
  // A text size of 10 is scale 1, so 12 enlarges the text by 1.2.
  image->SetFontScale(request->FontSize / 10.0);
  return true;
}
// Font sizes of the charts that size their text from the width W: the
// title W x 22 / 850 (at least 6), the axis labels W x 20 / 850 (at least 4).
int WidthFontSize(int width, double at850, int minimum)
{
  // Adding 0.5 before the cut rounds to the nearest whole size. With 22 at 850, a width of 600
  // gives 15.53 and so 16; a width of 200 gives 5, which the minimum lifts to 6.
  return std::max(minimum, static_cast<int>(width * at850 / 850.0 + 0.5));
}

// The table box in the plot area's lower right corner: a grey heading over
// one value.
void DrawCornerBox(Image* image, const char* heading, const char* value)
{
  int left, right, bottom, top;
  image->GetPlotArea(&left, &right, &bottom, &top);
  // The box is anchored by its own lower right corner, 10 units inside the plot's edges, so it
  // grows inwards with longer text.
  image->SetupChartTable(right - 10, bottom + 10, 1, 0, 1, 0);
  image->SetTableColumn(0, 0, 2);
  image->AddTableText(heading, 0, 0, 1, 2);
  image->SetTableCellBackground(MakeImageColour(200, 200, 200), 0, 0);
  image->AddTableText(value, 1, 0, 1, 2);
  // DrawChartTable reports the size it drew; nothing here needs it.
  int height, width;
  image->DrawChartTable(true, &height, &width);
}

// Copies the finished Image into the chart bitmap and ends it.
void ChartClass::FinishResultChart(Image* image)
{
  // The copy has to come before EndChart, while the Image's surface is still in use. Without a
  // painter or a surface the copy is skipped, but the Image is still ended.
  if (Painter && image->GetChartDC())
    Painter->drawImage(0, 0, *image->GetChartDC());
  image->EndChart();
}

// Adds a point to the drawn chart and to SeriesPoints together. Plotting through here keeps the
// recorded points equal to the drawn ones; a direct AddSeriesPoint would leave the record short.
// The series number must not be negative.
void ChartClass::PlotPoint(Image* image, double x, double y, int series)
{
  image->AddSeriesPoint(x, y, series);
  // Grows the record on demand, so a renderer that hasn't sized SeriesPoints beforehand, such as
  // DrawModelSizeChart, can still plot.
  if (static_cast<int>(SeriesPoints.size()) <= series)
    SeriesPoints.resize(series + 1);
  SeriesPoints[series].push_back({x, y});
}

// Draws the line and records its x in ReferenceLines, as PlotPoint does for points.
void ChartClass::PlotVerticalLine(Image* image, double x, ImageColour colour)
{
  image->AddVerticalLine(x, colour, 1);
  ReferenceLines.push_back(x);
}

// Plots training and validation error against model size, leaving out a column that holds no
// values, and marks the optimal and the selected sizes with vertical lines.
bool ChartClass::DrawModelSizeChart(ChartRequest* request)
{
  ProjectClass* project = request->Project;
  const ModelSizeRow* rows = project ? project->ModelSizeRows : nullptr;
  const int count = project ? project->ModelSizeRowCount : 0;
  const double missing = project ? project->MissingValueCode : 0;
  bool training = false, validation = false;
  // Finds out whether each column has at least one computed value, since a column holding only the
  // missing-value code gets no curve. Without a project or rows the loop doesn't run and both
  // flags stay false.
  for (int i = 0; rows && i < count; i++)
  {
    training = training || rows[i].trainingError != missing;
    validation = validation || rows[i].validationError != missing;
  }
  if (!training && !validation)
  {
    FailureText = "The model-size table of this project is empty.";
    return false;
  }
  Image image;
  if (!BeginResultChart(this, request, &image))
    return false;
  // The number of series has to be known before any point is added, which is why the columns are
  // scanned first.
  image.SetupXYChart(0, 0, ChartWidth, ChartHeight, validation ? 2 : 1);
  image.SetAxisFont("Arial", 14, MakeImageColour(0, 0, 0), false, false, 0);
  SizeTitles titles = TitlesFor(project);
  XAxisTitle = titles.x;
  YAxisTitle = project->TargetIsCategorical ? titles.categorical : titles.continuous;
  image.SetChartFont("Arial", 16, MakeImageColour(20, 0, 0), false, false, 0);
  image.SetXAxisTitle(XAxisTitle.c_str());
  image.SetYAxisTitle(YAxisTitle.c_str(), 1);
  // Sizes are counts: no fractional ticks.
  image.SetXIntegerSteps(true);
  // Numbers are handed out as series are added, so validation takes 0 when training is absent.
  int series = 0;
  // The pointer to member selects the error column, so one body serves both curves. Its present
  // flag keeps an absent column from taking a series number.
  auto addSeries = [&](bool present, double ModelSizeRow::*column, ImageColour colour,
                       int optimum, ImageColour lineColour) {
    if (!present)
      return;
    image.SetSeriesStyle(colour, 1, series);
    // Missing values are skipped, not plotted as numbers; the curve then joins the sizes on either
    // side.
    for (int i = 0; i < count; i++)
      if (rows[i].*column != missing)
        PlotPoint(&image, rows[i].size, rows[i].*column, series);
    // An optimum of 0 or less means that none was found, and no line is drawn.
    if (optimum > 0)
      PlotVerticalLine(&image, optimum, lineColour);
    series++;
  };
  addSeries(training, &ModelSizeRow::trainingError, MakeImageColour(0, 0, 200),
            project->TrainingOptimalSize, MakeImageColour(100, 100, 255));
  addSeries(validation, &ModelSizeRow::validationError, MakeImageColour(200, 0, 0),
            project->ValidationOptimalSize, MakeImageColour(255, 100, 100));
  // The size in use gets its own line besides the two optima; the three may fall on the same x.
  if (project->SelectedModelSize > 0)
    PlotVerticalLine(&image, project->SelectedModelSize,
                     project->ModelType == MODEL_CORRELATION ? MakeImageColour(200, 0, 0)
                                                             : MakeImageColour(0, 180, 0));
  Title = project->ModelType == MODEL_CORRELATION ? "Scree Plot" : "Model Size and Error Rate";
  image.SetChartFont("Arial", 22, MakeImageColour(0, 0, 0), false, false, 0);
  image.SetChartTitle(Title.c_str());
  image.DrawXYChart();
  // Which line is which, in the top right corner of the plot.
  std::vector<std::pair<const char*, ImageColour>> legend;
  // These colours repeat those given to addSeries above; a change in one place needs the same
  // change in the other.
  if (training)
    legend.push_back({"Training", MakeImageColour(0, 0, 200)});
  if (validation)
    legend.push_back({"Validation", MakeImageColour(200, 0, 0)});
  DrawLegendBox(&image, legend);
  FinishResultChart(&image);
  return true;
}

// Draws one row per entry, a coloured marker and its name, and adds each name to TableTexts. The
// plot area must be settled, so the callers draw the chart first.
void ChartClass::DrawLegendBox(Image* image,
                               const std::vector<std::pair<const char*, ImageColour>>& entries)
{
  int left, right, bottom, top;
  image->GetPlotArea(&left, &right, &bottom, &top);
  image->SetChartFont(LegendFontFace, LegendFontSize, MakeImageColour(0, 0, 0), false, false, 0);
  // Anchored by its upper right corner 10 units inside the plot, so further entries extend the box
  // downwards.
  image->SetupChartTable(right - 10, top - 10, 1, 1, 2, 4 + 8);
  image->SetTableColumn(0, 0, 2);
  image->SetTableColumn(1, 0, 0);
  int row = 0;
  for (const auto& entry : entries)
  {
    image->AddTableMarker(2, entry.second, row, 0);
    image->AddTableLabel(entry.first, row, 1);
    TableTexts.push_back(entry.first);
    row++;
  }
  int height, width;
  image->DrawChartTable(true, &height, &width);
}

// Draws one bar for each of the ten most important variables at most, largest first, and records
// the bars and their label positions.
bool ChartClass::DrawImportanceChart(ChartRequest* request)
{
  ProjectClass* project = request->Project;
  std::vector<VarClass*> kept;
  // Walks the project's linked list of variables. The small limit instead of 0 also drops
  // variables whose importance is only rounding noise; without a project the list is empty.
  for (VarClass* v = project ? project->Variables : nullptr; v; v = v->Next)
    if (v->Importance > 1e-10)
      kept.push_back(v);
  if (kept.empty())
  {
    FailureText = "No variable of this model has any importance.";
    return false;
  }
  // Sorting comes before the cut to ten, or the first ten of the list would be kept instead of the
  // largest. The stable sort leaves equal variables in list order, so repeated drawings choose and
  // order them alike.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const VarClass* a, const VarClass* b) { return a->Importance > b->Importance; });
  if (kept.size() > 10)
    kept.resize(10);
  Image image;
  if (!BeginResultChart(this, request, &image))
    return false;
  const int categories = static_cast<int>(kept.size());
  image.SetupBarChart(0, 0, ChartWidth, ChartHeight, categories, 1, 1, 1);
  image.SetChartFont("Arial", 16, MakeImageColour(0, 0, 0), false, false, 0);
  for (int i = 0; i < categories; i++)
  {
    image.SetBarLabel(kept[i]->Name, i);
    // Importance is held as a fraction and shown as a percentage: 0.42 becomes a bar of 42. Bars
    // records the same scaled value.
    image.SetBarValue(kept[i]->Importance * 100, i, 0, 0, 0);
    Bars.push_back({kept[i]->Name, kept[i]->Importance * 100});
  }
  YAxisTitle = "Importance";
  image.SetBarYAxisTitle(YAxisTitle.c_str(), 1);
  Title = "Relative Importance of Variables";
  image.SetChartFont("Arial", 22, MakeImageColour(0, 0, 0), false, false, 0);
  image.SetChartTitle(Title.c_str());
  image.DrawBarChart();
  // Taken after DrawBarChart and before the Image is ended, so the record matches the labels of
  // this drawing.
  LabelBoxes = image.categoryLabelBoxes;
  LabelLeaders = image.categoryLeaders;
  FinishResultChart(&image);
  return true;
}

// Draws one of three charts from the same table, by the request's variant: 0 is gain, 1 is lift
// per bin and any other value is cumulative lift.
bool ChartClass::DrawLiftGainChart(ChartRequest* request)
{
  const LiftGainTable* table = request->LiftGain;
  ProjectClass* project = request->Project;
  // The row count is tested here because the code below reads the first row without asking again.
  if (!table || table->binCount <= 0 || !table->rows || !project)
  {
    FailureText = "There is no lift and gain table to draw.";
    return false;
  }
  Image image;
  // These charts size their fonts from the width instead of the request.
  if (!BeginResultChart(this, request, &image, false))
    return false;
  const int w = ChartWidth;
  const int titleSize = WidthFontSize(w, 22, 6), labelSize = WidthFontSize(w, 20, 4);
  // The font formula serves for a line width too: 2 at a width of 850, and never below 1 on small
  // charts.
  const int lineWidth = WidthFontSize(w, 2, 1);
  const int variant = request->Variant;
  VarClass* target = project->TargetVariable;
  std::string targetName = target ? target->Name : "";
  char category[160] = "";
  if (table->category >= 0 && target)
    target->GetCategoryText(table->category, category, 151, true, false);
  // A negative category means the table isn't about one category, so the title ends at the
  // target's name.
  Title = std::string(variant == 0 ? "Gain for " : variant == 1 ? "Lift for " : "Cumulative Lift for ") +
          targetName + (table->category >= 0 ? std::string(" = ") + category : "");
  image.SetupXYChart(0, 0, w, ChartHeight, variant == 0 ? 2 : 1);
  image.SetChartFont("Arial", titleSize, MakeImageColour(0, 0, 0), false, false, 0);
  image.SetChartTitle(Title.c_str());
  image.SetAxisFont("Arial", labelSize, MakeImageColour(0, 0, 0), false, false, 0);
  const ImageColour series = MakeImageColour(0, 0, 100);
  image.SetSeriesStyle(series, request->SeriesLineWidth, 0);
  if (variant == 0)
  {
    // Only the gain chart has a second series, the diagonal, so only it needs a style for series
    // 1.
    image.SetSeriesStyle(series, request->SeriesLineWidth, 1);
    YAxisTitle = table->category < 0 ? "Percent of " + targetName
                                     : std::string("Percent of class = ") + category;
  }
  else
    YAxisTitle = variant == 1 ? "Lift" : "Gain";
  image.SetYAxisTitle(YAxisTitle.c_str(), 1);
  XAxisTitle = "Percent of Population";
  image.SetXAxisTitle(XAxisTitle.c_str());
  SeriesPoints.assign(variant == 0 ? 2 : 1, {});
  if (variant == 0)
  {
    // The diagonal is the gain of a random choice: 30 percent of the population holds 30 percent
    // of the target.
    PlotPoint(&image, 0, 0, 1);
    PlotPoint(&image, 100, 100, 1);
  }
  else if (variant == 1)
  {
    // A lift of 1 means a bin no better than the whole population, so the line separates useful
    // bins from poor ones.
    image.AddHorizontalLine(1.0, MakeImageColour(200, 200, 0), lineWidth);
    ReferenceLines.push_back(1.0);
  }
  const LiftGainRow& first = table->rows[0];
  // The value at x = 0, before the first bin. Gain starts at the origin; the lift charts repeat
  // the first bin's value, so their curve starts level instead of rising from 0.
  double y0 = variant == 0 ? 0
              : variant == 1 ? first.binLift
                             : (first.cumulativePopulation > 0 ? first.cumulativeGain / first.cumulativePopulation : 0);
  PlotPoint(&image, 0, y0, 0);
  for (int i = 0; i < table->binCount; i++)
  {
    const LiftGainRow& bin = table->rows[i];
    // The table holds fractions, the axis shows percent: 0.2 of the population is drawn at 20.
    double x = bin.cumulativePopulation * 100;
    // Cumulative lift is the share of the target divided by the share of the population: 0.5 / 0.2
    // = 2.5. A population of 0 gives 0 instead of a division by zero.
    double y = variant == 0   ? bin.cumulativeGain * 100
               : variant == 1 ? bin.binLift
                              : (bin.cumulativePopulation > 0 ? bin.cumulativeGain / bin.cumulativePopulation : 0);
    PlotPoint(&image, x, y, 0);
  }
  // Shades the area between the gain curve and the diagonal, what the model gains over a random
  // choice.
  if (variant == 0)
    image.AddSeriesFill(MakeImageColour(250, 250, 150), 0, 1);
  image.DrawXYChart();
  if (variant == 0)
  {
    char average[40];
    snprintf(average, sizeof average, "%.4lf", table->averageGain);
    DrawCornerBox(&image, "Average Gain", average);
    TableTexts = {"Average Gain", average};
  }
  FinishResultChart(&image);
  return true;
}

// Draws the ROC curve, the threshold chart or, for any other code, the misclassification chart.
// The first part settles titles and colours by code; the second adds the points in the same series
// order.
bool ChartClass::DrawThresholdChart(ChartRequest* request)
{
  const ThresholdTable* table = request->Thresholds;
  ProjectClass* project = request->Project;
  if (!table || table->rowCount <= 0 || !table->rows || !project)
  {
    FailureText = "There is no threshold table to draw.";
    return false;
  }
  Image image;
  if (!BeginResultChart(this, request, &image, false))
    return false;
  const int w = ChartWidth;
  const int titleSize = WidthFontSize(w, 22, 6), labelSize = WidthFontSize(w, 20, 4);
  VarClass* target = project->TargetVariable;
  const std::string name = target ? target->Name : "";
  // Gives an empty text without a target or for a negative index, so the titles can be joined
  // without further tests.
  auto categoryText = [&](int index) {
    char text[160] = "";
    if (target && index >= 0)
      target->GetCategoryText(index, text, 151, true, false);
    return std::string(text);
  };
  const std::string suffix = table->category >= 0 ? " = " + categoryText(table->category) : "";
  const int code = request->Code;
  // The length of this list is also the number of series, and a colour's position is its series
  // number. An added colour therefore needs points of its own below.
  std::vector<ImageColour> colours;
  if (code == Roc)
  {
    Title = "ROC for " + name + suffix;
    colours = {MakeImageColour(0, 0, 150), MakeImageColour(10, 10, 10)};
    YAxisTitle = "True Positive Rate";
    XAxisTitle = "False Positive Rate";
  }
  else if (code == Threshold)
  {
    Title = "Proportion (Blue), Impurity (Green), Loss (Yellow) and Error (Red)";
    colours = {MakeImageColour(0, 0, 100), MakeImageColour(0, 190, 0), MakeImageColour(250, 250, 0),
               MakeImageColour(250, 0, 0)};
    YAxisTitle = "Proportion";
    XAxisTitle = "Threshold Probability for " + name + suffix;
  }
  else
  {
    // The other category is 1 - p, which holds for a target with categories 0 and 1: p = 1 gives q
    // = 0.
    const int p = project->LiftGainCategory, q = 1 - p;
    Title = "Green: " + name + " = " + categoryText(p) + ",   Blue: " + name + " = " + categoryText(q) +
            ",  Red: Total Error";
    colours = {MakeImageColour(0, 190, 0), MakeImageColour(0, 0, 220), MakeImageColour(250, 0, 0)};
    YAxisTitle = "Misclassification (Loss)";
    XAxisTitle = "Threshold Probability for " + name + suffix;
  }
  image.SetChartFont("Arial", titleSize, MakeImageColour(0, 0, 0), false, false, 0);
  image.SetupXYChart(0, 0, w, ChartHeight, static_cast<int>(colours.size()));
  image.SetChartTitle(Title.c_str());
  image.SetAxisFont("Arial", labelSize, MakeImageColour(0, 0, 0), false, false, 0);
  for (size_t k = 0; k < colours.size(); k++)
    image.SetSeriesStyle(colours[k], request->SeriesLineWidth, static_cast<int>(k));
  image.SetYAxisTitle(YAxisTitle.c_str(), 1);
  image.SetXAxisTitle(XAxisTitle.c_str());
  SeriesPoints.assign(colours.size(), {});
  auto add = [&](double x, double y, int series) { PlotPoint(&image, x, y, series); };
  if (code == Roc)
  {
    // Series 1 is the diagonal of a model that can't tell the categories apart.
    add(0, 0, 1);
    add(1, 1, 1);
    // The curve is tied to both corners, (0, 0) here and (1, 1) after the rows, so it spans the
    // whole axis even if the table stops short of them.
    add(0, 0, 0);
    for (int i = 0; i < table->rowCount; i++)
      add(table->rows[i].falsePositiveRate, table->rows[i].truePositiveRate, 0);
    add(1, 1, 0);
    image.AddSeriesFill(MakeImageColour(250, 250, 150), 0, 1);
  }
  else
  {
    // The row's loss belongs to the table's category and otherLoss to the other one. If the table
    // was built for q, the two are swapped, so green stays with p as the title says.
    const bool focusIsP = table->category == project->LiftGainCategory;
    for (int i = 0; i < table->rowCount; i++)
    {
      const ThresholdRow& row = table->rows[i];
      if (code == Threshold)
      {
        // The order of these four calls must match the colours named in the title: blue, green,
        // yellow, red.
        add(row.threshold, row.predictedPositive, 0);
        add(row.threshold, row.impurity, 1);
        add(row.threshold, row.loss, 2);
        add(row.threshold, row.error, 3);
      }
      else
      {
        add(row.threshold, focusIsP ? row.loss : row.otherLoss, 0);
        add(row.threshold, focusIsP ? row.otherLoss : row.loss, 1);
        add(row.threshold, row.weightedError, 2);
      }
    }
  }
  image.DrawXYChart();
  if (code == Roc)
  {
    char area[40];
    snprintf(area, sizeof area, "%7.5lf", table->areaUnderRoc);
    DrawCornerBox(&image, "Area under ROC (AUC)", area);
    TableTexts = {"Area under ROC (AUC)", area};
  }
  FinishResultChart(&image);
  return true;
}

// Plots a focus-category figure, impurity or misclassification by the request's code, against
// model size, with a line at each curve's optimum and one at the selected size.
bool ChartClass::DrawFocusChart(ChartRequest* request)
{
  ProjectClass* project = request->Project;
  const ModelSizeRow* rows = project ? project->ModelSizeRows : nullptr;
  int first = 0, last = project ? project->ModelSizeRowCount : 0;
  // A single tree's table starts and ends with rows the focus charts leave out.
  if (project && project->ModelType == MODEL_SINGLE_TREE)
  {
    // The rows used are first up to but not including last: a single tree's table of 8 rows is
    // drawn from rows 1 to 6, and one of 2 rows leaves nothing and fails below.
    first = 1;
    last -= 1;
  }
  // Also catches a missing project, for which rows is null, so the project can be read freely from
  // here on.
  if (!rows || last - first < 1)
  {
    FailureText = "The model-size table of this project is empty.";
    return false;
  }
  const bool impurity = request->Code == FocusImpurity;
  const double missing = project->MissingValueCode;
  // Each series keeps only the values that were computed: a value equal to
  // the missing-value code stays out of the points and of the minimum.
  std::vector<double> trainingValues, validationValues, trainingSizes, validationSizes;
  bool validation = false;
  for (int i = first; i < last; i++)
  {
    const ModelSizeRow& row = rows[i];
    const double t = impurity ? row.trainingFocusImpurity : row.trainingFocusMisclassified;
    const double v = impurity ? row.validationFocusImpurity : row.validationFocusMisclassified;
    // Each value is stored with its size because skipped rows shift the positions: the third kept
    // value need not come from the third row.
    if (t != missing)
    {
      trainingValues.push_back(t);
      trainingSizes.push_back(row.size);
    }
    if (v != missing)
    {
      validationValues.push_back(v);
      validationSizes.push_back(row.size);
    }
    // Whether validation took place is read from the general validation error, where both 0 and
    // the missing-value code count as none.
    validation = validation || (row.validationError != 0 && row.validationError != missing);
  }
  // Validation also needs focus figures of its own, otherwise an empty curve would be drawn and
  // named in the legend.
  validation = validation && !validationValues.empty();
  if (trainingValues.empty())
  {
    FailureText = "The model-size table of this project holds no focus-category figures.";
    return false;
  }
  const int method = project->TreeValidationMethod;
  // Smoothing applies only if it is switched on and the method is cross-validation or holds out
  // rows; otherwise the window is 1. A setting of 0 or less is raised to 1 as well.
  const int window = project->TreeSmoothSpikes && (method == VALIDATION_CROSS_VALIDATION || ValidationHoldsOutRows(method))
                         ? std::max(1, project->TreeSmoothSpikesPoints)
                         : 1;
  Image image;
  if (!BeginResultChart(this, request, &image))
    return false;
  image.SetupXYChart(0, 0, ChartWidth, ChartHeight, validation ? 2 : 1);
  image.SetAxisFont("Arial", 14, MakeImageColour(0, 0, 0), false, false, 0);
  const bool ensemble = project->ModelType == MODEL_FOREST || project->ModelType == MODEL_TREEBOOST;
  XAxisTitle = ensemble ? "Number of Trees" : "Number of Terminal Nodes";
  YAxisTitle = project->TargetIsCategorical ? "Percent Misclassified" : TitlesFor(project).continuous;
  image.SetChartFont("Arial", 16, MakeImageColour(20, 0, 0), false, false, 0);
  image.SetXAxisTitle(XAxisTitle.c_str());
  image.SetYAxisTitle(YAxisTitle.c_str(), 1);
  image.SetXIntegerSteps(true);
  // Draws one curve and marks its optimum. The two vectors must have equal length, since both are
  // read with the same index.
  auto addSeries = [&](const std::vector<double>& values, const std::vector<double>& sizes,
                       int series, ImageColour colour, ImageColour lineColour) {
    image.SetSeriesStyle(colour, 1, series);
    const int count = static_cast<int>(values.size());
    for (int i = 0; i < count; i++)
      PlotPoint(&image, sizes[i], values[i], series);
    int minimum = 0;
    // The search hands back a position among the values, not a model size. Position 2 with sizes
    // 1, 3, 7 puts the line at 7.
    project->ChooseOptimalModelSize(values.data(), nullptr, 1.0, count, 0, window, &minimum, nullptr,
                                    false);
    // The position is checked before it is used as an index; one outside the values just draws no
    // line.
    if (minimum >= 0 && minimum < count)
      PlotVerticalLine(&image, sizes[minimum], lineColour);
  };
  addSeries(trainingValues, trainingSizes, 0, MakeImageColour(0, 0, 200),
            MakeImageColour(100, 100, 255));
  if (validation)
    addSeries(validationValues, validationSizes, 1, MakeImageColour(200, 0, 0),
              MakeImageColour(255, 100, 100));
  if (project->SelectedModelSize > 0)
    PlotVerticalLine(&image, project->SelectedModelSize, MakeImageColour(0, 180, 0));
  Title = impurity ? "Impurity of Focus Category" : "Focus Category Cases Misclassified as Other Categories";
  image.SetChartFont("Arial", 22, MakeImageColour(0, 0, 0), false, false, 0);
  image.SetChartTitle(Title.c_str());
  image.DrawXYChart();
  // Training is listed without a test because the function has already returned if there were no
  // training values.
  std::vector<std::pair<const char*, ImageColour>> legend = {{"Training", MakeImageColour(0, 0, 200)}};
  if (validation)
    legend.push_back({"Validation", MakeImageColour(200, 0, 0)});
  DrawLegendBox(&image, legend);
  FinishResultChart(&image);
  return true;
}
