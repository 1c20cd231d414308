#include "foundation/Distributions.h"
#include "foundation/StudentTDistribution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "ReferenceValues.h"

namespace
{
double Arg(const ReferenceCase& c, size_t i) { return c.Argument(i); }
} // namespace

// The continued fractions and series stop when a step changes the value by
// less than 3e-7 of it, so values agree with R to about 1e-6 relative; the
// absolute floor covers results formed as 1 - (value near 1), which keep
// only absolute accuracy (for example Phi(-8) through erf). The t quantile
// stops bisecting at a bracket of 0.0001; the normal critical value bisects
// to 1e-10 but its Phi is good to about 3e-9, which leaves ~1e-7 in z.
// gammln is Lanczos' approximation with an error below 2e-10.
TEST(Distributions, MatchReferenceValuesFromR)
{
  std::vector<ReferenceCase> cases =
      ReadReferenceValues(std::string(KAVEX_FIXTURES) + "/distributions.txt");
  ASSERT_FALSE(cases.empty());

  const double rel = 1e-6;
  const double floor = 1e-10;
  std::vector<ReferenceCheck> checks = {
      {"pbeta", "IncompleteBeta",
       [](const ReferenceCase& c) { return IncompleteBeta(Arg(c, 1), Arg(c, 2), Arg(c, 0)); },
       floor, rel, nullptr},
      {"pgamma", "gammp", [](const ReferenceCase& c) { return gammp(Arg(c, 1), Arg(c, 0)); }, floor,
       rel, nullptr},
      {"pgamma_upper", "gammq", [](const ReferenceCase& c) { return gammq(Arg(c, 1), Arg(c, 0)); },
       floor, rel, nullptr},
      {"pt", "StudentTCdf",
       [](const ReferenceCase& c) { return StudentTCdf(Arg(c, 0), Arg(c, 1)); }, floor, rel,
       nullptr},
      {"pt", "StudentTCdf of -t",
       [](const ReferenceCase& c) { return StudentTCdf(-Arg(c, 0), Arg(c, 1)); }, floor, rel,
       nullptr},
      {"qt", "StudentTQuantileBisect",
       [](const ReferenceCase& c) { return StudentTQuantileBisect(Arg(c, 0), Arg(c, 1)); }, 6e-5,
       rel, nullptr},
      {"pf_upper", "FDistributionTail",
       [](const ReferenceCase& c) { return FDistributionTail(Arg(c, 0), Arg(c, 1), Arg(c, 2)); },
       floor, rel, nullptr},
      {"pchisq", "ChiSquareCdf",
       [](const ReferenceCase& c) { return ChiSquareCdf(Arg(c, 0), Arg(c, 1)); }, floor, rel,
       nullptr},
      {"pchisq_upper", "ChiSquareTail",
       [](const ReferenceCase& c) { return ChiSquareTail(Arg(c, 0), Arg(c, 1)); }, floor, rel,
       nullptr},
      {"pnorm", "NormalCdf", [](const ReferenceCase& c) { return NormalCdf(Arg(c, 0)); }, floor,
       rel, nullptr},
      {"erf", "ErrorFunction", [](const ReferenceCase& c) { return ErrorFunction(Arg(c, 0)); },
       floor, rel, nullptr},
      {"erfc", "ErrorFunctionComplement",
       [](const ReferenceCase& c) { return ErrorFunctionComplement(Arg(c, 0)); }, floor, rel,
       nullptr},
      {"qnorm_twosided", "NormalCriticalValue",
       [](const ReferenceCase& c) { return NormalCriticalValue(Arg(c, 0)); }, 3e-7, 0.0, nullptr},
      {"lgamma", "gammln", [](const ReferenceCase& c) { return gammln(Arg(c, 0)); }, 2.5e-10, 1e-14,
       nullptr},
  };
  RunReferenceChecks(cases, checks);
}

TEST(Distributions, SymmetryAndKnownPoints)
{
  for (double df : {1.0, 4.0, 10.0})
    EXPECT_DOUBLE_EQ(StudentTCdf(0.0, df), 0.5);
  EXPECT_DOUBLE_EQ(StudentTCdf(-2.0, 10.0), StudentTCdf(2.0, 10.0));
  EXPECT_NEAR(StudentTQuantileBisect(0.975, 10.0), 2.228139, 1e-4);
  EXPECT_NEAR(ChiSquareTail(3.841, 1.0), 0.05, 1e-4);
  for (double df : {1.0, 3.0, 12.0, 60.0})
    EXPECT_NEAR(FDistributionTail(1.0, df, df), 0.5, 1e-6);
  for (double x : {0.1, 1.0, 2.0, 5.0, 30.0})
    EXPECT_NEAR(gammp(1.0, x), 1.0 - std::exp(-x), 1e-7) << x;
  EXPECT_NEAR(NormalCriticalValue(0.95), 1.959964, 1e-6);
  EXPECT_NEAR(NormalCriticalValue(0.99), 2.575829, 1e-6);
  // P(a, x) + Q(a, x) = 1 on both sides of the series/fraction switch at
  // x = a + 1.
  for (double a : {0.5, 3.0, 40.0})
    for (double x : {0.5 * a, a + 0.999, a + 1.0, 2.0 * a + 1.0})
      EXPECT_NEAR(gammp(a, x) + gammq(a, x), 1.0, 1e-12) << a << " " << x;
}

// Every tail must be large enough for the t quantile search to reach it;
// for small degrees of freedom it widens by 20 at a time instead of 3.
TEST(Distributions, StudentTQuantileBisectInvertsTheCdf)
{
  for (double df : {1.0, 2.0, 3.0, 4.0, 5.0, 8.0, 200.0})
    for (double p : {0.55, 0.8, 0.975, 0.9999})
    {
      double t = StudentTQuantileBisect(p, df);
      double lo = StudentTCdf(t - 1e-4, df);
      double hi = StudentTCdf(t + 1e-4, df);
      EXPECT_LE(lo, p) << df << " " << p;
      EXPECT_GE(hi, p) << df << " " << p;
    }
  // Below one half no positive t fits: the search walks to 0.
  EXPECT_NEAR(StudentTQuantileBisect(0.3, 10.0), 0.0, 1e-4);
}

TEST(Distributions, InvalidArgumentsGiveFallbacksAndErrorTexts)
{
  EXPECT_EQ(IncompleteBeta(2.0, 3.0, 1.5), -1.0);
  EXPECT_EQ(IncompleteBeta(2.0, 3.0, -0.1), -1.0);
  EXPECT_EQ(IncompleteBeta(2.0, 3.0, 0.0), 0.0);
  EXPECT_EQ(IncompleteBeta(2.0, 3.0, 1.0), 1.0);

  struct
  {
    double (*function)(double, double);
    double a, x;
    const char* text;
  } invalid[] = {
      {gammp, 0.0, 1.0, "Error: Invalid argument to gammp\n"},
      {gammp, 1.0, -1.0, "Error: Invalid argument to gammp\n"},
      {gammq, -2.0, 1.0, "Error: Invalid argument to gammq\n"},
      {gammq, 1.0, -0.5, "Error: Invalid argument to gammq\n"},
  };
  for (const auto& c : invalid)
  {
    ClearMathError();
    EXPECT_EQ(c.function(c.a, c.x), 0.0);
    EXPECT_STREQ(GetLastMathError(), c.text);
  }

  double p = 1.0;
  double lnGamma = 0.0;
  ClearMathError();
  gser(&p, 2.0, -1.0, &lnGamma);
  EXPECT_EQ(p, 0.0);
  EXPECT_STREQ(GetLastMathError(), "Error: x is negative in gser: -1\n");

  EXPECT_EQ(NormalCriticalValue(1.0), 10.0);
  EXPECT_EQ(NormalCriticalValue(1.5), 10.0);
  EXPECT_EQ(NormalCriticalValue(0.0), 0.0);
  EXPECT_EQ(NormalCriticalValue(-0.2), 0.0);

  // A valid call leaves no text behind.
  ClearMathError();
  gammp(2.0, 3.0);
  EXPECT_STREQ(GetLastMathError(), "");
}

// With a very large shape neither the series nor the fraction settles in
// 400 terms; the result is then the last approximation, still a
// probability, and the error text says which routine gave up.
TEST(Distributions, NonConvergenceKeepsLastApproximation)
{
  ClearMathError();
  double p = gammp(1e6, 0.999e6);
  EXPECT_STREQ(GetLastMathError(), "Error: a too large or itmax too small in routine gser\n");
  EXPECT_GE(p, 0.0);
  EXPECT_LE(p, 1.0);

  ClearMathError();
  double q = gammq(1e6, 1e6 + 2.0);
  EXPECT_STREQ(GetLastMathError(), "Error: a too large, itmax too small in gcf\n");
  EXPECT_GE(q, 0.0);
  EXPECT_LE(q, 1.0);
}

TEST(Distributions, ComposedErrorTextStaysInItsBuffer)
{
  std::string longText(1000, 'x');
  ComposeMathError("%s", longText.c_str());
  const char* text = GetLastMathError();
  EXPECT_EQ(std::strncmp(text, "Error: xxx", 10), 0);
  EXPECT_LT(std::strlen(text), 300u);
}

// The exact t functions against R's qt and pt over small to very large
// degrees of freedom and tail probabilities from 1e-12 to 1 - 1e-8
// (fixtures/student_t_quantile.R).
TEST(Distributions, ExactStudentTMatchesR)
{
  std::vector<ReferenceCase> cases =
      ReadReferenceValues(std::string(KAVEX_FIXTURES) + "/student_t_quantile.txt");
  ASSERT_GT(cases.size(), 300u);
  std::vector<ReferenceCheck> checks = {
      {"qt", "StudentTQuantileExact",
       [](const ReferenceCase& c) { return StudentTQuantileExact(Arg(c, 0), Arg(c, 1)); }, 1e-12,
       1e-10, nullptr},
      {"pt_upper", "StudentTUpperTail",
       [](const ReferenceCase& c) { return StudentTUpperTail(Arg(c, 0), Arg(c, 1)); }, 1e-300,
       1e-10, nullptr},
  };
  RunReferenceChecks(cases, checks);
  EXPECT_EQ(StudentTQuantileExact(0.5, 3.0), 0.0);
  EXPECT_TRUE(std::isinf(StudentTQuantileExact(1.0, 3.0)));
  EXPECT_TRUE(std::isnan(StudentTQuantileExact(0.9, 0.0)));
  EXPECT_TRUE(std::isnan(StudentTQuantileExact(1.5, 3.0)));
}
