// The TreeBoost cross-validation folds on worker threads: on one thread
// and on eight, every figure the folds leave (the summed statistics, the
// shortest fold series, the validation predictions and probabilities, the
// confusion matrix and the per-fold importances) is bit for bit the one of
// the folds run one after another, for a regression, a two-category and a
// three-category target (scikit-learn's diabetes, breast cancer and wine
// data, see fixtures/treeboost/README.md); a requested stop keeps the
// workers from claiming a fold.
#include "BoostTestSupport.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "foundation/AllocationFailure.h"
#include "models/trees/boost/BoostDriver.h"
#include "models/trees/boost/BoostFolds.h"
#include "models/trees/boost/TreeBoostSeries.h"
#include "project/CrossValidationFolds.h"
#include "project/ResultTables.h"
#include "project/StatusClass.h"
#include "project/VarClass.h"

using namespace boosttest;

namespace
{

uint64_t Bits(double value)
{
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Everything a cross-validation's folds leave behind, doubles as their bits.
struct FoldFigures
{
  int Failure = -1;
  int TreeCount = -1;
  std::vector<uint64_t> Stats;
  std::vector<int> ValidationRows;
  std::vector<uint64_t> Predictions;
  std::vector<uint64_t> Probabilities;
  std::vector<uint64_t> Confusion; // cells, then the total weight
  int Tally = -1;
  std::vector<uint64_t> Importance; // each variable's fold slots in turn

  bool operator==(const FoldFigures& o) const
  {
    return Failure == o.Failure && TreeCount == o.TreeCount && Stats == o.Stats &&
           ValidationRows == o.ValidationRows && Predictions == o.Predictions &&
           Probabilities == o.Probabilities && Confusion == o.Confusion && Tally == o.Tally &&
           Importance == o.Importance;
  }
};

typedef int (*FoldRunner)(ProjectClass*, const BoostRunSettings&, int, TreeBoostSeries*,
                          const BitSet&, CrossValidationFold*, int);

// The settings of the analyses in TreeBoostAnalysisTest, with ten folds so
// that eight threads have a fold each and more to claim.
void FoldSettings(ProjectClass& project)
{
  project.BoostMaxTrees = 40;
  project.BoostAutoShrink = false;
  project.BoostShrinkFactor = 0.1;
  project.BoostTreeDepth = 3;
  project.BoostValidationMethod = 2;
  project.BoostCvFolds = 10;
  project.BoostCvImportance = true;
  project.BoostMinNodeToSplit = 10;
  project.TreeMinRowsInNode = 5;
}

// Builds the model of a fixture (the data, the rows and the main series
// the folds need), on one thread.
void BuildModel(ProjectClass& project, Folder& folder, const char* data, bool categorical)
{
  FoldSettings(project);
  const std::string path =
      MarkedCopy(folder, FixturePath(std::string(data) + ".csv"), categorical, "data.csv");
  ASSERT_EQ(RunBoost(project, path, 1), RESULT_SUCCESS);
  ASSERT_NE(project.BoostSeries, nullptr);
  ASSERT_GT(project.BoostSeries->TreeCount, 0);
}

BoostRunSettings FoldRunSettings(ProjectClass& project)
{
  int predictors = 0;
  for (VarClass* v = project.Variables; v; v = v->Next)
    predictors += v->IsPredictor() ? 1 : 0;
  return BoostRunSettings{predictors, 0.1, nullptr, true};
}

// Runs the folds of the built model with the runner on `threads` threads.
FoldFigures RunFolds(ProjectClass& project, FoldRunner runner, int threads)
{
  project.ThreadCount = threads;
  TreeBoostSeries* main = project.BoostSeries;
  const BoostRunSettings settings = FoldRunSettings(project);
  const int limit = main->TreeCount;
  if (project.ValidationConfusion)
    project.ValidationConfusion->Clear(0);
  int count = 0;
  CrossValidationFold* folds =
      StartBoostFolds(&project, settings, &project.RunRowsCopy, main, 10, limit, &count);
  FoldFigures f;
  EXPECT_EQ(count, 10);
  f.Failure = runner(&project, settings, count, main, project.RunRowsCopy, folds, limit);
  FreeCrossValidationFolds(folds, count);
  f.TreeCount = main->CvTreeCount;
  for (int t = 0; t <= limit; t++)
    for (double value : main->CvStats[t].Value)
      f.Stats.push_back(Bits(value));
  for (int row = 0; row < project.RowCount; row++)
  {
    if (project.ValidationRows.TestBit(row))
      f.ValidationRows.push_back(row);
    f.Predictions.push_back(Bits(project.ValidationPredictions[row]));
    f.Probabilities.push_back(Bits(project.ValidationProbabilities[row]));
  }
  if (const ConfusionMatrix* m = project.ValidationConfusion)
  {
    for (int i = 0; i < m->size * m->size; i++)
      f.Confusion.push_back(Bits(m->cells[i]));
    f.Confusion.push_back(Bits(m->totalWeight));
    f.Tally = m->tallyCount;
  }
  for (VarClass* v = project.Variables; v; v = v->Next)
    for (int e = 0; v->FoldImportances && e < v->FoldCount; e++)
      f.Importance.push_back(Bits(v->FoldImportances[e]));
  return f;
}

struct TargetCase
{
  const char* Data;
  bool Categorical;
  int Categories; // target categories (0 for a regression)
};

const TargetCase TargetCases[] = {
    {"diabetes", false, 0},
    {"breast_cancer", true, 2},
    {"wine", true, 3},
};

// Builds the model of a fixture on one thread for each case; puts the
// thread setting back and takes the test's status out of the project.
class BoostFoldThreads : public ::testing::Test
{
protected:
  void TearDown() override
  {
    if (Project)
      Project->Status = nullptr;
    GlobalConfig.MaxThreads = SavedThreads;
  }
  // A new project with the model of the case; false when it failed.
  bool Build(const TargetCase& c)
  {
    Project.reset(new ProjectClass);
    BuildModel(*Project, Data, c.Data, c.Categorical);
    return !HasFatalFailure();
  }

  const int SavedThreads = GlobalConfig.MaxThreads;
  Folder Data;
  std::unique_ptr<ProjectClass> Project;
};

} // namespace

TEST_F(BoostFoldThreads, OneAndEightThreadsGiveTheFiguresOfTheFoldsInTurn)
{
  for (const TargetCase& c : TargetCases)
  {
    SCOPED_TRACE(c.Data);
    if (!Build(c))
      return;
    ProjectClass& project = *Project;
    ASSERT_EQ(project.TargetCategoryCount, c.Categories);
    const FoldFigures inTurn = RunFolds(project, RunBoostFolds, 1);
    // The folds did their work: every row validated, figures summed, each
    // fold's importance made.
    EXPECT_EQ(inTurn.Failure, RESULT_SUCCESS);
    EXPECT_EQ(static_cast<int>(inTurn.ValidationRows.size()),
              project.RunRowsCopy.CountSetBits(0, -1));
    EXPECT_GT(inTurn.TreeCount, 0);
    const int figure = c.Categorical ? STAT_COST : STAT_MAE;
    EXPECT_GT(project.BoostSeries->CvStats[1].Value[figure], 0.0);
    if (c.Categorical)
    {
      EXPECT_EQ(inTurn.Tally, 10);
    }
    size_t slots = 0;
    for (VarClass* v = project.Variables; v; v = v->Next)
      slots += v->IsPredictor() ? 10 : 0;
    EXPECT_GE(inTurn.Importance.size(), slots);
    for (int threads : {1, 8})
    {
      SCOPED_TRACE(threads);
      const FoldFigures threaded = RunFolds(project, RunBoostFoldsThreaded, threads);
      EXPECT_TRUE(threaded == inTurn);
      EXPECT_EQ(threaded.Stats, inTurn.Stats);
      EXPECT_EQ(threaded.Predictions, inTurn.Predictions);
      EXPECT_EQ(threaded.Importance, inTurn.Importance);
    }
  }
}

TEST_F(BoostFoldThreads, RequestedStopLeavesEveryFoldUnclaimed)
{
  if (!Build(TargetCases[2]))
    return;
  // A run whose stop is already requested: no worker claims a fold, so no
  // fold adds anything and every row stays unvalidated.
  StatusClass stopped;
  stopped.RequestStop();
  Project->Status = &stopped;
  for (int threads : {1, 8})
  {
    SCOPED_TRACE(threads);
    const FoldFigures f = RunFolds(*Project, RunBoostFoldsThreaded, threads);
    EXPECT_EQ(f.Failure, RESULT_SUCCESS);
    EXPECT_TRUE(f.ValidationRows.empty());
    EXPECT_EQ(f.Tally, 0);
    for (uint64_t bits : f.Stats)
      EXPECT_EQ(bits, Bits(0.0));
    EXPECT_EQ(f.TreeCount, Project->BoostSeries->TreeCount);
  }
  Project->Status = nullptr;
}

TEST_F(BoostFoldThreads, FoldSeriesOnWorkersLeaveTheStatusFiguresAlone)
{
  // The fold series built in turn show their trees and error in the
  // status; built on workers they show nothing and set no status line
  // (only the waiting thread writes the running folds there).
  for (const TargetCase& c : {TargetCases[0], TargetCases[1]})
  {
    SCOPED_TRACE(c.Data);
    if (!Build(c))
      return;
    StatusClass status;
    Project->Status = &status;
    const int unset = -7;
    status.TreeCount = unset;
    status.VarianceExplained = status.Misclassification = status.CurrentError = unset;
    RunFolds(*Project, RunBoostFoldsThreaded, 2);
    EXPECT_EQ(status.TreeCount, unset);
    EXPECT_EQ(status.VarianceExplained, unset);
    EXPECT_EQ(status.Misclassification, unset);
    EXPECT_EQ(status.CurrentError, unset);
    EXPECT_EQ(status.ForeignLineWrites.load(), 0);
    RunFolds(*Project, RunBoostFolds, 2);
    EXPECT_GT(status.TreeCount, 0);
    Project->Status = nullptr;
  }
}

TEST_F(BoostFoldThreads, MemoryRunningOutEndsTheFoldsAsInTurn)
{
  // Every tree refused: the first fold ends with the out-of-memory result
  // and is the last added (its rows validated without a prediction), on
  // workers as in turn, however many folds the workers had claimed.
  if (!Build(TargetCases[2]))
    return;
  ArmAllocationFailure(0);
  const FoldFigures inTurn = RunFolds(*Project, RunBoostFolds, 1);
  ArmAllocationFailure(0);
  const FoldFigures threaded = RunFolds(*Project, RunBoostFoldsThreaded, 4);
  DisarmAllocationFailure();
  EXPECT_EQ(inTurn.Failure, RESULT_OUT_OF_MEMORY);
  EXPECT_EQ(inTurn.Tally, 1);
  EXPECT_EQ(inTurn.TreeCount, 0);
  EXPECT_FALSE(inTurn.ValidationRows.empty());
  EXPECT_LT(static_cast<int>(inTurn.ValidationRows.size()),
            Project->RunRowsCopy.CountSetBits(0, -1));
  EXPECT_TRUE(threaded == inTurn);
}
