// The library's special functions against R and hand-computed values.
#include "nlsq/solver/WeskoRegression.h"

#include "nlsq/language/InverseNormal.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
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
    else if (name == "qnorm")
    {
      double p, value;
      fields >> p >> value;
      // Double precision, except that above 0.5 a double p fixes x only to
      // an ulp of p (2.2e-16) over the density phi(x): 3.4e-7 at 1 - 1e-10.
      double density = std::exp(-value * value / 2) / std::sqrt(2 * M_PI);
      double tolerance = std::fmax(1e-14 * std::fmax(1.0, std::fabs(value)),
                                   p > 0.5 ? 2.2e-16 / density : 0);
      EXPECT_NEAR(engine.InverseNormal(p), value, tolerance) << line;
    }
    else
      continue;
    checked++;
  }
  EXPECT_GT(checked, 50);
  // Every probability of the fixture lies inside (0, 1): nothing reported.
  EXPECT_EQ(engine.GetOutputText().GetLength(), 0);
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

// The inverse normal outside (0, 1) reports a domain error of "ndtri" and
// gives the extreme doubles; the math error names each code's kind.
TEST(SpecialFunctions, InverseNormalDomainErrorsAndMathErrorKinds)
{
  WeskoRegression engine;
  EXPECT_EQ(engine.InverseNormal(0.5), 0.0);
  EXPECT_EQ(engine.InverseNormal(0.0), -DBL_MAX);
  EXPECT_EQ(engine.InverseNormal(1.0), DBL_MAX);
  EXPECT_EQ(engine.InverseNormal(-0.25), -DBL_MAX);
  EXPECT_EQ(engine.InverseNormal(7.0), DBL_MAX);
  char* text = engine.CopyOutputText();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "\nndtri domain error\n\nndtri domain error\n\nndtri domain error\n"
                     "\nndtri domain error\n");
  std::free(text);

  struct Case
  {
    int code;
    const char* text;
  } cases[] = {
      {1, "\nf domain error\n"},      {2, "\nf singularity error\n"},
      {3, "\nf overflow error\n"},    {4, "\nf underflow error\n"},
      {5, "\nf total loss of precision error\n"},
      {0, "\nf unknown error\n"},     {6, "\nf unknown error\n"},
  };
  for (const Case& c : cases)
  {
    WeskoRegression reporter;
    reporter.MathError("f", c.code);
    char* message = reporter.CopyOutputText();
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, c.text) << c.code;
    std::free(message);
  }
}

// Horner's rule, by hand: 2^3 - 3 * 2^2 + 5 = 1 either way; 2 (-1.5)^2 +
// 0.5 (-1.5) - 1 = 4.5 - 0.75 - 1 = 2.75; the monic (-1.5)^2 + 0.5 (-1.5) - 1
// = 2.25 - 0.75 - 1 = 0.5; degree 0 gives the constant, or 1 when monic.
TEST(SpecialFunctions, PolynomialValues)
{
  const double full[] = {1, -3, 0, 5};
  const double monic[] = {-3, 0, 5};
  EXPECT_EQ(WESKOlib::PolynomialValue(2, full, 3), 1.0);
  EXPECT_EQ(WESKOlib::PolynomialValueMonic(2, monic, 3), 1.0);
  const double quadratic[] = {2, 0.5, -1};
  EXPECT_EQ(WESKOlib::PolynomialValue(-1.5, quadratic, 2), 2.75);
  EXPECT_EQ(WESKOlib::PolynomialValueMonic(-1.5, quadratic + 1, 2), 0.5);
  const double constant[] = {7};
  EXPECT_EQ(WESKOlib::PolynomialValue(3, constant, 0), 7.0);
  EXPECT_EQ(WESKOlib::PolynomialValueMonic(3, constant, 0), 1.0);
}
