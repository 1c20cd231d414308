// Stops from another thread, objectives that return no number, and the
// edge cases of the conjugate-gradient minimisers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "MinimiserProblems.h"
#include "MinimiserTestStatus.h"
#include "foundation/minimise/ConjugateGradientBrent.h"
#include "foundation/minimise/DifferentialEvolution.h"
#include "foundation/minimise/EnhancedDifferentialEvolution.h"
#include "foundation/minimise/PolakRibiereMinimizer.h"
#include "foundation/minimise/PowellMinimize.h"
#include "foundation/RWBS.h"
#include "foundation/minimise/ScaledConjugateGradient.h"

using namespace NEWMAT;

namespace
{

// Counts calls; at call stopAt another thread sets the status's stop flag
// (the objective waits for it), and the count at that moment is kept.
struct StopProbe
{
  // Must be set before a run: both the stopper thread and BoostingStop go through this pointer.
  TestStatus* status = nullptr;
  // Calls are counted from 1, so -1 matches no call and no stop is made.
  int stopAt = -1;
  int calls = 0;
  int callsAtStop = -1;
  double value = 0.0; // NaN for the bad-input runs
  bool useValue = false;

  double Call(int n, const double* x)
  {
    ++calls;
    if (calls == stopAt)
    {
      // The join makes the flag visible before the objective returns, so the stop falls at a known
      // call and the count after it does not depend on thread timing.
      std::thread stopper([this] { status->stop = true; });
      stopper.join();
      callsAtStop = calls;
    }
    // Checked after the counting and the stop, so runs without numbers are counted and stopped
    // like the others.
    if (useValue)
      return value;
    // The quartic part keeps the function from being purely quadratic, so conjugate gradients
    // cannot finish in N exact line searches. At x[0] = -2 the first coordinate adds 9 + 1.6 =
    // 10.6.
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
      sum += (i + 1) * (x[i] - 1.0) * (x[i] - 1.0) + 0.1 * std::pow(x[i], 4);
    return sum;
  }
  // Does not touch the call count: the limits on calls concern value evaluations only.
  void Gradient(int n, const double* x, double* g)
  {
    for (int i = 0; i < n; ++i)
      g[i] = useValue ? value : 2.0 * (i + 1) * (x[i] - 1.0) + 0.4 * std::pow(x[i], 3);
  }
  // Meaningful only once the stop has been made; before that callsAtStop is still -1 and the
  // result is calls + 1.
  int CallsAfterStop() const { return calls - callsAtStop; }
};

// Several callback signatures pass no dimension, so their adapters use this constant. Every run
// must therefore work on arrays of N coordinates.
const int N = 6;

double ProbeCurvature(void* u, double* x, double* g, double* h, int with)
{
  StopProbe* p = static_cast<StopProbe*>(u);
  if (with)
  {
    p->Gradient(N, x, g);
    // The term 1.2 x^2 is the second derivative of 0.1 x^4; at x[0] = -2 the sum is 2 + 4.8 = 6.8.
    for (int i = 0; i < N; ++i)
      h[i] = 2.0 * (i + 1) + 1.2 * x[i] * x[i];
  }
  return p->Call(N, x);
}

double ProbeGradient(void* u, int n, const double* x, double* g, double*, int)
{
  StopProbe* p = static_cast<StopProbe*>(u);
  if (g)
    p->Gradient(n, x, g);
  return p->Call(n, x);
}

double ProbePlain(void* u, const double* x)
{
  return static_cast<StopProbe*>(u)->Call(N, x);
}

void ProbePlainGradient(void* u, const double* x, double* g)
{
  static_cast<StopProbe*>(u)->Gradient(N, x, g);
}

double ProbeVector(int n, const Matrix& point, void* u, MinimizerStatus*)
{
  return static_cast<StopProbe*>(u)->Call(n, point.Store());
}

double ProbeEvolution(void* u, int n, double* x, int, int, char*, int)
{
  return static_cast<StopProbe*>(u)->Call(n, x);
}

double ProbeEnhanced(void* u, const double* x, double* d, int)
{
  StopProbe* p = static_cast<StopProbe*>(u);
  // With a buffer, the first N numbers are the gradient and the next N the second derivatives, so
  // it must hold 2N.
  if (d)
  {
    p->Gradient(N, x, d);
    for (int i = 0; i < N; ++i)
      d[N + i] = 2.0 * (i + 1);
  }
  return p->Call(N, x);
}

double ProbeBoosting(void* u, int n, const double* x)
{
  return static_cast<StopProbe*>(u)->Call(n, x);
}

// The boosting search is given no status object; it polls this callback, which reaches the same
// flag through the probe.
bool BoostingStop(void* u, int, double)
{
  return static_cast<StopProbe*>(u)->status->stop.load();
}

struct MinimiserRun
{
  const char* name;
  int callsPerIteration; // an upper bound on the calls of one iteration
  std::function<void(StopProbe&, TestStatus&)> run;
};

std::vector<MinimiserRun> Runs()
{
  // Static storage lets the lambdas use the bounds without capturing them, and keeps the arrays
  // alive after Runs has returned.
  static const double low[N] = {-3, -3, -3, -3, -3, -3}, high[N] = {3, 3, 3, 3, 3, 3};
  return {
      {"grid and Brent conjugate gradient", 200,
       [](StopProbe& p, TestStatus& s) {
         // Created inside the lambda, so a second test that calls the run starts from the same
         // point again.
         std::vector<double> x(N, -2.0);
         ConjugateGradientBrentMinimize(&s, N, x.data(), 1e30, ProbeCurvature, &p, 100000, -1,
                                        1e-12, 0, -1e30, 0, 0, 0, false);
       }},
      {"scaled conjugate gradient", 3,
       [](StopProbe& p, TestStatus& s) {
         std::vector<double> x(N, -2.0);
         ConjugateGradientMinimize(&s, N, x.data(), ProbeGradient, &p, true, 100000, -1, 0, 0, 0,
                                   0, nullptr, false, false, 0);
       }},
      {"Polak-Ribiere", 400,
       [](StopProbe& p, TestStatus& s) {
         std::vector<double> x(N, -2.0);
         // This minimiser takes the status in its constructor, not as an argument of Minimize.
         PolakRibiereMinimizer minimizer(&s);
         double fret;
         int iterations;
         minimizer.Minimize(x.data(), N, 100000, 0.0, &iterations, &fret, ProbePlain,
                            ProbePlainGradient, &p);
       }},
      {"Powell", 2000,
       [](StopProbe& p, TestStatus& s) {
         Matrix point(1, N);
         // Assigning a number to a NEWMAT matrix sets every element and keeps the size given
         // above.
         point = -2.0;
         double fret;
         PowellMinimize(N, point, &p, &s, 100000, 0, 0, ProbeVector, fret, nullptr);
       }},
      {"differential evolution", 20,
       [](StopProbe& p, TestStatus& s) {
         DifferentialEvolution evolution(N, 20, 0);
         evolution.SetObjective(ProbeEvolution, &p, 1, 0.7, 0.5, 0);
         std::vector<double> x(N);
         evolution.Minimize(&s, low, high, x.data(), -1, 100000, 100000, 0, 0, false);
       }},
      {"enhanced differential evolution", 20 + 20 * 50,
       [](StopProbe& p, TestStatus& s) {
         std::vector<double> x(N, -2.0);
         EnhancedDifferentialEvolutionMinimize(N, x.data(), low, high, -1, 20, 20, 0.2, 0.6, 0.1,
                                               100000, 0, ProbeEnhanced, &p, &s, 0);
       }},
      {"boosting search", 2 + 50,
       [](StopProbe& p, TestStatus& s) {
         RWBS search;
         // The objective, the stop callback and the limits are all set before Minimize; the limits
         // of 100000 are far beyond the 150 calls after which the stop test raises its flag.
         search.SetObjective(ProbeBoosting);
         search.SetStopCallback(BoostingStop);
         search.SetGenerations(100000);
         search.SetIterations(100000);
         search.SetTolerance(-1);
         std::vector<double> x(N);
         search.Minimize(&p, N, x.data(), low, high, -1);
         (void)s;
       }},
  };
}

} // namespace

TEST(MinimiserStop, AStopFromAnotherThreadEndsWithinOneIteration)
{
  for (const MinimiserRun& run : Runs())
  {
    SCOPED_TRACE(run.name);
    // New for each run, because nothing clears the stop flag once it is set.
    TestStatus status;
    StopProbe probe;
    probe.status = &status;
    probe.stopAt = 150;
    run.run(probe, status);
    // Proves that the run was still going at call 150. A run that ended earlier would leave -1
    // here and the limit below would mean nothing.
    ASSERT_EQ(probe.callsAtStop, 150);
    // For the scaled conjugate gradient the bound is 3, so it must end by call 153.
    EXPECT_LE(probe.CallsAfterStop(), run.callsPerIteration);
  }
}

TEST(MinimiserStop, ObjectivesWithoutNumbersEndCleanly)
{
  for (const MinimiserRun& run : Runs())
  {
    SCOPED_TRACE(run.name);
    TestStatus status;
    StopProbe probe;
    probe.status = &status;
    probe.useValue = true;
    // NaN makes ordered comparisons false, so a loop that waits for an improvement or for a small
    // enough change may never see its condition met.
    probe.value = std::numeric_limits<double>::quiet_NaN();
    // Long limits let a run without numbers go on; it must still end when
    // stopped, and it must not loop inside one iteration.
    probe.stopAt = 5000;
    run.run(probe, status);
    // A run may also end by itself before call 5000, so reaching the stop is not required here. An
    // endless inner loop would hang the test rather than fail this line.
    EXPECT_LE(probe.calls, 5000 + run.callsPerIteration);
  }
}

namespace
{

double Shifted(void*, double* x, double* g, double* h, int with)
{
  // (x - 1)^2 with a zero second derivative reported.
  if (with)
  {
    g[0] = 2.0 * (x[0] - 1.0);
    h[0] = 0.0;
  }
  return (x[0] - 1.0) * (x[0] - 1.0);
}

// Shared by the callback and its test, since the callback ignores its user data; the test clears
// it first.
std::vector<double> seen;

double SeenBowl(void*, double* x, double* g, double* h, int with)
{
  // Keeping the smaller coordinate is enough: if it is at least 0.5, so is the other.
  seen.push_back(std::min(x[0], x[1]));
  if (with)
    for (int i = 0; i < 2; ++i)
    {
      g[i] = 2.0 * x[i];
      h[i] = 2.0;
    }
  return x[0] * x[0] + x[1] * x[1];
}

double Aborting(void*, double*, double*, double*, int)
{
  // A negative value is how this objective asks the minimiser to give up. The derivative arrays
  // are left unwritten.
  return -1.0;
}

std::vector<double> lineCalls;
int derivativeCalls = 0;

// (x - 1)^2 with zero second derivatives; records line-search points.
double FlatCurvature(void*, double* x, double* g, double* h, int with)
{
  // Separates the two kinds of call: those with derivatives are counted, and only those without
  // leave a point in lineCalls.
  if (with)
  {
    ++derivativeCalls;
    g[0] = 2.0 * (x[0] - 1.0);
    h[0] = 0.0;
  }
  else
    lineCalls.push_back(x[0]);
  return (x[0] - 1.0) * (x[0] - 1.0);
}

// A constant error with a slope that never pays off.
double Plateau(void*, double*, double* g, double* h, int with)
{
  // The slope claims that moving helps, yet the value stays 1, so no line search can find a lower
  // point.
  if (with)
  {
    ++derivativeCalls;
    g[0] = 1.0;
    h[0] = 1.0;
  }
  return 1.0;
}

} // namespace

TEST(ConjugateGradientBrent, EdgeCases)
{
  {
    SCOPED_TRACE("first evaluation aborts");
    double x[1] = {3.0};
    // The result is the fourth argument with its sign turned, 42 to -42, and x must keep its start
    // value.
    EXPECT_EQ(ConjugateGradientBrentMinimize(nullptr, 1, x, 42.0, Aborting, nullptr, 10, 0, 1e-8,
                                             1e-8, -1e30, 0, 0, 0, false),
              -42.0);
    EXPECT_EQ(x[0], 3.0);
  }
  {
    SCOPED_TRACE("no iterations");
    double x[1] = {3.0};
    // With no iterations the value at the start comes back: (3 - 1)^2 = 4.
    EXPECT_EQ(ConjugateGradientBrentMinimize(nullptr, 1, x, 42.0, Shifted, nullptr, 0, 0, 1e-8,
                                             1e-8, -1e30, 0, 0, 0, false),
              4.0);
  }
  {
    SCOPED_TRACE("zero second derivatives take the default step 1.5 / 1e-4");
    lineCalls.clear();
    double x[1] = {0.0};
    ConjugateGradientBrentMinimize(nullptr, 1, x, 1e30, FlatCurvature, nullptr, 1, -1, 1e-8, 1e-8,
                                   -1e30, 0, 0, 0, false);
    // Direction 2 (minus the gradient at 0); the grid's first point is t = 15000.
    ASSERT_FALSE(lineCalls.empty());
    // Starting at 0 makes the first trial point equal to step times direction, 15000 * 2 = 30000,
    // so it shows the step directly.
    EXPECT_EQ(lineCalls[0], 15000.0 * 2.0);
  }
  {
    SCOPED_TRACE("three iterations without improvement end the run");
    // FlatCurvature raises the same counter in the case before, so it has to be reset here.
    derivativeCalls = 0;
    double x[1] = {0.0};
    EXPECT_EQ(ConjugateGradientBrentMinimize(nullptr, 1, x, 1e30, Plateau, nullptr, 100, -1, 1e-8,
                                             1e-8, -1e30, 0, 0, 0, false),
              1.0);
    // The start, then iterations 1 to 3; the fourth ends before its line search.
    EXPECT_EQ(derivativeCalls, 4);
  }
  {
    SCOPED_TRACE("stop set on entry");
    TestStatus status;
    status.stop = true;
    double x[1] = {3.0};
    // A stop on entry gives 0, which differs from both the abort result -42 and the start value 4.
    EXPECT_EQ(ConjugateGradientBrentMinimize(&status, 1, x, 42.0, Shifted, nullptr, 10, 0, 1e-8,
                                             1e-8, -1e30, 0, 0, 0, false),
              0.0);
  }
  {
    SCOPED_TRACE("lower bound 0.5 on every trial");
    seen.clear();
    double x[2] = {2.0, 3.0};
    const double y = ConjugateGradientBrentMinimize(nullptr, 2, x, 1e30, SeenBowl, nullptr, 50,
                                                    0, 1e-8, 1e-10, 0.5, 0, 0, 0, false);
    // Entry 0 is the evaluation at the start, not a trial, so the check begins at 1.
    for (size_t i = 1; i < seen.size(); ++i)
      EXPECT_GE(seen[i], 0.5);
    // The bowl's own minimum at 0 is out of reach; with both coordinates at the bound the value is
    // 0.25 + 0.25 = 0.5.
    EXPECT_NEAR(y, 0.5, 1e-8);
  }
  {
    SCOPED_TRACE("a table in the report");
    TestStatus status;
    double x[1] = {3.0};
    ConjugateGradientBrentMinimize(&status, 1, x, 1e30, Shifted, nullptr, 1, -1, 1e-8, 1e-8,
                                   -1e30, 0, 0, 0, true);
    // Searching backwards from position 0 can match only at the very start, so this tests a prefix
    // and leaves later rows free.
    EXPECT_EQ(status.report.rfind("\n --  Conjugate Gradient --\n\n     Iteration     Error\n"
                                  "     ---------  -----------\n          0      4.0000e+00\n",
                                  0),
              0u);
    EXPECT_EQ(status.activities.at(0), "Initializing conjugate gradient method");
  }
}

namespace
{

int scgCalls = 0;

// Training error sum x^4 (slow to settle); validation error (x0 - 0.5)^2.
double Quartic(void*, int n, const double* x, double* g, double*, int validation)
{
  ++scgCalls;
  // Returns before the gradient is touched, but after the call has been counted.
  if (validation)
    return (x[0] - 0.5) * (x[0] - 0.5);
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
  {
    sum += std::pow(x[i], 4);
    if (g)
      g[i] = 4.0 * std::pow(x[i], 3);
  }
  return sum;
}

} // namespace

TEST(ScaledConjugateGradient, EdgeCases)
{
  {
    SCOPED_TRACE("zero starting gradient");
    double x[2] = {0.0, 0.0};
    scgCalls = 0;
    int iterations = -1;
    EXPECT_EQ(ConjugateGradientMinimize(nullptr, 2, x, Quartic, nullptr, true, 10, -1, 0, 0, 0, 0,
                                        &iterations, false, false, 0),
              0.0);
    // A zero gradient offers no direction, so the run must end after its first evaluation.
    EXPECT_EQ(scgCalls, 1);
    EXPECT_EQ(x[0], 0.0);
  }
  {
    SCOPED_TRACE("no iterations");
    double x[2] = {1.0, 2.0};
    int iterations = -1;
    EXPECT_EQ(ConjugateGradientMinimize(nullptr, 2, x, Quartic, nullptr, true, 0, -1, 0, 0, 0, 0,
                                        &iterations, false, false, 0),
              17.0);
    // The reported count is one past the limit when the limit ends the run: 1 for a limit of 0,
    // and 251 for 250 below.
    EXPECT_EQ(iterations, 1);
  }
  {
    SCOPED_TRACE("iteration limit 250 with a table");
    TestStatus status;
    double x[3] = {1.0, 2.0, -1.5};
    int iterations = -1;
    ConjugateGradientMinimize(&status, 3, x, Quartic, nullptr, true, 250, -1, 0, 0, 0, 0,
                              &iterations, true, false, 0);
    EXPECT_EQ(iterations, 251);
    std::vector<int> counters;
    size_t at = status.report.find("-------------\n");
    ASSERT_NE(at, std::string::npos);
    // The search text is 14 characters long with its newline, so at + 14 is the start of the first
    // table row.
    std::istringstream lines(status.report.substr(at + 14));
    std::string line;
    while (std::getline(lines, line))
      counters.push_back(std::stoi(line));
    std::vector<int> expected;
    for (int k = 1; k <= 99; ++k)
      expected.push_back(k);
    // After 99 the rows come only at multiples of 100, and the final count 251 gets a row of its
    // own.
    expected.insert(expected.end(), {100, 200, 251});
    EXPECT_EQ(counters, expected);
  }
  {
    SCOPED_TRACE("validation tracking returns the best validation point");
    double x[1] = {2.0};
    // The last argument allows 1000 validation failures, more than the 200 iterations can produce,
    // so failures do not cut this run short.
    const double error = ConjugateGradientMinimize(nullptr, 1, x, Quartic, nullptr, true, 200, -1,
                                                   0, 0, 0, 0, nullptr, false, true, 1000);
    EXPECT_EQ(error, std::pow(x[0], 4)); // the training error at the returned point
    EXPECT_GT(x[0], 0.2);                // training alone would have gone on towards 0
  }
  {
    SCOPED_TRACE("no validation failure allowed");
    double x[1] = {0.4}; // validation error grows as training moves towards 0
    int iterations = -1;
    // From 0.4 the validation error is 0.01, and a move to 0.3 would raise it to 0.04. With no
    // failure allowed the first such step ends the run and the start is returned.
    ConjugateGradientMinimize(nullptr, 1, x, Quartic, nullptr, true, 200, -1, 0, 0, 0, 0,
                              &iterations, false, true, 0);
    EXPECT_EQ(iterations, 1);
    EXPECT_EQ(x[0], 0.4);
  }
}

namespace
{

double Flat(void*, const double*)
{
  return 3.0;
}

void NoSlope(void*, const double*, double* g)
{
  g[0] = g[1] = 0.0;
}

} // namespace

// The index a uniform number picks among five items, by hand: int(5 u),
// kept within 0 .. 4.
TEST(ScaledConjugateGradient, UniformToIndexKeepsWithinTheCount)
{
  // C++ leaves the conversion of NaN or 1e300 to int undefined, so the limits have to be applied
  // before the cast. For a count of 0 the result 0 is not a usable index, so callers must handle
  // an empty set themselves.
  struct Case
  {
    double u;
    int count;
    int index;
  } cases[] = {
      {0.0, 5, 0},
      {0.199, 5, 0},   // 0.995
      {0.2, 5, 1},     // 5 * 0.2 rounds to exactly 1
      {0.59, 5, 2},    // 2.95
      {0.9999, 5, 4},  // 4.9995
      {1.0, 5, 4},     // 5 is no index: the last one
      {1e300, 5, 4},   // beyond any int
      {-0.3, 5, 0},    // below 0: the first one
      {std::nan(""), 5, 0},
      {0.5, 1, 0},
      {0.5, 0, 0},     // no items: 0
      {0.75, 1000000, 750000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UniformToIndex(c.u, c.count), c.index) << c.u << " of " << c.count;
}

TEST(PolakRibiereMinimizer, EdgeCases)
{
  PolakRibiereMinimizer minimizer;
  double p[2] = {1.0, 2.0};
  double fret = -1;
  int iterations = -1;
  // The zero gradient ends the run in its first iteration with the point unmoved and the value 3
  // reported.
  minimizer.Minimize(p, 2, 10, 1e-10, &iterations, &fret, Flat, NoSlope, nullptr);
  EXPECT_EQ(iterations, 1);
  EXPECT_EQ(fret, 3.0);
  EXPECT_EQ(p[0], 1.0);
  // Reset so that the next call, with a limit of 0 iterations, has to write the start value
  // itself.
  fret = -1;
  minimizer.Minimize(p, 2, 0, 1e-10, &iterations, &fret, Flat, NoSlope, nullptr);
  EXPECT_EQ(fret, 3.0);
}
