// Date and time built-ins.
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmDateTime.h"
#include "xfm/library/XfmThreads.h"
#include "xfm/runtime/XfmRuntime.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <thread>

namespace
{
// Index 0 is an empty filler so that a month number from 1 to 12 indexes the table directly.
const char* const MonthNames[13] = {"",     "January", "February",  "March",   "April",    "May",     "June",
                                    "July", "August",  "September", "October", "November", "December"};
const char* const DayNames[8] = {"", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

double RealArg(XfmProcess* p, int index, int argc, XfmStacks& st, const uint8_t* d)
{
  return XfmArgReal(p, index, argc, st, d, nullptr);
}

int IntArg(XfmProcess* p, int index, int argc, XfmStacks& st, const uint8_t* d)
{
  return XfmArgInteger(p, index, argc, st, d, nullptr);
}

// Takes up to six integers: year, month, day, hour, minute, second. Those not given count as 0.
// Like the other built-ins here, it reads its arguments first, then calls XfmDiscardArgs with the
// number it can use, and pushes the result last.
void Date(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int f[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < 5 && i < argc; i++)
    f[i] = IntArg(p, i, argc, st, d);
  double second = argc > 5 ? IntArg(p, 5, argc, st, d) : 0;
  XfmDiscardArgs(6, argc, st, d);
  // A date that XfmTimeFromDate rejects adds 0, so 0, 0, 0, 1, 30 gives 5400, a bare time of day.
  // Hours and minutes have no range check: hour 25 runs into the next day.
  st.PushR(XfmTimeFromDate(f[0], f[1], f[2]) + f[3] * 3600.0 + f[4] * 60.0 + second);
}

void Time(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  double hour = IntArg(p, 0, argc, st, d);
  double minute = argc > 1 ? IntArg(p, 1, argc, st, d) : 0;
  double seconds = argc > 2 ? RealArg(p, 2, argc, st, d) : 0;
  XfmDiscardArgs(3, argc, st, d);
  // The result is a plain count of seconds without a date: 1, 30, 15.5 gives 5415.5. Only the
  // seconds keep a fraction.
  st.PushR(hour * 3600 + minute * 60 + seconds);
}

void TimeNow(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmDiscardArgs(0, argc, st, d);
  st.PushR(XfmNow());
}

void Today(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmDiscardArgs(0, argc, st, d);
  // Rounding down to a whole number of days leaves the midnight that began the current local day.
  st.PushR(std::floor(XfmNow() / XfmSecondsPerDay) * XfmSecondsPerDay);
}

// The built-ins of one real argument and an integer result.
template <int Which>
void Field(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  // Which is fixed for each registration, so every instantiation returns one calendar or clock
  // field of the same time value.
  double t = RealArg(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  int year, month, day, dayOfYear;
  XfmSplitDate(t, &year, &month, &day, &dayOfYear);
  int value = 0;
  switch (Which)
  {
  case 0: value = year; break;
  case 1: value = month; break;
  case 2: value = day; break;
  // The 0.4 added before truncation lifts a value just short of a full second: 3599.7 becomes
  // 3600.1 and gives hour 1, not 0. Minutes and seconds use the same shift, so the three fields
  // roll over together.
  case 3: value = XfmRealToInteger(std::fmod((t + 0.4) / 3600, 24)); break;
  case 4: value = XfmRealToInteger(std::fmod((t + 0.4) / 60, 60)); break;
  case 5: value = XfmRealToInteger(std::fmod(t + 0.4, 60)); break;
  // XfmSplitDate counts the day of the year from 0; here 1 January is 1.
  case 6: value = dayOfYear + 1; break;
  case 7: value = XfmRealToInteger(std::fmod((t + 0.5) / XfmSecondsPerDay, 7)) + 1; break;
  case 8: value = year == 0 || (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; break;
  }
  st.PushI(value);
}

void MonthName(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  double t = RealArg(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  int year, month, day;
  XfmSplitDate(t, &year, &month, &day);
  // XfmSplitDate sets the month to 0 for a time it cannot split, and that case gives "INVALID"
  // instead of the table's empty entry.
  XfmPushStringCopy(st, month >= 1 && month <= 12 ? MonthNames[month] : "INVALID");
}

void DayName(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  double t = RealArg(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  // Day number 0 falls on a Sunday, so the remainder by 7 plus 1 gives 1 for Sunday to 7 for
  // Saturday. 1 January 1970 is day 719527, remainder 4, hence 5, Thursday.
  int weekday = XfmRealToInteger(std::fmod((t + 0.4) / XfmSecondsPerDay, 7)) + 1;
  XfmPushStringCopy(st, t > 0 && weekday >= 1 && weekday <= 7 ? DayNames[weekday] : "");
}

void DateFormat(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmString format = XfmArgString(p, 0, argc, st, d, nullptr);
  double t = argc > 1 ? RealArg(p, 1, argc, st, d) : 0;
  XfmDiscardArgs(2, argc, st, d);
  char cut[200];
  // At most 199 bytes of the format are used. The copy supplies the closing NUL that XfmFormatTime
  // needs, and it must be made before the temporary is freed.
  int n = format.length < 199 ? format.length : 199;
  if (n > 0)
    memcpy(cut, format.text, n);
  cut[n] = 0;
  XfmFreeTemporary(format);
  char text[400];
  XfmFormatTime(text, sizeof text, cut, t);
  XfmPushStringCopy(st, text);
}

// The offset is read on first use and kept in the runtime, so later conversions reuse it while
// utcOffsetRead stays set. SetLocalTime reads the system's offset afresh instead.
double Offset(XfmProcess* p)
{
  XfmRuntime* rt = p->runtime;
  if (!rt->utcOffsetRead)
  {
    rt->utcOffset = XfmReadUtcOffset();
    rt->utcOffsetRead = true;
  }
  return rt->utcOffset;
}

void LocalToUtc(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  double t = RealArg(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  // The offset is what turns local time into UTC by addition; at two hours east it is -7200, so
  // 14:00 becomes 12:00. UtcToLocal subtracts the same number.
  st.PushR(t + Offset(p));
}

void UtcToLocal(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  double t = RealArg(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  st.PushR(t - Offset(p));
}

// Sets the system clock; a refusal (no privilege is sought) is not an error here.
int SetSystemClock(double utcSecondsSince1970)
{
  struct timespec when;
  // The time is split into whole seconds and nanoseconds: 1.25 gives 1 and 250000000.
  when.tv_sec = (time_t)utcSecondsSince1970;
  when.tv_nsec = (long)((utcSecondsSince1970 - (double)when.tv_sec) * 1e9);
  return clock_settime(CLOCK_REALTIME, &when) == 0 ? 0 : 6;
}

void SetLocalTime(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  double t = RealArg(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  // Taken before the clock is touched, because the result is the time as it was before the change.
  // An argument of 0 only reads the clock.
  double before = XfmNow();
  if (t != 0)
  {
    double utc = t + XfmReadUtcOffset() - XfmTimeOf1970;
    // A setter placed in the runtime takes precedence over the system call. Either one reports
    // success as 0, and a failure reaches the program only through lastError, since the old time
    // is pushed regardless.
    int (*setter)(double) = p->runtime->setClock ? p->runtime->setClock : SetSystemClock;
    if (setter(utc) != 0)
      p->lastError = 6;
  }
  st.PushR(before);
}

// Sleeps, ending early when the program or thread is stopped.
void Wait(XfmProcess* p, double seconds)
{
  // Written as a negation so that NaN returns at once too, along with zero and negative times.
  if (!(seconds > 0))
    return;
  double whole = std::floor(seconds);
  if (whole > 1e7)
    whole = 1e7;
  // The fraction is cut to whole milliseconds, and the added 5 more than make up for what is cut:
  // 2.25 seconds wait 2255 ms. The cap of 10,000,000 applies to the whole seconds only.
  long long ms = (long long)whole * 1000 + (long long)((seconds - std::floor(seconds)) * 1000) + 5;
  XfmSleepUnlessStopped(p, ms);
}

void Sleep(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  double seconds = RealArg(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  Wait(p, seconds);
}

void SleepTill(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  double t = RealArg(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  double now = XfmNow();
  // A moment already past returns without waiting. The distance is worked out once, so a clock
  // change during the wait does not alter its length.
  if (t > now)
    Wait(p, t - now);
}
} // namespace

// Ties each function to its built-in number. The nine variants of Field take 87 to 94 and 97, with
// the two name functions in between.
void XfmInstallDateBuiltins()
{
  XfmRegisterBuiltin(84, Date);
  XfmRegisterBuiltin(85, Time);
  XfmRegisterBuiltin(86, TimeNow);
  XfmRegisterBuiltin(87, Field<0>);
  XfmRegisterBuiltin(88, Field<1>);
  XfmRegisterBuiltin(89, Field<2>);
  XfmRegisterBuiltin(90, Field<3>);
  XfmRegisterBuiltin(91, Field<4>);
  XfmRegisterBuiltin(92, Field<5>);
  XfmRegisterBuiltin(93, Field<6>);
  XfmRegisterBuiltin(94, Field<7>);
  XfmRegisterBuiltin(95, MonthName);
  XfmRegisterBuiltin(96, DayName);
  XfmRegisterBuiltin(97, Field<8>);
  XfmRegisterBuiltin(98, DateFormat);
  XfmRegisterBuiltin(231, Today);
  XfmRegisterBuiltin(688, LocalToUtc);
  XfmRegisterBuiltin(689, UtcToLocal);
  XfmRegisterBuiltin(690, SetLocalTime);
  XfmRegisterBuiltin(102, Sleep);
  XfmRegisterBuiltin(103, SleepTill);
}
