// The charts drawn from the data rows: actual against predicted values of
// a diabetes regression tree and bmi against progression (figures from
// scikit-learn's copy of the data, fixtures/diabetes_chart_figures.py), the
// four time-series charts on a table filled by hand, and the charts that
// have nothing to draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/wait.h>

#include "deploy/InstallModelTypes.h"
#include "charts/model/ChartClass.h"
#include "foundation/Config.h"
#include "models/trees/core/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/TimeSeries.h"
#include "project/VarClass.h"
#include "tests/charts/ChartTestSupport.h"
#include "tests/foundation/ScratchFolder.h"

namespace
{
std::map<std::string, double> ReadFigures()
{
  std::map<std::string, double> figures;
  std::ifstream file(std::string(KAVEX_FIXTURES) + "/diabetes_chart_figures.txt");
  std::string name;
  double value;
  while (file >> name >> value)
    figures[name] = value;
  return figures;
}

// The diabetes regression tree (no validation, nodes of at least 10 rows
// split into groups of at least 5), with the first row's target missing.
struct DiabetesTree
{
  ScratchFolder Folder;
  ProjectClass Project;
  DiabetesTree()
  {
    EnsureGuiApplication();
    std::string text = ScratchFolder::ReadFile(std::string(KAVEX_SOURCE_DIR) + "/examples/diabetes.csv");
    size_t header = text.find('\n');
    text.replace(0, header, "age{P},sex{P},bmi{P},bp{P},s1{P},s2{P},s3{P},s4{P},s5{P},s6{P},progression{TARGET}");
    // The first data row's target becomes missing.
    header = text.find('\n');
    size_t rowEnd = text.find('\n', header + 1);
    size_t lastComma = text.rfind(',', rowEnd);
    text.erase(lastComma + 1, rowEnd - lastComma - 1);
    std::string path = Folder.WriteFile("diabetes.csv", text);
    InstallAllModelTypes();
    GlobalConfig.MaxThreads = 1;
    Project.ModelType = MODEL_SINGLE_TREE;
    snprintf(Project.DataFileName, sizeof Project.DataFileName, "%s", path.c_str());
    Project.TreeValidationMethod = 1;
    Project.TreeMinNodeToSplit = 10;
    Project.TreeMinRowsInNode = 5;
    EXPECT_EQ(Project.ValidateProjectSettings(true), RESULT_SUCCESS);
    EXPECT_EQ(Project.RunAnalysis(), RESULT_SUCCESS);
  }
  VarClass* Variable(const char* name)
  {
    for (VarClass* v = Project.Variables; v; v = v->Next)
      if (strcmp(v->Name, name) == 0)
        return v;
    return nullptr;
  }
};

ChartRequest MakeRequest(ProjectClass* project, int code)
{
  ChartRequest request;
  request.Code = code;
  request.Project = project;
  request.Width = 900;
  request.Height = 700;
  return request;
}
} // namespace

// Actual against predicted: one point and one vertical line per row with
// both values (the row without a target has neither), the diagonal over
// the range of the actual values, and the tree's predictions average to the
// target's mean. The predictions are computed once and kept.
TEST(DataCharts, ActualVersusPredictedOfADiabetesTree)
{
  std::map<std::string, double> figures = ReadFigures();
  DiabetesTree diabetes;
  ProjectClass& project = diabetes.Project;
  ASSERT_TRUE(project.IsModelBuilt());
  free(project.TrainingPredictions);
  project.TrainingPredictions = nullptr;

  ChartRequest request = MakeRequest(&project, ActualVsPredicted);
  ChartClass chart;
  ASSERT_TRUE(chart.Draw(&request)) << chart.FailureText;
  ASSERT_NE(project.TrainingPredictions, nullptr);
  const int n = static_cast<int>(figures["rows_with_target"]);
  ASSERT_EQ(static_cast<int>(chart.SeriesPoints.size()), n + 2);
  ASSERT_EQ(static_cast<int>(chart.SeriesPoints[0].size()), n);
  double actualSum = 0, predictedSum = 0;
  for (const auto& point : chart.SeriesPoints[0])
  {
    actualSum += point.first;
    predictedSum += point.second;
  }
  EXPECT_NEAR(actualSum / n, figures["target_mean"], 1e-9);
  EXPECT_NEAR(predictedSum / n, figures["target_mean"], 1e-9);
  const double low = figures["target_min"], high = figures["target_max"];
  ASSERT_EQ(chart.SeriesPoints[1].size(), 2u);
  EXPECT_EQ(chart.SeriesPoints[1][0], std::make_pair(low, low));
  EXPECT_EQ(chart.SeriesPoints[1][1], std::make_pair(high, high));
  for (int i = 0; i < n; i++)
  {
    const auto& line = chart.SeriesPoints[i + 2];
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[0], std::make_pair(chart.SeriesPoints[0][i].first, chart.SeriesPoints[0][i].first));
    EXPECT_EQ(line[1], chart.SeriesPoints[0][i]);
  }
  EXPECT_EQ(chart.Title, "Actual versus Predicted Values of progression");
  EXPECT_EQ(chart.XAxisTitle, "Actual target value");
  EXPECT_EQ(chart.YAxisTitle, "Predicted target value");
  EXPECT_EQ(chart.ChartHeight, static_cast<int>(900 / 1.618033988749895));

  double* kept = project.TrainingPredictions;
  ChartClass again;
  ASSERT_TRUE(again.Draw(&request));
  EXPECT_EQ(project.TrainingPredictions, kept);
  EXPECT_EQ(again.SeriesPoints[0], chart.SeriesPoints[0]);
}

// bmi against progression: a point for every row with both values; the
// predicted line runs through every row's prediction in the order of bmi.
TEST(DataCharts, DataPlotWithPredictedLine)
{
  std::map<std::string, double> figures = ReadFigures();
  DiabetesTree diabetes;
  ChartRequest request = MakeRequest(&diabetes.Project, DataPlot);
  request.PlotX = diabetes.Variable("bmi");
  request.PlotY = diabetes.Variable("progression");
  ASSERT_NE(request.PlotX, nullptr);
  ChartClass plain;
  ASSERT_TRUE(plain.Draw(&request)) << plain.FailureText;
  ASSERT_EQ(plain.SeriesPoints.size(), 1u);
  EXPECT_EQ(static_cast<int>(plain.SeriesPoints[0].size()), static_cast<int>(figures["rows_with_target"]));
  double sum = 0;
  for (const auto& point : plain.SeriesPoints[0])
    sum += point.first;
  EXPECT_NEAR(sum, figures["pairs_bmi_sum"], 1e-9);
  EXPECT_EQ(plain.Title, "bmi versus progression");
  EXPECT_EQ(plain.XAxisTitle, "bmi");
  EXPECT_EQ(plain.YAxisTitle, "progression");

  request.DrawPredictedLine = true;
  ChartClass lined;
  ASSERT_TRUE(lined.Draw(&request));
  ASSERT_EQ(lined.SeriesPoints.size(), 2u);
  const auto& line = lined.SeriesPoints[1];
  ASSERT_EQ(static_cast<int>(line.size()), static_cast<int>(figures["bmi_rows"]));
  sum = 0;
  for (size_t i = 0; i < line.size(); i++)
  {
    sum += line[i].first;
    if (i > 0)
    {
      EXPECT_LE(line[i - 1].first, line[i].first);
    }
  }
  EXPECT_NEAR(sum, figures["bmi_sum"], 1e-9);
  EXPECT_EQ(line.front().first, figures["bmi_sorted_first"]);
  EXPECT_EQ(line.back().first, figures["bmi_sorted_last"]);
}

// Nothing to draw: Draw says false and why.
TEST(DataCharts, NothingToDraw)
{
  EnsureGuiApplication();
  ProjectClass empty;
  snprintf(empty.DataFileName, sizeof empty.DataFileName, "/nonexistent/kavex/data.csv");
  VarClass* x = new VarClass();
  snprintf(x->Name, sizeof x->Name, "x");
  empty.Variables = x;
  struct Case
  {
    int Code;
    VarClass* PlotX;
    const char* Reason;
  } cases[] = {
      {DataPlot, nullptr, "Choose the variables"},
      {DataPlot, x, "Error reading data file"},
      {ActualVsPredicted, nullptr, "no target"},
      {TimeSeriesValues, nullptr, "No model"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Code);
    ChartRequest request = MakeRequest(&empty, c.Code);
    request.PlotX = request.PlotY = c.PlotX;
    if (c.Code == TimeSeriesValues)
    {
      empty.TimeSeriesMode = 1;
      empty.TargetVariable = x;
    }
    ChartClass chart;
    EXPECT_FALSE(chart.Draw(&request));
    EXPECT_NE(chart.FailureText.find(c.Reason), std::string::npos) << chart.FailureText;
  }
  empty.TargetVariable = nullptr;
}

namespace
{
// A time series of 16 rows, actual 10 + 2 row (row 5 not observed),
// predictions actual + 1 from row 2 on, the last 4 rows validated and 4
// forecast rows predicted on the same line; transformed values row - 7.5.
struct FilledSeries
{
  ProjectClass Project;
  FilledSeries()
  {
    EnsureGuiApplication();
    VarClass* target = new VarClass();
    snprintf(target->Name, sizeof target->Name, "sales");
    target->Role = ROLE_TARGET;
    Project.Variables = Project.TargetVariable = target;
    Project.TimeSeriesMode = 1;
    Project.RowCount = 16;
    Project.TimeSeriesValidateEnd = 1;
    Project.TimeSeriesValidationCount = 4;
    Project.TimeSeriesForecast = 1;
    Project.TimeSeriesForecastCount = 4;
    Project.TrendApplied = 1;
    Project.TimeSeriesTrendIntercept = 10;
    Project.TimeSeriesTrendSlope = 2;
    Project.TimeSeriesTableCount = 20;
    Project.TimeSeriesTable = static_cast<TimeSeriesRow*>(calloc(20, sizeof(TimeSeriesRow)));
    const double missing = Project.MissingValueCode;
    for (int row = 0; row < 20; row++)
    {
      TimeSeriesRow& t = Project.TimeSeriesTable[row];
      t.Actual = row < 16 && row != 5 ? 10 + 2 * row : missing;
      t.Predicted = row >= 16 ? 10 + 2 * row : (row >= 2 ? 11 + 2 * row : missing);
      t.Transformed = row < 16 ? row - 7.5 : 0;
      t.Flags = (t.Actual != missing ? SERIES_OBSERVED : 0) |
                (t.Predicted != missing ? SERIES_PREDICTED : 0) | (row < 16 ? SERIES_TRANSFORMED : 0);
    }
  }
  std::unique_ptr<ChartClass> Draw(int code)
  {
    ChartRequest request = MakeRequest(&Project, code);
    std::unique_ptr<ChartClass> chart(new ChartClass());
    EXPECT_TRUE(chart->Draw(&request)) << chart->FailureText;
    return chart;
  }
};

std::vector<double> Xs(const std::vector<std::pair<double, double>>& points)
{
  std::vector<double> xs;
  for (const auto& p : points)
    xs.push_back(p.first);
  return xs;
}
} // namespace

// Values: actual, predicted up to the validation rows, validation joining
// the predictions one row early, forecast from the last observed value;
// the legend in the corner with the most room (worked below).
TEST(DataCharts, TimeSeriesValues)
{
  FilledSeries series;
  auto chart = series.Draw(TimeSeriesValues);
  ASSERT_EQ(chart->SeriesPoints.size(), 4u);
  EXPECT_EQ(chart->SeriesPoints[0].size(), 15u); // rows 0..15 but 5
  EXPECT_EQ(Xs(chart->SeriesPoints[1]), (std::vector<double>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(Xs(chart->SeriesPoints[2]), (std::vector<double>{12, 13, 14, 15, 16}));
  EXPECT_EQ(chart->SeriesPoints[3],
            (std::vector<std::pair<double, double>>{{16, 40}, {17, 42}, {18, 44}, {19, 46}, {20, 48}}));
  EXPECT_EQ(chart->TableTexts, (std::vector<std::string>{"Actual", "Predicted", "Validation", "Forecast"}));
  EXPECT_EQ(chart->Title, "Time Series Values of sales");
  EXPECT_EQ(chart->XAxisTitle, "Observation Number");
  // Overall 10..48; seed 40 (row 15); first eighth (rows 0, 1) 10..40; last
  // eighth (rows 18, 19) 40..48: rooms top right 0, top left 8, bottom
  // left 0, bottom right 30.
  EXPECT_EQ(chart->LegendCorner, "bottom right");

  // A missing last value seeds nothing: the seed is row 14's 38. Rooms
  // top left 10, bottom right 28: still bottom right (a seed of the
  // missing code would have made bottom right the least and put the
  // legend top left).
  series.Project.TimeSeriesTable[15].Flags &= ~SERIES_OBSERVED;
  series.Project.TimeSeriesTable[15].Actual = series.Project.MissingValueCode;
  EXPECT_EQ(series.Draw(TimeSeriesValues)->LegendCorner, "bottom right");

  series.Project.TimeSeriesForecast = 0;
  auto unforecast = series.Draw(TimeSeriesValues);
  EXPECT_EQ(unforecast->SeriesPoints.size(), 3u);
  EXPECT_EQ(unforecast->TableTexts, (std::vector<std::string>{"Actual", "Predicted", "Validation"}));
}

// A time-series tree opened from its project file draws the validation and
// forecast lines its run computed: reading the data makes the generated
// lag and average variables again, and the tree's splits keep theirs.
TEST(DataCharts, TimeSeriesValuesOfAReopenedTree)
{
  EnsureGuiApplication();
  InstallAllModelTypes();
  ScratchFolder folder;
  const std::string data = folder.WriteFile(
      "air.csv", ScratchFolder::ReadFile(std::string(KAVEX_SOURCE_DIR) + "/examples/airpassengers.csv"));
  ProjectClass project;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
  ASSERT_EQ(project.LoadVariablesFromDataFile(), RESULT_SUCCESS);
  project.Variables->Role = ROLE_TARGET;
  project.Variables->GeneratedVariables = GENERATE_LAG | GENERATE_SHORT_AVERAGE;
  project.ModelType = MODEL_SINGLE_TREE;
  project.TimeSeriesMode = 1;
  project.TimeSeriesValidateEnd = 1;
  project.TimeSeriesForecast = 1;
  project.CreateTimeSeriesVariables(nullptr);
  ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
  ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
  ChartRequest request = MakeRequest(&project, TimeSeriesValues);
  ChartClass run;
  ASSERT_TRUE(run.Draw(&request)) << run.FailureText;
  ASSERT_EQ(run.SeriesPoints.size(), 4u);
  // Twelve validation rows joined to the fit, twelve forecasts after the
  // last observation, following the seasons rather than a line.
  ASSERT_EQ(run.SeriesPoints[2].size(), 13u);
  ASSERT_EQ(run.SeriesPoints[3].size(), 13u);
  std::set<double> distinct;
  for (const auto& point : run.SeriesPoints[3])
    distinct.insert(point.second);
  EXPECT_GT(distinct.size(), 6u);

  std::string saved = folder.Path("air.kvx");
  char message[400] = "";
  ASSERT_EQ(project.SaveProjectFile(saved.c_str(), message, sizeof message), 0) << message;
  ProjectClass reopened;
  ASSERT_EQ(reopened.OpenProject(saved.c_str(), nullptr, nullptr), 0);
  request.Project = &reopened;
  ChartClass again;
  ASSERT_TRUE(again.Draw(&request)) << again.FailureText;
  ASSERT_EQ(again.SeriesPoints.size(), 4u);
  for (int series = 1; series < 4; series++)
  {
    ASSERT_EQ(again.SeriesPoints[series].size(), run.SeriesPoints[series].size()) << series;
    for (size_t i = 0; i < run.SeriesPoints[series].size(); i++)
    {
      EXPECT_EQ(again.SeriesPoints[series][i].first, run.SeriesPoints[series][i].first);
      EXPECT_NEAR(again.SeriesPoints[series][i].second, run.SeriesPoints[series][i].second,
                  1e-9 * fabs(run.SeriesPoints[series][i].second))
          << "series " << series << " point " << i;
    }
  }
}

// Errors, trend, transformed series and actual against predicted of the
// same table.
TEST(DataCharts, TimeSeriesErrorsTrendAndTransformed)
{
  FilledSeries series;
  auto errors = series.Draw(TimeSeriesErrors);
  // Fitted rows 0..11 with both values: 2..11 but 5.
  ASSERT_EQ(errors->SeriesPoints.size(), 11u);
  EXPECT_EQ(Xs(errors->SeriesPoints[0]), (std::vector<double>{3, 4, 5, 7, 8, 9, 10, 11, 12}));
  for (const auto& point : errors->SeriesPoints[0])
    EXPECT_EQ(point.second, 1.0);
  EXPECT_EQ(errors->SeriesPoints[1], (std::vector<std::pair<double, double>>{{3, 0}, {3, 1}}));
  EXPECT_EQ(errors->Title, "Time series prediction error for sales");

  // The trend over observations 1..20 in steps of 20 / 500, on the line
  // the actual values were made from (observation x is row x - 1).
  auto trend = series.Draw(TimeSeriesTrend);
  ASSERT_EQ(trend->SeriesPoints.size(), 3u);
  const auto& line = trend->SeriesPoints[0];
  ASSERT_GE(line.size(), 475u);
  EXPECT_EQ(line.front(), std::make_pair(1.0, 10.0));
  EXPECT_GT(line.back().first, 19.9);
  EXPECT_LE(line.back().first, 20.0);
  for (const auto& point : line)
    EXPECT_NEAR(point.second, 10 + 2 * (point.first - 1), 1e-9);
  EXPECT_EQ(trend->SeriesPoints[1].size(), 15u);
  EXPECT_EQ(trend->TableTexts, (std::vector<std::string>{"Actual", "Forecast"}));
  series.Project.TrendApplied = 0;
  auto flat = series.Draw(TimeSeriesTrend);
  for (const auto& point : flat->SeriesPoints[0])
    EXPECT_EQ(point.second, 0.0);

  auto transformed = series.Draw(TransformedTimeSeries);
  ASSERT_EQ(transformed->SeriesPoints.size(), 1u);
  EXPECT_EQ(transformed->SeriesPoints[0].size(), 16u);
  EXPECT_EQ(transformed->SeriesPoints[0][0], std::make_pair(1.0, -7.5));
  EXPECT_TRUE(transformed->TableTexts.empty());

  auto pairs = series.Draw(ActualVsPredicted);
  ASSERT_EQ(pairs->SeriesPoints.size(), 11u);
  EXPECT_EQ(pairs->SeriesPoints[1], (std::vector<std::pair<double, double>>{{14, 14}, {32, 32}}));
}

#ifdef KAVEX_CHART_PROGRAM
// kavex-chart draws actual against predicted and the data plot of a saved
// diabetes tree (data read and rows predicted again), the same bytes on a
// second run; a data plot without its variables writes nothing.
TEST(DataCharts, ChartProgramDrawsDataCharts)
{
  DiabetesTree diabetes;
  snprintf(diabetes.Project.PlotXVariable, sizeof diabetes.Project.PlotXVariable, "bmi");
  snprintf(diabetes.Project.PlotYVariable, sizeof diabetes.Project.PlotYVariable, "progression");
  diabetes.Project.PlotPredictedLine = 1;
  char message[400] = "";
  ASSERT_EQ(diabetes.Project.SaveProjectFile(diabetes.Folder.Path("diabetes.kvx").c_str(), message,
                                             sizeof message),
            0)
      << message;
  auto run = [&](const std::string& arguments) {
    std::string command = "cd '" + diabetes.Folder.folder + "' && '" KAVEX_CHART_PROGRAM "' " +
                          arguments + " > out.txt 2> err.txt";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  for (const char* code : {"10", "18"})
  {
    SCOPED_TRACE(code);
    const std::string a = std::string("a") + code + ".png", b = std::string("b") + code + ".png";
    ASSERT_EQ(run(std::string("diabetes.kvx ") + code + " " + a), 0)
        << ScratchFolder::ReadFile(diabetes.Folder.Path("err.txt"));
    ASSERT_EQ(run(std::string("diabetes.kvx ") + code + " " + b), 0);
    const std::string first = ScratchFolder::ReadFile(diabetes.Folder.Path(a));
    EXPECT_GT(first.size(), 1000u);
    EXPECT_EQ(first, ScratchFolder::ReadFile(diabetes.Folder.Path(b)));
  }

  diabetes.Project.PlotXVariable[0] = '\0';
  ASSERT_EQ(diabetes.Project.SaveProjectFile(diabetes.Folder.Path("unplotted.kvx").c_str(), message,
                                             sizeof message),
            0);
  EXPECT_EQ(run("unplotted.kvx 18 c.png"), 1);
  EXPECT_EQ(ScratchFolder::ReadFile(diabetes.Folder.Path("c.png")), "");
  EXPECT_NE(ScratchFolder::ReadFile(diabetes.Folder.Path("err.txt")).find("Choose the variables"),
            std::string::npos);
}
#endif
