// Hand-checked programs, one per opcode behaviour, assembled with the record
// writer and run through the host interface. Expected values are worked out
// by hand from the instruction definitions.
#include "XfmTestSupport.h"
#include "xfm/runtime/XfmEventLog.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>

namespace
{
using Code = std::function<void(XfmCodeBuilder&)>;
// Marks a real value as missing. The real cases compare it without tolerance, so arithmetic has to
// hand back this same double. The comparison and conversion cases treat it as a very negative
// number: it is less than 0 and converts to INT_MIN.
const double Missing = -1.0e35;

// The report of a non-fatal error at line 3 of MAIN, compiled without source.
std::string ReportAtLine3(const std::string& message)
{
  return "\nError: " + message + "\nError occurred while executing line 3 in MAIN\nFunction main was being executed.\n\n";
}

// Runs MAIN built from the body; the usual globals are aliased in slots 0-2.
struct MainRun
{
  Harness h;
  int result = 0;
  // With storeOp 0, the value the body leaves on the stack becomes MAIN's return value and lands
  // in result. With a store opcode it goes to a global instead and MAIN returns 0.
  MainRun(const Code& body, const std::vector<std::string>& literals = {}, int storeOp = 0)
  {
    std::vector<TestFunction> f(1);
    AddUsualAliases(f[0]);
    f[0].literals = literals;
    f[0].code.FileLine(0, 3);
    body(f[0].code);
    // XfmOpStorVR stores into slot 1, the real R; another store opcode goes to slot 2, the text S.
    // The 0 pushed afterwards is what the return below hands back.
    if (storeOp)
      f[0].code.Operand16(storeOp, storeOp == XfmOpStorVR ? 1 : 2).PushInt(0);
    f[0].code.Op(XfmOpReturn);
    // A constructor cannot hold an ASSERT_ macro, which has to return from a void function, so a
    // failed load is only recorded and RunMain is still called.
    EXPECT_EQ(h.LoadProgram(f, UsualGlobals()), 0);
    result = h.RunMain();
  }
};

struct IntCase
{
  const char* what;
  Code body;
  int32_t expected;
  std::string report; // message of a non-fatal error, or empty
};

// Division truncates toward zero: -7/2 is -3 with remainder -1. A zero divisor is reported but not
// fatal: 7/0 leaves the 7 and 7%0 leaves 0. INT_MIN / -1 would be 2147483648, which does not fit,
// and must come out as INT_MIN, where the plain C++ expression is undefined.
TEST(XfmMachine, IntegerInstructions)
{
  // Operands are pushed left to right. Select takes the value for true, the value for false, then
  // the condition: 10, 20, 0 gives 20. Logical results are 0 or 1, so 3 and 4 gives 1, while the
  // bitwise 12&10 gives 8. Reals beyond the integer range are clamped, so 1e20 gives INT_MAX, and
  // NaN gives 0.
  const std::vector<IntCase> cases = {
    {"2+3", [](XfmCodeBuilder& c) { c.PushInt(2).PushInt(3).Op(XfmOpAddI); }, 5, ""},
    {"2-3", [](XfmCodeBuilder& c) { c.PushInt(2).PushInt(3).Op(XfmOpSubI); }, -1, ""},
    {"4*5", [](XfmCodeBuilder& c) { c.PushInt(4).PushInt(5).Op(XfmOpMulI); }, 20, ""},
    {"max+1 wraps", [](XfmCodeBuilder& c) { c.PushInt(INT_MAX).PushInt(1).Op(XfmOpAddI); }, INT_MIN, ""},
    {"-7/2", [](XfmCodeBuilder& c) { c.PushInt(-7).PushInt(2).Op(XfmOpDivI); }, -3, ""},
    {"-7%2", [](XfmCodeBuilder& c) { c.PushInt(-7).PushInt(2).Op(XfmOpModI); }, -1, ""},
    {"7/0", [](XfmCodeBuilder& c) { c.PushInt(7).PushInt(0).Op(XfmOpDivI); }, 7, "Attempt to divide 7 by 0. "},
    {"7%0", [](XfmCodeBuilder& c) { c.PushInt(7).PushInt(0).Op(XfmOpModI); }, 0, "Attempt to mod 7 with 0. "},
    {"min/-1", [](XfmCodeBuilder& c) { c.PushInt(INT_MIN).PushInt(-1).Op(XfmOpDivI); }, INT_MIN, ""},
    {"min%-1", [](XfmCodeBuilder& c) { c.PushInt(INT_MIN).PushInt(-1).Op(XfmOpModI); }, 0, ""},
    {"-min", [](XfmCodeBuilder& c) { c.PushInt(INT_MIN).Op(XfmOpNegI); }, INT_MIN, ""},
    {"-5", [](XfmCodeBuilder& c) { c.PushInt(5).Op(XfmOpNegI); }, -5, ""},
    {"inc", [](XfmCodeBuilder& c) { c.PushInt(5).Op(XfmOpIncI); }, 6, ""},
    {"dec", [](XfmCodeBuilder& c) { c.PushInt(5).Op(XfmOpDecI); }, 4, ""},
    {"1 and 0", [](XfmCodeBuilder& c) { c.PushInt(1).PushInt(0).Op(XfmOpAnd); }, 0, ""},
    {"3 and 4", [](XfmCodeBuilder& c) { c.PushInt(3).PushInt(4).Op(XfmOpAnd); }, 1, ""},
    {"0 or 9", [](XfmCodeBuilder& c) { c.PushInt(0).PushInt(9).Op(XfmOpOr); }, 1, ""},
    {"not 0", [](XfmCodeBuilder& c) { c.PushInt(0).Op(XfmOpNot); }, 1, ""},
    {"not 7", [](XfmCodeBuilder& c) { c.PushInt(7).Op(XfmOpNot); }, 0, ""},
    {"sel false", [](XfmCodeBuilder& c) { c.PushInt(10).PushInt(20).PushInt(0).Op(XfmOpSelI); }, 20, ""},
    {"sel true", [](XfmCodeBuilder& c) { c.PushInt(10).PushInt(20).PushInt(5).Op(XfmOpSelI); }, 10, ""},
    {"12&10", [](XfmCodeBuilder& c) { c.PushInt(12).PushInt(10).Op(XfmOpBitAnd); }, 8, ""},
    {"12|10", [](XfmCodeBuilder& c) { c.PushInt(12).PushInt(10).Op(XfmOpBitOr); }, 14, ""},
    {"~0", [](XfmCodeBuilder& c) { c.PushInt(0).Op(XfmOpBitNot); }, -1, ""},
    {"1<2", [](XfmCodeBuilder& c) { c.PushInt(1).PushInt(2).Op(XfmOpLtI); }, 1, ""},
    {"2<=2", [](XfmCodeBuilder& c) { c.PushInt(2).PushInt(2).Op(XfmOpLeI); }, 1, ""},
    {"2>2", [](XfmCodeBuilder& c) { c.PushInt(2).PushInt(2).Op(XfmOpGtI); }, 0, ""},
    {"1>=2", [](XfmCodeBuilder& c) { c.PushInt(1).PushInt(2).Op(XfmOpGeI); }, 0, ""},
    {"3==3", [](XfmCodeBuilder& c) { c.PushInt(3).PushInt(3).Op(XfmOpEqI); }, 1, ""},
    {"3!=3", [](XfmCodeBuilder& c) { c.PushInt(3).PushInt(3).Op(XfmOpNeI); }, 0, ""},
    {"1.5<2.5", [](XfmCodeBuilder& c) { c.PushReal(1.5).PushReal(2.5).Op(XfmOpLtR); }, 1, ""},
    {"2.5<=2.5", [](XfmCodeBuilder& c) { c.PushReal(2.5).PushReal(2.5).Op(XfmOpLeR); }, 1, ""},
    {"missing<0", [](XfmCodeBuilder& c) { c.PushReal(Missing).PushReal(0).Op(XfmOpLtR); }, 1, ""},
    {"2.5>1", [](XfmCodeBuilder& c) { c.PushReal(2.5).PushReal(1).Op(XfmOpGtR); }, 1, ""},
    {"1>=2.5", [](XfmCodeBuilder& c) { c.PushReal(1).PushReal(2.5).Op(XfmOpGeR); }, 0, ""},
    {"0.5==0.5", [](XfmCodeBuilder& c) { c.PushReal(0.5).PushReal(0.5).Op(XfmOpEqR); }, 1, ""},
    {"0.5!=0.5", [](XfmCodeBuilder& c) { c.PushReal(0.5).PushReal(0.5).Op(XfmOpNeR); }, 0, ""},
    {"2.9 to int", [](XfmCodeBuilder& c) { c.PushReal(2.9).Op(XfmOpCvtRI); }, 2, ""},
    {"-2.9 to int", [](XfmCodeBuilder& c) { c.PushReal(-2.9).Op(XfmOpCvtRI); }, -2, ""},
    {"missing to int", [](XfmCodeBuilder& c) { c.PushReal(Missing).Op(XfmOpCvtRI); }, INT_MIN, ""},
    {"1e20 to int", [](XfmCodeBuilder& c) { c.PushReal(1e20).Op(XfmOpCvtRI); }, INT_MAX, ""},
    {"NaN to int", [](XfmCodeBuilder& c) { c.PushReal(std::nan("")).Op(XfmOpCvtRI); }, 0, ""},
    {"dup", [](XfmCodeBuilder& c) { c.PushInt(6).Op(XfmOpDupI).Op(XfmOpMulI); }, 36, ""},
    {"pop", [](XfmCodeBuilder& c) { c.PushInt(6).PushInt(7).Op(XfmOpPopI); }, 6, ""},
    {"dupr popr", [](XfmCodeBuilder& c) { c.PushReal(6.5).Op(XfmOpDupR).Op(XfmOpPopR).Op(XfmOpCvtRI); }, 6, ""},
    {"string to int", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 0).Op(XfmOpCvtSI); }, -42, ""},
    {"abc==ABC", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 1).Operand16(XfmOpPushS, 2).Op(XfmOpEqS); }, 1, ""},
    {"ab<abc", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 3).Operand16(XfmOpPushS, 1).Op(XfmOpLtS); }, 1, ""},
    {"ab<=abc", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 3).Operand16(XfmOpPushS, 1).Op(XfmOpLeS); }, 1, ""},
    {"abc>ab", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 1).Operand16(XfmOpPushS, 3).Op(XfmOpGtS); }, 1, ""},
    {"ab>=abc", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 3).Operand16(XfmOpPushS, 1).Op(XfmOpGeS); }, 0, ""},
    {"ab!=abc", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 3).Operand16(XfmOpPushS, 1).Op(XfmOpNeS); }, 1, ""},
    {"empty==empty", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 4).Operand16(XfmOpPushS, 4).Op(XfmOpEqS); }, 1, ""},
    {"~ > a (signed bytes)", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 5).Operand16(XfmOpPushS, 6).Op(XfmOpLtS); }, 1, ""},
  };
  // The bodies refer to these by position, so a new text belongs at the end. Number 0 checks that
  // a leading blank is skipped and that conversion stops at the x. Number 5 is the byte 0xe9: as a
  // signed char it is -23 and sorts before a (97), while as an unsigned 233 it would sort after
  // it.
  const std::vector<std::string> literals = {" -42x", "abc", "ABC", "ab", "", "\xe9", "a"};
  for (const IntCase& c : cases)
  {
    SCOPED_TRACE(c.what);
    MainRun run(c.body, literals);
    EXPECT_EQ(run.result, c.expected);
    EXPECT_EQ(run.h.output, c.report.empty() ? "" : ReportAtLine3(c.report));
  }
}

// Like IntCase, but the value is read from the global R, because MAIN returns an integer and would
// lose the fraction.
struct RealCase
{
  const char* what;
  Code body;
  double expected;
  std::string report;
};

// A missing operand makes the result missing, also for negation, where -missing must not turn into
// +1.0e35. Division and mod by 0.0 are reported and yield missing, unlike integer division, which
// keeps its dividend.
TEST(XfmMachine, RealInstructionsAndTheMissingRule)
{
  // Results are compared without tolerance, which works because values such as 2.25 and 3.375 are
  // exact in binary. A row with 0.1 or 0.2 could fail from rounding alone.
  const std::vector<RealCase> cases = {
    {"1.5+2.25", [](XfmCodeBuilder& c) { c.PushReal(1.5).PushReal(2.25).Op(XfmOpAddR); }, 3.75, ""},
    {"1.5-2.25", [](XfmCodeBuilder& c) { c.PushReal(1.5).PushReal(2.25).Op(XfmOpSubR); }, -0.75, ""},
    {"1.5*2.25", [](XfmCodeBuilder& c) { c.PushReal(1.5).PushReal(2.25).Op(XfmOpMulR); }, 3.375, ""},
    {"1.5/0.5", [](XfmCodeBuilder& c) { c.PushReal(1.5).PushReal(0.5).Op(XfmOpDivR); }, 3.0, ""},
    {"7.5 mod 2", [](XfmCodeBuilder& c) { c.PushReal(7.5).PushReal(2).Op(XfmOpModR); }, 1.5, ""},
    {"2^10", [](XfmCodeBuilder& c) { c.PushReal(2).PushReal(10).Op(XfmOpExp); }, 1024.0, ""},
    {"-(1.5)", [](XfmCodeBuilder& c) { c.PushReal(1.5).Op(XfmOpNegR); }, -1.5, ""},
    {"inc", [](XfmCodeBuilder& c) { c.PushReal(1.5).Op(XfmOpIncR); }, 2.5, ""},
    {"dec", [](XfmCodeBuilder& c) { c.PushReal(1.5).Op(XfmOpDecR); }, 0.5, ""},
    {"missing+1", [](XfmCodeBuilder& c) { c.PushReal(Missing).PushReal(1).Op(XfmOpAddR); }, Missing, ""},
    {"2*missing", [](XfmCodeBuilder& c) { c.PushReal(2).PushReal(Missing).Op(XfmOpMulR); }, Missing, ""},
    {"missing^2", [](XfmCodeBuilder& c) { c.PushReal(Missing).PushReal(2).Op(XfmOpExp); }, Missing, ""},
    {"-missing", [](XfmCodeBuilder& c) { c.PushReal(Missing).Op(XfmOpNegR); }, Missing, ""},
    {"inc missing", [](XfmCodeBuilder& c) { c.PushReal(Missing).Op(XfmOpIncR); }, Missing, ""},
    {"7.0/0.0", [](XfmCodeBuilder& c) { c.PushReal(7).PushReal(0).Op(XfmOpDivR); }, Missing,
     "Attempt to divide 7.000000 by 0. "},
    {"7.0 mod 0.0", [](XfmCodeBuilder& c) { c.PushReal(7).PushReal(0).Op(XfmOpModR); }, Missing,
     "Attempt to mod 7.000000 with 0. "},
    {"int to real", [](XfmCodeBuilder& c) { c.PushInt(-3).Op(XfmOpCvtIR); }, -3.0, ""},
    {"string to real", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 0).Op(XfmOpCvtSR); }, 2.5, ""},
    {"selr", [](XfmCodeBuilder& c) { c.PushReal(1).PushReal(2).PushInt(0).Op(XfmOpSelR); }, 2.0, ""},
  };
  for (const RealCase& c : cases)
  {
    SCOPED_TRACE(c.what);
    MainRun run(c.body, {"  2.5e0"}, XfmOpStorVR);
    EXPECT_EQ(run.h.runtime.GetGlobalReal(run.h.runtime.FindGlobal("R")), c.expected);
    EXPECT_EQ(run.h.output, c.report.empty() ? "" : ReportAtLine3(c.report));
  }
}

struct StringCase
{
  const char* what;
  Code body;
  std::string expected;
  std::string report;
};

// Substring takes the text, a start counted from 0 and a length, where -1 means up to the end. A
// field that runs past the text is filled with blanks: hi from 1 for 4 gives i and three blanks. A
// start equal to the text's length still pads, but one beyond it gives an empty text. A negative
// start is reported and then taken as 0, so hello from -1 for 2 gives he.
TEST(XfmMachine, StringInstructions)
{
  // Literals: 0 "hello", 1 "hi", 2 "ab", 3 "cd", 4 "XY", 5 "Z", 6 "abc".
  const std::vector<StringCase> cases = {
    {"concat", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 2).Operand16(XfmOpPushS, 3).Op(XfmOpConcat); }, "abcd", ""},
    {"dup concat", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 2).Op(XfmOpDupS).Op(XfmOpConcat); }, "abab", ""},
    {"substr 1,3", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 0).PushInt(1).PushInt(3).Op(XfmOpSubstr); }, "ell", ""},
    {"substr pads", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 1).PushInt(1).PushInt(4).Op(XfmOpSubstr); }, "i   ", ""},
    {"substr at the end pads", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 1).PushInt(2).PushInt(3).Op(XfmOpSubstr); }, "   ", ""},
    {"substr at the end to end", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 1).PushInt(2).PushInt(-1).Op(XfmOpSubstr); }, "", ""},
    {"substr beyond", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 1).PushInt(5).PushInt(2).Op(XfmOpSubstr); }, "", ""},
    {"substr to end", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 0).PushInt(2).PushInt(-1).Op(XfmOpSubstr); }, "llo", ""},
    // S is never assigned before the substring: its text has no buffer at
    // all, and the field is blanks only.
    {"substr of a never-assigned text pads",
     [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushVS, 2).PushInt(0).PushInt(2).Op(XfmOpSubstr); }, "  ", ""},
    {"substr of a never-assigned text to the end",
     [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushVS, 2).PushInt(0).PushInt(-1).Op(XfmOpSubstr); }, "", ""},
    {"substr negative start",
     [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 0).PushInt(-1).PushInt(2).Op(XfmOpSubstr); }, "he",
     "Invalid starting position for substring: -1"},
    {"int text", [](XfmCodeBuilder& c) { c.PushInt(INT_MIN).Op(XfmOpCvtIS); }, "-2147483648", ""},
    {"1.5e12", [](XfmCodeBuilder& c) { c.PushReal(1.5e12).Op(XfmOpCvtRS); }, "1.500000E+012", ""},
    {"1e-7", [](XfmCodeBuilder& c) { c.PushReal(-1e-7).Op(XfmOpCvtRS); }, "-1.000000E-007", ""},
    {"0.5", [](XfmCodeBuilder& c) { c.PushReal(0.5).Op(XfmOpCvtRS); }, "0.5", ""},
    {"100", [](XfmCodeBuilder& c) { c.PushReal(100).Op(XfmOpCvtRS); }, "100", ""},
    {"tiny is 0", [](XfmCodeBuilder& c) { c.PushReal(1e-101).Op(XfmOpCvtRS); }, "0", ""},
    {"sels", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 2).Operand16(XfmOpPushS, 3).PushInt(1).Op(XfmOpSelS); }, "ab", ""},
    {"pops", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 2).Operand16(XfmOpPushS, 3).Op(XfmOpPopS); }, "ab", ""},
  };
  const std::vector<std::string> literals = {"hello", "hi", "ab", "cd", "XY", "Z", "abc"};
  for (const StringCase& c : cases)
  {
    SCOPED_TRACE(c.what);
    // The store goes to slot 2, which is S itself; the rows that push S with XfmOpPushVS therefore
    // read it before this store has run.
    MainRun run(c.body, literals, XfmOpStorVS);
    EXPECT_EQ(run.h.GetString("S"), c.expected);
    EXPECT_EQ(run.h.output, c.report.empty() ? "" : ReportAtLine3(c.report));
  }
}

// Hello with XY at 1 for 3 keeps the h, writes XY and a blank, and keeps the o. A start past the
// end fills the gap first: ab with Z at 4 for 2 becomes ab, two blanks, Z and one blank. A
// negative start is reported and taken as 0, so XY at -2 for 2 gives XYllo.
TEST(XfmMachine, SubstringAssignment)
{
  struct Case
  {
    const char* what;
    int initial, value, start, length; // literal numbers and field
    std::string expected, report;
  };
  // Literals: 0 "hello", 1 "XY", 2 "ab", 3 "Z", 4 "abc".
  const std::vector<Case> cases = {
    {"inside, blank filled", 0, 1, 1, 3, "hXY o", ""},
    {"grows with blanks", 2, 3, 4, 2, "ab  Z ", ""},
    {"length to the end", 0, 4, 2, -1, "heabc", ""},
    {"zero length stores nothing", 0, 4, 1, 0, "hello", ""},
    {"negative start", 0, 1, -2, 2, "XYllo", "Substring operator start position is negative"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    MainRun run(
        [&](XfmCodeBuilder& b) {
          b.Operand16(XfmOpPushS, c.initial).Operand16(XfmOpStorVS, 2);
          // The opcode expects the new text, the start and the length on the stack in that order,
          // and names the target variable in its operand.
          b.Operand16(XfmOpPushS, c.value).PushInt(c.start).PushInt(c.length).Operand16(XfmOpStorSS, 2);
          // No storeOp is passed here, so the body itself supplies the value that MAIN returns.
          b.PushInt(0);
        },
        {"hello", "XY", "ab", "Z", "abc"});
    EXPECT_EQ(run.h.GetString("S"), c.expected);
    EXPECT_EQ(run.h.output, c.report.empty() ? "" : ReportAtLine3(c.report));
  }
}

// Covers a forward jump to a mark not yet placed, a backward jump to an earlier one, and both
// conditional opcodes. The loop is left when N reaches 11, after 10 has been added.
TEST(XfmMachine, JumpsLoopToTheSumOfOneToTen)
{
  // X = 0; N = 1; while (N <= 10) { X = X + N; N = N + 1; } return X
  std::vector<TestFunction> f(1);
  f[0].vars = {{"X", 0, XfmTypeInteger}, {"N", 1, XfmTypeInteger}};
  XfmCodeBuilder& c = f[0].code;
  c.PushInt(0).Operand16(XfmOpStorVI, 0).PushInt(1).Operand16(XfmOpStorVI, 1);
  c.Mark(0).Operand16(XfmOpPushVI, 1).PushInt(10).Op(XfmOpLeI).Jump(XfmOpIfFalse, 1);
  c.Operand16(XfmOpPushVI, 0).Operand16(XfmOpPushVI, 1).Op(XfmOpAddI).Operand16(XfmOpStorVI, 0);
  // The constant 1 makes XfmOpIfTrue act as an unconditional jump back to the loop head.
  c.Operand16(XfmOpPushVI, 1).Op(XfmOpIncI).Operand16(XfmOpStorVI, 1).PushInt(1).Jump(XfmOpIfTrue, 0);
  c.Mark(1).Operand16(XfmOpPushVI, 0).Op(XfmOpReturn);
  Harness h;
  ASSERT_EQ(h.LoadProgram(f, {}), 0);
  EXPECT_EQ(h.RunMain(), 55);
}

// One program runs with legal subscripts, then with a bad one for A, then with a bad one for M.
// Subscripts count from 0, and a bad one is fatal: in the A case MAIN returns 0 instead of its
// sum.
TEST(XfmMachine, ArraysAndSubscriptChecks)
{
  // A[3] integer, M[2][3] real: A[2] = 5; M[1][2] = 2.5; return A[2] + M[1][2]
  auto build = [](int badFirst, int badSecond) {
    std::vector<TestFunction> f(1);
    // After the slot and type come the number of dimensions and their sizes: A has one dimension
    // of 3, M has two, of 2 and 3.
    f[0].vars = {{"A", 0, XfmTypeInteger, 1, 3, 1, 0}, {"M", 1, XfmTypeReal, 2, 2, 3, 0}};
    XfmCodeBuilder& c = f[0].code;
    c.FileLine(0, 3);
    // The value is pushed before its subscripts. A 0 in badFirst or badSecond selects the legal
    // subscript 2, so 0 itself cannot be passed as the subscript to test.
    c.PushInt(5).PushInt(badFirst ? badFirst : 2).Operand16(XfmOpStorVI, 0);
    c.PushReal(2.5).PushInt(1).PushInt(badSecond ? badSecond : 2).Operand16(XfmOpStorVR, 1);
    c.PushInt(2).Operand16(XfmOpPushVI, 0).Op(XfmOpCvtIR);
    // The sum is 5.0 + 2.5 = 7.5, which the conversion to integer cuts to 7.
    c.PushInt(1).PushInt(2).Operand16(XfmOpPushVR, 1).Op(XfmOpAddR).Op(XfmOpCvtRI).Op(XfmOpReturn);
    return f;
  };
  {
    Harness h;
    auto f = build(0, 0);
    ASSERT_EQ(h.LoadProgram(f, {}), 0);
    EXPECT_EQ(h.RunMain(), 7);
    EXPECT_EQ(h.output, "");
  }
  {
    Harness h;
    auto f = build(-1, 0);
    ASSERT_EQ(h.LoadProgram(f, {}), 0);
    EXPECT_EQ(h.RunMain(), 0);
    // The two subscript messages differ in the blanks after the dash, and the comparison is exact,
    // so neither text can be tidied on its own.
    EXPECT_EQ(h.output, ReportAtLine3("First subscript of A has invalid value: -1 - The legal range is 0 to 2. "));
    EXPECT_TRUE(h.runtime.LastFatalError(nullptr));
  }
  {
    Harness h;
    auto f = build(0, 3);
    ASSERT_EQ(h.LoadProgram(f, {}), 0);
    h.RunMain();
    // 3 is the first subscript past M's second dimension, so a check that is off by one fails
    // here.
    EXPECT_EQ(h.output, ReportAtLine3("Second subscript of M has invalid value: 3 -  The legal range is 0 to 2. "));
  }
}

// ADD3(A, B, C) returns A + B + C; BUMP(X by reference) adds 1 to X.
std::vector<TestFunction> CallingProgram(int argumentsPassed)
{
  std::vector<TestFunction> f(3);
  f[0].vars = {{"X", 0, XfmTypeInteger}};
  f[0].calls = {"ADD3", "BUMP"};
  XfmCodeBuilder& c = f[0].code;
  c.FileLine(0, 3);
  std::vector<XfmCodeBuilder::Arg> args;
  // Arguments go onto the stack last first: for three of them 30, 20, 10, which leaves the first
  // argument on top.
  for (int i = argumentsPassed; i >= 1; i--)
    c.PushInt(i * 10);
  for (int i = 0; i < argumentsPassed; i++)
    args.push_back({XfmTypeInteger, 0});
  c.Call(0, args).Operand16(XfmOpStorVI, 0);
  // BUMP(X): the value goes in, the result comes back and is stored.
  c.Operand16(XfmOpPushVI, 0).Call(1, {{XfmTypeInteger, XfmArgReference}}).Operand16(XfmOpStorVI, 0);
  c.Operand16(XfmOpPushVI, 0).Op(XfmOpReturn);
  f[1].name = "ADD3";
  f[1].parameters = 3;
  // The caller passes three integers, but B is real and C is text, so the call has to turn 20 into
  // 20.0 and 30 into the text 30 before ADD3 reads them with its typed opcodes.
  f[1].vars = {{"A", 0, XfmTypeInteger, 0, 0, 1, XfmVarParameter},
               {"B", 1, XfmTypeReal, 0, 0, 1, XfmVarParameter},
               {"C", 2, XfmTypeString, 0, 0, 1, XfmVarParameter}};
  f[1].code.Operand16(XfmOpPushVI, 0).Operand16(XfmOpPushVR, 1).Op(XfmOpCvtRI).Op(XfmOpAddI);
  f[1].code.Operand16(XfmOpPushVS, 2).Op(XfmOpCvtSI).Op(XfmOpAddI).Op(XfmOpReturn);
  f[2].name = "BUMP";
  f[2].returnType = XfmTypeVoid;
  f[2].parameters = 1;
  f[2].vars = {{"X", 0, XfmTypeInteger, 0, 0, 1, XfmVarParameter}};
  // BUMP changes its own X and returns no value; the caller gets 61 through the reference
  // argument, whose final value is there for the store after the call.
  f[2].code.Operand16(XfmOpPushVI, 0).Op(XfmOpIncI).Operand16(XfmOpStorVI, 0).Op(XfmOpReturn);
  return f;
}

TEST(XfmMachine, CallsConvertArgumentsAndCopyBackReferences)
{
  Harness h;
  auto f = CallingProgram(3);
  ASSERT_EQ(h.LoadProgram(f, {}), 0);
  EXPECT_EQ(h.RunMain(), 61); // 10 + 20 + 30, then BUMP
  EXPECT_EQ(h.output, "");
}

TEST(XfmMachine, ArgumentCountMismatchStopsTheProgram)
{
  Harness h;
  auto f = CallingProgram(2);
  ASSERT_EQ(h.LoadProgram(f, {}), 0);
  EXPECT_EQ(h.RunMain(), 0);
  EXPECT_EQ(h.output, ReportAtLine3("Function ADD3 was called with 2 arguments rather than 3"));
}

// F calls itself with no way out, so its return is never reached and frames pile up until the
// machine stops with a fatal error.
TEST(XfmMachine, EndlessRecursionOverflowsTheStack)
{
  std::vector<TestFunction> f(2);
  f[0].calls = {"F"};
  f[0].code.FileLine(0, 3).Call(0, {}).Op(XfmOpReturn);
  f[1].name = "F";
  f[1].calls = {"F"};
  f[1].code.Call(0, {}).Op(XfmOpReturn);
  Harness h;
  ASSERT_EQ(h.LoadProgram(f, {}), 0);
  EXPECT_EQ(h.RunMain(), 0);
  EXPECT_NE(h.output.find("\nError: Run-time stack overflow\n"), std::string::npos);
  EXPECT_TRUE(h.runtime.LastFatalError(nullptr));
}

// All four programs load without error; the fault has to show when the instruction is executed.
TEST(XfmMachine, FatalErrorsOfUndefinedCallsUnknownBuiltinsAndBadOpcodes)
{
  struct Case
  {
    const char* what;
    Code body;
    std::string message;
  };
  // The opcode rows carry a second line in their message, which comes before the location lines
  // that ReportAtLine3 adds.
  const std::vector<Case> cases = {
    {"undefined", [](XfmCodeBuilder& c) { c.Call(0, {}); }, "Call of undefined function: NOWHERE"},
    {"declared only", [](XfmCodeBuilder& c) { c.Operand16(XfmOpPushS, 0).Builtin(701, {{XfmTypeString, 0}}); }, "Call of unknown library function 701"},
    {"opcode 74", [](XfmCodeBuilder& c) { c.Op(XfmOpStorM); }, "Invalid op code: 74\nExecuting line 3 of MAIN"},
    {"opcode 200", [](XfmCodeBuilder& c) { c.Op(200); }, "Invalid op code: 200\nExecuting line 3 of MAIN"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::vector<TestFunction> f(1);
    f[0].calls = {"NOWHERE"};
    f[0].literals = {"db"};
    f[0].code.FileLine(0, 3);
    c.body(f[0].code);
    // If the machine went on after the error, MAIN would return 9; the expected 0 shows that it
    // stopped.
    f[0].code.PushInt(9).Op(XfmOpReturn);
    Harness h;
    ASSERT_EQ(h.LoadProgram(f, {}), 0);
    EXPECT_EQ(h.RunMain(), 0);
    EXPECT_EQ(h.output, ReportAtLine3(c.message));
  }
}

// 21 integers waiting on the stack must be too many, and an addition on an empty stack must be
// reported as underflow. The second program has its own harness, so its output holds nothing from
// the first.
TEST(XfmMachine, ExpressionStackDepthIsChecked)
{
  std::vector<TestFunction> f(1);
  for (int i = 0; i < 21; i++)
    f[0].code.PushInt(i);
  f[0].code.Op(XfmOpReturn);
  Harness h;
  ASSERT_EQ(h.LoadProgram(f, {}), 0);
  h.RunMain();
  EXPECT_NE(h.output.find("Run-time stack overflow"), std::string::npos);
  std::vector<TestFunction> g(1);
  g[0].code.Op(XfmOpAddI).Op(XfmOpReturn);
  Harness h2;
  ASSERT_EQ(h2.LoadProgram(g, {}), 0);
  h2.RunMain();
  EXPECT_NE(h2.output.find("Run-time stack underflow"), std::string::npos);
}

// The first error is not fatal and the run goes on to the second, which is. Both are printed, but
// the log must gain just one entry.
TEST(XfmMachine, ReportShowsTheSourceLineAndLogsFatalOnes)
{
  std::vector<TestFunction> f(1);
  // File 1 is reported as calc, where file 0 gives MAIN in the other tests. The division leaves 7
  // on the stack after its report, and the pop removes it.
  f[0].code.FileLine(1, 2).PushInt(7).PushInt(0).Op(XfmOpDivI).Op(XfmOpPopI);
  f[0].literals = {"db"};
  f[0].code.FileLine(1, 3).Operand16(XfmOpPushS, 0).Builtin(701, {{XfmTypeString, 0}}).PushInt(1).Op(XfmOpReturn);
  Harness h;
  // The source list is indexed by line number, so element 0 is a filler and element 2 is the
  // assignment. The report drops that line's leading blanks and tab.
  ASSERT_EQ(h.LoadProgram(f, {}, {"", "int main() {", "  \tx = 7 / 0;", "  dbopen();", "}"}), 0);
  // Uses up entries the log may already hold, so that the count checked after the run covers this
  // run alone.
  XfmErrorLog().NewEntries(0);
  h.RunMain();
  EXPECT_EQ(h.output,
            "\nError: Attempt to divide 7 by 0. \nError occurred while executing line 2 in calc\n"
            "Function main was being executed.\n\n   2: x = 7 / 0;\n"
            "\nError: Call of unknown library function 701\nError occurred while executing line 3 in calc\n"
            "Function main was being executed.\n\n   3: dbopen();\n");
  EXPECT_EQ(XfmErrorLog().NewEntries(0), 1);
  char entry[100];
  XfmErrorLog().EntryText(XfmErrorLog().EntryCount() - 1, entry, sizeof entry);
  EXPECT_STREQ(entry + 10, "Line    3: dbopen();");
}
} // namespace
