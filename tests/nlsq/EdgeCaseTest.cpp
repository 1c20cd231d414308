// Result codes and outputs at the edges: callback signals, settings, bad
// input and the optional statistics.
#include "nlsq/solver/WeskoRegression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "FitTestData.h"

namespace
{
// What the callback does: at the start values, at displaced points of
// parameter 0, or everywhere.
enum class Behaviour
{
  FailAtStart,
  StopAtStart,
  FailWhenFirstDisplaced,
  NanEverywhere,
  FailEverywhere,
  FailAfterStart,
  Good
};

struct Scripted
{
  Behaviour behaviour;
  double start0 = 0.0;
  int calls = 0;
  int lastIteration = -1;
};

// A straight line through (1, 2), (2, 4), (3, 6.5) with scripted failures.
int ScriptedLine(void* userData, int iteration, int, int, int nObs, void*, double* b, double* r)
{
  Scripted* s = static_cast<Scripted*>(userData);
  s->calls++;
  s->lastIteration = iteration;
  static const double xs[3] = {1, 2, 3};
  static const double ys[3] = {2, 4, 6.5};
  for (int i = 0; i < nObs; i++)
    r[i] = b[0] * xs[i] + b[1] - ys[i];
  switch (s->behaviour)
  {
  case Behaviour::FailAtStart:
    return s->calls == 1 ? -1 : 0;
  case Behaviour::StopAtStart:
    return s->calls == 1 ? 1 : 0;
  case Behaviour::FailWhenFirstDisplaced:
    return b[0] != s->start0 ? -1 : 0;
  case Behaviour::NanEverywhere:
    r[0] = std::numeric_limits<double>::quiet_NaN();
    return 0;
  case Behaviour::FailEverywhere:
    return -1;
  case Behaviour::FailAfterStart:
    return s->calls <= 3 ? 0 : -1;
  case Behaviour::Good:
    return 0;
  }
  return 0;
}

struct EdgeCase
{
  const char* what;
  Behaviour behaviour;
  int nParams;
  double tolerance;
  int expectedResult;
  int expectedCalls; // -1: not checked
};
} // namespace

TEST(EdgeCases, ResultCodesAndEvaluationCounts)
{
  const std::vector<EdgeCase> cases = {
      {"-1 at the start values", Behaviour::FailAtStart, 2, 1e-10, -2, 1},
      {"1 at the start values", Behaviour::StopAtStart, 2, 1e-10, 4, -1},
      {"tolerance above 0.1", Behaviour::Good, 2, 0.2, -3, 0},
      {"tolerance of 0.1 is accepted", Behaviour::Good, 2, 0.1, 6, -1},
      {"a column that always fails", Behaviour::FailWhenFirstDisplaced, 2, 1e-10, -4, 5},
      {"no parameters", Behaviour::Good, 0, 1e-10, -3, 0},
      {"residuals that are not finite", Behaviour::NanEverywhere, 2, 1e-10, -2, 1},
      {"a callback failing everywhere", Behaviour::FailEverywhere, 2, 1e-10, -2, 1},
      // Every trial point is a bad step: the radius halves until the step
      // no longer changes x, which is false convergence at the start values.
      {"bad steps after the start", Behaviour::FailAfterStart, 2, 1e-10, 1, -1},
  };
  for (const EdgeCase& c : cases)
  {
    Scripted script{c.behaviour, 1.0};
    double params[2] = {1.0, 0.5};
    WeskoRegression engine;
    engine.SetTolerance(c.tolerance);
    int iterations = -1;
    double rss = -1.0;
    int result = engine.FitParameters(&script, 0, c.nParams, 3, params, nullptr, &iterations,
                                      &rss, ScriptedLine, nullptr);
    EXPECT_EQ(result, c.expectedResult) << c.what;
    if (c.expectedCalls >= 0)
    {
      EXPECT_EQ(script.calls, c.expectedCalls) << c.what;
    }
    if (result == -3)
    {
      // Bad settings keep the start values.
      EXPECT_EQ(params[0], 1.0) << c.what;
      EXPECT_EQ(params[1], 0.5) << c.what;
    }
  }
}

// Crossed bounds, no observations, a negative parameter count and a missing
// callback end the run before any evaluation, start values kept.
TEST(EdgeCases, BadInputGivesBadSettingsWithoutACall)
{
  const double crossed[4] = {0, 10, 3, 2};
  struct BadInput
  {
    const char* what;
    int nParams;
    int nObs;
    const double* bounds;
    bool withCallback;
  };
  const BadInput cases[] = {{"crossed bounds", 2, 3, crossed, true},
                            {"no observations", 2, 0, nullptr, true},
                            {"negative parameter count", -1, 3, nullptr, true},
                            {"no callback", 2, 3, nullptr, false}};
  for (const BadInput& c : cases)
  {
    Scripted script{Behaviour::Good};
    double params[2] = {1.0, 0.5};
    WeskoRegression engine;
    EXPECT_EQ(engine.FitParameters(&script, 0, c.nParams, c.nObs, params, nullptr, nullptr,
                                   nullptr, c.withCallback ? ScriptedLine : nullptr, c.bounds),
              -3)
        << c.what;
    EXPECT_EQ(script.calls, 0) << c.what;
    EXPECT_EQ(params[0], 1.0) << c.what;
    EXPECT_EQ(params[1], 0.5) << c.what;
  }
}

// The iteration limit ends the run with -1; the callback sees the iteration
// number of the last summary.
TEST(EdgeCases, IterationLimitAndTheIterationSeenByTheCallback)
{
  for (int limit : {1, 2})
  {
    Scripted script{Behaviour::Good};
    double params[2] = {100.0, -50.0};
    WeskoRegression engine;
    engine.SetMaxIterations(limit);
    int iterations = -1;
    int result = engine.FitParameters(&script, 0, 2, 3, params, nullptr, &iterations, nullptr,
                                      ScriptedLine, nullptr);
    if (result == -1)
    {
      EXPECT_EQ(iterations, limit);
    }
    EXPECT_LE(script.lastIteration, iterations);
  }
  double params[3] = {90, 95, 120};
  WeskoRegression engine;
  engine.SetMaxIterations(1);
  int iterations = -1;
  EXPECT_EQ(engine.FitParameters(const_cast<XYData*>(&WtLoss()), 0, 3,
                                 static_cast<int>(WtLoss().x.size()), params, nullptr,
                                 &iterations, nullptr, WtLossResiduals, nullptr),
            -1);
  EXPECT_EQ(iterations, 1);
}

// On return the parameters hold the returned point and the residual sum of
// squares is that point's, although the last call may be at a displaced
// point.
TEST(EdgeCases, ReturnedSumOfSquaresBelongsToReturnedParameters)
{
  double params[3] = {90, 95, 120};
  double rss = 0.0;
  WeskoRegression engine;
  ASSERT_GT(engine.FitParameters(const_cast<XYData*>(&WtLoss()), 0, 3,
                                 static_cast<int>(WtLoss().x.size()), params, nullptr, nullptr,
                                 &rss, WtLossResiduals, nullptr),
            0);
  std::vector<double> r(WtLoss().x.size());
  WtLossResiduals(const_cast<XYData*>(&WtLoss()), 0, 0, 3, static_cast<int>(r.size()), nullptr,
                  params, r.data());
  double direct = 0.0;
  for (double v : r)
    direct += v * v;
  EXPECT_NEAR(rss, direct, direct * 1e-12);
}

namespace
{
// y = 2 x exactly, one parameter: a perfect fit with zero residual variance.
int ExactSlope(void*, int, int, int, int nObs, void*, double* b, double* r)
{
  for (int i = 0; i < nObs; i++)
    r[i] = b[0] * (i + 1) - 2.0 * (i + 1);
  return 0;
}

// Two parameters that enter only as their sum: columns of J are equal.
int SumOnly(void*, int, int, int, int nObs, void*, double* b, double* r)
{
  for (int i = 0; i < nObs; i++)
    r[i] = (b[0] + b[1]) * (i + 1) - 3.0 * (i + 1) - 0.1 * (i % 2);
  return 0;
}
} // namespace

TEST(EdgeCases, StatisticsOutputs)
{
  // A variance below 1e-15 gives standard error 0, t 1e30, probability 0.
  {
    double b[1] = {1.0};
    double se[1] = {-1}, t[1] = {-1}, prob[1] = {-1}, cov[1] = {-1};
    WeskoRegression engine;
    engine.SetStdErrorOutput(se);
    engine.SetTValueOutput(t);
    engine.SetProbabilityOutput(prob);
    engine.SetCovarianceOutput(cov);
    ASSERT_GT(engine.FitParameters(nullptr, 0, 1, 4, b, nullptr, nullptr, nullptr, ExactSlope,
                                   nullptr),
              0);
    EXPECT_NEAR(b[0], 2.0, 1e-10);
    EXPECT_EQ(se[0], 0.0);
    EXPECT_EQ(t[0], 1e30);
    EXPECT_EQ(prob[0], 0.0);
    EXPECT_LT(std::fabs(cov[0]), 1e-15);
  }
  // nObs equal to nParams: no probability without degrees of freedom; the
  // covariance is scaled by the residual sum of squares itself.
  {
    double b[1] = {1.0};
    double se[1] = {-1}, prob[1] = {-7};
    WeskoRegression engine;
    engine.SetStdErrorOutput(se);
    engine.SetProbabilityOutput(prob);
    ASSERT_GT(engine.FitParameters(nullptr, 0, 1, 1, b, nullptr, nullptr, nullptr, ExactSlope,
                                   nullptr),
              0);
    EXPECT_EQ(prob[0], -7);
  }
  // Equal Jacobian columns: no covariance, so no standard errors, and a
  // requested covariance matrix is zeroed.
  {
    double b[2] = {1.0, 1.0};
    double se[2] = {-1, -1};
    double cov[4] = {9, 9, 9, 9};
    WeskoRegression engine;
    engine.SetStdErrorOutput(se);
    engine.SetCovarianceOutput(cov);
    int result =
        engine.FitParameters(nullptr, 0, 2, 6, b, nullptr, nullptr, nullptr, SumOnly, nullptr);
    EXPECT_NE(result, 0);
    EXPECT_EQ(se[0], -1);
    EXPECT_EQ(se[1], -1);
    for (double c : cov)
      EXPECT_EQ(c, 0.0);
  }
}

// The covariance matrix is the unscaled inverse of J'J times the residual
// mean square: for the straight line through three points it is the
// classical least-squares one. Hand computation: X'X = [[14, 6], [6, 3]],
// inverse [[0.5, -1], [-1, 7/3]], residual SS 1/24, mean square 1/24.
TEST(EdgeCases, CovarianceOfAStraightLineMatchesTheClosedForm)
{
  Scripted script{Behaviour::Good};
  double b[2] = {1.0, 0.5};
  double cov[4] = {0, 0, 0, 0};
  WeskoRegression engine;
  engine.SetCovarianceOutput(cov);
  double rss = 0;
  ASSERT_GT(engine.FitParameters(&script, 0, 2, 3, b, nullptr, nullptr, &rss, ScriptedLine,
                                 nullptr),
            0);
  EXPECT_NEAR(b[0], 2.25, 1e-8);
  EXPECT_NEAR(b[1], -1.0 / 3.0, 1e-8);
  EXPECT_NEAR(rss, 1.0 / 24.0, 1e-12);
  const double ms = 1.0 / 24.0;
  const double expected[4] = {0.5 * ms, -1.0 * ms, -1.0 * ms, 7.0 / 3.0 * ms};
  for (int i = 0; i < 4; i++)
    EXPECT_NEAR(cov[i], expected[i], 1e-6 * std::fabs(expected[i])) << i;
}
