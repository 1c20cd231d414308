// PNN/GRNN figures against numpy and statsmodels (fixtures/pnn_reference.py):
// the column scaling, the leave-one-out error the trained sigmas reach,
// predictions with every neuron and with the row left out; and the sigma derivatives against central
// differences of the error they belong to.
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
    // A short build: the derivatives are checked at sigmas set below.
    static int kind, kernel;
    kind = c.SigmaKind;
    kernel = c.Kernel;
    auto configure = [](ProjectClass& p) {
      p.PnnSigmaType = kind;
      p.PnnKernel = kernel;
      p.PnnMaxIterations = 1;
      p.PnnSigmaSearchSteps = 3;
      p.PnnValidationMethod = 1;
    };
    ASSERT_EQ(RunPnn(project, c.Iris ? IrisData(folder) : NeuralFixture("grnn_small.csv"), 1,
                     configure),
              RESULT_SUCCESS);
    NetworkModel* net = project.Network;
    ASSERT_NE(net, nullptr);
    const int n = net->weightCount;
    std::vector<double> s(n), g(n), h(n);
    for (int i = 0; i < n; i++)
      s[i] = (c.Iris ? 0.3 : 0.8) * (1 + 0.1 * i);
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
