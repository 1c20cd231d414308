// Single-tree analyses run end to end from a data file: V-fold and hold-out
// validation of a classification and a regression example, pruning to a
// fixed size, the same report whatever the number of threads, and a stop
// request.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "deploy/InstallModelTypes.h"
#include "foundation/AllocationFailure.h"
#include "foundation/Config.h"
#include "foundation/MersenneRandom.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeModels.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/StatusClass.h"
#include "foundation/DataCache.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/models/trees/GeneratedTreeData.h"
#include "tests/models/trees/StoppedStatus.h"

namespace
{
// A copy of an example file whose header marks the target (categorical
// when asked) and every other column as a predictor.
std::string WriteExampleCopy(ScratchFolder& folder, const char* name, const char* target,
                             bool categorical)
{
  std::string text = ScratchFolder::ReadFile(std::string(KAVEX_SOURCE_DIR) + "/examples/" + name);
  const size_t end = text.find('\n');
  std::stringstream header(text.substr(0, end));
  std::string field, marked;
  while (std::getline(header, field, ','))
  {
    if (!marked.empty())
      marked += ',';
    marked += field + (field == target ? (categorical ? "{TARGET,CAT}" : "{TARGET}") : "{P}");
  }
  std::string path = folder.Path(name);
  std::ofstream(path, std::ios::binary) << marked << text.substr(end);
  return path;
}

// The report with CR LF turned into LF and the clock readings replaced.
std::string StableReport(ProjectClass& project)
{
  char* text = project.GetReportText();
  std::string report;
  for (const char* p = text; p && *p; p++)
    if (*p != '\r')
      report += *p;
  free(text);
  report = std::regex_replace(
      report, std::regex("(Starting analysis at |Finished the analysis at )[^\n]*"), "$1<time>");
  report = std::regex_replace(report, std::regex("[^ \n]*kavex-test-[^/]*/"), "<folder>/");
  return std::regex_replace(report, std::regex("(Analysis run time: +)[^\n]*"), "$1<time>");
}

// Compares a report with its golden file; KAVEX_UPDATE_GOLDEN=1 writes the
// golden file instead.
void ExpectGolden(const std::string& text, const std::string& name)
{
  std::string path = std::string(KAVEX_FIXTURES) + "/single-tree/" + name;
  if (getenv("KAVEX_UPDATE_GOLDEN"))
  {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, ScratchFolder::ReadFile(path)) << "golden file " << name;
}

// One example analysis.
struct ExampleRun
{
  const char* File;    // example data file
  const char* Target;  // target column
  bool Categorical;    // categorical target
  int Method;          // tree validation method
  const char* Golden;  // golden report file, or null
};

// Runs an example analysis with the thread count given; the project is
// left as the run left it.
int RunExample(ProjectClass& project, ScratchFolder& folder, const ExampleRun& run, int threads)
{
  InstallAllModelTypes();
  GlobalConfig.MaxThreads = threads;
  project.ModelType = MODEL_SINGLE_TREE;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s",
           WriteExampleCopy(folder, run.File, run.Target, run.Categorical).c_str());
  project.TreeValidationMethod = run.Method;
  project.TreeMinNodeToSplit = 10;
  project.TreeMinRowsInNode = 5;
  int result = project.ValidateProjectSettings(true);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  return result;
}

bool AnyGroupPruned(const GroupClass* group)
{
  return group && (group->Pruned || AnyGroupPruned(group->Left) || AnyGroupPruned(group->Right));
}

const ExampleRun ExampleRuns[] = {
    {"iris.csv", "species", true, 2, "iris_vfold.txt"},
    {"iris.csv", "species", true, 3, "iris_holdout.txt"},
    {"diabetes.csv", "progression", false, 2, "diabetes_vfold.txt"},
    {"diabetes.csv", "progression", false, 3, "diabetes_holdout.txt"},
};

} // namespace

TEST(SingleTreeAnalysis, ExamplesRunFromTheDataFileToTheReport)
{
  const int savedThreads = GlobalConfig.MaxThreads;
  for (const ExampleRun& run : ExampleRuns)
  {
    SCOPED_TRACE(run.Golden);
    ScratchFolder folder;
    ProjectClass project;
    ASSERT_EQ(RunExample(project, folder, run, 1), RESULT_SUCCESS);
    EXPECT_TRUE(project.HasBuiltModel);
    ASSERT_NE(project.SingleTree, nullptr);
    const std::string report = StableReport(project);
    EXPECT_NE(report.find("   ------  Validation Statistics  ------"), std::string::npos);
    EXPECT_NE(report.find(" <-- Min. validation error"), std::string::npos);

    // Every validation prediction belongs to a row the tree never saw.
    const int validated = project.ValidationRows.CountSetBits(0, -1);
    BitSet overlap;
    overlap.AssignIntersection(project.ValidationRows, project.RunRowsCopy, false);
    if (run.Method == 3)
    {
      EXPECT_EQ(validated + project.RunRowsCopy.CountSetBits(0, -1), project.RowCount);
      EXPECT_NEAR(validated, project.RowCount / 5, 2);
      EXPECT_EQ(overlap.CountSetBits(0, -1), 0);
    }
    else
      EXPECT_EQ(validated, project.RowCount); // each row once, from its fold's tree
    for (int row = project.ValidationRows.NextSetBit(-1); row >= 0;
         row = project.ValidationRows.NextSetBit(row))
      ASSERT_NE(project.ValidationPredictions[row], project.MissingValueCode) << row;
    if (run.Golden)
      ExpectGolden(report, run.Golden);
  }
  GlobalConfig.MaxThreads = savedThreads;
}

// Status lines the run's blocks received from threads other than the one
// that made them, gathered as each block ends.
int ForeignStatusWrites = 0;

void CountForeignWritesAndDestroy(StatusClass* status)
{
  ForeignStatusWrites += status->ForeignLineWrites.load();
  delete status;
}

TEST(SingleTreeAnalysis, SameReportWithOneAndWithFourThreads)
{
  // Fold trees grow on workers, which leave the status lines to the thread
  // that waits for them.
  const int savedThreads = GlobalConfig.MaxThreads;
  ForeignStatusWrites = 0;
  for (const ExampleRun& run : {ExampleRuns[0], ExampleRuns[2]})
  {
    SCOPED_TRACE(run.File);
    std::string reports[2];
    int threads[2] = {1, 4};
    for (int i = 0; i < 2; i++)
    {
      ScratchFolder folder;
      ProjectClass project;
      project.SetDestroyStatusHook(CountForeignWritesAndDestroy);
      ASSERT_EQ(RunExample(project, folder, run, threads[i]), RESULT_SUCCESS);
      EXPECT_EQ(project.ThreadCount, threads[i]);
      reports[i] = StableReport(project);
    }
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_EQ(ForeignStatusWrites, 0);
  }
  GlobalConfig.MaxThreads = savedThreads;
}

// The numbers of the tree's unpruned groups in preorder.
void CollectGroupNumbers(const GroupClass* group, std::vector<int>& numbers)
{
  if (!group)
    return;
  numbers.push_back(group->Number);
  if (!group->Pruned)
  {
    CollectGroupNumbers(group->Left, numbers);
    CollectGroupNumbers(group->Right, numbers);
  }
}

// Running the analysis again in the same project builds the same tree with
// the same node numbers (they reach the score file and the diagram), and
// the same report; the root is node 1 both times.
TEST(SingleTreeAnalysis, RunningAgainGivesTheSameNodeNumbers)
{
  const int savedThreads = GlobalConfig.MaxThreads;
  for (const ExampleRun& run : ExampleRuns)
  {
    SCOPED_TRACE(run.Golden);
    ScratchFolder folder;
    ProjectClass project;
    std::string reports[2];
    std::vector<int> numbers[2];
    for (int i = 0; i < 2; i++)
    {
      ASSERT_EQ(RunExample(project, folder, run, 1), RESULT_SUCCESS);
      ASSERT_NE(project.SingleTree, nullptr);
      reports[i] = StableReport(project);
      CollectGroupNumbers(project.SingleTree->Root, numbers[i]);
    }
    ASSERT_FALSE(numbers[0].empty());
    EXPECT_EQ(numbers[0].front(), 1);
    EXPECT_EQ(numbers[0], numbers[1]);
    EXPECT_TRUE(reports[0] == reports[1]);
  }
  GlobalConfig.MaxThreads = savedThreads;
}

TEST(SingleTreeAnalysis, FixedSizeNoValidationAndTooFewRows)
{
  struct Case
  {
    const char* Name;
    int Method;
    int FixedNodes;
    int MinNodeToSplit;
    const char* Expected;
  } cases[] = {
      {"fixed", 4, 3, 10, "  Pruning the tree to 3 terminal nodes.\n"},
      {"none", 1, 20, 10, "\n\n ========  No tree validation was requested  ========\n"},
      {"too few rows", 2, 20, 250,
       "\nThere are too few rows to do V-fold cross-validation.\n"
       "Try reducing the parameter \"Minimum size node to split\".\n"},
  };
  const int savedThreads = GlobalConfig.MaxThreads;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Name);
    ScratchFolder folder;
    ProjectClass project;
    project.TreeFixedTerminalNodes = c.FixedNodes;
    ExampleRun run = {"diabetes.csv", "progression", false, c.Method, nullptr};
    InstallAllModelTypes();
    GlobalConfig.MaxThreads = 1;
    project.ModelType = MODEL_SINGLE_TREE;
    snprintf(project.DataFileName, sizeof(project.DataFileName), "%s",
             WriteExampleCopy(folder, run.File, run.Target, run.Categorical).c_str());
    project.TreeValidationMethod = c.Method;
    project.TreeMinNodeToSplit = c.MinNodeToSplit;
    ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
    ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
    const std::string report = StableReport(project);
    EXPECT_NE(report.find(c.Expected), std::string::npos);
    ASSERT_NE(project.SingleTree, nullptr);
    int depth = 0, terminal = 0;
    project.ComputeTreeDepthAndSize(project.SingleTree, &depth, &terminal);
    if (c.Method == 4)
    {
      // Grown to at most fixed + 1 levels and pruned to the fixed size.
      EXPECT_LE(project.SingleTree->MaxLevelReached, 4);
      EXPECT_LE(terminal, 3);
      EXPECT_EQ(project.SelectedModelSize, 3);
    }
    else
    {
      // Left unpruned: no group carries a pruned mark.
      EXPECT_FALSE(AnyGroupPruned(project.SingleTree->Root));
      EXPECT_EQ(project.SelectedModelSize, -1);
    }
  }
  GlobalConfig.MaxThreads = savedThreads;
}

TEST(SingleTreeAnalysis, StopRequestAbortsTheBuild)
{
  const int savedThreads = GlobalConfig.MaxThreads;
  for (int method : {2, 3})
  {
    SCOPED_TRACE(method);
    ScratchFolder folder;
    ProjectClass project;
    UseStoppedStatus(project);
    ExampleRun run = {"iris.csv", "species", true, method, nullptr};
    EXPECT_EQ(RunExample(project, folder, run, 2), RESULT_BUILD_FAILED);
    EXPECT_FALSE(project.HasBuiltModel);
    EXPECT_EQ(project.SingleTree, nullptr);
    EXPECT_FALSE(project.IsModelBuilt());
    const std::string report = StableReport(project);
    const size_t aborted = report.find("\n ====>  The analysis was aborted.\n\n");
    ASSERT_NE(aborted, std::string::npos);
    EXPECT_LT(aborted, report.find("Finished the analysis at"));
    EXPECT_EQ(report.find("Validation Statistics"), std::string::npos);
  }
  GlobalConfig.MaxThreads = savedThreads;
}

namespace
{

// A data file of 12,000 rows and 90 columns (8.6 MB of values), well beyond
// a 1 MB disk cache with its 1000 slot pages: a two-category target, four
// numeric predictors with missing values (so surrogate splits route rows),
// a categorical one and 84 unused columns that only widen the rows.
std::string WritePagingDataFile(ScratchFolder& folder)
{
  std::string path = folder.Path("paging.csv");
  std::ofstream out(path, std::ios::binary);
  out << "t{TARGET,CAT},x1{P},x2{P},x3{P},x4{P},c5{P,CAT}";
  for (int u = 0; u < 84; u++)
    out << ",u" << u << "{UNUSED}";
  out << "\n";
  MersenneRandom random(9127);
  for (int r = 0; r < 12000; r++)
  {
    int x[4];
    for (int& value : x)
      value = random.IntBelow(200);
    const int c = random.IntBelow(4);
    const double signal = x[0] / 200.0 + (x[1] > 120 ? 0.4 : 0.0) + (c == 2 ? 0.3 : 0.0) +
                          0.5 * random.NextDouble();
    out << (signal > 0.9 ? "yes" : "no");
    for (int k = 0; k < 4; k++)
    {
      out << ',';
      if (random.IntBelow(20) != 0)
        out << x[k];
    }
    out << ",k" << c;
    for (int u = 0; u < 84; u++)
      out << ',' << random.IntBelow(1000);
    out << "\n";
  }
  return path;
}

} // namespace

TEST(SingleTreeAnalysis, SameReportWithTheDataCacheOnOrOffAndOneOrFourThreads)
{
  const int savedThreads = GlobalConfig.MaxThreads;
  ScratchFolder folder;
  const std::string data = WritePagingDataFile(folder);
  struct Case
  {
    bool Cache;
    int Threads;
  } cases[] = {{false, 1}, {true, 1}, {false, 4}, {true, 4}};
  std::string reports[4];
  for (int i = 0; i < 4; i++)
  {
    SCOPED_TRACE(i);
    InstallAllModelTypes();
    GlobalConfig.MaxThreads = cases[i].Threads;
    ProjectClass project;
    project.ModelType = 1;
    snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
    project.UseDiskDataCache = cases[i].Cache;
    project.DataCacheMegabytes = 1;
    project.TreeValidationMethod = 2;
    project.TreeMinNodeToSplit = 150;
    project.TreeMinRowsInNode = 50;
    ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
    ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
    ASSERT_EQ(project.Cache != nullptr, cases[i].Cache);
    if (project.Cache)
    {
      EXPECT_GT(project.Cache->GetReadCount(), 0); // the values really went through the file
    }
    reports[i] = std::regex_replace(StableReport(project),
                                    std::regex("Store data in a virtual memory[^\n]*\n"), "");
  }
  EXPECT_NE(reports[0].find("   ------  Validation Statistics  ------"), std::string::npos);
  for (int i = 1; i < 4; i++)
  {
    // Name the first line that differs rather than print both reports.
    std::istringstream first(reports[0]), other(reports[i]);
    std::string a, b;
    int line = 1;
    while (std::getline(first, a) && std::getline(other, b) && a == b)
      line++;
    EXPECT_TRUE(reports[0] == reports[i]) << "case " << i << ", line " << line << ": " << a
                                          << " | " << b;
  }
  GlobalConfig.MaxThreads = savedThreads;
}

TEST(SingleTreeAnalysis, FailedAllocationWhileGrowingEndsTheRunWithoutAModel)
{
  // A new group that cannot be had, in the main tree or in a fold tree,
  // ends the analysis with result 18 and its message; no model is kept.
  struct Case
  {
    const char* Name;
    int Allowed; // groups made before the failure
    int Threads;
  } cases[] = {{"first split of the root", 0, 1},
               {"inside the main tree", 3, 1},
               {"in a fold tree", 60, 1},
               // The fold trees grow on workers beside the main tree: the
               // failure hits one of them, and those still growing are
               // waited for before the trees are freed.
               {"while fold trees grow beside the main tree", 12, 4},
               {"in the fold trees on workers", 40, 4}};
  const int savedThreads = GlobalConfig.MaxThreads;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Name);
    ScratchFolder folder;
    ProjectClass project;
    ArmAllocationFailure(c.Allowed);
    const int result = RunExample(project, folder, ExampleRuns[0], c.Threads);
    DisarmAllocationFailure();
    EXPECT_EQ(result, RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(project.SingleTree, nullptr);
    EXPECT_FALSE(project.HasBuiltModel);
    const std::string report = StableReport(project);
    EXPECT_NE(report.find("\n--> Error: Unable to allocate required memory.\n"), std::string::npos);
    EXPECT_EQ(report.find("Validation Statistics"), std::string::npos);
  }
  GlobalConfig.MaxThreads = savedThreads;
}

TEST(SingleTreeAnalysis, LargeGroupsSearchedOnSeveralThreadsGiveTheSameAnalysis)
{
  // Groups of thousands of rows are searched on several threads, and the
  // fold trees start as soon as the main tree's root is split; the trees,
  // the report and the group numbers the project gives next stay those of
  // one thread.
  struct Case
  {
    const char* Name;
    bool Categorical;
    int Method;
  } cases[] = {{"classes, cross-validated", true, 2},
               {"response, cross-validated", false, 2},
               {"classes, held out", true, 3}};
  const int savedThreads = GlobalConfig.MaxThreads;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Name);
    ScratchFolder folder;
    const std::string data = WriteGeneratedTreeData(folder, c.Categorical);
    std::string reports[3];
    int nextNumbers[3] = {0, 0, 0};
    const int threads[3] = {1, 2, 8};
    for (int i = 0; i < 3; i++)
    {
      InstallAllModelTypes();
      GlobalConfig.MaxThreads = threads[i];
      ProjectClass project;
      project.ModelType = MODEL_SINGLE_TREE;
      snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
      project.TreeValidationMethod = c.Method;
      project.TreeMinNodeToSplit = 40;
      project.TreeMinRowsInNode = 20;
      ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
      ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
      ASSERT_NE(project.SingleTree, nullptr);
      EXPECT_EQ(project.SingleTree->FoldRun, nullptr);
      reports[i] = StableReport(project);
      nextNumbers[i] = project.NextGroupNumber;
    }
    EXPECT_NE(reports[0].find("   ------  Validation Statistics  ------"), std::string::npos);
    for (int i = 1; i < 3; i++)
    {
      EXPECT_TRUE(reports[0] == reports[i]) << threads[i] << " threads";
      EXPECT_EQ(nextNumbers[0], nextNumbers[i]) << threads[i] << " threads";
    }
  }
  GlobalConfig.MaxThreads = savedThreads;
}

namespace
{
// One line of fixtures/focus/iris_focus.txt: a subtree's size and its
// focus-category figures in percent.
struct FocusReference
{
  int Size;
  double TrainingImpurity, TrainingLoss, ValidationImpurity, ValidationLoss;
};

std::vector<FocusReference> ReadFocusReference()
{
  std::vector<FocusReference> out;
  std::istringstream in(
      ScratchFolder::ReadFile(std::string(KAVEX_FIXTURES) + "/focus/iris_focus.txt"));
  std::string line;
  while (std::getline(in, line))
  {
    FocusReference r;
    if (line[0] != '#' && std::istringstream(line) >> r.Size >> r.TrainingImpurity >>
                              r.TrainingLoss >> r.ValidationImpurity >> r.ValidationLoss)
      out.push_back(r);
  }
  return out;
}
} // namespace

// The focus category of a three-category target is the one chosen on the
// class-labels page: every subtree of the pruning sequence gets its share of
// rows predicted as that category that belong to another (impurity) and of
// that category's rows predicted as another (loss), on the training and on
// the held-out rows, as R's rpart computes them for the same subtrees.
TEST(SingleTreeAnalysis, FocusFiguresOfAThreeCategoryTargetFollowRpart)
{
  const int savedThreads = GlobalConfig.MaxThreads;
  ScratchFolder folder;
  std::istringstream iris(
      ScratchFolder::ReadFile(std::string(KAVEX_SOURCE_DIR) + "/examples/iris.csv"));
  std::string line, path = folder.Path("iris-set.csv");
  std::ofstream out(path, std::ios::binary);
  std::getline(iris, line);
  out << "sepal_length{P},sepal_width{P},petal_length{P},petal_width{P},species{TARGET,CAT},"
         "set{CAT}\n";
  for (int row = 0; std::getline(iris, line) && !line.empty(); row++)
    out << line << (row % 6 == 5 ? ",test\n" : ",train\n");
  out.close();

  InstallAllModelTypes();
  GlobalConfig.MaxThreads = 1;
  ProjectClass project;
  project.ModelType = MODEL_SINGLE_TREE;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", path.c_str());
  project.TreeValidationMethod = 7;
  snprintf(project.ValidationControlVariableName, 60, "%s", "set");
  snprintf(project.ValidationControlCategory, 150, "%s", "test");
  project.TreeMinNodeToSplit = 10;
  project.TreeMinRowsInNode = 5;
  ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
  ASSERT_EQ(project.LoadData(false), RESULT_SUCCESS);
  project.ChartFocusCategory = project.TargetVariable->FindCategory("versicolor");
  ASSERT_GE(project.ChartFocusCategory, 0);
  ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
  EXPECT_EQ(project.FocusCategory, -1); // no two-category focus

  const std::vector<FocusReference> reference = ReadFocusReference();
  ASSERT_EQ(project.ModelSizeRowCount, static_cast<int>(reference.size()));
  // The full tree's row carries no focus figures (the charts and the
  // report leave it out).
  for (int i = 1; i < project.ModelSizeRowCount; i++)
  {
    const ModelSizeRow& row = project.ModelSizeRows[i];
    const FocusReference& r = reference[i];
    SCOPED_TRACE(r.Size);
    EXPECT_EQ(row.size, r.Size);
    EXPECT_NEAR(row.trainingFocusImpurity, r.TrainingImpurity, 1e-8);
    EXPECT_NEAR(row.trainingFocusMisclassified, r.TrainingLoss, 1e-8);
    EXPECT_NEAR(row.validationFocusImpurity, r.ValidationImpurity, 1e-8);
    EXPECT_NEAR(row.validationFocusMisclassified, r.ValidationLoss, 1e-8);
  }
  const std::string report = StableReport(project);
  EXPECT_NE(report.find("Focus Category = versicolor\n"), std::string::npos);
  GlobalConfig.MaxThreads = savedThreads;
}
