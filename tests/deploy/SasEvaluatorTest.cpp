// The SAS evaluator of the tests, pinned by small snippets whose results
// were worked out by hand from the DATA step rules (missing values lowest,
// LINK/RETURN, SELECT without a match stops the step, lengths cut text).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SasEvaluator.h"

namespace
{

// SetNumber takes NaN as missing and GetText prints it as ".", which is how the tables can expect
// a missing result although NaN never compares equal to itself.
const double M = std::nan("");

// One variable to set before the run. Text picks the setter: with {"c", 0, "blue"} the number is
// ignored, with {"x", 20, nullptr} the variable is numeric.
struct Input
{
  const char* Name;
  double Number;
  const char* Text;   // set as text when not null
};

// One row of the table below: a program, its inputs and a single checked result.
struct Snippet
{
  const char* Title;
  const char* Code;
  std::vector<Input> Inputs;
  // Not read when Fails is set, because the error text is compared instead.
  const char* Output;     // variable read after the run
  // On success the whole text must match, and numbers are formatted with "%.15g", so four is "4"
  // and not "4.0". On failure it need only be a prefix of the error, so a row can leave out the
  // tail of the message.
  const char* Expected;   // its text ("." for missing); or the error's start
  bool Fails;             // the run (or compilation) stops with an error
};

const Snippet Snippets[] = {
    {"precedence", "y = 1 + 2 * 3 - 4 / 2 ** 2;", {}, "y", "6", false},
    {"unary minus and parentheses", "y = -(2 + 3) * 2;", {}, "y", "-10", false},
    {"missing propagates", "y = x + 1;", {{"x", M, nullptr}}, "y", ".", false},
    {"division by zero is missing", "y = 1 / x;", {{"x", 0, nullptr}}, "y", ".", false},
    {"missing is below every number", "if x < -1E30 then y = 1; else y = 2;", {{"x", M, nullptr}}, "y", "1", false},
    {"missing equals the missing literal", "if x = . then y = 1; else y = 2;", {{"x", M, nullptr}}, "y", "1", false},
    {"ne with missing", "if x ne . then y = 1; else y = 2;", {{"x", 0, nullptr}}, "y", "1", false},
    {"missing condition is false", "y = 5; if x then y = 1;", {{"x", M, nullptr}}, "y", "5", false},
    {"mnemonic comparisons", "y = (1 lt 2) + (2 le 2) + (3 gt 2) + (3 ge 4) + (1 eq 1) + (1 ^= 1);", {}, "y", "4", false},
    {"and binds tighter than or", "y = 1 or 0 and 0;", {}, "y", "1", false},
    {"not binds before plus", "y = not 0 + 1;", {}, "y", "2", false},
    {"functions", "y = exp(0) + log(exp(2)) + sqrt(16) + abs(-1) + int(2.7) + max(1, ., 3);", {}, "y", "13", false},
    {"exp overflow gives missing", "y = exp(1000);", {}, "y", ".", false},
    {"if then do else if else", "if x < 0 then do; y = 1; end; else if x < 10 then do; y = 2; end; else do; y = 3; end;",
     {{"x", 20, nullptr}}, "y", "3", false},
    {"goto skips", "y = 1; goto Later; y = 2; Later: y = y + 10;", {}, "y", "11", false},
    {"link and return", "y = 0; link Add; link Add; return; Add: y = y + 5; return;", {}, "y", "10", false},
    {"return at top level ends the run", "y = 1; return; y = 2;", {}, "y", "1", false},
    {"do loop sums 0 to 4", "s = 0; do i = 0 to 4; s = s + i; end;", {}, "s", "10", false},
    {"do loop variable passes the end", "do i = 1 to 3; end;", {}, "i", "4", false},
    {"do loop by -2", "s = 0; do i = 5 to 1 by -2; s = s * 10 + i; end;", {}, "s", "531", false},
    {"empty do loop", "s = 7; do i = 1 to 0; s = 0; end;", {}, "s", "7", false},
    {"do while", "n = 1; do while (n < 100); n = n * 3; end;", {}, "n", "243", false},
    {"select on text", "select (c); when ('red') k = 0; when ('green', 'blue') k = 1; otherwise k = -1; end;",
     {{"c", 0, "blue"}}, "k", "1", false},
    {"select ignores trailing blanks", "select (c); when ('red') k = 0; otherwise k = -1; end;",
     {{"c", 0, "red  "}}, "k", "0", false},
    {"select is case sensitive", "select (c); when ('red') k = 0; otherwise k = -1; end;",
     {{"c", 0, "RED"}}, "k", "-1", false},
    {"upcase", "select (upcase(c)); when ('RED''S') k = 0; otherwise k = -1; end;",
     {{"c", 0, "Red's"}}, "k", "0", false},
    {"select on a missing number", "select (x); when (1) k = 1; when (.) k = 9; otherwise k = -1; end;",
     {{"x", M, nullptr}}, "k", "9", false},
    {"select without a match stops", "select (x); when (1) k = 1; end;", {{"x", 2, nullptr}}, "k",
     "line 1: no WHEN clause matched", true},
    {"select without selector", "select; when (x > 5) k = 1; otherwise k = 2; end;", {{"x", 6, nullptr}}, "k", "1", false},
    {"quotes are doubled in literals", "t = 'it''s';", {}, "t", "it's", false},
    {"first literal sets the length", "t = 'ab'; t = 'abcdef';", {}, "t", "ab", false},
    {"length statement sets the length", "length t $4; t = '?'; t = 'abcdef';", {}, "t", "abcd", false},
    {"array with parentheses", "array v(0:2); do i = 0 to 2; v(i) = i * i; end; y = v(1) + v(2);", {}, "y", "5", false},
    {"temporary array with values", "array w[3] _temporary_ (10, 20, 30); y = w[1] + w[3];", {}, "y", "40", false},
    {"declare num matrix", "declare num c[0:1,0:2] = (1, 2, 3, 4, 5, 6); y = c[1,0] * 10 + c[0,2];", {}, "y", "43", false},
    {"declare num scalars", "declare num a, b; a = 2; b = a * 3;", {}, "b", "6", false},
    {"subscript out of range stops", "array v(0:2); v(3) = 1;", {}, "v", "line 1: array subscript out of range", true},
    {"text compared with a number stops", "if c = 1 then y = 1;", {{"c", 0, "1"}}, "y",
     "line 1: character and numeric values mixed", true},
    {"number assigned to text stops", "t = 'a'; t = 1;", {}, "t", "line 1: numeric value assigned", true},
    {"unknown label", "goto Nowhere;", {}, "y", "line 1: no label NOWHERE", true},
    {"names are case blind", "Y = 1; y = y + 1; LINK Lab; return; lab: Y = Y * 3; Return;", {}, "y", "6", false},
    {"comments", "/* a; b */ y = 1; * y = 2; y = y + 1;", {}, "y", "2", false},
    {"deep link nesting stops", "Again: link Again;", {}, "y", "line 1: LINK statements nested more than 10", true},
    {"long names are refused", "abcdefghijabcdefghijabcdefghijabc = 1;", {}, "y",
     "line 1: name longer than 32 characters", true},
    {"missing end", "do; y = 1;", {}, "y", "line 1: DO without END", true},
};

TEST(SasEvaluator, SnippetsGiveTheirHandWorkedResults)
{
  for (const Snippet& s : Snippets)
  {
    // All rows share the same checks, so the title is what tells which row a failure message
    // belongs to.
    SCOPED_TRACE(s.Title);
    // A new evaluator per row keeps variables, lengths and errors of one snippet out of the next.
    SasEvaluator sas;
    // A compile error skips the run and leaves ok false, so a failing row passes whether the error
    // comes from Compile or from Run.
    bool ok = sas.Compile(s.Code);
    if (ok)
    {
      // Must come before the inputs are set, since it would reset them to missing.
      sas.ClearValues();
      for (const Input& in : s.Inputs)
      {
        if (in.Text)
          sas.SetText(in.Name, in.Text);
        else
          sas.SetNumber(in.Name, in.Number);
      }
      ok = sas.Run();
    }
    if (s.Fails)
    {
      EXPECT_FALSE(ok);
      // rfind with position 0 can match only at the start of the string, so a result of 0 means
      // that the error begins with the expected text.
      EXPECT_EQ(sas.Error().rfind(s.Expected, 0), 0u) << sas.Error();
    }
    else
    {
      // A failed ASSERT leaves the test function, so the remaining rows are not run; a wrong value
      // in the next check lets the loop go on.
      ASSERT_TRUE(ok) << sas.Error();
      EXPECT_EQ(sas.GetText(s.Output), s.Expected);
    }
  }
}

// Compiles once and runs three records, which shows that neither values nor control state leak
// from one record to the next.
TEST(SasEvaluator, RunsAScoringRoutineRecordAfterRecord)
{
  // A header, a LINK to the routine and a source file that is split over
  // two texts: each record starts with missing values.
  std::string header = "length Z_PredictedValue_ $5;\nZ_PredictedValue_ = '?';\n";
  // The GOTO target is in the second text, so the jump works only if both sources are compiled as
  // one program.
  std::string first = "ZScoreRecord:\n\tif x < 2.5 then goto Right;\n\tZ_PredictedValue_ = 'big';\n\treturn;\n";
  // Counts from missing to 1 within a record. If values survived between records, the third one
  // would end with 2.
  std::string second = "Right:\n\tif seen = . then seen = 0;\n\tseen = seen + 1;\n"
                       "\tZ_PredictedValue_ = 'small';\n\treturn;\n";
  SasEvaluator sas;
  // The prefix "Z" makes the generated LINK go to ZScoreRecord, the label that opens the first
  // source.
  ASSERT_TRUE(sas.Compile(SasEvaluator::ScoringProgram(header, {first, second}, "Z")))
      << sas.Error();
  // 1 is below 2.5 and 3 is not; the missing value sorts below every number and so takes the same
  // branch as 1.
  const double xs[] = {1, 3, M};
  const char* expected[] = {"small", "big", "small"};
  for (int r = 0; r < 3; r++)
  {
    sas.ClearValues();
    sas.SetNumber("X", xs[r]);
    ASSERT_TRUE(sas.Run()) << sas.Error();
    // The variable is spelled in another case than in the program, as names are case blind.
    // "small" fits the declared length of 5 exactly; without the LENGTH statement the literal '?'
    // would have cut it to one character.
    EXPECT_EQ(sas.GetText("z_predictedvalue_"), expected[r]);
    // The second record returns before it reaches Right, so seen stays missing there.
    EXPECT_EQ(sas.GetText("seen"), r == 1 ? "." : "1") << r;
  }
  // ClearValues forgets the notes, so this covers the last record only.
  EXPECT_TRUE(sas.Notes().empty());
}

TEST(SasEvaluator, NotesUninitialisedVariablesAndDivisionByZero)
{
  SasEvaluator sas;
  // With z missing the division gives missing before the zero divisor matters, so the only note is
  // about the uninitialised variable.
  ASSERT_TRUE(sas.Compile("y = z / 0;"));
  sas.ClearValues();
  ASSERT_TRUE(sas.Run());
  ASSERT_EQ(sas.Notes().size(), 1u);
  EXPECT_EQ(sas.Notes()[0], "line 1: variable Z is uninitialized");
  // Also drops the first note, which is why the second run is again expected to have exactly one.
  sas.ClearValues();
  // With a value in z the same statement now reports the zero divisor instead.
  sas.SetNumber("z", 1);
  ASSERT_TRUE(sas.Run());
  ASSERT_EQ(sas.Notes().size(), 1u);
  EXPECT_EQ(sas.Notes()[0], "line 1: division by zero");
}

} // namespace
