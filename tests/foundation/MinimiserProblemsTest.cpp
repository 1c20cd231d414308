// Every minimiser on the standard problems against the minima that scipy
// and R reach (fixtures/minimisers/minima.txt).
#include <gtest/gtest.h>

#include <functional>

#include "MinimiserProblems.h"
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

// The common result of the local runners, whatever way a minimiser hands back its value and
// position, so that one function can check them all.
struct Found
{
  double value;
  std::vector<double> x;
};

// The derivatives are written only when asked for, while the value is returned on every call. The
// adapters below do the same job for the other callback signatures.
double CurvatureValue(void* userData, double* x, double* gradient, double* second, int with)
{
  const TestProblem* problem = static_cast<const TestProblem*>(userData);
  if (with)
  {
    problem->gradient(x, gradient);
    problem->diagonal(x, second);
  }
  return problem->value(x);
}

double GradientValue(void* userData, int, const double* x, double* gradient, double*, int)
{
  const TestProblem* problem = static_cast<const TestProblem*>(userData);
  // Here a null gradient pointer, not a flag, means that only the value is wanted.
  if (gradient)
    problem->gradient(x, gradient);
  return problem->value(x);
}

double PlainValue(void* userData, const double* x)
{
  return static_cast<const TestProblem*>(userData)->value(x);
}

void PlainGradientOf(void* userData, const double* x, double* gradient)
{
  static_cast<const TestProblem*>(userData)->gradient(x, gradient);
}

double VectorValue(int, const Matrix& point, void* userData, MinimizerStatus*)
{
  // Store() gives the matrix elements as one run of doubles. The point is a single row, so element
  // i is coordinate i and no copy is needed.
  return static_cast<const TestProblem*>(userData)->value(point.Store());
}

double EvolutionValue(void* userData, int, double* x, int, int, char*, int)
{
  return static_cast<const TestProblem*>(userData)->value(x);
}

double EnhancedValue(void* userData, const double* x, double* derivatives, int)
{
  const TestProblem* problem = static_cast<const TestProblem*>(userData);
  // The buffer holds 2n numbers: the gradient in the first n, the Hessian's diagonal in the next
  // n. Both function pointers must be set whenever a buffer is passed.
  if (derivatives)
  {
    problem->gradient(x, derivatives);
    problem->diagonal(x, derivatives + problem->n);
  }
  return problem->value(x);
}

typedef std::function<Found(const TestProblem&)> LocalMinimiser;

Found RunCurvatureCg(const TestProblem& problem)
{
  // The start is copied because the minimiser moves x in place; the problem itself stays as it was
  // for the next runner.
  Found found{0.0, problem.start};
  // The cast drops const only to fit the void pointer; CurvatureValue turns it back into a const
  // problem. The -1e30 stands where the edge-case tests pass their lower bound 0.5, so here no
  // coordinate is held back.
  found.value = ConjugateGradientBrentMinimize(
      nullptr, problem.n, found.x.data(), 1e30, CurvatureValue, (void*)&problem, 20000, 0.0,
      1e-12, 0.0, -1e30, 0.0, 0, 0.0, false);
  return found;
}

Found RunScaledCg(const TestProblem& problem)
{
  Found found{0.0, problem.start};
  found.value = ConjugateGradientMinimize(nullptr, problem.n, found.x.data(), GradientValue,
                                          (void*)&problem, true, 20000, 0.0, 1e-10, 0.0, 0, 0.0,
                                          nullptr, false, false, 0);
  return found;
}

Found RunPolakRibiere(const TestProblem& problem)
{
  Found found{0.0, problem.start};
  PolakRibiereMinimizer minimizer;
  int iterations = 0;
  // The value comes back through a pointer and the position through the start array, so found is
  // complete once the call returns.
  minimizer.Minimize(found.x.data(), problem.n, 20000, 1e-15, &iterations, &found.value,
                     PlainValue, PlainGradientOf, (void*)&problem);
  return found;
}

Found RunPowell(const TestProblem& problem)
{
  Matrix point(1, problem.n);
  // NEWMAT counts rows and columns from 1, the start vector from 0, hence i + 1.
  for (int i = 0; i < problem.n; ++i)
    point(1, i + 1) = problem.start[i];
  Found found{0.0, {}};
  PowellMinimize(problem.n, point, (void*)&problem, nullptr, 1000, 0.0, 1e-15, VectorValue,
                 found.value, nullptr);
  // The result has to be copied out of the matrix, since point is local to this function. The two
  // pointers bound exactly n doubles.
  found.x.assign(point.Store(), point.Store() + problem.n);
  return found;
}

void ExpectNearReferences(const std::string& problem, const Found& found, double valueTolerance,
                          double positionTolerance)
{
  const std::vector<ReferenceMinimum> references = ReferenceMinima(problem);
  // Without this check a missing fixture or a misspelt name would leave the loop empty and the
  // test would pass. A failed ASSERT leaves only this function, so the calling test goes on to its
  // next problem.
  ASSERT_FALSE(references.empty()) << problem;
  for (const ReferenceMinimum& reference : references)
  {
    SCOPED_TRACE(reference.tool);
    EXPECT_NEAR(found.value, reference.value, valueTolerance);
    // Guards the indexing below, which would run past the end of the shorter vector.
    ASSERT_EQ(found.x.size(), reference.x.size());
    for (size_t i = 0; i < found.x.size(); ++i)
      EXPECT_NEAR(found.x[i], reference.x[i], positionTolerance) << "coordinate " << i;
  }
}

} // namespace

TEST(MinimiserProblems, LocalMinimisersReachTheReferenceMinima)
{
  const std::pair<const char*, LocalMinimiser> minimisers[] = {
      {"grid and Brent conjugate gradient", RunCurvatureCg},
      {"scaled conjugate gradient", RunScaledCg},
      {"Polak-Ribiere", RunPolakRibiere},
      {"Powell", RunPowell},
  };
  for (const TestProblem& problem : LocalProblems())
    for (const auto& minimiser : minimisers)
    {
      SCOPED_TRACE(std::string(minimiser.first) + " on " + problem.name);
      // The value tolerance is the tighter one because near a minimum the value changes with the
      // square of the distance: for a function like x^2, being off by 1e-4 changes the value by
      // only 1e-8.
      ExpectNearReferences(problem.name, minimiser.second(problem), 1e-8, 1e-4);
    }
}

TEST(MinimiserProblems, PowellSelfTestEndsAtTheMinimum)
{
  Matrix point;
  // A sum of squares cannot be negative, so -1 would show up in the comparison if the self test
  // left fret unwritten.
  double fret = -1.0;
  const int result = PowellSelfTest(point, fret);
  // The absolute tolerance of 1e-15 may be met before the relative one.
  EXPECT_TRUE(result == PowellTargetReached || result == PowellConverged) << result;
  // The point was created empty, so these reads rely on the self test having given it a size of at
  // least one row and two columns.
  Found found{fret, {point(1, 1), point(1, 2)}};
  ExpectNearReferences("powell_self_test", found, 1e-8, 1e-4);
}

TEST(MinimiserProblems, EvolutionMinimisersFindTheGlobalMinima)
{
  const double low[2] = {-5.12, -5.12}, high[2] = {5.12, 5.12};
  // Ackley carries null derivative pointers, so it may only go through calls that ask for the
  // value alone.
  const TestProblem global[] = {
      {"rastrigin", 2, RastriginValue, RastriginGradient, RastriginDiagonal, {3.0, -2.0}},
      {"ackley", 2, AckleyValue, nullptr, nullptr, {3.0, -2.0}},
  };
  for (const TestProblem& problem : global)
  {
    {
      SCOPED_TRACE(std::string("differential evolution on ") + problem.name);
      DifferentialEvolution evolution(2, 40, 0);
      evolution.SetObjective(EvolutionValue, (void*)&problem, 1, 0.7, 0.5, 0);
      Found found{0.0, problem.start};
      evolution.Minimize(nullptr, low, high, found.x.data(), 0.0, 1000, 1000, 0.0, 0.0, false);
      // The best value is asked of the object after the run, while the best position is written
      // into found.x.
      found.value = evolution.GetBestValue();
      ExpectNearReferences(problem.name, found, 1e-4, 1e-4);
    }
    {
      SCOPED_TRACE(std::string("enhanced differential evolution on ") + problem.name);
      Found found{0.0, problem.start};
      // The argument after 0.6 is 0.0 for a problem without a gradient. EnhancedValue calls the
      // gradient pointer as soon as it gets a buffer, so a non-zero value there must go with a
      // problem that has both derivatives.
      found.value = EnhancedDifferentialEvolutionMinimize(
          2, found.x.data(), low, high, 0.0, 40, 40, 0.2, 0.6, problem.gradient ? 0.02 : 0.0,
          1000, 1000, EnhancedValue, (void*)&problem, nullptr, 0);
      ExpectNearReferences(problem.name, found, 1e-4, 1e-4);
    }
  }
}

namespace
{

double RwbsValue(void* userData, int, const double* x)
{
  return static_cast<const TestProblem*>(userData)->value(x);
}

} // namespace

TEST(MinimiserProblems, BoostingSearchGetsCloseWithItsDefaults)
{
  // Over Booth's usual box [-10, 10]^2 the default ten generations end near
  // 0.27: the method is coarse, so Booth is searched over [-4, 4]^2.
  const struct
  {
    TestProblem problem;
    double bound;
  } cases[] = {
      {{"sphere", 2, SphereValue, nullptr, nullptr, {}}, 10.0},
      {{"booth", 2, BoothValue, nullptr, nullptr, {}}, 4.0},
  };
  for (const auto& one : cases)
  {
    const TestProblem& problem = one.problem;
    const double low[2] = {-one.bound, -one.bound}, high[2] = {one.bound, one.bound};
    SCOPED_TRACE(problem.name);
    RWBS search;
    search.SetObjective(RwbsValue);
    // 99 lies outside both boxes, so a search that left x alone could not pass: the sphere would
    // be 2 * 9801 = 19602 there.
    double x[2] = {99.0, 99.0};
    const double value = search.Minimize((void*)&problem, 2, x, low, high, 0.0);
    EXPECT_LT(value, 1e-2);
    // Ties the returned value to the returned point, so a best value paired with another point's
    // coordinates fails.
    EXPECT_DOUBLE_EQ(value, problem.value(x));
  }
}
