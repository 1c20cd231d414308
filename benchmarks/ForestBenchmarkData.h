// The generated rows of the forest benchmarks: 20 continuous predictors of
// two decimals and a binary target ("no"/"yes") that depends on the first six
// with noise. The build and the scoring benchmark write the same rows for the
// same seed, so their files can be handed to ranger and scikit-learn as they
// are.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/MersenneRandom.h"

const int ForestBenchmarkPredictors = 20;

// Writes `rows` data lines (no header) drawn from `seed`.
inline void WriteForestBenchmarkRows(FILE* file, int rows, uint32_t seed)
{
  MersenneRandom random(seed);
  double x[ForestBenchmarkPredictors];
  for (int r = 0; r < rows; r++)
  {
    for (int p = 0; p < ForestBenchmarkPredictors; p++)
    {
      x[p] = static_cast<int>(random.Uniform(0, 10000)) / 100.0;
      fprintf(file, "%.2f,", x[p]);
    }
    double signal = x[0] - x[1] + 0.5 * x[2] * (x[3] > 50) - 0.3 * x[4] + 0.2 * x[5] +
                    random.Normal(15);
    fprintf(file, "%s\n", signal > 10 ? "yes" : "no");
  }
}

// The file at `path` of `rows` rows drawn from `seed`, written once and kept
// (a temporary file renamed when whole, so a run cut short leaves nothing to
// reuse). With `marks` the header carries this system's column marks; without
// them ranger and scikit-learn read the header as it is. "" when the file
// cannot be written.
inline std::string WriteForestBenchmarkFile(const std::string& path, int rows, uint32_t seed,
                                            bool marks)
{
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && info.st_size > 0)
    return path;
  const std::string temporary = path + ".tmp";
  FILE* file = fopen(temporary.c_str(), "w");
  if (!file)
    return "";
  for (int p = 0; p < ForestBenchmarkPredictors; p++)
    fprintf(file, marks ? "x%02d{P}," : "x%02d,", p + 1);
  fprintf(file, marks ? "target{T,CAT}\n" : "target\n");
  WriteForestBenchmarkRows(file, rows, seed);
  const bool written = !ferror(file);
  if (fclose(file) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0)
  {
    remove(temporary.c_str());
    return "";
  }
  return path;
}
