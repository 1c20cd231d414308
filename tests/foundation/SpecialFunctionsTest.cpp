/*
 * Compares the special functions with tables of reference values, closed forms and known limits.
 * The table checks read a fixture into cases, then pair each of our functions with a reference
 * name, tolerances and an optional filter. The other tests need no fixture and cover what a table
 * shows poorly: infinities, arguments that are not numbers, range ends and exact agreement between
 * related functions. Tolerances follow the accuracy of each method, so a looser one marks a less
 * accurate range.
 */
#include "foundation/SpecialFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ReferenceValues.h"

namespace
{
const double Pi = 3.14159265358979323846;

double Arg(const ReferenceCase& c, size_t i) { return c.Argument(i); }
} // namespace

// The elliptic iterations stop at a relative change of 3e-8 and converge
// quadratically, so they agree with the quadratures to about 1e-12. The
// series of 1/Gamma carries 16-decimal coefficients that the powers of x
// magnify: about 2e-8 relative at x = 2, where every larger argument is
// reduced to, and about 3e-6 at -2.5; nothing reduces arguments below 0.
TEST(SpecialFunctions, MatchReferenceValues)
{
  std::vector<ReferenceCase> elliptic =
      ReadReferenceValues(std::string(KAVEX_FIXTURES) + "/elliptic.txt");
  // An unreadable fixture gives an empty list, so the test stops here with one clear failure
  // instead of one for each check.
  ASSERT_FALSE(elliptic.empty());
  // A reference value of 2 allows a difference of 1e-12 + 2e-10, well above the expected error.
  const double rel = 1e-10;
  // The complete integrals have no reference rows of their own: they are checked on the F and E
  // rows whose amplitude is Pi / 2. The filter compares exactly, so the fixture must write that
  // amplitude with enough digits to read back as the same double.
  std::vector<ReferenceCheck> ellipticChecks = {
      {"cel", "BulirschCel",
       [](const ReferenceCase& c)
       { return BulirschCel(Arg(c, 0), Arg(c, 1), Arg(c, 2), Arg(c, 3)); },
       1e-12, rel, nullptr},
      {"el2", "BulirschEl2",
       [](const ReferenceCase& c)
       { return BulirschEl2(Arg(c, 0), Arg(c, 1), Arg(c, 2), Arg(c, 3)); },
       1e-12, rel, nullptr},
      {"F", "EllipticF", [](const ReferenceCase& c) { return EllipticF(Arg(c, 0), Arg(c, 1)); },
       1e-12, rel, nullptr},
      {"E", "EllipticEIncomplete",
       [](const ReferenceCase& c) { return EllipticEIncomplete(Arg(c, 0), Arg(c, 1)); }, 1e-12, rel,
       nullptr},
      {"F", "EllipticK", [](const ReferenceCase& c) { return EllipticK(Arg(c, 0)); }, 1e-12, rel,
       [](const ReferenceCase& c) { return Arg(c, 1) == Pi / 2; }},
      {"E", "EllipticE", [](const ReferenceCase& c) { return EllipticE(Arg(c, 0)); }, 1e-12, rel,
       [](const ReferenceCase& c) { return Arg(c, 1) == Pi / 2; }},
  };
  RunReferenceChecks(elliptic, ellipticChecks);

  std::vector<ReferenceCase> distributions =
      ReadReferenceValues(std::string(KAVEX_FIXTURES) + "/distributions.txt");
  ASSERT_FALSE(distributions.empty());
  // With an absolute tolerance of 0 the allowed error shrinks with the value, which suits
  // reciprocals that become very small. The filters split the rows by sign because accuracy
  // differs, and neither takes an argument of 0.
  RunReferenceChecks(distributions,
                     {{"rgamma", "ReciprocalGamma above 0",
                       [](const ReferenceCase& c) { return ReciprocalGamma(Arg(c, 0)); }, 0.0, 3e-8,
                       [](const ReferenceCase& c) { return Arg(c, 0) > 0.0; }},
                      {"rgamma", "ReciprocalGamma below 0",
                       [](const ReferenceCase& c) { return ReciprocalGamma(Arg(c, 0)); }, 0.0, 5e-6,
                       [](const ReferenceCase& c) { return Arg(c, 0) < 0.0; }}});
}

TEST(SpecialFunctions, GammaKnownValues)
{
  EXPECT_NEAR(ReciprocalGamma(1.0), 1.0, 1e-15);
  // Gamma(5) is 4! = 24.
  EXPECT_NEAR(ReciprocalGamma(5.0), 1.0 / 24.0, 1e-9);
  EXPECT_NEAR(ReciprocalGamma(0.5), 1.0 / std::sqrt(Pi), 1e-15);
  EXPECT_EQ(ReciprocalGamma(0.0), 0.0);
  // Gamma has a pole at -2, so the reciprocal is 0 there, but the series reaches it only
  // approximately; at 0 the result is exact.
  EXPECT_NEAR(ReciprocalGamma(-2.0), 0.0, 1e-7);
  // Past the double range the result is 0, without walking the recurrence.
  EXPECT_EQ(ReciprocalGamma(1e300), 0.0);
  EXPECT_EQ(ReciprocalGamma(HUGE_VAL), 0.0);
  // 169! is about 4.3e304, so its reciprocal still fits in a double. The shortcut to 0 must not
  // start this early.
  EXPECT_GT(ReciprocalGamma(170.0), 0.0);
}

TEST(SpecialFunctions, ChebyshevMatchesCosineForm)
{
  // The cosine form holds only on [-1, 1], where acos is defined.
  for (unsigned n = 0; n <= 12; n++)
    for (double x : {-1.0, -0.7, -0.2, 0.0, 0.35, 0.9, 1.0})
      EXPECT_NEAR(ChebyshevT(n, x), std::cos(n * std::acos(x)), 1e-12) << n << " " << x;
  // Outside [-1, 1] by the closed form of T5.
  double x = 1.7;
  // The value is about 137, hence the wider absolute tolerance.
  EXPECT_NEAR(ChebyshevT(5, x), 16 * std::pow(x, 5) - 20 * std::pow(x, 3) + 5 * x, 1e-10);
}

TEST(SpecialFunctions, AssociatedLegendreClosedForms)
{
  // The closed forms for odd m carry a minus sign, so for l = m = 1 the value at x = 0 is -1. A
  // change of sign convention would fail these rows.
  struct
  {
    int l, m;
    double (*closed)(double);
  } forms[] = {
      {0, 0, [](double) { return 1.0; }},
      {2, 0, [](double x) { return (3 * x * x - 1) / 2; }},
      {4, 0, [](double x) { return (35 * std::pow(x, 4) - 30 * x * x + 3) / 8; }},
      {1, 1, [](double x) { return -std::sqrt(1 - x * x); }},
      {3, 1, [](double x) { return -1.5 * (5 * x * x - 1) * std::sqrt(1 - x * x); }},
      {2, 2, [](double x) { return 3 * (1 - x * x); }},
      {3, 2, [](double x) { return 15 * x * (1 - x * x); }},
      {3, 3, [](double x) { return -15 * std::pow(1 - x * x, 1.5); }},
      {0, 1, [](double) { return 1.0; }},
      {1, 3, [](double) { return 1.0; }},
  };
  for (const auto& form : forms)
    for (double x : {-0.9, -0.3, 0.0, 0.5, 0.8})
      EXPECT_NEAR(AssociatedLegendre(form.l, form.m, x), form.closed(x), 1e-12)
          << form.l << " " << form.m << " " << x;
}

TEST(SpecialFunctions, EllipticLimits)
{
  EXPECT_NEAR(EllipticK(0.0), Pi / 2, 1e-14);
  EXPECT_NEAR(EllipticE(0.0), Pi / 2, 1e-14);
  // At k = 1 the integrand of E is cos, whose integral from 0 to Pi / 2 is 1.
  EXPECT_NEAR(EllipticE(Pi / 2), 1.0, 1e-12);
  for (double alpha : {0.2, 0.8, 1.3})
  {
    // Exact equality is meant: at an amplitude of Pi / 2 the incomplete integral must give the
    // same double as the complete one. The next line expects this also for 2.0, which lies past Pi
    // / 2.
    EXPECT_EQ(EllipticF(alpha, Pi / 2), EllipticK(alpha));
    EXPECT_EQ(EllipticEIncomplete(alpha, 2.0), EllipticE(alpha));
  }
  // k = 1: K is infinite, and the incomplete integrals have closed forms.
  EXPECT_EQ(EllipticK(Pi / 2), HUGE_VAL);
  EXPECT_EQ(BulirschCel(0.0, 1.0, 1.0, 1.0), HUGE_VAL);
  for (double phi : {0.3, 1.0, 1.5})
  {
    EXPECT_NEAR(EllipticF(Pi / 2, phi), std::atanh(std::sin(phi)), 1e-10) << phi;
    EXPECT_NEAR(EllipticEIncomplete(Pi / 2, phi), std::sin(phi), 1e-10) << phi;
    // BulirschEl2 takes the tangent of the amplitude and the complementary modulus, so 0 as second
    // argument means k = 1.
    EXPECT_NEAR(BulirschEl2(std::tan(phi), 0.0, 1.0, 1.0), std::atanh(std::sin(phi)), 1e-10);
  }
  EXPECT_EQ(BulirschEl2(0.0, 0.5, 1.0, 1.0), 0.0);
  // Arguments that are not numbers end the iterations.
  EXPECT_TRUE(std::isnan(BulirschCel(NAN, 1.0, 1.0, 1.0)));
  EXPECT_TRUE(std::isnan(EllipticK(NAN)));
}

TEST(SpecialFunctions, NormalDensity)
{
  EXPECT_NEAR(NormalDensity(0.0, 0.0, 1.0), 0.3989422804014327, 1e-15);
  // The third argument is the standard deviation, not the variance: 3 lies (3 - 1) / 2 = 1
  // deviation from the mean, which gives exp(-0.5).
  EXPECT_NEAR(NormalDensity(3.0, 1.0, 2.0), std::exp(-0.5) / (2.0 * std::sqrt(2.0 * Pi)), 1e-15);
}

TEST(SpecialFunctions, AngleConversions)
{
  // Angles lie in [0, 2 Pi). For {1, -1e-300} adding 2 Pi to the tiny negative angle rounds to 2
  // Pi itself, which is out of range, so the result has to be 0.
  struct
  {
    double x, y, angle;
  } points[] = {{1, 0, 0},      {0, 1, Pi / 2},      {-1, 0, Pi},     {0, -1, 1.5 * Pi},
                {1, 1, Pi / 4}, {-1, -1, 1.25 * Pi}, {1, -1e-300, 0}, {2, -2, 1.75 * Pi}};
  for (const auto& p : points)
  {
    double angle = RectToPolarAngle(p.x, p.y);
    EXPECT_NEAR(angle, p.angle, 1e-15) << p.x << " " << p.y;
    EXPECT_GE(angle, 0.0);
    EXPECT_LT(angle, 2 * Pi);
    double radius = RectToPolarDistance(p.x, p.y);
    EXPECT_NEAR(PolarToRectX(angle, radius), p.x, 1e-15);
    EXPECT_NEAR(PolarToRectY(angle, radius), p.y, 1e-15);
  }
  EXPECT_EQ(RectToPolarDistance(3, -4), 5.0);

  // The conversion is Pi / 2 minus the angle, brought into one turn. For -7 Pi that is 7.5 Pi,
  // less three turns, 1.5 Pi.
  EXPECT_NEAR(CompassToPolarAngle(0.0), Pi / 2, 1e-15);
  EXPECT_NEAR(CompassToPolarAngle(Pi), 1.5 * Pi, 1e-15);
  EXPECT_NEAR(CompassToPolarAngle(Pi / 2), 0.0, 1e-15);
  EXPECT_NEAR(CompassToPolarAngle(-7.0 * Pi), 1.5 * Pi, 1e-12);
  // The conversion is its own inverse, so applying it twice returns the start.
  for (double angle : {0.0, 0.4, 2.0, 4.5, 6.2})
    EXPECT_NEAR(CompassToPolarAngle(CompassToPolarAngle(angle)), angle, 1e-14) << angle;

  // The arctangent of first over second, without regard to the quadrant: (1, -1) gives -Pi / 4,
  // where atan2 would give 3 Pi / 4. A zero divisor gives Pi / 2 with the sign of the first
  // argument, and 0 over 0 gives 0.
  EXPECT_EQ(ArcTanRatio(0.0, 0.0), 0.0);
  EXPECT_EQ(ArcTanRatio(0.0, -3.0), 0.0);
  EXPECT_EQ(ArcTanRatio(1.0, 0.0), Pi / 2);
  EXPECT_EQ(ArcTanRatio(-1.0, 0.0), -Pi / 2);
  EXPECT_NEAR(ArcTanRatio(1.0, -1.0), -Pi / 4, 1e-15);
}
