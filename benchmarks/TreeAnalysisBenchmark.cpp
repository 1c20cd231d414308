// Single-tree analyses on generated data, growth alone and with 10-fold
// cross-validation: wall time and peak memory of each run.
//
// The data: a binary target ("no"/"yes"), 15 continuous predictors (values
// with two decimals, so more than the 1000 categories a continuous
// predictor keeps are binned) and 5 categorical ones of 8 text categories,
// 21 columns in all. The files are written once to a folder and kept, so R
// rpart and scikit-learn can be run on the very same files (see README.md).
//
// Each run happens in a child process of its own, so its peak resident
// memory (the data, the tree and the fold trees) is measured alone; the
// time is that of the analysis after the file was read, and the read is
// shown beside it.
//
//   bench_tree_analysis [--folder DIR] [--threads N] [ROWS ...]
//
// ROWS defaults to 50000 200000 1000000; N to the machine's processors.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Config.h"
#include "foundation/MersenneRandom.h"
#include "models/trees/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

namespace
{

const int ContinuousPredictors = 15;
const int CategoricalPredictors = 5;
const int PredictorCategories = 8;

// What one run sends back to the parent.
struct RunFigures
{
  int Result;          // result code of the analysis
  double ReadSeconds;  // reading the data file
  double RunSeconds;   // the analysis after the read
  int Terminal;        // terminal groups of the final tree
};

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Writes the data file of `rows` rows unless it exists; its path.
std::string WriteDataFile(const std::string& folder, int rows)
{
  std::string path = folder + "/trees_" + std::to_string(rows) + ".csv";
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && info.st_size > 0)
    return path;
  FILE* file = fopen(path.c_str(), "w");
  if (!file)
  {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
  }
  fprintf(file, "y{TARGET}");
  for (int k = 1; k <= ContinuousPredictors; k++)
    fprintf(file, ",x%d{P}", k);
  for (int k = 1; k <= CategoricalPredictors; k++)
    fprintf(file, ",c%d{P}", k);
  fprintf(file, "\n");
  MersenneRandom random(20261);
  double x[ContinuousPredictors];
  int c[CategoricalPredictors];
  for (int r = 0; r < rows; r++)
  {
    for (double& value : x)
      value = static_cast<int>(random.NextDouble() * 100000.0) / 100.0;
    for (int& value : c)
      value = random.IntBelow(PredictorCategories);
    // A target that several predictors and an interaction decide, with
    // noise, so the trees are deep and pruning has work to do.
    double signal = x[0] / 1000.0 + (x[1] > 600.0 ? 0.35 : 0.0) +
                    (c[0] < 3 ? 0.3 : 0.0) + (x[2] > 500.0 && c[1] % 2 == 0 ? 0.25 : 0.0) +
                    0.6 * random.NextDouble();
    fprintf(file, "%s", signal > 1.0 ? "yes" : "no");
    for (double value : x)
      fprintf(file, ",%.2f", value);
    for (int value : c)
      fprintf(file, ",k%d", value);
    fprintf(file, "\n");
  }
  if (fclose(file) != 0)
  {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
  }
  return path;
}

// One analysis: validation method 1 (growth alone) or 2 (10-fold
// cross-validation).
RunFigures RunAnalysisOnce(const std::string& path, int method, int threads)
{
  RunFigures figures = {0, 0.0, 0.0, 0};
  InstallTreeModels();
  GlobalConfig.MaxThreads = threads;
  ProjectClass project;
  project.ModelType = MODEL_SINGLE_TREE;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", path.c_str());
  project.TreeValidationMethod = method;
  project.TreeCvFolds = 10;
  figures.Result = project.ValidateProjectSettings(true);
  if (figures.Result != RESULT_SUCCESS)
    return figures;
  auto start = std::chrono::steady_clock::now();
  figures.Result = project.LoadData(false);
  figures.ReadSeconds = Seconds(start);
  if (figures.Result != RESULT_SUCCESS)
    return figures;
  start = std::chrono::steady_clock::now();
  figures.Result = project.RunAnalysis();
  figures.RunSeconds = Seconds(start);
  if (project.SingleTree)
  {
    int depth = 0;
    project.ComputeTreeDepthAndSize(project.SingleTree, &depth, &figures.Terminal);
  }
  return figures;
}

// Runs one analysis in a child process; its figures and peak memory (MB).
bool RunInChild(const std::string& path, int method, int threads, RunFigures* figures,
                double* peakMegabytes)
{
  int channel[2];
  if (pipe(channel) != 0)
    return false;
  pid_t child = fork();
  if (child < 0)
    return false;
  if (child == 0)
  {
    close(channel[0]);
    RunFigures result = RunAnalysisOnce(path, method, threads);
    ssize_t written = write(channel[1], &result, sizeof result);
    _exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
  }
  close(channel[1]);
  ssize_t got = read(channel[0], figures, sizeof *figures);
  close(channel[0]);
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child)
    return false;
  *peakMegabytes = usage.ru_maxrss / 1024.0;
  return got == static_cast<ssize_t>(sizeof *figures) && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
  std::string folder = "/tmp/kavex-bench";
  int threads = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  std::vector<int> sizes;
  for (int i = 1; i < argc; i++)
  {
    if (strcmp(argv[i], "--folder") == 0 && i + 1 < argc)
      folder = argv[++i];
    else if (strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
      threads = atoi(argv[++i]);
    else
      sizes.push_back(atoi(argv[i]));
  }
  if (sizes.empty())
    sizes = {50000, 200000, 1000000};
  mkdir(folder.c_str(), 0700);

  printf("%9s  %-22s %7s  %8s  %8s  %8s  %8s  %7s\n", "rows", "run", "threads", "read s",
         "run s", "peak MB", "data MB", "leaves");
  for (int rows : sizes)
  {
    const std::string path = WriteDataFile(folder, rows);
    const double dataMegabytes = rows * (1.0 + ContinuousPredictors + CategoricalPredictors) * 8.0 /
                                 (1024.0 * 1024.0);
    const struct
    {
      const char* Name;
      int Method;
    } runs[] = {{"growth alone", 1}, {"10-fold cross-valid.", 2}};
    for (const auto& run : runs)
    {
      RunFigures figures;
      double peak = 0.0;
      if (!RunInChild(path, run.Method, threads, &figures, &peak) || figures.Result != 0)
      {
        printf("%9d  %-22s failed (result %d)\n", rows, run.Name, figures.Result);
        continue;
      }
      printf("%9d  %-22s %7d  %8.2f  %8.2f  %8.1f  %8.1f  %7d\n", rows, run.Name, threads,
             figures.ReadSeconds, figures.RunSeconds, peak, dataMegabytes, figures.Terminal);
      fflush(stdout);
    }
  }
  printf("\nData files: %s/trees_<rows>.csv (kept for the comparison runs)\n", folder.c_str());
  return 0;
}
