// PNN/GRNN figures against numpy and statsmodels (fixtures/pnn_reference.py):
// the column scaling, the leave-one-out error the trained sigmas reach,
// predictions with every neuron and with the row left out; the sigma
// derivatives against central differences of the error they belong to, and
// the checks that compare them; the second conjugate-gradient trainer; the
// network dump.
#include "PnnTestSupport.h"

namespace
{

// The reference lines that start with key, as number lists.
std::vector<std::vector<double>> ReferenceLines(const std::string& key)
{
  return ReferenceFileLines(NeuralFixture("pnn_reference.txt"), key);
}

// The sigmas the fixture was computed with (pnn_reference.py).
const double GrnnSigmas[] = {33.545745050449213, 2.4773030291416198, 0.68765786233579795,
                             0.14538380183822822};
const double PnnSigmas[] = {0.26366334640467648, 0.26373954803964783, 0.26366251346903952,
                            0.26366297522190357, 0.36533057642303135, 0.39915082570094723,
                            0.079226965331542859, 0.13179587250733052, 0.44678336990732959,
                            1.0127669230054865,  0.099968446145864587, 0.27175548675340266};

void TightConvergence(ProjectClass& p)
{
  p.PnnRelativeTolerance = 1e-10;
}

void ClassSigmas(ProjectClass& p)
{
  p.PnnRelativeTolerance = 1e-10;
  p.PnnSigmaType = 4;
}

std::string IrisData(ScratchFolder& folder)
{
  return MarkedCopy(folder, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}});
}

void ExpectRelative(double found, double expected, double tolerance, const char* what, int row)
{
  EXPECT_LE(fabs(found - expected), tolerance * fabs(expected) + 1e-300)
      << what << " row " << row << ": " << found << " vs " << expected;
}

// Each predictor column's centre and spread against the fixture.
void ExpectScaling(ProjectClass& project, const char* key)
{
  NetworkModel* net = project.Network;
  auto scale = ReferenceLines(key);
  ASSERT_EQ(static_cast<int>(scale.size()), net->inputCount);
  for (int j = 0; j < net->inputCount; j++)
  {
    const int column = net->inputs[j].Column;
    EXPECT_DOUBLE_EQ(net->columnMedians[column], scale[j][1]);
    EXPECT_DOUBLE_EQ(net->columnSpreads[column], scale[j][2]);
  }
}

// The trained sigmas reach a leave-one-out error no higher than numpy's at
// the sigmas it checked to be a minimum, to 1e-4: the GRNN's age sigma has
// its optimum at infinity, where the error still falls by parts in 1e5, so
// where the search stops there (and the sigmas themselves) may differ.
void ExpectTrainedErrorAtMinimum(ProjectClass& project, const char* key)
{
  NetworkModel* net = project.Network;
  const double reference = ReferenceLines(key).at(0).at(0);
  const double trained =
      net->PnnSigmaError(net->weights, &net->trainingRows, &net->trainingRows, nullptr, nullptr);
  EXPECT_LE(trained, reference * (1 + 1e-4)) << key;
  EXPECT_GE(trained, reference * (1 - 1e-3)) << key;
}

// A network of a short build, to check figures at sigmas the test sets:
// grnn_small.csv or iris, with the sigma kind and kernel given.
void RunShortPnn(ProjectClass& project, ScratchFolder& folder, bool iris, int sigmaKind,
                 int kernelKind)
{
  static int kind, kernel;
  kind = sigmaKind;
  kernel = kernelKind;
  auto configure = [](ProjectClass& p) {
    p.PnnSigmaType = kind;
    p.PnnKernel = kernel;
    p.PnnMaxIterations = 1;
    p.PnnSigmaSearchSteps = 3;
    p.PnnValidationMethod = 1;
  };
  ASSERT_EQ(RunPnn(project, iris ? IrisData(folder) : NeuralFixture("grnn_small.csv"), 1,
                   configure),
            RESULT_SUCCESS);
  ASSERT_NE(project.Network, nullptr);
}

// Sigmas to check figures at: 0.3 (iris) or 0.8, a tenth more a sigma.
std::vector<double> TestSigmas(const NetworkModel* net, bool iris)
{
  std::vector<double> s(net->weightCount);
  for (int i = 0; i < net->weightCount; i++)
    s[i] = (iris ? 0.3 : 0.8) * (1 + 0.1 * i);
  return s;
}

} // namespace

TEST(PnnReference, GrnnPredictionsMatchNumpyKernelSums)
{
  ProjectClass project;
  ASSERT_EQ(RunPnn(project, NeuralFixture("grnn_small.csv"), 1, TightConvergence),
            RESULT_SUCCESS);
  NetworkModel* net = project.Network;
  ASSERT_NE(net, nullptr);
  ExpectScaling(project, "grnn_scale");
  ASSERT_EQ(net->weightCount, 4);
  ExpectTrainedErrorAtMinimum(project, "grnn_loo_error");
  // With the fixture's sigmas: every neuron, and each row left out.
  memcpy(net->weights, GrnnSigmas, sizeof(GrnnSigmas));
  auto fit = ReferenceLines("grnn_fit");
  auto loo = ReferenceLines("grnn_loo");
  ASSERT_EQ(static_cast<int>(fit.size()), project.RowCount);
  std::vector<double> predictions(project.RowCount, project.MissingValueCode);
  double weight = 0;
  net->PnnLeaveOneOutError(net->weights, &net->trainingRows, &net->trainingRows, &weight, nullptr,
                           nullptr, predictions.data(), nullptr);
  EXPECT_EQ(weight, project.RowCount);
  for (int r = 0; r < project.RowCount; r++)
  {
    ExpectRelative(project.PredictRow(r, nullptr, nullptr), fit[r][1], 1e-9, "fit", r);
    const double* x = net->rowInputs + static_cast<size_t>(r) * net->inputCount;
    ExpectRelative(net->PredictPnnValue(x, false), fit[r][1], 1e-9, "kernel value", r);
    ExpectRelative(predictions[r], loo[r][1], 1e-9, "leave-one-out", r);
  }
}

TEST(PnnReference, PnnClassSigmaProbabilitiesMatchNumpyClassSums)
{
  ScratchFolder folder;
  ProjectClass project;
  ASSERT_EQ(RunPnn(project, IrisData(folder), 1, ClassSigmas), RESULT_SUCCESS);
  NetworkModel* net = project.Network;
  ASSERT_NE(net, nullptr);
  ExpectScaling(project, "pnn_scale");
  ASSERT_EQ(net->weightCount, 12);
  ExpectTrainedErrorAtMinimum(project, "pnn_loo_error");
  memcpy(net->weights, PnnSigmas, sizeof(PnnSigmas));
  auto fit = ReferenceLines("pnn_fit");
  auto loo = ReferenceLines("pnn_loo");
  ASSERT_EQ(static_cast<int>(fit.size()), project.RowCount);
  std::vector<double> p(3);
  for (int r = 0; r < project.RowCount; r++)
  {
    project.PredictRow(r, nullptr, p.data());
    for (int k = 0; k < 3; k++)
      ExpectRelative(p[k], fit[r][1 + k], 1e-9, "fit", r);
    std::vector<double> q(3);
    const int category = net->PredictPnnCategory(
        net->rowInputs + static_cast<size_t>(r) * net->inputCount, q.data(), false);
    int highest = 0;
    for (int k = 0; k < 3; k++)
    {
      ExpectRelative(q[k], fit[r][1 + k], 1e-9, "kernel probability", r);
      if (fit[r][1 + k] > fit[r][1 + highest])
        highest = k;
    }
    EXPECT_EQ(category, highest) << "row " << r;
    // One row left out of the neurons: the probabilities of the row alone.
    net->trainingRows.ClearRange(r, r);
    net->PnnTrial(nullptr, net->rowInputs + static_cast<size_t>(r) * net->inputCount, nullptr,
                  p.data(), false);
    net->trainingRows.SetRange(r, r);
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(p[k], loo[r][1 + k], 1e-9 * fabs(loo[r][1 + k]) + 1e-15) << "row " << r;
  }
}

// The analytic first and second sigma derivatives of the leave-one-out
// error against central differences of that error, for both kernels.
TEST(PnnReference, SigmaDerivativesMatchCentralDifferences)
{
  struct Case
  {
    bool Iris;
    int SigmaKind;
    int Kernel;
  } cases[] = {{false, 2, 1}, {false, 2, 2}, {true, 2, 1}, {true, 2, 2}, {true, 4, 1}, {true, 4, 2}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "iris " << c.Iris << " kind " << c.SigmaKind << " kernel "
                                    << c.Kernel);
    ScratchFolder folder;
    ProjectClass project;
    ASSERT_NO_FATAL_FAILURE(RunShortPnn(project, folder, c.Iris, c.SigmaKind, c.Kernel));
    NetworkModel* net = project.Network;
    const int n = net->weightCount;
    const std::vector<double> s = TestSigmas(net, c.Iris);
    std::vector<double> g(n), h(n);
    net->PnnSigmaError(s.data(), &net->trainingRows, &net->trainingRows, g.data(), h.data());
    for (int i = 0; i < n; i++)
    {
      const double step = 1e-4 * s[i];
      std::vector<double> t(s);
      t[i] = s[i] + step;
      const double up = net->PnnSigmaError(t.data(), &net->trainingRows, &net->trainingRows,
                                           nullptr, nullptr);
      t[i] = s[i] - step;
      const double down = net->PnnSigmaError(t.data(), &net->trainingRows, &net->trainingRows,
                                             nullptr, nullptr);
      const double centre = net->PnnSigmaError(s.data(), &net->trainingRows, &net->trainingRows,
                                               nullptr, nullptr);
      const double first = (up - down) / (2 * step);
      const double second = (up - 2 * centre + down) / (step * step);
      EXPECT_NEAR(g[i], first, 1e-6 * fabs(first) + 1e-9) << "sigma " << i;
      EXPECT_NEAR(h[i], second, 1e-3 * fabs(second) + 1e-6) << "sigma " << i;
    }
  }
}

// The two checks of a sigma gradient against central differences: with the
// analytic gradient they find no difference (beyond the rounding of a step
// of 1e-6) and a cosine of 1; with one component moved by 1 the summed
// squared difference is 1; with the gradient negated the cosine is -1.
// The check file holds one line a sigma, 100 times each figure.
TEST(PnnReference, SigmaGradientChecks)
{
  struct Case
  {
    bool Iris;
    int SigmaKind;
  } cases[] = {{false, 2}, {true, 4}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "iris " << c.Iris);
    ScratchFolder folder;
    ProjectClass project;
    ASSERT_NO_FATAL_FAILURE(RunShortPnn(project, folder, c.Iris, c.SigmaKind, 1));
    NetworkModel* net = project.Network;
    const int n = net->weightCount;
    const std::vector<double> s = TestSigmas(net, c.Iris);
    std::vector<double> g(n);
    BitSet* rows = &net->trainingRows;
    net->PnnSigmaError(s.data(), rows, rows, g.data(), nullptr);
    double norm = 0;
    for (double v : g)
      norm += v * v;
    ASSERT_GT(norm, 1e-6);
    EXPECT_LT(net->PnnSigmaGradientCheckError(s.data(), rows, rows, g.data()), 1e-12 * norm);

    std::vector<double> moved(g);
    moved[n - 1] += 1;
    EXPECT_NEAR(net->PnnSigmaGradientCheckError(s.data(), rows, rows, moved.data()), 1, 1e-5);

    const std::string path = folder.Path("SigmaCheck.txt");
    for (double sign : {1.0, -1.0})
    {
      std::vector<double> analytic(g);
      for (double& v : analytic)
        v *= sign;
      ASSERT_TRUE(net->WritePnnSigmaGradientCheck(path.c_str(), s.data(), rows, rows,
                                                  analytic.data()));
      std::ifstream in(path);
      std::string line;
      int count = 0;
      double cosine = 0;
      while (std::getline(in, line))
      {
        double a, b;
        if (sscanf(line.c_str(), " (%lf %lf)", &a, &b) == 2)
        {
          ASSERT_LT(count, n);
          EXPECT_NEAR(100 * g[count], a, 1e-6 * fabs(a) + 2e-6) << count;
          EXPECT_NEAR(100 * analytic[count], b, 1e-6) << count;
          count++;
        }
        else if (line.rfind("DOT=", 0) == 0)
          cosine = std::stod(line.substr(4));
      }
      EXPECT_EQ(n, count);
      EXPECT_EQ(sign, cosine);
    }
    EXPECT_FALSE(net->WritePnnSigmaGradientCheck(folder.Path("none/SigmaCheck.txt").c_str(),
                                                 s.data(), rows, rows, g.data()));
  }
}

// The second conjugate-gradient trainer, started from the sigmas of a short
// search (one iteration), reaches the leave-one-out error that numpy checked
// to be a minimum, as the build's trainer does (ExpectTrainedErrorAtMinimum's
// tolerances): a GRNN with a sigma per input and a PNN with a sigma per input
// and category. A sigma never goes below 1e-10.
TEST(PnnReference, SecondConjugateGradientReachesTheMinimum)
{
  struct Case
  {
    bool Iris;
    int SigmaKind;
    const char* Key;
  } cases[] = {{false, 2, "grnn_loo_error"}, {true, 4, "pnn_loo_error"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Key);
    ScratchFolder folder;
    ProjectClass project;
    static int kind;
    kind = c.SigmaKind;
    auto configure = [](ProjectClass& p) {
      p.PnnSigmaType = kind;
      p.PnnMaxIterations = 1;
      p.PnnValidationMethod = 1;
    };
    ASSERT_EQ(RunPnn(project, c.Iris ? IrisData(folder) : NeuralFixture("grnn_small.csv"), 1,
                     configure),
              RESULT_SUCCESS);
    NetworkModel* net = project.Network;
    ASSERT_NE(net, nullptr);
    const double start =
        net->PnnSigmaError(net->weights, &net->trainingRows, &net->trainingRows, nullptr, nullptr);
    const double reference = ReferenceLines(c.Key).at(0).at(0);
    ASSERT_GT(start, reference * (1 + 1e-4)) << "the short search left nothing to refine";
    const double final = net->TrainPnnSigmasConjugateGradient(
        &net->trainingRows, &net->trainingRows, 5000, 1e-10, 1e-5, 1000, 0);
    const double trained =
        net->PnnSigmaError(net->weights, &net->trainingRows, &net->trainingRows, nullptr, nullptr);
    EXPECT_NEAR(final, trained, 1e-12 * trained);
    EXPECT_LE(trained, reference * (1 + 1e-4));
    EXPECT_GE(trained, reference * (1 - 1e-3));
    for (int i = 0; i < net->weightCount; i++)
      EXPECT_GE(net->weights[i], 1e-10) << i;
  }
}

// The diagnostic dump of a PNN of iris with a sigma per input and category
// (12 sigmas, a line break before the tenth): its sizes, the sigmas, the
// column medians and spreads numpy computed (pnn_scale) and one line per
// training row with its four measurements (row 0 of iris.csv: 5.1, 3.5,
// 1.4, 0.2).
TEST(PnnReference, NetworkDump)
{
  ScratchFolder folder;
  ProjectClass project;
  ASSERT_EQ(RunPnn(project, IrisData(folder), 1, ClassSigmas), RESULT_SUCCESS);
  NetworkModel* net = project.Network;
  ASSERT_NE(net, nullptr);
  ASSERT_EQ(12, net->weightCount);
  const std::string path = folder.Path("pnn.txt");
  ASSERT_TRUE(DumpPnnNetwork(&project, net, path.c_str()));
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  ASSERT_GE(lines.size(), 10u + 150u);
  EXPECT_EQ("InNum = 4,  OutNum = 3,  SigmaType = 4", lines[0]);
  EXPECT_EQ(" -- Sigma values --", lines[1]);
  EXPECT_EQ(0u, lines[2].find("[0]="));
  EXPECT_NE(std::string::npos, lines[2].find("[8]="));
  EXPECT_EQ(0u, lines[3].find("[9]="));
  EXPECT_NE(std::string::npos, lines[3].find("[11]="));
  for (int i = 0; i < 12; i++)
  {
    const std::string key = "[" + std::to_string(i) + "]=";
    const std::string& holder = i < 9 ? lines[2] : lines[3];
    EXPECT_NEAR(net->weights[i], std::stod(holder.substr(holder.find(key) + key.size())), 1e-6);
  }
  EXPECT_EQ(" -- Medians --", lines[4]);
  EXPECT_EQ(" -- IQR --", lines[7]);
  auto scale = ReferenceLines("pnn_scale");
  std::istringstream medians(lines[5]), spreads(lines[8]);
  for (int j = 0; j < 4; j++)
  {
    double m, s;
    medians >> m;
    spreads >> s;
    EXPECT_NEAR(scale[j][1], m, 1e-8);
    EXPECT_NEAR(scale[j][2], s, 1e-8);
  }
  EXPECT_EQ(" -- Training rows --", lines[9]);
  EXPECT_EQ("5.100000,  3.500000,  1.400000,  0.200000,  ", lines[10]);
  EXPECT_EQ(160u, lines.size());
  EXPECT_FALSE(DumpPnnNetwork(&project, net, ""));
}
