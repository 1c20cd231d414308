// Builds of PNN/GRNN networks as a user runs them.
#include "PnnTestSupport.h"

TEST(PnnBuild, DiabetesGrnnRuns)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, ExampleFile("diabetes.csv"), {{"progression", "{T}"}});
  ProjectClass project;
  ASSERT_EQ(RunPnn(project, data, 4, [](ProjectClass& p) { p.PnnReportSigmas = 1; }), RESULT_SUCCESS);
  printf("%s\n", StableReport(project).c_str());
}

TEST(PnnBuild, IrisPnnRuns)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}});
  ProjectClass project;
  ASSERT_EQ(RunPnn(project, data, 4, [](ProjectClass& p) { p.PnnReportSigmas = 1; p.PnnSigmaType = 4; }), RESULT_SUCCESS);
  printf("%s\n", StableReport(project).c_str());
}
