// The interpreter's trace switches: the line trace in the listing and the
// debug trace in the settings, both off after every compilation.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "foundation/Config.h"
#include "nlsq/language/WeskoProgram.h"
#include "nlsq/solver/WeskoRegression.h"
#include "tests/foundation/SettingsFolder.h"

using WESKOlib::WeskoProgram;

namespace
{
// One program around a statement: x = 1 in the only observation.
std::string TraceProgram(const std::string& statement)
{
  return "VARIABLES x, y;\nPARAMETERS a = 2;\nDOUBLE w, m[2];\n" + statement +
         "\nFUNCTION y = a * x;\nDATA;\n1 5\n";
}

// The last debug-trace message in the user's settings, or "" for none.
std::string LastTraceMessage()
{
  char text[200];
  return ReadRegistryText(SETTINGS_USER, "DebugTrace", text, sizeof text) ? text : "";
}
} // namespace

using LanguageTrace = SettingsFolderTest;

// Each line's code prints its number and text as it starts: the assignment
// on line 4, then the FUNCTION statement on line 5 (lines end at ';').
TEST_F(LanguageTrace, LineTracePrintsEachLineAsItRuns)
{
  WeskoProgram program;
  ASSERT_TRUE(program.Compile(TraceProgram("w = x * 2;"), ".")) << program.Text();
  size_t listed = program.Text().size();
  double predicted = 0, observed = 0;
  ASSERT_EQ(program.EvaluateObservation(0, &predicted, &observed), 0);
  EXPECT_EQ(program.Text().size(), listed) << "the trace is off until a caller turns it on";

  program.lineTrace = true;
  ASSERT_EQ(program.EvaluateObservation(0, &predicted, &observed), 0);
  EXPECT_EQ(program.Text().substr(listed), "--> Line 4: w = x * 2;\n--> Line 5: FUNCTION y = a * x;\n");
  EXPECT_EQ(predicted, 2.0); // a * x = 2 * 1
  EXPECT_EQ(observed, 5.0);
}

// The last message of a pass names what the interpreter met last. RETURN
// ends the pass after its statement, so the statement's outermost operator
// is traced last; a bad step or a run-time error ends it at once. Codes by
// the language's tables: opcodes 6 stop, 21 bad step; operators 5 + to
// 10 ^, 11 comma, 14 unary minus, 16 < to 23 ||, 24 !, 25 = to 29 -=,
// 30 and 31 prefix ++ and --, 32 and 33 postfix, 38 ?:; RETURN is
// function 59 and SQRT 10.
TEST_F(LanguageTrace, DebugTraceNamesOpcodesOperatorsAndFunctions)
{
  ASSERT_EQ(CreateProgramRegistryKey("/opt/kavex"), 1);
  struct Case
  {
    const char* statement;
    const char* last;
  } cases[] = {
      {"w = x * 2;", "Opcode = 6, line=5"},       // the closing stop, after FUNCTION on line 5
      {"BADSTEP;", "Opcode = 21, line=4"},
      {"RETURN(a);", "Function = 59"},
      {"SQRT(x - 5);", "Function = 10"},          // SQRT(-4): a run-time error
      {"a / (x - x);", "Operator = 8"},           // 2 / 0: a run-time error
      {"RETURN(a) + x;", "Operator = 5"},         {"RETURN(a) - x;", "Operator = 6"},
      {"RETURN(a) * x;", "Operator = 7"},         {"RETURN(a) / x;", "Operator = 8"},
      {"RETURN(a) % x;", "Operator = 9"},         {"RETURN(a) ^ x;", "Operator = 10"},
      {"RETURN(a), x;", "Operator = 11"},         {"-RETURN(a);", "Operator = 14"},
      {"RETURN(a) < x;", "Operator = 16"},        {"RETURN(a) <= x;", "Operator = 17"},
      {"RETURN(a) > x;", "Operator = 18"},        {"RETURN(a) >= x;", "Operator = 19"},
      {"RETURN(a) == x;", "Operator = 20"},       {"RETURN(a) != x;", "Operator = 21"},
      {"RETURN(a) && x;", "Operator = 22"},       {"RETURN(a) || x;", "Operator = 23"},
      {"(!RETURN(a));", "Operator = 24"},           {"w = RETURN(a);", "Operator = 25"},
      {"w += RETURN(a);", "Operator = 26"},       {"w *= RETURN(a);", "Operator = 27"},
      {"w /= RETURN(a);", "Operator = 28"},       {"w -= RETURN(a);", "Operator = 29"},
      {"++m[RETURN(a)];", "Operator = 30"},       {"--m[RETURN(a)];", "Operator = 31"},
      {"m[RETURN(a)]++;", "Operator = 32"},       {"m[RETURN(a)]--;", "Operator = 33"},
      {"RETURN(a) ? x : w;", "Operator = 38"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.statement);
    WeskoProgram program;
    ASSERT_TRUE(program.Compile(TraceProgram(c.statement), ".")) << program.Text();
    ASSERT_TRUE(DeleteRegistryValue("DebugTrace") || LastTraceMessage().empty());
    program.EvaluateObservation(0, nullptr, nullptr);
    EXPECT_EQ(LastTraceMessage(), "") << "the trace is off until a caller turns it on";
    program.debugTrace = true;
    program.EvaluateObservation(0, nullptr, nullptr);
    EXPECT_EQ(LastTraceMessage(), c.last);
  }
}

// Writing a trace message never creates the program's key or the file.
TEST_F(LanguageTrace, DebugTraceDoesNotCreateTheKey)
{
  WeskoProgram program;
  ASSERT_TRUE(program.Compile(TraceProgram("w = x;"), ".")) << program.Text();
  program.debugTrace = true;
  double predicted = 0;
  EXPECT_EQ(program.EvaluateObservation(0, &predicted, nullptr), 0);
  EXPECT_EQ(predicted, 2.0); // the pass itself is unchanged
  EXPECT_NE(access(userFile.c_str(), F_OK), 0) << "the settings file was created";
  EXPECT_EQ(SettingsSectionExists(SETTINGS_USER, ProgramSettingsKey), 0);
}

// A compilation traces its entry and then turns both switches off; a run
// with them off leaves no trace line in the listing.
TEST_F(LanguageTrace, CompilationTurnsTheSwitchesOff)
{
  ASSERT_EQ(CreateProgramRegistryKey("/opt/kavex"), 1);
  WeskoProgram program;
  program.lineTrace = true;
  program.debugTrace = true;
  ASSERT_TRUE(program.Compile(TraceProgram("w = x;"), ".")) << program.Text();
  EXPECT_EQ(LastTraceMessage(), "In Compile");
  EXPECT_FALSE(program.lineTrace);
  EXPECT_FALSE(program.debugTrace);
  ASSERT_EQ(DeleteRegistryValue("DebugTrace"), 1);
  program.Run();
  EXPECT_EQ(program.Text().find("--> Line"), std::string::npos) << program.Text();
  EXPECT_EQ(LastTraceMessage(), "");
}

// The fit engine's own switch: off after construction and reset; when on,
// the residual routine's steps reach the settings, the last one after the
// final residual call.
TEST_F(LanguageTrace, EngineDebugTraceFollowsItsSwitch)
{
  ASSERT_EQ(CreateProgramRegistryKey("/opt/kavex"), 1);
  struct Line
  {
    // Residuals of p0 + p1 t against 1, 3, 5 at t = 0, 1, 2: zero at (1, 2).
    static int Residuals(void*, int, int, int, int nObs, void*, double* p, double* r)
    {
      for (int i = 0; i < nObs; i++)
        r[i] = p[0] + p[1] * i - (1 + 2 * i);
      return 0;
    }
  };
  WeskoRegression engine;
  EXPECT_FALSE(engine.DebugTraceOn());
  double params[2] = {0, 0};
  engine.FitParameters(nullptr, 0, 2, 3, params, nullptr, nullptr, nullptr, Line::Residuals,
                       nullptr);
  EXPECT_EQ(LastTraceMessage(), "");

  WeskoRegression traced;
  traced.SetDebugTrace(true);
  double again[2] = {0, 0};
  EXPECT_GT(traced.FitParameters(nullptr, 0, 2, 3, again, nullptr, nullptr, nullptr,
                                 Line::Residuals, nullptr),
            0);
  EXPECT_NEAR(again[0], 1.0, 1e-8);
  EXPECT_NEAR(again[1], 2.0, 1e-8);
  EXPECT_EQ(LastTraceMessage(), "Return from residual function");
  traced.Reset();
  EXPECT_FALSE(traced.DebugTraceOn());
}
