// The modelling language's built-in functions: values against SciPy, the
// checks and their messages at run time and when folded, and the functions
// that use the program's own state (INTEGRAL, ARRAYSIZE, RETURN, PRINTF,
// RANDOM and the data statistics of an input variable).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "nlsq/language/LanguageFunctions.h"
#include "nlsq/language/WeskoProgram.h"

using namespace WESKOlib;

namespace
{
// Splits "NAME(a, b)" into the function's code and its numeric arguments.
int ParseCall(const std::string& call, double* a, int* n)
{
  size_t open = call.find('(');
  const WeskoFunctionEntry* entry = FindFunction(call.substr(0, open));
  EXPECT_NE(entry, nullptr) << call;
  *n = 0;
  const char* p = call.c_str() + open + 1;
  while (*p && *p != ')')
  {
    char* end;
    a[(*n)++] = std::strtod(p, &end);
    p = end;
    while (*p == ',' || *p == ' ')
      p++;
  }
  return entry ? entry->code : -1;
}

// A program that sets the work variable r with statement, for input x = 1
// and y = 2 (a second row x = 3, y = 4), and predicts a + r with a = 1.
std::string Program(const std::string& statement)
{
  return "VARIABLES x, y;\nPARAMETERS a = 1;\nDOUBLE r, t, m[2, 3, 4];\n" + statement +
         "\nFUNCTION y = a + r;\nDATA;\n1 2\n3 4\n";
}
} // namespace

// Reference values: scipy.special / scipy.stats 1.10 (Debian python3-scipy),
// printed with %.17g; the expressions are listed beside each call.
TEST(LanguageFunctions, ValuesAgreeWithSciPy)
{
  struct Case
  {
    const char* call;
    double expected;
    double tolerance; // relative
  } cases[] = {
      // The gamma family rests on the 26-term reciprocal gamma series, good
      // to about 3e-8 above 0 and 5e-6 below.
      {"GAMMA(4.5)", 11.63172839656745, 3e-8},             // special.gamma
      {"GAMMA(-2.5)", -0.9453087204829419, 5e-6},
      {"GAMMAI(0.5)", 0.56418958354775628, 1e-12},         // special.rgamma
      {"FAC(5)", 120, 3e-8},
      {"FAC(0.5)", 0.88622692545275794, 3e-8},             // special.gamma(1.5)
      {"J0(2.5)", -0.048383776468198039, 1e-12},
      {"J1(2.5)", 0.49709410246427399, 1e-12},
      {"JN(3, 2.5)", 0.21660039103911358, 1e-12},          // special.jv
      {"Y0(2.5)", 0.49807035961523199, 1e-12},
      {"Y1(2.5)", 0.14591813796678577, 1e-12},
      {"YN(2, 2.5)", -0.38133584924180342, 1e-12},
      {"T(3, 0.3)", -0.79200000000000004, 1e-12},          // special.eval_chebyt
      {"CHEBY(2.99999999, 0.5)", -1, 1e-12},               // order 3 with the allowance
      {"EI1(0.5, 0.7)", 0.71247020422280305, 1e-9},        // ellipkinc(0.7, sin(0.5)**2)
      {"EI2(0.5, 0.7)", 0.68790741689539048, 1e-9},        // ellipeinc
      {"EIC1(0.5)", 1.6749939160926131, 1e-9},             // ellipk(sin(0.5)**2)
      {"EIC2(0.5)", 1.4762174872846667, 1e-9},             // ellipe
      {"BETAI(0.3, 2, 3)", 0.3483, 1e-6},                  // betainc(2, 3, 0.3)
      {"PAREA(1.2)", 0.88493032977829178, 1e-6},           // stats.norm.cdf
      {"PAREA(-0.7)", 0.24196365222307303, 1e-6},
      {"NPD(1, 0.5, 2)", 0.19333405840142465, 1e-12},      // stats.norm.pdf(1, 0.5, 2)
      {"RTOPA(1, -1)", 5.497787143782138, 1e-12},          // 7 pi / 4
      {"RTOPD(3, 4)", 5, 1e-12},
      {"PTORX(1.0471975511965976, 2)", 1.0000000000000002, 1e-12},
      {"PTORY(1.0471975511965976, 2)", 1.7320508075688772, 1e-12},
      {"PTOC(0.5)", 1.0707963267948966, 1e-12},            // pi/2 - 0.5
      {"CTOP(3)", 4.8539816339744828, 1e-12},              // pi/2 - 3 + 2 pi
      {"GAMMP(2.5, 1.5)", 0.30001416412137238, 1e-6},      // special.gammainc
      {"GAMMAPDF(3, 2, 1, 1.5)", 0.23430856721397933, 3e-8}, // stats.gamma.pdf(3, 2, loc=1, scale=1.5)
      {"INCOMPLETEGAMMA(2.5, 1.5)", 0.30001416412137238, 1e-13},
      {"INCOMPLETEGAMMA(3, 7)", 0.97036383611947818, 1e-13},
      {"ASINH(0.3)", 0.29567304756342244, 1e-15},          // numpy.arcsinh: the series
      {"ASINH(-5)", -2.3124383412727525, 1e-15},           // the logarithm
      {"ASINH(1e-9)", 1.0000000000000001e-09, 1e-15},
      {"ACOSH(2)", 1.3169578969248168, 1e-15},
      {"ATANH(0.25)", 0.25541281188299536, 1e-15},         // the series
      {"ATANH(-0.45)", -0.48470027859405174, 1e-15},
      {"ATANH(0.75)", 0.97295507452765662, 1e-15},         // the logarithm
      {"ACOSD(0.5)", 60, 1e-14},
      {"ASIND(0.5)", 30, 1e-14},
      {"ATAND(1)", 45, 1e-14},
      {"COSD(60)", 0.5, 1e-14},
      {"SIND(30)", 0.5, 1e-14},
      {"TAND(45)", 1, 1e-14},
      {"COTD(45)", 1, 1e-14},
      {"HAVD(90)", 0.5, 1e-14},
      {"SECD(60)", 2, 1e-14},
      {"CSCD(30)", 2, 1e-14},
      {"GAMMALN(7.5)", 7.5343642367587336, 1e-9},          // special.gammaln
  };
  for (const Case& c : cases)
  {
    double a[8];
    int n;
    int code = ParseCall(c.call, a, &n);
    std::string error;
    double value = ComputeFunction(code, a, n, &error);
    EXPECT_EQ(error, "") << c.call;
    EXPECT_NEAR(value, c.expected, c.tolerance * std::fabs(c.expected)) << c.call;
  }
}

// Run-time checks end the pass as a bad step with their message; folded
// with constant arguments, some say it in the compiler's words.
TEST(LanguageFunctions, ChecksAtRunTimeAndWhenFolded)
{
  struct Case
  {
    const char* statement; // x = 1 at run time
    const char* message;
    bool compileError;     // the call is folded and the program refused
  } cases[] = {
      {"r = gamma(-5*x);", "Error: Gamma function argument out of range: -5", false},
      {"r = gamma(0*x);", "Error: Gamma function is infinite", false},
      {"r = fac(200*x);", "Error: Factorial function argument out of range: 200", false},
      {"r = fac(200);", "Error: Invalid argument to factorial function", true},
      {"r = fac(-2);", "Error: Invalid argument to inverse gamma function", true},
      {"r = y1(-x);", "Error: Argument to Y1 function is negative or zero: -1", false},
      {"r = yn(2, 0);", "Error: Argument to Bessel function is negative or zero", true},
      {"r = t(-2*x, 0.5);", "Error: Arg 1 (order) negative for Chebyshev function: -1", false},
      {"r = betai(2*x, 1, 1);", "Error: Invalid x value for BETAI function: 2", false},
      {"r = betai(0.5, 0, 1);", "Error: Invalid a argument for BETAI function", true},
      {"r = gammp(-x, 1);", "Error: Invalid arguments for gammp function", false},
      {"r = gammapdf(x, 2, 3, 1);", "Error: GammaPDF arg1 (1) < arg3 (3)", false},
      {"r = tan(1.5707963267948966*x);", "Error: TAN function argument = 90 degrees", false},
      {"r = cot(1.5707963267948966*x) + cot(0*x);", "", false}, // both 0
      {"r = log(0);", "Error: Attempt to take log of negative or zero value", true},
      {"r = log10(-1);", "Error: Attempt to take log10 of negative or zero value", true},
      {"r = log2(0);", "Error: Attempt to take log of negative or zero number", true},
      {"r = ei1d(1, 2);", "Error: Unknown function", true},
      {"r = ctopd(x);", "Error: Unknown function", false},
      {"r = max(x);", "Error: MAX function must have 2 arguments", true},
      {"r = random(1);", "Error: RANDOM function must have 0 arguments", true},
      {"r = sin(\"a\");", "Error: Invalid argument to function", true},
      {"r = integral(t, 0, 1);", "Error: Integral function requires 4 or 5 arguments", true},
      {"r = integral(x, 0, 1, x);", "Error: First argument to Integral function must be a work variable", true},
      {"r = varmean(t);", "Error: Argument to VARMEAN function must be an input variable", true},
      {"r = varmax(x, y);", "Error: VARMAX function must have 1 argument", true},
      {"r = varmean();", "Error: MEAN function must have 1 argument", true},
      {"r = printf(\"%d\", x);", "Error: Invalid format for PRINTF function", true},
      {"r = printf(x);", "Error: Invalid arguments to function", false},
      {"r = arraysize(\"r\", 0);", "Error: First argument to ARRAYSIZE function must be name of an array variable", false},
      {"r = arraysize(\"q\", 0);", "enclosed in quotes", false},
      {"r = arraysize(\"m\", 3*x);", "Error: The dimension index for ARRAYSIZE is not valid", false},
  };
  for (const Case& c : cases)
  {
    WeskoProgram program;
    bool compiled = program.Compile(Program(c.statement), ".");
    EXPECT_EQ(compiled, !c.compileError) << c.statement << program.Text();
    if (compiled)
    {
      double predicted = 0;
      int result = program.EvaluateObservation(0, &predicted, nullptr);
      EXPECT_EQ(result, c.message[0] ? -1 : 0) << c.statement << program.Text();
    }
    EXPECT_NE(program.Text().find(c.message), std::string::npos) << c.statement << program.Text();
  }
}

// The functions that use the program's own state.
TEST(LanguageFunctions, StatefulFunctions)
{
  struct Case
  {
    const char* statement;
    double value;     // r after the first observation's pass (x = 1)
    double tolerance; // absolute
    const char* printed;
  } cases[] = {
      {"r = integral(t, 0, 1, t*t);", 1.0 / 3, 1e-5 / 3, ""},
      {"r = integral(t, 1, 0, t*t);", 1.0 / 3, 1e-5 / 3, ""},
      {"t = 7; r = integral(t, 0, 3.141592653589793, sin(t), 1e-12) + t;", 9, 1e-10, ""},
      {"r = integral(t, 2, 2, t/0);", 0, 0, ""},
      {"r = integral(t, 0, x, integral(r, 0, t, 1));", 0.5, 1e-9, ""}, // nested: t^2/2 over [0, 1]
      {"r = arraysize(\"m\", 0) * 100 + arraysize(\"M\", 1) * 10 + arraysize(\"m\", 2);", 234, 0, ""},
      {"r = varmean(x) + varmin(y) * 10 + varmax(x) * 100;", 322, 0, ""},
      {"r = varstddev(x);", std::sqrt(2.0), 1e-12, ""},
      {"r = printf(\"value %g and %5.2f%%\\n\", 2.5 * x, 3);", 1, 0, "value 2.5 and  3.00%"},
  };
  for (const Case& c : cases)
  {
    WeskoProgram program;
    ASSERT_TRUE(program.Compile(Program(c.statement), ".")) << c.statement << program.Text();
    double predicted = 0;
    EXPECT_EQ(program.EvaluateObservation(0, &predicted, nullptr), 0) << c.statement << program.Text();
    EXPECT_NEAR(predicted - 1, c.value, c.tolerance) << c.statement;
    EXPECT_NE(program.Text().find(c.printed), std::string::npos) << c.statement << program.Text();
  }

  // RETURN sets the pass's values and ends it before the next statement;
  // the FUNCTION statement counts as not run.
  WeskoProgram program;
  ASSERT_TRUE(program.Compile(Program("return(5 * x, 7); r = 1 / (x - 1);"), ".")) << program.Text();
  double predicted = 0, observed = 0;
  EXPECT_EQ(program.EvaluateObservation(0, &predicted, &observed), -1) << program.Text();
  EXPECT_NE(program.Text().find("Error: FUNCTION statement was not executed."), std::string::npos);
  EXPECT_EQ(program.Text().find("division"), std::string::npos);
  EXPECT_EQ(predicted, 5);
  EXPECT_EQ(observed, 7);

  // RANDOM draws from [0, 1) and starts again with each compilation.
  std::string text = Program("r = random();");
  double first[2];
  for (double& value : first)
  {
    ASSERT_TRUE(program.Compile(text, "."));
    ASSERT_EQ(program.EvaluateObservation(0, &value, nullptr), 0);
  }
  EXPECT_EQ(first[0], first[1]);
  EXPECT_GE(first[0] - 1, 0);
  EXPECT_LT(first[0] - 1, 1);
  double second = 0;
  ASSERT_EQ(program.EvaluateObservation(1, &second, nullptr), 0);
  EXPECT_NE(second, first[1]);
}

// CORRELATE prints the matrix of its variables, a computed one included;
// the rows equal numpy.corrcoef([x, y, x*x]) printed with "%8.4f".
TEST(LanguageReport, CorrelationMatrixAgreesWithNumpy)
{
  WeskoProgram program;
  ASSERT_TRUE(program.Compile("VARIABLES x, y;\nPARAMETERS a, b;\nDOUBLE z;\nANGLETYPE degrees;\n"
                              "CORRELATE x y, z;\nz = x * x;\nFUNCTION y = a + b * x;\n"
                              "DATA;\n1 2.1\n2 3.9\n3 6.2\n4 7.8\n5 10.1\n6 12.2\n",
                              "."))
      << program.Text();
  program.Run();
  const std::string& text = program.Text();
  size_t at = text.find("           ----  Correlation Matrix  ----\n\n");
  ASSERT_NE(at, std::string::npos) << text;
  const char* expected =
      "      Variable               x                   y                   z           \n"
      "------------------   ------------------  ------------------  ------------------\n"
      "                 x:        1.0000              0.9991              0.9789      \n"
      "                 y:        0.9991              1.0000              0.9820      \n"
      "                 z:        0.9789              0.9820              1.0000      \n";
  EXPECT_NE(text.find(expected, at), std::string::npos) << text.substr(at, 600);
  // The matrix follows the descriptive statistics.
  EXPECT_LT(text.find("Descriptive Statistics for Variables"), at);

  WeskoProgram refused;
  EXPECT_FALSE(refused.Compile("VARIABLES x, y;\nPARAMETERS a;\nCORRELATE x;\nANGLETYPE 3;\n"
                               "FUNCTION y = a * x;\nDATA;\n1 2\n",
                               "."));
  EXPECT_NE(refused.Text().find("Error: There must be at least 2 variables for correlation matrix"),
            std::string::npos);
  EXPECT_NE(refused.Text().find("Error: Syntax error"), std::string::npos) << refused.Text();
}
