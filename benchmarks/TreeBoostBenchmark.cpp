// A TreeBoost series beside R's gbm and xgboost on the same generated data:
// 100,000 rows of 20 continuous predictors and a two-category target, 200
// trees of depth 5 (gbm interaction depth 4, xgboost max_depth 4: this
// system counts the root as a level), shrinkage 0.1, half the rows for each
// tree, no validation. Each system's fitting time is measured by itself:
// this program times its own series on the given threads, then runs
//   Rscript benchmarks/treeboost_gbm.R DATA TREES
//   /usr/bin/python3 benchmarks/treeboost_xgboost.py DATA TREES THREADS
// (xgboost with tree_method="hist"), which print their seconds, and prints
// the three times and the ratios. --only-kavex skips the other two tools;
// --report FILE writes the analysis report and every row's probability of
// the second category (%.17g), so two builds can be compared byte for byte.
//
//   bench_treeboost [--folder DIR] [--rows N] [--trees T] [--threads K]
//                   [--report FILE] [--only-kavex]
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "deploy/InstallModelTypes.h"
#include "foundation/BitSet.h"
#include "foundation/Config.h"
#include "foundation/MersenneRandom.h"
#include "models/trees/boost/TreeBoostSeries.h"
#include "models/trees/core/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

namespace
{

const int Predictors = 20;

std::string WriteDataFile(const std::string& folder, int rows)
{
  std::string path = folder + "/treeboost_" + std::to_string(rows) + ".csv";
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && info.st_size > 0)
    return path;
  FILE* file = fopen(path.c_str(), "w");
  if (!file)
  {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
  }
  fprintf(file, "y");
  for (int k = 1; k <= Predictors; k++)
    fprintf(file, ",x%d", k);
  fprintf(file, "\n");
  MersenneRandom random(20262);
  double x[Predictors];
  for (int r = 0; r < rows; r++)
  {
    for (double& value : x)
      value = static_cast<int>(random.NextDouble() * 100000.0) / 100.0;
    double signal = x[0] / 1000.0 + (x[1] > 600.0 ? 0.35 : 0.0) +
                    (x[2] > 500.0 && x[3] < 300.0 ? 0.3 : 0.0) + 0.6 * random.NextDouble();
    fprintf(file, "%d", signal > 1.0 ? 1 : 0);
    for (double value : x)
      fprintf(file, ",%.2f", value);
    fprintf(file, "\n");
  }
  if (fclose(file) != 0)
  {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
  }
  return path;
}

// The data file with the header marks this system reads.
std::string WriteMarkedCopy(const std::string& path)
{
  std::string marked = path.substr(0, path.size() - 4) + "_marked.csv";
  FILE* in = fopen(path.c_str(), "r");
  FILE* out = fopen(marked.c_str(), "w");
  if (!in || !out)
    exit(1);
  fprintf(out, "y{TARGET,CAT}");
  for (int k = 1; k <= Predictors; k++)
    fprintf(out, ",x%d{P}", k);
  fprintf(out, "\n");
  char line[4096];
  bool header = true;
  while (fgets(line, sizeof line, in))
  {
    if (!header)
      fputs(line, out);
    header = false;
  }
  fclose(in);
  fclose(out);
  return marked;
}

// Seconds printed by a helper script on its last line; -1 when it failed.
double RunScript(const std::string& command)
{
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return -1;
  char line[256];
  double seconds = -1;
  while (fgets(line, sizeof line, pipe))
    seconds = atof(line);
  return pclose(pipe) == 0 ? seconds : -1;
}

// The report and each data row's probability of the second category from
// the finished series; false when the file could not be written.
bool WriteReport(ProjectClass* project, const std::string& path)
{
  FILE* file = fopen(path.c_str(), "w");
  if (!file)
    return false;
  char* text = project->GetReportText();
  fputs(text ? text : "", file);
  free(text);
  BitSet all(project->RowCount);
  all.SetRange(0, project->RowCount - 1);
  std::vector<double> predicted(project->RowCount), probabilities(project->RowCount);
  PredictClassSeries(project, project->BoostSeries, all, predicted.data(), probabilities.data(),
                     1, nullptr);
  for (int row = 0; row < project->RowCount; row++)
    fprintf(file, "%.17g\n", probabilities[row]);
  return fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv)
{
  std::string folder = "/tmp/kavex-bench";
  int rows = 100000, trees = 200, threads = 1;
  std::string reportPath;
  bool onlyOwn = false;
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "--only-kavex") == 0)
      onlyOwn = true;
  for (int i = 1; i + 1 < argc; i += 2)
  {
    if (strcmp(argv[i], "--only-kavex") == 0)
      i--;
    else if (strcmp(argv[i], "--folder") == 0)
      folder = argv[i + 1];
    else if (strcmp(argv[i], "--rows") == 0)
      rows = atoi(argv[i + 1]);
    else if (strcmp(argv[i], "--trees") == 0)
      trees = atoi(argv[i + 1]);
    else if (strcmp(argv[i], "--threads") == 0)
      threads = atoi(argv[i + 1]);
    else if (strcmp(argv[i], "--report") == 0)
      reportPath = argv[i + 1];
  }
  mkdir(folder.c_str(), 0700);
  const std::string data = WriteDataFile(folder, rows);

  InstallAllModelTypes();
  GlobalConfig.MaxThreads = threads > 0 ? threads : 1;
  ProjectClass project;
  project.ModelType = MODEL_TREEBOOST;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s",
           WriteMarkedCopy(data).c_str());
  project.BoostMaxTrees = trees;
  project.BoostTreeDepth = 5;
  project.BoostRowProportion = 0.5;
  project.BoostAutoShrink = false;
  project.BoostShrinkFactor = 0.1;
  project.BoostValidationMethod = 1;
  project.BoostMinNodeToSplit = 10;
  project.TreeMinRowsInNode = 5;
  if (project.ValidateProjectSettings(true) != RESULT_SUCCESS ||
      project.LoadData(false) != RESULT_SUCCESS)
  {
    fprintf(stderr, "cannot read %s\n", project.DataFileName);
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  const int result = project.RunAnalysis();
  const double own =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (result != RESULT_SUCCESS || !project.BoostSeries)
  {
    fprintf(stderr, "the series was not built (result %d)\n", result);
    return 1;
  }
  if (!reportPath.empty() && !WriteReport(&project, reportPath))
    return 1;
  printf("%d rows x %d predictors, %d trees of depth 5, half the rows per tree\n", rows,
         Predictors, trees);
  const std::string ownLabel = "KAVEX TreeBoost (" + std::to_string(threads) + " thr)";
  printf("%-28s %8.2f s\n", ownLabel.c_str(), own);
  if (onlyOwn)
    return 0;
  const std::string source = KAVEX_SOURCE_DIR;
  const std::string args = " " + data + " " + std::to_string(trees);
  const double gbm = RunScript("Rscript " + source + "/benchmarks/treeboost_gbm.R" + args);
  const double xgb = RunScript("/usr/bin/python3 " + source +
                               "/benchmarks/treeboost_xgboost.py" + args + " " +
                               std::to_string(threads));
  printf("%-28s %8.2f s   KAVEX / gbm     = %.2f\n", "R gbm", gbm, gbm > 0 ? own / gbm : 0.0);
  const std::string xgbLabel = "xgboost hist (" + std::to_string(threads) + " thr)";
  printf("%-28s %8.2f s   KAVEX / xgboost = %.2f\n", xgbLabel.c_str(), xgb,
         xgb > 0 ? own / xgb : 0.0);
  return 0;
}
