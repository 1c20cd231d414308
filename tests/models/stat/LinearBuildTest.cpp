// The linear regression builder end to end on small data: the term list
// of categorical predictors, the checks that end a build, the category
// probabilities of the predictor, and runs that must not depend on the
// number of threads.
#include "LinearTestSupport.h"

#include <newmat/newmat.h>

#include "foundation/AllocationFailure.h"
#include "foundation/MersenneRandom.h"
#include "models/common/StatReports.h"
#include "project/CrossValidationFolds.h"

namespace
{

// A data file of rows y, x, g: y varies with x, g takes the texts given
// in turn.
std::string WriteGroupData(ScratchFolder& folder, const std::vector<std::string>& groups, int rows)
{
  std::string path = folder.Path("groups.csv");
  std::ofstream out(path, std::ios::binary);
  out << "y{T},x{P},g{P,CAT}\n";
  for (int i = 0; i < rows; i++)
    out << (i * 7 % 11) + 0.5 * i << "," << (i * 3 % 5) << "," << groups[i % groups.size()] << "\n";
  return path;
}

std::string TermCategories(ProjectClass& project)
{
  std::string texts;
  LinearModel* model = project.Linear;
  for (int t = 0; model && t < model->TermCount; t++)
    if (model->Terms[t].CategoryCode >= 0)
    {
      char text[100];
      model->Terms[t].Variable->GetCategoryText(model->Terms[t].CategoryCode, text, sizeof(text),
                                                false, false);
      texts += std::string(texts.empty() ? "" : " ") + text;
    }
  return texts;
}

} // namespace

// Indicator terms: all but the last category in numeric-or-text order;
// of two categories the one the focus rules name.
TEST(LinearBuild, IndicatorTermsOfCategoricalPredictors)
{
  struct Case
  {
    std::vector<std::string> Groups; // category texts in data order
    const char* Terms;               // categories that get a term, in term order
  };
  const Case cases[] = {
      {{"3", "10", "2"}, "2 3"},
      {{"b", "A", "c"}, "A b"},
      {{"No", "Yes"}, "Yes"},
      {{"1", "0"}, "1"},
      {{"10", "05"}, "10"},
      {{"false", "true"}, "true"},
      {{"die", "live"}, "live"},
  };
  for (const Case& c : cases)
  {
    ScratchFolder folder;
    ProjectClass project;
    ASSERT_EQ(RunLinear(project, WriteGroupData(folder, c.Groups, 12), 1, 1), RESULT_SUCCESS);
    EXPECT_EQ(TermCategories(project), c.Terms) << c.Groups[0];
    // The constant is the last term.
    ASSERT_NE(project.Linear, nullptr);
    EXPECT_EQ(project.Linear->Terms[project.Linear->TermCount - 1].Column, -1);
  }
}

// Each check that ends a build writes its line and leaves no model; the
// run fails.
TEST(LinearBuild, ChecksThatEndTheBuild)
{
  struct Case
  {
    const char* Data;     // file contents
    bool Constant;        // include the constant term
    const char* Line;     // the report line
  };
  const Case cases[] = {
      {"y{T},x{P}\n5,1\n5,2\n5,3\n5,4\n", true, "\nError: All of the target values are the same.\n"},
      {"y{T},x{P},z{P}\n1,1,4\n2,2,1\n4,3,3\n", true,
       "\nError: There are 3 data rows and 3 variables. There are not enough rows to perform an analysis.\n"},
      // Rows whose weight rounds to 0 stay in the row set but give no copy.
      {"y{T},x{P},w{W}\n1,1,1\n2,2,0.4\n3,3,0.3\n", false,
       "\nError: There is only 1 data row available. That is not enough to perform an analysis.\n"},
      {"y{T},x{P}\n1,2\n2,2\n3,2\n", false,
       "\nError: There are no predictor variables with more than one value.\n"},
  };
  for (const Case& c : cases)
  {
    ScratchFolder folder;
    std::string path = folder.Path("check.csv");
    std::ofstream(path, std::ios::binary) << c.Data;
    ProjectClass project;
    project.LinearIncludeConstant = c.Constant;
    int result = RunLinear(project, path, 1, 1);
    EXPECT_NE(result, RESULT_SUCCESS) << c.Line;
    EXPECT_EQ(project.Linear, nullptr) << c.Line;
    std::string report = StableLinearReport(project);
    EXPECT_NE(report.find(c.Line), std::string::npos) << c.Line << "\n" << report;
  }
}

// Clipped, normalised equation outputs; all clipped to one value give the
// stored default category.
TEST(LinearBuild, CategoryProbabilitiesFromThreeEquations)
{
  struct Case
  {
    double Outputs[3];      // the three equations' values
    double Expected[3];     // probabilities
    int Category;           // predicted category
  };
  const Case cases[] = {
      {{-0.2, 1.4, 0.3}, {0, 1 / 1.3, 0.3 / 1.3}, 1},
      {{1.2, 3.0, 1.0}, {0, 0, 1}, 2},
      {{-1, 0, -0.5}, {0, 0, 1}, 2},
      {{0.2, 0.2, 0.6}, {0.2, 0.2, 0.6}, 2},
  };
  ProjectClass project;
  project.TargetIsCategorical = true;
  project.TargetCategoryCount = 3;
  for (const Case& c : cases)
  {
    // A model of the constant term alone: each equation predicts its value.
    LinearModel model;
    model.Classification = true;
    model.TermCount = 1;
    model.DefaultTarget = 2;
    model.Terms = static_cast<ModelInput*>(calloc(1, sizeof(ModelInput)));
    model.Terms[0].Column = -1;
    model.Terms[0].CategoryCode = -1;
    ASSERT_TRUE(model.AllocateEquations(3));
    for (int k = 0; k < 3; k++)
      model.Equations[k]->Pairs[0].Coefficient = c.Outputs[k];
    double values[1] = {0};
    double p[3];
    EXPECT_EQ(PredictLinear(&project, &model, values, p), c.Category);
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(p[k], c.Expected[k], 1e-15) << c.Outputs[0] << " category " << k;
  }
}

// Under a cost matrix a two-category model chooses by expected cost, as
// the translated code does.
TEST(LinearBuild, TwoCategoryChoiceFollowsTheCostMatrix)
{
  ProjectClass project;
  project.TargetIsCategorical = true;
  project.TargetCategoryCount = 2;
  project.FocusCategory = 1;
  LinearModel model;
  model.Classification = true;
  model.TermCount = 1;
  model.Terms = static_cast<ModelInput*>(calloc(1, sizeof(ModelInput)));
  model.Terms[0].Column = -1;
  ASSERT_TRUE(model.AllocateEquations(1));
  model.Equations[0]->Pairs[0].Coefficient = 0.3; // probability of category 1
  double values[1] = {0};
  double p[2];
  EXPECT_EQ(PredictLinear(&project, &model, values, p), 0);
  EXPECT_DOUBLE_EQ(p[0], 0.7);
  // Missing category 1 costs 5: 0.3 * 5 > 0.7 * 1.
  double costs[4] = {0, 1, 5, 0};
  project.MisclassificationMode = 2;
  project.CostMatrix = costs;
  project.CostMatrixSize = 2;
  EXPECT_EQ(PredictLinear(&project, &model, values, p), 1);
  project.CostMatrix = nullptr;
  project.CostMatrixSize = 0;
}

// V-fold cross-validation and the category equations run on workers: the
// report is the same with one and with four threads.
TEST(LinearBuild, SameReportWithOneAndFourThreads)
{
  for (int method : {2, 5})
  {
    std::string reports[2];
    for (int i = 0; i < 2; i++)
    {
      ScratchFolder folder;
      ProjectClass project;
      std::string data = MarkedCopy(folder, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}});
      ASSERT_EQ(RunLinear(project, data, method, i == 0 ? 1 : 4), RESULT_SUCCESS);
      reports[i] = StableLinearReport(project);
    }
    EXPECT_EQ(reports[0], reports[1]) << "method " << method;
  }
}

// The median that replaces a missing predictor leaves out rows without a
// weight, as every other statistics pass does.
TEST(LinearBuild, MedianSkipsRowsWithoutAWeight)
{
  ScratchFolder folder;
  std::string path = folder.Path("weights.csv");
  std::ofstream(path, std::ios::binary)
      << "y{T},x{P},w{W}\n1,1,1\n2,2,1\n4,3,1\n3,100,\n5,,1\n7,4,1\n";
  ProjectClass project;
  ASSERT_EQ(RunLinear(project, path, 1, 1), RESULT_SUCCESS);
  // Weighted median of 1, 2, 3, 4 (the averaging form): 2.5.
  EXPECT_DOUBLE_EQ(project.FindVariable("x")->DefaultValue, 2.5);
}

// The shared helpers of the statistical builders: the running-folds text,
// the variable ranges and the row check of discriminant and logistic fits.
TEST(StatHelpers, RunningFoldsRangesAndRowCheck)
{
  CrossValidationFold folds[10] = {};
  char text[200];
  EXPECT_FALSE(FormatRunningFolds(10, folds, text));
  EXPECT_STREQ(text, "Creating cross-validation fold  of 10 ");
  folds[2].Started = 1;
  EXPECT_TRUE(FormatRunningFolds(10, folds, text));
  EXPECT_STREQ(text, "Creating cross-validation fold 3 of 10 ");
  folds[1].Started = folds[4].Started = 1;
  folds[2].Finished = 1;
  EXPECT_TRUE(FormatRunningFolds(10, folds, text));
  EXPECT_STREQ(text, "Creating cross-validation folds 2,5 of 10 ");

  ScratchFolder folder;
  ProjectClass project;
  const std::string data = folder.Path("small.csv");
  {
    std::ofstream out(data);
    out << "x{P},y{T}\n1,5\n,6\n-3,4\n8,5\n2,7\n";
  }
  ASSERT_EQ(RunLinear(project, data, 1, 1), RESULT_SUCCESS) << StableLinearReport(project);
  VarClass* x = project.FindVariable("x");
  ASSERT_NE(x, nullptr);
  BitSet none(project.RowCount);
  ComputeVariableRanges(&project, &none);
  EXPECT_EQ(x->RangeLow, project.MissingValueCode);
  EXPECT_TRUE(project.RangesComputed);
  BitSet rows(project.RowCount);
  for (int r = 0; r < 4; r++)
    rows.SetBitGrowing(r, 0);
  ComputeVariableRanges(&project, &rows);
  EXPECT_EQ(x->RangeLow, -3.0);
  EXPECT_EQ(x->RangeHigh, 8.0);

  NEWMAT::ColumnVector targets(5);
  targets << 5 << 5 << 5 << 5 << 5;
  project.LdaMissingValues = 0;
  EXPECT_FALSE(CheckLdaRows(&project, &none, targets));
  BitSet three(project.RowCount);
  three.SetBitGrowing(0, 0);
  three.SetBitGrowing(1, 0);
  three.SetBitGrowing(2, 0);
  targets(2) = 6;
  EXPECT_FALSE(CheckLdaRows(&project, &three, targets));
  EXPECT_TRUE(CheckLdaRows(&project, &rows, targets));
  targets(2) = 5;
  EXPECT_FALSE(CheckLdaRows(&project, &rows, targets));
  const std::string report = StableLinearReport(project);
  EXPECT_NE(report.find("\nError: There are only 0 data rows available. That is not enough to "
                        "perform a LDA analysis.\n"),
            std::string::npos);
  EXPECT_NE(report.find("only 3 data rows"), std::string::npos);
  EXPECT_NE(report.find("\nError: All of the target values are the same.\nIf many records were "
                        "removed due to missing values, you may be able\n"),
            std::string::npos);
}

// A predictor that duplicates another makes every design rank-deficient:
// the category equations and the cross-validation folds, fitted on eight
// threads, give the report of one thread every time.
TEST(LinearBuild, DuplicatedColumnOnEightThreadsGivesTheReportOfOne)
{
  ScratchFolder folder;
  std::istringstream source(ReadTextFile(ExampleFile("iris.csv")));
  std::string line, text;
  std::getline(source, line);
  text = line + ",copy\n";
  while (std::getline(source, line))
    if (!line.empty())
      text += line + "," + line.substr(0, line.find(',')) + "\n";
  std::ofstream(folder.Path("copy.csv"), std::ios::binary) << text;
  std::string data = MarkedCopy(folder, folder.Path("copy.csv"), {{"species", "{T,CAT}"}});
  std::string serial;
  {
    ProjectClass project;
    ASSERT_EQ(RunLinear(project, data, 2, 1), RESULT_SUCCESS);
    serial = StableLinearReport(project);
  }
  for (int run = 0; run < 10; run++)
  {
    ProjectClass project;
    ASSERT_EQ(RunLinear(project, data, 2, 8), RESULT_SUCCESS) << "run " << run;
    ASSERT_EQ(StableLinearReport(project), serial) << "run " << run;
  }
}

// A validation model that memory does not suffice for (every allocation
// check after the model of all training rows refused) fails the run with
// the out-of-memory code and a line naming what failed; the folds that
// worked give no validation figures, and no model is kept. V-fold on one
// thread and on four, leave-one-out, and hold-out rows.
TEST(LinearBuild, ValidationModelThatFailsFailsTheRun)
{
  struct Case
  {
    int Method;
    int Threads;
    const char* Line;
  };
  const Case cases[] = {
      {2, 1, "Error: Unable to build cross-validation fold 1 of 10, so the model cannot be validated."},
      {2, 4, "Error: Unable to build cross-validation fold 1 of 10, so the model cannot be validated."},
      {5, 4, "Error: Unable to build cross-validation fold 1 of 442, so the model cannot be validated."},
      {3, 1, "Error: Unable to build the model for the validation data, so the model cannot be validated."},
  };
  for (const Case& c : cases)
  {
    ScratchFolder folder;
    ProjectClass project;
    std::string data = MarkedCopy(folder, ExampleFile("diabetes.csv"), {{"progression", "{T}"}});
    const int result = RunLinear(project, data, c.Method, c.Threads,
                                 [](ProjectClass&) { ArmAllocationFailure(1); });
    DisarmAllocationFailure();
    EXPECT_EQ(result, RESULT_OUT_OF_MEMORY) << "method " << c.Method;
    const std::string report = StableLinearReport(project);
    EXPECT_NE(report.find("Error: Insufficient memory space is available to perform the analysis."),
              std::string::npos)
        << "method " << c.Method;
    EXPECT_NE(report.find(c.Line), std::string::npos) << "method " << c.Method;
    EXPECT_EQ(report.find("Validation Data"), std::string::npos) << "method " << c.Method;
    EXPECT_EQ(project.Linear, nullptr) << "method " << c.Method;
  }
}

// A design folded span by span (the spans reduced side by side on worker
// threads and folded in span order) gives the same model on one thread and
// on eight, and the fit of the design held whole to rounding: the same
// printed report.
TEST(LinearBuild, BlockedFitOnOneAndEightThreadsEqualsTheWholeDesign)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, ExampleFile("diabetes.csv"), {{"progression", "{T}"}});
  struct Run
  {
    std::string Report;              // the stable report
    std::vector<double> Coefficients; // coefficients, then standard errors
  };
  auto run = [&](int blockRows, int threads) {
    SetLinearFitBlockRows(blockRows);
    ProjectClass project;
    Run result;
    EXPECT_EQ(RunLinear(project, data, 1, threads), RESULT_SUCCESS);
    SetLinearFitBlockRows(0);
    if (!project.Linear)
      return result;
    result.Report = StableLinearReport(project);
    for (int t = 0; t < project.Linear->TermCount; t++)
      result.Coefficients.push_back(project.Linear->Equations[0]->Pairs[t].Coefficient);
    for (int t = 0; t < project.Linear->TermCount; t++)
      result.Coefficients.push_back(project.Linear->Equations[0]->Pairs[t].StdError);
    return result;
  };
  const Run whole = run(0, 1);
  const Run serial = run(40, 1);
  const Run threaded = run(40, 8);
  ASSERT_EQ(whole.Coefficients.size(), 22u);
  EXPECT_EQ(threaded.Coefficients, serial.Coefficients);
  EXPECT_EQ(threaded.Report, serial.Report);
  EXPECT_EQ(serial.Report, whole.Report);
  for (size_t k = 0; k < whole.Coefficients.size(); k++)
    EXPECT_NEAR(serial.Coefficients[k], whole.Coefficients[k],
                1e-12 * std::fabs(whole.Coefficients[k]))
        << "figure " << k;
}
