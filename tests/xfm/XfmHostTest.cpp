// The host interface: globals by name, the string buffer rules, the main
// function, STOP, random draws and the store-data call.
#include "XfmTestSupport.h"
#include "foundation/MersenneRandom.h"

#include <gtest/gtest.h>

namespace
{
// MAIN: I = I + 1; if (I == 5) STOP; return I
std::vector<TestFunction> CountingProgram()
{
  // The aliases fill the first three slots, and the programs here count on their order: slot 0 is
  // the global I, slot 1 is R and slot 2 is S.
  std::vector<TestFunction> f(1);
  AddUsualAliases(f[0]);
  XfmCodeBuilder& c = f[0].code;
  c.FileLine(0, 1).Operand16(XfmOpPushVI, 0).Op(XfmOpIncI).Operand16(XfmOpStorVI, 0);
  c.Operand16(XfmOpPushVI, 0).PushInt(5).Op(XfmOpEqI).Jump(XfmOpIfFalse, 0).Op(XfmOpStop);
  c.Mark(0).Operand16(XfmOpPushVI, 0).Op(XfmOpReturn);
  return f;
}

TEST(XfmHost, StopAtRecordFiveEndsEveryLaterRun)
{
  Harness h;
  auto f = CountingProgram();
  ASSERT_EQ(h.LoadProgram(f, UsualGlobals()), 0);
  for (int record = 1; record <= 8; record++)
  {
    SCOPED_TRACE(record);
    int result = -1;
    EXPECT_EQ(h.runtime.RunFunction("", &result, nullptr), 0);
    EXPECT_EQ(result, record < 5 ? record : 0);
  }
  EXPECT_EQ(h.runtime.GetGlobalInteger(h.runtime.FindGlobal("i")), 5); // no statement ran after the STOP
  EXPECT_FALSE(h.runtime.LastFatalError(nullptr));
  EXPECT_EQ(h.output, "");
}

TEST(XfmHost, MissingFunctionsGiveElevenAndAMissingMainReleasesTheProgram)
{
  Harness h;
  std::vector<TestFunction> f(1);
  f[0].name = "HELPER";
  f[0].code.PushInt(1).Op(XfmOpReturn);
  ASSERT_EQ(h.LoadProgram(f, UsualGlobals()), 0);
  // A missing function asked for by name leaves the program loaded. A null name means MAIN, and
  // failing to find that unloads everything, so HELPER is gone as well by the last call.
  EXPECT_EQ(h.runtime.RunFunction("", nullptr, "StartRun"), 11);
  EXPECT_NE(h.runtime.FirstGlobal(), nullptr);
  int result = -1;
  EXPECT_EQ(h.runtime.RunFunction("", &result, nullptr), 11);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(h.runtime.FirstGlobal(), nullptr);
  EXPECT_EQ(h.runtime.RunFunction("", &result, nullptr), 11);
  EXPECT_EQ(h.runtime.RunFunction("", &result, "HELPER"), 11);
}

TEST(XfmHost, GlobalsByNameWithoutRegardToCase)
{
  Harness h;
  std::vector<TestGlobal> globals = UsualGlobals();
  globals.push_back({{"RECORDNUMBER", 3, XfmTypeInteger, 0, 0, 1, 0}, {}});
  std::vector<TestFunction> f(1);
  f[0].code.PushInt(0).Op(XfmOpReturn);
  ASSERT_EQ(h.LoadProgram(f, globals), 0);
  ASSERT_NE(h.runtime.FindGlobal("recordnumber"), nullptr);
  EXPECT_STREQ(h.runtime.FindGlobal("recordnumber")->name, "RECORDNUMBER");
  // Newest first.
  EXPECT_STREQ(h.runtime.FirstGlobal()->name, "RECORDNUMBER");
  SetXfmGlobalIntegerByName(&h.runtime, "RecordNumber", 17);
  SetXfmGlobalRealByName(&h.runtime, "r", 2.5);
  SetXfmGlobalIntegerByName(&h.runtime, "NOSUCH", 1);
  SetXfmGlobalIntegerByName(&h.runtime, "S", 3); // a number is never written over a string
  EXPECT_EQ(h.runtime.GetGlobalInteger(h.runtime.FindGlobal("RECORDNUMBER")), 17);
  EXPECT_EQ(h.runtime.GetGlobalReal(h.runtime.FindGlobal("R")), 2.5);
  EXPECT_EQ(h.GetString("S"), "");
}

TEST(XfmHost, SetGlobalStringKeepsOrReplacesTheBuffer)
{
  Harness h;
  std::vector<TestFunction> f(1);
  f[0].code.PushInt(0).Op(XfmOpReturn);
  ASSERT_EQ(h.LoadProgram(f, UsualGlobals()), 0);
  XfmGlobal* s = h.runtime.FindGlobal("S");
  // The string's record lies inside the program's data block at the global's offset, which lets
  // the test look at the buffer pointer itself.
  XfmString* value = (XfmString*)(h.runtime.Process()->program->Data() + s->offset);
  struct Step
  {
    int before, after;
    bool kept;
  };
  // A buffer is kept when the new text is no longer than the old and less than 50 characters
  // shorter. 50 to 1 drops 49 and keeps it, 51 to 1 drops 50 and replaces it, and 5 to 8 needs
  // more room.
  const Step steps[] = {{40, 10, true}, {60, 10, false}, {10, 10, true}, {50, 1, true}, {51, 1, false}, {5, 8, false}};
  for (const Step& step : steps)
  {
    SCOPED_TRACE(std::to_string(step.before) + " -> " + std::to_string(step.after));
    h.runtime.SetGlobalString(s, std::string(step.before, 'a').c_str());
    const char* buffer = value->text;
    h.runtime.SetGlobalString(s, std::string(step.after, 'b').c_str());
    EXPECT_EQ(value->text == buffer, step.kept);
    EXPECT_EQ(value->length, step.after);
    EXPECT_EQ(h.GetString("S"), std::string(step.after, 'b'));
  }
  h.runtime.SetGlobalString(s, "");
  EXPECT_EQ(value->text, nullptr);
  EXPECT_EQ(value->length, 0);
  // 200 characters do not fit in 150 bytes, so the copy is cut to 149 and a terminator.
  h.runtime.SetGlobalString(s, std::string(200, 'c').c_str());
  char buffer[150];
  h.runtime.GetGlobalString(s, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), std::string(149, 'c'));
}

// MAIN: R = RANDOM(); return 0
std::vector<TestFunction> RandomProgram()
{
  std::vector<TestFunction> f(1);
  AddUsualAliases(f[0]);
  f[0].code.Builtin(34, {}).Operand16(XfmOpStorVR, 1).PushInt(0).Op(XfmOpReturn);
  return f;
}

TEST(XfmHost, TwoContextsDrawTheSameRandomSequence)
{
  Harness a, b;
  auto fa = RandomProgram(), fb = RandomProgram();
  ASSERT_EQ(a.LoadProgram(fa, UsualGlobals()), 0);
  ASSERT_EQ(b.LoadProgram(fb, UsualGlobals()), 0);
  // Both contexts have to match a generator seeded with 143. If they shared one, b would get the
  // second number in the first round. One draw per run also shows that the sequence carries on
  // between runs rather than restarting.
  MersenneRandom reference(143);
  for (int i = 0; i < 5; i++)
  {
    a.RunMain();
    b.RunMain();
    double expected = reference.NextDouble();
    EXPECT_EQ(a.runtime.GetGlobalReal(a.runtime.FindGlobal("R")), expected);
    EXPECT_EQ(b.runtime.GetGlobalReal(b.runtime.FindGlobal("R")), expected);
  }
}

int CountStores(void* user)
{
  ++*(int*)user;
  return 0;
}

TEST(XfmHost, ErrorStateBuiltinsAndStoreData)
{
  // I = LASTERROR(); S = ERRORMSG(31); STOREDATA(); R = missing + 1; return 0
  std::vector<TestFunction> f(1);
  AddUsualAliases(f[0]);
  XfmCodeBuilder& c = f[0].code;
  c.Builtin(114, {}).Operand16(XfmOpStorVI, 0);
  c.PushInt(31).Builtin(348, {{XfmTypeInteger, 0}}).Operand16(XfmOpStorVS, 2);
  c.Builtin(1025, {});
  // Plain arithmetic would give 0 here. Because the missing value is set to -1 before the run, the
  // left operand counts as missing and the sum is missing too.
  c.PushReal(-1).PushReal(1).Op(XfmOpAddR).Operand16(XfmOpStorVR, 1);
  c.PushInt(0).Op(XfmOpReturn);
  Harness h;
  ASSERT_EQ(h.LoadProgram(f, UsualGlobals()), 0);
  int stores = 0;
  h.runtime.SetStoreDataCallback(&stores, CountStores);
  h.runtime.SetMissingValue(-1);
  h.RunMain();
  EXPECT_EQ(h.runtime.GetGlobalInteger(h.runtime.FindGlobal("I")), 0);
  EXPECT_EQ(h.GetString("S"), "Invalid object file");
  EXPECT_EQ(stores, 1);
  EXPECT_EQ(h.runtime.GetGlobalReal(h.runtime.FindGlobal("R")), -1.0); // -1 is now the missing code
  EXPECT_EQ(h.output, "");
}

TEST(XfmHost, MainTakesTheArgumentTextAsItsOneStringParameter)
{
  // MAIN(A string): S = A; return 1
  std::vector<TestFunction> f(1);
  AddUsualAliases(f[0]);
  f[0].parameters = 1;
  // Slot 3 follows the three aliases. The argument text goes in whole, blank included, instead of
  // being split into words.
  f[0].vars.push_back({"A", 3, XfmTypeString, 0, 0, 1, XfmVarParameter});
  f[0].code.Operand16(XfmOpPushVS, 3).Operand16(XfmOpStorVS, 2).PushInt(1).Op(XfmOpReturn);
  Harness h;
  ASSERT_EQ(h.LoadProgram(f, UsualGlobals()), 0);
  int result = 0;
  EXPECT_EQ(h.runtime.RunFunction("alpha beta", &result, "main"), 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(h.GetString("S"), "alpha beta");
}

TEST(XfmHost, TraceOfMainCallingAFunction)
{
  std::vector<TestFunction> f(2);
  f[0].calls = {"F"};
  f[0].code.FileLine(0, 1).Call(0, {}).FileLine(0, 2).PushInt(0).Op(XfmOpReturn);
  f[1].name = "F";
  f[1].returnType = XfmTypeVoid;
  f[1].code.FileLine(0, 4).Op(XfmOpReturn);
  Harness h;
  ASSERT_EQ(h.LoadProgram(f, {}, {"", "f();", "return 0;", "", "return;"}), 0);
  // The flag belongs to the loaded program, so it can be set only after the load.
  h.runtime.Process()->program->trace = true;
  h.RunMain();
  EXPECT_EQ(h.output, "Enter function MAIN\n   1: f();\nEnter function F\n   4: return;\nExit from F to MAIN\n"
                      "   2: return 0;\nExit from main program\n");
}
} // namespace
