/*
 * Converts between calendar dates, clock readings, text and a DateTime, which is a count of
 * seconds held in a double. Day 0 is 1 January of year 0, a year of 365 days, and the value 0 also
 * stands for no date. DateFromYmd builds the count and SplitDayNumber takes it apart; formatting,
 * time stamps and parsers rest on these two. The number does not say whether it is local time or
 * UTC, so callers must keep track. Formatters write through a bounded buffer, and parsers move a
 * cursor over the text. The date order and the time zone bias are shared by the whole program.
 */
#include "foundation/DateTime.h"

#include "platform/FileAccess.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Counts for a common year; DateFromYmd adds the leap day itself from March on.
const int DaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
// February has its common length here; SplitDayNumber adds the 29th day in leap years.
const int DaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Index 0 is "no name"; 1..7 Sunday..Saturday, 1..12 January..December.
const char* const WeekdayNames[8] = {"",         "Sunday",   "Monday", "Tuesday",
                                     "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const MonthNames[13] = {"",        "January",  "February", "March",  "April",
                                    "May",     "June",     "July",     "August", "September",
                                    "October", "November", "December"};

// Upper case, because ReadMonthName raises its key before comparing; the index is one less than
// the month number.
const char* const MonthKeys[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Zone names of mail dates with their offsets as signed hhmm.
struct TimeZoneEntry
{
  const char* name;  // the zone's abbreviation
  int offset;        // hours and minutes east of UTC as signed hhmm
};
// The last two digits are minutes, not hundredths: 930 means 9 hours 30 minutes east, and -500
// means 5 hours west.
const TimeZoneEntry TimeZoneTable[33] = {
    {"GMT", 0},     {"UT", 0},      {"EST", -500},   {"EDT", -400},  {"CST", -600},
    {"CDT", -500},  {"MST", -700},  {"MDT", -600},   {"PST", -800},  {"PDT", -700},
    {"HST", -1100}, {"HDT", -900},  {"JST", 900},    {"JDT", 1000},  {"AST", 900},
    {"ADT", 1000},  {"NZST", 1200}, {"NZDT", 1300},  {"MET", 100},   {"CET", 100},
    {"EET", 200},   {"UTC", 0},     {"AHST", -1000}, {"WAT", -100},  {"BST", 100},
    {"CEST", 200},  {"WAST", 700},  {"WADT", 800},   {"CCT", 800},   {"CAST", 930},
    {"EAST", 1000}, {"CADT", 1030}, {"EADT", 1100}};

// Must equal DayOfNewYear(1900): 365 * 1900 + 4 + 474 - 18 = 693960. DayOf1990 follows in the same
// way, and SplitDayNumber starts from either one.
const int64_t DayOf1900 = 693960;
const int64_t DayOf1990 = 726832;
// 400 years of 365 days and 97 leap days, whichever year the span starts in.
const int64_t DaysIn400Years = 146097;
const double SecondsPerDay = 86400.0;

// Values beyond this (some 300 million years) are not dates.
const double LargestDate = 1e16;

// Date order of %F and %f.
std::atomic<int> DateOrder{0};

bool IsLeapYear(int64_t year)
{
  // Year 0 counts as a common year, as in DateFromYmd.
  return year > 0 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0);
}

int64_t DaysInYear(int64_t year) { return IsLeapYear(year) ? 366 : 365; }

// Day number of 1 January of year (>= 1).
int64_t DayOfNewYear(int64_t year)
{
  // Leap days come from the years already finished, while 365 * year includes year 0. For 2001,
  // before is 2000 and the result is 730365 + 5 + 500 - 20 = 730850.
  int64_t before = year - 1;
  return 365 * year + before / 400 + before / 4 - before / 100;
}

// The whole part of v held to the int range; NaN gives 0.
int WholePart(double v)
{
  // NaN is the one value unequal to itself. It and the two limits are handled before the cast,
  // which is undefined for a value that does not fit an int.
  if (!(v == v))
    return 0;
  if (v >= static_cast<double>(INT_MAX))
    return INT_MAX;
  if (v <= static_cast<double>(INT_MIN))
    return INT_MIN;
  return static_cast<int>(v);
}

// The parts of one calendar day.
struct CalendarDay
{
  int year;       // the year, 0 for no date
  int month;      // 1..12, 0 for no date
  int day;        // 1..31, 0 for no date
  int dayOfYear;  // 0-based day of the year
};

// Splits day number n (>= 0) into its calendar parts.
CalendarDay SplitDayNumber(int64_t n)
{
  int64_t year;
  // Starting from the latest known new year not after n keeps the year loop below short for recent
  // dates.
  if (n >= DayOf1990)
  {
    year = 1990;
    n -= DayOf1990;
  }
  else if (n >= DayOf1900)
  {
    year = 1900;
    n -= DayOf1900;
  }
  else
  {
    // Steps back to the latest century whose new year is not after n. When it reaches 0 the year
    // is 0 and n is already the day within it, so nothing is subtracted.
    int century = 19;
    while (century > 0 && DayOfNewYear(century * 100) > n)
      --century;
    year = century * 100;
    if (century > 0)
      n -= DayOfNewYear(year);
  }
  // The calendar repeats every 400 years, so whole spans are taken out by division and the loop
  // below runs no more than about 400 times, even for a far future date.
  if (year > 0 && n >= DaysIn400Years)
  {
    year += 400 * (n / DaysIn400Years);
    n %= DaysIn400Years;
  }
  // With n = 365 left in 1990, one round gives day 0 of 1991.
  while (n >= DaysInYear(year))
  {
    n -= DaysInYear(year);
    ++year;
  }

  CalendarDay parts;
  parts.year = static_cast<int>(year);
  parts.dayOfYear = static_cast<int>(n);
  int month = 0;
  int rest = parts.dayOfYear;
  // Stopping at index 11 gives December whatever is left. Day 59 of a common year leaves 28 after
  // January, which fills February and gives 1 March; in a leap year the same day is 29 February.
  while (month < 11)
  {
    int length = DaysInMonth[month] + ((month == 1 && IsLeapYear(year)) ? 1 : 0);
    if (rest < length)
      break;
    rest -= length;
    ++month;
  }
  parts.month = month + 1;
  parts.day = rest + 1;
  return parts;
}

// The calendar day of x when its time is shifted by `rounding` seconds;
// all parts 0 for x <= 0 or a value too large to be a date.
CalendarDay CalendarDayOf(double x, double rounding)
{
  // Written as a negated test so that NaN is refused too. The upper limit keeps the year within an
  // int.
  if (!(x > 0) || x > LargestDate)
    return CalendarDay{0, 0, 0, 0};
  // The shift lets a time just short of midnight count as the next day: with 0.49, 86399.6 becomes
  // 86400.09 and falls on day 1, not day 0.
  return SplitDayNumber(static_cast<int64_t>(std::floor((x + rounding) / SecondsPerDay)));
}

// Appends formatted text to a bounded output area; the text is cut at the
// end of the area and always ends in NUL.
struct BoundedText
{
  char* out;    // the output area
  size_t size;  // bytes in the area
  size_t used;  // characters written so far, NUL not counted

  // Ends the area at once, so it holds a valid empty string even when no text is added.
  BoundedText(char* area, size_t areaSize) : out(area), size(areaSize), used(0)
  {
    if (out != nullptr && size > 0)
      out[0] = '\0';
  }

  void Add(const char* format, ...) __attribute__((format(printf, 2, 3)))
  {
    // Needs room for one character besides the NUL; this also covers an area of size 0.
    if (out == nullptr || used + 1 >= size)
      return;
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(out + used, size - used, format, args);
    va_end(args);
    if (written < 0)
      return;
    // vsnprintf returns the length the text would have had, not what fitted. With size 8 and used
    // 5, adding four characters leaves room for 2, so used becomes 7 and points at the NUL.
    size_t room = size - used - 1;
    used += static_cast<size_t>(written) < room ? static_cast<size_t>(written) : room;
  }

  // Points at the closing NUL, so a caller can go on writing from there.
  char* End() const { return (out == nullptr || size == 0) ? out : out + used; }
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

const char* SkipBlanks(const char* c)
{
  while (IsBlank(*c))
    ++c;
  return c;
}

// Reads decimal digits at c (no blanks skipped); false when there are none.
// The value is held at INT_MAX.
bool ReadDigits(const char** cursor, int* value)
{
  const char* c = *cursor;
  // The cast matters: isdigit is undefined for a negative char, which a byte above 127 can be.
  if (!std::isdigit(static_cast<unsigned char>(*c)))
    return false;
  long long n = 0;
  while (std::isdigit(static_cast<unsigned char>(*c)))
  {
    // Growth stops once INT_MAX is reached, so the long long cannot overflow, but the remaining
    // digits are still consumed and the cursor ends after the whole number.
    if (n < INT_MAX)
      n = n * 10 + (*c - '0');
    ++c;
  }
  *value = n > INT_MAX ? INT_MAX : static_cast<int>(n);
  *cursor = c;
  return true;
}

// Skips blanks, then reads digits.
bool ReadNumber(const char** cursor, int* value)
{
  // Works on a copy, so a failure leaves the caller's cursor before the blanks.
  const char* c = SkipBlanks(*cursor);
  if (!ReadDigits(&c, value))
    return false;
  *cursor = c;
  return true;
}

// Reads a month name of 3 to 9 letters; its first three letters name the
// month without regard to case. Returns 1..12, or 0.
int ReadMonthName(const char** cursor)
{
  const char* c = *cursor;
  char key[4] = {0, 0, 0, 0};
  int length = 0;
  while (std::isalpha(static_cast<unsigned char>(c[length])))
  {
    // Letters after the third are counted but not compared, so "Sep", "Sept" and "September" all
    // give 9.
    if (length < 3)
      key[length] = static_cast<char>(std::toupper(static_cast<unsigned char>(c[length])));
    ++length;
  }
  // A word of the wrong length leaves the cursor in place; an unknown word of fitting length is
  // passed over and still gives 0.
  if (length < 3 || length > 9)
    return 0;
  *cursor = c + length;
  for (int m = 0; m < 12; ++m)
    if (std::strcmp(key, MonthKeys[m]) == 0)
      return m + 1;
  return 0;
}

// Two-digit years of header dates: below 70 in this century, below 100 in
// the last; the result must lie in 1980..2050.
bool HeaderYear(int* year)
{
  // 24 becomes 2024 and 99 becomes 1999, while 75 becomes 1975 and is refused by the range. The
  // year is changed in place even when the result is false.
  if (*year < 70)
    *year += 2000;
  else if (*year < 100)
    *year += 1900;
  return *year >= 1980 && *year <= 2050;
}

// The offset of a named zone as signed hhmm; 0 (GMT) for an unknown name.
int ZoneNameOffset(const char* name, size_t length)
{
  // The name is a piece of a longer text without its own NUL, so lengths are compared first; this
  // also stops a shorter name from matching the start of a longer one.
  for (const TimeZoneEntry& zone : TimeZoneTable)
    if (std::strlen(zone.name) == length && strncasecmp(zone.name, name, length) == 0)
      return zone.offset;
  return 0;
}

// The end of text with trailing white space removed.
const char* TrimmedEnd(const char* text)
{
  const char* end = text + std::strlen(text);
  while (end > text && std::isspace(static_cast<unsigned char>(end[-1])))
    --end;
  return end;
}

bool IsEmptyText(const char* text)
{
  return text == nullptr || *SkipBlanks(text) == '\0';
}

// Takes the leading number and ignores what follows; null or blank text gives 0, which the range
// checks of the callers then judge.
int TextNumber(const char* text) { return static_cast<int>(ParseLeadingLong(text)); }

// The fourteen zeros must match the text IsTimestampTextEmpty compares with. The area must hold
// TIMESTAMP_TEXT_SIZE bytes.
void WriteEmptyStamp(char* out)
{
  if (out != nullptr)
    std::snprintf(out, TIMESTAMP_TEXT_SIZE, "00000000000000");
}

// The empty flag speaks for the whole stamp, not this part, so a midnight hour in a real stamp is
// written as "0" while an empty stamp gives blank fields.
void WritePart(char* out, int value, bool empty)
{
  if (out == nullptr)
    return;
  if (empty)
    out[0] = '\0';
  else
    std::snprintf(out, DATE_PART_TEXT_SIZE, "%d", value);
}
} // namespace

// ---- Conversions -------------------------------------------------------------

DateTime DateFromYmd(int year, int month, int day)
{
  // The day is checked against 31 for each month, so a day past the end of a shorter month runs
  // on: 31 April gives 90 + 30 = 120, the number of 1 May.
  if (year <= 0 || month < 1 || month > 12 || day < 1 || day > 31)
    return 0;
  int64_t days = DayOfNewYear(year) + DaysBeforeMonth[month - 1] + (day - 1);
  // The month table has no leap day. 1 March 2000 is 730484 + 59 + 0, plus this one, which makes
  // day 730544.
  if (IsLeapYear(year) && month >= 3)
    ++days;
  return static_cast<double>(days) * SecondsPerDay;
}

// The time is not range-checked, so hour 24 gives midnight of the next day. A refused date adds 0
// while the time is still added; ParseTimestampText and ParseDateTimeText therefore test the date
// on its own first.
DateTime DateFromParts(int year, int month, int day, int hour, int minute, int second)
{
  return DateFromYmd(year, month, day) + hour * 3600.0 + minute * 60.0 + second;
}

void DateToYearAndDayOfYear(DateTime x, int* year, int* dayOfYear)
{
  CalendarDay parts = CalendarDayOf(x, 0.49);
  if (year)
    *year = parts.year;
  if (dayOfYear)
    *dayOfYear = parts.dayOfYear;
}

void DateParts(DateTime x, int* year, int* month, int* day)
{
  CalendarDay parts = CalendarDayOf(x, 0.49);
  if (year)
    *year = parts.year;
  if (month)
    *month = parts.month;
  if (day)
    *day = parts.day;
}

int WeekdayOf(DateTime x)
{
  // Day 0 counts as a Sunday, so the remainder by 7 plus one is the weekday. 1 January 1900 is day
  // 693960, which leaves 1 and gives 2, Monday.
  double days = std::floor((x + 0.4) / SecondsPerDay);
  // Catches NaN and values too large for the cast to int64_t; they give 1.
  if (!(std::fabs(days) < 9e15))
    return 1;
  int64_t n = static_cast<int64_t>(days) % 7;
  // The remainder of a negative number is zero or negative in C++, so 7 is added to bring it back
  // to 0..6.
  return static_cast<int>(n < 0 ? n + 7 : n) + 1;
}

// ---- Clocks ------------------------------------------------------------------

void GetLocalTimeParts(int* year, int* month, int* day, int* hour, int* minute, int* second,
                       int* millisecond)
{
  // One clock reading supplies all parts; separate readings could straddle a second and pair the
  // wrong milliseconds with it.
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  if (year)
    *year = local.tm_year + 1900;
  if (month)
    *month = local.tm_mon + 1;
  if (day)
    *day = local.tm_mday;
  if (hour)
    *hour = local.tm_hour;
  if (minute)
    *minute = local.tm_min;
  if (second)
    *second = local.tm_sec;
  if (millisecond)
    *millisecond = static_cast<int>(now.tv_nsec / 1000000);
}

DateTime GetLocalDateTime()
{
  int year, month, day, hour, minute, second, millisecond;
  GetLocalTimeParts(&year, &month, &day, &hour, &minute, &second, &millisecond);
  return DateFromParts(year, month, day, hour, minute, second) + millisecond / 1000.0;
}

DateTime GetUtcDateTime()
{
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm utc;
  gmtime_r(&now.tv_sec, &utc);
  return DateFromParts(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                       utc.tm_min, utc.tm_sec) +
         static_cast<int>(now.tv_nsec / 1000000) / 1000.0;
}

double GetTimeZoneBias()
{
  // Computed at the first call and kept for the rest of the run, so every conversion uses the same
  // offset whatever its date. The initialisation of a local static runs once even when several
  // threads arrive together.
  static const double bias = [] {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // tm_gmtoff counts seconds east of UTC and the bias is what must be added to local time to get
    // UTC, hence the sign: one hour east gives -3600.
    return -static_cast<double>(local.tm_gmtoff);
  }();
  return bias;
}

DateTime LocalToUtc(DateTime x) { return x + GetTimeZoneBias(); }

DateTime UtcToLocal(DateTime x) { return x - GetTimeZoneBias(); }

DateTime FileTimeToDateTime(time_t fileTime)
{
  struct tm local;
  // localtime_r returns null when the year does not fit its result.
  if (localtime_r(&fileTime, &local) == nullptr)
    return 0;
  return DateFromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, local.tm_sec);
}

int GetFileTimeParts(const char* path, int kind, int* year, int* month, int* day, int* hour,
                     int* minute, int* second)
{
  int parts[6] = {0, 0, 0, 0, 0, 0};
  time_t seconds = 0;
  struct tm local;
  // On failure the parts keep their zeros and are still written out, so callers never see stale
  // values. The result is 0 for success, unlike the parsers below.
  bool found = GetFileTimeSeconds(path, kind, &seconds) && localtime_r(&seconds, &local);
  if (found)
  {
    parts[0] = local.tm_year + 1900;
    parts[1] = local.tm_mon + 1;
    parts[2] = local.tm_mday;
    parts[3] = local.tm_hour;
    parts[4] = local.tm_min;
    parts[5] = local.tm_sec;
  }
  int* outs[6] = {year, month, day, hour, minute, second};
  for (int i = 0; i < 6; ++i)
    if (outs[i])
      *outs[i] = parts[i];
  return found ? 0 : 1;
}

DateTime GetFileDateTime(const char* path, int kind)
{
  int year, month, day, hour, minute, second;
  if (GetFileTimeParts(path, kind, &year, &month, &day, &hour, &minute, &second) != 0)
    return 0;
  return DateFromParts(year, month, day, hour, minute, second);
}

int MinutesSince1900(DateTime x)
{
  double start = static_cast<double>(DayOf1900) * SecondsPerDay;
  // Dates before 1900 and NaN give 0, the same result as the first minute of 1900.
  if (!(x >= start))
    return 0;
  return WholePart((x - start) / 60.0);
}

DateTime DateFromMinutesSince1900(int minutes)
{
  // Counterpart of MinutesSince1900: 0 is taken as no date, so midnight of 1 January 1900 does not
  // survive the round trip. 60 gives 01:00 on that day.
  if (minutes <= 0)
    return 0;
  return static_cast<double>(DayOf1900) * SecondsPerDay + 60.0 * minutes;
}

int MinutesSince1990()
{
  // Counted from local time, so the number follows the machine's zone.
  return WholePart((GetLocalDateTime() - static_cast<double>(DayOf1990) * SecondsPerDay) / 60.0);
}

// ---- Formatting --------------------------------------------------------------

char* FormatDateTime(char* out, size_t outSize, const char* format, DateTime x)
{
  BoundedText text(out, outSize);
  if (format == nullptr)
    return text.End();

  // Date parts are all 0 when x is 0 or less. A small positive x, such as a duration, falls in
  // year 0, so the Y == 0 tests below cover both.
  CalendarDay date = CalendarDayOf(x, 0.49);
  const int Y = date.year, Mo = date.month, D = date.day;
  const int yy = Y % 100;
  // The same shift as for the date above, so that date and time roll over together: 23:59:59.6 is
  // shown as 00:00:00 of the next day.
  const double r = x + 0.49;
  const int H = WholePart(std::fmod(r / 3600.0, 24.0));
  const int Mi = WholePart(std::fmod(r / 60.0, 60.0));
  const int S = WholePart(std::fmod(r, 60.0));
  // Taken from x itself, since the 0.49 shift would add 490 to the milliseconds.
  const int ms = WholePart(std::fmod(1000.0 * x, 1000.0));
  // The weekday of the date shown, so the two never disagree.
  const int W = WeekdayOf(std::floor(r / SecondsPerDay) * SecondsPerDay);
  const char* weekday = WeekdayNames[W];
  const char* month = MonthNames[Mo >= 0 && Mo <= 12 ? Mo : 0];
  // Hours 0 and 12 are both shown as 12, and 13 becomes 1; the meridian tells them apart.
  const int hour12 = (H % 12 == 0) ? 12 : H % 12;
  const char* meridian = H < 12 ? "AM" : "PM";
  // Read once, so a SetDateOrder on another thread cannot mix two orders within one text.
  const int order = DateOrder.load();

  // The date parts of %E, %e, %F and %f.
  auto slashDate = [&](bool ordered) {
    // Only %F and %f pass true and follow the set order; %E and %e keep the month first. 5 March
    // 2024 is 24.03.05 in order 2, 05/03/24 in order 1 and 03/05/24 otherwise.
    if (ordered && order == 2)
    {
      if (Y == 0)
        text.Add("00.00.00");
      else
        text.Add("%02d.%02d.%02d", yy, Mo, D);
    }
    else if (Y == 0)
      text.Add("00/00/00");
    else if (ordered && order == 1)
      text.Add("%02d/%02d/%02d", D, Mo, yy);
    else
      text.Add("%02d/%02d/%02d", Mo, D, yy);
  };

  for (const char* f = format; *f != '\0'; ++f)
  {
    if (*f != '%')
    {
      text.Add("%c", *f);
      continue;
    }
    ++f;
    switch (*f)
    {
    case '\0':
      // The step back makes the loop's own ++f land on the NUL again; without it the scan would
      // run past the end of the format.
      --f;  // a lone "%" at the end writes nothing
      break;
    case 'A':
      text.Add("%s", weekday);
      break;
    case 'B':
      text.Add("%s", month);
      break;
    case 'D':
      text.Add("%d/%d/%d %d:%02d:%02d", Mo, D, Y, H, Mi, S);
      break;
    case 'E':
      slashDate(false);
      text.Add(" %02d:%02d", H, Mi);
      break;
    case 'F':
      slashDate(true);
      text.Add(" %02d:%02d", H, Mi);
      break;
    case 'H':
      text.Add("%d", H);
      break;
    case 'I':
      text.Add("%d", hour12);
      break;
    case 'L':
      text.Add("%.3s, %2d-%.3s-%d %2d:%02d %s", weekday, D, month, Y, hour12, Mi, meridian);
      break;
    case 'M':
      text.Add("%d", Mi);
      break;
    case 'N':
      if (Y == 0)
        text.Add("000000 %02d%02d%02d", H, Mi, S);
      else
        text.Add("%02d%02d%02d %02d%02d%02d", yy, Mo, D, H, Mi, S);
      break;
    case 'Q':
      if (Y == 0)
        text.Add("00-00-0000");
      else
        text.Add("%02d-%02d-%04d", Mo, D, Y);
      text.Add(" %02d:%02d:%02d", H, Mi, S);
      break;
    case 'R':
    {
      // Meant for durations as well as dates: 90061 seconds gives "1D 01:01:01", and the day part
      // is dropped when it is 0.
      int days = WholePart(r / SecondsPerDay);
      if (days > 0)
        text.Add("%dD ", days);
      text.Add("%02d:%02d:%02d", H, Mi, S);
      break;
    }
    case 'S':
      text.Add("%d", S);
      break;
    case 'X':
      text.Add("%02d:%02d:%02d", H, Mi, S);
      break;
    case 'Y':
      text.Add("%d", Y);
      break;
    case 'Z':
      text.Add("%2d-%.3s-%04d %02d:%02d:%02d", D, month, Y, H, Mi, S);
      break;
    case 'a':
      text.Add("%.3s", weekday);
      break;
    case 'b':
      text.Add("%.3s", month);
      break;
    case 'c':
      text.Add("%.3s %2d %02d:%02d:%02d %4d", month, D, H, Mi, S, Y);
      break;
    case 'd':
      text.Add("%d", D);
      break;
    case 'e':
      slashDate(false);
      break;
    case 'f':
      slashDate(true);
      break;
    case 'g':
      text.Add("%02d%02d%02d%02d", Mo, D, H, Mi);
      break;
    case 'h':
      text.Add("%02d:%02d", H, Mi);
      break;
    case 'j':
      // Counts from 0, so 1 January is written as 0.
      text.Add("%d", date.dayOfYear);
      break;
    case 'l':
      text.Add("%.3s, %2d-%.3s-%d", weekday, D, month, Y);
      break;
    case 'm':
      text.Add("%d", Mo);
      break;
    case 'p':
      text.Add("%s", meridian);
      break;
    case 'r':
    {
      // Hours run on past 24 here, so 90061 seconds gives "25:01:01" where %X gives "01:01:01".
      int hours = WholePart(r / 3600.0);
      text.Add(hours < 10 ? "%02d:%02d:%02d" : "%d:%02d:%02d", hours, Mi, S);
      break;
    }
    case 't':
      text.Add("%03d", ms);
      break;
    case 'u':
      text.Add("%.3s, %d %.3s %d %2.2d:%2.2d:%2.2d", weekday, D, month, yy, H, Mi, S);
      break;
    case 'w':
      text.Add("%d", W);
      break;
    case 'x':
      text.Add("%.3s %d, %4d", month, D, Y);
      break;
    case 'y':
      text.Add("%2d", yy);
      break;
    case 'z':
      text.Add("%2d-%.3s-%04d", D, month, Y);
      break;
    default:
      // An unknown letter is written without its percent sign, which is also how "%%" produces a
      // single "%".
      text.Add("%c", *f);
      break;
    }
  }
  return text.End();
}

void FormatHoursMinutesSeconds(double seconds, char* out, size_t outSize, int decimals)
{
  BoundedText text(out, outSize);
  // The hours are not wrapped at 24, and the values are cut, not rounded.
  int hours = WholePart(seconds / 3600.0);
  int minutes = WholePart(seconds / 60.0) % 60;
  if (decimals > 0)
  {
    if (decimals > 15)
      decimals = 15;
    // The width is two digits, the point and the decimals, so the seconds keep a leading zero:
    // 3725.5 with one decimal gives "01:02:05.5".
    text.Add("%02d:%02d:%0*.*f", hours, minutes, decimals + 3, decimals,
             std::fmod(seconds, 60.0));
  }
  else
    text.Add("%02d:%02d:%02d", hours, minutes, WholePart(seconds) % 60);
}

char* FormatSignedHoursMinutes(double seconds, char* out, size_t outSize)
{
  BoundedText text(out, outSize);
  // The sign is written apart and the rest works on a positive number, since -1800 would otherwise
  // lose its sign in an hour part of 0.
  if (seconds < 0)
  {
    text.Add("-");
    seconds = -seconds;
  }
  int whole = WholePart(seconds);
  text.Add("%d:%02d", whole / 3600, (whole / 60) % 60);
  // Seconds appear only when there are any: 3600 gives "1:00" and 3661 gives "1:01:01".
  if (whole % 60 != 0)
    text.Add(":%02d", whole % 60);
  return text.End();
}

void FormatDateOrDateTime(DateTime x, char* out, size_t outSize)
{
  if (x == 0)
  {
    // Constructing the object is enough to write the empty string.
    BoundedText empty(out, outSize);
    return;
  }
  double r = x + 0.4;
  // Seconds alone do not count as a time, because %E would not show them: 30 seconds past midnight
  // is written as a date only.
  bool hasTime = WholePart(std::fmod(r / 3600.0, 24.0)) != 0 ||
                 WholePart(std::fmod(r / 60.0, 60.0)) != 0;
  FormatDateTime(out, outSize, hasTime ? "%E" : "%e", x);
}

void WeekdayName(int weekday, char* out, size_t outSize)
{
  BoundedText text(out, outSize);
  text.Add("%s", (weekday >= 1 && weekday <= 7) ? WeekdayNames[weekday] : "");
}

void MonthName(int month, char* out, size_t outSize)
{
  BoundedText text(out, outSize);
  text.Add("%s", (month >= 1 && month <= 12) ? MonthNames[month] : "");
}

void SetDateOrder(int order)
{
  // A value outside 0..2 is ignored and the earlier order stays in force.
  if (order >= 0 && order <= 2)
    DateOrder.store(order);
}

// ---- Time stamps -------------------------------------------------------------

void FormatTimestampText(DateTime x, char* out)
{
  if (out == nullptr)
    return;
  // A negative x asks for the present moment, while 0 gives fourteen zeros, the empty stamp.
  if (x < 0)
    x = GetLocalDateTime();
  // Date and time both come from x + 0.4, so the stamp names one moment.
  CalendarDay date = CalendarDayOf(x, 0.4);
  double r = x + 0.4;
  int hour = WholePart(std::fmod(r / 3600.0, 24.0));
  int minute = WholePart(std::fmod(r / 60.0, 60.0));
  int second = WholePart(std::fmod(r, 60.0));
  std::snprintf(out, TIMESTAMP_TEXT_SIZE, "%04d%02d%02d%02d%02d%02d", date.year, date.month,
                date.day, hour, minute, second);
}

DateTime ParseTimestampText(const char* text)
{
  if (text == nullptr)
    return 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The widths cut the run of digits into parts. Missing parts stay 0, so "20240305" is read as
  // midnight of 5 March 2024.
  std::sscanf(text, "%4d%2d%2d%2d%2d%2d", &year, &month, &day, &hour, &minute, &second);
  if (year == 0 || month == 0 || day == 0)
    return 0;
  DateTime date = DateFromYmd(year, month, day);
  if (date == 0)
    return 0;
  return date + second + minute * 60.0 + hour * 3600.0;
}

bool IsTimestampTextEmpty(const char* text)
{
  return text == nullptr || text[0] == '\0' || std::strcmp(text, "00000000000000") == 0;
}

void ClearTimestampText(char* text) { WriteEmptyStamp(text); }

bool MakeDateStamp(const char* yearText, const char* monthText, const char* dayText, char* out)
{
  int year = TextNumber(yearText), month = TextNumber(monthText), day = TextNumber(dayText);
  // The year limits also keep the stamp at exactly four year digits, on which the fixed widths of
  // the readers depend.
  if (year < 1890 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31)
  {
    WriteEmptyStamp(out);
    return false;
  }
  if (out)
    std::snprintf(out, TIMESTAMP_TEXT_SIZE, "%04d%02d%02d000000", year, month, day);
  return true;
}

bool MakeTimestampText(const char* yearText, const char* monthText, const char* dayText,
                       const char* hourText, const char* minuteText, const char* secondText,
                       char* out)
{
  // A blank date is a valid entry: it gives the empty stamp and true, whatever the time fields
  // hold.
  if (IsEmptyText(yearText) && IsEmptyText(monthText) && IsEmptyText(dayText))
  {
    WriteEmptyStamp(out);
    return true;
  }
  int year = TextNumber(yearText), month = TextNumber(monthText), day = TextNumber(dayText);
  int hour = TextNumber(hourText), minute = TextNumber(minuteText);
  // Missing seconds count as 0, so a form without a seconds field can pass null.
  int second = secondText ? TextNumber(secondText) : 0;
  if (year < 1890 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
  {
    WriteEmptyStamp(out);
    return false;
  }
  if (out)
    std::snprintf(out, TIMESTAMP_TEXT_SIZE, "%04d%02d%02d%02d%02d%02d", year, month, day, hour,
                  minute, second);
  return true;
}

void SplitTimestampText(const char* text, char* yearOut, char* monthOut, char* dayOut,
                        char* hourOut, char* minuteOut, char* secondOut)
{
  int parts[6] = {0, 0, 0, 0, 0, 0};
  if (text != nullptr)
    std::sscanf(text, "%4d%2d%2d%2d%2d%2d", &parts[0], &parts[1], &parts[2], &parts[3],
                &parts[4], &parts[5]);
  // Blank fields are written only when every part is 0. "20240305000000" gives "2024", "3", "5"
  // and three times "0", without leading zeros.
  bool empty = true;
  for (int part : parts)
    empty = empty && part == 0;
  char* outs[6] = {yearOut, monthOut, dayOut, hourOut, minuteOut, secondOut};
  for (int i = 0; i < 6; ++i)
    WritePart(outs[i], parts[i], empty);
}

void SplitDateStamp(const char* text, char* yearOut, char* monthOut, char* dayOut)
{
  int parts[3] = {0, 0, 0};
  if (text != nullptr)
    std::sscanf(text, "%4d%2d%2d", &parts[0], &parts[1], &parts[2]);
  bool empty = parts[0] == 0 && parts[1] == 0 && parts[2] == 0;
  WritePart(yearOut, parts[0], empty);
  WritePart(monthOut, parts[1], empty);
  WritePart(dayOut, parts[2], empty);
}

// ---- Small calendar helpers --------------------------------------------------

DateTime DateFromMmddyy(int mmddyy, bool pivot)
{
  // For 30524 the year part is 24, the month 30524 / 10000 = 3 and the day 305 % 100 = 5. With the
  // pivot the year is 2024, without it 1924.
  int yy = mmddyy % 100;
  int year = yy + ((pivot && yy < 40) ? 2000 : 1900);
  return DateFromYmd(year, mmddyy / 10000, (mmddyy / 100) % 100);
}

int DateToMmddyy(DateTime x)
{
  int year, month, day;
  DateParts(x, &year, &month, &day);
  // The leading zero of the month is lost in the number: 5 March 2024 gives 30524. No date gives
  // 0.
  return month * 10000 + day * 100 + year % 100;
}

int WholeYearsBetween(DateTime from, DateTime to)
{
  if (from == 0)
    return 0;
  int fromYear, fromMonth, fromDay, toYear, toMonth, toDay;
  DateParts(from, &fromYear, &fromMonth, &fromDay);
  DateParts(to, &toYear, &toMonth, &toDay);
  int years = toYear - fromYear;
  // A year counts only once its anniversary is reached: from 10 June 2000 to 9 June 2024 the
  // difference of 24 drops to 23. Negative differences are left as they are.
  if (years > 0 && (toMonth < fromMonth || (toMonth == fromMonth && toDay < fromDay)))
    --years;
  return years;
}

bool SameDayOfYear(DateTime a, DateTime b)
{
  // Without this test two missing dates would match, as both have month and day 0.
  if (a == 0)
    return false;
  int aYear, aMonth, aDay, bYear, bMonth, bDay;
  DateParts(a, &aYear, &aMonth, &aDay);
  DateParts(b, &bYear, &bMonth, &bDay);
  return aMonth == bMonth && aDay == bDay;
}

// ---- Text parsers ------------------------------------------------------------

int ParseUnsignedNumber(const char** cursor)
{
  if (cursor == nullptr || *cursor == nullptr)
    return 0;
  int value = 0;
  // When no number follows, the cursor stays where it was and the result is 0.
  ReadNumber(cursor, &value);
  return value;
}

int ParseSignedNumber(const char** cursor)
{
  if (cursor == nullptr || *cursor == nullptr)
    return 0;
  // Blanks and a sign are consumed even when no digits follow. No blank is allowed between the
  // sign and the digits.
  const char* c = SkipBlanks(*cursor);
  bool negative = false;
  if (*c == '+' || *c == '-')
  {
    negative = *c == '-';
    ++c;
  }
  int value = 0;
  ReadDigits(&c, &value);
  *cursor = c;
  // ReadDigits holds the value at INT_MAX, so negating it cannot overflow.
  return negative ? -value : value;
}

long ParseLeadingLong(const char* text)
{
  if (text == nullptr)
    return 0;
  return std::strtol(SkipBlanks(text), nullptr, 10);
}

DateTime ParseIsoDate(const char* text)
{
  if (text == nullptr)
    return 0;
  const char* c = text;
  int year, month, day;
  // The tests run left to right and stop at the first failure, so c moves past a dash only after
  // the number before it was read. Text after the day is ignored.
  if (!ReadNumber(&c, &year) || *c++ != '-' || !ReadNumber(&c, &month) || *c++ != '-' ||
      !ReadNumber(&c, &day))
    return 0;
  // Short years are taken as counted from 2000: 24 gives 2024.
  if (year < 1000)
    year += 2000;
  return DateFromYmd(year, month, day);
}

double ParseClockSeconds(const char* text)
{
  if (text == nullptr)
    return 0;
  const char* c = text;
  // Lenient reading: a missing part counts as 0 and trailing text is ignored. "1:30" gives 5400.
  int hours = ParseUnsignedNumber(&c);
  if (*c == ':')
    ++c;
  int minutes = ParseUnsignedNumber(&c);
  if (*c == ':')
    ++c;
  int seconds = ParseUnsignedNumber(&c);
  return hours * 3600.0 + minutes * 60.0 + seconds;
}

double ParseSignedClockText(const char* text)
{
  if (text == nullptr)
    return 0;
  const char* c = text;
  // Skips spaces and control characters. The unsigned cast keeps bytes above 127 from counting as
  // such.
  while (*c != '\0' && static_cast<unsigned char>(*c) < '!')
    ++c;
  double sign = 1;
  if (*c == '+' || *c == '-')
  {
    sign = *c == '-' ? -1 : 1;
    ++c;
  }
  int hours, minutes = 0, seconds = 0;
  // Hours are required, minutes and seconds optional, but a colon must be followed by digits.
  // "-1:30" gives -5400.
  if (!ReadDigits(&c, &hours))
    return 0;
  if (*c == ':')
  {
    ++c;
    if (!ReadDigits(&c, &minutes))
      return 0;
    if (*c == ':')
    {
      ++c;
      if (!ReadDigits(&c, &seconds))
        return 0;
    }
  }
  while (*c != '\0' && static_cast<unsigned char>(*c) < '!')
    ++c;
  // Any leftover text or part out of range gives 0, which a caller cannot tell from a written
  // "0:00".
  if (*c != '\0' || hours > 24 || minutes > 59 || seconds >= 60)
    return 0;
  return sign * (hours * 3600.0 + minutes * 60.0 + seconds);
}

int ParseDateTimeText(const char* text, DateTime* out)
{
  if (out)
    *out = 0;
  if (text == nullptr || out == nullptr)
    return 0;
  const char* c = text;
  const char* end = TrimmedEnd(text);
  int month, day, year, hour = 0, minute = 0, second = 0;
  // Order is month, day, year. Blanks may stand before the month but not around the slashes.
  if (!ReadNumber(&c, &month) || *c++ != '/' || !ReadDigits(&c, &day) || *c++ != '/' ||
      !ReadDigits(&c, &year))
    return 0;
  c = SkipBlanks(c);
  // The time is optional, but once begun it must reach the trimmed end exactly, so trailing words
  // make the whole text fail.
  if (c < end)
  {
    if (!ReadDigits(&c, &hour) || *c++ != ':' || !ReadDigits(&c, &minute))
      return 0;
    if (*c == ':')
    {
      ++c;
      if (!ReadDigits(&c, &second))
        return 0;
    }
    if (c != end)
      return 0;
  }
  // Hour 24, minute 60 and second 60 are let through and simply run on: 24:00 becomes midnight of
  // the next day.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 60 ||
      second > 60)
    return 0;
  // Here the pivot is 50, not the 70 of HeaderYear: 49 gives 2049 and 50 gives 1950.
  if (year < 50)
    year += 2000;
  else if (year < 100)
    year += 1900;
  DateTime date = DateFromYmd(year, month, day);
  if (date == 0)
    return 0;
  *out = date + hour * 3600.0 + minute * 60.0 + second;
  return 1;
}

DateTime ParseClockTime(const char** cursor)
{
  if (cursor == nullptr || *cursor == nullptr)
    return 0;
  const char* c = SkipBlanks(*cursor);
  // Blank text gives 0, whereas a malformed time gives -1, so callers can tell them apart.
  if (*c == '\0')
  {
    *cursor = c;
    return 0;
  }
  int hour, minute, second = 0;
  bool good = ReadDigits(&c, &hour) && *c == ':';
  if (good)
  {
    ++c;
    good = ReadDigits(&c, &minute);
  }
  if (good && *c == ':')
  {
    ++c;
    good = ReadDigits(&c, &second);
  }
  if (good)
  {
    // Looks ahead with a second pointer, so the blanks are consumed only when an AM or PM really
    // follows.
    const char* m = SkipBlanks(c);
    char first = static_cast<char>(std::toupper(static_cast<unsigned char>(m[0])));
    if ((first == 'A' || first == 'P') && m[1] != '\0' &&
        std::toupper(static_cast<unsigned char>(m[1])) == 'M')
    {
      c = m + 2;
      if (first == 'A')
      {
        // 12 AM is hour 0, 12 PM stays 12 and 3 PM becomes 15.
        if (hour == 12)
          hour = 0;
      }
      else if (hour > 13)
        good = false;
      else if (hour != 12)
        hour += 12;
    }
  }
  *cursor = c;
  if (!good || hour > 23 || minute >= 60 || second >= 60)
    return -1;
  DateTime now = GetLocalDateTime();
  DateTime when = std::floor(now / SecondsPerDay) * SecondsPerDay + hour * 3600.0 +
                  minute * 60.0 + second;
  // The result is the next time the clock shows this reading: at 15:00, "16:00" is today and
  // "9:30" is tomorrow.
  if (when <= now)
    when += SecondsPerDay;
  return when;
}

bool ParseMailDateTime(const char* text, DateTime* out)
{
  if (out)
    *out = 0;
  if (text == nullptr || out == nullptr)
    return false;
  const char* end = TrimmedEnd(text);
  const char* c = text;
  // Passes over a leading weekday name, as in "Tue, 05 Mar 2024 14:30:00 +0100".
  while (c < end && !std::isdigit(static_cast<unsigned char>(*c)))
    ++c;

  int day, month, year, hour, minute = 0, second = 0;
  if (!ReadDigits(&c, &day) || day < 1 || day > 31)
    return false;
  c = SkipBlanks(c);
  if ((month = ReadMonthName(&c)) == 0)
    return false;
  if (!ReadNumber(&c, &year) || !HeaderYear(&year))
    return false;
  if (!ReadNumber(&c, &hour) || hour > 24)
    return false;
  if (*c == ':')
  {
    ++c;
    if (!ReadDigits(&c, &minute) || minute > 60)
      return false;
    if (*c == ':')
    {
      ++c;
      if (!ReadDigits(&c, &second) || second > 60)
        return false;
    }
  }
  if (c > end)
    return false;

  // The zone: a signed hhmm number or a name; none or an unknown name is GMT.
  int zone = 0;
  c = SkipBlanks(c);
  if (c < end && (*c == '+' || *c == '-'))
  {
    bool west = *c == '-';
    ++c;
    if (!ReadDigits(&c, &zone))
      return false;
    if (west)
      zone = -zone;
  }
  else if (c < end && std::isalpha(static_cast<unsigned char>(*c)))
  {
    const char* name = c;
    while (c < end && std::isalpha(static_cast<unsigned char>(*c)))
      ++c;
    zone = ZoneNameOffset(name, static_cast<size_t>(c - name));
  }
  // The hhmm number is split without its sign: -530 gives 5 * 3600 + 30 * 60 = 19800 seconds.
  int magnitude = zone < 0 ? -zone : zone;
  double zoneSeconds = (magnitude / 100) * 3600.0 + (magnitude % 100) * 60.0;
  DateTime utc = DateFromParts(year, month, day, hour, minute, second);
  // Zones east of UTC are ahead of it, so their offset is subtracted: 14:30 +0100 is 13:30 UTC.
  // The bias then turns that into local time.
  utc += zone > 0 ? -zoneSeconds : zoneSeconds;
  *out = utc - GetTimeZoneBias();
  return true;
}

bool ParseLogDateTime(const char* text, bool addOffset, DateTime* out)
{
  if (out)
    *out = 0;
  if (text == nullptr || out == nullptr)
    return false;
  const char* end = TrimmedEnd(text);
  const char* c = text;
  // Passes over anything before the day, such as an opening bracket in "[05/Mar/2024:14:30:00
  // +0100]".
  while (c < end && !std::isdigit(static_cast<unsigned char>(*c)))
    ++c;

  int day, month, year, hour, minute, second;
  if (!ReadDigits(&c, &day) || day < 1 || day > 31 || *c++ != '/')
    return false;
  if ((month = ReadMonthName(&c)) == 0 || *c++ != '/')
    return false;
  if (!ReadDigits(&c, &year) || !HeaderYear(&year) || *c++ != ':')
    return false;
  if (!ReadDigits(&c, &hour) || hour > 24 || *c++ != ':')
    return false;
  if (!ReadDigits(&c, &minute) || minute > 60 || *c++ != ':')
    return false;
  if (!ReadDigits(&c, &second) || second > 60 || c > end)
    return false;

  double offset = 0;
  c = SkipBlanks(c);
  // Anything else after the seconds, such as a closing bracket, leaves the offset at 0.
  if (c < end && (*c == '+' || *c == '-' || std::isdigit(static_cast<unsigned char>(*c))))
  {
    double sign = 1;
    if (*c == '+' || *c == '-')
    {
      sign = *c == '-' ? -1 : 1;
      ++c;
    }
    // Exactly four digits must follow; a malformed offset fails the whole parse even when
    // addOffset is false.
    for (int i = 0; i < 4; ++i)
      if (c + i >= end || !std::isdigit(static_cast<unsigned char>(c[i])))
        return false;
    if (c + 4 < end && std::isdigit(static_cast<unsigned char>(c[4])))
      return false;
    int hh = (c[0] - '0') * 10 + (c[1] - '0');
    int mm = (c[2] - '0') * 10 + (c[3] - '0');
    // "+0530" gives 5 * 60 + 30 = 330 minutes, or 19800 seconds.
    offset = sign * (hh * 60 + mm) * 60.0;
  }
  *out = DateFromParts(year, month, day, hour, minute, second) + (addOffset ? offset : 0);
  return true;
}
