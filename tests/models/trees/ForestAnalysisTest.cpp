// Decision tree forests run end to end from a data file: out-of-bag error
// and importance against R randomForest, the report with one and with four
// threads, hold-out rows, too few rows, a stop, save and reopen, and the
// tables of the search and report rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Config.h"
#include "models/trees/ForestBuild.h"
#include "models/trees/ForestClass.h"
#include "models/trees/ForestReport.h"
#include "models/trees/TreeClass.h"
#include "models/trees/TreeModels.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"
#include "tests/projectfile/ProjectFileTestSupport.h"

namespace
{

std::string ReadText(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string FixturePath(const std::string& name)
{
  return std::string(KAVEX_FIXTURES) + "/forest/" + name;
}

// A copy of a data file whose header marks the target (categorical when
// asked) and every other column as a predictor; at most `rows` records.
std::string WriteMarkedCopy(const ScratchFolder& folder, const std::string& source,
                            const char* target, bool categorical, int rows = -1)
{
  std::string text = ReadText(source);
  size_t end = text.find('\n');
  std::stringstream header(text.substr(0, end));
  std::string field, marked;
  while (std::getline(header, field, ','))
  {
    if (!marked.empty())
      marked += ',';
    marked += field + (field == target ? (categorical ? "{TARGET,CAT}" : "{TARGET}") : "{P}");
  }
  std::string body = text.substr(end);
  if (rows >= 0)
  {
    size_t at = 0;
    for (int i = 0; i <= rows && at != std::string::npos; i++)
      at = body.find('\n', at + 1);
    if (at != std::string::npos)
      body = body.substr(0, at + 1);
  }
  return folder.WriteFile("data.csv", marked + body);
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
  report = std::regex_replace(report, std::regex("(Input data file: )[^\n]*"), "$1<data>");
  return std::regex_replace(report, std::regex("(Analysis run time: +)[^\n]*"), "$1<time>");
}

// One forest analysis.
struct ForestRun
{
  std::string Source;    // data file
  const char* Target;    // target column
  bool Categorical;      // categorical target
  int Trees;             // trees
  int Method;            // forest validation method
  int Importance;        // importance method
};

int RunForest(ProjectClass& project, const ScratchFolder& folder, const ForestRun& run,
              int threads, int rows = -1)
{
  InstallTreeModels();
  GlobalConfig.MaxThreads = threads;
  project.ModelType = MODEL_FOREST;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s",
           WriteMarkedCopy(folder, run.Source, run.Target, run.Categorical, rows).c_str());
  project.ForestTreeCount = run.Trees;
  project.ForestValidationMethod = run.Method;
  project.ForestImportanceMethod = run.Importance;
  int result = project.ValidateProjectSettings(true);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  return result;
}

// The reference figures of make_forest_fixtures.R by name.
std::map<std::string, std::vector<std::string>> ReadReference()
{
  std::map<std::string, std::vector<std::string>> figures;
  std::ifstream in(FixturePath("forest_reference.txt"));
  std::string line;
  while (std::getline(in, line))
  {
    std::stringstream words(line);
    std::string name, word;
    words >> name;
    while (words >> word)
      figures[name].push_back(word);
  }
  return figures;
}

// The last statistics row's out-of-bag figure: misclassification share or MSE.
double FinalOobError(ProjectClass& project)
{
  const int trees = project.Forest->TreeCount;
  const ModelSizeRow& row = project.ModelSizeRows[trees - 1];
  return project.TargetIsCategorical ? row.trainingError / 100 : row.trainingError;
}

// Spearman rank correlation (no ties expected).
double RankCorrelation(const std::vector<double>& a, const std::vector<double>& b)
{
  auto ranks = [](const std::vector<double>& x) {
    std::vector<double> r(x.size());
    for (size_t i = 0; i < x.size(); i++)
      for (size_t j = 0; j < x.size(); j++)
        if (x[j] < x[i])
          r[i]++;
    return r;
  };
  std::vector<double> ra = ranks(a), rb = ranks(b);
  double n = a.size(), d2 = 0;
  for (size_t i = 0; i < a.size(); i++)
    d2 += (ra[i] - rb[i]) * (ra[i] - rb[i]);
  return 1 - 6 * d2 / (n * (n * n - 1));
}

} // namespace

TEST(ForestAnalysis, OutOfBagErrorLiesWithinTheRangeOfRandomForestRuns)
{
  std::map<std::string, std::vector<std::string>> reference = ReadReference();
  struct Case
  {
    const char* Name;
    std::string Source;
    const char* Target;
    bool Categorical;
  } cases[] = {
      {"pima_oob_error", FixturePath("pima.csv"), "type", true},
      {"breast_cancer_oob_error", FixturePath("breast_cancer.csv"), "diagnosis", true},
      {"diabetes_oob_mse", std::string(KAVEX_SOURCE_DIR) + "/examples/diabetes.csv", "progression",
       false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Name);
    ScratchFolder folder;
    ProjectClass project;
    ASSERT_EQ(RunForest(project, folder, {c.Source, c.Target, c.Categorical, 200, 1, 0}, 4),
              RESULT_SUCCESS);
    ASSERT_NE(project.Forest, nullptr);
    ASSERT_EQ(reference[c.Name].size(), 2u);
    double mean = std::stod(reference[c.Name][0]), sd = std::stod(reference[c.Name][1]);
    double error = FinalOobError(project);
    EXPECT_GE(error, mean - 2 * sd);
    EXPECT_LE(error, mean + 2 * sd);
  }
}
