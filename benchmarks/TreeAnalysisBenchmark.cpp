// Single-tree analyses on generated data, growth alone and with 10-fold
// cross-validation: wall time and peak memory of each run.
//
// The data are those of TreeBenchmarkData.h.
//
// Each run happens in a child process of its own, so its peak resident
// memory (the data, the tree and the fold trees) is measured alone; the
// time is that of the analysis after the file was read, and the read is
// shown beside it.
//
//   bench_tree_analysis [--folder DIR] [--threads N] [--in-process M] [ROWS ...]
//
// ROWS defaults to 50000 200000 1000000; N to the machine's processors.
// --in-process M runs only validation method M (1 growth alone, 2 10-fold
// cross-validation) in this process, for a profiler (perf, heaptrack) to
// see; the peak is then that of the whole process.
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

#include "deploy/InstallModelTypes.h"
#include "foundation/Config.h"
#include "benchmarks/TreeBenchmarkData.h"
#include "models/trees/core/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

namespace
{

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

// One analysis: validation method 1 (growth alone) or 2 (10-fold
// cross-validation).
RunFigures RunAnalysisOnce(const std::string& path, int method, int threads)
{
  RunFigures figures = {0, 0.0, 0.0, 0};
  InstallAllModelTypes();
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

// Runs one analysis in a child process; its figures, peak memory (MB) and
// the CPU seconds of the whole child (read included, every thread summed).
bool RunInChild(const std::string& path, int method, int threads, RunFigures* figures,
                double* peakMegabytes, double* cpuSeconds)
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
  *cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                usage.ru_stime.tv_usec / 1e6;
  return got == static_cast<ssize_t>(sizeof *figures) && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
  std::string folder;
  int threads = 1;
  int inProcess = 0;
  std::vector<char*> arguments;
  for (int i = 0; i < argc; i++)
    if (strcmp(argv[i], "--in-process") == 0 && i + 1 < argc)
      inProcess = atoi(argv[++i]);
    else
      arguments.push_back(argv[i]);
  std::vector<int> sizes;
  ReadBenchmarkArguments(static_cast<int>(arguments.size()), arguments.data(), &folder, &threads,
                         &sizes);
  if (sizes.empty())
    sizes = {50000, 200000, 1000000};

  printf("%9s  %-22s %7s  %8s  %8s  %8s  %8s  %8s  %7s\n", "rows", "run", "threads", "read s",
         "run s", "CPU s", "peak MB", "data MB", "leaves");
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
      if (inProcess > 0)
      {
        if (run.Method != inProcess)
          continue;
        const RunFigures figures = RunAnalysisOnce(path, run.Method, threads);
        struct rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        printf("%9d  %-22s %7d  %8.2f  %8.2f  %8s  %8.1f  %8.1f  %7d  (in process, result %d)\n",
               rows, run.Name, threads, figures.ReadSeconds, figures.RunSeconds, "-",
               usage.ru_maxrss / 1024.0, dataMegabytes, figures.Terminal, figures.Result);
        continue;
      }
      RunFigures figures;
      double peak = 0.0, cpu = 0.0;
      if (!RunInChild(path, run.Method, threads, &figures, &peak, &cpu) || figures.Result != 0)
      {
        printf("%9d  %-22s failed (result %d)\n", rows, run.Name, figures.Result);
        continue;
      }
      printf("%9d  %-22s %7d  %8.2f  %8.2f  %8.2f  %8.1f  %8.1f  %7d\n", rows, run.Name, threads,
             figures.ReadSeconds, figures.RunSeconds, cpu, peak, dataMegabytes, figures.Terminal);
      fflush(stdout);
    }
  }
  printf("\nData files: %s/trees_<rows>.csv (kept for the comparison runs)\n", folder.c_str());
  return 0;
}
