// Fitting a three-parameter exponential y = a + b exp(-c x) to 100,000
// generated points through FitParameters. The points carry a deterministic
// ripple instead of random noise, so R can regenerate exactly the same data:
//
//     Rscript benchmarks/exponential_fit_benchmark.R
//
// times nls(algorithm = "port") on them with the same start values. The
// target is to be at least as fast as R.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "nlsq/solver/WeskoRegression.h"

namespace
{
const int Points = 100000;

struct Series
{
  std::vector<double> x;
  std::vector<double> y;
};

// x = i / 1000, y = 5 + 3 exp(-0.05 x) + 0.01 sin(0.7 i), i = 0 .. 99999.
const Series& GeneratedSeries()
{
  static const Series series = []()
  {
    Series s;
    s.x.resize(Points);
    s.y.resize(Points);
    for (int i = 0; i < Points; i++)
    {
      s.x[i] = i / 1000.0;
      s.y[i] = 5.0 + 3.0 * std::exp(-0.05 * s.x[i]) + 0.01 * std::sin(0.7 * i);
    }
    return s;
  }();
  return series;
}

int ExponentialResiduals(void* userData, int, int, int, int nObs, void*, double* b, double* r)
{
  const Series* s = static_cast<const Series*>(userData);
  for (int i = 0; i < nObs; i++)
    r[i] = b[0] + b[1] * std::exp(-b[2] * s->x[i]) - s->y[i];
  return 0;
}

void BM_ExponentialFit(benchmark::State& state)
{
  const Series& series = GeneratedSeries();
  for (auto _ : state)
  {
    double params[3] = {4.0, 2.0, 0.1};
    int iterations = 0;
    double rss = 0.0;
    WeskoRegression engine;
    int result = engine.FitParameters(const_cast<Series*>(&series), 0, 3, Points, params, nullptr,
                                      &iterations, &rss, ExponentialResiduals, nullptr);
    benchmark::DoNotOptimize(result);
    state.counters["iterations"] = iterations;
    state.counters["rss"] = rss;
  }
}
BENCHMARK(BM_ExponentialFit)->Unit(benchmark::kMillisecond);
} // namespace
