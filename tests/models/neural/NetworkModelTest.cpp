// The network record by hand computation: the logistic table, the weight
// layout, the forward pass, the choice of a category, target scaling and
// the gradient against central differences.
#include "NeuralTestSupport.h"

#include "foundation/BitSet.h"
#include "foundation/MersenneRandom.h"
#include "models/common/NeuralData.h"
#include "models/neural/mlp/NeuralBuild.h"
#include "project/VarClass.h"

TEST(LogisticTable, NodesAreExactAndBetweenThemTheLineIsStraight)
{
  InitLogisticTable();
  EXPECT_EQ(Logistic_factor, 9.9);
  EXPECT_EQ(LogisticLookup(0), 0.5);
  for (int i = 0; i < 99; i++)
  {
    const double x = i / 9.9;
    EXPECT_NEAR(LogisticLookup(x), 1 / (1 + exp(-x)), 1e-15) << i;
    const double mid = (i + 0.5) / 9.9;
    const double expected = (1 / (1 + exp(-i / 9.9)) + 1 / (1 + exp(-(i + 1) / 9.9))) / 2;
    EXPECT_NEAR(LogisticLookup(mid), expected, 1e-15) << i;
    EXPECT_NEAR(LogisticLookup(-mid), 1 - expected, 1e-15) << i;
  }
  // From s = 99 on the table's last value: about 0.9999546.
  EXPECT_NEAR(LogisticLookup(10), 0.9999546, 1e-7);
  EXPECT_EQ(LogisticLookup(10), LogisticLookup(1e6));
  EXPECT_EQ(LogisticLookup(-10), 1 - LogisticLookup(10));
}

// The logistic slope by hand (y (1 - y), and it is the derivative of
// 1 / (1 + e^-x) at x: by central differences) and the capped exponential,
// which stops growing at 450 (e^450 = 2.7e195, still finite).
TEST(LogisticTable, SlopeAndCappedExponential)
{
  const struct { double y, slope; } slopes[] = {{0, 0}, {1, 0}, {0.5, 0.25}, {0.2, 0.16},
                                                 {0.9, 0.09}};
  for (const auto& c : slopes)
  {
    EXPECT_NEAR(LogisticSlope(c.y), c.slope, 1e-15) << c.y;
    EXPECT_EQ(ActivationDerivative(ACTIVATION_LOGISTIC, 0, c.y), LogisticSlope(c.y)) << c.y;
  }
  for (double x : {-3.0, -0.4, 0.0, 1.7})
  {
    const double y = 1 / (1 + exp(-x)), h = 1e-5;
    const double numeric = (1 / (1 + exp(-(x + h))) - 1 / (1 + exp(-(x - h)))) / (2 * h);
    EXPECT_NEAR(LogisticSlope(y), numeric, 1e-9) << x;
  }
  EXPECT_EQ(CappedExp(0), 1.0);
  EXPECT_NEAR(CappedExp(1), 2.718281828459045, 1e-15);
  EXPECT_NEAR(CappedExp(-2), 0.1353352832366127, 1e-16);
  EXPECT_NEAR(CappedExp(450) / 2.7071782767869983e195, 1, 1e-14);
  EXPECT_EQ(CappedExp(451), CappedExp(450));
  EXPECT_EQ(CappedExp(1e300), CappedExp(450));
  EXPECT_TRUE(std::isfinite(CappedExp(1e300)));
}

TEST(NetworkLayout, OffsetsAndCountsOfOneAndTwoHiddenLayers)
{
  NetworkModel net;
  net.Init(nullptr);
  net.inputCount = 4;
  net.hidden1Count = 6;
  net.hidden2Count = 0;
  net.outputCount = 3;
  ASSERT_TRUE(net.AllocWeights());
  EXPECT_EQ(net.weightCount, 51);
  EXPECT_EQ(net.outputOffset, 30);
  EXPECT_EQ(net.hidden2Offset, 0);
  net.hidden2Count = 2;
  ASSERT_TRUE(net.AllocWeights());
  EXPECT_EQ(net.hidden2Offset, 30);
  EXPECT_EQ(net.outputOffset, 30 + 2 * 7);
  EXPECT_EQ(net.weightCount, 30 + 14 + 3 * 3);
}

// A 2-2-1 network computed by hand for every activation of the hidden
// layer (linear output), and a softmax output layer of two outputs.
TEST(NetworkForward, MatchesAHandComputation)
{
  InitLogisticTable();
  NetworkModel net;
  net.Init(nullptr);
  net.kind = 1;
  net.inputCount = 2;
  net.hidden1Count = 2;
  net.hidden2Count = 0;
  net.outputCount = 1;
  net.outputActivation = ACTIVATION_LINEAR;
  ASSERT_TRUE(net.AllocWeights());
  ASSERT_TRUE(net.PrepareMlpWorkBuffers());
  const double w[] = {0.5, -1.0, 0.25, /* h2 */ 2.0, 0.5, -0.75, /* out */ 1.5, -2.0, 0.1};
  memcpy(net.weights, w, sizeof(w));
  const double x[] = {0.3, -0.6, 1.0};
  const double s1 = 0.5 * 0.3 - 1.0 * -0.6 + 0.25;  // 1.0
  const double s2 = 2.0 * 0.3 + 0.5 * -0.6 - 0.75;  // -0.45
  struct Case
  {
    int code;
    double h1, h2;
  } cases[] = {
      {ACTIVATION_LINEAR, s1, s2},
      {ACTIVATION_LOGISTIC, LogisticLookup(s1), LogisticLookup(s2)},
      {ACTIVATION_LEAKY_RELU, s1, 0.01 * s2},
      {ACTIVATION_SMOOTH_RELU, log(1 + exp(s1)), log(1 + exp(s2))},
  };
  for (const Case& c : cases)
  {
    net.hidden1Activation = c.code;
    double out[1];
    net.Forward(net.weights, x, out);
    EXPECT_NEAR(out[0], 1.5 * c.h1 - 2.0 * c.h2 + 0.1, 1e-14) << c.code;
    EXPECT_NEAR(net.PredictMlpValue(x), net.UnscaleOutput(out[0]), 1e-14);
  }
  // Softmax outputs: exp of each sum divided by their total.
  net.outputCount = 2;
  net.categoricalTarget = true;
  net.hidden1Activation = ACTIVATION_LINEAR;
  net.outputActivation = ACTIVATION_SOFTMAX;
  ASSERT_TRUE(net.AllocWeights());
  ASSERT_TRUE(net.PrepareMlpWorkBuffers());
  const double w2[] = {0.5, -1.0, 0.25, 2.0, 0.5, -0.75, 1.5, -2.0, 0.1, -1.0, 1.0, 0.0};
  memcpy(net.weights, w2, sizeof(w2));
  const double z0 = 1.5 * s1 - 2.0 * s2 + 0.1, z1 = -s1 + s2;
  double out[2], p[2];
  net.Forward(net.weights, x, out);
  EXPECT_NEAR(out[0], exp(z0) / (exp(z0) + exp(z1)), 1e-14);
  EXPECT_EQ(net.PredictMlpCategory(x, p), 0);
  EXPECT_NEAR(p[1], out[1], 1e-15);
  // Sums beyond 400 stay finite and normalised.
  net.weights[8] = 1e6;
  net.weights[11] = 1e6;
  net.Forward(net.weights, x, out);
  EXPECT_TRUE(std::isfinite(out[0]));
  EXPECT_NEAR(out[0] + out[1], 1.0, 1e-15);
}

TEST(NetworkOutputs, ClippedProbabilitiesAndTies)
{
  NetworkModel net;
  net.Init(nullptr);
  net.categoricalTarget = true;
  net.outputCount = 3;
  net.outputActivation = ACTIVATION_LOGISTIC;
  const double o[] = {0.95, 0.05, 0.5};
  double p[3];
  EXPECT_EQ(net.ProcessOutputs(o, p), 0);
  EXPECT_DOUBLE_EQ(p[0], 0.9 / 1.5);
  EXPECT_DOUBLE_EQ(p[1], 0.1 / 1.5);
  EXPECT_DOUBLE_EQ(p[2], 0.5 / 1.5);
  net.outputCount = 2;
  const double tie[] = {0.4, 0.4};
  EXPECT_EQ(net.ProcessOutputs(tie, p), 0);
  // A continuous target: the raw output.
  net.categoricalTarget = false;
  EXPECT_EQ(net.ProcessOutputs(o, nullptr), 0.95);
}

TEST(NetworkTargets, ScalingMapsTheRangeOntoPointOneToPointNine)
{
  NetworkModel net;
  net.Init(nullptr);
  net.targetLow = 25;
  net.targetHigh = 346;
  EXPECT_DOUBLE_EQ(net.UnscaleOutput(0.1), 25);
  EXPECT_DOUBLE_EQ(net.UnscaleOutput(0.9), 346);
  EXPECT_DOUBLE_EQ(net.UnscaleOutput(0.5), (25 + 346) / 2.0);
}

// The default sizes of a network without a given layer-1 size.
TEST(NetworkLayout, StartingWeightsFollowNguyenWidrow)
{
  NetworkModel net;
  net.Init(nullptr);
  net.inputCount = 4;
  net.hidden1Count = 3;
  net.hidden2Count = 0;
  net.outputCount = 2;
  ASSERT_TRUE(net.AllocWeights());
  MersenneRandom random(43);
  net.RandomizeWeights(random);
  // Each hidden neuron's input weights have length 0.7 x 3^(1/4); its bias
  // lies within that; the output layer uses N = 1.
  const double beta = 0.7 * pow(3.0, 0.25);
  for (int j = 0; j < 3; j++)
  {
    double length = 0;
    for (int i = 0; i < 4; i++)
      length += net.weights[j * 5 + i] * net.weights[j * 5 + i];
    EXPECT_NEAR(sqrt(length), beta, 1e-12);
    EXPECT_LE(fabs(net.weights[j * 5 + 4]), beta);
  }
  for (int k = 0; k < 2; k++)
  {
    double length = 0;
    for (int i = 0; i < 3; i++)
      length += net.weights[15 + k * 4 + i] * net.weights[15 + k * 4 + i];
    EXPECT_NEAR(sqrt(length), 0.7, 1e-12);
  }
}

namespace
{

// A network over the first rows of a project with given layers and
// activations and random weights.
struct GradientCase
{
  int layers;
  int hidden;
  int output;
};

double Norm(const std::vector<double>& v)
{
  double s = 0;
  for (double x : v)
    s += x * x;
  return sqrt(s);
}

// The gradient check file of a network: its three blocks in the order
// output, hidden layer 2 (empty with one layer), hidden layer 1, each weight
// as 100 times the numeric and the analytic component, and the cosine of
// the two gradients last.
void CheckGradientFile(NetworkModel& net, int n, const int* list,
                       const std::vector<double>& numeric, const std::vector<double>& analytic)
{
  ScratchFolder folder;
  const std::string path = folder.Path("GradCheck.txt");
  ASSERT_TRUE(net.WriteGradientCheck(path.c_str(), n, list, analytic.data()));
  const std::string text = ReadTextFile(path);
  const size_t output = text.find("\n --- Output layer ---\n");
  const size_t hidden2 = text.find("\n --- Hidden layer 2 ---\n");
  const size_t hidden1 = text.find(" --- Hidden layer 1 ---\n");
  const size_t dot = text.find("\nDOT=");
  ASSERT_EQ(0u, output);
  ASSERT_LT(output, hidden2);
  ASSERT_LT(hidden2, hidden1);
  ASSERT_LT(hidden1, dot);
  const bool two = net.hiddenLayers == 2;
  std::vector<int> order;
  for (int i = net.outputOffset; i < net.weightCount; i++)
    order.push_back(i);
  for (int i = two ? net.hidden2Offset : 0; i < (two ? net.outputOffset : 0); i++)
    order.push_back(i);
  for (int i = 0; i < (two ? net.hidden2Offset : net.outputOffset); i++)
    order.push_back(i);
  std::istringstream lines(text);
  std::string line;
  size_t next = 0;
  while (std::getline(lines, line))
  {
    double a, b;
    if (sscanf(line.c_str(), " (%lf %lf)", &a, &b) != 2)
      continue;
    ASSERT_LT(next, order.size());
    EXPECT_NEAR(100 * numeric[order[next]], a, 1e-6);
    EXPECT_NEAR(100 * analytic[order[next]], b, 1e-6);
    next++;
  }
  EXPECT_EQ(order.size(), next);
  double cosine = 0, nn = 0, aa = 0;
  for (size_t i = 0; i < numeric.size(); i++)
  {
    cosine += numeric[i] * analytic[i];
    nn += numeric[i] * numeric[i];
    aa += analytic[i] * analytic[i];
  }
  EXPECT_NEAR(cosine / sqrt(nn * aa), std::stod(text.substr(dot + 5)), 1e-6);
}

void CheckGradients(ProjectClass& project, const std::vector<GradientCase>& cases)
{
  BitSet rows(project.RowCount);
  rows.SetRange(0, project.RowCount - 1);
  int used = 0, inputCount = 0, n = 0;
  int* list = nullptr;
  char error[128];
  ModelInput* inputs =
      SetupNeuralData(&project, &rows, nullptr, 1, &used, &inputCount, &list, &n, false, error);
  ASSERT_NE(inputs, nullptr);
  n = n < 40 ? n : 40;
  for (const GradientCase& c : cases)
  {
    NetworkModel net;
    net.Init(&project);
    net.kind = 1;
    net.inputCount = inputCount;
    net.inputVariables = used;
    net.inputs = static_cast<ModelInput*>(malloc(sizeof(ModelInput) * inputCount));
    memcpy(net.inputs, inputs, sizeof(ModelInput) * inputCount);
    net.outputCount = project.TargetIsCategorical ? project.TargetCategoryCount : 1;
    net.hiddenLayers = c.layers;
    net.hidden1Count = 4;
    net.hidden2Count = c.layers == 2 ? 3 : 0;
    net.hidden1Activation = net.hidden2Activation = c.hidden;
    net.outputActivation = c.output;
    ASSERT_TRUE(net.AllocWeights());
    ASSERT_TRUE(net.AllocTrainingBuffers());
    // Starting weights as training draws them.
    MersenneRandom random(7);
    net.RandomizeWeights(random);
    std::vector<double> analytic(net.weightCount), numeric(net.weightCount);
    const double e = NnGradient(&net, n, list, net.weightCount, net.weights, nullptr, nullptr,
                                analytic.data(), nullptr);
    EXPECT_NEAR(e, net.NeuralVariance(n, list, nullptr), 1e-12 * (1 + e));
    // The other two forms of the back-propagation give the same figures.
    for (auto form : {NnNewGradient, ComputeGradient})
    {
      std::vector<double> other(net.weightCount);
      EXPECT_EQ(e, form(&net, n, list, net.weightCount, net.weights, nullptr, nullptr,
                        other.data(), nullptr));
      EXPECT_EQ(analytic, other);
    }
    net.NumericGradient(n, list, net.weightCount, numeric.data(), nullptr);
    CheckGradientFile(net, n, list, numeric, analytic);
    // A continuous target's error is measured in target units: the
    // numeric gradient is the trained one times (1.25 range)^2.
    if (!net.categoricalTarget)
    {
      const double f = 1.25 * (net.targetHigh - net.targetLow);
      for (double& v : numeric)
        v /= f * f;
    }
    double dot = 0, diff = 0;
    for (int i = 0; i < net.weightCount; i++)
    {
      dot += numeric[i] * analytic[i];
      diff += (numeric[i] - analytic[i]) * (numeric[i] - analytic[i]);
    }
    const double cosine = dot / (Norm(numeric) * Norm(analytic));
    const bool tabulated = c.hidden == ACTIVATION_LOGISTIC || c.output == ACTIVATION_LOGISTIC;
    if (tabulated)
      EXPECT_GE(cosine, 0.9999) << c.layers << " " << c.hidden << " " << c.output;
    else
      EXPECT_LE(sqrt(diff) / Norm(analytic), 1e-6) << c.layers << " " << c.hidden << " " << c.output;
  }
  free(inputs);
  free(list);
}

} // namespace

// Back-propagation agrees with central differences for one and two hidden
// layers, every activation and both kinds of target.
TEST(NetworkGradient, MatchesCentralDifferences)
{
  ScratchFolder folder;
  std::vector<GradientCase> cases;
  for (int layers = 1; layers <= 2; layers++)
    for (int hidden = 1; hidden <= 5; hidden++)
    {
      if (hidden == ACTIVATION_SOFTMAX)
        continue;
      for (int output = 1; output <= 5; output++)
        cases.push_back({layers, hidden, output});
    }
  {
    ProjectClass project;
    std::string data = MarkedCopy(folder, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}});
    ASSERT_EQ(RunPerceptron(project, data, 1), RESULT_SUCCESS);
    CheckGradients(project, cases);
  }
  cases.erase(std::remove_if(cases.begin(), cases.end(),
                             [](const GradientCase& c) { return c.output == ACTIVATION_SOFTMAX; }),
              cases.end());
  {
    ProjectClass project;
    std::string data = MarkedCopy(folder, ExampleFile("diabetes.csv"), {{"progression", "{T}"}});
    ASSERT_EQ(RunPerceptron(project, data, 1), RESULT_SUCCESS);
    CheckGradients(project, cases);
  }
}

// The vector steps of the conjugate-gradient trainers, by hand: copy,
// scale, negate, the Polak-Ribiere factor and the new conjugate direction
// that keeps the old descent direction.
TEST(NetworkLineSearch, VectorStepsByHand)
{
  const std::vector<double> v = {1.5, -2, 0};
  std::vector<double> to(3, 9.0);
  NetworkModel::CopyVector(v.data(), to.data(), 3);
  EXPECT_EQ(v, to);
  NetworkModel::CopyVector(v.data(), to.data() + 1, 0);
  EXPECT_EQ(v, to);

  std::vector<double> scaled(v);
  NetworkModel::ScaleVector(scaled.data(), -2.5, 3);
  EXPECT_EQ((std::vector<double>{-3.75, 5, -0.0}), scaled);
  std::vector<double> negated(v);
  NetworkModel::NegateVector(negated.data(), 2);
  EXPECT_EQ((std::vector<double>{-1.5, 2, 0}), negated);

  // sum xi (xi - g) / sum g^2 = (3 (3 - 1) + 1 (1 - 2)) / (1 + 4) = 1.
  const double g0[] = {1, 2}, xi0[] = {3, 1}, zero[] = {0, 0};
  EXPECT_EQ(1.0, NetworkModel::PolakRibiereFactor(g0, xi0, 2));
  EXPECT_EQ(0.0, NetworkModel::PolakRibiereFactor(zero, xi0, 2));

  // gamma 0.5: g = xi; h = xi + 0.5 h = (3 + 1, 5 - 2); xi = h.
  double g[] = {1, 1}, h[] = {2, -4}, xi[] = {3, 5};
  NetworkModel::UpdateConjugateDirection(0.5, g, h, xi, 2);
  EXPECT_EQ((std::vector<double>{3, 5}), std::vector<double>(g, g + 2));
  EXPECT_EQ((std::vector<double>{4, 3}), std::vector<double>(h, h + 2));
  EXPECT_EQ((std::vector<double>{4, 3}), std::vector<double>(xi, xi + 2));
}

// The traditional conjugate gradient and its line search on a small
// network of the iris rows.
TEST(NetworkLineSearch, ReversesAnUphillDirectionAndStopsAtTheGoal)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}});
  ASSERT_EQ(RunPerceptron(project, data, 1), RESULT_SUCCESS);
  BitSet rows(project.RowCount);
  rows.SetRange(0, project.RowCount - 1);
  int used = 0, inputCount = 0, n = 0;
  int* list = nullptr;
  char error[128];
  ModelInput* inputs =
      SetupNeuralData(&project, &rows, nullptr, 1, &used, &inputCount, &list, &n, false, error);
  ASSERT_NE(inputs, nullptr);
  NetworkModel net;
  net.Init(&project);
  net.kind = 1;
  net.inputCount = inputCount;
  net.inputs = inputs;
  net.outputCount = 3;
  net.hidden1Count = 3;
  net.hidden2Count = 0;
  ASSERT_TRUE(net.AllocWeights());
  ASSERT_TRUE(net.AllocTrainingBuffers());
  MersenneRandom random(43);
  net.RandomizeWeights(random);
  const int W = net.weightCount;
  std::vector<double> descent(W), direction(W), origin(W), start(net.weights, net.weights + W);
  const double f0 = NnGradient(&net, n, list, W, net.weights, nullptr, nullptr, descent.data(), nullptr);
  // Uphill: minus the descent direction, scaled to a largest component of 1.
  double largest = 0;
  for (double g : descent)
    largest = std::max(largest, fabs(g));
  for (int i = 0; i < W; i++)
    direction[i] = -descent[i] / largest;
  const double f = net.LineMinimize(n, list, f0, 30, 1e-13, 0.001, origin.data(), direction.data(), nullptr);
  EXPECT_LT(f, f0);
  EXPECT_NEAR(f, net.NeuralVariance(n, list, nullptr), 1e-12);
  double along = 0;
  for (int i = 0; i < W; i++)
  {
    EXPECT_NEAR(net.weights[i], start[i] + direction[i], 1e-12);
    along += direction[i] * descent[i];
  }
  EXPECT_GT(along, 0) << "the step went downhill";

  // At or below the error goal nothing moves.
  std::vector<double> w(start);
  net.TrainConjugateGradient(nullptr, n, list, W, w.data(), 100, 1e-7, 1.0, 1e-6, 100, 0, false,
                             false, 0, nullptr, 0);
  EXPECT_EQ(w, start);
  // Training lowers the error; with early stopping and a patience of 0 the
  // weights of the best hold-out error come back.
  const double before = net.NeuralVariance(n, list, start.data());
  const double after = net.TrainConjugateGradient(nullptr, n, list, W, w.data(), 20, 1e-7, 0, 1e-6,
                                                  100, 0, false, false, 0, nullptr, 0);
  EXPECT_LT(after, before);
  std::vector<double> early(start);
  const int half = n / 2;
  net.TrainConjugateGradient(nullptr, half, list, W, early.data(), 50, 1e-7, 0, 1e-6, 100, 0,
                             false, true, n - half, list + half, 0);
  EXPECT_LE(net.NeuralVariance(n - half, list + half, early.data()),
            net.NeuralVariance(n - half, list + half, start.data()));
  net.inputs = nullptr;
  free(inputs);
  free(list);
}

// The weight dump of a hand-made network of 2 inputs, 2 hidden neurons and
// one output (texts written out by hand), appended to a second time with
// the evaluation count started again; with rows it reports the model error
// over them and counts their evaluations; an empty path writes nothing.
TEST(NetworkModel, DumpWeightsText)
{
  ScratchFolder folder;
  ProjectClass project;
  NetworkModel net;
  net.Init(&project);
  net.kind = 1;
  net.inputCount = 2;
  net.hidden1Count = 2;
  net.hidden2Count = 0;
  net.outputCount = 1;
  ASSERT_TRUE(net.AllocWeights());
  const double weights[] = {0.5, -1.25, 2, 0.125, 3.5, -0.75, 1.5, -2.5, 0.25};
  ASSERT_EQ(9, net.weightCount);
  memcpy(net.weights, weights, sizeof(weights));
  net.evaluationCount = 7;
  const std::string body = "    i0.h0 =     0.5000\n"
                           "    i1.h0 =    -1.2500\n"
                           "  Bias.h0 =     2.0000\n"
                           "    i0.h1 =     0.1250\n"
                           "    i1.h1 =     3.5000\n"
                           "  Bias.h1 =    -0.7500\n"
                           "    h0.o0 =     1.5000\n"
                           "    h1.o0 =    -2.5000\n"
                           "  Bias.o0 =     0.2500\n";
  const std::string path = folder.Path("dump.txt");
  ASSERT_TRUE(net.DumpWeights("First", path.c_str(), false, 0, nullptr));
  EXPECT_EQ(0, net.evaluationCount);
  ASSERT_TRUE(net.DumpWeights("Second", path.c_str(), true, 0, nullptr));
  EXPECT_EQ("\n -------------  First  -------------\n\nNum. network evaluations = 7\n\n" + body +
                "\n -------------  Second  -------------\n\nNum. network evaluations = 0\n\n" +
                body,
            ReadTextFile(path));
  ASSERT_TRUE(net.DumpWeights("Again", path.c_str(), false, 0, nullptr));
  EXPECT_EQ("\n -------------  Again  -------------\n\nNum. network evaluations = 0\n\n" + body,
            ReadTextFile(path));
  EXPECT_FALSE(net.DumpWeights("None", "", false, 0, nullptr));
}

TEST(NetworkModel, DumpWeightsReportsTheErrorOverRows)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}});
  ASSERT_EQ(RunPerceptron(project, data, 1), RESULT_SUCCESS);
  NetworkModel* net = project.Network;
  ASSERT_NE(nullptr, net);
  ASSERT_EQ(1, net->hiddenLayers);
  ASSERT_TRUE(net->PrepareWorkBuffers());
  const int rows[] = {0, 1, 50, 51, 100, 149};
  const double error = net->NeuralVariance(6, rows, nullptr);
  net->evaluationCount = 0;
  const std::string path = folder.Path("dump.txt");
  ASSERT_TRUE(net->DumpWeights("Rows", path.c_str(), false, 6, rows));
  const std::string text = ReadTextFile(path);
  char expected[128];
  snprintf(expected, sizeof(expected), "Model error = %lf\nNum. network evaluations = 6\n\n",
           error);
  EXPECT_NE(std::string::npos, text.find(expected)) << text;
  EXPECT_NE(std::string::npos, text.find(" Bias.o2 = ")) << text;
  net->FreeWorkBuffers();
}

// A network reads a data value from its own stored rows when it has them,
// else from the project's data.
TEST(NetworkModel, DataValueFromStoredRowsOrTheProject)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}});
  ASSERT_EQ(RunPerceptron(project, data, 1), RESULT_SUCCESS);
  NetworkModel net;
  net.Init(&project);
  const int C = project.ColumnCount;
  net.columnCount = C;
  // iris.csv row 0: 5.1, 3.5, 1.4, 0.2; row 149: 5.9, 3.0, 5.1, 1.8.
  EXPECT_EQ(5.1, GetNetworkDataValue(&project, &net, 0, 0));
  EXPECT_EQ(1.8, GetNetworkDataValue(&project, &net, 149, 3));
  net.storedRowCount = 2;
  net.storedData = static_cast<double*>(malloc(sizeof(double) * 2 * C));
  for (int i = 0; i < 2 * C; i++)
    net.storedData[i] = 100.0 + i;
  net.hasStoredData = true;
  EXPECT_EQ(100.0, GetNetworkDataValue(&project, &net, 0, 0));
  EXPECT_EQ(100.0 + C + 3, GetNetworkDataValue(&project, &net, 1, 3));
}

// The validation error of a trained network over every third row: the
// share of rows predicted as another category for iris's species, the mean
// squared error of the predictions for the diabetes progression, each
// counted from the project's own one-row predictions.
TEST(NetworkModel, ValidationErrorByTargetKind)
{
  struct Case
  {
    const char* file;
    const char* target;
    const char* attributes;
  } cases[] = {{"iris.csv", "species", "{T,CAT}"}, {"diabetes.csv", "progression", "{T}"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.file);
    ScratchFolder folder;
    ProjectClass project;
    std::string data = MarkedCopy(folder, ExampleFile(c.file), {{c.target, c.attributes}});
    ASSERT_EQ(RunPerceptron(project, data, 1), RESULT_SUCCESS);
    NetworkModel* net = project.Network;
    ASSERT_NE(nullptr, net);
    ASSERT_TRUE(net->PrepareWorkBuffers());
    BitSet rows(project.RowCount);
    double expected = 0;
    int count = 0;
    std::vector<double> shares(project.TargetCategoryCount + 1);
    for (int row = 0; row < project.RowCount; row += 3)
    {
      rows.SetRange(row, row);
      const double p = project.PredictRow(row, nullptr, shares.data());
      const double y = project.GetTargetValue(row);
      expected += project.TargetIsCategorical ? (static_cast<int>(p) != static_cast<int>(y))
                                              : (p - y) * (p - y);
      count++;
    }
    expected /= count;
    std::vector<double> predictions(project.RowCount), probabilities(project.RowCount);
    const double error = NeuralValidationError(&project, "", net, &rows, predictions.data(),
                                               probabilities.data());
    EXPECT_NEAR(expected, error, 1e-9 * (1 + expected));
    net->FreeWorkBuffers();
  }
}

// The weighted target variance by hand: y 2, 4, 10, 1 with weights 1, 3,
// 2, 2: W = 8, mean = 36 / 8 = 4.5, variance = (6.25 + 0.75 + 60.5 + 24.5)
// / 8 = 11.5. No rows: mean and variance 0.
TEST(NetworkModel, WeightedTargetVarianceByHand)
{
  ScratchFolder folder;
  const std::string path = folder.Path("weighted.csv");
  std::string text = "x{P},w{W},y{T}\n1,1,2\n2,3,4\n3,2,10\n4,2,1\n";
  for (int i = 4; i < 40; i++)
    text += std::to_string(i) + ",1," + std::to_string(i * 0.5 + (i % 3)) + "\n";
  std::ofstream(path, std::ios::binary) << text;
  ProjectClass project;
  ASSERT_EQ(RunPerceptron(project, path, 1), RESULT_SUCCESS);
  const int rows[4] = {0, 1, 2, 3};
  double mean = -1;
  EXPECT_DOUBLE_EQ(WeightedTargetVariance(&project, 4, rows, &mean), 11.5);
  EXPECT_DOUBLE_EQ(mean, 4.5);
  EXPECT_EQ(WeightedTargetVariance(&project, 0, rows, &mean), 0.0);
  EXPECT_EQ(mean, 0.0);
  EXPECT_DOUBLE_EQ(WeightedTargetVariance(&project, 1, rows + 2, nullptr), 0.0);
}

// A new record takes its settings from the project: the activation codes,
// the PNN sigma mode and kernel, the training method and the tries.
TEST(NetworkModel, InitCopiesTheProjectSettings)
{
  ProjectClass project;
  project.MlpHiddenActivation = 4;
  project.MlpLayer2Activation = 5;
  project.MlpOutputActivation = 3;
  project.PnnSigmaType = 4;
  project.PnnKernel = 2;
  project.MlpStartMethod = 2;
  project.MlpConvergenceTries = 7;
  NetworkModel net;
  net.Init(&project);
  EXPECT_EQ(net.hidden1Activation, 4);
  EXPECT_EQ(net.hidden2Activation, 5);
  EXPECT_EQ(net.outputActivation, 3);
  EXPECT_EQ(net.sigmaMode, 4);
  EXPECT_EQ(net.kernelType, 2);
  EXPECT_EQ(net.trainingMethod, 2);
  EXPECT_EQ(net.convergenceTries, 7);
  EXPECT_EQ(net.kind, 0);
  EXPECT_EQ(net.hiddenLayers, 1);
  EXPECT_EQ(net.hidden1Count, 6);
  EXPECT_EQ(net.hidden2Count, 2);
}
