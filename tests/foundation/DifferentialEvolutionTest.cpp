// Differential evolution, its enhanced form and the boosting search: fixed
// seeds repeat, a golden of the first generations from an independent
// transcription (fixtures/minimisers/make_de_golden.py), and edge cases.
#include "foundation/minimise/DifferentialEvolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "MinimiserProblems.h"
#include "foundation/minimise/EnhancedDifferentialEvolution.h"
#include "foundation/RWBS.h"

namespace
{

// Every call: its generation and point.
struct TrialLog
{
  // Filled by LoggedEvolution alone; the other two callbacks receive no generation number.
  std::vector<int> generations;
  std::vector<std::vector<double>> points;
  std::vector<double> values;
  // The function the callbacks evaluate. A test replaces it before the run to change the problem
  // while keeping the logging.
  double (*f)(const double*) = SphereValue;
  int derivativeCalls = 0;
};

// Objective callback for DifferentialEvolution. userData carries the TrialLog, and the point is
// copied because x belongs to the caller. Generation and value are stored at the same index as the
// point, so the tests can match them by position.
double LoggedEvolution(void* userData, int n, double* x, int generation, int, char*, int)
{
  TrialLog* log = static_cast<TrialLog*>(userData);
  log->generations.push_back(generation);
  log->points.emplace_back(x, x + n);
  log->values.push_back(log->f(x));
  return log->values.back();
}

double SlowEvolution(void* userData, int n, double* x, int generation, int maxGenerations,
                     char* stopFlag, int option)
{
  // Makes each evaluation last at least 5 ms, so a time limit in the microsecond range has
  // certainly passed after the first one.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return LoggedEvolution(userData, n, x, generation, maxGenerations, stopFlag, option);
}

// Callback for the enhanced form. It receives no dimension, so two variables are assumed. A null
// derivatives pointer asks for the value alone; otherwise the two first derivatives go to index 0
// and 1 and the diagonal second derivatives to 2 and 3. They belong to the Rastrigin function
// whatever f is, so a test that lets derivatives be requested has to set f to RastriginValue.
double LoggedEnhanced(void* userData, const double* x, double* derivatives, int)
{
  TrialLog* log = static_cast<TrialLog*>(userData);
  log->points.emplace_back(x, x + 2);
  if (derivatives)
  {
    ++log->derivativeCalls;
    RastriginGradient(x, derivatives);
    RastriginDiagonal(x, derivatives + 2);
  }
  log->values.push_back(log->f(x));
  return log->values.back();
}

double LoggedBoosting(void* userData, int n, const double* x)
{
  TrialLog* log = static_cast<TrialLog*>(userData);
  log->points.emplace_back(x, x + n);
  log->values.push_back(log->f(x));
  return log->values.back();
}

// The search box. Tests that start a result at 7.0 use a value outside it, so an untouched result
// cannot be mistaken for a found point.
const double Low[2] = {-2.0, -2.0}, High[2] = {2.0, 2.0};

// Runs a new optimiser on two variables, without extra candidates or time limits, and returns what
// it evaluated. The optimiser holds the address of the local log, which is valid because Minimize
// finishes before the function returns.
TrialLog RunEvolution(int populationSize, int strategy, double CR, int maxGenerations,
                      int maxNoImprovement, double target, bool* reached, double* result)
{
  TrialLog log;
  DifferentialEvolution evolution(2, populationSize, 0);
  evolution.SetObjective(LoggedEvolution, &log, strategy, 0.7, CR, 0);
  *reached = evolution.Minimize(nullptr, Low, High, result, target, maxNoImprovement,
                                maxGenerations, 0.0, 0.0, false);
  return log;
}

} // namespace

TEST(DifferentialEvolution, FirstGenerationsMatchTheIndependentTranscription)
{
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/minimisers/de_golden.txt");
  std::vector<int> generations;
  std::vector<std::vector<double>> points;
  int g;
  double x, y;
  while (in >> g >> x >> y)
  {
    generations.push_back(g);
    points.push_back({x, y});
  }
  // 5 members, evaluated once at the start and once in each of 2 generations, make 15 trials.
  ASSERT_EQ(points.size(), 15u);
  bool reached;
  double result[2];
  TrialLog log = RunEvolution(5, 1, 0.5, 2, 100, -1.0, &reached, result);
  // The loop below indexes both lists with the same i, so the test must stop here if the lengths
  // differ.
  ASSERT_EQ(log.points.size(), points.size());
  EXPECT_EQ(log.generations, generations);
  for (size_t i = 0; i < points.size(); ++i)
    for (int j = 0; j < 2; ++j)
      EXPECT_DOUBLE_EQ(log.points[i][j], points[i][j]) << "trial " << i;
}

TEST(DifferentialEvolution, SameSeedSameTrials)
{
  bool reached;
  double result[2];
  // Each run builds its own optimiser, so equal points mean that the random sequence starts anew
  // per run and does not continue from the previous one.
  for (int strategy = 0; strategy < DifferentialEvolution::StrategyCount; ++strategy)
  {
    TrialLog a = RunEvolution(8, strategy, 0.5, 5, 100, -1.0, &reached, result);
    TrialLog b = RunEvolution(8, strategy, 0.5, 5, 100, -1.0, &reached, result);
    EXPECT_EQ(a.points, b.points) << "strategy " << strategy;
  }
  TrialLog rastrigin;
  rastrigin.f = RastriginValue;
  // Copied before the first run, so the second log starts empty with the same function.
  TrialLog again = rastrigin;
  // Each run gets its own start array, so nothing the first one writes can change the start of the
  // second.
  double xa[2] = {1.0, 1.0}, xb[2] = {1.0, 1.0};
  EnhancedDifferentialEvolutionMinimize(2, xa, Low, High, 0, 10, 10, 0.2, 0.6, 0.5, 5, 0,
                                        LoggedEnhanced, &rastrigin, nullptr, 0);
  EnhancedDifferentialEvolutionMinimize(2, xb, Low, High, 0, 10, 10, 0.2, 0.6, 0.5, 5, 0,
                                        LoggedEnhanced, &again, nullptr, 0);
  EXPECT_EQ(rastrigin.points, again.points);
  // Shows that the compared runs included steps with derivatives; otherwise equal points would say
  // nothing about those.
  EXPECT_GT(rastrigin.derivativeCalls, 0);
  TrialLog boostA, boostB;
  RWBS searchA, searchB;
  searchA.SetObjective(LoggedBoosting);
  searchB.SetObjective(LoggedBoosting);
  searchA.Minimize(&boostA, 2, result, Low, High, 0.0);
  searchB.Minimize(&boostB, 2, result, Low, High, 0.0);
  EXPECT_EQ(boostA.points, boostB.points);
}

TEST(DifferentialEvolution, EdgeCases)
{
  bool reached;
  {
    SCOPED_TRACE("the best member is re-evaluated unchanged");
    double result[2];
    TrialLog log = RunEvolution(6, 1, 0.5, 1, 100, -1.0, &reached, result);
    int best = 0;
    for (int m = 1; m < 6; ++m)
      if (log.values[m] < log.values[best])
        best = m;
    // The first 6 entries are the initial population, and entry 6 + m is the trial of member m in
    // generation 1. The best member's trial must equal the member itself.
    EXPECT_EQ(log.points[6 + best], log.points[best]);
  }
  // With CR 0 the exponential strategy changes no coordinate, so trials repeat their members. The
  // binomial one still replaces one coordinate, except where a trial equals its member, as the
  // best member's does.
  for (int strategy : {1, 6})
  {
    SCOPED_TRACE(strategy == 1 ? "CR 0, exponential" : "CR 0, binomial");
    double result[2];
    TrialLog log = RunEvolution(6, strategy, 0.0, 1, 100, -1.0, &reached, result);
    ASSERT_EQ(log.points.size(), 12u);
    for (int m = 0; m < 6; ++m)
    {
      int changed = 0;
      for (int j = 0; j < 2; ++j)
        changed += log.points[6 + m][j] != log.points[m][j];
      // For strategy 6 a trial may be identical to its member, but if it differs, it differs in
      // exactly one of the two coordinates.
      if (strategy == 1 || log.points[6 + m] == log.points[m])
        EXPECT_EQ(changed, 0) << "member " << m;
      else
        EXPECT_EQ(changed, 1) << "member " << m;
    }
  }
  {
    SCOPED_TRACE("a target above the first generation's best");
    double result[2];
    // The target of 100 is met from the start, yet the run still evaluates generation 1 before it
    // stops, far short of the 50 allowed.
    TrialLog log = RunEvolution(6, 1, 0.5, 50, 100, 100.0, &reached, result);
    EXPECT_TRUE(reached);
    EXPECT_EQ(log.generations.back(), 1);
  }
  {
    SCOPED_TRACE("no improvement allowed");
    double result[2];
    // The fifth argument, 0, allows no generation without improvement, so the run ends after the
    // first of 50.
    TrialLog log = RunEvolution(6, 1, 0.0, 50, 0, -1.0, &reached, result);
    EXPECT_FALSE(reached);
    EXPECT_EQ(log.generations.back(), 1); // CR 0 never improves
  }
  {
    SCOPED_TRACE("population below the strategy's need");
    double result[2] = {7.0, 7.0};
    // Three members are too few for strategy 1. They are still evaluated, and the best of them is
    // returned, so the caller gets a usable point although no generation ran.
    TrialLog log = RunEvolution(3, 1, 0.5, 50, 100, -1.0, &reached, result);
    EXPECT_EQ(log.points.size(), 3u); // made, never evolved
    EXPECT_FALSE(reached);
    int best = 0;
    for (int m = 1; m < 3; ++m)
      if (log.values[m] < log.values[best])
        best = m;
    EXPECT_EQ(std::vector<double>(result, result + 2), log.points[best]);
  }
  {
    SCOPED_TRACE("no member");
    double result[2] = {7.0, 7.0};
    TrialLog log = RunEvolution(0, 1, 0.5, 50, 100, -1.0, &reached, result);
    EXPECT_TRUE(log.points.empty());
    EXPECT_FALSE(reached);
    // With no member there is nothing to report, and result keeps what the caller put in.
    EXPECT_EQ(result[0], 7.0);
  }
  {
    SCOPED_TRACE("an initial time limit cuts the population");
    TrialLog log;
    DifferentialEvolution evolution(2, 10, 0);
    evolution.SetObjective(SlowEvolution, &log, 1, 0.7, 0.5, 0);
    double result[2] = {7.0, 7.0};
    // 1e-6 minutes pass while the first member is evaluated.
    EXPECT_FALSE(evolution.Minimize(nullptr, Low, High, result, -1.0, 100, 50, 1e-6, 0.0, false));
    // The population itself shrinks to the members evaluated in time, 1 instead of 10, and the
    // result is taken from those.
    EXPECT_EQ(evolution.GetPopulationSize(), 1);
    ASSERT_EQ(log.points.size(), 1u);
    EXPECT_EQ(std::vector<double>(result, result + 2), log.points[0]);
  }
  {
    SCOPED_TRACE("screened population keeps the best candidates");
    TrialLog log;
    // 4 members plus 6 further candidates make 10 evaluations; the 4 lowest values become the
    // population.
    DifferentialEvolution evolution(2, 4, 6);
    evolution.SetObjective(LoggedEvolution, &log, 1, 0.7, 0.5, 0);
    double result[2];
    // A limit of 0 generations stops after the selection, so the costs checked below have not been
    // altered by evolution.
    evolution.Minimize(nullptr, Low, High, result, -1.0, 100, 0, 0.0, 0.0, false);
    ASSERT_EQ(log.values.size(), 10u);
    std::vector<double> sorted = log.values;
    std::sort(sorted.begin(), sorted.end());
    std::vector<double> kept;
    for (int m = 0; m < 4; ++m)
      kept.push_back(evolution.GetCost(m));
    // Both lists are sorted because the members need not be stored in order of cost.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, std::vector<double>(sorted.begin(), sorted.begin() + 4));
    EXPECT_EQ(evolution.GetBestValue(), sorted[0]);
    EXPECT_EQ(SphereValue(result), sorted[0]);
  }
}

TEST(EnhancedDifferentialEvolution, EdgeCases)
{
  const struct
  {
    const char* name;
    int populationSize, extraMembers;
    int initialCalls;
  } sizes[] = {{"6 n members", 0, 0, 24}, {"at least four", 3, 0, 7}};
  // n is 2, so 6 n is 12, and the expected 24 calls are twice that: a setting of 0 extra members
  // still adds candidates. In the second row, 7 calls are four members plus three.
  for (const auto& one : sizes)
  {
    SCOPED_TRACE(one.name);
    TrialLog log;
    double x[2] = {1.0, 1.0};
    // With 0 generations only the initial calls are logged, and the 0.0 after 0.6 keeps
    // derivatives from being requested.
    EnhancedDifferentialEvolutionMinimize(2, x, Low, High, -1, one.populationSize,
                                          one.extraMembers, 0.2, 0.6, 0.0, 0, 0, LoggedEnhanced,
                                          &log, nullptr, 0);
    EXPECT_EQ(log.points.size(), (size_t)one.initialCalls);
    EXPECT_EQ(log.derivativeCalls, 0);
  }
  {
    SCOPED_TRACE("the start point already below the target");
    TrialLog log;
    double x[2] = {0.01, 0.0};
    // 0.01 squared is 1e-4, below the target of 0.5, so the start point is returned after a single
    // evaluation and x stays as it was.
    const double value = EnhancedDifferentialEvolutionMinimize(
        2, x, Low, High, 0.5, 10, 10, 0.2, 0.6, 0.0, 10, 0, LoggedEnhanced, &log, nullptr, 0);
    EXPECT_EQ(log.points.size(), 1u);
    EXPECT_EQ(x[0], 0.01);
    EXPECT_DOUBLE_EQ(value, 1e-4);
  }
  {
    SCOPED_TRACE("one generation without a new best ends the run");
    TrialLog log;
    // With a constant value no later trial can beat the first best, so the limit of 1 before the
    // callback ends the run long before 50 generations.
    log.f = [](const double*) { return 1.0; };
    double x[2] = {1.0, 1.0};
    EnhancedDifferentialEvolutionMinimize(2, x, Low, High, -1, 4, 4, 0.2, 0.6, 0.0, 50, 1,
                                          LoggedEnhanced, &log, nullptr, 0);
    // 8 initial members, the first generation improves on 1e30, the second does not.
    EXPECT_EQ(log.points.size(), 8u + 4u + 4u);
  }
}

TEST(RWBS, EdgeCases)
{
  {
    SCOPED_TRACE("defaults: 50 points, then two per iteration");
    TrialLog log;
    RWBS search;
    search.SetObjective(LoggedBoosting);
    search.SetGenerations(1);
    double x[2];
    search.Minimize(&log, 2, x, Low, High, -1.0);
    // 52 to 70 calls correspond to 1 to 10 iterations of two calls each after the 50 initial
    // points, which is why the remainder must be even.
    EXPECT_GE(log.points.size(), 52u);
    EXPECT_LE(log.points.size(), 70u);
    EXPECT_EQ((log.points.size() - 50) % 2, 0u);
  }
  {
    SCOPED_TRACE("a target above the first generation's best");
    TrialLog log;
    RWBS search;
    search.SetObjective(LoggedBoosting);
    int reports = 0;
    search.SetReportCallback([](void*, int, double) {});
    search.SetStopCallback(nullptr);
    double x[2];
    search.Minimize(&log, 2, x, Low, High, 100.0);
    (void)reports;
    EXPECT_EQ(log.points.size(), 50u + 2u); // one iteration reaches the target
  }
  {
    SCOPED_TRACE("all values zero: no boosting iteration");
    TrialLog log;
    // The target is -1, so a value of 0 does not end the run by reaching it. The 50 calls are the
    // initial points alone.
    log.f = [](const double*) { return 0.0; };
    RWBS search;
    search.SetObjective(LoggedBoosting);
    search.SetRepeatSetting(0);
    double x[2];
    EXPECT_EQ(search.Minimize(&log, 2, x, Low, High, -1.0), 0.0);
    EXPECT_EQ(log.points.size(), 50u);
  }
  {
    SCOPED_TRACE("a clamping repair keeps every point inside the bounds");
    TrialLog log;
    // The minimum lies at (3, -3), outside the box, so the search is drawn towards the corner (2,
    // -2) and the bounds are really put to the test.
    log.f = [](const double* p) { return (p[0] - 3) * (p[0] - 3) + (p[1] + 3) * (p[1] + 3); };
    RWBS search;
    search.SetObjective(LoggedBoosting);
    // The callback changes the point in place. The logged points are those passed to the
    // objective, so the repair has to happen before the evaluation.
    search.SetRepairCallback([](void*, int n, double* p) {
      for (int i = 0; i < n; ++i)
        p[i] = std::min(std::max(p[i], -2.0), 2.0);
    });
    double x[2];
    search.Minimize(&log, 2, x, Low, High, -1.0);
    for (const auto& point : log.points)
      for (double v : point)
        EXPECT_TRUE(v >= -2.0 && v <= 2.0) << v;
  }
  {
    SCOPED_TRACE("elites survive unchanged");
    TrialLog log;
    RWBS search;
    search.SetObjective(LoggedBoosting);
    // Three of the 50 points carry over without being evaluated again, which leaves 50 - 3 = 47
    // new ones in the second generation and 52 + 49 = 101 calls in total.
    search.SetEliteCount(3);
    search.SetIterations(1);
    search.SetGenerations(2);
    search.SetTolerance(-1.0);
    double x[2];
    search.Minimize(&log, 2, x, Low, High, -1.0);
    // 50 + 2 evaluations, then 47 new points + 2: the three best survive.
    EXPECT_EQ(log.points.size(), 52u + 49u);
  }
  const struct
  {
    const char* name;
    int iterations, elites;
  } refused[] = {{"no iterations", 0, 1}, {"no elite", 10, 0}, {"more elites than points", 10, 51}};
  // Settings that cannot work are refused before the first evaluation: the call returns 1e100 and
  // leaves x unchanged. 51 elites is the smallest number above the default 50 points.
  for (const auto& one : refused)
  {
    SCOPED_TRACE(one.name);
    TrialLog log;
    RWBS search;
    search.SetObjective(LoggedBoosting);
    search.SetIterations(one.iterations);
    search.SetEliteCount(one.elites);
    double x[2] = {7.0, 7.0};
    EXPECT_EQ(search.Minimize(&log, 2, x, Low, High, -1.0), 1e100);
    EXPECT_TRUE(log.points.empty());
    EXPECT_EQ(x[0], 7.0);
  }
}
