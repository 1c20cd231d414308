// The GEP population fitness pass: 200 random members over 20,000 generated
// rows of five inputs, scored on the calling thread and on a pool of four
// workers in one run. Both passes must give the same fitness to every member
// and the same best member; the target is at least 2.5 times faster on four
// threads. A plain program: build with -DKAVEX_BUILD_BENCHMARKS=ON and run
// bench_gep_fitness.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "foundation/MersenneRandom.h"
#include "foundation/ThreadPool.h"
#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepModel.h"
#include "models/gep/GepTrainer.h"
#include "project/ProjectClass.h"

namespace
{
const int Rows = 20000, Inputs = 5, Members = 200;

// Reads the monotonic clock, so a change of the system time during a pass cannot distort the
// result.
double Seconds(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main()
{
  ProjectClass project;
  GepModel model;
  model.Init();
  GepTrainer t(&project, &model);
  unsigned char flags[GepFunctionFlagCount] = {};
  for (int id : {GEP_ADD, GEP_SUB, GEP_MUL, GEP_DIV, GEP_SQRT, GEP_EXP, GEP_SIN})
    flags[id] = 1;
  t.functionFlags = flags;
  t.linkingFlags = flags;
  t.genes = 4;
  t.headLength = 8;
  t.linkFunction = GEP_ADD;
  t.inputCount = Inputs;
  t.randomConstantCount = 10;
  t.constantsPerGene = 10;
  t.populationSize = Members;
  t.fitnessFunction = GEP_FITNESS_RRSE;
  if (!t.ComputeGeneLengths() || !t.BuildSymbolSet(flags))
    return 1;
  t.rowCount = Rows;
  // One block holds the inputs row after row: row r starts at element r * Inputs, so row 2 begins
  // at element 10.
  t.RowInputs = static_cast<double*>(malloc(sizeof(double) * Rows * Inputs));
  t.RowWeights = static_cast<double*>(malloc(sizeof(double) * Rows));
  t.RowTargets = static_cast<double*>(malloc(sizeof(double) * Rows));
  // The fixed seed gives the same rows on each run, which keeps timings from separate runs
  // comparable.
  MersenneRandom random(7);
  for (int r = 0; r < Rows; r++)
  {
    double* x = t.RowInputs + r * Inputs;
    // Stretches the draw to a range centred on zero: 0.75 becomes 1 and 0.25 becomes -1.
    for (int i = 0; i < Inputs; i++)
      x[i] = random.NextDouble() * 4 - 2;
    t.RowWeights[r] = 1;
    // A noise-free formula of products, sums and differences; inputs 1, 2, 0.5, 1, 1 give 2 + 0.5
    // - 0.5 = 2.
    t.RowTargets[r] = x[0] * x[1] + x[2] - 0.5 * x[3] * x[4];
  }
  // Has to follow the loop above, which fills in the targets.
  t.ComputeTargetStatistics();
  t.Population = t.AllocatePopulation(Members);
  t.NextPopulation = t.AllocatePopulation(Members);
  if (!t.Population || !t.NextPopulation)
    return 1;
  t.SetFixedLinking(t.Population);
  t.RandomizePopulation(t.Population);

  GepPopulationResult serial, parallel;
  t.threadCount = 1;
  auto start = std::chrono::steady_clock::now();
  t.ComputePopulationFitness("", 1, false, false, 0, t.Population, &serial);
  const double one = Seconds(start);
  // The second pass scores the same members, so the serial values are copied out before it
  // replaces them.
  std::vector<double> fitness(Members);
  for (int m = 0; m < Members; m++)
    fitness[m] = t.Population[m]->RawFitness;

  ThreadPool pool;
  // The pool is created before the clock restarts, which leaves thread start-up out of the
  // measured time. The returned count, not the requested 4, sets threadCount and the printed
  // label.
  const int workers = pool.Create(4, nullptr, 0);
  t.Pool = &pool;
  t.threadCount = workers;
  start = std::chrono::steady_clock::now();
  t.ComputePopulationFitness("", 1, false, false, 0, t.Population, &parallel);
  const double four = Seconds(start);
  pool.StopAll(true);
  pool.DestroyAll();

  int differing = 0;
  // Compared exactly, without a tolerance: a difference in the last bit counts, and so would a
  // NaN, which never equals itself.
  for (int m = 0; m < Members; m++)
    if (t.Population[m]->RawFitness != fitness[m])
      differing++;
  const bool same = differing == 0 && serial.Best == parallel.Best &&
                    serial.Viable == parallel.Viable && serial.Average == parallel.Average;
  printf("fitness pass of %d members over %d rows\n", Members, Rows);
  printf("  1 thread:  %.3f s\n", one);
  printf("  %d threads: %.3f s  (%.2fx)\n", workers, four, four > 0 ? one / four : 0.0);
  printf("  results %s (best member %d, %d viable)\n", same ? "identical" : "DIFFER",
         serial.Best, serial.Viable);
  // The exit status reflects agreement only; the speedup is printed but does not affect it.
  return same ? 0 : 1;
}
