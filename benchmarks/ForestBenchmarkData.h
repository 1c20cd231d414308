// The generated rows of the forest benchmarks: 20 continuous predictors of
// two decimals and a binary target ("no"/"yes") that depends on the first six
// with noise. The build and the scoring benchmark write the same rows for the
// same seed, so their files can be handed to ranger and scikit-learn as they
// are.
#pragma once

#include <cstdint>
#include <cstdio>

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
