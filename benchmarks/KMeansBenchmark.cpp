// K-Means classifier on generated data beside R's Lloyd k-means from the
// same start: 200,000 rows of 20 continuous predictors, 3 target
// categories, 20 clusters per category.
//
// The program writes the data file and, per category, the farthest-point
// start of the model's engine (starts.txt) into a folder; then it times
//   - the clustering alone (initial centres and refinement, 50 passes at
//     most) of every category on the calling thread,
//   - the whole build of the model (data set-up and category jobs) with 1
//     and with 4 threads,
// and, when Rscript is there, runs benchmarks/kmeans_benchmark_lloyd.R on
// the same files, which times kmeans(x, centers = start, algorithm =
// "Lloyd", iter.max = 50) per category and prints the total.
//
//   bench_kmeans [--folder DIR] [ROWS]
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <newmat/newmat.h>

#include "deploy/InstallModelTypes.h"
#include "foundation/BitSet.h"
#include "foundation/Config.h"
#include "foundation/MersenneRandom.h"
#include "models/stat/cluster/KMeansModel.h"
#include "models/stat/StatModels.h"
#include "models/trees/core/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

namespace
{

const int Predictors = 20;
const int Categories = 3;
const int Clusters = 20;
const int Iterations = 50;

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Rows of each category around 30 centres of its own, with noise.
std::string WriteData(const std::string& folder, int rows, std::vector<std::vector<double>>* data,
                      std::vector<int>* target)
{
  std::string path = folder + "/kmeans_" + std::to_string(rows) + ".csv";
  FILE* file = fopen(path.c_str(), "w");
  if (!file)
  {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
  }
  MersenneRandom random(2027);
  std::vector<double> centres(Categories * 30 * Predictors);
  for (double& c : centres)
    c = random.NextDouble() * 10.0;
  fprintf(file, "y{T,CAT}");
  for (int k = 1; k <= Predictors; k++)
    fprintf(file, ",x%d{P}", k);
  fprintf(file, "\n");
  data->assign(rows, std::vector<double>(Predictors));
  target->assign(rows, 0);
  for (int r = 0; r < rows; r++)
  {
    const int y = random.IntBelow(Categories);
    const int g = random.IntBelow(30);
    (*target)[r] = y;
    fprintf(file, "c%d", y);
    for (int j = 0; j < Predictors; j++)
    {
      double x = static_cast<int>((centres[(y * 30 + g) * Predictors + j] + random.NextDouble() * 2.0 - 1.0) * 1000) / 1000.0;
      (*data)[r][j] = x;
      fprintf(file, ",%.3f", x);
    }
    fprintf(file, "\n");
  }
  if (fclose(file) != 0)
    exit(1);
  return path;
}

// Builds the whole model from the data file with the given threads.
double TimeBuild(const std::string& path, int threads)
{
  GlobalConfig.MaxThreads = threads;
  ProjectClass project;
  project.ModelType = MODEL_KMEANS;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", path.c_str());
  if (project.ValidateProjectSettings(true) != RESULT_SUCCESS)
    exit(1);
  project.KMeansMaxIterations = Iterations;
  project.ThreadCount = threads;
  BitSet rows(project.RowCount);
  rows.SetRange(0, project.RowCount - 1);
  auto start = std::chrono::steady_clock::now();
  KMeansModel* model = BuildKMeansForRows(&project, KMeansBuildRequest{&rows, Clusters, false, threads > 1});
  double seconds = Seconds(start);
  delete model;
  return seconds;
}

} // namespace

int main(int argc, char** argv)
{
  std::string folder = "/tmp/kavex-bench";
  int rows = 200000;
  for (int i = 1; i < argc; i++)
  {
    if (strcmp(argv[i], "--folder") == 0 && i + 1 < argc)
      folder = argv[++i];
    else
      rows = atoi(argv[i]);
  }
  mkdir(folder.c_str(), 0700);
  InstallAllModelTypes();
  std::vector<std::vector<double>> data;
  std::vector<int> target;
  const std::string path = WriteData(folder, rows, &data, &target);

  // The clustering alone, category by category, and the starts for R.
  ProjectClass project;
  const std::string starts = folder + "/kmeans_starts.txt";
  FILE* out = fopen(starts.c_str(), "w");
  double engine = 0;
  for (int c = 0; c < Categories; c++)
  {
    int n = 0;
    for (int y : target)
      n += y == c;
    NEWMAT::Matrix x(n, Predictors);
    NEWMAT::ColumnVector w(n);
    w = 1.0;
    int i = 0;
    for (int r = 0; r < rows; r++)
      if (target[r] == c)
      {
        ++i;
        for (int j = 0; j < Predictors; j++)
          x(i, j + 1) = data[r][j];
      }
    NEWMAT::Matrix centres;
    double* weights = nullptr;
    auto start = std::chrono::steady_clock::now();
    project.ChooseInitialCenters(Clusters, x, w, centres, &weights);
    NEWMAT::Matrix start0 = centres;
    project.RefineClusterCenters(x, w, centres, weights, Iterations);
    engine += Seconds(start);
    delete[] weights;
    fprintf(out, "category c%d %d\n", c, Clusters);
    for (int k = 1; k <= Clusters; k++)
    {
      for (int j = 1; j <= Predictors; j++)
        fprintf(out, "%s%.17g", j > 1 ? " " : "", start0(k, j));
      fprintf(out, "\n");
    }
  }
  fclose(out);

  printf("K-Means, %d rows x %d predictors, %d categories x %d clusters\n", rows, Predictors,
         Categories, Clusters);
  printf("  clustering alone (start and refinement), 1 thread: %8.3f s\n", engine);
  printf("  whole model build, 1 thread:                        %8.3f s\n", TimeBuild(path, 1));
  printf("  whole model build, 4 threads:                       %8.3f s\n", TimeBuild(path, 4));
  fflush(stdout);
  std::string command = "command -v Rscript >/dev/null && Rscript '" KAVEX_SOURCE_DIR
                        "/benchmarks/kmeans_benchmark_lloyd.R' '" + path + "' '" + starts + "'";
  return system(command.c_str()) == 0 ? 0 : 0;
}
