// The RBF routines that work on a network's present neurons, against R
// (fixtures/rbf_existing_reference.R, on the first 8 rows of R's `cars`):
// the ridge step that leaves the weights alone, the output weights with a
// lambda per neuron, and the search of every neuron again with its present
// values kept.
#include "NeuralTestSupport.h"

#include "models/neural/rbf/RbfNetwork.h"
#include "project/StatusClass.h"

namespace
{

std::vector<std::vector<double>> ExistingReference(const std::string& key)
{
  return ReferenceFileLines(NeuralFixture("rbf_existing_reference.txt"), key);
}

// cars rows 1-8: speed / 10 as the input; dist / 10 as the first output and,
// with two outputs, speed / 10 as the second; the row weights of the
// leave-one-out scores.
RbfTrainingData CarsRows(int outputs)
{
  const double speed[8] = {4, 4, 7, 7, 8, 9, 10, 10};
  const double dist[8] = {2, 10, 4, 22, 16, 10, 18, 26};
  const double weight[8] = {1, 2, 1, 1, 1, 2, 1, 1};
  RbfTrainingData data;
  data.rows = 8;
  data.inputs = 1;
  data.outputs = outputs;
  for (int r = 0; r < 8; r++)
  {
    data.x.push_back(speed[r] / 10);
    data.y.push_back(dist[r] / 10);
    if (outputs == 2)
      data.y.push_back(speed[r] / 10);
    data.weights.push_back(weight[r]);
  }
  return data;
}

struct HandNeuron
{
  double Centre, Width, Lambda;
};

// The three neurons of the reference's case a.
const std::vector<HandNeuron> CaseA = {{0.4, 0.55, 0.07}, {0.7, 0.07, 0.13}, {0.6, 0.11, 0.37}};

// A one-input network of the given neurons; every weight and bias 0.25.
void SetNeurons(RbfNetwork* net, const std::vector<HandNeuron>& given, int outputs)
{
  net->inputCount = 1;
  net->outputCount = outputs;
  net->neurons.assign(1, nullptr);
  net->neuronCount = 0;
  for (const HandNeuron& g : given)
  {
    RbfNeuron* n = new RbfNeuron();
    n->Init(1, outputs);
    n->centre = {g.Centre};
    n->width = {g.Width};
    n->lambda = g.Lambda;
    n->outputWeights.assign(outputs, 0.25);
    net->neurons.push_back(n);
    net->neuronCount++;
  }
  net->outputBias.assign(outputs, 0.25);
}

} // namespace

// The ridge step from the mean of the neurons' lambdas re-estimates lambda
// as R does (27 steps until it moves by less than 1e-10) and leaves every
// weight and bias as it was.
TEST(RbfExistingNeurons, RidgeStepKeepsTheWeights)
{
  const RbfTrainingData data = CarsRows(1);
  RbfNetwork net;
  SetNeurons(&net, CaseA, 1);
  const double lambda = net.RidgeExistingNeurons(data);
  const double expected = ExistingReference("ridge_lambda").at(0).at(0);
  EXPECT_NEAR(lambda, expected, 1e-9 * expected);
  EXPECT_EQ(lambda, net.finalLambda);
  EXPECT_EQ(static_cast<int>(ExistingReference("ridge_steps").at(0).at(0)), net.globalSteps);
  for (int i = 1; i <= net.neuronCount; i++)
    EXPECT_EQ(std::vector<double>{0.25}, net.neurons[i]->outputWeights) << i;
  EXPECT_EQ(std::vector<double>{0.25}, net.outputBias);
}

// Each neuron's own lambda regularises its column; a neuron at 1e50 or
// more is left out with weights 0, as R solves it. With every neuron left
// out the bias is the mean of each output: dist (2 + 10 + 4 + 22 + 16 + 10 +
// 18 + 26) / 80 = 1.35 and speed (4 + 4 + 7 + 7 + 8 + 9 + 10 + 10) / 80 =
// 0.7375. No rows: nothing to solve.
TEST(RbfExistingNeurons, WeightsWithALambdaPerNeuron)
{
  const RbfTrainingData data = CarsRows(2);
  RbfNetwork net;
  SetNeurons(&net, CaseA, 2);
  net.neurons[2]->lambda = 1e50;
  ASSERT_TRUE(net.NeuronLambdaWeights(data));
  const auto weights = ExistingReference("local_weights");
  ASSERT_EQ(4u, weights.size());
  for (int i = 1; i <= 4; i++)
    for (int o = 0; o < 2; o++)
    {
      const double found = i <= 3 ? net.neurons[i]->outputWeights[o] : net.outputBias[o];
      EXPECT_NEAR(found, weights[i - 1][o], 1e-10) << "row " << i << " output " << o;
    }
  EXPECT_EQ((std::vector<double>{0, 0}), net.neurons[2]->outputWeights);

  for (int i = 1; i <= 3; i++)
    net.neurons[i]->lambda = i == 1 ? 1e50 : 1e60;
  ASSERT_TRUE(net.NeuronLambdaWeights(data));
  EXPECT_NEAR(1.35, net.outputBias[0], 1e-14);
  EXPECT_NEAR(0.7375, net.outputBias[1], 1e-14);
  for (int i = 1; i <= 3; i++)
    EXPECT_EQ((std::vector<double>{0, 0}), net.neurons[i]->outputWeights);

  RbfTrainingData empty;
  empty.inputs = 1;
  empty.outputs = 2;
  EXPECT_FALSE(net.NeuronLambdaWeights(empty));
}

// Each neuron is searched again in the fit of the other two, its present
// values kept in slot 1. With trial widths of 1e-6 the random neurons
// respond to no row and the boosting steps off, every kept neuron wins:
// it keeps its centre, width and lambda and takes the weight and
// leave-one-out score R gives it as the last of the fit.
TEST(RbfExistingNeurons, ReoptimisingKeepsABetterPresentNeuron)
{
  const RbfTrainingData data = CarsRows(1);
  RbfNetwork net;
  SetNeurons(&net, CaseA, 1);
  net.populationSize = 4;
  net.maxGenerations = 1;
  net.maxBoostIterations = 0;
  net.minRadius = net.maxRadius = 1e-6;
  net.minLambda = net.maxLambda = 0.2;
  EXPECT_EQ(3, net.ReoptimiseNeurons(data));
  const auto kept = ExistingReference("kept_a");
  ASSERT_EQ(3u, kept.size());
  ASSERT_EQ(3, net.neuronCount);
  for (int i = 1; i <= 3; i++)
  {
    const RbfNeuron* n = net.neurons[i];
    EXPECT_EQ(CaseA[i - 1].Centre, n->centre[0]) << i;
    EXPECT_EQ(CaseA[i - 1].Width, n->width[0]) << i;
    EXPECT_EQ(CaseA[i - 1].Lambda, n->lambda) << i;
    EXPECT_NEAR(kept[i - 1][0], n->outputWeights[0], 1e-10) << i;
    EXPECT_NEAR(kept[i - 1][1], n->score, 1e-10) << i;
  }
  EXPECT_EQ(std::vector<double>{0.25}, net.outputBias);
}

// A first neuron that responds to no row (width 1e-4 far from every
// speed) scores as the fit of the other two alone (R: 1.2118); the search
// finds one that lowers that score and it takes the neuron's place.
TEST(RbfExistingNeurons, ReoptimisingReplacesAUselessNeuron)
{
  const RbfTrainingData data = CarsRows(1);
  RbfNetwork net;
  SetNeurons(&net, {{0.55, 1e-4, 0.13}, {0.4, 0.55, 0.07}, {0.6, 0.11, 0.37}}, 1);
  net.populationSize = 10;
  net.maxGenerations = 3;
  net.maxBoostIterations = 5;
  net.minRadius = 0.01;
  net.maxRadius = 1.0;
  net.minLambda = 0.001;
  net.maxLambda = 1.0;
  EXPECT_EQ(3, net.ReoptimiseNeurons(data));
  const auto kept = ExistingReference("kept_b");
  ASSERT_EQ(3u, kept.size());
  EXPECT_LT(net.neurons[1]->score, kept[0][1] - 1e-3);
  EXPECT_GE(net.neurons[1]->width[0], 0.01);
  EXPECT_NE(0.55, net.neurons[1]->centre[0]);
  for (int i = 1; i <= 3; i++)
    EXPECT_TRUE(std::isfinite(net.neurons[i]->score)) << i;
}

// One neuron's response column, exp(-(x - 0.4)^2 / 0.55) on speed / 10 of
// the cars rows (x = 0.7: exp(-0.09 / 0.55) = 0.84905071146468...; x = 1.0:
// exp(-0.36 / 0.55) = 0.51967822628499...), counts one evaluation; the error
// of a network with nothing to add is 0.
TEST(RbfExistingNeurons, ResponseColumnCountsOneEvaluation)
{
  const RbfTrainingData data = CarsRows(1);
  ProjectClass project;
  ASSERT_NE(nullptr, project.CreateStatus(11));
  RbfNetwork net;
  net.project = &project;
  SetNeurons(&net, {CaseA[0]}, 1);
  std::vector<double> column(8, -1);
  net.NeuronResponseColumn(data, *net.neurons[1], column.data());
  const double expected[8] = {1.0,
                              1.0,
                              0.8490507114646861,
                              0.8490507114646861,
                              0.7475836370778213,
                              0.6347364189402819,
                              0.5196782262849984,
                              0.5196782262849984};
  for (int r = 0; r < 8; r++)
    EXPECT_NEAR(expected[r], column[r], 1e-15) << r;
  EXPECT_EQ(1, project.Status->Evaluations);
  net.NeuronResponseColumn(data, *net.neurons[1], column.data());
  EXPECT_EQ(2, project.Status->Evaluations);
  net.project = nullptr;
  project.DestroyStatus();
  EXPECT_EQ(0, RbfNetwork::NoNeuronError());
}
