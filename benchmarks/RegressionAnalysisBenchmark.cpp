// A whole linear or logistic regression analysis (reading the data file,
// the predictor medians, the design, the fit and the report) on a large
// generated file, with the time and the peak resident memory beside the
// size of the data matrix (8 bytes x rows x columns):
//
//   bench_regression_analysis linear|logistic [--folder DIR] [--threads N]
//                             [--predictors K] [--report FILE] [ROWS]
//
// ROWS defaults to 1000000 and K to 50. The file is written once as
// DIR/bench_regression_<kind>_<ROWS>x<K>.csv (DIR defaults to /tmp) and
// reused; the same file goes to
//
//   /usr/bin/python3 benchmarks/regression_analysis_sklearn.py FILE linear|logistic
//   Rscript benchmarks/regression_analysis_benchmark.R FILE linear|logistic
//
// for scikit-learn's read-and-fit and R's lm / glm on the same rows. With
// --report the analysis report is written to FILE, to compare the reports
// of two builds byte for byte.
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "deploy/InstallModelTypes.h"
#include "foundation/Config.h"
#include "foundation/MersenneRandom.h"
#include "models/stat/StatModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/ValidationMethods.h"

namespace
{

// Row i: x_j standard normal, eta = 0.5 + sum_j 0.05 ((j % 7) - 3) x_j; the
// linear target is eta plus normal noise, the logistic one 1 with
// probability 1 / (1 + exp(-eta)), else 0.
bool WriteData(const std::string& path, long long rows, int predictors, bool logistic)
{
  FILE* out = fopen(path.c_str(), "w");
  if (!out)
    return false;
  for (int j = 0; j < predictors; j++)
    fprintf(out, "x%d{P},", j + 1);
  fprintf(out, logistic ? "y{T,CAT}\n" : "y{T}\n");
  MersenneRandom random;
  random.Seed(56);
  char line[64];
  for (long long i = 0; i < rows; i++)
  {
    double eta = 0.5;
    for (int j = 0; j < predictors; j++)
    {
      // Written as read back, so the target follows the values in the file.
      snprintf(line, sizeof(line), "%.6f", random.Normal(1.0));
      eta += 0.05 * ((j % 7) - 3) * atof(line);
      fputs(line, out);
      fputc(',', out);
    }
    if (logistic)
      fprintf(out, "%d\n", random.NextDouble() < 1.0 / (1.0 + std::exp(-eta)) ? 1 : 0);
    else
      fprintf(out, "%.6f\n", eta + random.Normal(1.0));
  }
  // A write that failed along the way (a full disk) leaves the stream's
  // error flag set even when the final flush succeeds.
  const bool written = !ferror(out);
  return (fclose(out) == 0) && written;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc < 2 || (strcmp(argv[1], "linear") && strcmp(argv[1], "logistic")))
  {
    fprintf(stderr, "usage: bench_regression_analysis linear|logistic [--folder DIR] "
                    "[--threads N] [--predictors K] [--report FILE] [ROWS]\n");
    return 2;
  }
  const bool logistic = !strcmp(argv[1], "logistic");
  std::string folder = "/tmp";
  std::string report;
  int threads = GetProcessorCount();
  int predictors = 50;
  long long rows = 1000000;
  for (int i = 2; i < argc; i++)
  {
    if (!strcmp(argv[i], "--folder") && i + 1 < argc)
      folder = argv[++i];
    else if (!strcmp(argv[i], "--threads") && i + 1 < argc)
      threads = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--predictors") && i + 1 < argc)
      predictors = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--report") && i + 1 < argc)
      report = argv[++i];
    else
      rows = atoll(argv[i]);
  }
  const std::string path = folder + "/bench_regression_" + argv[1] + "_" + std::to_string(rows) +
                           "x" + std::to_string(predictors) + ".csv";
  struct stat info;
  if (stat(path.c_str(), &info) != 0 && !WriteData(path, rows, predictors, logistic))
  {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }

  InstallAllModelTypes();
  GlobalConfig.MaxThreads = threads;
  ProjectClass project;
  project.ModelType = logistic ? MODEL_LOGISTIC : MODEL_LINEAR;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", path.c_str());
  project.LinearValidationMethod = VALIDATION_NONE;
  project.LogisticValidationMethod = VALIDATION_NONE;
  const auto start = std::chrono::steady_clock::now();
  int result = project.ValidateProjectSettings(true);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  const double peak = usage.ru_maxrss / 1024.0;
  const double matrix = 8.0 * rows * (predictors + 1) / 1048576.0;
  printf("%s rows %lld predictors %d  threads %d  result %d  time %.2f s  peak %.0f MB (%.2f x the "
         "data matrix of %.0f MB)\n",
         argv[1], rows, predictors, threads, result, seconds, peak, peak / matrix, matrix);
  if (!report.empty())
  {
    FILE* out = fopen(report.c_str(), "w");
    char* text = project.GetReportText();
    const bool written = out && (!text || fputs(text, out) >= 0);
    free(text);
    if (!out || fclose(out) != 0 || !written)
    {
      fprintf(stderr, "cannot write %s\n", report.c_str());
      return 1;
    }
  }
  return result == RESULT_SUCCESS ? 0 : 1;
}
