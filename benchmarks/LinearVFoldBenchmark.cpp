// A linear regression with 10-fold cross-validation on a large generated
// file (10 continuous predictors and the target, as in the review that
// found every fold holding a design matrix of its own): the result code,
// the time and the peak resident memory beside the size of the file.
//
//   bench_linear_vfold [--folder DIR] [--threads N] [ROWS]
//
// ROWS defaults to 3400000 (a file of about 220 MB); the review's case is
// 34000000 (2.24 GB). The run must succeed and its peak stay a small
// multiple of the file: the folds fold their designs into a p x p factor
// block by block instead of holding them whole, and no more of them run at
// once than memory allows.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "deploy/InstallModelTypes.h"
#include "foundation/Config.h"
#include "models/stat/StatModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

namespace
{

const int Predictors = 10;

// Row i: x_j = sin(0.37 i + 1.3 j) + 0.1 j, y = sum_j 0.01 (j + 1) x_j +
// 0.5 sin(0.011 i) + 2.
bool WriteData(const std::string& path, long long rows)
{
  FILE* out = fopen(path.c_str(), "w");
  if (!out)
    return false;
  for (int j = 0; j < Predictors; j++)
    fprintf(out, "x%d{P},", j + 1);
  fprintf(out, "y{T}\n");
  for (long long i = 0; i < rows; i++)
  {
    double y = 2.0 + 0.5 * std::sin(0.011 * i);
    for (int j = 0; j < Predictors; j++)
    {
      const double x = std::sin(0.37 * i + 1.3 * j) + 0.1 * j;
      y += 0.01 * (j + 1) * x;
      fprintf(out, "%.6f,", x);
    }
    fprintf(out, "%.6f\n", y);
  }
  // A write that failed along the way (a full disk) leaves the stream's
  // error flag set even when the final flush succeeds.
  const bool written = !ferror(out);
  return (fclose(out) == 0) && written;
}

} // namespace

int main(int argc, char** argv)
{
  std::string folder = "/tmp";
  int threads = GetProcessorCount();
  long long rows = 3400000;
  for (int i = 1; i < argc; i++)
  {
    if (!strcmp(argv[i], "--folder") && i + 1 < argc)
      folder = argv[++i];
    else if (!strcmp(argv[i], "--threads") && i + 1 < argc)
      threads = atoi(argv[++i]);
    else
      rows = atoll(argv[i]);
  }
  const std::string path = folder + "/bench_linear_vfold_" + std::to_string(rows) + ".csv";
  struct stat info;
  if (stat(path.c_str(), &info) != 0 && !WriteData(path, rows))
  {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  stat(path.c_str(), &info);

  InstallAllModelTypes();
  GlobalConfig.MaxThreads = threads;
  ProjectClass project;
  project.ModelType = MODEL_LINEAR;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", path.c_str());
  project.LinearValidationMethod = 2;
  project.LinearCvFolds = 10;
  const auto start = std::chrono::steady_clock::now();
  int result = project.ValidateProjectSettings(true);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  const double peak = usage.ru_maxrss / 1024.0;
  const double file = info.st_size / 1048576.0;
  printf("rows %lld  file %.0f MB  threads %d  result %d  time %.1f s  peak %.0f MB (%.2f x the file)  validated rows %d\n",
         rows, file, threads, result, seconds, peak, peak / file,
         project.ValidationRows.CountSetBits(0, -1));
  return result == RESULT_SUCCESS ? 0 : 1;
}
