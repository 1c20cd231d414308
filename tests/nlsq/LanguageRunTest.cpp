// The run of a program: the covariance warning and the iteration lines of a
// minimization.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "nlsq/language/WeskoProgram.h"

using WESKOlib::WeskoProgram;

namespace
{
const char* const Line = "VARIABLES x, y;\nPARAMETERS a = 1, b = 1;\n";
const char* const LineData = "DATA;\n1 2\n2 4.1\n3 5.9\n4 8.2\n";
} // namespace

// A fit that stops without attempting the covariance (singular convergence,
// the iteration limit) has covariance status 0 and no warning: it said the
// finite-difference Hessian was indefinite. A covariance that failed still
// warns. Without a matrix the standard errors stay "not available".
TEST(LanguageRun, CovarianceWarningOnlyWhenTheCovarianceFailed)
{
  struct Case
  {
    const char* name;
    std::string program;
    int result;          // the stop reason, or 0 for any convergence (3 to 6)
    int covarianceStatus;
    const char* warning; // the warning block, or null for none
  } cases[] = {
      {"singular convergence", std::string(Line) + "FUNCTION y = a * b * x;\n" + LineData, 2, 0, nullptr},
      {"iteration limit",
       "VARIABLES x, y;\nPARAMETERS b1 = 500, b2 = 0.0001;\nITERATIONS 2;\n"
       "FUNCTION y = b1 * (1 - exp(-b2 * x));\n"
       "DATA;\n77.6 10.07\n114.9 14.73\n141.1 17.94\n190.8 23.93\n239.9 29.61\n289.0 35.18\n",
       -1, 0, nullptr},
      {"constraints", std::string(Line) + "CONSTRAIN a = -10, 10;\nFUNCTION y = a + b * x;\n" + LineData,
       0, -3,
       "\nWarning: Covariance matrix could not be computed because \n"
       "constraints were specified for parameters.\nTry removing constraints on parameters.\n\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    WeskoProgram program;
    ASSERT_TRUE(program.Compile(c.program, ".")) << program.Text();
    int result = program.Run();
    if (c.result == 0)
      EXPECT_TRUE(result >= 3 && result <= 6) << result;
    else
      EXPECT_EQ(result, c.result);
    EXPECT_EQ(program.CovarianceStatus(), c.covarianceStatus);
    const std::string& text = program.Text();
    if (c.warning == nullptr)
    {
      EXPECT_EQ(text.find("Warning: Covariance matrix"), std::string::npos) << text;
      EXPECT_NE(text.find("   not available        n/a      n/a\n"), std::string::npos) << text;
    }
    else
      EXPECT_NE(text.find(c.warning), std::string::npos) << text;
  }
}

// A minimization prints one line per iteration with |f| there; it printed
// none. At the start of Rosenbrock's valley, a = -1.2 and b = 1:
// 100 (1 - 1.44)^2 + (1 + 1.2)^2 = 19.36 + 4.84 = 24.2 (by hand).
TEST(LanguageRun, MinimizationPrintsEachIteration)
{
  WeskoProgram minimum;
  ASSERT_TRUE(minimum.Compile("PARAMETERS a = -1.2, b = 1;\nFUNCTION 100 * (b - a^2)^2 + (1 - a)^2;\n", "."))
      << minimum.Text();
  EXPECT_GE(minimum.Run(), 1);
  const std::string& text = minimum.Text();
  EXPECT_NE(text.find("\nBeginning computation...\n"
                      "  Iteration   0.  Absolute value of function =  2.42000E+01\n"
                      "  Iteration   1.  Absolute value of function = "),
            std::string::npos)
      << text;
  // The iterations follow one another, and the last is at the minimum 0.
  const std::string prefix = "  Iteration ";
  int expected = 0;
  double last = -1;
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1), ++expected)
  {
    int iteration = -1;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "  Iteration %d.  Absolute value of function =%lf", &iteration, &last), 2)
        << text.substr(at, 80);
    EXPECT_EQ(iteration, expected);
  }
  EXPECT_GE(expected, 2);
  EXPECT_GE(last, 0);
  EXPECT_LT(last, 1e-8);

  // A regression prints no iteration lines.
  WeskoProgram fit;
  ASSERT_TRUE(fit.Compile(std::string(Line) + "FUNCTION y = a + b * x;\n" + LineData, ".")) << fit.Text();
  EXPECT_GE(fit.Run(), 1);
  EXPECT_EQ(fit.Text().find("Iteration"), std::string::npos) << fit.Text();
}
