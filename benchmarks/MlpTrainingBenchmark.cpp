// Training one multilayer perceptron on generated data: seconds per pass
// over the rows, beside scikit-learn's MLPClassifier with the L-BFGS solver
// on the very same file (compare_sklearn_mlp.py).
//
// The data: 20 continuous inputs uniform in [-1, 1] and a binary target
// ("no"/"yes") from a noisy nonlinear function of them. The file is
// written once and kept so that the comparison reads the same rows.
//
// One network of 10 hidden neurons, one try, no early stopping, no
// validation, no size search, a fixed number of scaled conjugate-gradient
// iterations. A pass is one evaluation of every row (forward, or forward
// and back-propagation for a gradient).
//
//   bench_mlp_training [--folder DIR] [--iterations N] [ROWS]
//
// ROWS defaults to 100000, N to 50.
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "deploy/InstallModelTypes.h"
#include "foundation/Config.h"
#include "foundation/MersenneRandom.h"
#include "models/neural/common/NetworkModel.h"
#include "models/neural/common/NeuralModels.h"
#include "models/stat/StatModels.h"
#include "models/trees/core/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

namespace
{

const int Inputs = 20;

std::string WriteDataFile(const std::string& folder, int rows)
{
  std::string path = folder + "/mlp_" + std::to_string(rows) + ".csv";
  struct stat info;
  if (stat(path.c_str(), &info) == 0)
    return path;
  FILE* f = fopen(path.c_str(), "w");
  if (!f)
    return "";
  for (int i = 0; i < Inputs; i++)
    fprintf(f, "x%d{P},", i + 1);
  fprintf(f, "y{T}\n");
  MersenneRandom random(43);
  double x[Inputs];
  for (int r = 0; r < rows; r++)
  {
    for (int i = 0; i < Inputs; i++)
    {
      x[i] = random.Uniform(-1, 1);
      fprintf(f, "%.4f,", x[i]);
    }
    const double z = sin(3 * x[0]) + x[1] * x[2] - 0.5 * x[3] + 0.3 * x[4] * x[4] +
                     0.4 * random.Normal(1.0);
    fprintf(f, "%s\n", z > 0 ? "yes" : "no");
  }
  return fclose(f) == 0 ? path : "";
}

} // namespace

int main(int argc, char** argv)
{
  std::string folder = "/tmp/kavex-bench-mlp";
  int rows = 100000, iterations = 50;
  for (int i = 1; i < argc; i++)
  {
    if (!strcmp(argv[i], "--folder") && i + 1 < argc)
      folder = argv[++i];
    else if (!strcmp(argv[i], "--iterations") && i + 1 < argc)
      iterations = atoi(argv[++i]);
    else
      rows = atoi(argv[i]);
  }
  mkdir(folder.c_str(), 0700);
  const std::string data = WriteDataFile(folder, rows);
  if (data.empty())
  {
    fprintf(stderr, "cannot write the data file in %s\n", folder.c_str());
    return 1;
  }
  InstallAllModelTypes();
  GlobalConfig.MaxThreads = 1;
  ProjectClass project;
  project.ModelType = MODEL_MLP;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
  project.MlpOptimizeLayer1 = 0;
  project.MlpLayer1Neurons = 10;
  project.MlpConvergenceTries = 1;
  project.MlpDetectOverfitting = 0;
  project.MlpValidationMethod = 1;
  project.MlpMaxIterations = iterations;
  project.MlpIterationsWithoutImprovement = 0;
  project.MlpMinGradient = 0;
  project.MlpConvergenceTolerance = 1e-30;
  int result = project.ValidateProjectSettings(false);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  NetworkModel* net = project.Network;
  if (result != RESULT_SUCCESS || !net)
  {
    fprintf(stderr, "the analysis failed with result %d\n", result);
    return 1;
  }
  const double passes = static_cast<double>(net->cgEvaluations) / project.RowCount;
  printf("rows %d, inputs %d, hidden 10: %d iterations, %.0f passes in %.3f s: %.4f s per pass "
         "(error %.5g)\n",
         project.RowCount, Inputs, net->cgIterations, passes, net->cgSeconds,
         net->cgSeconds / (passes > 0 ? passes : 1), net->cgError);
  printf("data file: %s\n", data.c_str());
  return 0;
}
