// Builds of the perceptron as a user runs them: reports, validation,
// failures, thread counts.
#include "NeuralTestSupport.h"

TEST(MlpBuild, IrisSmokeRun)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedData(folder, ExampleData("iris.csv"), {{"species", "{T,CAT}"}});
  ASSERT_EQ(RunPerceptron(project, data, 1), RESULT_SUCCESS);
  ASSERT_NE(project.Network, nullptr);
  printf("%s\n", StableReport(project).c_str());
}
