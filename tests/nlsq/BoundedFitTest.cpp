// Fits with simple bounds.
#include "nlsq/solver/WeskoRegression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FitTestData.h"

namespace
{
// Counts the callback's calls and the calls at which parameter `watched`
// differs from its value at the previous call (its Jacobian columns).
struct CallCounter
{
  const XYData* data;
  int calls = 0;
  int watchedMoves = 0;
  int watched = 1;
  double lastWatched = NAN;
};

int CountingMichaelisMenten(void* userData, int iteration, int userInt, int nParams, int nObs,
                            void* extra, double* b, double* r)
{
  CallCounter* counter = static_cast<CallCounter*>(userData);
  counter->calls++;
  if (!std::isnan(counter->lastWatched) && b[counter->watched] != counter->lastWatched)
    counter->watchedMoves++;
  counter->lastWatched = b[counter->watched];
  return MichaelisMentenResiduals(const_cast<XYData*>(counter->data), iteration, userInt, nParams,
                                  nObs, extra, b, r);
}

// The objective of the factor analysis' uniquenesses, shaped as one
// residual: 1 + sum (u_i - c_i)^2, so its square is minimised where every
// u_i is c_i clamped into the box.
const double FactorTargets[5] = {0.3, 1.7, -0.4, 0.0, 0.8};

int FactorShapedResidual(void*, int, int, int nParams, int, void*, double* u, double* r)
{
  double s = 1.0;
  for (int i = 0; i < nParams; i++)
    s += (u[i] - FactorTargets[i]) * (u[i] - FactorTargets[i]);
  r[0] = s;
  return 0;
}
} // namespace

// R's port with upper bounds Vm 250, K 0.06 ends on the K bound.
TEST(BoundedFit, PuromycinWithUpperBoundsMatchesRPort)
{
  std::map<std::string, ReferenceTerm> reference = ReadNlsReference();
  double params[2] = {200, 0.05};
  const double bounds[4] = {0, 250, 0, 0.06};
  WeskoRegression engine;
  int iterations = 0;
  double rss = 0.0;
  int result = engine.FitParameters(const_cast<XYData*>(&PuromycinTreated()), 2, 2, 12, params,
                                    nullptr, &iterations, &rss, MichaelisMentenResiduals, bounds);
  ASSERT_GT(result, 0);
  EXPECT_EQ(params[1], 0.06);
  const double vm = reference.at("puromycin_bounded_port/Vm").estimate;
  EXPECT_NEAR(params[0], vm, vm * 1e-7);
  const double refRss = reference.at("puromycin_bounded_port/RSS").estimate;
  EXPECT_NEAR(rss, refRss, refRss * 1e-9);
}

// A parameter whose bounds coincide is held there and never displaced for a
// Jacobian column: K fixed at 0.07 moves in no call after the first.
TEST(BoundedFit, FixedParameterCostsNoJacobianEvaluation)
{
  CallCounter counter;
  counter.data = &PuromycinTreated();
  double params[2] = {200, 0.05};
  const double bounds[4] = {0, 1000, 0.07, 0.07};
  WeskoRegression engine;
  int result = engine.FitParameters(&counter, 2, 2, 12, params, nullptr, nullptr, nullptr,
                                    CountingMichaelisMenten, bounds);
  ASSERT_GT(result, 0);
  EXPECT_EQ(params[1], 0.07);
  // The start value 0.05 is projected onto 0.07 before the first call.
  EXPECT_EQ(counter.watchedMoves, 0);
  EXPECT_GT(counter.calls, 3);
  // With K fixed, Vm has the closed form sum(x y) / sum(x x), x = c/(K + c).
  double sxy = 0, sxx = 0;
  for (size_t i = 0; i < PuromycinTreated().x.size(); i++)
  {
    double x = PuromycinTreated().x[i] / (0.07 + PuromycinTreated().x[i]);
    sxy += x * PuromycinTreated().y[i];
    sxx += x * x;
  }
  EXPECT_NEAR(params[0], sxy / sxx, 1e-5 * sxy / sxx);
}

// The factor analysis' shape: one residual, five parameters in
// [0.005, 1], some targets outside. The fit ends within its limits at the
// targets clamped into the box, from inside and from outside the box.
TEST(BoundedFit, FactorShapedFitEndsAtTargetsClampedIntoTheBox)
{
  double bounds[10];
  for (int i = 0; i < 5; i++)
  {
    bounds[2 * i] = 0.005;
    bounds[2 * i + 1] = 1.0;
  }
  const double expected[5] = {0.3, 1.0, 0.005, 0.005, 0.8};
  for (double start : {0.5, 2.0})
  {
    double u[5] = {start, start, start, start, start};
    WeskoRegression engine;
    engine.SetMaxIterations(2000);
    engine.SetTolerance(1e-6);
    int result =
        engine.FitParameters(nullptr, 5, 5, 1, u, nullptr, nullptr, nullptr, FactorShapedResidual,
                             bounds);
    EXPECT_GT(result, 0) << "start " << start;
    for (int i = 0; i < 5; i++)
    {
      EXPECT_GE(u[i], 0.005);
      EXPECT_LE(u[i], 1.0);
      EXPECT_NEAR(u[i], expected[i], 1e-4) << "start " << start << " parameter " << i;
    }
    EXPECT_LT(engine.GetEvaluationCount(), 500);
  }
  // Without bounds the same shape ends at the targets themselves.
  double u[5] = {0.5, 0.5, 0.5, 0.5, 0.5};
  WeskoRegression engine;
  engine.SetMaxIterations(2000);
  engine.SetTolerance(1e-6);
  EXPECT_GT(engine.FitParameters(nullptr, 5, 5, 1, u, nullptr, nullptr, nullptr,
                                 FactorShapedResidual, nullptr),
            0);
  for (int i = 0; i < 5; i++)
    EXPECT_NEAR(u[i], FactorTargets[i], 1e-4) << i;
}
