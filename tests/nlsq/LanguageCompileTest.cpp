// Source lines, tokens, statements and compile errors of the modelling
// language, as tables of small programs.
#include <gtest/gtest.h>

#include <string>

#include "nlsq/language/LanguageTokens.h"
#include "nlsq/language/WeskoProgram.h"

using namespace WESKOlib;

namespace
{
// A small complete program around a statement under test.
const char* const Head = "VARIABLES x, y;\nPARAMETERS a = 1, b = 1;\n";
const char* const Tail = "FUNCTION y = a + b * x;\nDATA;\n1 2\n2 4\n3 7\n";
} // namespace

TEST(LanguageTokens, NumbersReadByTheSharedRules)
{
  // Colons separate base-60 fields: 2:30 is 2 * 60 + 30 = 150, 1:00:00 is 60 * 60 = 3600 and
  // 0:01:30 is 90. D works as an exponent letter like E, so 12D-1 is 12 * 0.1 = 1.2.
  struct Case
  {
    const char* text;
    double value;
    bool ok;
  } cases[] = {
      {"1.5e2", 150, true}, {".5", 0.5, true},   {"2:30", 150, true},  {"1:00:00", 3600, true},
      {"0:01:30", 90, true}, {"12D-1", 1.2, true}, {"1.2.3", 0, false}, {"0.1", 0.1, true},
  };
  for (const Case& c : cases)
  {
    size_t pos = 0;
    // The start value differs from every expected one, so the failing case shows that ScanNumber
    // writes 0 on failure instead of leaving the output as it was.
    double v = -1;
    EXPECT_EQ(ScanNumber(c.text, &pos, &v), c.ok) << c.text;
    EXPECT_DOUBLE_EQ(v, c.value) << c.text;
  }
  // Adding or removing a keyword changes this count, so the number has to be updated with the
  // table.
  EXPECT_EQ(KeywordCount(), 79);
  // Lookup ignores case, and several spellings share one code: "var" stands for VARIABLES and
  // MODEL for FUNCTION. A name that is not a keyword gives 0, so no keyword may use that code.
  EXPECT_EQ(FindKeyword("VARIABLES"), FindKeyword("var"));
  EXPECT_EQ(FindKeyword("Model"), FindKeyword("FUNCTION"));
  EXPECT_EQ(FindKeyword("predicted"), 0);
}

TEST(LanguageTokens, DefaultExtensionGoesOnTheFileNameOnly)
{
  // The added extension follows the case of the name: "values" takes "dat", "VALUES" takes "DAT".
  // A name with its own extension stays as it is. Only a dot after the last separator counts as
  // one, so "my.dir/fit" still gets ".par". Backslashes come back as forward slashes.
  struct Case
  {
    const char* name;
    const char* ext;
    const char* expected;
  } cases[] = {
      {"values", "dat", "values.dat"}, {"VALUES", "dat", "VALUES.DAT"}, {"v.txt", "dat", "v.txt"},
      {"res", "out", "res.out"},       {"RES", "out", "RES.OUT"},       {"my.dir/fit", "par", "my.dir/fit.par"},
      {"dir\\fit", "par", "dir/fit.par"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AddDefaultExtension(c.name, c.ext), c.expected) << c.name;
}

TEST(LanguageCompile, ListingCutsLinesAtSemicolons)
{
  WeskoProgram program;
  ASSERT_TRUE(program.Compile(std::string(Head) + "DOUBLE u; DOUBLE v;\n;;\n" + Tail, "."));
  const std::string& text = program.Text();
  EXPECT_NE(text.find("   3: DOUBLE u;\n   4:  DOUBLE v;\n   5: FUNCTION"), std::string::npos)
      << text;
  // Inline data lines are numbered but not listed.
  EXPECT_EQ(text.find("1 2"), std::string::npos);
}

// Each program: does it compile, one text its listing must hold, and the
// error count.
TEST(LanguageCompile, StatementErrorsAndNotes)
{
  // Some limits in numbers: r[10000, 10000] has 1e8 elements, above 1e7. 1e400 overflows a double
  // to infinity, and 1e400-1e400 is NaN, which fails ordinary range comparisons and so needs its
  // own rejection. A sweep from 0 to 1000 by 1 visits both ends, so it has 1001 values, and two of
  // them need 1001 * 1001 = 1002001 fits. log(0) has a constant argument and already fails during
  // compilation.
  struct Case
  {
    std::string program;
    bool compiles;
    const char* expected;
    // A minimum when positive; 0 demands exactly none.
    int errors;
  } cases[] = {
      {std::string(Head) + "ITERATIONS 1;\n" + Tail, false,
       "Error: The number of iterations must be at least 2", 1},
      {std::string(Head) + "TOLERANCE 1;\n" + Tail, false,
       "Error: TOLERANCE value must be in the range 1E-15 to 1E-1.", 1},
      {std::string(Head) + "CONFIDENCE 100;\n" + Tail, false,
       "Error: Value must be in the range 50 to 99.999", 1},
      {std::string(Head) + "CONSTRAIN a = 5, 1;\n" + Tail, false, "Error: Invalid range of values", 1},
      {std::string(Head) + "SWEEP a = 0, 1, 0;\n" + Tail, false, "Error: Invalid sweep step", 1},
      {std::string(Head) + "SWEEP a = 1, 0, 0.5;\n" + Tail, false, "Error: Invalid sweep step", 1},
      {std::string(Head) + "DOUBLE z[0];\n" + Tail, false, "Error: Invalid array size", 1},
      // Sizes that are no whole number from 1 to 1e7, or whose product is
      // larger: NaN once reached an integer conversion and aborted the program.
      {std::string(Head) + "DOUBLE r[1e400-1e400];\n" + Tail, false, "Error: Invalid array size", 1},
      {std::string(Head) + "DOUBLE r[1e400];\n" + Tail, false, "Error: Invalid array size", 1},
      {std::string(Head) + "DOUBLE r[2.5];\n" + Tail, false, "Error: Invalid array size", 1},
      {std::string(Head) + "DOUBLE r[10000, 10000];\n" + Tail, false, "Error: Invalid array size", 1},
      // PRINTF: a conversion for every value, widths and precisions to 9,999.
      {std::string(Head) + "DOUBLE t;\nt = PRINTF(\"%f %f\\n\", a);\n" + Tail, false,
       "Error: The PRINTF format has 2 conversions for 1 values (at most 10 values)", 1},
      {std::string(Head) + "DOUBLE t;\nt = PRINTF(\"%999999999f\", a);\n" + Tail, false,
       "Error: Invalid format for PRINTF function", 1},
      {std::string(Head) + "DOUBLE t;\nt = PRINTF(\"%.999999999f\", a);\n" + Tail, false,
       "Error: Invalid format for PRINTF function", 1},
      // A sweep beyond a million fits is refused; an endless one never started.
      {std::string(Head) + "SWEEP a = 0, 1000, 1;\nSWEEP b = 0, 1000, 1;\n" + Tail, false,
       "Error: The sweeps need 1002001 fits; at most 1000000 are allowed", 1},
      {std::string(Head) + "SWEEP a = 0, 1e400-1e400, 1;\n" + Tail, false, "Error: Invalid sweep step", 1},
      {"VARIABLES x, y;\nPARAMETERS a, b;\nFUNCTION y = a * x;\nDATA;\n1 2\n2 4\n", true,
       "Parameter b is never used and is being eliminated.", 0},
      {std::string(Head) + "FUNCTON y = a + b * x;\nDATA;\n1 2\n", false,
       "Error: Undefined variable name: FUNCTON", 3},
      {std::string(Head) + "FUNCTION y = a + b * x\nDATA;\n1 2\n", false,
       "Error: Missing semicolon at end of statement", 1},
      {std::string(Head) + "/* never closed\n" + Tail, false,
       "Error: Hit end of file while processing comment that started on line 3", 1},
      {std::string("TITLE \"caf\xc3\xa9 \xe2\x82\xac\";\n") + Head + "// na\xc3\xafve note\n" + Tail,
       true, "caf\xc3\xa9", 0},
      {std::string(Head) + "x = 2;\n" + Tail, false,
       "Error: Input variables may not be assigned values", 1},
      {std::string(Head) + "FUNCTION y = a + b * x + q;\nDATA;\n1 2\n", false,
       "Error: Undefined variable name: q", 1},
      {std::string(Head) + "FUNCTION y = log(0) * a + b * x;\nDATA;\n1 2\n", false,
       "Error: Attempt to take log of negative or zero value", 1},
      {std::string(Head) + "FUNCTION y = frob(a) + b * x;\nDATA;\n1 2\n", false,
       "Error: Unrecognized function name: FROB", 1},
      {"PARAMETERS a;\nFUNCTION y = a;\n", false, "Error: Undefined variable name: y", 1},
      {"VARIABLES x, y;\nDATA;\n1 2\n", false, "Error: Program must have a FUNCTION statement", 2},
      {std::string(Head) + "FUNCTION y = " + std::string(400, '(') + "a" + std::string(400, ')') +
           ";\nDATA;\n1 2\n",
       false, "Error: Expression is nested too deeply", 1},
      // The language's own wording (its spelling too) of loop, statement-end
      // and block errors; a name or keyword after an expression statement
      // starts the next statement, anything else is a syntax error.
      {std::string(Head) + "break;\n" + Tail, false,
       "Error: BREAK statement is not in range of WHILE or FOR statment.\n", 1},
      {std::string(Head) + "continue;\n" + Tail, false,
       "Error: CONTINUE statement is not in range of WHILE or FOR statment.\n", 1},
      {std::string(Head) + "DOUBLE t;\nt = 1\nt = 2;\n" + Tail, false,
       "Error: Semicolon missing at end of previous statement\n", 1},
      {std::string(Head) + "DOUBLE t;\nt = 1\n" + Tail, false,
       "Error: Semicolon missing at end of previous statement\n", 1},
      {std::string(Head) + "DOUBLE t;\nt = 1 ) ;\n" + Tail, false, "Error: Syntax error\n", 1},
      {std::string(Head) + "DOUBLE t;\n{\nt = 1;\n" + Tail, false,
       "Error: The open brace on line 4 is not properly matched\n", 1},
  };
  for (const Case& c : cases)
  {
    // A new program for each case keeps the text and error count of one case out of the next.
    WeskoProgram program;
    bool ok = program.Compile(c.program, ".");
    EXPECT_EQ(ok, c.compiles) << c.program << "\n" << program.Text();
    EXPECT_NE(program.Text().find(c.expected), std::string::npos) << program.Text();
    // One mistake can raise further errors, as with the misspelled FUNCTON, which expects at least
    // three. The exact number is therefore left open for programs that fail.
    if (c.errors > 0)
      EXPECT_GE(program.ErrorCount(), c.errors) << program.Text();
    else
      EXPECT_EQ(program.ErrorCount(), 0) << program.Text();
  }
}

TEST(LanguageCompile, SettingsAndConstants)
{
  WeskoProgram program;
  ASSERT_TRUE(program.Compile(std::string("CONSTANT c = {5}, d = 2 * 3;\n") + Head +
                                  "CONFIDENCE;\nTOLERANCE 1e-15;\nITERATIONS 50;\n"
                                  "SWEEP a = 0, 1, 0.25;\nFUNCTION y = a + b * x + c - d + 1;\n"
                                  "DATA;\n1 2\n",
                              "."))
      << program.Text();
  // CONFIDENCE without a value selects 0.9. The accessor returns a fraction, while the statement
  // itself takes a percentage from 50 to 99.999.
  EXPECT_DOUBLE_EQ(program.ConfidenceLevel(), 0.9);
  // 1e-15 is the lower end of the permitted range, so the range check has to include its limits.
  EXPECT_DOUBLE_EQ(program.ToleranceValue(), 1e-15);
  EXPECT_EQ(program.IterationLimitValue(), 50);
  // steps counts intervals, not values: (1 - 0) / 0.25 = 4, while the sweep visits the five values
  // 0, 0.25, 0.5, 0.75 and 1.
  EXPECT_EQ(program.Sweeps()[0].steps, 4);
  // c reads 5 (braces set the initial value), d 6, so the model adds 0.
  program.Parameters()[0]->value = 0.5;
  // Parameters are indexed in order of declaration, so 0 is a and 1 is b. No fit runs here; the
  // evaluation uses the values set by hand.
  program.Parameters()[1]->value = 2;
  double predicted = 0, observed = 0;
  // Observations count from 0. The only record is x = 1, y = 2, and the observed value is that of
  // y, the variable left of the equals sign in FUNCTION.
  EXPECT_EQ(program.EvaluateObservation(0, &predicted, &observed), 0);
  EXPECT_DOUBLE_EQ(predicted, 0.5 + 2 * 1);
  EXPECT_DOUBLE_EQ(observed, 2);
}

// Operators at run time: precedence, the '/', '%' and '^' rules, no
// short-circuit, and run-time errors as bad steps.
TEST(LanguageInterpreter, OperatorsAndRunTimeErrors)
{
  // The failing expressions contain x, so they can only fail once a record is read. Unary minus
  // binds tighter than '^': 2*-3^2 is 2 * 9 = 18. Powers group from the right: 2^x^3 is 2^1 = 2,
  // not 8. A negative base is accepted with a whole exponent. 0/0 gives 0, and sqrt takes a tiny
  // negative argument as 0. round(-2.5) is -3 and int(-1.5) is -2, together -5. In the last do
  // loop, continue skips 2 and break stops at 4, leaving 1 + 3 = 4.
  struct Case
  {
    const char* statement;  // sets the work variable r from input x = 1
    double value;
    int result;             // 0, or -1 for a bad step
    const char* message;    // printed message, or ""
  } cases[] = {
      {"r = 2*-3^2;", 18, 0, ""},
      {"r = 0/(x-1);", 0, 0, ""},
      {"r = x/(x-1);", 0, -1, "Error: Attempted division of 1 by zero"},
      {"r = 7 % 3 + x % 2;", 2, 0, ""},
      {"r = x % 0;", 0, -1, "Error: Modulo 0 attempted"},
      {"r = (-2*x)^0.5;", 0, -1, "Error: Raising negative value (-2) to power (0.5)"},
      {"r = (-2*x)^5;", -32, 0, ""},
      {"r = 2^x^3;", 2, 0, ""},
      {"r = 0; (r = 1) || (r = 2);", 2, 0, ""},
      {"r = x > 0 ? 3 : 4;", 3, 0, ""},
      {"r = 0; for (i = 0; i < 5; i++) { if (i == 3) break; r += i; }", 3, 0, ""},
      {"r = 0; i = 0; while (i < 4) { i++; if (i == 2) continue; r += i; }", 8, 0, ""},
      {"r = 0; i = 0; do { i++; r += i; } while (i < 4);", 10, 0, ""},
      {"r = 0; do r += 5; while (0);", 5, 0, ""}, // the body runs once before the test
      {"r = 0; i = 0; do { i++; if (i == 2) continue; if (i == 4) break; r += i; } while (i < 9);",
       4, 0, ""},
      {"r = sqrt(-1e-9 * x);", 0, 0, ""},
      {"r = sqrt(-x);", 0, -1, "Error: Attempt to take square root of negative number: -1"},
      {"r = round(-2.5*x) + int(-1.5*x);", -5, 0, ""},
      {"r = exp(-800*x);", 0, 0, ""},
      {"r = arr[5*x];", 0, -1, "Error: Subscript value of 5 is invalid for arr"},
      {"r = arr[1e30*x];", 0, -1, "Subscript value of"},
      {"BADSTEP;", 0, -1, ""},
  };
  for (const Case& c : cases)
  {
    WeskoProgram program;
    // The statement stands before FUNCTION so that r is set when the model reads it. The array has
    // three elements, which makes subscript 5 invalid.
    std::string text = std::string("VARIABLES x, y;\nPARAMETERS a;\nDOUBLE r, i, arr[3];\n") +
                       c.statement + "\nFUNCTION y = a + r;\nDATA;\n1 2\n";
    // Evaluation needs a compiled program, so a failure here ends the test instead of going on.
    ASSERT_TRUE(program.Compile(text, ".")) << text << program.Text();
    double predicted = 0;
    // The observed value is not needed, and a null pointer leaves it out.
    EXPECT_EQ(program.EvaluateObservation(0, &predicted, nullptr), c.result) << c.statement;
    if (c.result == 0)
    {
      // Parameter a has no start value in the program and defaults to 1, so subtracting 1 from a +
      // r leaves r. After a bad step the prediction is not compared.
      EXPECT_DOUBLE_EQ(predicted - 1, c.value) << c.statement;
    }
    // Run-time messages go into the same text as the listing, so this search comes after the
    // evaluation.
    EXPECT_NE(program.Text().find(c.message), std::string::npos) << c.statement << program.Text();
  }
}
