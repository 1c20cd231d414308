// Grid scan, Brent's refinement and the line search: the cases that decide
// their brackets, against hand-computed abscissas and R's optimize.
#include "foundation/minimise/OneDimensionalSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "MinimiserProblems.h"
#include "MinimiserTestStatus.h"
#include "foundation/minimise/LineMinimize.h"

using namespace NEWMAT;

namespace
{

// A scalar objective that records where it was called.
struct Recorder
{
  std::function<double(double)> f;
  // Abscissas in the order of evaluation, so a test can check the path of a search and not only
  // its result.
  std::vector<double> calls;
};

// Adapts a Recorder to the plain callback of the searches. userData must point to a Recorder that
// lives until the search returns. The call is noted before f runs.
double Recorded(double x, void* userData)
{
  Recorder* recorder = static_cast<Recorder*>(userData);
  recorder->calls.push_back(x);
  return recorder->f(x);
}

void ExpectCalls(const std::vector<double>& found, const std::vector<double>& expected)
{
  // Ends this helper on a length mismatch, which keeps the indexing below within both vectors.
  ASSERT_EQ(found.size(), expected.size());
  for (size_t i = 0; i < found.size(); ++i)
    EXPECT_NEAR(found[i], expected[i], 1e-12 * std::max(1.0, std::fabs(expected[i])))
        << "call " << i;
}

} // namespace

TEST(GridSearch, ScansAndExtendsAsHandComputed)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct
  {
    const char* name;
    std::function<double(double)> f;
    double low, high;
    // Negative when the value at the low end is already known: -3 still means three points, but
    // only two are evaluated.
    int npts;
    bool logScale;
    // Passed in through y2, which GridSearch otherwise uses as an output.
    double givenY2;
    // 0 when the scan ends with a bracket, 1 when it is broken off, as by the negative value at
    // the third of five points.
    int result;
    // The exact sequence expected. For the upward extension the steps triple from the grid step: 2
    // + 1 = 3, 3 + 3 = 6, 6 + 9 = 15. The values there are 49, 16 and 25, so the turn is at 6 and
    // the bracket is 3, 6, 15.
    std::vector<double> calls;
    double x1, x2, x3; // expected bracket (NaN: not checked)
  } cases[] = {
      // -3 points over [0, 2]: 0 is not evaluated, its value is y2 as given.
      {"given first value", [](double x) { return (x - 1) * (x - 1); }, 0, 2, -3, false, 1.0, 0,
       {1, 2}, 0, 1, 2},
      // Best at the low end: one grid step below, then 3, 9, 27 steps on.
      {"downward extension", [](double x) { return (x + 10) * (x + 10); }, 0, 4, 5, false, 0, 0,
       {0, 1, 2, 3, 4, -1, -4, -13, -40}, -40, -13, -4},
      // On a logarithmic scale the factor is tripled: 2, 6, 18, 54.
      {"logarithmic downward extension",
       [](double x) { return std::pow(std::log(x / 0.01), 2); }, 1, 16, 5, true, 0, 0,
       {1, 2, 4, 8, 16, 0.5, 0.5 / 6, 0.5 / 108, 0.5 / 5832}, 0.5 / 5832, 0.5 / 108, 0.5 / 6},
      {"upward extension", [](double x) { return (x - 10) * (x - 10); }, 0, 2, 3, false, 0, 0,
       {0, 1, 2, 3, 6, 15}, 3, 6, 15},
      // Constant: the first point stays best, the second counts as the turn,
      // and the downward walk stops at its first point.
      {"constant", [](double) { return 5.0; }, 0, 3, 4, false, 0, 0, {0, 1, 2, 3, -1}, -1, 0, 1},
      {"negative third value", [](double x) { return x == 2 ? -1.0 : 1.0; }, 0, 4, 5, false, 0, 1,
       {0, 1, 2}, nan, nan, nan},
      {"one point scans two", [](double x) { return (x - 0.4) * (x - 0.4); }, 0, 1, 1, false, 0,
       0, {0, 1, -1}, -1, 0, 1},
      // An extension that meets no number closes the bracket there.
      {"not a number below", [=](double x) { return x < 0 ? nan : x; }, 0, 1, 2, false, 0, 0,
       {0, 1, -1}, -1, 0, 1},
  };
  for (const auto& one : cases)
  {
    SCOPED_TRACE(one.name);
    Recorder recorder{one.f, {}};
    double x1 = 0, y1 = 0, x2 = 0, y2 = one.givenY2, x3 = 0, y3 = 0;
    const int result = GridSearch(one.low, one.high, one.npts, one.logScale, -1.0, Recorded,
                                  &recorder, x1, y1, x2, y2, x3, y3, nullptr, false);
    EXPECT_EQ(result, one.result);
    ExpectCalls(recorder.calls, one.calls);
    // A scan that was broken off has no bracket to compare.
    if (!std::isnan(one.x2))
    {
      EXPECT_NEAR(x1, one.x1, 1e-12 * std::max(1.0, std::fabs(one.x1)));
      EXPECT_NEAR(x2, one.x2, 1e-12 * std::max(1.0, std::fabs(one.x2)));
      EXPECT_NEAR(x3, one.x3, 1e-12 * std::max(1.0, std::fabs(one.x3)));
    }
  }
}

TEST(GridSearch, StatusShowsValuesAndStops)
{
  Recorder recorder{[](double x) { return (x - 1) * (x - 1) + 1; }, {}};
  TestStatus status;
  double x1, y1, x2, y2, x3, y3;
  EXPECT_EQ(GridSearch(0, 2, 3, false, -1, Recorded, &recorder, x1, y1, x2, y2, x3, y3, &status,
                       true),
            0);
  // The objective at 0, 1 and 2, in the order of the scan.
  EXPECT_EQ(status.errors, (std::vector<double>{2, 1, 2}));
  status.stop = true;
  // The recorder still holds the first scan's calls. They are cleared so that the check below
  // shows that a stop set beforehand prevents even the first evaluation.
  recorder.calls.clear();
  EXPECT_EQ(GridSearch(0, 2, 3, false, -1, Recorded, &recorder, x1, y1, x2, y2, x3, y3, &status,
                       true),
            1);
  EXPECT_TRUE(recorder.calls.empty());
}

TEST(BrentMinimize, EdgeCasesAndReferenceMinima)
{
  Recorder parabola{[](double x) { return (x - 0.7) * (x - 0.7) + 1; }, {}};
  {
    SCOPED_TRACE("no iterations");
    double lo = 0, best = 0.5, hi = 2;
    // The last argument is the value already known at best, (0.5 - 0.7)^2 + 1 = 1.04. With no
    // iterations it must come back unchanged, without an evaluation.
    EXPECT_EQ(BrentMinimize(0, 0, 0, 1e-8, Recorded, &parabola, lo, best, hi, 1.04), 1.04);
    EXPECT_EQ(best, 0.5);
    EXPECT_TRUE(parabola.calls.empty());
  }
  {
    SCOPED_TRACE("target above the best value");
    double lo = 0, best = 0.5, hi = 2;
    // The target 2.0 is already met by 1.04, so nothing is evaluated.
    EXPECT_EQ(BrentMinimize(50, 2.0, 0, 1e-8, Recorded, &parabola, lo, best, hi, 1.04), 1.04);
    EXPECT_TRUE(parabola.calls.empty());
  }
  {
    SCOPED_TRACE("parabola");
    double lo = 0, best = 0.5, hi = 2;
    const double y = BrentMinimize(50, 0, 0, 1e-10, Recorded, &parabola, lo, best, hi, 1.04);
    // The first step is golden: 0.5 + 0.381966 * (2 - 0.5).
    ASSERT_FALSE(parabola.calls.empty());
    EXPECT_NEAR(parabola.calls[0], 0.5 + 0.381966 * 1.5, 1e-15);
    EXPECT_NEAR(best, 0.7, 1e-6);
    EXPECT_NEAR(y, 1.0, 1e-12);
  }
  {
    SCOPED_TRACE("negative value aborts");
    Recorder aborting{[](double x) { return x > 1 ? -1.0 : (x - 0.7) * (x - 0.7) + 1; }, {}};
    double lo = 0, best = 0.5, hi = 2;
    // The first golden step lands at about 1.073, where the objective is -1. The search then
    // returns its best value so far with the sign turned, which tells the caller of the abort, and
    // leaves best where it was.
    EXPECT_EQ(BrentMinimize(50, 0, 0, 1e-10, Recorded, &aborting, lo, best, hi, 1.04), -1.04);
    EXPECT_EQ(best, 0.5);
  }
  {
    SCOPED_TRACE("quartic against R and scipy");
    Recorder quartic{[](double x) { return std::pow(x, 4) - 3 * std::pow(x, 3) + 10; }, {}};
    // The value at 1 is 1 - 3 + 10 = 8, passed below as the known best. The derivative 4x^3 - 9x^2
    // is zero at x = 2.25, inside the bracket.
    double lo = 0, best = 1, hi = 4;
    const double y = BrentMinimize(200, 0, 0, 1e-10, Recorded, &quartic, lo, best, hi, 8.0);
    for (const ReferenceMinimum& reference : ReferenceMinima("quartic"))
    {
      EXPECT_NEAR(y, reference.value, 1e-8) << reference.tool;
      // The abscissa gets a looser tolerance than the value, because near a minimum the value
      // changes only with the square of the distance.
      EXPECT_NEAR(best, reference.x[0], 1e-4) << reference.tool;
    }
    EXPECT_NEAR(y, 1.45703125, 1e-12); // 2.25^4 - 3 * 2.25^3 + 10
  }
  {
    SCOPED_TRACE("logarithmic grid then Brent against R");
    Recorder bowl{[](double s) { return std::pow(std::log(s) - std::log(0.3), 2) + 1; }, {}};
    double x1, y1, x2, y2, x3, y3;
    // Must succeed before going on, as its bracket and middle value are what Brent's search starts
    // from.
    ASSERT_EQ(GridSearch(0.001, 10, 12, true, 0, Recorded, &bowl, x1, y1, x2, y2, x3, y3,
                         nullptr, false),
              0);
    // x2 goes in as the best grid point and comes back as the refined minimum.
    const double y = BrentMinimize(50, 0, 1e-12, 1e-10, Recorded, &bowl, x1, x2, x3, y2);
    const ReferenceMinimum reference = ReferenceMinima("logbowl").at(0);
    EXPECT_NEAR(y, reference.value, 1e-8);
    EXPECT_NEAR(x2, reference.x[0], 1e-4);
  }
}

namespace
{

double LineTestValue(int n, const Matrix& point, void* userData, MinimizerStatus*)
{
  // userData carries the address of a std::function, so each case can choose its own objective.
  // The point is a single row, whose stored elements can be read as a plain array.
  std::function<double(const double*)>* f = static_cast<std::function<double(const double*)>*>(userData);
  (void)n;
  return (*f)(point.Store());
}

} // namespace

TEST(LineMinimize, MovesAlongTheDirection)
{
  std::function<double(const double*)> bowl = [](const double* p) { return PowellTestValue(p); };
  std::function<double(const double*)> hill = [](const double* p) {
    return 1.0 / (1.0 + p[0] * p[0]); // falls for ever away from 0
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::function<double(const double*)> holes = [=](const double* p) {
    // Falls steadily from the start at 0.5 until the numbers end at 1.5, so the walk is drawn
    // straight into the NaN region.
    return p[0] > 1.5 ? nan : 5.0 - p[0];
  };
  const struct
  {
    const char* name;
    std::function<double(const double*)>* f;
    double dx, dy;
    double endX, endY;
  } cases[] = {
      // Along x from the origin to x = 2 (line tolerance 2e-4).
      {"bowl", &bowl, 1, 0, 2, 0},
      {"zero direction", &bowl, 0, 0, 0, 0},
  };
  for (const auto& one : cases)
  {
    SCOPED_TRACE(one.name);
    Matrix point(1, 2);
    point = 0.0;
    ColumnVector direction(2);
    direction(1) = one.dx;
    direction(2) = one.dy;
    double fret = -1;
    LineMinimize(point, direction, 2, fret, LineTestValue, one.f, nullptr);
    // The line tolerance is relative, so at x = 2 it allows 2e-4 * 2 = 4e-4.
    EXPECT_NEAR(point(1, 1), one.endX, 2e-4 * 2);
    EXPECT_NEAR(point(1, 2), one.endY, 1e-12);
    // On return the direction holds the displacement. The walk started at the origin, so this
    // equals the new point.
    EXPECT_NEAR(direction(1), point(1, 1), 1e-12) << "the step taken";
    const double at[2] = {point(1, 1), point(1, 2)};
    // Exact equality: fret must be the value at the very point returned, not at a nearby trial
    // point.
    EXPECT_EQ(fret, (*one.f)(at));
  }
  // Without a minimum along the line, or with values that are no numbers,
  // the walk ends instead of running on.
  for (auto* f : {&hill, &holes})
  {
    Matrix point(1, 1);
    point(1, 1) = 0.5;
    ColumnVector direction(1);
    direction(1) = 1.0;
    double fret = -1;
    LineMinimize(point, direction, 1, fret, LineTestValue, f, nullptr);
    // The start value is 0.8 for hill and 4.5 for holes; the walk must not report a higher one.
    const double start = 0.5;
    EXPECT_FALSE(fret > (*f)(&start));
  }
}
