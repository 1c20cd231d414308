/*
 * Converts between calendar dates and time values held as seconds in a double, reads the local
 * clock in that form, and formats it as text. Dates become a day number through closed arithmetic;
 * the way back removes whole 400-year cycles and then walks years and months. XfmNow builds its
 * value with the same date arithmetic, so its results can be compared with converted dates.
 * XfmFormatTime splits a time once and then expands the codes from those fields. The functions
 * share constant tables only and keep no state between calls.
 */
#include "xfm/library/XfmDateTime.h"
#include "xfm/runtime/XfmRuntime.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace
{
// Days before each month in a common year; XfmTimeFromDate adds the leap day itself.
const int DaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
const int MonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const char* const MonthNames[13] = {"",     "January", "February",  "March",   "April",    "May",     "June",
                                    "July", "August",  "September", "October", "November", "December"};
const char* const DayNames[8] = {"", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Days in 400 Gregorian years.
const int64_t CycleDays = 146097;

bool IsLeap(int64_t y)
{
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Day number of 1 January of year y >= 1.
int64_t YearStart(int64_t y)
{
  // Year 0 supplies the first 365 days, and the divisions count the leap days of years 1 to y - 1.
  // For 1970: 719050 + 492 - 19 + 4 = 719527, which times 86400 is XfmTimeOf1970.
  return 365 * y + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400;
}

// A truncated field of a real, clamped so that no value can overflow.
int Field(double v)
{
  return XfmRealToInteger(v);
}
} // namespace

double XfmTimeFromDate(int year, int month, int day)
{
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31)
    return 0.0;
  // The day is not checked against the month's length, so 31 February of a common year lands on 3
  // March.
  int64_t days = YearStart(year) + DaysBefore[month - 1] + day - 1;
  if (IsLeap(year) && month >= 3)
    days++;
  return (double)days * XfmSecondsPerDay;
}

double XfmTimeFromFields(int year, int month, int day, int hour, int minute, double second)
{
  // A rejected date counts as 0, which leaves just the time of day.
  return XfmTimeFromDate(year, month, day) + hour * 3600.0 + minute * 60.0 + second;
}

void XfmSplitDate(double t, int* year, int* month, int* day, int* dayOfYear)
{
  *year = *month = *day = 0;
  if (dayOfYear)
    *dayOfYear = 0;
  // The test for a positive number also turns away NaN. The upper limit keeps the conversion to an
  // integer in range; it is loose by a day, and the year check further down settles the rest.
  if (!(t > 0) || !std::isfinite(t) || t >= XfmTimeFromDate(9999, 12, 31) + 2 * XfmSecondsPerDay)
    return;
  // Adding 0.49 seconds moves a value just below midnight into the day it was meant for.
  int64_t n = (int64_t)std::floor((t + 0.49) / XfmSecondsPerDay);
  int64_t y = 0;
  int64_t rest = n;
  // The first 365 days are year 0, for which y stays 0 and rest is already the day of the year.
  if (n >= 365)
  {
    // Whole 400-year cycles from 1 January of year 1, then single years.
    int64_t since1 = n - 365;
    y = 1 + 400 * (since1 / CycleDays);
    rest = since1 % CycleDays;
    for (;;)
    {
      // Each 400-year cycle starts at a year of the form 400k + 1, so this loop passes at most 399
      // years.
      int64_t length = IsLeap(y) ? 366 : 365;
      if (rest < length)
        break;
      rest -= length;
      y++;
    }
  }
  if (y > 9999)
    return;
  int m = 0;
  int64_t d = rest;
  for (; m < 11; m++)
  {
    // Only February can grow, and never in year 0, which IsLeap alone would call a leap year.
    int length = MonthDays[m] + (m == 1 && y > 0 && IsLeap(y) ? 1 : 0);
    if (d < length)
      break;
    d -= length;
  }
  *year = (int)y;
  *month = m + 1;
  *day = (int)d + 1;
  if (dayOfYear)
    *dayOfYear = (int)rest;
}

double XfmNow()
{
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  time_t seconds = (time_t)(ms / 1000);
  struct tm local;
  localtime_r(&seconds, &local);
  // Local calendar fields are used, so the value jumps when daylight saving time starts or ends.
  // The milliseconds come from the same clock reading as the seconds.
  return XfmTimeFromDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) + local.tm_hour * 3600.0 +
         local.tm_min * 60.0 + local.tm_sec + (double)(ms % 1000) / 1000.0;
}

double XfmReadUtcOffset()
{
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // tm_gmtoff counts seconds east of UTC, so the sign is turned to get the amount to add to local
  // time.
  return -(double)local.tm_gmtoff;
}

char* XfmFormatTime(char* out, int size, const char* format, double t)
{
  int year, month, day, dayOfYear;
  XfmSplitDate(t, &year, &month, &day, &dayOfYear);
  int hour = Field(std::fmod((t + 0.4) / 3600, 24));
  int minute = Field(std::fmod((t + 0.4) / 60, 60));
  int second = Field(std::fmod(t + 0.4, 60));
  int millis = Field(std::fmod(t * 1000, 1000));
  int weekday = Field(std::fmod((t + 0.4) / XfmSecondsPerDay, 7)) + 1;
  // Keeps the index inside DayNames for times before 0, whose remainder is negative.
  if (weekday < 1 || weekday > 7)
    weekday = 1;
  int yy = year % 100;
  // For a time that cannot be split the month is 0, and both the full and the short name are
  // empty.
  std::string month3 = std::string(MonthNames[month]).substr(0, 3);
  std::string day3 = std::string(DayNames[weekday]).substr(0, 3);
  std::string text;
  char part[200];
  for (const char* f = format; *f; f++)
  {
    if (*f != '%')
    {
      text += *f;
      continue;
    }
    // Steps over the '%' to its code. A lone '%' at the end of the format is dropped, and stopping
    // here keeps the loop from running past the NUL.
    char code = *++f;
    if (!code)
      break;
    // Cleared for each code, because those that add to text directly would otherwise be followed
    // by the previous code's part.
    part[0] = 0;
    switch (code)
    {
    case '%': text += '%'; break;
    case 'A': text += DayNames[weekday]; break;
    case 'B': text += MonthNames[month]; break;
    case 'a': text += day3; break;
    case 'b': text += month3; break;
    case 'c':
      snprintf(part, sizeof part, "%s %2d %2d:%02d:%02d %4d", month3.c_str(), day, hour, minute, second, year);
      break;
    case 'd': snprintf(part, sizeof part, "%d", day); break;
    case 'm': snprintf(part, sizeof part, "%d", month); break;
    case 'Y': snprintf(part, sizeof part, "%d", year); break;
    case 'H': snprintf(part, sizeof part, "%d", hour); break;
    case 'M': snprintf(part, sizeof part, "%d", minute); break;
    case 'S': snprintf(part, sizeof part, "%d", second); break;
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    case 'I': snprintf(part, sizeof part, "%d", hour % 12 == 0 ? 12 : hour % 12); break;
    case 'p': text += hour < 12 ? "AM" : "PM"; break;
    case 'y': snprintf(part, sizeof part, "%02d", yy); break;
    case 'j': snprintf(part, sizeof part, "%d", dayOfYear); break;
    case 'w': snprintf(part, sizeof part, "%d", weekday); break;
    case 't': snprintf(part, sizeof part, "%03d", millis); break;
    case 'X': snprintf(part, sizeof part, "%02d:%02d:%02d", hour, minute, second); break;
    case 'h': snprintf(part, sizeof part, "%2d:%02d", hour, minute); break;
    case 'e':
    case 'f':
    case 'E':
    case 'F':
    {
      // n is the length of the date part, so the time of the capital codes is written right behind
      // it. Year 0 prints as a zero date.
      int n = year == 0 ? snprintf(part, sizeof part, "00/00/00")
                        : snprintf(part, sizeof part, "%02d/%02d/%02d", month, day, yy);
      if (code == 'E' || code == 'F')
        snprintf(part + n, sizeof part - n, " %02d:%02d", hour, minute);
      break;
    }
    case 'Q':
    {
      int n = year == 0 ? snprintf(part, sizeof part, "00-00-0000")
                        : snprintf(part, sizeof part, "%02d-%02d-%04d", month, day, year);
      snprintf(part + n, sizeof part - n, " %02d:%02d:%02d", hour, minute, second);
      break;
    }
    case 'N':
      if (year == 0)
        snprintf(part, sizeof part, "000000 %02d%02d%02d", hour, minute, second);
      else
        snprintf(part, sizeof part, "%02d%02d%02d %02d%02d%02d", yy, month, day, hour, minute, second);
      break;
    case 'x': snprintf(part, sizeof part, "%s %d, %4d", month3.c_str(), day, year); break;
    case 'z': snprintf(part, sizeof part, "%2d-%s-%04d", day, month3.c_str(), year); break;
    case 'Z': snprintf(part, sizeof part, "%2d-%s-%04d %2d:%02d", day, month3.c_str(), year, hour, minute); break;
    case 'u':
      snprintf(part, sizeof part, "%s, %d %s %d %2.2d:%2.2d:%2.2d", day3.c_str(), day, month3.c_str(), year, hour,
               minute, second);
      break;
    // An unknown code stands for itself, without the '%'.
    default: text += code; break;
    }
    text += part;
  }
  if (size <= 0)
    return out;
  // Text that does not fit is cut to size - 1 bytes. The returned pointer is at the closing NUL,
  // so a caller can append there.
  int n = (int)text.size() < size - 1 ? (int)text.size() : size - 1;
  text.copy(out, n);
  out[n] = 0;
  return out + n;
}
