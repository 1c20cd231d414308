// Builds of PNN/GRNN networks as a user runs them.
#include "PnnTestSupport.h"

TEST(PnnDump, Sigmas)
{
  {
    ProjectClass project;
    ASSERT_EQ(RunPnn(project, NeuralFixture("grnn_small.csv"), 1, [](ProjectClass& p) { p.PnnRelativeTolerance = 1e-10; }), RESULT_SUCCESS);
    NetworkModel* n = project.Network;
    for (int i = 0; i < n->weightCount; i++) printf("G %.17g\n", n->weights[i]);
    for (int c = 0; c < project.ColumnCount; c++) printf("M %.17g %.17g\n", n->columnMedians[c], n->columnSpreads[c]);
  }
  {
    ScratchFolder folder;
    std::string data = MarkedCopy(folder, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}});
    ProjectClass project;
    ASSERT_EQ(RunPnn(project, data, 1, [](ProjectClass& p) { p.PnnSigmaType = 4; p.PnnRelativeTolerance = 1e-10; }), RESULT_SUCCESS);
    NetworkModel* n = project.Network;
    for (int i = 0; i < n->weightCount; i++) printf("P %.17g\n", n->weights[i]);
    for (int c = 0; c < project.ColumnCount; c++) printf("M %.17g %.17g\n", n->columnMedians[c], n->columnSpreads[c]);
    for (int k = 0; k < n->outputCount; k++) printf("W %.17g\n", n->classWeights[k]);
  }
}
