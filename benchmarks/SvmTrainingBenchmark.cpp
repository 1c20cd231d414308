// The support vector machine beside svm-train (Debian libsvm-tools) on the
// same generated data: one C-SVC training with the RBF kernel, and the
// analysis with 5-fold cross-validation at 1 and 4 threads beside
// `svm-train -v 5`, in one run.
//
// The data: 20,000 rows of 20 uniform predictors in [0, 1] and a binary
// target from a noisy nonlinear rule; the same rows go to a data file for
// the analysis and, already in [0, 1] so the analysis's scaling changes
// them only in the last bits, to svm-train's sparse form.
//
//   bench_svm_training [--folder DIR] [--rows N]
//
// The target is a training time within 1.1 times svm-train single-threaded
// (same cache of 100 MB, tolerance 0.001, C = 1, gamma = 1/20).
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "deploy/InstallModelTypes.h"
#include "foundation/Config.h"
#include "foundation/MersenneRandom.h"
#include "models/stat/StatModels.h"
#include "models/stat/svm/SvmModel.h"
#include "models/trees/core/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

namespace
{

const int Predictors = 20;

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double TimeCommand(const std::string& command)
{
  auto start = std::chrono::steady_clock::now();
  if (system(command.c_str()) != 0)
    fprintf(stderr, "failed: %s\n", command.c_str());
  return Seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
  std::string folder = "/tmp/kavex-bench";
  int rows = 20000;
  for (int i = 1; i + 1 < argc; i += 2)
  {
    if (!strcmp(argv[i], "--folder"))
      folder = argv[i + 1];
    else if (!strcmp(argv[i], "--rows"))
      rows = atoi(argv[i + 1]);
  }
  mkdir(folder.c_str(), 0755);
  const std::string csv = folder + "/svm_" + std::to_string(rows) + ".csv";
  const std::string sparse = folder + "/svm_" + std::to_string(rows) + ".txt";

  // The rows, in memory and in both files.
  MersenneRandom random;
  random.Seed(2024);
  std::vector<std::vector<svm_node>> nodes(rows);
  std::vector<double> y(rows);
  FILE* a = fopen(csv.c_str(), "w");
  FILE* b = fopen(sparse.c_str(), "w");
  if (!a || !b)
    return 1;
  for (int k = 0; k < Predictors; k++)
    fprintf(a, "x%d{P},", k + 1);
  fprintf(a, "class{T,CAT}\n");
  for (int r = 0; r < rows; r++)
  {
    double x[Predictors];
    for (int k = 0; k < Predictors; k++)
      x[k] = random.NextDouble();
    // Corner rows pin every column's range to [0, 1].
    if (r < 2)
      for (int k = 0; k < Predictors; k++)
        x[k] = r;
    const double score = std::sin(6 * x[0]) + x[1] * x[2] - x[3] + 0.5 * x[4] * x[4] +
                         0.3 * random.Normal(1.0);
    y[r] = score > 0.2 ? 1 : 0;
    fprintf(b, "%d", static_cast<int>(y[r]));
    for (int k = 0; k < Predictors; k++)
    {
      fprintf(a, "%.17g,", x[k]);
      if (x[k] != 0)
      {
        fprintf(b, " %d:%.17g", k + 1, x[k]);
        nodes[r].push_back({k, x[k]});
      }
    }
    nodes[r].push_back({-1, 0});
    fprintf(a, "c%d\n", static_cast<int>(y[r]));
    fprintf(b, "\n");
  }
  fclose(a);
  fclose(b);

  // One training.
  std::vector<svm_node*> x(rows);
  for (int r = 0; r < rows; r++)
    x[r] = nodes[r].data();
  svm_dataset prob = {rows, y.data(), x.data()};
  svm_parameter param = {};
  param.svm_type = C_SVC;
  param.kernel_type = RBF;
  param.gamma = 1.0 / Predictors;
  param.C = 1;
  param.eps = 0.001;
  param.cache_size = 100;
  param.shrinking = 1;
  auto start = std::chrono::steady_clock::now();
  svm_model* model = svm_build_model(&prob, &param);
  const double ours = Seconds(start);
  printf("one training: KAVEX %.2f s (%d support vectors)\n", ours, model->l);
  svm_release_model(model);
  const std::string options = "-q -s 0 -t 2 -c 1 -g 0.05 -e 0.001 -m 100 -h 1 ";
  const double theirs = TimeCommand("svm-train " + options + sparse + " " + folder + "/svm.model");
  printf("one training: svm-train %.2f s; ratio %.2f (target <= 1.1)\n", theirs, ours / theirs);

  // The analysis with 5-fold cross-validation.
  InstallAllModelTypes();
  for (int threads : {1, 4})
  {
    ProjectClass project;
    GlobalConfig.MaxThreads = threads;
    project.ModelType = MODEL_SVM;
    snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", csv.c_str());
    project.SvmGridSearch = project.SvmPatternSearch = 0;
    project.SvmProbabilityEstimates = 0;
    project.SvmDefaultGamma = 0;
    project.SvmGamma = 1.0 / Predictors;
    project.SvmC = 1;
    project.SvmCacheSizeMb = 100;
    project.SvmValidationMethod = 2;
    project.SvmCvFolds = 5;
    start = std::chrono::steady_clock::now();
    int result = project.ValidateProjectSettings(true);
    if (result == RESULT_SUCCESS)
      result = project.RunAnalysis();
    printf("analysis with 5-fold cross-validation, %d thread(s): %.2f s (result %d)\n", threads,
           Seconds(start), result);
  }
  const double cv = TimeCommand("svm-train -v 5 " + options + sparse + " > /dev/null");
  printf("svm-train -v 5: %.2f s\n", cv);
  return 0;
}
