// The generated data of the tree benchmarks: a binary target ("no"/"yes"),
// 15 continuous predictors (values with two decimals, so more than the 1000
// categories a continuous predictor keeps are binned) and 5 categorical
// ones of 8 text categories, 21 columns in all. A file is written once to
// a folder and kept, so R rpart and scikit-learn can be run on the very
// same files (see README.md).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/MersenneRandom.h"

const int ContinuousPredictors = 15;
const int CategoricalPredictors = 5;
const int PredictorCategories = 8;

// Writes the data file of `rows` rows unless it exists; its path.
inline std::string WriteDataFile(const std::string& folder, int rows)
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

// The options the tree benchmarks share: [--folder DIR] [--threads N] and
// numbers (row counts). The folder defaults to /tmp/kavex-bench (made when
// missing), the threads to the machine's processors.
inline void ReadBenchmarkArguments(int argc, char** argv, std::string* folder, int* threads,
                                   std::vector<int>* numbers)
{
  *folder = "/tmp/kavex-bench";
  *threads = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  for (int i = 1; i < argc; i++)
  {
    if (strcmp(argv[i], "--folder") == 0 && i + 1 < argc)
      *folder = argv[++i];
    else if (strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
      *threads = atoi(argv[++i]);
    else
      numbers->push_back(atoi(argv[i]));
  }
  mkdir(folder->c_str(), 0700);
}
