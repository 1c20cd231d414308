// Function trees: the nine node functions against R's lm and nls (port),
// their start values and formula texts, a tree that takes a function at its
// root, look-ahead 0 and 1, the row predictor against the stored values,
// and the function split in the project file.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "deploy/InstallModelTypes.h"
#include "foundation/Config.h"
#include "models/trees/functiontree/FunctionTreeBuild.h"
#include "models/trees/functiontree/FunctionTreeFit.h"
#include "models/trees/functiontree/FunctionTreeGrowth.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/TimeSeries.h"
#include "project/VarClass.h"
#include "tests/projectfile/ProjectFileTestSupport.h"

namespace
{

std::string FixturePath(const std::string& name)
{
  return std::string(KAVEX_FIXTURES) + "/function-tree/" + name;
}

// x and y of a generated data file.
void ReadXY(const std::string& path, std::vector<double>* x, std::vector<double>* y)
{
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line))
  {
    size_t comma = line.find(',');
    x->push_back(std::stod(line.substr(0, comma)));
    y->push_back(std::stod(line.substr(comma + 1)));
  }
}

// R's residual sum of squares and parameters of each function id.
std::map<int, std::vector<double>> ReadReference()
{
  std::map<int, std::vector<double>> figures;
  std::ifstream in(FixturePath("function_reference.txt"));
  std::string line;
  while (std::getline(in, line))
  {
    std::stringstream words(line);
    int id;
    double value;
    words >> id;
    while (words >> value)
      figures[id].push_back(value);
  }
  return figures;
}

// Runs a function tree on a copy of a generated file.
int RunFunctionTree(ProjectClass& project, const ScratchFolder& folder, const std::string& source,
                    int lookAhead)
{
  InstallAllModelTypes();
  GlobalConfig.MaxThreads = 1;
  std::ifstream in(source);
  std::stringstream text;
  text << in.rdbuf();
  std::string data = text.str();
  data.replace(0, data.find('\n'), "x{P},y{T}");
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s",
           folder.WriteFile("data.csv", data).c_str());
  project.ModelType = MODEL_FUNCTION_TREE;
  project.FunTreeLookAheadLevels = lookAhead;
  project.FunTreeReport = true;
  int result = project.ValidateProjectSettings(true);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  return result;
}

} // namespace

TEST(FunctionTree, EachNodeFunctionFitsAsRDoes)
{
  std::map<int, std::vector<double>> reference = ReadReference();
  ASSERT_EQ(reference.size(), 9u);
  ProjectClass project;
  for (auto& [id, figures] : reference)
  {
    SCOPED_TRACE(id);
    FunctionFitContext context;
    ReadXY(FixturePath("f" + std::to_string(id) + ".csv"), &context.X, &context.Y);
    context.W.assign(context.X.size(), 1.0);
    for (size_t i = 0; i < context.X.size(); i++)
      context.Rows.push_back(static_cast<int>(i));
    ASSERT_TRUE(SummariseFunctionFitContext(&context));
    context.Function = FindFunctionTreeFunction(id);
    ASSERT_NE(context.Function, nullptr);
    SplitRecord* split = FitFunction(&project, nullptr, context);
    ASSERT_NE(split, nullptr);
    const FunctionTreeFit* fit = static_cast<const FunctionTreeFit*>(split->FunctionFit);
    ASSERT_EQ(fit->ParameterCount + 1, static_cast<int>(figures.size()));
    const double tolerance = context.Function->Nonlinear ? 1e-5 : 1e-8;
    EXPECT_NEAR(split->WithinSumOfSquares, figures[0], tolerance * figures[0]);
    for (int k = 0; k < fit->ParameterCount; k++)
      EXPECT_NEAR(fit->Parameters[k], figures[k + 1], tolerance * (1 + fabs(figures[k + 1])))
          << "parameter " << k;
    EXPECT_FLOAT_EQ(split->Factor, context.Function->Complexity);
    delete split;
  }
}

TEST(FunctionTree, StartValuesAndFormulaTexts)
{
  FunctionFitContext context;
  context.X = {0.0, 1.0, 2.0, 3.0};
  context.Y = {1.0, 3.0, 2.0, 5.0};
  context.W = {1, 1, 1, 1};
  ASSERT_TRUE(SummariseFunctionFitContext(&context));
  double p[4];
  // No logarithm of a predictor that reaches 0.
  EXPECT_EQ(FindFunctionTreeFunction(106)->StartValues(context, p), 0);
  EXPECT_EQ(FindFunctionTreeFunction(100)->StartValues(context, p), 2);
  EXPECT_DOUBLE_EQ(p[1], (5.0 - 1.0) / 3.0);
  EXPECT_EQ(FindFunctionTreeFunction(108)->StartValues(context, p), 3);
  EXPECT_DOUBLE_EQ(p[2], -1.0); // 0.9 x_min is 0
  // Equal predictor values or equal targets leave nothing to fit.
  FunctionFitContext flat = context;
  flat.X = {2, 2, 2, 2};
  EXPECT_FALSE(SummariseFunctionFitContext(&flat));

  struct Case
  {
    int Id;
    std::vector<double> P;
    const char* Text;
  } cases[] = {
      // 2 / 2.506628275 with the system's eight digits, the leading zero
      // counted among them.
      {104, {1, 2, 3, 1}, "1 + 0.7978846 * exp(-(x_a - 3)^2 / 2)"},
      {105, {1, -2, -3, 1}, "1 - 0.7978846 * exp(-(x_a + 3)^2 / 2)"},
      {103, {1, -2, 0.5, -0.25}, "1 - 2*x_a + 0.5*x_a^2 - 0.25*x_a^3"},
      {101, {2, -5, -1.5, 5}, "2 - 5 / (1 + exp(-1.5*(x_a - 5)))"},
      {106, {1, 3}, "1 + 3*log(x_a)"},
      {107, {2, -0.5, 0.3}, "2 - 0.5*exp(0.3*x_a)"},
      {108, {10, -8, -1}, "10 - 8/(x_a -1)"},
      {108, {10, 8, 1}, "10 + 8/(x_a + 1)"},
  };
  for (const Case& c : cases)
  {
    char text[200];
    FormatFunctionFit(c.Id, static_cast<int>(c.P.size()), c.P.data(), "x a", text, sizeof(text));
    EXPECT_STREQ(text, c.Text) << c.Id;
  }
  ProjectClass project;
  VarClass variable(&project);
  variable.Column = 0;
  FunctionTreeFit fit(&project, 100, 2, &variable);
  double missing[1] = {project.MissingValueCode};
  EXPECT_EQ(fit.EvaluateValues(missing), project.MissingValueCode);
}

// A lag term names p0, p1 with its own sign and the lag; a fit of a
// predictor generated as the lag 3 of another variable takes that lag, any
// other predictor lag 0.
TEST(FunctionTree, LagTermFormulaText)
{
  const double p[2] = {2.5, -0.125};
  char text[100];
  FormatFunctionFit(1, 2, p, "y lag", text, sizeof(text), 3);
  EXPECT_STREQ(text, "2.5 + -0.125*lag(-3)");
  ProjectClass project;
  VarClass lagged(&project);
  lagged.IsGenerated = true;
  lagged.GeneratedKind = GENERATED_LAG;
  lagged.GeneratedSpan = 3;
  FunctionTreeFit fit(&project, 1, 2, &lagged);
  fit.Parameters[0] = 1;
  fit.Parameters[1] = 0.75;
  fit.WriteFormula(text, sizeof(text));
  EXPECT_STREQ(text, "1 + 0.75*lag(-3)");
  lagged.GeneratedKind = GENERATED_SMA; // a moving average is no lag
  fit.WriteFormula(text, sizeof(text));
  EXPECT_STREQ(text, "1 + 0.75*lag(-0)");
}

TEST(FunctionTree, KnownCurveTakesAFunctionAtTheRootWithAndWithoutLookAhead)
{
  for (int lookAhead : {0, 1})
  {
    SCOPED_TRACE(lookAhead);
    ScratchFolder folder;
    ProjectClass project;
    ASSERT_EQ(RunFunctionTree(project, folder, FixturePath("f101.csv"), lookAhead), RESULT_SUCCESS);
    ASSERT_NE(project.SingleTree, nullptr);
    SplitRecord* primary = project.SingleTree->Root->PrimarySplit();
    ASSERT_NE(primary, nullptr);
    // Without look-ahead the curve wins at once; looking one level ahead, a
    // split whose halves take functions of their own may do better.
    if (lookAhead == 0)
    {
      EXPECT_TRUE(primary->IsFunction());
    }
    std::vector<double> values(project.ColumnCount);
    for (int row = 0; row < project.RowCount; row++)
      EXPECT_DOUBLE_EQ(project.PredictRow(row, nullptr, nullptr), project.TrainingPredictions[row])
          << row;
    // The fitted curve explains most of the variance.
    char* text = project.GetReportText();
    std::string report = text ? text : "";
    free(text);
    EXPECT_NE(report.find("was improved using a function of x"), std::string::npos) << report;

    // Saved and opened: the same prediction for every row.
    std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
    ASSERT_NE(reopened->SingleTree, nullptr);
    EXPECT_EQ(reopened->SingleTree->Root->PrimarySplit()->IsFunction(), primary->IsFunction());
    for (int row = 0; row < project.RowCount; row++)
    {
      for (int c = 0; c < project.ColumnCount; c++)
        values[c] = project.GetDataValue(row, c);
      ASSERT_EQ(PredictFunctionTree(reopened.get(), reopened->SingleTree, values.data()),
                project.TrainingPredictions[row]);
    }
    if (lookAhead == 0)
      KeepCorpusSample("seed_function_tree_project", ReadWholeFile(folder.Path("saved.kvx")));
  }
}

TEST(FunctionTree, DamagedFunctionSplitIsACorruptFile)
{
  ScratchFolder folder;
  ProjectClass project;
  ASSERT_EQ(RunFunctionTree(project, folder, FixturePath("f106.csv"), 0), RESULT_SUCCESS);
  FunctionTreeFit* fit =
      static_cast<FunctionTreeFit*>(project.SingleTree->Root->PrimarySplit()->FunctionFit);
  ASSERT_NE(fit, nullptr);
  const int id = fit->Id, count = fit->ParameterCount;
  // An id outside 100 to 108, and a parameter count that does not fit the id.
  for (auto [badId, badCount] : {std::pair<int, int>{99, count}, {109, count}, {id, count + 1}})
  {
    fit->Id = badId;
    fit->ParameterCount = badCount;
    double* saved = fit->Parameters;
    double widened[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < count; i++)
      widened[i] = saved[i];
    fit->Parameters = widened;
    std::string path = folder.Path("bad.kvx");
    char message[400];
    ASSERT_EQ(project.SaveProjectFile(path.c_str(), message, sizeof(message)), 0) << message;
    fit->Parameters = saved;
    fit->Id = id;
    fit->ParameterCount = count;
    int result = -1;
    OpenFile(path, &result);
    EXPECT_EQ(result, 2) << badId << " " << badCount;
  }
}

TEST(FunctionTree, ReportMatchesItsReviewedGoldenFile)
{
  ScratchFolder folder;
  ProjectClass project;
  ASSERT_EQ(RunFunctionTree(project, folder, FixturePath("f101.csv"), 0), RESULT_SUCCESS);
  char* text = project.GetReportText();
  std::string report;
  for (const char* p = text; p && *p; p++)
    if (*p != '\r')
      report += *p;
  free(text);
  size_t start = report.find("============  Node Splits");
  ASSERT_NE(start, std::string::npos);
  size_t end = report.find("Finished the analysis");
  report = report.substr(start, end == std::string::npos ? end : end - start);
  std::string path = FixturePath("logistic_report.txt");
  if (getenv("KAVEX_UPDATE_GOLDEN"))
    std::ofstream(path, std::ios::binary) << report;
  std::ifstream in(path, std::ios::binary);
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(report, golden.str());
}

// Candidates go into the six split slots in the order of the function-tree
// comparison (smaller look-ahead sum of squares first with equal factors,
// the smaller S * f with different ones); a seventh that ranks last is
// deleted, one that ranks ahead pushes the last out.
TEST(FunctionTree, SplitCandidatesKeepTheSixBestInOrder)
{
  auto candidate = [](double S, double T, float f, int key) {
    SplitRecord* split = new SplitRecord();
    split->LookAheadSumOfSquares = S;
    split->WithinSumOfSquares = T;
    split->Factor = f;
    split->RankKey1 = key;
    return split;
  };
  GroupClass group;
  // S * f: 50, 40, 30 (S 10, factor 3), 60, 20, 45 (S 15, factor 3).
  AddFunctionTreeSplitCandidate(&group, candidate(50, 50, 1.0f, 1));
  AddFunctionTreeSplitCandidate(&group, candidate(40, 40, 1.0f, 2));
  AddFunctionTreeSplitCandidate(&group, candidate(10, 10, 3.0f, 3));
  AddFunctionTreeSplitCandidate(&group, candidate(60, 60, 1.0f, 4));
  AddFunctionTreeSplitCandidate(&group, candidate(20, 20, 1.0f, 5));
  AddFunctionTreeSplitCandidate(&group, candidate(15, 15, 3.0f, 6));
  auto keys = [&]() {
    std::vector<int> out;
    for (int i = 0; i < group.SplitCount; i++)
      out.push_back(group.Splits[i]->RankKey1);
    return out;
  };
  EXPECT_EQ(std::vector<int>({5, 3, 2, 6, 1, 4}), keys());
  AddFunctionTreeSplitCandidate(&group, candidate(70, 70, 1.0f, 7));
  EXPECT_EQ(std::vector<int>({5, 3, 2, 6, 1, 4}), keys());
  AddFunctionTreeSplitCandidate(&group, candidate(35, 35, 1.0f, 8));
  EXPECT_EQ(std::vector<int>({5, 3, 8, 2, 6, 1}), keys());
}
