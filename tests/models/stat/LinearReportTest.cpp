// Reviewed reports of linear regressions: a regression with V-fold
// validation and importance, three categories with hold-out validation,
// two categories with leave-one-out validation. The coefficient figures in
// them are those the reference tests pin against R; the result sections
// come from the shared table writers. KAVEX_UPDATE_GOLDEN=1 rewrites them.
#include "LinearTestSupport.h"

namespace
{

void ExpectGolden(const std::string& text, const std::string& name)
{
  std::string path = std::string(KAVEX_FIXTURES) + "/linear/" + name;
  if (getenv("KAVEX_UPDATE_GOLDEN"))
  {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, ReadTextFile(path)) << "golden file " << name;
}

void WithImportance(ProjectClass& project)
{
  project.LinearComputeImportance = true;
}

} // namespace

TEST(LinearReport, RegressionWithVFoldAndImportance)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, ExampleFile("diabetes.csv"), {{"progression", "{T}"}});
  ASSERT_EQ(RunLinear(project, data, 2, 2, WithImportance), RESULT_SUCCESS);
  ExpectGolden(StableLinearReport(project), "diabetes_vfold_importance.txt");
}

TEST(LinearReport, ThreeCategoriesWithHoldout)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}});
  ASSERT_EQ(RunLinear(project, data, 3, 2), RESULT_SUCCESS);
  ExpectGolden(StableLinearReport(project), "iris_holdout.txt");
}

TEST(LinearReport, TwoCategoriesWithLeaveOneOut)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, FixtureFile("mtcars.csv"),
                                {{"am", "{T,CAT}"}, {"cyl", "{P,CAT}"}});
  ASSERT_EQ(RunLinear(project, data, 5, 2), RESULT_SUCCESS);
  ExpectGolden(StableLinearReport(project), "mtcars_am_loo.txt");
}

// The coefficient table's columns by hand: a 90% interval (limits from the
// t quantile qt(0.95, 10) = 1.8124611228107335, two-sided p values
// 2 * pt(-2, 10) = 0.07338803 and 2 * pt(-5, 10) = 0.00053733, both from
// scipy.stats.t), a t of 2,500,000 in exponent form with p "< 0.00001", a
// term without a standard error shown by full stops, and the name column as
// wide as the indented ten-character category text.
TEST(LinearReport, CoefficientTableColumns)
{
  ProjectClass project;
  VarClass* age = new VarClass(&project);
  snprintf(age->Name, sizeof(age->Name), "age");
  VarClass* colour = new VarClass(&project);
  snprintf(colour->Name, sizeof(colour->Name), "colour");
  colour->IsCategorical = true;
  colour->IsCharacter = true;
  for (const char* text : {"light blue", "red", "green"})
    colour->AddCategory(-1, text, 0);
  project.Variables = age;
  age->Next = colour;
  project.LinearConfidenceLevel = 0.9;

  LinearModel model;
  model.TermCount = 4;
  model.Terms = static_cast<ModelInput*>(calloc(4, sizeof(ModelInput)));
  ASSERT_NE(model.Terms, nullptr);
  model.Terms[0] = {0, age, -1, 0, 0, 1};
  model.Terms[1] = {1, colour, 0, 3, 0, 1};
  model.Terms[2] = {1, colour, 1, 3, 0, 1};
  model.Terms[3] = {-1, nullptr, -1, 0, 0, 0};
  ASSERT_TRUE(model.AllocateEquations(1));
  LinearCoefficientSet* set = model.Equations[0];
  set->RowCount = 14;  // 10 degrees of freedom
  const LinearCoefficient pairs[4] = {{2.5, 1e-6, false}, {1.0, 0.5, false}, {-0.3, 0.0, false}, {10.0, 2.0, false}};
  for (int t = 0; t < 4; t++)
    set->Pairs[t] = pairs[t];

  WriteLinearCoefficientTable(&project, &model, 0);
  const std::string expected =
      "  Variable      Coefficient    Std. Error       t       Prob(t)     90% Confidence Interval\n"
      "-------------  -------------  ------------  ---------  ---------  ------------  ------------\n"
      "age                      2.5         1e-06    2.5e+06  < 0.00001           2.5           2.5\n"
      "colour\n"
      "   light blue              1           0.5       2.00    0.07339       0.09377         1.906\n"
      // The placeholder of a missing probability is eleven characters wide.
      "          red           -0.3             0          .        .                 .             .\n"
      "Constant                  10             2       5.00    0.00054         6.375         13.62\n";
  char* text = project.GetReportText();
  std::string report;
  for (const char* c = text; c && *c; c++)
    if (*c != '\r')
      report += *c;
  free(text);
  EXPECT_EQ(report, expected);
}
