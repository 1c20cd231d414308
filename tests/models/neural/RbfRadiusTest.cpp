// RBF networks of kernel kind 2 (one radius per neuron) against numpy
// (fixtures/rbf_radius_reference.py): the evaluation of a hand-made network,
// and the construction with a neuron per species of iris; the construction
// that adds neurons, with its status texts; each row's smallest squared
// distance to the neuron centres by hand.
#include "NeuralTestSupport.h"

#include <set>

#include "models/neural/rbf/RbfNetwork.h"
#include "platform/MessagePump.h"
#include "project/StatusClass.h"
#include "project/VarClass.h"

namespace
{

std::vector<std::vector<double>> RadiusReference(const std::string& key)
{
  return ReferenceFileLines(NeuralFixture("rbf_radius_reference.txt"), key);
}

// Iris petal length and width, the species one-hot in three outputs, unit
// weights; the species index of each row (in file order).
RbfTrainingData IrisPetals(std::vector<int>* categories)
{
  std::ifstream in(std::string(KAVEX_SOURCE_DIR) + "/examples/iris.csv");
  std::string line;
  std::getline(in, line);
  RbfTrainingData data;
  data.inputs = 2;
  data.outputs = 3;
  std::vector<std::string> names;
  while (std::getline(in, line))
  {
    std::vector<std::string> fields;
    std::stringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ','))
      fields.push_back(cell);
    if (fields.size() != 5)
      continue;
    int k = 0;
    while (k < static_cast<int>(names.size()) && names[k] != fields[4])
      k++;
    if (k == static_cast<int>(names.size()))
      names.push_back(fields[4]);
    data.x.push_back(std::stod(fields[2]));
    data.x.push_back(std::stod(fields[3]));
    for (int o = 0; o < 3; o++)
      data.y.push_back(o == k ? 1.0 : 0.0);
    data.weights.push_back(1.0);
    categories->push_back(k);
    data.rows++;
  }
  return data;
}

// Activity texts seen by the message pump during a construction.
StatusClass* WatchedStatus = nullptr;
std::set<std::string>* SeenTexts = nullptr;
int RecordActivity()
{
  if (WatchedStatus && SeenTexts)
    SeenTexts->insert(WatchedStatus->ActivityLine);
  return 1;
}

} // namespace

// Each output is its bias plus every neuron's exp(-|x - c|^2 / (2 radius))
// times its weight, as numpy computes it; Evaluate takes that path for kind
// 2 and leaves the outputs alone for a kind it does not know.
TEST(RbfRadius, EvaluationMatchesNumpy)
{
  RbfNetwork net;
  net.kernelKind = 2;
  net.inputCount = 3;
  net.outputCount = 2;
  net.targetOffset = 5.0; // not added by kind 2
  net.neurons.assign(1, nullptr);
  for (const auto& line : RadiusReference("a_neuron"))
  {
    RbfNeuron* neuron = new RbfNeuron();
    neuron->Init(3, 2);
    neuron->centre.assign(line.begin(), line.begin() + 3);
    neuron->radius = line[3];
    neuron->outputWeights.assign(line.begin() + 4, line.end());
    net.neurons.push_back(neuron);
    net.neuronCount++;
  }
  ASSERT_EQ(3, net.neuronCount);
  net.outputBias = RadiusReference("a_bias").at(0);
  const auto outputs = RadiusReference("a_output");
  ASSERT_EQ(5u, outputs.size());
  for (const auto& line : outputs)
  {
    double o[2] = {0, 0};
    net.Evaluate(line.data(), o);
    EXPECT_NEAR(line[3], o[0], 1e-13);
    EXPECT_NEAR(line[4], o[1], 1e-13);
  }
  net.kernelKind = 3;
  double untouched[2] = {7, 8};
  net.Evaluate(outputs[0].data(), untouched);
  EXPECT_EQ(7, untouched[0]);
  EXPECT_EQ(8, untouched[1]);
}

// With as many neurons allowed as species, the construction puts one at
// each species' mean with half the distance to the nearest other mean as
// its radius, and fits the weights by least squares, as numpy does.
TEST(RbfRadius, ConstructionPerCategoryMatchesNumpy)
{
  std::vector<int> categories;
  const RbfTrainingData data = IrisPetals(&categories);
  ASSERT_EQ(150, data.rows);
  RbfNetwork net;
  net.maxNeurons = 3;
  ASSERT_EQ(3, net.ConstructRadius(data, categories));
  EXPECT_EQ(2, net.kernelKind);
  const auto neurons = RadiusReference("b_neuron");
  ASSERT_EQ(3u, neurons.size());
  for (int i = 1; i <= 3; i++)
  {
    const auto& line = neurons[i - 1];
    const RbfNeuron* n = net.neurons[i];
    EXPECT_EQ(static_cast<int>(line[0]), n->category);
    EXPECT_NEAR(line[1], n->centre[0], 1e-12);
    EXPECT_NEAR(line[2], n->centre[1], 1e-12);
    EXPECT_NEAR(line[3], n->radius, 1e-12);
    for (int o = 0; o < 3; o++)
      EXPECT_NEAR(line[4 + o], n->outputWeights[o], 1e-8) << "neuron " << i;
  }
  const auto bias = RadiusReference("b_bias").at(0);
  for (int o = 0; o < 3; o++)
    EXPECT_NEAR(bias[o], net.outputBias[o], 1e-8);
  for (const auto& line : RadiusReference("b_output"))
  {
    double o[3];
    net.Evaluate(data.Row(static_cast<int>(line[0])), o);
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(line[1 + k], o[k], 1e-8) << "row " << line[0];
  }
}

// With room for more neurons the construction adds them where a row lies
// outside every radius of its species, with its status texts; the neurons'
// widths (twice the radius) give the kind-1 evaluation the same outputs.
TEST(RbfRadius, ConstructionAddsNeuronsWithItsStatusTexts)
{
  std::vector<int> categories;
  const RbfTrainingData data = IrisPetals(&categories);
  ProjectClass project;
  ASSERT_NE(nullptr, project.CreateStatus(11));
  std::set<std::string> seen;
  WatchedStatus = project.Status;
  SeenTexts = &seen;
  SetUiPumpThread(RecordActivity);
  RbfNetwork net;
  net.project = &project;
  net.maxNeurons = 8;
  const int built = net.ConstructRadius(data, categories);
  SetUiPumpThread(nullptr);
  WatchedStatus = nullptr;
  SeenTexts = nullptr;
  project.DestroyStatus();
  EXPECT_GT(built, 3);
  EXPECT_LE(built, 8);
  for (const char* text : {"Computing neuron widths", "Adding neuron",
                           "Optimizing neuron positions", "Computing optimal neuron weights"})
    EXPECT_EQ(1u, seen.count(text)) << text;
  int correct = 0;
  for (int r = 0; r < data.rows; r++)
  {
    double radius[3], widths[3];
    net.kernelKind = 2;
    net.Evaluate(data.Row(r), radius);
    net.kernelKind = 1;
    net.Evaluate(data.Row(r), widths);
    int best = 0;
    for (int k = 0; k < 3; k++)
    {
      EXPECT_NEAR(radius[k], widths[k], 1e-12);
      if (radius[k] > radius[best])
        best = k;
    }
    correct += best == categories[r];
  }
  // The petal measurements separate the species but for a few rows.
  EXPECT_GE(correct, 140);
}

// Each row's smallest squared distance to the neuron centres, by hand:
// centres (0, 0), (3, 4), (1, -1); row (3, 0): min(9, 16, 4 + 1) = 5; row
// (2, 4): min(4 + 16, 1, 1 + 25) = 1; row (-1, -1): min(2, 41, 4) = 2; a
// row on a centre: 0. Without neurons every row is infinitely far. The
// construction's empty closing step changes nothing.
TEST(RbfRadius, NearestCentreDistancesByHand)
{
  RbfTrainingData data;
  data.inputs = 2;
  data.outputs = 1;
  data.rows = 4;
  data.x = {0, 0, 3, 0, 2, 4, -1, -1};
  data.y.assign(4, 0.0);
  data.weights.assign(4, 1.0);
  RbfNetwork net;
  net.kernelKind = 2;
  net.inputCount = 2;
  net.outputCount = 1;
  net.outputBias = {0.5};
  std::vector<double> distances(4, -1);
  net.NearestCentreDistances(data, distances.data());
  for (double d : distances)
    EXPECT_EQ(HUGE_VAL, d);

  net.neurons.assign(1, nullptr);
  const double centres[3][2] = {{0, 0}, {3, 4}, {1, -1}};
  for (const auto& c : centres)
  {
    RbfNeuron* neuron = new RbfNeuron();
    neuron->Init(2, 1);
    neuron->centre.assign(c, c + 2);
    neuron->radius = 1;
    neuron->outputWeights = {1};
    net.neurons.push_back(neuron);
    net.neuronCount++;
  }
  net.NearestCentreDistances(data, distances.data());
  EXPECT_EQ((std::vector<double>{0, 5, 1, 2}), distances);

  double before = 0, after = 0;
  net.Evaluate(data.Row(1), &before);
  net.FinishRadiusConstruction();
  net.Evaluate(data.Row(1), &after);
  EXPECT_EQ(before, after);
  EXPECT_EQ(3, net.neuronCount);
  EXPECT_EQ(2, net.kernelKind);
}

// The neuron file of a kind-2 network carries each neuron's radius in a
// "Sigma" column after the number; a kind-1 network has no such column.
// The figures are the neurons' own, printed with six decimals.
TEST(RbfRadius, NeuronFileCarriesTheRadius)
{
  ScratchFolder folder;
  ProjectClass project;
  VarClass length, width;
  snprintf(length.Name, sizeof(length.Name), "%s", "petal_length");
  snprintf(width.Name, sizeof(width.Name), "%s", "petal_width");
  RbfNetwork net;
  net.kernelKind = 2;
  net.inputCount = 2;
  net.outputCount = 1;
  net.inputs = static_cast<ModelInput*>(calloc(2, sizeof(ModelInput)));
  net.inputs[0] = {0, &length, -1, 0, 1.0, 6.9};
  net.inputs[1] = {1, &width, -1, 0, 0.1, 2.5};
  net.neurons.assign(1, nullptr);
  const double figures[2][4] = {{1.5, 0.25, 0.25, 0.75}, {4.5, 1.5, 1.5, -0.5}};
  for (const auto& f : figures)
  {
    RbfNeuron* neuron = new RbfNeuron();
    neuron->Init(2, 1);
    neuron->centre = {f[0], f[1]};
    neuron->radius = f[2];
    neuron->width.assign(2, 2 * f[2]);
    neuron->outputWeights = {f[3]};
    net.neurons.push_back(neuron);
    net.neuronCount++;
  }
  net.outputBias = {0.125};
  const std::string path = folder.Path("neurons.csv");
  WriteRbfNeuronFile(&project, &net, path.c_str());
  EXPECT_EQ("Neuron,Sigma,Bias,Weight,Center_petal_length,Width_petal_length,"
            "Center_petal_width,Width_petal_width\n"
            "1,0.250000,0.125000,0.750000,1.500000,0.500000,0.250000,0.500000\n"
            "2,1.500000,0.125000,-0.500000,4.500000,3.000000,1.500000,3.000000\n",
            ReadTextFile(path));

  net.kernelKind = 1;
  WriteRbfNeuronFile(&project, &net, path.c_str());
  EXPECT_EQ("Neuron,Bias,Weight,Center_petal_length,Width_petal_length,"
            "Center_petal_width,Width_petal_width\n"
            "1,0.125000,0.750000,1.500000,0.500000,0.250000,0.500000\n"
            "2,0.125000,-0.500000,4.500000,3.000000,1.500000,3.000000\n",
            ReadTextFile(path));
}
