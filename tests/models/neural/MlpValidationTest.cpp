// Validation of the perceptron: leave-one-out against one fold per row on
// any thread count, its progress shown by the waiting thread, and a time
// series validated by its last rows forecasting them by recursion.
#include "NeuralTestSupport.h"

#include <algorithm>

#include "foundation/BitSet.h"
#include "platform/MessagePump.h"
#include "project/StatusClass.h"
#include "project/TimeSeries.h"

namespace
{

// Every sixth row of iris (25 rows), species the target.
std::string SmallIris(ScratchFolder& folder)
{
  std::istringstream lines(ReadTextFile(ExampleFile("iris.csv")));
  std::string line, text;
  for (int i = 0; std::getline(lines, line); i++)
    if (i == 0 || i % 6 == 1)
      text += line + "\n";
  ScratchFolder plain;
  std::string path = plain.Path("iris25.csv");
  std::ofstream(path, std::ios::binary) << text;
  return MarkedCopy(folder, path, {{"species", "{T,CAT}"}});
}

// The first 20 rows of the GRNN fixture (marked), progression the target.
std::string SmallDiabetes(ScratchFolder& folder)
{
  std::istringstream lines(ReadTextFile(NeuralFixture("grnn_small.csv")));
  std::string line, text;
  for (int i = 0; i <= 20 && std::getline(lines, line); i++)
    text += line + "\n";
  std::string path = folder.Path("diabetes20.csv");
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Networks of 20-odd rows train on all of them (the overfitting hold-out
// needs more than four rows on each side).
void WithoutOverfitHoldout(ProjectClass& p)
{
  p.MlpDetectOverfitting = 0;
}

struct ValidationArrays
{
  BitSet Validated;
  std::vector<double> Predictions, Probabilities;
  explicit ValidationArrays(int rows) : Predictions(rows, 0.0), Probabilities(rows, 0.0) {}
};

// What the waiting thread showed during a run: every stage and activity
// line the window pump saw, and the lines written from other threads.
ProjectClass* ShownProject = nullptr;
std::vector<std::string> ShownStages, ShownActivities;
int ForeignWrites = 0;

int RecordShownLines()
{
  StatusClass* status = ShownProject ? ShownProject->Status : nullptr;
  if (!status)
    return 1;
  if (ShownStages.empty() || ShownStages.back() != status->StageLine)
    ShownStages.push_back(status->StageLine);
  if (ShownActivities.empty() || ShownActivities.back() != status->ActivityLine)
    ShownActivities.push_back(status->ActivityLine);
  return 1;
}

void CountForeignWrites(StatusClass* status)
{
  ForeignWrites += static_cast<int>(status->ForeignLineWrites.load());
  delete status;
}

bool AnyLineMatches(const std::vector<std::string>& lines, const std::string& pattern)
{
  const std::regex re(pattern);
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return std::regex_match(line, re); });
}

// Records the lines of one run on this thread; the tear-down unregisters
// and puts back the thread setting a run may change.
class MlpValidationRun : public testing::Test
{
protected:
  void SetUp() override
  {
    ShownStages.clear();
    ShownActivities.clear();
    ForeignWrites = 0;
    SavedThreads = GlobalConfig.MaxThreads;
    SetUiPumpThread(RecordShownLines);
  }
  void TearDown() override
  {
    SetUiPumpThread(nullptr);
    ShownProject = nullptr;
    GlobalConfig.MaxThreads = SavedThreads;
  }
  int SavedThreads = 0;
};

} // namespace

// Leave-one-out predicts each row with a network of the other rows: the
// same predictions, probabilities and validated rows as cross-validation
// with one fold per row, on one thread and on eight.
TEST(MlpValidation, LeaveOneOutEqualsOneFoldPerRowOnAnyThreadCount)
{
  ScratchFolder folder;
  const std::string files[] = {SmallIris(folder), SmallDiabetes(folder)};
  for (const std::string& data : files)
  {
    SCOPED_TRACE(data);
    ProjectClass project;
    ASSERT_EQ(RunPerceptron(project, data, 1, WithoutOverfitHoldout), RESULT_SUCCESS);
    ASSERT_NE(project.Network, nullptr);
    BitSet rows(project.RunRowsCopy);
    const int n = rows.CountSetBits(0, -1);
    ASSERT_GE(n, 20);
    const int h1 = project.Network->hidden1Count;
    double* probabilities = nullptr;
    ValidationArrays folds(project.RowCount);
    project.ThreadCount = 1;
    if (project.TargetIsCategorical)
      probabilities = folds.Probabilities.data();
    EXPECT_TRUE(CrossValidateNetwork(&project, "", 1, &rows, &folds.Validated, nullptr, nullptr,
                                     h1, 0, folds.Predictions.data(), probabilities, n, nullptr, 0));
    EXPECT_EQ(folds.Validated.CountSetBits(0, -1), n);
    for (int threads : {1, 8})
    {
      SCOPED_TRACE(threads);
      project.ThreadCount = threads;
      ValidationArrays loo(project.RowCount);
      EXPECT_TRUE(LeaveOneOutNetwork(&project, "", 1, &rows, &loo.Validated, h1, 0,
                                     loo.Predictions.data(),
                                     probabilities ? loo.Probabilities.data() : nullptr));
      EXPECT_TRUE(loo.Validated == folds.Validated);
      EXPECT_EQ(loo.Predictions, folds.Predictions);
      EXPECT_EQ(loo.Probabilities, folds.Probabilities);
    }
  }
}

// A row whose left-out network cannot be built (the other rows all have
// one target value) stays unpredicted and out of the validated rows; the
// run reports the failure, the other rows are predicted.
TEST(MlpValidation, LeaveOneOutRowWithoutNetworkStaysUnpredicted)
{
  ScratchFolder folder;
  std::string path = folder.Path("one-off.csv");
  std::ofstream(path, std::ios::binary) << "y{T},x{P}\n1,1\n1,2\n1,3\n1,4\n1,5\n2,6\n";
  ProjectClass project;
  ASSERT_EQ(RunPerceptron(project, path, 1, WithoutOverfitHoldout), RESULT_SUCCESS);
  ASSERT_NE(project.Network, nullptr);
  BitSet rows(project.RunRowsCopy);
  ASSERT_EQ(rows.CountSetBits(0, -1), 6);
  for (int threads : {1, 8})
  {
    project.ThreadCount = threads;
    ValidationArrays loo(project.RowCount);
    EXPECT_FALSE(LeaveOneOutNetwork(&project, "", 1, &rows, &loo.Validated, 3, 0,
                                    loo.Predictions.data(), nullptr));
    EXPECT_EQ(loo.Validated.CountSetBits(0, -1), 5);
    EXPECT_FALSE(loo.Validated.TestBit(5));
    EXPECT_EQ(loo.Predictions[5], project.MissingValueCode);
    for (int r = 0; r < 5; r++)
      EXPECT_NE(loo.Predictions[r], project.MissingValueCode) << r;
    // The row routine alone: the network of the five equal rows fails.
    BitSet others(rows);
    others.ClearRange(5, 5);
    EXPECT_FALSE(NeuralLeaveOneOutRow(&project, "", 1, &others, 5, 3, 0, loo.Predictions.data(),
                                      nullptr));
    EXPECT_EQ(others.CountSetBits(0, -1), 5); // the caller's rows stay
  }
}

// A build validated by leave-one-out shows its own progress, set by the
// thread that waits for the workers, and not the cross-validation folds.
TEST_F(MlpValidationRun, LeaveOneOutBuildShowsItsProgress)
{
  ScratchFolder folder;
  std::string data = SmallIris(folder);
  ProjectClass project;
  ShownProject = &project;
  project.SetDestroyStatusHook(CountForeignWrites);
  ASSERT_EQ(RunPerceptron(project, data, 4,
                          [](ProjectClass& p) {
                            WithoutOverfitHoldout(p);
                            p.MlpValidationMethod = 5;
                          }),
            RESULT_SUCCESS);
  EXPECT_TRUE(AnyLineMatches(ShownStages, "Leave-one-out validation 100\\.0%"));
  EXPECT_TRUE(AnyLineMatches(ShownActivities, "Computing predicted value for row [0-9]+"));
  EXPECT_FALSE(AnyLineMatches(ShownStages, ".*(Cross-validating|cross-validation fold).*"));
  EXPECT_EQ(ForeignWrites, 0);
  EXPECT_EQ(project.ValidationRows.CountSetBits(0, -1), 25);
  EXPECT_NE(StableReport(project).find("---  Validation Data  ---"), std::string::npos);
}

namespace
{

// AirPassengers as a series of lags 1 and 2, raw (no trend removal, no
// variance stabilising), the last 6 rows validated and 3 rows forecast; a
// perceptron of 3 hidden neurons.
int BuildSeriesPerceptron(ProjectClass& project, ScratchFolder& folder)
{
  InstallAllModelTypes();
  GlobalConfig.MaxThreads = 1;
  std::string data = folder.Path("air.csv");
  std::ofstream(data, std::ios::binary) << ReadTextFile(ExampleFile("airpassengers.csv"));
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
  int result = project.LoadVariablesFromDataFile();
  if (result != RESULT_SUCCESS)
    return result;
  project.Variables->Role = ROLE_TARGET;
  project.Variables->GeneratedVariables = GENERATE_LAG;
  project.ModelType = MODEL_MLP;
  project.TimeSeriesMode = 1;
  project.TimeSeriesMaxLag = 2;
  project.TimeSeriesTrendRemoval = 0;
  project.TimeSeriesStabilizeVariance = 0;
  project.TimeSeriesValidateEnd = 1;
  project.TimeSeriesValidationCount = 6;
  project.TimeSeriesForecast = 1;
  project.TimeSeriesForecastCount = 3;
  project.TimeSeriesPrintValidation = 1;
  QuickPerceptron(project);
  project.CreateTimeSeriesVariables(nullptr);
  result = project.ValidateProjectSettings(true);
  return result == RESULT_SUCCESS ? project.RunAnalysis() : result;
}

// The network's weights as the fixture lists them: one line per hidden
// neuron ("hidden" and its input weights, bias last), then the output
// neuron ("output", the same).
std::string SeriesNetworkWeights(const NetworkModel& net)
{
  std::string text;
  char number[40];
  const int I = net.inputCount, H = net.hidden1Count;
  for (int j = 0; j <= H; j++)
  {
    const bool output = j == H;
    const double* run = output ? net.weights + net.outputOffset
                               : net.weights + net.hidden1Offset + static_cast<size_t>(j) * (I + 1);
    text += output ? "output" : "hidden";
    for (int i = 0; i <= (output ? H : I); i++)
    {
      snprintf(number, sizeof(number), " %.17g", run[i]);
      text += number;
    }
    text += "\n";
  }
  return text;
}

} // namespace

// A series validated by its last rows: a network of the rows before them
// forecasts the held-out periods by recursion, each forecast feeding the
// lags of the next, standing in for the project's network meanwhile, and
// the report shows those forecasts. The figures are numpy's recursion over
// the network's weights (fixtures/mlp_series_forecast.py).
TEST_F(MlpValidationRun, TimeSeriesHoldoutForecastsTheHeldOutPeriods)
{
  ScratchFolder folder;
  ProjectClass project;
  ShownProject = &project;
  ASSERT_EQ(BuildSeriesPerceptron(project, folder), RESULT_SUCCESS);
  ASSERT_NE(project.Network, nullptr);
  const NetworkModel& net = *project.Network;
  ASSERT_EQ(net.inputCount, 2);
  ASSERT_EQ(net.hidden1Count, 3);
  ASSERT_EQ(net.hiddenLayers, 1);
  if (getenv("KAVEX_PRINT_SERIES_WEIGHTS"))
    printf("%s", SeriesNetworkWeights(net).c_str());
  // The network numpy recursed over is this one.
  const auto hidden = ReferenceFileLines(NeuralFixture("mlp_series_weights.txt"), "hidden");
  const auto output = ReferenceFileLines(NeuralFixture("mlp_series_weights.txt"), "output");
  ASSERT_EQ(hidden.size(), 3u);
  ASSERT_EQ(output.size(), 1u);
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++)
      EXPECT_NEAR(net.weights[net.hidden1Offset + j * 3 + i], hidden[j][i], 1e-12) << j << " " << i;
  for (int j = 0; j < 4; j++)
    EXPECT_NEAR(net.weights[net.outputOffset + j], output[0][j], 1e-12) << j;

  // Rows 139 to 144 (held out) and the 3 forecast rows after the series.
  const auto forecasts = ReferenceFileLines(NeuralFixture("mlp_series_forecast.txt"), "row");
  ASSERT_EQ(forecasts.size(), 9u);
  ASSERT_EQ(project.TimeSeriesTableCount, 147);
  for (const auto& f : forecasts)
  {
    const int row = static_cast<int>(f[0]);
    EXPECT_NEAR(project.TimeSeriesTable[row].Predicted, f[1], 1e-9 * fabs(f[1])) << "row " << row;
  }
  EXPECT_TRUE(AnyLineMatches(ShownStages, "Validating using hold-out validation rows"));
  const std::string report = StableReport(project);
  const size_t values = report.find(" --- Validation Time Series Values ---");
  ASSERT_NE(values, std::string::npos) << report;
  char line[80];
  snprintf(line, sizeof(line), "  139  %.0f", project.TimeSeriesTable[138].Actual);
  EXPECT_NE(report.find(line, values), std::string::npos) << report.substr(values);

  // Alone, with no network in the project: the held-out periods are
  // forecast again by the routine's own network, the forecasts after the
  // series stay, and the project is left without a network as it was.
  std::vector<double> after;
  for (int row = 138; row < 147; row++)
  {
    if (row < 144)
      project.TimeSeriesTable[row].Predicted = project.MissingValueCode;
    else
      after.push_back(project.TimeSeriesTable[row].Predicted);
  }
  NetworkModel* kept = project.Network;
  project.Network = nullptr;
  BitSet rows(project.RunRowsCopy);
  rows.OrWith(project.ValidationRows);
  ValidateNetworkTimeSeriesHoldout(&project, "", 1, &rows, 3, 0);
  EXPECT_EQ(project.Network, nullptr);
  project.Network = kept;
  for (const auto& f : forecasts)
  {
    const int row = static_cast<int>(f[0]);
    if (row < 144)
      EXPECT_NEAR(project.TimeSeriesTable[row].Predicted, f[1], 1e-9 * fabs(f[1])) << row;
    else
      EXPECT_EQ(project.TimeSeriesTable[row].Predicted, after[row - 144]) << row;
  }
}
