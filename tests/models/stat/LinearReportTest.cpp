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
