// The SVM parameter search with its defaults (a grid of 10 points a
// parameter, then the pattern search, each point judged by 4-fold
// cross-validation) beside the same grid run through `svm-train -v 4`, one
// point after another (benchmarks/svm_search_libsvm.py).
//
//   bench_svm_search --data FILE [--svr] [--folder DIR] [--threads 1,8]
//                    [--rounds N] [--no-pattern] [--no-peer] [--grid N]
//
// FILE is a data file whose header tags the target ({T}, {T,CAT} for a
// category) and the predictors ({P}); --svr builds an epsilon-SVR (C, gamma
// and P searched), otherwise a C-SVC (C and gamma). The rounds run the
// thread counts of --threads and the peer one after another, interleaved
// (default 3 rounds), and print each time and the medians. Every analysis
// writes its report (less the clock lines) and every row's training
// prediction (%.17g) to DIR/svm_search_<T>t_report.txt and
// _predictions.txt, so runs on different thread counts and builds can be
// compared byte for byte.
//
// Targets: one thread at most the peer's time; 8 threads at least 4 times
// faster than one.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchmarks/ReportWithoutClock.h"
#include "deploy/InstallModelTypes.h"
#include "foundation/Config.h"
#include "models/stat/StatModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

namespace
{

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Processor seconds (user and system) of this process, or of its ended
// children: on a busy machine they show the work apart from the waiting.
double ProcessorSeconds(int who)
{
  struct rusage usage;
  if (getrusage(who, &usage) != 0)
    return 0;
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec * 1e-6;
}

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}


struct Options
{
  std::string data;            // the data file
  std::string folder = "/tmp/kavex-svm-search";  // where the outputs go
  bool svr = false;            // epsilon-SVR, else C-SVC
  bool pattern = true;         // the pattern search after the grid
  bool peer = true;            // run svm_search_libsvm.py in each round
  int grid = 10;               // grid points a parameter
  int rounds = 3;              // interleaved rounds
  std::vector<int> threads = {1, 8};  // thread counts of the analysis
};

// One analysis with the default search on the thread count; the seconds,
// or a negative value when it failed.
double RunAnalysis(const Options& options, int threads, double* processor)
{
  ProjectClass project;
  GlobalConfig.MaxThreads = threads;
  project.ModelType = MODEL_SVM;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", options.data.c_str());
  project.SvmType = options.svr ? 3 : 1;
  project.SvmKernel = 3;
  project.SvmGridSearch = 1;
  project.SvmPatternSearch = options.pattern ? 1 : 0;
  project.SvmGridIntervals = options.grid;
  project.SvmValidationMethod = 1;
  project.SvmProbabilityEstimates = 0;
  auto start = std::chrono::steady_clock::now();
  const double processorStart = ProcessorSeconds(RUSAGE_SELF);
  int result = project.ValidateProjectSettings(true);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  const double seconds = Seconds(start);
  *processor = ProcessorSeconds(RUSAGE_SELF) - processorStart;
  if (result != RESULT_SUCCESS)
  {
    fprintf(stderr, "analysis on %d thread(s) failed (result %d)\n", threads, result);
    return -1;
  }
  const std::string stem = options.folder + "/svm_search_" + std::to_string(threads) + "t_";
  char* report = project.GetReportText();
  WriteReportWithoutClock(report, stem + "report.txt");
  free(report);
  FILE* f = fopen((stem + "predictions.txt").c_str(), "w");
  if (f)
  {
    for (int r = 0; r < project.RowCount; r++)
      fprintf(f, "%.17g\n", project.TrainingPredictions ? project.TrainingPredictions[r] : 0.0);
    if (fclose(f) != 0)
      fprintf(stderr, "could not write the predictions\n");
  }
  return seconds;
}

// The peer: the same grid through svm-train -v 4; its seconds (the
// script's own clock, printed by it).
double RunPeer(const Options& options, double* processor)
{
  const std::string script = std::string(KAVEX_SOURCE_DIR) + "/benchmarks/svm_search_libsvm.py";
  std::string target = "";
  {
    FILE* f = fopen(options.data.c_str(), "r");
    char line[4096] = "";
    if (f)
    {
      if (!fgets(line, sizeof(line), f))
        line[0] = '\0';
      fclose(f);
    }
    for (char* name = strtok(line, ",\r\n"); name; name = strtok(nullptr, ",\r\n"))
      if (strstr(name, "{T"))
        target = std::string(name, strchr(name, '{') - name);
  }
  const std::string command = "/usr/bin/python3 " + script + " " + options.data + " " + target +
                              (options.svr ? " 3" : " 0") + " 4 " + std::to_string(options.grid);
  const double processorStart = ProcessorSeconds(RUSAGE_CHILDREN);
  FILE* p = popen(command.c_str(), "r");
  if (!p)
    return -1;
  char line[512];
  double seconds = -1;
  while (fgets(line, sizeof(line), p))
  {
    fputs(line, stdout);
    const char* at = strstr(line, "fits, ");
    if (at)
      seconds = atof(at + 6);
  }
  pclose(p);
  *processor = ProcessorSeconds(RUSAGE_CHILDREN) - processorStart;
  return seconds;
}

} // namespace

int main(int argc, char** argv)
{
  Options options;
  for (int i = 1; i < argc; i++)
  {
    if (!strcmp(argv[i], "--svr"))
      options.svr = true;
    else if (!strcmp(argv[i], "--no-pattern"))
      options.pattern = false;
    else if (!strcmp(argv[i], "--no-peer"))
      options.peer = false;
    else if (i + 1 >= argc)
      break;
    else if (!strcmp(argv[i], "--data"))
      options.data = argv[++i];
    else if (!strcmp(argv[i], "--folder"))
      options.folder = argv[++i];
    else if (!strcmp(argv[i], "--rounds"))
      options.rounds = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--grid"))
      options.grid = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--threads"))
    {
      options.threads.clear();
      for (char* t = strtok(argv[++i], ","); t; t = strtok(nullptr, ","))
        options.threads.push_back(atoi(t));
    }
  }
  if (options.data.empty())
  {
    fprintf(stderr, "usage: bench_svm_search --data FILE [--svr] [--folder DIR] [--threads 1,8] "
                    "[--rounds N] [--no-pattern] [--no-peer] [--grid N]\n");
    return 2;
  }
  mkdir(options.folder.c_str(), 0755);
  InstallAllModelTypes();
  std::vector<std::vector<double>> ours(options.threads.size());
  std::vector<double> theirs;
  for (int round = 0; round < options.rounds; round++)
  {
    for (size_t t = 0; t < options.threads.size(); t++)
    {
      double processor = 0;
      ours[t].push_back(RunAnalysis(options, options.threads[t], &processor));
      printf("round %d: KAVEX %d thread(s) %.2f s (processor %.2f s)\n", round + 1, options.threads[t],
             ours[t].back(), processor);
      fflush(stdout);
    }
    if (options.peer)
    {
      double processor = 0;
      theirs.push_back(RunPeer(options, &processor));
      printf("round %d: svm-train -v 4 %.2f s (processor %.2f s)\n", round + 1, theirs.back(), processor);
      fflush(stdout);
    }
  }
  for (size_t t = 0; t < options.threads.size(); t++)
    printf("median: KAVEX %d thread(s) %.2f s\n", options.threads[t], Median(ours[t]));
  if (options.peer)
    printf("median: svm-train -v 4 %.2f s\n", Median(theirs));
  if (options.threads.size() >= 2)
    printf("first / last thread count = %.2f\n", Median(ours.front()) / Median(ours.back()));
  return 0;
}
