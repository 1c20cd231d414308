// Scoring a data file with a saved decision tree forest, beside
// scikit-learn (benchmarks/forest_scoring_sklearn.py reads the same files).
//
// The data: 20 continuous predictors of two decimals and a binary target
// ("no"/"yes") that depends on six of them with noise; a training file of
// 100,000 rows (or --train ROWS) and a scoring file of 1,000,000 rows (or
// SCORED_ROWS) drawn alike with another seed. Both are written once to the
// folder and kept.
//
//   bench_forest_scoring [--folder DIR] [--threads N] [--train ROWS] [--trees T] build
//     grows the forest (T trees, 100 by default, square root of the
//     predictors per split) on the training file, scores a test file of as
//     many rows (drawn with a third seed) with the forest just built, and
//     saves the project as forest_T.kvx; prints the seconds of each step and
//     the file's size.
//   bench_forest_scoring [--folder DIR] [--threads N] [--trees T] [--output FILE] score [SCORED_ROWS]
//     opens forest_T.kvx and scores the scoring file with the predicted
//     category and the probabilities; prints the seconds of the open and of
//     the scoring. Run it under /usr/bin/time for the peak memory.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "benchmarks/ForestBenchmarkData.h"
#include "deploy/InstallModelTypes.h"
#include "foundation/Config.h"
#include "models/trees/core/TreeModels.h"
#include "models/trees/forest/ForestClass.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/ScoreStatistics.h"

namespace
{

const int Predictors = ForestBenchmarkPredictors;

// The marked data file of `rows` rows drawn with the seed, written once; its path.
std::string WriteDataFile(const std::string& folder, const char* name, int rows, uint32_t seed)
{
  return WriteForestBenchmarkFile(folder + "/" + name + "_" + std::to_string(rows) + ".csv", rows,
                                  seed, true);
}

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int Build(const std::string& folder, const std::string& projectPath, int trainRows, int trees)
{
  std::string path = WriteDataFile(folder, "forest_train", trainRows, 2024);
  if (path.empty())
    return 1;
  ProjectClass project;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", path.c_str());
  project.ModelType = MODEL_FOREST;
  project.ForestTreeCount = trees;
  project.ForestPredictorControl = 2;
  project.ForestMinNodeToSplit = 2;
  project.ForestImportanceMethod = 0;
  project.ScoreOutputFlags = 1 | 32;
  if (project.ValidateProjectSettings(true) != RESULT_SUCCESS)
    return 1;
  auto start = std::chrono::steady_clock::now();
  int result = project.RunAnalysis();
  double seconds = Seconds(start);
  if (result != RESULT_SUCCESS || !project.Forest)
  {
    fprintf(stderr, "the forest could not be built\n");
    return 1;
  }
  std::string test = WriteDataFile(folder, "forest_test", trainRows, 4049);
  std::string scored = folder + "/forest_test_scored.csv";
  ScoreStatistics statistics;
  statistics.ModelType = MODEL_FOREST;
  if (test.empty() ||
      !statistics.PrepareClassification(project.TargetCategoryCount, project.LiftGainCategory))
    return 1;
  statistics.IsClassification = 1;
  int rows = 0;
  start = std::chrono::steady_clock::now();
  if (project.ScoreDataFile(test.c_str(), scored.c_str(), &rows, &statistics) != RESULT_SUCCESS)
    return 1;
  double testSeconds = Seconds(start);
  char message[256] = "";
  start = std::chrono::steady_clock::now();
  if (project.SaveProjectFile(projectPath.c_str(), message, sizeof(message)) != RESULT_SUCCESS)
  {
    fprintf(stderr, "the project could not be saved: %s\n", message);
    return 1;
  }
  double saveSeconds = Seconds(start);
  struct stat info;
  double megabytes = stat(projectPath.c_str(), &info) == 0 ? info.st_size / 1048576.0 : 0.0;
  printf("forest of %d trees on %d rows: build %.2f s, scoring %d test rows %.2f s, save %.2f s, "
         "project file %.1f MB (%s)\n",
         project.Forest->TreeCount, trainRows, seconds, rows, testSeconds, saveSeconds, megabytes,
         projectPath.c_str());
  return 0;
}

int Score(const std::string& folder, const std::string& projectPath, int scoredRows,
          std::string output)
{
  std::string input = WriteDataFile(folder, "forest_score", scoredRows, 7001);
  if (input.empty())
    return 1;
  if (output.empty())
    output = folder + "/forest_scored_" + std::to_string(scoredRows) + ".csv";
  auto start = std::chrono::steady_clock::now();
  ProjectClass project;
  int percent = 0;
  if (project.OpenProject(projectPath.c_str(), nullptr, &percent) != RESULT_SUCCESS || !project.Forest)
  {
    fprintf(stderr, "cannot open %s\n", projectPath.c_str());
    return 1;
  }
  double openSeconds = Seconds(start);
  project.ScoreOutputFlags = 1 | 32;
  ScoreStatistics statistics;
  statistics.ModelType = MODEL_FOREST;
  if (!statistics.PrepareClassification(project.TargetCategoryCount, project.LiftGainCategory))
    return 1;
  statistics.IsClassification = 1;
  int rows = 0;
  auto scoring = std::chrono::steady_clock::now();
  int result = project.ScoreDataFile(input.c_str(), output.c_str(), &rows, &statistics);
  double scoreSeconds = Seconds(scoring);
  printf("open %.2f s, scoring %d rows %.2f s (result %d), total %.2f s, %d threads (%s)\n",
         openSeconds, rows, scoreSeconds, result, Seconds(start), GlobalConfig.MaxThreads,
         output.c_str());
  return result == RESULT_SUCCESS ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
  std::string folder = "/tmp/kavex-forest-scoring";
  std::string mode, output;
  int threads = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  int trainRows = 100000, trees = 100, scoredRows = 1000000;
  for (int i = 1; i < argc; i++)
  {
    if (!strcmp(argv[i], "--folder") && i + 1 < argc)
      folder = argv[++i];
    else if (!strcmp(argv[i], "--threads") && i + 1 < argc)
      threads = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--train") && i + 1 < argc)
      trainRows = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--trees") && i + 1 < argc)
      trees = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--output") && i + 1 < argc)
      output = argv[++i];
    else if (mode.empty())
      mode = argv[i];
    else
      scoredRows = atoi(argv[i]);
  }
  mkdir(folder.c_str(), 0700);
  InstallAllModelTypes();
  GlobalConfig.MaxThreads = threads > 0 ? threads : 1;
  std::string projectPath = folder + "/forest_" + std::to_string(trees) + ".kvx";
  if (mode == "build")
    return Build(folder, projectPath, trainRows, trees);
  if (mode == "score")
    return Score(folder, projectPath, scoredRows, output);
  fprintf(stderr, "usage: bench_forest_scoring [options] build | score [SCORED_ROWS]\n");
  return 2;
}
