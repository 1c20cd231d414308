// FORMAT, PRINTF and the scanners called through the dispatcher: the
// hand-worked cases of the formatter and scanner, 8,800 conversions
// against Python's % operator (fixtures/format_cases.txt), the working
// limits, and the stored fuzzing corpus replayed.
#include "fuzz/XfmFormatFuzzBody.h"
#include "platform/SettingsStore.h"
#include "tests/foundation/CorpusReplay.h"
#include "tests/xfm/XfmTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{
XfmCallValue I(int32_t v)
{
  return XfmCallInteger(v);
}
XfmCallValue R(double v)
{
  return XfmCallReal(v);
}
// Taking a std::string lets a case carry a NUL byte, as "[%s]" does below, where the conversion
// then stops at it.
XfmCallValue S(const std::string& v)
{
  return XfmCallText(v);
}

struct FormatCase
{
  std::vector<XfmCallValue> args; // the format first
  const char* expected;
};

TEST(XfmFormat, HandWorkedTexts)
{
  // A plain %f gives the shortest text and changes to three-digit exponents for very large or
  // small values. %c groups thousands. Arguments are converted to what the letter needs, so
  // "42abc" gives 42 for %d. The width counts the sign: -42 with %05d is "-0042". 1234.5 with
  // three decimals lies exactly halfway and goes to the even digit, 1.234e+003. The lowest integer
  // is written as a subtraction because 2147483648 does not fit an int.
  const FormatCase cases[] = {
    {{S("%5.1f%%"), R(3.14159)}, "  3.1%"},
    {{S("%f"), R(2.5)}, "2.5"},
    {{S("%f"), R(1e12)}, "1.000000E+012"},
    {{S("%f"), R(0.0)}, "0"},
    {{S("%f|%f"), R(-0.000001), R(123456.75)}, "-1.000000E-006|123456.75"},
    {{S("%c"), I(1234567)}, "1,234,567"},
    {{S("%c"), I(999)}, "999"},
    {{S("%c"), I(-1234567)}, "-1,234,567"},
    {{S("%c"), I(-2147483647 - 1)}, "-2,147,483,648"},
    {{S("%8c|"), I(1000)}, "1,000|"}, // width ignored
    {{S("%d"), S("42abc")}, "42"},
    {{S("%s"), I(7)}, "7"},
    {{S("%s"), R(0.25)}, "0.25"},
    {{S("[%s]"), S(std::string("ab\0cd", 5))}, "[ab]"},
    {{S("%-4s|%4s|%.2s"), S("ab"), S("cd"), S("efgh")}, "ab  |  cd|ef"},
    {{S("%ld %hd %Lf %.1Lf"), I(5), I(6), R(0.5), R(0.5)}, "5 6 0.5 0.5"}, // length letters are dropped from the conversion
    {{S("%x %X %o"), I(-1), I(255), I(8)}, "ffffffff FF 10"},
    {{S("%u"), I(-1)}, "4294967295"},
    {{S("%e|%G"), R(1.5e300), R(1e-300)}, "1.500000e+300|1E-300"},
    {{S("%12.3e|"), R(1234.5)}, "  1.234e+003|"},
    {{S("%-12.3E|"), R(-1234.5)}, "-1.234E+003 |"},
    {{S("%g"), R(1e20)}, "1e+020"},
    {{S("%5d|%-5d|%05d"), I(42), I(42), I(-42)}, "   42|42   |-0042"},
    {{S("100%% line\n")}, "100% line\n"},
    {{I(17)}, "17"}, // a numeric format is its text
    {{S("")}, ""},
  };
  // One caller serves all cases, so a value left on a stack by one call would disturb the next;
  // stacksBalanced names the case at fault.
  XfmBuiltinCaller caller;
  for (const FormatCase& c : cases)
  {
    XfmCallResult r = caller.Call("FORMAT", c.args);
    EXPECT_EQ(r.text, c.expected) << c.args[0].text;
    EXPECT_TRUE(r.stacksBalanced) << c.args[0].text;
    EXPECT_FALSE(r.stopped);
  }
}

TEST(XfmFormat, UnknownLetterIsReportedAndLeavesItsArgument)
{
  XfmBuiltinCaller caller;
  XfmCallResult r = caller.Call("FORMAT", {S("<%q%d>"), I(5)});
  // %q writes nothing and takes no argument, which leaves the 5 for %d. The error is printed, but
  // the program goes on.
  EXPECT_EQ(r.text, "<5>");
  EXPECT_EQ(r.printed, "\nError: Invalid formatting string\n");
  EXPECT_FALSE(r.stopped);
}

TEST(XfmFormat, TooFewArgumentsStopsWithoutText)
{
  XfmBuiltinCaller caller;
  XfmCallResult r = caller.Call("FORMAT", {S("%d and %d"), I(1)});
  EXPECT_TRUE(r.stopped);
  // The first %d had its argument, yet the partial text "1 and " is thrown away when the second
  // finds none.
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(r.printed, "\nError: Too few arguments were passed to function\n");
  EXPECT_TRUE(r.stacksBalanced);
}

TEST(XfmFormat, PastTheWorkingLimitsTheTextSaysSo)
{
  // One case for each limit: a width and a precision of 10000, a second point in one conversion,
  // and a run of 50 flags. The whole result is then replaced by the message, and the program is
  // not given a shortened field.
  const std::vector<std::vector<XfmCallValue>> cases = {
    {S("%10000d"), I(1)},
    {S("%.10000f"), R(1)},
    {S("%1.2.3f"), R(1)},
    {S("%" + std::string(50, '-') + "d"), I(1)},
  };
  XfmBuiltinCaller caller;
  for (const auto& args : cases)
  {
    XfmCallResult r = caller.Call("FORMAT", args);
    EXPECT_EQ(r.text, "Invalid formatting string") << args[0].text;
    EXPECT_TRUE(r.stacksBalanced) << args[0].text;
  }
  // The widest allowed fields are made in full.
  EXPECT_EQ(caller.Call("FORMAT", {S("%9999d"), I(7)}).text, std::string(9998, ' ') + "7");
  // 1e308 has 309 digits before the point; with the point and 9999 decimals that makes 10309
  // characters.
  EXPECT_EQ(caller.Call("FORMAT", {S("%.9999f"), R(1e308)}).text.size(), 309u + 1 + 9999);
  // As many string conversions as a call can pass.
  std::vector<XfmCallValue> strings{S("")};
  // 19 strings and the format make 20 arguments. Each "%s." becomes "x.", so the text has 19 * 2 =
  // 38 characters.
  for (int k = 0; k < 19; k++)
  {
    strings[0].text += "%s.";
    strings.push_back(S("x"));
  }
  EXPECT_EQ(caller.Call("FORMAT", strings).text.size(), 38u);
}

TEST(XfmFormat, EveryConversionAgreesWithPython)
{
  std::ifstream file(std::string(KAVEX_FIXTURES) + "/format_cases.txt");
  std::string line;
  XfmBuiltinCaller caller;
  int checked = 0;
  while (std::getline(file, line))
  {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    // The fields are the format, a type letter, the value and the expected text.
    while (std::getline(in, field, '\t'))
      fields.push_back(field);
    // getline yields no last field when a line ends in a tab, so an expected empty text has to be
    // filled in here.
    while (fields.size() < 4)
      fields.push_back("");
    // The number is read in 64 bits and then narrowed, so 4294967295 would arrive as -1.
    XfmCallValue value = fields[1] == "i"   ? I((int32_t)std::stoll(fields[2]))
                         : fields[1] == "r" ? R(strtod(fields[2].c_str(), nullptr))
                                            : S(fields[2]);
    EXPECT_EQ(caller.Call("FORMAT", {S(fields[0]), value}).text, fields[3]) << line;
    checked++;
  }
  // A missing or shortened fixture fails here instead of passing with few or no cases.
  EXPECT_GT(checked, 8800);
}

TEST(XfmFormat, PrintfDropsWhatTheFormatDoesNotUse)
{
  XfmBuiltinCaller caller;
  // The format uses just the 3. The string and the real left over are not printed, but they must
  // still be taken off their stacks.
  XfmCallResult r = caller.Call("PRINTF", {S("n=%d\n"), I(3), S("left"), R(2.5)});
  EXPECT_EQ(r.printed, "n=3\n");
  EXPECT_EQ(r.integer, 0);
  EXPECT_TRUE(r.stacksBalanced);
  // A lone format of DBPRINTF is written as it is.
  EXPECT_EQ(caller.Call("DBPRINTF", {S("50%d")}).printed, "50%d");
  // With a further argument DBPRINTF does format, so %% becomes a single %.
  EXPECT_EQ(caller.Call("DBPRINTF", {S("%d%%"), I(50)}).printed, "50%");
  // EVPRINTF must add nothing to the program's printed output.
  EXPECT_EQ(caller.Call("EVPRINTF", {S("%d"), I(1)}).printed, "");
}

struct ScanCase
{
  std::string input, format;
  std::vector<int> types; // output types
  // The number of outputs filled, which SSCANF returns; the last error is 0 just when the scan met
  // all that the format and the outputs asked for.
  int count;
  int lastError;
  std::vector<std::string> expected; // each output as text
};

// Outputs of different types are compared as text. 17 significant digits tell any two doubles
// apart, so 3.14 shows as 3.1400000000000001.
std::string AsText(const XfmOutputValue& o)
{
  if (o.type == XfmTypeInteger)
    return std::to_string(o.integer);
  if (o.type == XfmTypeReal)
  {
    char text[40];
    snprintf(text, sizeof text, "%.17g", o.real);
    return text;
  }
  return o.text;
}

const int Si = XfmTypeInteger, Sr = XfmTypeReal, Ss = XfmTypeString;

TEST(XfmScan, HandWorkedScans)
{
  // A literal that does not match, or input or format that runs out, gives 16; an unknown letter
  // gives 20. %s without a width takes the rest of the line, spaces included, so "%s %d" on "1 2"
  // leaves nothing for %d. A width cuts the field: %3x reads fff = 4095 and %4f reads 3.14. The
  // output's type decides the final form, so -2.7 becomes -2 in an integer. Outputs that were not
  // reached read 0 or "".
  const ScanCase cases[] = {
    {"12 abc", "%d %s", {Si, Ss}, 2, 0, {"12", "abc"}},
    {"x=5", "y=%d", {Si}, 0, 16, {"0"}},
    {"7", "%d %d", {Si, Si}, 1, 16, {"7", "0"}},
    {"1 2", "%s %d", {Ss, Si}, 1, 16, {"1 2", "0"}},
    {"12345", "%2d%3d", {Si, Si}, 2, 0, {"12", "345"}},
    {"  -42z", "%d%s", {Si, Ss}, 2, 0, {"-42", "z"}},
    {"+5", "%d", {Si}, 0, 16, {"0"}}, // no plus sign for integers
    {"ff 7F", "%x %X", {Si, Si}, 2, 0, {"255", "127"}},
    {"fffff", "%3x", {Si}, 1, 0, {"4095"}},
    {"3.14159", "%4f", {Sr}, 1, 0, {"3.1400000000000001"}},
    {"1.5D3 -2e-2 +.5", "%e %g %r", {Sr, Sr, Sr}, 3, 0, {"1500", "-0.02", "0.5"}},
    {"-2.7", "%f", {Si}, 1, 0, {"-2"}},
    {"0.000001", "%f", {Ss}, 1, 0, {"1.000000E-006"}},
    {"42", "%d", {Ss}, 1, 0, {"42"}},
    {"42", "%d", {Sr}, 1, 0, {"42"}},
    {"17 apples", "%s", {Si}, 1, 0, {"17"}},
    {"abcdef", "%3s%s", {Ss, Ss}, 2, 0, {"abc", "def"}},
    {"a", "%s%s", {Ss, Ss}, 2, 0, {"a", ""}}, // the second finds the input used up
    {"a", "%q", {Ss}, 0, 20, {""}},
    {"ab", "a", {Ss}, 0, 16, {""}}, // the format ends before the output is filled
    {"5 6", "%d", {Si, Si}, 1, 16, {"5", "0"}},
  };
  XfmBuiltinCaller caller;
  for (const ScanCase& c : cases)
  {
    std::vector<XfmCallValue> args{S(c.input), S(c.format)};
    for (int type : c.types)
      args.push_back(XfmCallOutput(type));
    XfmCallResult r = caller.Call("SSCANF", args);
    SCOPED_TRACE(c.input + " | " + c.format);
    EXPECT_EQ(r.integer, c.count);
    EXPECT_EQ(caller.Process()->lastError, c.lastError);
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(r.outputs.size(), c.expected.size());
    for (size_t k = 0; k < c.expected.size(); k++)
      EXPECT_EQ(AsText(r.outputs[k]), c.expected[k]) << k;
    EXPECT_TRUE(r.stacksBalanced);
  }
}

TEST(XfmScan, EmptyTextOrFormatGives21)
{
  XfmBuiltinCaller caller;
  for (const auto& pair : {std::make_pair("", "%d"), std::make_pair("5", "")})
  {
    XfmCallResult r = caller.Call("SSCANF", {S(pair.first), S(pair.second), XfmCallOutput(Si)});
    // With an empty text or format the result is the code 21 itself, not a count of outputs.
    EXPECT_EQ(r.integer, 21);
    EXPECT_EQ(caller.Process()->lastError, 21);
    EXPECT_EQ(r.outputs[0].integer, 0);
  }
  XfmCallResult r = caller.Call("SCANF", {S(""), XfmCallOutput(Ss)});
  EXPECT_EQ(r.integer, 21);
  // Standard input is empty: SCANF and READ convert nothing and never wait.
  r = caller.Call("SCANF", {S("%d"), XfmCallOutput(Si)});
  EXPECT_EQ(r.integer, 0);
  // The end of standard input is code 3, the same as the end of a listing.
  EXPECT_EQ(caller.Process()->lastError, 3);
  r = caller.Call("READ", {XfmCallOutput(Si), XfmCallOutput(Ss)});
  EXPECT_EQ(r.integer, 0);
  EXPECT_EQ(r.outputs.size(), 2u);
  EXPECT_TRUE(r.stacksBalanced);
}

TEST(XfmScan, OldScanStopsAStringConversionAtTheEndOfInput)
{
  TempFolder folder;
  std::string user = folder.File("user.ini");
  // user.ini does not exist yet, so the first scan runs on the default: the second %s finds the
  // input used up, stores "" and still counts, which gives 2.
  SetSettingsFilePaths(user.c_str(), folder.File("none.ini").c_str());
  XfmBuiltinCaller caller;
  std::vector<XfmCallValue> args{S("a"), S("%s%s"), XfmCallOutput(Ss), XfmCallOutput(Ss)};
  EXPECT_EQ(caller.Call("SSCANF", args).integer, 2);
  {
    // The inner block closes the file, so the setting is on disk before the next call reads it.
    std::ofstream file(user);
    file << "[RJN\\QOR]\nuseoldscan=1\n";
  }
  // The same caller is used again, so the setting must be looked up after its creation, not just
  // at the start.
  XfmCallResult r = caller.Call("SSCANF", args);
  // The paths are shared by the whole process and are put back before the results are checked.
  SetSettingsFilePaths(nullptr, nullptr);
  EXPECT_EQ(r.integer, 1);
  EXPECT_EQ(r.outputs[0].text, "a");
}

TEST(XfmScan, ValueLists)
{
  XfmBuiltinCaller caller;
  // Commas and blanks both separate values. A string output takes all that remains, inner blanks
  // included, without the blank after the comma.
  XfmCallResult r = caller.Call("SCAN", {S("1, 2.5, rest of line"), XfmCallOutput(Si), XfmCallOutput(Sr), XfmCallOutput(Ss)});
  ASSERT_EQ(r.outputs.size(), 3u);
  EXPECT_EQ(r.outputs[0].integer, 1);
  EXPECT_EQ(r.outputs[1].real, 2.5);
  EXPECT_EQ(r.outputs[2].text, "rest of line");
  r = caller.Call("SCAN", {S("  -3 1e3 x"), XfmCallOutput(Si), XfmCallOutput(Sr), XfmCallOutput(Si)});
  EXPECT_EQ(r.outputs[0].integer, -3);
  EXPECT_EQ(r.outputs[1].real, 1000.0);
  EXPECT_EQ(r.outputs[2].integer, 0); // not a number
  // Empty input still sets the outputs, to 0 and "", and reports no failure through the stacks.
  r = caller.Call("SCAN", {S(""), XfmCallOutput(Si), XfmCallOutput(Ss)});
  EXPECT_EQ(r.outputs[0].integer, 0);
  EXPECT_EQ(r.outputs[1].text, "");
  EXPECT_TRUE(r.stacksBalanced);
}

TEST(XfmFormatCorpus, EveryStoredInputRunsWithinBounds)
{
  // Replaying an empty folder would succeed without testing anything, so more than 10 inputs must
  // have been run.
  EXPECT_GT(ReplayCorpus("xfm_format", RunXfmFormatInput), 10) << "the corpus folder is missing or nearly empty";
}
} // namespace
