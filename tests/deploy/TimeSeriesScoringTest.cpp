// A single tree of a time series, end to end: built, its predictions and
// forecasts in the time-series table, the training file scored with forecast
// rows, the project saved and reopened, and the same report with one or
// four threads and with the disk data cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "deploy/InstallModelTypes.h"
#include "deploy/ScorePredictors.h"
#include "foundation/Config.h"
#include "models/gep/GepModels.h"
#include "models/neural/cascade/CascadeModel.h"
#include "models/neural/gmdh/GmdhModel.h"
#include "models/neural/common/NeuralModels.h"
#include "models/trees/core/TreeModels.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/ScoreStatistics.h"
#include "project/TimeSeries.h"

namespace
{

std::string ReadText(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The last field of every line after the header, as numbers ("?" missing).
std::vector<double> LastColumn(const std::string& text, int skipFromEnd)
{
  std::vector<double> values;
  std::stringstream lines(text);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line))
  {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, ','))
      fields.push_back(field);
    const std::string& value = fields[fields.size() - 1 - skipFromEnd];
    values.push_back(value == "?" ? DefaultMissingValueCode : std::stod(value));
  }
  return values;
}

// The report with its clock lines left out.
std::string ReportWithoutTimes(ProjectClass& project)
{
  char* text = project.GetReportText();
  std::stringstream lines(text ? text : "");
  free(text);
  std::string line, result;
  while (std::getline(lines, line))
    if (line.find("analysis at") == std::string::npos &&
        line.find("run time") == std::string::npos)
      result += line + "\n";
  return result;
}

struct TimeSeriesScoringTest : ::testing::Test
{
  std::string folder;

  void SetUp() override
  {
    InstallAllModelTypes();
    char pattern[] = "/tmp/kavex-ts-XXXXXX";
    folder = mkdtemp(pattern);
  }
  void TearDown() override
  {
    std::string command = "rm -rf '" + folder + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }
  std::string Write(const std::string& name, const std::string& text)
  {
    std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // A single-tree time-series project of the file's first column.
  int Build(ProjectClass& project, const std::string& data, int generate,
            const std::function<void(ProjectClass&)>& setup)
  {
    snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
    int result = project.LoadVariablesFromDataFile();
    if (result != RESULT_SUCCESS)
      return result;
    project.Variables->Role = ROLE_TARGET;
    project.Variables->GeneratedVariables = generate;
    project.ModelType = 1;
    project.TimeSeriesMode = 1;
    project.TimeSeriesValidateEnd = 1;
    project.TimeSeriesForecast = 1;
    project.ScoreForecastRows = 1;
    project.ScoreForecastRowCount = 12;
    project.ScoreOutputFlags = 1 | 4;
    setup(project);
    project.CreateTimeSeriesVariables(nullptr);
    result = project.ValidateProjectSettings(true);
    return result == RESULT_SUCCESS ? project.RunAnalysis() : result;
  }
  std::string Score(ProjectClass& project, const std::string& data, const char* name)
  {
    ScoreStatistics statistics;
    statistics.ModelType = 1;
    int rows = 0;
    std::string out = folder + "/" + name;
    EXPECT_EQ(project.ScoreDataFile(data.c_str(), out.c_str(), &rows, &statistics), RESULT_SUCCESS)
        << name;
    return ReadText(out);
  }
};

} // namespace

// AirPassengers: lags 1 to 12 and SMA, the last 12 rows validated, 12
// forecasts. Scoring the training file reproduces the fitted rows and the
// forecasts, also from the saved and reopened project.
TEST_F(TimeSeriesScoringTest, AirPassengersTreeScoresAsItPredicted)
{
  std::string data =
      Write("air.csv", ReadText(KAVEX_SOURCE_DIR "/examples/airpassengers.csv"));
  ProjectClass project;
  ASSERT_EQ(Build(project, data, GENERATE_LAG | GENERATE_SHORT_AVERAGE, [](ProjectClass&) {}),
            RESULT_SUCCESS);
  ASSERT_TRUE(project.SingleTree);
  ASSERT_EQ(project.TrendApplied, 2);
  ASSERT_EQ(project.TimeSeriesTableCount, 156);
  std::string scored = Score(project, data, "scored.csv");
  std::vector<double> predicted = LastColumn(scored, 1);
  ASSERT_EQ(predicted.size(), 156u);
  const double missing = project.MissingValueCode;
  for (int row = 0; row < 156; row++)
  {
    if (row >= 132 && row < 144)
      continue; // the held-out rows were predicted by recursion
    double expected = project.TimeSeriesTable[row].Predicted;
    ASSERT_NE(expected, missing) << row;
    EXPECT_NEAR(predicted[row], expected, 1e-9 * fabs(expected)) << "row " << row;
  }
  EXPECT_NE(scored.find("\n?,"), std::string::npos); // forecast rows have no target

  char message[400];
  std::string saved = folder + "/air.kvx";
  ASSERT_EQ(project.SaveProjectFile(saved.c_str(), message, sizeof(message)), RESULT_SUCCESS);
  ProjectClass reopened;
  ASSERT_EQ(reopened.OpenProject(saved.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(reopened.LargestLagInUse, project.LargestLagInUse);
  EXPECT_EQ(Score(reopened, data, "again.csv"), scored);
}

// One thread, four threads and the disk data cache write the same report.
TEST_F(TimeSeriesScoringTest, ReportDoesNotDependOnThreadsOrCache)
{
  std::string data =
      Write("air.csv", ReadText(KAVEX_SOURCE_DIR "/examples/airpassengers.csv"));
  const int savedThreads = GlobalConfig.MaxThreads;
  std::vector<std::string> reports;
  for (int variant = 0; variant < 3; variant++)
  {
    GlobalConfig.MaxThreads = variant == 1 ? 4 : 1;
    ProjectClass project;
    ASSERT_EQ(Build(project, data, GENERATE_LAG | GENERATE_SHORT_AVERAGE,
                    [variant](ProjectClass& p) { p.UseDiskDataCache = variant == 2; }),
              RESULT_SUCCESS);
    reports.push_back(ReportWithoutTimes(project));
  }
  GlobalConfig.MaxThreads = savedThreads;
  EXPECT_NE(reports[0].find("============  Time Series Statistics  ============"),
            std::string::npos);
  EXPECT_EQ(reports[1], reports[0]);
  EXPECT_EQ(reports[2], reports[0]);
}

// A lag-1 model of an alternating series forecasts by recursion: each step
// uses the step before as its lag. With first differences the forecasts
// are summed from the last actual value.
TEST_F(TimeSeriesScoringTest, RecursionUsesItsOwnPredictions)
{
  std::string text = "y\n";
  for (int row = 0; row < 40; row++)
    text += row % 2 ? "10\n" : "0\n";
  std::string data = Write("alt.csv", text);
  ProjectClass project;
  ASSERT_EQ(Build(project, data, GENERATE_LAG,
                  [](ProjectClass& p) {
                    p.TimeSeriesMaxLag = 1;
                    p.TimeSeriesTrendRemoval = 0;
                    p.TimeSeriesValidationCount = 6;
                    p.ScoreForecastRowCount = 4;
                    p.TimeSeriesForecastCount = 4;
                    p.TreeMinNodeToSplit = 2;
                    p.TreeMinRowsInNode = 1;
                  }),
            RESULT_SUCCESS);
  // Rows 34 to 39 from row 33 (10), then 40 to 43 from row 39 (10).
  for (int row = 34; row < 44; row++)
    EXPECT_NEAR(project.TimeSeriesTable[row].Predicted, row % 2 ? 10.0 : 0.0, 1e-9) << row;
  std::vector<double> scored = LastColumn(Score(project, data, "alt-scored.csv"), 1);
  ASSERT_EQ(scored.size(), 44u);
  for (int row = 40; row < 44; row++)
    EXPECT_NEAR(scored[row], row % 2 ? 10.0 : 0.0, 1e-9) << row;
}

// Settings the series cannot carry end the run with an error line.
TEST_F(TimeSeriesScoringTest, SettingsThatDoNotFitTheSeriesFail)
{
  std::string text = "y,x\n";
  for (int row = 0; row < 20; row++)
    text += std::to_string(row * row % 7) + "," + std::to_string(row) + "\n";
  std::string data = Write("short.csv", text);
  struct Case
  {
    const char* name;
    int generate;
    std::function<void(ProjectClass&)> setup;
    const char* line;
  } cases[] = {
      {"no generated predictors", 0, [](ProjectClass&) {},
       "You must create some lag, moving average or other types of generated variables to use as "
       "predictors."},
      {"validation count", GENERATE_LAG,
       [](ProjectClass& p) { p.TimeSeriesMaxLag = 2, p.TimeSeriesValidationCount = 20; },
       "The number of values used for validation (20) must be less than the number of data rows"},
      {"maximum lag", GENERATE_LAG, [](ProjectClass& p) { p.TimeSeriesMaxLag = 25; },
       "The maximum lag (25) must be less than the number of data rows (20)."},
      {"lag and validation", GENERATE_LAG,
       [](ProjectClass& p) { p.TimeSeriesMaxLag = 10, p.TimeSeriesValidationCount = 10; },
       "The 10 validation rows and the largest lag in use (10) need more than the 20 data rows."},
  };
  for (const Case& c : cases)
  {
    ProjectClass project;
    EXPECT_EQ(Build(project, data, c.generate,
                    [&](ProjectClass& p) {
                      p.Variables->Next->Role = ROLE_UNUSED;
                      c.setup(p);
                    }),
              RESULT_TIME_SERIES_SETTINGS)
        << c.name;
    char* report = project.GetReportText();
    EXPECT_NE(std::string(report ? report : "").find(c.line), std::string::npos)
        << c.name << "\n"
        << (report ? report : "");
    free(report);
  }
}

// Every other model type that forecasts a series, on a short seasonal series
// with lags 1 to 3 and no trend removal: the held-out end and the forecasts
// equal the model's own one-step predictions fed back as the lags of the
// next step, the report carries the series statistics, and scoring the
// training file reproduces the fitted rows and the forecasts, also from the
// saved and reopened project.
TEST_F(TimeSeriesScoringTest, EveryForecastingModelRecursesOnItsOwnPredictions)
{
  std::string text = "y\n";
  const int rows = 60;
  for (int t = 0; t < rows; t++)
  {
    char line[64];
    snprintf(line, sizeof(line), "%.6f\n",
             100 + 20 * sin(2 * M_PI * t / 12) + 6 * cos(2 * M_PI * t / 5) + (t * 37 % 11) * 0.3);
    text += line;
  }
  std::string data = Write("season.csv", text);
  struct Case
  {
    const char* name;
    int type;
    bool keptModelHoldsOut; // the kept model was built without the held-out end
    std::function<void(ProjectClass&)> setup;
  } cases[] = {
      {"cascade", MODEL_CASCADE, true,
       [](ProjectClass& p) {
         p.CascadeMaxNeurons = 3;
         p.CascadeCandidateNeurons = 4;
         p.CascadeCandidateEpochs = 40;
         p.CascadeOutputEpochs = 40;
         p.CascadeValidateGrowth = 0;
       }},
      {"GEP", MODEL_GEP, true,
       [](ProjectClass& p) {
         p.GepPopulationSize = 30;
         p.GepMaxGenerations = 30;
         p.GepGenerationsWithoutImprovement = 30;
         p.GepSimplifyGenerations = 10;
         p.GepSimplifyGenerationsWithoutImprovement = 10;
       }},
      {"GMDH", MODEL_GMDH, true, [](ProjectClass& p) { p.GmdhMaxLayers = 2; }},
      // The kept network has every row as a neuron; a network without the
      // held-out end predicts those rows.
      {"GRNN", MODEL_PNN_GRNN, false,
       [](ProjectClass& p) {
         p.PnnSigmaSearchSteps = 6;
         p.PnnMaxIterations = 5;
       }},
      {"function tree", MODEL_FUNCTION_TREE, true, [](ProjectClass&) {}},
      {"RBF", MODEL_RBF, true,
       [](ProjectClass& p) {
         p.RbfMaxNeurons = 8;
         p.RbfMaxGenerations = 3;
         p.RbfPopulationSize = 20;
       }},
  };
  const int held = 6, future = 5, lags = 3;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ProjectClass project;
    ASSERT_EQ(Build(project, data, GENERATE_LAG,
                    [&](ProjectClass& p) {
                      p.ModelType = c.type;
                      p.TimeSeriesMaxLag = lags;
                      p.TimeSeriesTrendRemoval = 0;
                      p.TimeSeriesStabilizeVariance = 0;
                      p.TimeSeriesValidationCount = held;
                      p.TimeSeriesForecastCount = future;
                      p.ScoreForecastRowCount = future;
                      c.setup(p);
                    }),
              RESULT_SUCCESS);
    ASSERT_NE(ModelObjectOfType(&project, c.type), nullptr);
    ASSERT_EQ(project.TimeSeriesTableCount, rows + future);
    std::string report = ReportWithoutTimes(project);
    EXPECT_NE(report.find("============  Time Series Statistics  ============"), std::string::npos);
    EXPECT_NE(report.find(" --- Validation Time Series Values ---"), std::string::npos);

    // The recursion by hand: lag k of a step is the value k steps back,
    // actual before the first step, predicted after it.
    std::vector<int> lagColumn(lags + 1, -1);
    for (VarClass* v = project.Variables; v; v = v->Next)
      if (v->IsGenerated && v->GeneratedKind == GENERATED_LAG)
        lagColumn[v->GeneratedSpan] = v->Column;
    project.PrepareNetworkForPrediction();
    for (int last : {rows - held - 1, rows - 1})
    {
      if (last < rows - 1 && !c.keptModelHoldsOut)
      {
        for (int i = last + 1; i < rows; i++)
          EXPECT_NE(project.TimeSeriesTable[i].Predicted, project.MissingValueCode) << i;
        continue;
      }
      std::vector<double> back; // back[k - 1]: k rows before the step
      for (int k = 1; k <= lags; k++)
        back.push_back(project.TimeSeriesTable[last + 1 - k].Actual);
      for (int i = last + 1; i < (last == rows - 1 ? rows + future : rows); i++)
      {
        std::vector<double> values(project.ColumnCount, project.MissingValueCode);
        values[project.TargetColumn] = back[0];
        for (int k = 1; k <= lags; k++)
          values[lagColumn[k]] = back[k - 1];
        double p = project.PredictFromValues(values.data(), nullptr);
        ASSERT_NE(p, project.MissingValueCode) << "row " << i;
        EXPECT_NEAR(project.TimeSeriesTable[i].Predicted, p, 1e-9 * fabs(p)) << "row " << i;
        back.insert(back.begin(), p);
        back.pop_back();
      }
    }
    project.FreeNetworkWorkBuffers();
    // A model that predicts one constant would make the recursion trivial.
    double low = 1e300, high = -1e300;
    for (int i = rows; i < rows + future; i++)
      low = std::min(low, project.TimeSeriesTable[i].Predicted),
      high = std::max(high, project.TimeSeriesTable[i].Predicted);
    EXPECT_GT(high - low, 0.1);

    std::string scored = Score(project, data, "scored.csv");
    std::vector<double> predicted = LastColumn(scored, 1);
    ASSERT_EQ(predicted.size(), static_cast<size_t>(rows + future));
    for (int row = 0; row < rows + future; row++)
    {
      if (row >= rows - held && row < rows)
        continue; // one-step predictions in scoring, recursive in the table
      double expected = project.TimeSeriesTable[row].Predicted;
      if (expected == project.MissingValueCode)
        EXPECT_EQ(predicted[row], expected) << "row " << row;
      else
        EXPECT_NEAR(predicted[row], expected, 1e-9 * fabs(expected)) << "row " << row;
    }
    char message[400];
    std::string saved = folder + "/season.kvx";
    ASSERT_EQ(project.SaveProjectFile(saved.c_str(), message, sizeof(message)), RESULT_SUCCESS);
    ProjectClass reopened;
    ASSERT_EQ(reopened.OpenProject(saved.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(Score(reopened, data, "again.csv"), scored);
  }
}
