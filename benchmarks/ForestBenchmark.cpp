// Decision tree forests on generated data beside R's ranger and
// scikit-learn, in one run. By default the configuration: 100
// trees, 8 threads, the forest page's default count of random predictors
// (the square root of the 20 predictors, 4), minimum node size to split 2
// (ranger's min.node.size 1, scikit-learn's min_samples_split 2);
// ranger gets mtry 4 and scikit-learn max_features "sqrt" (also 4).
//
// The data: 100,000 rows (or ROWS), 20 continuous predictors of two
// decimals and a binary target ("no"/"yes") that depends on six of them
// with noise. The file is written once to the folder and kept; ranger reads
// the very same file. Times are wall-clock seconds of the build after the
// read (for the system: the analysis with its report; for ranger: the
// ranger() call with its out-of-bag error).
//
// --trees N and --threads A,B,... change the forest size and the thread
// counts; --mtry K asks for a fixed K predictors per split instead of the
// default; --only-kavex runs the system alone (for /usr/bin/time peaks);
// --report FILE writes the analysis report of the last run without its
// time lines (to compare two builds byte for byte).
//
//   bench_forest [--folder DIR] [--skip-ranger] [--skip-sklearn] [--only-kavex]
//                [--trees N] [--threads A,B] [--mtry K] [--report FILE] [ROWS]
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchmarks/ForestBenchmarkData.h"
#include "deploy/InstallModelTypes.h"
#include "foundation/Config.h"
#include "models/trees/forest/ForestClass.h"
#include "models/trees/core/TreeModels.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

namespace
{

const int Predictors = ForestBenchmarkPredictors;
// The forest page's default: the square root of the predictor count.
const int DefaultPredictorsPerSplit = 4;

int Trees = 100;
int FixedPredictorsPerSplit = 0;  // 0: the page's default (square root)
std::string ReportFile;

std::string WriteDataFile(const std::string& folder, int rows)
{
  return WriteForestBenchmarkFile(folder + "/forest_" + std::to_string(rows) + ".csv", rows, 2024,
                                  false);
}

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The report without the lines that carry clock times and dates.
void WriteReportWithoutTimes(ProjectClass& project, const std::string& path)
{
  char* text = project.GetReportText();
  FILE* file = fopen(path.c_str(), "w");
  if (!text || !file)
  {
    if (file)
      fclose(file);
    free(text);
    return;
  }
  for (char* line = text; *line;)
  {
    char* end = strchr(line, '\n');
    size_t length = end ? (size_t)(end - line + 1) : strlen(line);
    std::string one(line, length);
    if (one.find("time") == std::string::npos && one.find("Time") == std::string::npos &&
        one.find("analysis at") == std::string::npos)
      fputs(one.c_str(), file);
    line += length;
  }
  fclose(file);
  free(text);
}

// One forest analysis of the file; its seconds (negative on failure).
double RunForest(const std::string& path, int threads, double* oobError)
{
  ProjectClass project;
  GlobalConfig.MaxThreads = threads;
  std::string marked = path + ".marked.csv";
  {
    FILE* in = fopen(path.c_str(), "r");
    FILE* out = fopen(marked.c_str(), "w");
    if (!in || !out)
      return -1;
    char line[4096];
    bool header = true;
    while (fgets(line, sizeof(line), in))
    {
      if (header)
      {
        for (int p = 0; p < Predictors; p++)
          fprintf(out, "x%02d{P},", p + 1);
        fprintf(out, "target{T,CAT}\n");
        header = false;
        continue;
      }
      fputs(line, out);
    }
    fclose(in);
    fclose(out);
  }
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", marked.c_str());
  project.ModelType = MODEL_FOREST;
  project.ForestTreeCount = Trees;
  if (FixedPredictorsPerSplit > 0)
  {
    project.ForestPredictorControl = 1;
    project.ForestFixedPredictors = FixedPredictorsPerSplit;
  }
  project.ForestMinNodeToSplit = 2;
  project.ForestImportanceMethod = 0;
  if (project.ValidateProjectSettings(true) != RESULT_SUCCESS)
    return -1;
  // The data are read first, so the time is that of the build alone.
  if (project.EnsureCategories(false) != RESULT_SUCCESS)
    return -1;
  auto start = std::chrono::steady_clock::now();
  int result = project.RunAnalysis();
  double seconds = Seconds(start);
  remove(marked.c_str());
  if (result != RESULT_SUCCESS || !project.Forest)
    return -1;
  if (!ReportFile.empty())
    WriteReportWithoutTimes(project, ReportFile);
  *oobError = project.Forest->TreeCount > 0 && project.ModelSizeRows
                  ? project.ModelSizeRows[project.Forest->TreeCount - 1].trainingError
                  : -1;
  return seconds;
}

} // namespace

int main(int argc, char** argv)
{
  std::string folder = "/tmp/kavex-forest-bench";
  bool ranger = true, sklearn = true, kavexOnly = false;
  int rows = 100000;
  std::vector<int> threadCounts = {8};
  for (int i = 1; i < argc; i++)
  {
    if (!strcmp(argv[i], "--folder") && i + 1 < argc)
      folder = argv[++i];
    else if (!strcmp(argv[i], "--skip-ranger"))
      ranger = false;
    else if (!strcmp(argv[i], "--skip-sklearn"))
      sklearn = false;
    else if (!strcmp(argv[i], "--only-kavex"))
      kavexOnly = true;
    else if (!strcmp(argv[i], "--trees") && i + 1 < argc)
      Trees = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--mtry") && i + 1 < argc)
      FixedPredictorsPerSplit = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--report") && i + 1 < argc)
      ReportFile = argv[++i];
    else if (!strcmp(argv[i], "--threads") && i + 1 < argc)
    {
      threadCounts.clear();
      for (char* item = strtok(argv[++i], ","); item; item = strtok(nullptr, ","))
        threadCounts.push_back(atoi(item));
    }
    else
      rows = atoi(argv[i]);
  }
  if (kavexOnly)
    ranger = sklearn = false;
  mkdir(folder.c_str(), 0700);
  std::string path = WriteDataFile(folder, rows);
  if (path.empty())
  {
    fprintf(stderr, "cannot write the data file in %s\n", folder.c_str());
    return 1;
  }
  InstallAllModelTypes();
  const int mtry =
      FixedPredictorsPerSplit > 0 ? FixedPredictorsPerSplit : DefaultPredictorsPerSplit;
  printf("%d rows x %d predictors, %d trees, %d predictors per split%s\n", rows, Predictors, Trees,
         mtry, FixedPredictorsPerSplit > 0 ? "" : " (square root, the page's default)");
  fflush(stdout);
  std::string threadList;
  for (int threads : threadCounts)
  {
    double error = 0;
    double seconds = RunForest(path, threads, &error);
    printf("kavex   threads %d: %8.2f s  out-of-bag error %.2f%%\n", threads, seconds, error);
    fflush(stdout);
    threadList += (threadList.empty() ? "" : ", ") + std::to_string(threads);
  }
  if (ranger)
  {
    std::string command =
        "Rscript -e 'suppressMessages(library(ranger)); d <- read.csv(\"" + path +
        "\"); d$target <- factor(d$target); for (t in c(" + threadList +
        ")) { s <- Sys.time(); "
        "f <- ranger(target ~ ., data = d, num.trees = " + std::to_string(Trees) +
        ", mtry = " + std::to_string(mtry) +
        ", min.node.size = 1, num.threads = t, seed = 1); "
        "cat(sprintf(\"ranger  threads %d: %8.2f s  out-of-bag error %.2f%%\\n\", t, "
        "as.numeric(Sys.time() - s, units = \"secs\"), 100 * f$prediction.error)) }'";
    fflush(stdout);
    if (system(command.c_str()) != 0)
      fprintf(stderr, "ranger did not run\n");
  }
  if (sklearn)
  {
    std::string script = __FILE__;
    script = script.substr(0, script.find_last_of('/') + 1) + "forest_sklearn.py";
    for (int threads : threadCounts)
    {
      std::string command = "/usr/bin/python3 " + script + " " + path + " " +
                            std::to_string(Trees) + " " + std::to_string(threads) + " oob";
      fflush(stdout);
      if (system(command.c_str()) != 0)
        fprintf(stderr, "scikit-learn did not run\n");
    }
  }
  return 0;
}
