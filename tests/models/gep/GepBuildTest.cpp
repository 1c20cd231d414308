// Builds of GEP models as a user runs them: the report, thread counts,
// refusals and data that give no model.
#include "GepTestSupport.h"

#include <cstring>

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

// Three categories train on up to two threads at once and their fitness
// passes share the run's pool: the formulas and the report are those of a
// serial run.
TEST(GepBuild, CategoryReportIsTheSameForOneTwoAndFourThreads)
{
  ScratchFolder folder;
  const std::string path =
      MarkedCopy(folder, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}});
  std::string reports[3];
  const int threads[3] = {1, 2, 4};
  for (int k = 0; k < 3; k++)
  {
    ProjectClass project;
    ASSERT_EQ(RunGep(project, path, threads[k], [](ProjectClass& p) {
                p.GepMaxGenerations = 15;
                p.GepSimplifyGenerations = 5;
                p.GepValidationMethod = 2;
                p.GepCvFolds = 3;
              }),
              RESULT_SUCCESS);
    reports[k] = StableGepReport(project);
  }
  EXPECT_EQ(reports[0], reports[1]);
  EXPECT_EQ(reports[0], reports[2]);
  for (const char* category : {"setosa", "versicolor", "virginica"})
    EXPECT_NE(reports[0].find(std::string("\n ===== Category: ") + category + " =====\n\nspecies{" +
                              category + "} = "),
              std::string::npos)
        << reports[0];
}

// Categories whose initial population has no viable member: the serial
// run writes a line for each; categories trained on two threads write the
// same lines in the same place, and the run fails as no expression is left.
TEST(GepBuild, CategoriesWithoutViableMembersReportAsASerialRun)
{
  ScratchFolder folder;
  const std::string path =
      MarkedCopy(folder, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}});
  std::string reports[2];
  const int threads[2] = {1, 2};
  for (int k = 0; k < 2; k++)
  {
    ProjectClass project;
    EXPECT_NE(RunGep(project, path, threads[k],
                     [](ProjectClass& p) {
                       p.GepMaxInitialTries = 0;
                       p.GepValidationMethod = 1;
                     }),
              RESULT_SUCCESS);
    EXPECT_EQ(project.Gep, nullptr);
    reports[k] = StableGepReport(project);
  }
  EXPECT_EQ(reports[0], reports[1]);
  const std::string line =
      "Error: Unable to create initial population with any viable members.\n";
  size_t count = 0;
  for (size_t at = reports[1].find(line); at != std::string::npos;
       at = reports[1].find(line, at + 1))
    count++;
  EXPECT_EQ(count, 3u) << reports[1];
}

// Settings that cannot give a model are refused before the run; data that
// gives none fails the run; a constant target gives the constant.
TEST(GepBuild, RefusalsFailuresAndConstantTarget)
{
  ScratchFolder folder;
  const std::string product = WriteDataFile(folder, "product.csv", ProductData());
  struct Case
  {
    void (*Configure)(ProjectClass&);
    const char* Line;
  } refusals[] = {
      {[](ProjectClass& p) { memset(p.GepFunctionSelected, 0, GepSelectionSize); },
       "No functions have been selected to be used in the model\n"},
      {[](ProjectClass& p) {
         p.GepEvolveLinking = 1;
         memset(p.GepLinkingSelected, 0, GepSelectionSize);
       },
       "No linking functions have been selected to be used in the model\n"},
      {[](ProjectClass& p) {
         p.GepGenesPerChromosome = 2;
         p.GepLinkFunction = 38; // Sin3: three arguments
       },
       "The linking function has more arguments than there are genes in a chromosome\n"},
  };
  for (const Case& c : refusals)
  {
    ProjectClass project;
    EXPECT_NE(RunGep(project, product, 1, c.Configure), RESULT_SUCCESS) << c.Line;
    EXPECT_EQ(project.Gep, nullptr);
    EXPECT_NE(StableGepReport(project).find(c.Line), std::string::npos) << c.Line;
  }
  {
    const std::string one = WriteDataFile(folder, "one.csv", "y{T},x{P}\n1,5\n,7\n");
    ProjectClass project;
    EXPECT_NE(RunGep(project, one, 1, [](ProjectClass& p) { p.GepMissingValues = 0; }),
              RESULT_SUCCESS);
    EXPECT_EQ(project.Gep, nullptr);
  }
  {
    const std::string flat =
        WriteDataFile(folder, "flat.csv", "y{T},x{P}\n5,1\n5,2\n5,3\n5,4\n5,5\n5,6\n");
    ProjectClass project;
    ASSERT_EQ(RunGep(project, flat, 1), RESULT_SUCCESS);
    ASSERT_NE(project.Gep, nullptr);
    const std::string report = StableGepReport(project);
    EXPECT_NE(report.find("\nWarning: All of the target values are the same.\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("\ny = 5\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Generations required to train model = 0\n"), std::string::npos);
  }
}
