// Scoring a data file with a single tree: the tree is grown (growth alone)
// on the 50,000-row file of TreeBenchmarkData.h and then scores the
// 1,000,000-row file with the predicted category, the probabilities, the
// misclassification flag and the row number beside the input columns.
// Prints the scoring time (one run), elapsed and CPU, and the output's size.
//
//   bench_tree_scoring [--folder DIR] [--threads N] [SCORED_ROWS]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "deploy/InstallModelTypes.h"
#include "benchmarks/TreeBenchmarkData.h"
#include "deploy/ScorePredictors.h"
#include "foundation/Config.h"
#include "models/trees/core/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/ScoreStatistics.h"

// CPU seconds of the process so far: on a shared machine the elapsed time
// also counts the waits for a processor.
double ProcessCpuSeconds()
{
  struct timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

int main(int argc, char** argv)
{
  std::string folder;
  int threads = 1;
  std::vector<int> numbers;
  ReadBenchmarkArguments(argc, argv, &folder, &threads, &numbers);
  const int scoredRows = numbers.empty() ? 1000000 : numbers.back();
  const std::string training = WriteDataFile(folder, 50000);
  const std::string input = WriteDataFile(folder, scoredRows);
  const std::string output = folder + "/scored_" + std::to_string(scoredRows) + ".csv";

  InstallAllModelTypes();
  GlobalConfig.MaxThreads = threads;
  ProjectClass project;
  project.ModelType = MODEL_SINGLE_TREE;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", training.c_str());
  project.TreeValidationMethod = 1;
  if (project.ValidateProjectSettings(true) != RESULT_SUCCESS ||
      project.RunAnalysis() != RESULT_SUCCESS || !project.SingleTree)
  {
    fprintf(stderr, "the tree could not be built\n");
    return 1;
  }
  project.ScoreOutputFlags = 1 | 4 | 16 | 32;
  ScoreStatistics statistics;
  statistics.ModelType = MODEL_SINGLE_TREE;
  if (!statistics.PrepareClassification(project.TargetCategoryCount, project.LiftGainCategory))
    return 1;
  statistics.IsClassification = 1;
  int rows = 0;
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ProcessCpuSeconds();
  const int result = project.ScoreDataFile(input.c_str(), output.c_str(), &rows, &statistics);
  const double cpu = ProcessCpuSeconds() - cpuStart;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct stat info;
  const double megabytes = stat(output.c_str(), &info) == 0 ? info.st_size / 1048576.0 : 0.0;
  printf("scoring %d rows: result %d, %.2f s elapsed, %.2f s CPU, output %.1f MB (%s)\n", rows,
         result, seconds, cpu, megabytes, output.c_str());
  return result == RESULT_SUCCESS ? 0 : 1;
}
