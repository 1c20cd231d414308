// A built perceptron saves with its project and opens again with the same
// layout and weights; the reopened project predicts every row as the
// original did. Damaged items fail the open.
#include "tests/projectfile/ProjectFileTestSupport.h"

#include "NeuralTestSupport.h"

namespace
{

// Configure may be null; otherwise it runs after the quick settings and so can override them.
struct RoundTripCase
{
  const char* File;
  std::map<std::string, std::string> Attributes;
  void (*Configure)(ProjectClass&);
};

void TwoLayers(ProjectClass& p)
{
  // Layer 1 keeps the 3 neurons of the quick settings, so the hidden layers have 3 and 2.
  p.MlpHiddenLayers = 2;
  p.MlpLayer2Neurons = 2;
  p.MlpHiddenActivation = ACTIVATION_SMOOTH_RELU;
}

void Softmax(ProjectClass& p)
{
  p.MlpOutputActivation = ACTIVATION_SOFTMAX;
  p.MlpHiddenActivation = ACTIVATION_LEAKY_RELU;
}

std::string PlaceData(ScratchFolder& folder, const RoundTripCase& c)
{
  return PlaceMarkedData(folder, c.File, c.Attributes);
}

} // namespace

TEST(NeuralRoundTrip, SavedNetworkPredictsEveryRowAsBefore)
{
  const RoundTripCase cases[] = {
      {"iris.csv", {{"species", "{T,CAT}"}}, nullptr},
      {"iris.csv", {{"species", "{T,CAT}"}}, Softmax},
      {"diabetes.csv", {{"progression", "{T}"}, {"sex", "{P,CAT}"}}, TwoLayers},
  };
  for (const RoundTripCase& c : cases)
  {
    SCOPED_TRACE(c.File);
    ScratchFolder folder;
    std::string data = PlaceData(folder, c);
    ProjectClass project;
    ASSERT_EQ(RunPerceptron(project, data, 1, c.Configure), RESULT_SUCCESS);
    ASSERT_NE(project.Network, nullptr);
    std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
    ASSERT_TRUE(reopened);
    NetworkModel* a = project.Network;
    NetworkModel* b = reopened->Network;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->weightCount, a->weightCount);
    EXPECT_EQ(b->hiddenLayers, a->hiddenLayers);
    EXPECT_EQ(b->outputActivation, a->outputActivation);
    // Byte equality, not a tolerance: the saved form must keep each weight to its last bit, so
    // rounding through short decimal text would fail here.
    EXPECT_EQ(0, memcmp(b->weights, a->weights, sizeof(double) * a->weightCount));
    // PredictRow takes a row number, so the rows are loaded before the comparison.
    ASSERT_EQ(reopened->LoadData(false), RESULT_SUCCESS);
    reopened->PrepareNetworkForPrediction();
    ExpectSameRowPredictions(project, *reopened);
  }
}

// An item whose counts disagree with each other or with the data is
// damage: the open fails with result 2.
TEST(NeuralRoundTrip, DisagreeingCountsAreDamage)
{
  // Each entry changes one field of a trained network and leaves the rest, so the saved item
  // disagrees with itself or with the data.
  void (*damages[])(NetworkModel*) = {
      [](NetworkModel* n) { n->outputOffset += 1; },
      [](NetworkModel* n) { n->hidden2Offset = 3; },
      [](NetworkModel* n) { n->inputVariables += 1; },
      [](NetworkModel* n) { n->outputCount = 2; },
      [](NetworkModel* n) { n->inputs[0].Column = 4; },  // the target's column
      [](NetworkModel* n) { n->hidden1Count += 1; },
  };
  ScratchFolder folder;
  std::string data = PlaceData(folder, {"iris.csv", {{"species", "{T,CAT}"}}, nullptr});
  int index = 0;
  for (auto damage : damages)
  {
    SCOPED_TRACE(index);
    // Built anew for each damage, as the change stays in the network and would add to the next
    // one.
    ProjectClass project;
    ASSERT_EQ(RunPerceptron(project, data, 1), RESULT_SUCCESS);
    damage(project.Network);
    char message[400];
    std::string path = folder.Path("damaged" + std::to_string(index++) + ".kvx");
    // The save has to succeed with the damaged network, or the open below would have no file to
    // refuse.
    ASSERT_EQ(project.SaveProjectFile(path.c_str(), message, sizeof(message)), 0) << message;
    // Starts at a value other than 2, so an open that left it unset could not pass.
    int result = -1;
    std::unique_ptr<ProjectClass> reopened = OpenFile(path, &result);
    EXPECT_EQ(result, 2);
  }
}
