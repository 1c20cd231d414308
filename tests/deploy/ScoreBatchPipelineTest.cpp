// Scoring in batches with a model that predicts on several threads: the
// calling thread reads and writes while the helpers predict. With batches
// made small, a file of many batches scores to the bytes, row count and
// statistics that record-by-record scoring gives, on 1 and 8 threads; the
// records only the calling thread may predict are predicted there, in file
// order; a write that fails midway and a Cancel midway end the run as they
// do record by record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ScoreTestSupport.h"
#include "deploy/ScoreBatchPipeline.h"
#include "deploy/ScoreInterfaces.h"
#include "foundation/Config.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/ScoreStatistics.h"

namespace
{
const int TestModel = 14; // the model type the fake predictors stand in for

std::string ReadWholeFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The model: category 1 when x > 10, else 0, with the probability of
// category 1 min(x / 20, 1); the value itself for a continuous target.
void PredictModel(ProjectClass* project, const double* values, double* probabilities,
                  ScorePrediction* out)
{
  const double x = values[0], missing = project->MissingValueCode;
  out->Value = missing;
  if (x == missing)
    return;
  if (!project->TargetIsCategorical)
  {
    out->Value = x * 0.5 + 1;
    return;
  }
  out->Value = x > 10 ? 1 : 0;
  if (probabilities)
  {
    probabilities[1] = x / 20 < 1 ? x / 20 : 1;
    probabilities[0] = 1 - probabilities[1];
  }
}

std::thread::id CallingThread;             // the thread that scores
std::mutex MainRecordsLock;
std::vector<double> MainRecords;           // x of the records predicted on the calling thread
std::atomic<int> WrongThreadCalls{0};      // onMainThread calls off the calling thread
std::atomic<int> SleepFirstCall{0};        // milliseconds the first call sleeps (then 0)

// The same model through the parallel interface; a record whose x is a
// multiple of 7 is left to the calling thread.
class FakeParallelPredictor : public ParallelScorePredictor
{
public:
  explicit FakeParallelPredictor(ProjectClass* project) : Project(project) {}
  void PredictRecords(const double* values, size_t stride, int count, double*, double* probabilities,
                      size_t shareStride, ScorePrediction* predictions, char* done,
                      bool onMainThread) const override
  {
    if (int pause = SleepFirstCall.exchange(0))
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    for (int i = 0; i < count; i++)
    {
      const double* row = values + i * stride;
      const bool mainOnly = row[0] != Project->MissingValueCode && static_cast<long>(row[0]) % 7 == 0;
      done[i] = !mainOnly || onMainThread;
      if (!done[i])
        continue;
      if (onMainThread)
      {
        if (std::this_thread::get_id() != CallingThread)
          WrongThreadCalls++;
        std::lock_guard<std::mutex> hold(MainRecordsLock);
        MainRecords.push_back(row[0]);
      }
      predictions[i] = {Project->MissingValueCode, -1, -1};
      PredictModel(Project, row, probabilities ? probabilities + i * shareStride : nullptr,
                   &predictions[i]);
    }
  }
  size_t WorkSize(int count) const override { return static_cast<size_t>(count); }

private:
  ProjectClass* Project;
};

ParallelScorePredictor* MakeFake(ProjectClass* project) { return new FakeParallelPredictor(project); }

int PopupChecks = 0;
std::string LastPopupText;
bool CancelAtThirdCheck() { return ++PopupChecks >= 3; }
void KeepPopupText(const char* text) { LastPopupText = text; }

struct ScoreBatchPipelineTest : ::testing::Test
{
  std::string folder;
  int savedThreads = 0; // the thread setting before the test

  void SetUp() override
  {
    char pattern[] = "/tmp/kavex-batches-XXXXXX";
    folder = mkdtemp(pattern);
    CallingThread = std::this_thread::get_id();
    savedThreads = GlobalConfig.MaxThreads;
    // Many batches of a few slices each.
    SetScoreBatchSize(512, 64);
  }
  void TearDown() override
  {
    SetScoreBatchSize(0, 0);
    SetScorePredictor(TestModel, nullptr);
    SetParallelScorePredictor(TestModel, nullptr);
    GlobalConfig.MaxThreads = savedThreads;
    std::string command = "rm -rf '" + folder + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }

  // x (predictor), a long text column, and the target (lo/hi or a value).
  void MakeProject(ProjectClass& project, bool categorical)
  {
    AppendScoreVariable(project, "x", ROLE_PREDICTOR, 0);
    VarClass* note = AppendScoreVariable(project, "note", ROLE_UNUSED, 1);
    note->IsCategorical = note->IsCharacter = true;
    VarClass* y = AppendScoreVariable(project, "y", ROLE_TARGET, 2);
    project.TargetVariable = y;
    project.TargetColumn = 2;
    project.TargetIsCategorical = categorical;
    if (categorical)
    {
      y->IsCategorical = y->IsCharacter = true;
      ASSERT_EQ(y->AddCategory(-1, "lo", 2), 0);
      ASSERT_EQ(y->AddCategory(-1, "hi", 2), 1);
      project.TargetCategoryCount = 2;
    }
    project.ModelType = TestModel;
    project.ScoreOutputFlags = categorical ? 1 | 4 | 16 | 32 : 1 | 2 | 4;
    SetScorePredictor(TestModel, PredictModel);
  }

  // rows records; every 9th x is missing.
  std::string MakeInput(const ProjectClass& project, int rows)
  {
    std::string text = "x,note,y\n";
    for (int i = 0; i < rows; i++)
    {
      char line[200];
      const double x = (i * 37 % 211) * 0.25;
      snprintf(line, sizeof(line), "%s,record number %d of the scored file,%s\n",
               i % 9 == 4 ? "" : std::to_string(x).c_str(), i,
               project.TargetIsCategorical ? (i % 3 ? "hi" : "lo") : std::to_string(i % 17).c_str());
      text += line;
    }
    std::string path = folder + "/in.csv";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Scores input into output with threads threads (0: record by record,
  // without the parallel predictor).
  int Score(ProjectClass& project, int threads, const std::string& input, const std::string& output, int* rows,
            ScoreStatistics* statistics)
  {
    SetParallelScorePredictor(TestModel, threads > 0 ? MakeFake : nullptr);
    GlobalConfig.MaxThreads = threads > 0 ? threads : 1;
    if (project.TargetIsCategorical)
    {
      EXPECT_TRUE(statistics->PrepareClassification(2, 1));
      statistics->IsClassification = 1;
    }
    MainRecords.clear();
    WrongThreadCalls = 0;
    return project.ScoreDataFile(input.c_str(), output.c_str(), rows, statistics);
  }
};

// The x values, in file order, of the records the fake leaves to the
// calling thread.
std::vector<double> MainOnlyRecords(int rows)
{
  std::vector<double> expected;
  for (int i = 0; i < rows; i++)
  {
    const double x = (i * 37 % 211) * 0.25;
    if (i % 9 != 4 && static_cast<long>(x) % 7 == 0)
      expected.push_back(x);
  }
  return expected;
}
} // namespace

TEST_F(ScoreBatchPipelineTest, ManyBatchesScoreAsRecordByRecordOnOneAndEightThreads)
{
  for (bool categorical : {true, false})
  {
    SCOPED_TRACE(categorical ? "categorical" : "continuous");
    ProjectClass project;
    MakeProject(project, categorical);
    const int rows = 5000; // about 10 full batches after the small first ones
    std::string input = MakeInput(project, rows);
    ScoreStatistics alone;
    int aloneRows = 0;
    ASSERT_EQ(Score(project, 0, input, folder + "/alone.csv", &aloneRows, &alone), RESULT_SUCCESS);
    const std::string expected = ReadWholeFile(folder + "/alone.csv");
    ASSERT_EQ(aloneRows, rows);
    ASSERT_GT(expected.size(), rows * 20u);
    for (int threads : {1, 8})
    {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      ScoreStatistics statistics;
      int scored = 0;
      ASSERT_EQ(Score(project, threads, input, folder + "/batches.csv", &scored, &statistics), RESULT_SUCCESS);
      EXPECT_EQ(ReadWholeFile(folder + "/batches.csv"), expected);
      EXPECT_EQ(scored, rows);
      // The statistics take the rows in the same order, so even the sums
      // agree to the bit.
      EXPECT_EQ(statistics.RowsScored, alone.RowsScored);
      EXPECT_EQ(statistics.SumSquaredResidual, alone.SumSquaredResidual);
      EXPECT_EQ(statistics.SumPredicted, alone.SumPredicted);
      EXPECT_EQ(WrongThreadCalls.load(), 0);
      std::lock_guard<std::mutex> hold(MainRecordsLock);
      EXPECT_EQ(MainRecords, MainOnlyRecords(rows));
    }
  }
}

// A full disk midway: the run fails with the write's own code after the
// same rows as record by record, whatever the thread count.
TEST_F(ScoreBatchPipelineTest, AWriteFailingMidwayStopsTheRunAtTheSameRow)
{
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  ProjectClass project;
  MakeProject(project, false);
  // A device's write buffer is small: tiny batches, so it fills after
  // several of them and long before the end.
  SetScoreBatchSize(8, 2);
  const int rows = 2000;
  std::string input = MakeInput(project, rows);
  ScoreStatistics alone;
  int aloneRows = 0;
  ASSERT_EQ(Score(project, 0, input, "/dev/full", &aloneRows, &alone), RESULT_SCORE_WRITE_FAILED);
  ASSERT_GT(aloneRows, 4 * 8);
  ASSERT_LT(aloneRows, rows / 2);
  for (int threads : {1, 8})
  {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ScoreStatistics statistics;
    int scored = 0;
    EXPECT_EQ(Score(project, threads, input, "/dev/full", &scored, &statistics), RESULT_SCORE_WRITE_FAILED);
    EXPECT_EQ(scored, aloneRows);
    EXPECT_EQ(statistics.RowsScored, alone.RowsScored);
  }
}

// Cancel in the progress window midway (it is asked once the run has
// taken a second): the run ends as aborted, the rows scored are those read
// before the stop, and the earlier scored file stays as it was.
TEST_F(ScoreBatchPipelineTest, ACancelMidwayEndsTheRunAndKeepsTheEarlierFile)
{
  ProjectClass project;
  MakeProject(project, true);
  const int rows = 20000;
  std::string input = MakeInput(project, rows);
  const std::string output = folder + "/out.csv";
  for (int threads : {1, 8})
  {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    std::ofstream(output, std::ios::binary) << "earlier\n";
    PopupChecks = 0;
    LastPopupText.clear();
    // The prediction of the first batch outlasts the second after which
    // Cancel is asked.
    SleepFirstCall = 1100;
    project.SetPopupHooks(nullptr, KeepPopupText, nullptr, CancelAtThirdCheck, nullptr);
    ScoreStatistics statistics;
    int scored = 0;
    const int result = Score(project, threads, input, output, &scored, &statistics);
    project.SetPopupHooks(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(result, RESULT_ABORTED);
    EXPECT_EQ(ReadWholeFile(output), "earlier\n");
    // The last text shown named the records read when Cancel was seen:
    // they, and no more, went through the model.
    const std::string shown = "Data records read: ";
    ASSERT_EQ(LastPopupText.rfind(shown, 0), 0u) << LastPopupText;
    std::string count = LastPopupText.substr(shown.size());
    count.erase(std::remove(count.begin(), count.end(), ','), count.end());
    EXPECT_EQ(scored, std::stoi(count));
    EXPECT_EQ(statistics.RowsScored, scored);
    EXPECT_LT(scored, rows);
  }
}
