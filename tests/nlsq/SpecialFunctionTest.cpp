// The library's special functions against R and hand-computed values.
#include "nlsq/solver/WeskoRegression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

TEST(SpecialFunctions, MatchRReferenceValues)
{
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/special_functions.txt");
  ASSERT_TRUE(in.good());
  WeskoRegression engine;
  std::string line;
  int checked = 0;
  while (std::getline(in, line))
  {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    if (name == "pgamma")
    {
      double a, x, value;
      fields >> a >> x >> value;
      // The library's series and fraction stop at 1e-15.
      EXPECT_NEAR(engine.IncompleteGammaIgam(a, x), value, 1e-13) << line;
      EXPECT_NEAR(engine.IncompleteGammaIgamc(a, x), 1.0 - value, 1e-13) << line;
      // gammp carries the foundation's 3e-7 tolerance.
      EXPECT_NEAR(engine.gammp(a, x), value, 1e-6) << line;
    }
    else if (name == "lgamma")
    {
      double x, value;
      fields >> x >> value;
      int sign = 0;
      EXPECT_NEAR(WESKOlib::LogGammaSigned(x, &sign), value, 1e-12 * std::fmax(1.0, std::fabs(value)))
          << line;
      // Gamma is negative on (-1, 0), (-3, -2), ... .
      int expectedSign = (x > 0 || static_cast<long long>(std::floor(x)) % 2 == 0) ? 1 : -1;
      EXPECT_EQ(sign, expectedSign) << line;
    }
    else if (name == "qt")
    {
      double p, df, value;
      fields >> p >> df >> value;
      // Bisection to a bracket of 1e-4.
      EXPECT_NEAR(WeskoRegression::TQuantile(p, df), value, 1e-4) << line;
    }
    else if (name == "pnorm")
    {
      double x, value;
      fields >> x >> value;
      EXPECT_NEAR(engine.NormalDistribution(x), value, 1e-6) << line;
      EXPECT_NEAR(engine.ErrorFunction(x / std::sqrt(2.0)), 2.0 * value - 1.0, 2e-6) << line;
    }
    else
      continue;
    checked++;
  }
  EXPECT_GT(checked, 30);
}

TEST(SpecialFunctions, HandComputedEdges)
{
  WeskoRegression engine;
  int sign = 0;
  // ln sqrt(pi), ln(2 sqrt(pi)) with sign -1, ln 12! by Stirling's branch.
  EXPECT_NEAR(WESKOlib::LogGammaSigned(0.5, &sign), 0.5723649429247001, 1e-13);
  EXPECT_EQ(sign, 1);
  EXPECT_NEAR(WESKOlib::LogGammaSigned(-0.5, &sign), 1.2655121234846454, 1e-13);
  EXPECT_EQ(sign, -1);
  EXPECT_NEAR(WESKOlib::LogGammaSigned(13.0, &sign), std::log(479001600.0), 1e-12);
  // Poles give HUGE_VAL with sign 1.
  for (double pole : {0.0, -1.0, -4.0, -40.0})
  {
    EXPECT_EQ(WESKOlib::LogGammaSigned(pole, &sign), HUGE_VAL) << pole;
    EXPECT_EQ(sign, 1) << pole;
  }
  EXPECT_NEAR(engine.IncompleteGammaIgam(1.0, 2.5), 1.0 - std::exp(-2.5), 1e-15);
  EXPECT_EQ(engine.IncompleteGammaIgam(2.0, 0.0), 0.0);
  EXPECT_EQ(engine.IncompleteGammaIgamc(2.0, 0.0), 1.0);
  EXPECT_NEAR(WESKOlib::GammaDensity(1.7, 1.0, 0.0, 1.0), std::exp(-1.7), 1e-7);
  EXPECT_NEAR(WeskoRegression::TQuantile(0.975, 10), 2.228, 1e-3);
  // An invalid argument is reported as a run-time error, the result is 0.
  EXPECT_EQ(engine.gammp(-1.0, 2.0), 0.0);
  char* text = engine.CopyOutputText();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Error: Invalid argument to gammp\n\n");
  free(text);
}
