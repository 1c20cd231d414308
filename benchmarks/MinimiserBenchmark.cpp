// Minimiser throughput: the scaled conjugate gradient on a 1000-parameter
// least-squares problem and differential evolution (rand/1, exponential
// crossover) on a 50-parameter sphere. Each benchmark reports the time per
// objective evaluation in the counter "s_per_eval" (CPU seconds, with an SI
// prefix: u for microseconds, n for nanoseconds).
//
// Build with -DKAVEX_BUILD_BENCHMARKS=ON and run bench_minimisers, then run
// the same problems in scipy for comparison, with Debian's python3-scipy:
//     /usr/bin/python3 benchmarks/minimiser_benchmark_scipy.py
// which prints scipy's time per evaluation for minimize(method='CG') and
// differential_evolution(polish=False) with the same population and
// generations. The target: no slower per evaluation than scipy.
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/minimise/DifferentialEvolution.h"
#include "foundation/minimise/ScaledConjugateGradient.h"

namespace
{

const int Rows = 1200, Columns = 1000;

// ||A x - b||^2 with A[i][j] = ((7 i + 13 j) mod 17 - 8) / 8 and
// b[i] = (i mod 5) - 2, the same in the scipy script.
struct LeastSquares
{
  std::vector<double> a, b, residual;
  long evaluations = 0;
  LeastSquares() : a((size_t)Rows * Columns), b(Rows), residual(Rows)
  {
    for (int i = 0; i < Rows; ++i)
    {
      b[i] = i % 5 - 2.0;
      for (int j = 0; j < Columns; ++j)
        a[(size_t)i * Columns + j] = ((7 * i + 13 * j) % 17 - 8) / 8.0;
    }
  }
};

double LeastSquaresError(void* userData, int n, const double* x, double* gradient, double*, int)
{
  LeastSquares* p = static_cast<LeastSquares*>(userData);
  ++p->evaluations;
  double sum = 0.0;
  for (int i = 0; i < Rows; ++i)
  {
    const double* row = &p->a[(size_t)i * Columns];
    double r = -p->b[i];
    for (int j = 0; j < n; ++j)
      r += row[j] * x[j];
    p->residual[i] = r;
    sum += r * r;
  }
  if (gradient)
  {
    for (int j = 0; j < n; ++j)
      gradient[j] = 0.0;
    for (int i = 0; i < Rows; ++i)
    {
      const double* row = &p->a[(size_t)i * Columns];
      const double r2 = 2.0 * p->residual[i];
      for (int j = 0; j < n; ++j)
        gradient[j] += r2 * row[j];
    }
  }
  return sum;
}

void ScaledConjugateGradientLeastSquares(benchmark::State& state)
{
  LeastSquares problem;
  for (auto _ : state)
  {
    std::vector<double> x(Columns, 0.0);
    benchmark::DoNotOptimize(ConjugateGradientMinimize(nullptr, Columns, x.data(),
                                                       LeastSquaresError, &problem, true, 200,
                                                       0.0, 0.0, 0.0, 0, 0.0, nullptr, false,
                                                       false, 0));
  }
  state.counters["s_per_eval"] = benchmark::Counter(
      (double)problem.evaluations, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const int SphereSize = 50, Members = 50, Generations = 200;

long sphereEvaluations = 0;

double Sphere(void*, int n, double* x, int, int, char*, int)
{
  ++sphereEvaluations;
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
    sum += x[i] * x[i];
  return sum;
}

void DifferentialEvolutionSphere(benchmark::State& state)
{
  std::vector<double> low(SphereSize, -5.0), high(SphereSize, 5.0), x(SphereSize);
  sphereEvaluations = 0;
  for (auto _ : state)
  {
    DifferentialEvolution evolution(SphereSize, Members, 0);
    evolution.SetObjective(Sphere, nullptr, 1, 0.7, 0.5, 0);
    evolution.Minimize(nullptr, low.data(), high.data(), x.data(), -1.0, Generations,
                       Generations, 0.0, 0.0, false);
  }
  state.counters["s_per_eval"] =
      benchmark::Counter((double)sphereEvaluations,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(ScaledConjugateGradientLeastSquares)->Unit(benchmark::kMillisecond);
BENCHMARK(DifferentialEvolutionSphere)->Unit(benchmark::kMillisecond);
