// Date and time values against Python's datetime, the formatter's codes and
// the date built-ins run through the machine.
#include "XfmTestSupport.h"
#include "xfm/library/XfmDateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>

namespace
{
// A fixture line holds six date and time numbers, a day number, a weekday number and four names.
// The same time value goes through building, splitting and formatting, so a disagreement in one
// direction cannot hide behind the other.
TEST(XfmDates, TwoThousandDateTimesAgreeWithPython)
{
  std::ifstream file(std::string(KAVEX_FIXTURES) + "/dates.txt");
  std::string line;
  int checked = 0;
  while (std::getline(file, line))
  {
    std::istringstream in(line);
    int y, mo, d, h, mi, s, weekday;
    long long dayNumber;
    std::string a, A, b, B;
    in >> y >> mo >> d >> h >> mi >> s >> dayNumber >> weekday >> a >> A >> b >> B;
    SCOPED_TRACE(line);
    double t = XfmTimeFromFields(y, mo, d, h, mi, s);
    // Times are seconds counted from day 0, so midnight of a date is its day number times 86400.
    EXPECT_EQ(XfmTimeFromDate(y, mo, d), (double)dayNumber * 86400.0);
    int year, month, day;
    XfmSplitDate(t, &year, &month, &day);
    EXPECT_EQ(year, y);
    EXPECT_EQ(month, mo);
    EXPECT_EQ(day, d);
    char text[200];
    XfmFormatTime(text, sizeof text, "%H %M %S %w %a %A %b %B", t);
    // The fields are streamed without padding, which is also the form %H, %M and %S must produce:
    // five past nine reads "9 5", not "09 05".
    std::ostringstream expected;
    expected << h << ' ' << mi << ' ' << s << ' ' << weekday << ' ' << a << ' ' << A << ' ' << b << ' ' << B;
    EXPECT_EQ(std::string(text), expected.str());
    checked++;
  }
  // A missing fixture would make the loop run zero times and pass, so the count is checked too.
  EXPECT_EQ(checked, 2000);
}

TEST(XfmDates, EdgesOfTheCalendar)
{
  // 62167132800 / 86400 = 719527, the day number of 1 January 1970 when 1 January of year 0 is day
  // 0.
  EXPECT_EQ(XfmTimeFromDate(1970, 1, 1), 62167132800.0);
  EXPECT_EQ(XfmTimeFromDate(1900, 1, 1), 693960.0 * 86400);
  // A day past the end of its month runs on into the next: February 2023 has 28 days, so day 30
  // becomes 2 March. A month of 13 is not carried over in this way but gives 0.
  EXPECT_EQ(XfmTimeFromDate(2023, 2, 30), XfmTimeFromDate(2023, 3, 2));
  EXPECT_EQ(XfmTimeFromDate(0, 1, 1), 0.0);
  EXPECT_EQ(XfmTimeFromDate(2023, 13, 1), 0.0);
  int y, m, d;
  // Zero, negative, huge, infinite and NaN times, and one past the year 9999, must all split into
  // 0, 0, 0.
  for (double t : {0.0, -5.0, 1e20, (double)INFINITY, (double)NAN, XfmTimeFromDate(9999, 12, 31) + 2 * 86400.0})
  {
    XfmSplitDate(t, &y, &m, &d);
    EXPECT_EQ(y + m + d, 0) << t;
  }
  // The last second of 9999 still splits normally, which puts the upper limit after it.
  XfmSplitDate(XfmTimeFromDate(9999, 12, 31) + 86399, &y, &m, &d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 99991231);
  XfmSplitDate(86400 * 59.0, &y, &m, &d); // year 0 is a common year
  EXPECT_EQ(y * 10000 + m * 100 + d, 301);
}

TEST(XfmDates, FormatCodes)
{
  struct Case
  {
    const char* format;
    double t;
    const char* expected;
  };
  const double t = XfmTimeFromFields(2024, 1, 5, 9, 5, 3);
  const double t0 = XfmTimeFromFields(2024, 1, 5, 9, 5, 0);
  // %j counts from 0 on 1 January. Half past midnight is 12AM and 13:00 is 1PM. An unknown letter
  // such as %q prints the letter itself, and a lone % at the end prints nothing.
  const Case cases[] = {
    {"%u", t, "Fri, 5 Jan 2024 09:05:03"},
    {"%E", t0, "01/05/24 09:05"},
    {"%z", t0, " 5-Jan-2024"},
    {"%c", t0, "Jan  5  9:05:00 2024"},
    {"%e", 0, "00/00/00"},
    {"%j", XfmTimeFromDate(2024, 1, 1), "0"},
    {"%Q", t, "01-05-2024 09:05:03"},
    {"%N", t, "240105 090503"},
    {"%x|%Z|%h|%X", t, "Jan 5, 2024| 5-Jan-2024  9:05| 9:05|09:05:03"},
    {"%I%p %y %d/%m/%Y %%", XfmTimeFromFields(2024, 1, 5, 0, 30, 0), "12AM 24 5/1/2024 %"},
    {"%I%p %q %", XfmTimeFromFields(2024, 1, 5, 13, 0, 0), "1PM q "},
    {"%t", t + 0.25, "250"},
    {"%S", XfmTimeFromDate(2024, 1, 1) + 59.7, "0"}, // the 0.4-second bias carries over
  };
  for (const Case& c : cases)
  {
    char text[200];
    XfmFormatTime(text, sizeof text, c.format, c.t);
    EXPECT_STREQ(text, c.expected) << c.format;
  }
}

TEST(XfmDates, UtcOffsetUnderTwoTimeZones)
{
  const char* saved = getenv("TZ");
  // The text is copied because setenv may invalidate the pointer that getenv returned; afterwards
  // the pointer serves just to tell unset from set.
  std::string savedText = saved ? saved : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(XfmReadUtcOffset(), 0.0);
  // In POSIX notation this zone lies 5 hours west of UTC, so the offset is 5 * 3600 = 18000:
  // positive to the west, the amount to add to local time.
  setenv("TZ", "<-05>5", 1);
  tzset();
  EXPECT_EQ(XfmReadUtcOffset(), 18000.0);
  if (saved)
    setenv("TZ", savedText.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

int refusals = 0;
int RefuseClock(double)
{
  refusals++;
  return 1;
}

TEST(XfmDates, BuiltinsThroughTheMachine)
{
  // I = HOUR(DATE(2024,1,1) + 3599.7) * 100 + LEAPYEAR(DATE(1900,6,1)) * 10 + DAYOFYEAR(DATE(2024,1,1));
  // S = MONTHNAME(0) + DATEFORMAT("%u", DATE(2024,1,5,9,5,3)); R = UTCTOLOCAL(LOCALTOUTC(1e10)) - 1e10
  std::vector<TestFunction> f(1);
  AddUsualAliases(f[0]);
  f[0].literals = {"%u"};
  XfmCodeBuilder& c = f[0].code;
  const XfmCodeBuilder::Arg i{XfmTypeInteger, 0}, r{XfmTypeReal, 0}, s{XfmTypeString, 0};
  // Arguments are pushed last to first, so the year goes on the stack last. The 0.4-second bias
  // turns 3599.7 into 3600.1, which makes the hour 1.
  c.PushInt(1).PushInt(1).PushInt(2024).Builtin(84, {i, i, i}).PushReal(3599.7).Op(XfmOpAddR).Builtin(90, {r});
  c.PushInt(100).Op(XfmOpMulI);
  c.PushInt(1).PushInt(6).PushInt(1900).Builtin(84, {i, i, i}).Builtin(97, {r}).PushInt(10).Op(XfmOpMulI).Op(XfmOpAddI);
  c.PushInt(1).PushInt(1).PushInt(2024).Builtin(84, {i, i, i}).Builtin(93, {r}).Op(XfmOpAddI).Operand16(XfmOpStorVI, 0);
  c.PushReal(0).Builtin(95, {r});
  c.PushInt(3).PushInt(5).PushInt(9).PushInt(5).PushInt(1).PushInt(2024).Builtin(84, {i, i, i, i, i, i});
  c.Operand16(XfmOpPushS, 0).Builtin(98, {s, r}).Op(XfmOpConcat).Operand16(XfmOpStorVS, 2);
  c.PushReal(1e10).Builtin(688, {r}).Builtin(689, {r}).PushReal(1e10).Op(XfmOpSubR).Operand16(XfmOpStorVR, 1);
  // SETLOCALTIME with a clock that refuses: last error 6, the time before comes back.
  c.PushReal(1e10).Builtin(690, {r}).Op(XfmOpPopR).Builtin(114, {}).Op(XfmOpReturn);
  Harness h;
  ASSERT_EQ(h.LoadProgram(f, UsualGlobals()), 0);
  // The refusing clock must be in place before the program runs, so that SETLOCALTIME calls it
  // instead of the real one.
  h.runtime.setClock = RefuseClock;
  EXPECT_EQ(h.RunMain(), 6);
  EXPECT_EQ(refusals, 1);
  // 1 * 100 for the hour, 0 * 10 because 1900 is no leap year, and 1 for DAYOFYEAR, which counts
  // from 1 unlike %j.
  EXPECT_EQ(h.runtime.GetGlobalInteger(h.runtime.FindGlobal("I")), 101);
  EXPECT_EQ(h.GetString("S"), "INVALIDFri, 5 Jan 2024 09:05:03");
  EXPECT_EQ(h.runtime.GetGlobalReal(h.runtime.FindGlobal("R")), 0.0);
  EXPECT_EQ(h.output, "");
}
} // namespace
