// Axis scales: the worked examples and the edges of the tick choice.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "charts/imagelib/AxisTicks.h"

namespace
{

struct TickCase
{
  const char* name;
  double low, high;
  int length, spacing;
  bool integerSteps;
  double step, first, last;
  int count, tickSpacing, minor;
  double pixelsPerUnit;
};

// Each row worked by hand from the rule: N = floor(length / spacing),
// P = 10^floor(log10(range / N)), the first multiplier of 1, 2, 5, 10, ...
// whose N steps from floor(low / step) * step reach high - P / 100.
const TickCase Cases[] = {
    // N = 13, P = 0.01, multipliers 1, 2, 5 fall short, 10 reaches.
    {"unit range", 0, 1, 400, 30, false, 0.1, 0, 1, 10, 40, 5, 400},
    // N = 15, P = 1, steps 1, 2, 5 fall short of 87, 10 gives 9 ticks.
    {"integer steps to 87", 0, 87, 300, 20, true, 10, 0, 90, 9, 33, 5, 3.3},
    // N = 16, P = 0.1; step 1 from floor(-3.2) = -4: 12 ticks to 8.
    {"negative low", -3.2, 7.9, 500, 30, false, 1, -4, 8, 12, 41, 5, 41},
    // high becomes 6; N = 3, P = 0.1: step 0.5 from 5 reaches 6.5.
    {"equal ends", 5, 5, 100, 30, false, 0.5, 5, 6, 2, 50, 5, 100},
    // high below low is treated as low + 1, like equal ends.
    {"high below low", 5, 2, 100, 30, false, 0.5, 5, 6, 2, 50, 5, 100},
    // N = 20, P = 0.1 raised to 1 by integer steps.
    {"integer steps never below 1", 0, 3, 400, 20, true, 1, 0, 3, 3, 133, 5, 133},
    // N = 10, P = 100000; step 100000 reaches 1,000,000 in 10 ticks.
    {"a million over 200 pixels", 0, 1e6, 200, 20, false, 1e5, 0, 1e6, 10, 20, 5, 0.0002},
    // N = 10, P = 0.01; 2 x 0.01 reaches 0.19 in 10 steps; minor halves.
    {"multiplier 2", 0, 0.19, 200, 20, false, 0.02, 0, 0.2, 10, 20, 2, 1000},
    // all negative: the axis ends at the first tick at or above -1.
    {"all negative", -9.5, -1.2, 200, 20, false, 1, -10, -1, 9, 22, 5, 22},
};

TEST(AxisTicksTest, WorkedExamplesAndEdges)
{
  for (const TickCase& c : Cases)
  {
    SCOPED_TRACE(c.name);
    AxisTicks t;
    ASSERT_TRUE(ComputeAxisTicks(c.low, c.high, c.length, c.spacing, c.integerSteps, &t));
    EXPECT_NEAR(t.step, c.step, c.step * 1e-12);
    EXPECT_NEAR(t.first, c.first, 1e-9 * std::max(1.0, std::fabs(c.first)));
    EXPECT_NEAR(t.last, c.last, 1e-9 * std::max(1.0, std::fabs(c.last)));
    EXPECT_EQ(t.count, c.count);
    EXPECT_EQ(t.spacing, c.tickSpacing);
    EXPECT_EQ(t.minorCount, c.minor);
    EXPECT_NEAR(t.pixelsPerUnit, c.pixelsPerUnit, c.pixelsPerUnit * 1e-12);
  }
}

// A value axis whose highest value lies on its last tick (less than a
// pixel below it) goes on to the next tick of the same step; worked by
// hand as above, then one tick more over the same length.
TEST(AxisTicksTest, AValueAxisEndsAboveItsHighestValue)
{
  const TickCase cases[] = {
      // A lift of 1.5: N = 7, P = 0.1, step 0.5 reaches 1.5 in 3 ticks; one
      // more: 4 ticks to 2, 237 / 4 = 59 pixels apart, 59 / 0.5 per unit.
      {"lift ending on a tick", 0, 1.5, 237, 30, false, 0.5, 0, 2, 4, 59, 5, 118},
      // 1.47 ends 0.03 x 158 = 4.7 pixels below the tick at 1.5: as it is.
      {"room already", 0, 1.47, 237, 30, false, 0.5, 0, 1.5, 3, 79, 5, 158},
      // 1.499 ends 0.16 pixels below 1.5: on it, so on to 2.
      {"within a pixel of the tick", 0, 1.499, 237, 30, false, 0.5, 0, 2, 4, 59, 5, 118},
      // N = 2: step 0.5 reaches 1 in 2 ticks; the third stands 60 / 3 = 20
      // pixels apart, closer than the 30 asked, rather than a step of 1.
      {"one tick more than the spacing allows", 0, 1, 60, 30, false, 0.5, 0, 1.5, 3, 20, 5, 40},
      // A ROC curve over 160 pixels at 39: N = 4, P = 0.1, step 0.5 reaches
      // 1 in 2 ticks; a third (to 1.5) would be a third of the axis, more
      // than a quarter, so the step of 0.2: 1 lies on its fifth tick, the
      // sixth ends at 1.2, 160 / 6 = 26 pixels apart (at least 39 / 2),
      // halves of 0.2 as minor ticks, 26 / 0.2 = 130 pixels per unit.
      {"ROC to 1.2, not 1.5", 0, 1, 160, 39, false, 0.2, 0, 1.2, 6, 26, 2, 130},
      // A gain chart of percentages, the same scale times 100: step 50 would
      // run to 150; step 20 ends at 120, 26 / 20 = 1.3 pixels per unit.
      {"gain to 120, not 150", 0, 100, 160, 39, false, 20, 0, 120, 6, 26, 2, 1.3},
      // A fifth tick of step 2 over 0 to 8 (N = 4, P = 1) would be a fifth
      // of the axis: kept, 160 / 5 = 32 pixels, 16 per unit.
      {"a fifth of the axis stays", 0, 8, 160, 39, false, 2, 0, 10, 5, 32, 2, 16},
      // Integer steps, 0 to 2 over 100 at 30: N = 3, P = 1, step 1 reaches
      // 2 in 2 ticks; the third is a third of the axis, but a step of 0.5
      // is refused: 0 to 3, 33 pixels, 33 per unit.
      {"no step below 1 with integer steps", 0, 2, 100, 30, true, 1, 0, 3, 3, 33, 5, 33},
      // 0 to 1 over 100 at 39 (N = 2): step 0.5, to 1.5; step 0.2 would need
      // 6 ticks of 16 pixels, closer than 39 / 2, so 1.5 stays (33 pixels).
      {"finer ticks too close", 0, 1, 100, 39, false, 0.5, 0, 1.5, 3, 33, 5, 66},
  };
  for (const TickCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    AxisTicks t;
    ASSERT_TRUE(ComputeValueAxisTicks(c.low, c.high, c.length, c.spacing, c.integerSteps, &t));
    EXPECT_NEAR(t.step, c.step, c.step * 1e-12);
    EXPECT_NEAR(t.first, c.first, 1e-9);
    EXPECT_NEAR(t.last, c.last, 1e-9);
    EXPECT_EQ(t.count, c.count);
    EXPECT_EQ(t.spacing, c.tickSpacing);
    EXPECT_EQ(t.minorCount, c.minor);
    EXPECT_NEAR(t.pixelsPerUnit, c.pixelsPerUnit, c.pixelsPerUnit * 1e-12);
  }
  AxisTicks untouched;
  untouched.count = 7;
  EXPECT_FALSE(ComputeValueAxisTicks(0, 1, 10, 30, false, &untouched));
  EXPECT_EQ(untouched.count, 7);
}

TEST(AxisTicksTest, RefusesWithoutTouchingTheOutputs)
{
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct
  {
    const char* name;
    double low, high;
    int length, spacing;
  } cases[] = {
      {"shorter than one spacing", 0, 1, 19, 20},
      {"no pixels", 0, 1, 0, 20},
      {"NaN low", nan, 1, 400, 20},
      {"NaN high", 0, nan, 400, 20},
      {"infinite high", 0, inf, 400, 20},
      {"infinite low", -inf, 0, 400, 20},
      {"range beyond double", -1.7e308, 1.7e308, 400, 20},
      {"zero spacing", 0, 1, 400, 0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    AxisTicks t;
    t.first = 123;
    t.count = 77;
    EXPECT_FALSE(ComputeAxisTicks(c.low, c.high, c.length, c.spacing, false, &t));
    EXPECT_EQ(t.first, 123);
    EXPECT_EQ(t.count, 77);
  }
}

TEST(AxisTicksTest, NeverMoreThanAHundredTicks)
{
  // N = 100000 and P = 10: step 10 would need 100000 ticks to reach 1e6;
  // the search stops at 100, so the axis ends at 1000, 1000 pixels apart.
  AxisTicks t;
  ASSERT_TRUE(ComputeAxisTicks(0, 1e6, 100000, 1, false, &t));
  EXPECT_EQ(t.count, 100);
  EXPECT_EQ(t.step, 10);
  EXPECT_EQ(t.last, 1000);
  EXPECT_EQ(t.spacing, 1000);
}

} // namespace
