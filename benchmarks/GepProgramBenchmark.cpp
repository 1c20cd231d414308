// Compiled GEP evaluation throughput: a 40-instruction program over
// 1,000,000 rows of five inputs, against numpy evaluating the same expression
// vectorised over columns in the same run. The target: within 2x numpy.
//
// Build with -DKAVEX_BUILD_BENCHMARKS=ON and run bench_gep_program; after its
// own benchmark it runs benchmarks/gep_program_benchmark_numpy.py with
// /usr/bin/python3 (Debian's python3-numpy) and prints both times per row.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "foundation/MersenneRandom.h"
#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepNode.h"
#include "models/gep/GepProgram.h"

namespace
{
const int Rows = 1000000, Columns = 5;

GepNode* C(double v) { return NewGepConstant(v); }
GepNode* X(int i) { return NewGepVariable(i); }
GepNode* F(int id, GepNode* a, GepNode* b = nullptr) { return NewGepFunction(id, a, b); }

// ((x0*x1 + x2) * (x3 - x4) + sin(x0) * cos(x1)) / (abs(x2) + 1.5)
//   + (exp(x3 * 0.1) - sqrt(abs(x4) + 1) * 2) + tanh(x1 - x0 * x2)
// is 40 instructions and the end instruction. The numpy script evaluates the
// same expression.
GepNode* BenchmarkExpression()
{
  GepNode* first = F(GEP_DIV,
                     F(GEP_ADD, F(GEP_MUL, F(GEP_ADD, F(GEP_MUL, X(0), X(1)), X(2)),
                                  F(GEP_SUB, X(3), X(4))),
                       F(GEP_MUL, F(GEP_SIN, X(0)), F(GEP_COS, X(1)))),
                     F(GEP_ADD, F(GEP_ABS, X(2)), C(1.5)));
  GepNode* second = F(GEP_SUB, F(GEP_EXP, F(GEP_MUL, X(3), C(0.1))),
                      F(GEP_MUL, F(GEP_SQRT, F(GEP_ADD, F(GEP_ABS, X(4)), C(1))), C(2)));
  GepNode* third = F(GEP_TANH, F(GEP_SUB, X(1), F(GEP_MUL, X(0), X(2))));
  return F(GEP_ADD, F(GEP_ADD, first, second), third);
}

std::vector<double> MakeRows()
{
  MersenneRandom random(43);
  std::vector<double> data(static_cast<size_t>(Rows) * Columns);
  for (double& v : data)
    v = random.NextDouble() * 4 - 2;
  return data;
}

void CompiledProgram(benchmark::State& state)
{
  std::vector<double> data = MakeRows();
  GepNode* tree = BenchmarkExpression();
  GepProgram program;
  program.Init();
  program.Compile(tree, nullptr);
  state.counters["instructions"] = program.Cursor;
  double sum = 0;
  for (auto _ : state)
  {
    for (int r = 0; r < Rows; r++)
    {
      double value;
      if (program.Run(&data[static_cast<size_t>(r) * Columns], &value))
        sum += value;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_row"] =
      benchmark::Counter(static_cast<double>(Rows) * state.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  program.Free();
  FreeGepTree(tree, true);
}
BENCHMARK(CompiledProgram)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // numpy's side, on the same machine in the same run (fixed command).
  FILE* pipe = popen("/usr/bin/python3 " KAVEX_SOURCE_DIR "/benchmarks/gep_program_benchmark_numpy.py", "r");
  if (!pipe)
    return 0;
  char line[256];
  while (fgets(line, sizeof line, pipe))
    fputs(line, stdout);
  pclose(pipe);
  return 0;
}
