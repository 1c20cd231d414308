// The least-squares fit of a linear regression (SolveLeastSquaresSvd: the
// singular value decomposition of the design, coefficients and standard
// errors) on 500,000 generated rows of 40 predictors and a constant. The
// rows carry deterministic ripples instead of random noise, so R can
// regenerate exactly the same design:
//
//     Rscript benchmarks/linear_fit_benchmark.R
//
// times lm.fit on it and prints the coefficients to compare. The target is
// to be within 1.5 times R's time.
#include <benchmark/benchmark.h>

#include <cmath>

#include <newmat/newmat.h>

#include "models/stat/linear/LinearModel.h"

namespace
{
const int Rows = 500000;
const int Predictors = 40;

// x[i][j] = sin(0.37 i + 1.3 j) + 0.1 j, the constant last;
// y = sum_j 0.01 (j + 1) x[i][j] + 0.5 sin(0.011 i) + 2 (i, j from 0).
struct Design
{
  NEWMAT::Matrix X;
  NEWMAT::ColumnVector Y;
  Design() : X(Rows, Predictors + 1), Y(Rows)
  {
    for (int i = 0; i < Rows; i++)
    {
      double y = 2.0 + 0.5 * std::sin(0.011 * i);
      for (int j = 0; j < Predictors; j++)
      {
        const double x = std::sin(0.37 * i + 1.3 * j) + 0.1 * j;
        X(i + 1, j + 1) = x;
        y += 0.01 * (j + 1) * x;
      }
      X(i + 1, Predictors + 1) = 1.0;
      Y(i + 1) = y;
    }
  }
};

const Design& GeneratedDesign()
{
  static const Design design;
  return design;
}

void BM_LinearFit(benchmark::State& state)
{
  const Design& d = GeneratedDesign();
  NEWMAT::ColumnVector coefficients, errors;
  double variance = 0.0;
  for (auto _ : state)
  {
    variance = SolveLeastSquaresSvd(d.X, d.Y, coefficients, errors);
    benchmark::DoNotOptimize(variance);
  }
  state.counters["variance"] = variance;
  state.counters["b1"] = coefficients(1);
  state.counters["b40"] = coefficients(Predictors);
  state.counters["constant"] = coefficients(Predictors + 1);
}
BENCHMARK(BM_LinearFit)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
