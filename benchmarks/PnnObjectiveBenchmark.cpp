// The GRNN leave-one-out objective (one value of the sigma search) on
// generated data, on one thread and on four, beside a vectorised numpy
// version of the same sum (pnn_objective_numpy.py), all in one run; then
// the build of an RBF network on one worker and on four.
//
// The data: 10 continuous inputs uniform in [-1, 1] and a continuous
// target, a noisy function of them. One evaluation visits every row with
// the row left out of the neurons: rows x rows kernel values.
//
//   bench_pnn_objective [--folder DIR] [ROWS]
//
// ROWS defaults to 20000. The numpy side runs when /usr/bin/python3 and
// numpy are present.
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "deploy/InstallModelTypes.h"
#include "foundation/BitSet.h"
#include "foundation/Config.h"
#include "foundation/MersenneRandom.h"
#include "models/neural/common/NetworkModel.h"
#include "models/common/NeuralData.h"
#include "models/neural/common/NeuralModels.h"
#include "models/neural/pnn/PnnNetwork.h"
#include "models/neural/rbf/RbfNetwork.h"
#include "models/stat/StatModels.h"
#include "models/trees/core/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

namespace
{

const int Inputs = 10;
const double Sigma = 0.7;

std::string WriteDataFile(const std::string& folder, int rows)
{
  std::string path = folder + "/grnn_" + std::to_string(rows) + ".csv";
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
    fprintf(f, "%.4f\n", sin(3 * x[0]) + x[1] * x[2] - 0.5 * x[3] + 0.2 * random.Normal(1.0));
  }
  return fclose(f) == 0 ? path : "";
}

double Seconds(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
  std::string folder = "/tmp/kavex-bench-pnn";
  int rows = 20000;
  for (int i = 1; i < argc; i++)
  {
    if (!strcmp(argv[i], "--folder") && i + 1 < argc)
      folder = argv[++i];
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
  ProjectClass project;
  project.ModelType = MODEL_PNN_GRNN;
  project.PnnSigmaType = 1;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
  const int loaded = project.LoadData(false);
  if (loaded != RESULT_SUCCESS)
  {
    fprintf(stderr, "cannot read %s: result %d\n", data.c_str(), loaded);
    return 1;
  }
  project.EnsureCategories(false);
  project.BuildVariableArray();
  project.ComputePredictorMedians(true, true, false);

  // The network of every row, without its sigma search.
  BitSet all(project.RowCount);
  all.SetRange(0, project.RowCount - 1);
  NetworkModel net;
  net.Init(&project);
  net.kind = 2;
  net.sigmaMode = 1;
  net.categoricalTarget = false;
  net.missingMode = 1;
  char error[200];
  int used = 0;
  net.inputs = SetupNeuralData(&project, &all, nullptr, 1, &used, &net.inputCount, nullptr,
                               nullptr, false, error, true);
  net.outputCount = 1;
  if (!net.inputs || !ComputePnnCentresAndSpreads(&project, &net, &all, true) ||
      !net.AllocSigmas() || !net.BuildPnnRowCache())
  {
    fprintf(stderr, "cannot set up the network: %s\n", net.inputs ? "memory" : error);
    return 1;
  }
  net.weights[0] = Sigma;
  net.trainingRows = all;

  printf("GRNN leave-one-out objective, %d rows x %d inputs, sigma %g\n", rows, Inputs, Sigma);
  double first = 0;
  for (int threads : {1, 4})
  {
    GlobalConfig.MaxThreads = threads;
    SetupPnnWorkers(rows);
    auto start = std::chrono::steady_clock::now();
    const double e = net.PnnSigmaError(net.weights, &net.trainingRows, &all, nullptr, nullptr);
    const double seconds = Seconds(start);
    ReleasePnnWorkers();
    if (threads == 1)
      first = seconds;
    printf("  KAVEX, %d thread%s: %8.3f s  error %.10g%s\n", threads, threads > 1 ? "s" : " ",
           seconds, e, threads > 1 ? (" (" + std::to_string(first / seconds) + "x)").c_str() : "");
  }
  // The scaled inputs and the target for numpy, which times the same sum.
  const std::string matrix = folder + "/grnn_scaled.bin";
  FILE* f = fopen(matrix.c_str(), "wb");
  if (!f)
    return 1;
  for (int r = 0; r < rows; r++)
  {
    fwrite(net.rowInputs + static_cast<size_t>(r) * net.inputCount, sizeof(double),
           net.inputCount, f);
    fwrite(&net.rowTargets[r], sizeof(double), 1, f);
  }
  fclose(f);
  const std::string command = "/usr/bin/python3 " KAVEX_BENCH_DIR "/pnn_objective_numpy.py " +
                              matrix + " " + std::to_string(Inputs) + " " + std::to_string(Sigma);
  fflush(stdout);
  const bool numpy = system(command.c_str()) == 0;

  // An RBF network of the first 2,000 rows: its build with the trial
  // neurons scored on one worker and on four (the same network both times).
  const int rbfRows = rows < 2000 ? rows : 2000;
  const std::string rbfData = WriteDataFile(folder, rbfRows);
  printf("RBF network build, %d rows x %d inputs, at most 10 neurons, population 50, "
         "5 generations\n",
         rbfRows, Inputs);
  double rbfFirst = 0, firstBias = 0;
  for (int threads : {1, 4})
  {
    GlobalConfig.MaxThreads = threads;
    ProjectClass rbf;
    rbf.ModelType = MODEL_RBF;
    snprintf(rbf.DataFileName, sizeof(rbf.DataFileName), "%s", rbfData.c_str());
    rbf.RbfValidationMethod = 1;
    rbf.RbfMaxNeurons = 10;
    rbf.RbfPopulationSize = 50;
    rbf.RbfMaxGenerations = 5;
    auto start = std::chrono::steady_clock::now();
    if (rbf.ValidateProjectSettings(true) != RESULT_SUCCESS || rbf.RunAnalysis() != RESULT_SUCCESS ||
        !rbf.Rbf)
      return 1;
    const double seconds = Seconds(start);
    if (threads == 1)
    {
      rbfFirst = seconds;
      firstBias = rbf.Rbf->outputBias[0];
    }
    printf("  KAVEX, %d thread%s: %8.3f s  %d neurons  bias %.17g%s%s\n", threads,
           threads > 1 ? "s" : " ", seconds, rbf.Rbf->neuronCount, rbf.Rbf->outputBias[0],
           threads > 1 ? (" (" + std::to_string(rbfFirst / seconds) + "x)").c_str() : "",
           threads > 1 && rbf.Rbf->outputBias[0] != firstBias ? "  DIFFERS" : "");
  }
  return numpy ? 0 : 1;
}
