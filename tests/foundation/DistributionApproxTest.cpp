#include "foundation/DistributionApprox.h"

#include <gtest/gtest.h>

#include <string>

#include "ReferenceValues.h"

namespace
{
double Arg(const ReferenceCase& c, size_t i) { return c.Argument(i); }

// The t, chi-square and F approximations are normal approximations meant
// for moderate degrees of freedom; below 5 they are far off (the 1-df t
// quantile of 0.0005 comes out 27% low), so the table checks them from 5
// degrees of freedom on.
bool OneDfAtLeastFive(const ReferenceCase& c) { return Arg(c, 1) >= 5.0; }
bool TwoDfAtLeastFive(const ReferenceCase& c) { return Arg(c, 1) >= 5.0 && Arg(c, 2) >= 5.0; }
} // namespace

// Tolerances: the normal distribution function is good to 7.5e-8 and the
// normal quantile to 4.5e-4 (their published bounds). The others have no
// published bound; the figures below are the worst error over the table
// from 5 degrees of freedom on, rounded up: tail probabilities within 5e-3,
// t quantiles within 0.6%, chi-square and F quantiles within 1.5% (worst
// far in the tail at 5 degrees of freedom; from 10 on they are within 0.6%).
TEST(DistributionApprox, MatchReferenceValuesFromR)
{
  std::vector<ReferenceCase> cases =
      ReadReferenceValues(std::string(KAVEX_FIXTURES) + "/distributions.txt");
  ASSERT_FALSE(cases.empty());

  std::vector<ReferenceCheck> checks = {
      {"pnorm", "NormalCdfApprox",
       [](const ReferenceCase& c) { return NormalCdfApprox(Arg(c, 0)); }, 7.5e-8, 0.0, nullptr},
      {"qnorm_upper", "NormalQuantile",
       [](const ReferenceCase& c) { return NormalQuantile(Arg(c, 0)); }, 4.5e-4, 0.0, nullptr},
      {"pt", "StudentTTailApprox",
       [](const ReferenceCase& c) { return 1.0 - StudentTTailApprox(Arg(c, 0), Arg(c, 1)); }, 5e-3,
       0.0, OneDfAtLeastFive},
      {"qt", "StudentTQuantile",
       [](const ReferenceCase& c) { return StudentTQuantile(1.0 - Arg(c, 0), Arg(c, 1)); }, 0.0,
       6e-3, OneDfAtLeastFive},
      {"pchisq_upper", "ChiSquareTailApprox",
       [](const ReferenceCase& c) { return ChiSquareTailApprox(Arg(c, 0), Arg(c, 1)); }, 5e-3, 0.0,
       OneDfAtLeastFive},
      {"qchisq_upper", "ChiSquareQuantile",
       [](const ReferenceCase& c) { return ChiSquareQuantile(Arg(c, 0), Arg(c, 1)); }, 0.0, 1.5e-2,
       OneDfAtLeastFive},
      {"pf_upper", "FTailApprox",
       [](const ReferenceCase& c) { return FTailApprox(Arg(c, 0), Arg(c, 1), Arg(c, 2)); }, 5e-3,
       0.0, TwoDfAtLeastFive},
      {"qf_upper", "FQuantile",
       [](const ReferenceCase& c) { return FQuantile(Arg(c, 0), Arg(c, 1), Arg(c, 2)); }, 0.0,
       1.5e-2, TwoDfAtLeastFive},
  };
  RunReferenceChecks(cases, checks);
}

// Quantiles give the value whose upper tail is p: positive below one half.
TEST(DistributionApprox, QuantilesAreUpperTail)
{
  EXPECT_NEAR(NormalQuantile(0.025), 1.96, 4.5e-4);
  EXPECT_NEAR(NormalQuantile(0.975), -1.96, 4.5e-4);
  EXPECT_NEAR(NormalQuantile(0.5), 0.0, 4.5e-4);
  EXPECT_NEAR(StudentTQuantile(0.025, 10.0), 2.228, 1e-3);
  EXPECT_NEAR(StudentTQuantile(0.975, 10.0), -2.228, 1e-3);
  EXPECT_NEAR(ChiSquareQuantile(0.05, 10.0), 18.3, 0.05);
  EXPECT_NEAR(FQuantile(0.05, 5.0, 10.0), 3.33, 0.01);
  EXPECT_NEAR(NormalCdfApprox(0.0), 0.5, 1e-7);
  EXPECT_NEAR(NormalCdfApprox(1.96), 0.975, 1e-4);
  // Tails and quantiles invert each other.
  EXPECT_NEAR(StudentTTailApprox(StudentTQuantile(0.05, 30.0), 30.0), 0.05, 1e-3);
  EXPECT_NEAR(ChiSquareTailApprox(ChiSquareQuantile(0.05, 30.0), 30.0), 0.05, 1e-3);
  EXPECT_NEAR(FTailApprox(FQuantile(0.05, 8.0, 40.0), 8.0, 40.0), 0.05, 1e-3);
}

TEST(DistributionApprox, ProbabilitiesOutsideTheOpenIntervalAreClamped)
{
  EXPECT_EQ(NormalQuantile(0.0), NormalQuantile(0.0001));
  EXPECT_EQ(NormalQuantile(-3.0), NormalQuantile(0.0001));
  EXPECT_EQ(NormalQuantile(1.0), NormalQuantile(0.9999));
  EXPECT_NEAR(NormalQuantile(0.0), 3.72, 0.01);
  EXPECT_NEAR(NormalQuantile(1.0), -3.72, 0.01);
  EXPECT_EQ(StudentTQuantile(0.0, 12.0), StudentTQuantile(0.0001, 12.0));
  EXPECT_EQ(ChiSquareQuantile(2.0, 12.0), ChiSquareQuantile(0.9999, 12.0));
  EXPECT_EQ(FQuantile(0.0, 6.0, 12.0), FQuantile(0.0001, 6.0, 12.0));
  // Many degrees of freedom leave the normal quantile.
  EXPECT_NEAR(StudentTQuantile(0.01, 1e6), NormalQuantile(0.01), 1e-5);
}
