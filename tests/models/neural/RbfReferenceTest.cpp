// RBF network figures against numpy (fixtures/rbf_reference.py): from the
// training rows and the neurons' centres, widths and final lambda the
// system found, numpy's ridge solution (lstsq of the augmented system)
// gives the stored output weights and biases; generalised cross-validation
// is no lower at 0.9 or 1.1 times the final lambda; and a numpy
// transcription of the evaluation (scaling, responses, priors, log target)
// gives the system's predictions of every row.
//
// With KAVEX_WRITE_RBF_EXPORT=DIR the test writes the networks' centres,
// widths and lambdas at full precision into DIR (rbf_<case>_export.txt),
// which the script reads; see fixtures/README.md.
#include "models/neural/rbf/RbfNetwork.h"

#include "NeuralTestSupport.h"
#include "foundation/BitSet.h"
#include "project/VarClass.h"

namespace
{

struct RbfCase
{
  const char* Name;
  bool Iris;       // iris species (three outputs); else grnn_small.csv
  int LogTarget;   // a log-scaled continuous target
};

const RbfCase Cases[] = {
    {"iris", true, 0},
    {"grnn_log", false, 1},
};

int RunRbf(ProjectClass& project, const std::string& dataFile, int threads, int logTarget)
{
  project.RbfLogTarget = logTarget;
  return RunNeuralModel(project, MODEL_RBF, dataFile, threads, [](ProjectClass& p) {
    p.RbfValidationMethod = 1;
    p.RbfMaxNeurons = 6;
    p.RbfPopulationSize = 20;
    p.RbfMaxGenerations = 3;
  }, nullptr);
}

std::string CaseData(ScratchFolder& folder, const RbfCase& c)
{
  if (c.Iris)
    return MarkedCopy(folder, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}});
  return NeuralFixture("grnn_small.csv");
}

void WriteExport(const RbfNetwork& net, const std::string& path)
{
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  fprintf(f, "lambda %.17g\noffset %.17g\nlog %d\n", net.finalLambda, net.targetOffset,
          net.logTarget);
  fprintf(f, "priors");
  for (double w : net.classWeights)
    fprintf(f, " %.17g", w);
  fprintf(f, "\n");
  for (int i = 1; i <= net.neuronCount; i++)
  {
    fprintf(f, "centre");
    for (double v : net.neurons[i]->centre)
      fprintf(f, " %.17g", v);
    fprintf(f, "\nwidth");
    for (double v : net.neurons[i]->width)
      fprintf(f, " %.17g", v);
    fprintf(f, "\n");
  }
  fclose(f);
}

void ExpectRelative(double found, double expected, double tolerance, const std::string& what)
{
  EXPECT_LE(fabs(found - expected), tolerance * fabs(expected) + 1e-300)
      << what << ": " << found << " vs " << expected;
}

} // namespace

TEST(RbfReference, WeightsGcvAndPredictionsMatchNumpy)
{
  for (const RbfCase& c : Cases)
  {
    SCOPED_TRACE(c.Name);
    ScratchFolder folder;
    ProjectClass project;
    ASSERT_EQ(RunRbf(project, CaseData(folder, c), 1, c.LogTarget), RESULT_SUCCESS);
    const RbfNetwork* net = project.Rbf;
    ASSERT_NE(net, nullptr);
    ASSERT_GE(net->neuronCount, 2);
    if (const char* dir = getenv("KAVEX_WRITE_RBF_EXPORT"))
    {
      WriteExport(*net, std::string(dir) + "/rbf_" + c.Name + "_export.txt");
      continue;
    }
    const std::string reference = NeuralFixture("rbf_reference.txt");
    const std::string key = std::string(c.Name) + "_";

    // The search is deterministic: the fixture was made from these neurons.
    auto centres = ReferenceFileLines(reference, key + "centre");
    auto widths = ReferenceFileLines(reference, key + "width");
    ASSERT_EQ(static_cast<int>(centres.size()), net->neuronCount);
    for (int i = 1; i <= net->neuronCount; i++)
      for (int j = 0; j < net->inputCount; j++)
      {
        EXPECT_DOUBLE_EQ(net->neurons[i]->centre[j], centres[i - 1][j]);
        EXPECT_DOUBLE_EQ(net->neurons[i]->width[j], widths[i - 1][j]);
      }

    // Weights and biases: numpy's ridge solution at the final lambda.
    auto weights = ReferenceFileLines(reference, key + "weights");
    ASSERT_EQ(static_cast<int>(weights.size()), net->neuronCount + 1);
    for (int i = 1; i <= net->neuronCount + 1; i++)
      for (int o = 0; o < net->outputCount; o++)
      {
        const double found =
            i <= net->neuronCount ? net->neurons[i]->outputWeights[o] : net->outputBias[o];
        ExpectRelative(found, weights[i - 1][o], 1e-8, "weight " + std::to_string(i));
      }
    auto lambda = ReferenceFileLines(reference, key + "lambda");
    ASSERT_EQ(lambda.size(), 1u);
    EXPECT_DOUBLE_EQ(net->finalLambda, lambda[0][0]);
    // GCV at lambda, 0.9 lambda and 1.1 lambda.
    auto gcv = ReferenceFileLines(reference, key + "gcv");
    ASSERT_EQ(gcv.size(), 1u);
    ASSERT_EQ(gcv[0].size(), 3u);
    EXPECT_LE(gcv[0][0], gcv[0][1]);
    EXPECT_LE(gcv[0][0], gcv[0][2]);

    // Predictions of every row: value, or category and probabilities.
    auto rows = ReferenceFileLines(reference, key + "row");
    ASSERT_EQ(static_cast<int>(rows.size()), project.RowCount);
    std::vector<double> values(project.ColumnCount), probabilities(3);
    for (int r = 0; r < project.RowCount; r++)
    {
      for (int col = 0; col < project.ColumnCount; col++)
        values[col] = project.GetDataValue(r, col);
      const double found = PredictRbf(&project, net, values.data(), probabilities.data());
      const std::string what = "row " + std::to_string(r);
      if (!c.Iris)
      {
        ExpectRelative(found, rows[r][0], 1e-9, what);
        continue;
      }
      EXPECT_EQ(found, rows[r][0]) << what;
      for (int k = 0; k < 3; k++)
        EXPECT_NEAR(probabilities[k], rows[r][1 + k], 1e-9) << what;
    }
  }
}

// Same seeds, same network whether the trial neurons are scored on one
// worker or on four.
TEST(RbfReference, NetworkDoesNotDependOnWorkers)
{
  ScratchFolder folder;
  ProjectClass one, four;
  ASSERT_EQ(RunRbf(one, CaseData(folder, Cases[0]), 1, 0), RESULT_SUCCESS);
  ASSERT_EQ(RunRbf(four, CaseData(folder, Cases[0]), 4, 0), RESULT_SUCCESS);
  ASSERT_EQ(one.Rbf->neuronCount, four.Rbf->neuronCount);
  for (int i = 1; i <= one.Rbf->neuronCount; i++)
  {
    EXPECT_EQ(one.Rbf->neurons[i]->centre, four.Rbf->neurons[i]->centre);
    EXPECT_EQ(one.Rbf->neurons[i]->outputWeights, four.Rbf->neurons[i]->outputWeights);
  }
  EXPECT_EQ(one.Rbf->outputBias, four.Rbf->outputBias);
}
