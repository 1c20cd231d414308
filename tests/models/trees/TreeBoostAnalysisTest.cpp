// TreeBoost analyses end to end: reviewed golden reports (regression, two
// and three categories; hold-out, V-fold, pruning), the same report for
// the same seed and for 1 and 4 threads, the builds that leave no model,
// and the series saved and opened with its project.
#include "BoostTestSupport.h"
#include "GeneratedTreeData.h"

#include <algorithm>
#include <cstring>

#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/boost/TreeBoostSeries.h"
#include "models/trees/core/TreeClass.h"
#include "foundation/AllocationFailure.h"
#include "project/ModelSizeTable.h"
#include "platform/MessagePump.h"
#include "project/StatusClass.h"
#include "tests/projectfile/ProjectFileTestSupport.h"
#include "tests/models/trees/StoppedStatus.h"

using namespace boosttest;

namespace
{

struct AnalysisCase
{
  const char* Data;       // fixture data file
  bool Categorical;       // categorical target
  int Method;             // validation method
  const char* Golden;     // golden report
};

// Shorter series than the defaults keep the sanitizer run quick, with a
// larger shrinkage so the validation curves turn within them; depth 3 with
// subsampling and trimming as a user leaves them.
void AnalysisSettings(ProjectClass& project, const AnalysisCase& c)
{
  project.BoostMaxTrees = 40;
  project.BoostAutoShrink = false;
  project.BoostShrinkFactor = 0.1;
  project.BoostTreeDepth = 3;
  project.BoostValidationMethod = c.Method;
  project.BoostCvImportance = c.Method == 2;
  project.BoostMinTrees = 5;
  project.BoostSmoothSpikesPoints = 3;
  project.BoostMinNodeToSplit = 10;
  project.TreeMinRowsInNode = 5;
}

const AnalysisCase AnalysisCases[] = {
    {"diabetes", false, 3, "diabetes_holdout.txt"},
    {"diabetes", false, 2, "diabetes_vfold.txt"},
    {"breast_cancer", true, 2, "breast_cancer_vfold.txt"},
    {"wine", true, 3, "wine_holdout.txt"},
};

void ExpectGolden(const std::string& text, const std::string& name)
{
  std::string path = FixturePath(name);
  if (getenv("KAVEX_UPDATE_GOLDEN"))
  {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, ReadText(path)) << "golden file " << name;
}

std::string RunCase(const AnalysisCase& c, int threads, ProjectClass& project, Folder& folder)
{
  AnalysisSettings(project, c);
  const std::string data = MarkedCopy(folder, FixturePath(std::string(c.Data) + ".csv"),
                                      c.Categorical, std::string(c.Data) + ".csv");
  EXPECT_EQ(RunBoost(project, data, threads), RESULT_SUCCESS);
  return StableReport(project);
}

} // namespace

TEST(TreeBoostAnalysis, GoldenReportsOfRegressionAndClassification)
{
  const int savedThreads = GlobalConfig.MaxThreads;
  for (const AnalysisCase& c : AnalysisCases)
  {
    SCOPED_TRACE(c.Golden);
    Folder folder;
    ProjectClass project;
    const std::string report = RunCase(c, 1, project, folder);
    ASSERT_NE(project.BoostSeries, nullptr);
    EXPECT_NE(report.find("============  Model Size Summary Report  ============"),
              std::string::npos);
    EXPECT_NE(report.find("============  Overall Importance of Variables  ============"),
              std::string::npos);
    // The series is pruned to the length chosen on the validation curve.
    EXPECT_EQ(project.BoostSeries->TreeCount, project.SelectedModelSize);
    EXPECT_EQ(project.ModelSizeRowCount > 0, true);
    ExpectGolden(report, c.Golden);
  }
  GlobalConfig.MaxThreads = savedThreads;
}

TEST(TreeBoostAnalysis, SameSeedAndAnyThreadCountGiveTheSameReport)
{
  const int savedThreads = GlobalConfig.MaxThreads;
  for (const AnalysisCase& c : {AnalysisCases[1], AnalysisCases[3]})
  {
    SCOPED_TRACE(c.Golden);
    std::string reports[3];
    const int threads[3] = {1, 1, 4};
    for (int i = 0; i < 3; i++)
    {
      Folder folder;
      ProjectClass project;
      reports[i] = RunCase(c, threads[i], project, folder);
    }
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_EQ(reports[0], reports[2]);
  }
  GlobalConfig.MaxThreads = savedThreads;
}

TEST(TreeBoostAnalysis, LargeGroupsSearchedOnSeveralThreadsGiveTheSameSeries)
{
  // Each tree's groups of thousands of rows are searched on several
  // threads; the series and its report stay those of one thread.
  const int savedThreads = GlobalConfig.MaxThreads;
  for (bool categorical : {false, true})
  {
    SCOPED_TRACE(categorical ? "classes" : "response");
    Folder folder;
    const std::string data = WriteGeneratedTreeData(folder, categorical, 3000);
    std::string reports[2];
    const int threads[2] = {1, 4};
    for (int i = 0; i < 2; i++)
    {
      ProjectClass project;
      AnalysisSettings(project, {"generated", categorical, 3, nullptr});
      project.BoostMaxTrees = 8;
      project.BoostMinTrees = 2;
      ASSERT_EQ(RunBoost(project, data, threads[i]), RESULT_SUCCESS);
      reports[i] = StableReport(project);
    }
    EXPECT_TRUE(reports[0] == reports[1]);
  }
  GlobalConfig.MaxThreads = savedThreads;
}

namespace
{

// A small data file: x1, x2 predictors, y target, v validation control.
std::string WriteSmallData(Folder& folder, bool constantTarget)
{
  std::string path = folder.Path("small.csv");
  std::ofstream out(path, std::ios::binary);
  out << "x1{P},x2{P},y{TARGET" << (constantTarget ? "" : ",CAT") << "},v{UNUSED,CAT}\n";
  for (int i = 0; i < 60; i++)
  {
    const int y = constantTarget ? 7 : (i % 3 == 0 ? 1 : 0);
    out << i << "," << (i * 7) % 11 << "," << y << "," << (y == 1 && !constantTarget ? 1 : 0)
        << "\n";
  }
  return path;
}

} // namespace

TEST(TreeBoostAnalysis, BuildsThatLeaveNoModel)
{
  struct Case
  {
    const char* Name;
    bool ConstantTarget;
    int MinNodeToSplit;
    int Method;
    const char* Expected;
  } cases[] = {
      {"too few rows", false, 40, 2,
       "There are only 60 data rows available for analysis.\n"
       "At least 80 rows are required to perform an analysis with a minimum split size of 40.\n"
       "There are too few data rows to perform an analysis.\n"},
      {"training rows of one category", false, 10, 7,
       "\nThe target variable has only 1 category, so a model cannot be created\n"},
      {"constant target", true, 10, 1,
       "\n --> There was no variance in the target values after applying Hubers quantile cutoff."
       "  Increase its value.\n"},
  };
  const int savedThreads = GlobalConfig.MaxThreads;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Name);
    Folder folder;
    ProjectClass project;
    project.BoostMaxTrees = 5;
    project.BoostMinNodeToSplit = c.MinNodeToSplit;
    project.BoostValidationMethod = c.Method;
    const std::string data = WriteSmallData(folder, c.ConstantTarget);
    if (c.Method == 7)
    {
      // Every row of category 1 validates: training sees category 0 only.
      snprintf(project.ValidationControlVariableName, sizeof(project.ValidationControlVariableName),
               "%s", "v");
      snprintf(project.ValidationControlCategory, sizeof(project.ValidationControlCategory), "%s",
               "1");
    }
    const int result = RunBoost(project, data);
    EXPECT_NE(result, RESULT_SUCCESS);
    EXPECT_EQ(project.BoostSeries, nullptr);
    EXPECT_FALSE(project.HasBuiltModel);
    const std::string report = StableReport(project);
    EXPECT_NE(report.find(c.Expected), std::string::npos) << report;
    EXPECT_EQ(report.find("Model Size Summary"), std::string::npos);
  }
  GlobalConfig.MaxThreads = savedThreads;
}

TEST(TreeBoostAnalysis, StopRequestAbortsTheBuild)
{
  const int savedThreads = GlobalConfig.MaxThreads;
  for (int threads : {1, 8})
  {
    SCOPED_TRACE(threads);
    Folder folder;
    ProjectClass project;
    UseStoppedStatus(project);
    AnalysisSettings(project, AnalysisCases[3]);
    EXPECT_EQ(RunBoost(project, MarkedCopy(folder, FixturePath("wine.csv"), true, "wine.csv"),
                       threads),
              RESULT_ABORTED);
    const std::string report = StableReport(project);
    EXPECT_EQ(project.BoostSeries, nullptr);
    EXPECT_FALSE(project.HasBuiltModel);
    EXPECT_NE(report.find("\n ====>  The analysis was aborted.\n\n"), std::string::npos);
  }
  GlobalConfig.MaxThreads = savedThreads;
}

namespace
{
// What the progress window could show at each pump of a cross-validation:
// the fold the activity line names, the tree count and the error figure.
struct FoldProgress
{
  int Fold;
  int Trees;
  double Figure;
};
ProjectClass* WatchedProject = nullptr;
std::vector<FoldProgress> SeenDuringFolds;

int RecordFoldProgress()
{
  const StatusClass* status = WatchedProject ? WatchedProject->Status : nullptr;
  int fold = 0, folds = 0;
  if (status &&
      sscanf(status->ActivityLine, "Creating cross-validation series %d of %d", &fold, &folds) == 2)
    SeenDuringFolds.push_back({fold,
                               status->TreeCount,
                               WatchedProject->TargetIsCategorical ? status->Misclassification
                                                                   : status->VarianceExplained});
  return 1;
}

StatusClass* CreateLiveStatus(int modelType, bool)
{
  StatusClass* status = new StatusClass();
  status->ModelType = modelType;
  return status;
}

void DestroyLiveStatus(StatusClass* status) { delete status; }
} // namespace

// While the fold series of a V-fold cross-validation are built, the tree
// count and the error figure follow each fold's series as they follow the
// main series: in every fold the count runs up from 1 a tree at a time and
// the figure moves. (They stood at the main series' last figures before.)
TEST(TreeBoostAnalysis, ProgressFollowsTheCrossValidationSeries)
{
  const int savedThreads = GlobalConfig.MaxThreads;
  const AnalysisCase cases[] = {AnalysisCases[1], AnalysisCases[2],
                                {"wine", true, 2, "wine_vfold"}};
  for (const AnalysisCase& c : cases)
  {
    SCOPED_TRACE(c.Data);
    Folder folder;
    ProjectClass project;
    project.SetCreateStatusHook(CreateLiveStatus);
    project.SetDestroyStatusHook(DestroyLiveStatus);
    WatchedProject = &project;
    SeenDuringFolds.clear();
    SetUiPumpThread(RecordFoldProgress);
    RunCase(c, 1, project, folder);
    SetUiPumpThread(nullptr);
    WatchedProject = nullptr;
    ASSERT_NE(project.BoostSeries, nullptr);
    for (int fold = 1; fold <= project.BoostCvFolds; fold++)
    {
      SCOPED_TRACE("fold " + std::to_string(fold));
      std::vector<FoldProgress> seen;
      for (const FoldProgress& p : SeenDuringFolds)
        if (p.Fold == fold)
          seen.push_back(p);
      // Until its first tree a fold shows what came before it.
      size_t first = 0;
      while (first < seen.size() && seen[first].Trees != 1)
        first++;
      ASSERT_LT(first, seen.size()) << "the count never showed the fold's first tree";
      int most = 1;
      std::vector<double> figures;
      for (size_t i = first; i < seen.size(); i++)
      {
        if (i > first)
        {
          const int step = seen[i].Trees - seen[i - 1].Trees;
          EXPECT_TRUE(step == 0 || step == 1) << seen[i - 1].Trees << " then " << seen[i].Trees;
        }
        most = std::max(most, seen[i].Trees);
        EXPECT_GE(seen[i].Figure, 0.0);
        EXPECT_LE(seen[i].Figure, c.Categorical ? 1.0 : 100.0);
        if (std::find(figures.begin(), figures.end(), seen[i].Figure) == figures.end())
          figures.push_back(seen[i].Figure);
      }
      EXPECT_GE(most, project.BoostMaxTrees / 2);
      EXPECT_GE(figures.size(), 2u);
    }
  }
  GlobalConfig.MaxThreads = savedThreads;
}

TEST(TreeBoostAnalysis, MemoryRunningOutWhileGrowingEndsTheBuildWithoutAModel)
{
  // New groups refused from some point on (at the first tree's root split,
  // deeper, in a later tree, in a trial series choosing the predictors per
  // split, in a cross-validation fold's series), one group at a time (one
  // thread) or a level at a time (eight): a build that met a refusal ends
  // with the out-of-memory result, says so and leaves no model (it once kept
  // the trees grown so far, none at all when the first failed, as a model
  // built); one that met none builds its model.
  const int savedThreads = GlobalConfig.MaxThreads;
  Folder folder;
  const std::string data = WriteGeneratedTreeData(folder, false, 2000);
  int failed = 0, built = 0;
  for (int threads : {1, 8})
    for (int allowed : {0, 1, 61, 201, 301, 421, 1000000})
    {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(allowed) + " allowed");
      ProjectClass project;
      AnalysisSettings(project, {"generated", false, 2, nullptr});
      project.BoostMaxTrees = 12;
      project.BoostCvFolds = 3;
      project.BoostPredictorSelection = 3;
      project.BoostTrialSeries = 4;
      ArmAllocationFailure(allowed);
      const int result = RunBoost(project, data, threads);
      const bool refused = AllocationRefused();
      DisarmAllocationFailure();
      // The data read's row store asks first (0 allowed refuses the read
      // itself, with its own message); from 1 on the refusals fall in the series.
      const std::string report = StableReport(project);
      const bool errorWritten =
          report.find("\n--> Error: Unable to allocate required memory.\n") != std::string::npos ||
          (allowed == 0 && report.find("Unable to allocate sufficient memory space.") != std::string::npos);
      if (refused)
      {
        failed++;
        EXPECT_EQ(result, RESULT_OUT_OF_MEMORY);
        EXPECT_EQ(project.BoostSeries, nullptr);
        EXPECT_FALSE(project.HasBuiltModel);
        EXPECT_TRUE(errorWritten);
      }
      else
      {
        built++;
        EXPECT_EQ(result, RESULT_SUCCESS);
        EXPECT_NE(project.BoostSeries, nullptr);
        EXPECT_FALSE(errorWritten);
      }
    }
  // Both outcomes met on both thread counts.
  EXPECT_GE(failed, 2);
  EXPECT_GE(built, 2);
  GlobalConfig.MaxThreads = savedThreads;
}

TEST(TreeBoostRoundTrip, SavedSeriesPredictsEveryRowAsBefore)
{
  const int savedThreads = GlobalConfig.MaxThreads;
  for (const AnalysisCase& c : {AnalysisCases[0], AnalysisCases[2], AnalysisCases[3]})
  {
    SCOPED_TRACE(c.Data);
    ScratchFolder files;
    Folder folder;
    ProjectClass project;
    AnalysisSettings(project, c);
    const std::string marked = MarkedCopy(folder, FixturePath(std::string(c.Data) + ".csv"),
                                          c.Categorical, "marked.csv");
    const std::string data = files.Path(std::string(c.Data) + ".csv");
    std::ofstream(data, std::ios::binary) << ReadText(marked);
    ASSERT_EQ(RunBoost(project, data), RESULT_SUCCESS);
    std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, files);
    ASSERT_TRUE(reopened);
    ASSERT_NE(reopened->BoostSeries, nullptr);
    EXPECT_EQ(CountSeries(reopened->BoostSeries), CountSeries(project.BoostSeries));
    // The model-size table of the charts comes back row by row.
    ASSERT_GT(project.ModelSizeRowCount, 0);
    ASSERT_EQ(reopened->ModelSizeRowCount, project.ModelSizeRowCount);
    for (int i = 0; i < project.ModelSizeRowCount; i++)
    {
      const ModelSizeRow& a = project.ModelSizeRows[i];
      const ModelSizeRow& b = reopened->ModelSizeRows[i];
      EXPECT_EQ(b.size, a.size);
      EXPECT_EQ(b.trainingError, a.trainingError);
      EXPECT_EQ(b.validationError, a.validationError);
      EXPECT_EQ(b.trainingFocusImpurity, a.trainingFocusImpurity);
      EXPECT_EQ(b.validationFocusMisclassified, a.validationFocusMisclassified);
    }
    EXPECT_EQ(reopened->SelectedModelSize, project.SelectedModelSize);
    ASSERT_EQ(reopened->LoadData(false), RESULT_SUCCESS);
    const int n = project.TargetCategoryCount > 0 ? project.TargetCategoryCount : 1;
    std::vector<double> a(n, -1.0), b(n, -2.0);
    for (int row = 0; row < project.RowCount; row++)
    {
      const double expected = project.PredictRow(row, nullptr, a.data());
      ASSERT_EQ(reopened->PredictRow(row, nullptr, b.data()), expected) << row;
      if (c.Categorical)
      {
        ASSERT_EQ(a, b) << row;
      }
    }

    // A file cut inside its last tree record is damaged, not a shorter
    // series.
    FileBytes bytes = ReadWholeFile(files.Path("saved.kvx"));
    bytes.resize(bytes.size() - 20);
    WriteWholeFile(files.Path("cut.kvx"), bytes);
    int result = -1;
    std::unique_ptr<ProjectClass> cut = OpenFile(files.Path("cut.kvx"), &result);
    EXPECT_EQ(result, 2);
  }
  GlobalConfig.MaxThreads = savedThreads;
}

// Small saved series for the fuzzing corpus: two and three categories and
// a regression, three trees each, without the report text.
TEST(TreeBoostRoundTrip, SmallSeriesForTheCorpus)
{
  const char* const kinds[] = {"two", "three", "value"};
  for (const char* kind : kinds)
  {
    SCOPED_TRACE(kind);
    ScratchFolder files;
    std::string path = files.Path("small.csv");
    {
      std::ofstream out(path, std::ios::binary);
      out << "x1{P},c{P,CAT},y{TARGET" << (std::string(kind) == "value" ? "" : ",CAT") << "}\n";
      for (int i = 0; i < 40; i++)
      {
        out << (i % 9 == 4 ? std::string() : std::to_string(i)) << ",k" << i % 3 << ",";
        if (std::string(kind) == "two")
          out << (i % 4 == 0 || i > 30 ? "a" : "b");
        else if (std::string(kind) == "three")
          out << (i < 12 ? "a" : i < 28 ? "b" : "c");
        else
          out << i * 0.5 + (i % 3);
        out << "\n";
      }
    }
    ProjectClass project;
    project.BoostMaxTrees = 3;
    project.BoostTreeDepth = 3;
    project.BoostValidationMethod = 1;
    project.BoostMinNodeToSplit = 6;
    project.TreeMinRowsInNode = 2;
    project.UseSurrogateSplitters = 1;
    ASSERT_EQ(RunBoost(project, path), RESULT_SUCCESS);
    if (project.ReportBuffer)
      project.ReportBuffer->Clear();
    std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, files);
    ASSERT_TRUE(reopened && reopened->BoostSeries);
    KeepCorpusSample(std::string("seed_treeboost_") + kind,
                     ReadWholeFile(files.Path("saved.kvx")));
  }
}

namespace
{

// Every group of every tree of the series, in preorder: its number, level,
// rows, statistics, split and surrogates, and where its rows with a
// missing split value went.
void DescribeGroups(const GroupClass* group, std::string* out)
{
  char line[512], name[VariableNameLength + 1] = "-";
  const SplitRecord* split = group->IsSplit() ? group->PrimarySplit() : nullptr;
  if (split)
    split->Variable->GetName(name, sizeof name, false);
  snprintf(line, sizeof line, "%d %d %d %.17g %.17g %.17g %.17g %.17g %d %d %d %d %d %s %d\n",
           group->Number, group->Level, group->RowCount, group->Weight, group->Mean,
           group->Variance, group->SumOfSquares, group->Improvement, group->SplitCount,
           group->SurrogateCount, group->MissingToSurrogates, group->MissingToMostProbable,
           group->MissingStopped, name,
           split ? split->SortedIndex : -1);
  *out += line;
  if (group->IsSplit())
  {
    DescribeGroups(group->Left, out);
    DescribeGroups(group->Right, out);
  }
}

std::string DescribeSeriesTrees(const ProjectClass& project)
{
  std::string out;
  for (const TreeBoostSeries* series = project.BoostSeries; series; series = series->Next)
    for (const TreeClass* tree = series->Trees; tree; tree = tree->NextTree)
    {
      out += "tree\n";
      DescribeGroups(tree->Root, &out);
    }
  return out;
}

} // namespace

TEST(TreeBoostAnalysis, QuickerPathsGiveTheSeriesOfThePlainPaths)
{
  // The trimming cut by buckets of the influences, the subsample drawn on a
  // copy of the set's bytes, the predictor columns
  // shared by the trees, the walks of the rows outside a tree along value
  // columns, the per-row loops, leaf values and classification sums on the
  // series' team of threads, and on that team the rows of a large group
  // split between its children, the children's statistics and row terms
  // and the search of both children of a group at once, and on 8 threads
  // the trees grown level by level, give the report, the trees (groups,
  // their numbers, statistics, splits and surrogates) and the per-row
  // predictions of the plain paths (full sort, one thread, every tree
  // making its own columns, depth first), on 1 and 8 threads: a continuous
  // target and three categories with missing values, with and without
  // surrogate splits, and two categories, with and without missing values
  // (whose rows walk the tree one by one before the per-row loop predicts
  // them) and with a cost that is not a whole number (whose figures are
  // added up in row order, not by blocks); three categories with predictors
  // drawn for each split as well, whose groups are searched one by one, and
  // trees of 0.3 of the rows, which are drawn rather than left out. The
  // error curves of the series are compared to the last bit too.
  struct PathCase
  {
    const char* Name;
    const char* Fixture; // fixture data file, or null for generated data
    bool Categorical;
    int PerSplit;        // predictors drawn for each split, 0 for all
    double Proportion;   // share of the rows for each tree
    bool Surrogates;     // surrogate splits route missing values
    int Depth;           // levels of each tree
    bool TwoCategories = false; // generated data: "high" rows made "mid"
    double Cost = 1.0;          // cost of predicting the first category for the second
  };
  const PathCase cases[] = {
      {"response", nullptr, false, 0, 0.5, false, 3},
      {"response, surrogates, 6 levels", nullptr, false, 0, 0.5, true, 6},
      {"three categories", nullptr, true, 0, 0.5, false, 3},
      {"three categories, surrogates", nullptr, true, 0, 0.5, true, 4},
      {"two categories", "breast_cancer", true, 0, 0.5, false, 3},
      {"three categories, 3 predictors per split", nullptr, true, 3, 0.3, false, 3},
      {"two categories, missing values", nullptr, true, 0, 0.5, false, 4, true},
      {"two categories, missing values, surrogates", nullptr, true, 0, 0.5, true, 4, true},
      {"two categories, a cost of 1.1", nullptr, true, 0, 0.5, false, 4, true, 1.1},
  };
  const int savedThreads = GlobalConfig.MaxThreads;
  for (const PathCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    Folder folder;
    const std::string data =
        c.Fixture ? MarkedCopy(folder, FixturePath(std::string(c.Fixture) + ".csv"), c.Categorical,
                               "fixture.csv")
                  : WriteGeneratedTreeData(folder, c.Categorical, 5000);
    if (c.TwoCategories)
    {
      const std::string text = std::regex_replace(ReadText(data), std::regex("\nhigh,"), "\nmid,");
      std::ofstream(data, std::ios::binary | std::ios::trunc) << text;
    }
    std::string reports[3], trees[3];
    std::vector<double> predictions[3], probabilities[3], sizeTable[3];
    const int threads[3] = {1, 1, 8};
    for (int i = 0; i < 3; i++)
    {
      BoostReferencePaths = i == 0;
      ProjectClass project;
      AnalysisSettings(project, {"paths", c.Categorical, 3, nullptr});
      project.BoostMaxTrees = 24;
      project.BoostRowProportion = c.Proportion;
      project.BoostInfluenceTrimming = 0.05;
      project.BoostTreeDepth = c.Depth;
      project.UseSurrogateSplitters = c.Surrogates ? 1 : 0;
      if (c.Cost != 1.0)
      {
        const double costs[4] = {0.0, 1.0, c.Cost, 0.0};
        project.UserCostMatrixSize = 2;
        project.UserCostMatrix = static_cast<double*>(malloc(sizeof costs));
        ASSERT_NE(project.UserCostMatrix, nullptr);
        std::memcpy(project.UserCostMatrix, costs, sizeof costs);
        project.UseCostMatrix = 1;
        project.MisclassificationMode = 2;
      }
      if (c.PerSplit > 0)
      {
        project.BoostPredictorSelection = 1;
        project.BoostFixedPredictors = c.PerSplit;
      }
      ASSERT_EQ(RunBoost(project, data, threads[i]), RESULT_SUCCESS);
      BoostReferencePaths = false;
      reports[i] = StableReport(project);
      trees[i] = DescribeSeriesTrees(project);
      ASSERT_NE(project.TrainingPredictions, nullptr);
      predictions[i].assign(project.TrainingPredictions,
                            project.TrainingPredictions + project.RowCount);
      if (project.TrainingProbabilities)
        probabilities[i].assign(project.TrainingProbabilities,
                                project.TrainingProbabilities + project.RowCount);
      // The error figures of every series length, to the last bit.
      for (int row = 0; row < project.ModelSizeRowCount; row++)
      {
        const ModelSizeRow& size = project.ModelSizeRows[row];
        sizeTable[i].insert(sizeTable[i].end(),
                            {size.trainingError, size.trainingMeasure2,
                             size.trainingFocusImpurity, size.trainingFocusMisclassified});
      }
    }
    for (int i = 1; i < 3; i++)
    {
      EXPECT_TRUE(reports[0] == reports[i]) << threads[i] << " threads";
      EXPECT_TRUE(trees[0] == trees[i]) << threads[i] << " threads";
      EXPECT_TRUE(predictions[0] == predictions[i]) << threads[i] << " threads";
      EXPECT_TRUE(probabilities[0] == probabilities[i]) << threads[i] << " threads";
      EXPECT_TRUE(sizeTable[0] == sizeTable[i]) << threads[i] << " threads";
    }
  }
  BoostReferencePaths = false;
  GlobalConfig.MaxThreads = savedThreads;
}
