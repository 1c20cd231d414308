// Result codes and progress calls of the direction-set minimiser.
#include "foundation/minimise/PowellMinimize.h"

#include <gtest/gtest.h>

#include <vector>

#include "MinimiserProblems.h"

using namespace NEWMAT;

namespace
{

double Bowl(int, const Matrix& point, void*, MinimizerStatus*)
{
  return PowellTestValue(point.Store());
}

double Zero(int, const Matrix&, void*, MinimizerStatus*)
{
  return 0.0;
}

// Iteration numbers in the order the progress functions received them. It is shared by all cases,
// so the loop clears it before each run.
std::vector<int> progressCalls;

bool Continue(int iteration, double, double, const Matrix&, const Matrix&, void*,
              MinimizerStatus*)
{
  progressCalls.push_back(iteration);
  return true;
}

// The number is recorded before the answer is given, so the call that stops the run is in the list
// too: 1, 2, 3.
bool StopAtThird(int iteration, double, double, const Matrix&, const Matrix&, void*,
                 MinimizerStatus*)
{
  progressCalls.push_back(iteration);
  return iteration < 3;
}

} // namespace

TEST(PowellMinimize, ResultCodes)
{
  const struct
  {
    const char* name;
    VectorObjective fn;
    int maxIterations;
    // The rows that expect progress calls use a relative tolerance of -1, which keeps the relative
    // test from ending the run before the limit or the progress function does.
    double absoluteTolerance, relativeTolerance;
    PowellProgress progress;
    int result;
    // Iteration numbers expected from the progress function; empty when the run ends before its
    // first call.
    std::vector<int> calls;
  } cases[] = {
      // The value 0 is never tested against an absolute tolerance of 0; the
      // relative test ends the first pass that changes nothing.
      {"absolute tolerance 0", Zero, 10, 0.0, 1e-10, Continue, PowellConverged, {}},
      {"absolute tolerance met", Zero, 10, 1e-12, 1e-10, Continue, PowellTargetReached, {}},
      // One pass from (100, 100) reaches (2, 3) but changes the value a lot.
      {"no iterations", Bowl, 0, 0.0, 1e-10, Continue, PowellIterationLimit, {}},
      {"negative limit", Bowl, -1, 0.0, 1e-10, Continue, PowellIterationLimit, {}},
      {"progress says stop", Bowl, 10, 0.0, -1.0, StopAtThird, PowellStopped, {1, 2, 3}},
      {"progress after every pass but the first", Bowl, 2, 0.0, -1.0, Continue,
       PowellIterationLimit, {1, 2}},
  };
  for (const auto& one : cases)
  {
    SCOPED_TRACE(one.name);
    progressCalls.clear();
    Matrix point(1, 2);
    point(1, 1) = 100.0;
    point(1, 2) = 100.0;
    // Zero never returns -1, so a run that leaves fret unset fails the last check in those rows.
    double fret = -1;
    EXPECT_EQ(PowellMinimize(2, point, nullptr, nullptr, one.maxIterations, one.absoluteTolerance,
                             one.relativeTolerance, one.fn, fret, one.progress),
              one.result);
    EXPECT_EQ(progressCalls, one.calls);
    // The minimiser moves point in place, so evaluating the function there again must give exactly
    // the value it reported, whichever way the run ended.
    EXPECT_EQ(fret, one.fn(2, point, nullptr, nullptr)) << "fret is the value at the point";
  }
}
