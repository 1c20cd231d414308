// Builds of GEP models as a user runs them: the report, thread counts,
// refusals and data that give no model.
#include "GepTestSupport.h"

#include "models/gep/GepModel.h"

namespace
{
// y = x1 + x2 * x3 on a grid; a regression GEP finds it quickly.
std::string ProductData()
{
  std::string text = "y{T},x1{P},x2{P},x3{P}\n";
  for (int i = 0; i < 40; i++)
  {
    const double x1 = i % 7, x2 = (i * 3) % 5, x3 = (i % 4) + 0.5;
    char line[120];
    snprintf(line, sizeof(line), "%g,%g,%g,%g\n", x1 + x2 * x3, x1, x2, x3);
    text += line;
  }
  return text;
}
} // namespace

TEST(GepBuild, RegressionReportIsTheSameForOneTwoAndFourThreads)
{
  ScratchFolder folder;
  const std::string path = WriteDataFile(folder, "product.csv", ProductData());
  std::string reports[3];
  const int threads[3] = {1, 2, 4};
  for (int k = 0; k < 3; k++)
  {
    ProjectClass project;
    ASSERT_EQ(RunGep(project, path, threads[k]), RESULT_SUCCESS);
    ASSERT_NE(project.Gep, nullptr);
    reports[k] = StableGepReport(project);
  }
  EXPECT_EQ(reports[0], reports[1]);
  EXPECT_EQ(reports[0], reports[2]);
  EXPECT_NE(reports[0].find("============  Gene Expression Programming Parameters  ============"),
            std::string::npos)
      << reports[0];
  EXPECT_NE(reports[0].find("\n ---  Generated Expression  ---\n\ny = "), std::string::npos);
}
