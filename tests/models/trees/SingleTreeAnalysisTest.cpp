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

#include <unistd.h>

#include "foundation/Config.h"
#include "models/trees/GroupClass.h"
#include "models/trees/TreeClass.h"
#include "models/trees/TreeModels.h"
#include "models/trees/TreeTraversal.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/StatusClass.h"

namespace
{

std::string ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A private folder removed with its files at the end of a test.
struct ExampleFolder
{
  ExampleFolder()
  {
    char pattern[] = "/tmp/kavex-singletree-XXXXXX";
    path = mkdtemp(pattern) ? pattern : "";
  }
  ~ExampleFolder()
  {
    for (const std::string& file : files)
      remove(file.c_str());
    rmdir(path.c_str());
  }
  std::string File(const std::string& name)
  {
    files.push_back(path + "/" + name);
    return files.back();
  }
  std::string path;               // the folder
  std::vector<std::string> files; // files handed out
};

// A copy of an example file whose header marks the target (categorical
// when asked) and every other column as a predictor.
std::string WriteExampleCopy(ExampleFolder& folder, const char* name, const char* target,
                             bool categorical)
{
  std::string text = ReadFile(std::string(KAVEX_SOURCE_DIR) + "/examples/" + name);
  const size_t end = text.find('\n');
  std::stringstream header(text.substr(0, end));
  std::string field, marked;
  while (std::getline(header, field, ','))
  {
    if (!marked.empty())
      marked += ',';
    marked += field + (field == target ? (categorical ? "{TARGET,CAT}" : "{TARGET}") : "{P}");
  }
  std::string path = folder.File(name);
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
  report = std::regex_replace(report, std::regex("/tmp/kavex-singletree-[^/]*/"), "<folder>/");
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
  EXPECT_EQ(text, ReadFile(path)) << "golden file " << name;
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
int RunExample(ProjectClass& project, ExampleFolder& folder, const ExampleRun& run, int threads)
{
  InstallTreeModels();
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
    ExampleFolder folder;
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

TEST(SingleTreeAnalysis, SameReportWithOneAndWithFourThreads)
{
  const int savedThreads = GlobalConfig.MaxThreads;
  for (const ExampleRun& run : {ExampleRuns[0], ExampleRuns[2]})
  {
    SCOPED_TRACE(run.File);
    std::string reports[2];
    int threads[2] = {1, 4};
    for (int i = 0; i < 2; i++)
    {
      ExampleFolder folder;
      ProjectClass project;
      ASSERT_EQ(RunExample(project, folder, run, threads[i]), RESULT_SUCCESS);
      EXPECT_EQ(project.ThreadCount, threads[i]);
      reports[i] = StableReport(project);
    }
    EXPECT_EQ(reports[0], reports[1]);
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
    ExampleFolder folder;
    ProjectClass project;
    project.TreeFixedTerminalNodes = c.FixedNodes;
    ExampleRun run = {"diabetes.csv", "progression", false, c.Method, nullptr};
    InstallTreeModels();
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

namespace
{

// A status block whose stop was requested before the build began.
StatusClass* CreateStoppedStatus(int modelType, bool categorical)
{
  StatusClass* status = new StatusClass();
  status->ModelType = modelType;
  status->RequestStop();
  return status;
}

void DestroyTestStatus(StatusClass* status) { delete status; }

} // namespace

TEST(SingleTreeAnalysis, StopRequestAbortsTheBuild)
{
  const int savedThreads = GlobalConfig.MaxThreads;
  for (int method : {2, 3})
  {
    SCOPED_TRACE(method);
    ExampleFolder folder;
    ProjectClass project;
    project.SetCreateStatusHook(CreateStoppedStatus);
    project.SetDestroyStatusHook(DestroyTestStatus);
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
