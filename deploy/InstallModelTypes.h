// The one call that plugs every model type into the engine: the builders,
// predictors, releases and project-file records of each model library, the
// C, C++, switch-form and SAS translators, and the score predictors. The
// program, kavex-chart, the benchmarks and the tests call it at start; it
// may be called again (each install fills the same registrations).
#pragma once

void InstallAllModelTypes();
