// Growing a maximal tree on generated data: 200,000 rows, 20 predictors
// (15 continuous with 1000 distinct values, 5 categorical with 8
// categories), a three-category target and a continuous one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "benchmarks/GrowthBenchmarkData.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeGrowth.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
using growth_benchmark::MakeProject;

// One maximal tree per iteration; depth limit `state.range(1)`, rows of a
// finished group released when the depth is unlimited.
void GrowMaximalTree(benchmark::State& state)
{
  auto project = MakeProject(state.range(0) != 0);
  const int depth = (int)state.range(1);
  project->TreeMinNodeToSplit = 10;
  project->TreeMinRowsInNode = 5;
  int terminals = 0;
  for (auto _ : state)
  {
    TreeClass tree(project.get(), &project->RunRows);
    tree.CrossValidationTree = depth > 10;
    GrowTree(&tree, GROW_MAIN_TREE, depth);
    terminals = CountTerminalGroups(tree.Root);
  }
  state.counters["terminal_groups"] = terminals;
}

} // namespace

BENCHMARK(GrowMaximalTree)
    ->ArgNames({"classes", "depth"})
    ->Args({1, 10})
    ->Args({0, 10})
    ->Args({1, 64})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
