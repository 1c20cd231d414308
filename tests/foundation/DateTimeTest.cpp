/*
 * Checks the date and time functions, in which a DateTime is a count of seconds and whole dates
 * are multiples of 86400. The first tests tie DateFromYmd and DateParts to a fixture table and to
 * an independent walk through the calendar; the later ones then use DateFromYmd and DateFromParts
 * to build the values they expect from formatting and parsing. Tests that read the system clock
 * compare within a tolerance, because time passes between two reads. The date order set by
 * SetDateOrder is shared state that outlives a test, so whoever changes it has to put it back to
 * 0.
 */
#include "foundation/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Seconds in one day. Adding it to a DateTime gives the same time on the following day, and a day
// number times this value gives that day's midnight: day 365, 1 January of year 1, is 31536000.
const double Day = 86400.0;

// Returns the formatted text as a string for easy comparison. Along the way it checks that
// FormatDateTime returns a pointer to the terminating null, which a caller needs to append further
// text. An expected text has to stay below 256 characters, or it would be cut.
std::string Format(const char* format, DateTime x)
{
  char out[256];
  char* end = FormatDateTime(out, sizeof out, format, x);
  EXPECT_EQ(end, out + std::strlen(out));
  return out;
}

// 15 March 2024 09:05:07.250, a Friday, day 74 of its year (0-based).
const DateTime March15 = DateFromParts(2024, 3, 15, 9, 5, 7) + 0.25;
// 2 February 2005 13:04:09, a Wednesday.
const DateTime February2 = DateFromParts(2005, 2, 2, 13, 4, 9);
// 31 December 1999 00:30:00, a Friday.
const DateTime December31 = DateFromParts(1999, 12, 31, 0, 30, 0);
// 1 January 2000 12:00:00, a Saturday.
const DateTime Noon2000 = DateFromParts(2000, 1, 1, 12, 0, 0);
} // namespace

// Day numbers and weekdays against dates computed with Python's datetime
// (see fixtures/calendar_days.note.md).
TEST(DateTime, DayNumbersMatchAnIndependentCalendar)
{
  std::ifstream file(std::string(KAVEX_FIXTURES) + "/calendar_days.csv");
  ASSERT_TRUE(file.good());
  std::string line;
  // The first line is read and dropped, so it need not hold numbers and does not count as a row.
  std::getline(file, line);
  int rows = 0;
  while (std::getline(file, line))
  {
    int year, month, day, weekday;
    long long dayNumber;
    // All five numbers must be read before they are used. ASSERT leaves the test at a malformed or
    // empty line, since the variables would otherwise be read uninitialised.
    ASSERT_EQ(std::sscanf(line.c_str(), "%d,%d,%d,%lld,%d", &year, &month, &day, &dayNumber,
                          &weekday),
              5);
    SCOPED_TRACE(line);
    DateTime x = DateFromYmd(year, month, day);
    EXPECT_EQ(x, dayNumber * Day);
    int y, m, d;
    // Noon, 43200 seconds after midnight, must still give the same date, so DateParts has to
    // disregard the time of day.
    DateParts(x + 12 * 3600, &y, &m, &d);
    EXPECT_EQ(y, year);
    EXPECT_EQ(m, month);
    EXPECT_EQ(d, day);
    EXPECT_EQ(WeekdayOf(x), weekday);
    // One hour into the day, %w has to print the number that WeekdayOf gives at midnight: 1 for
    // Sunday up to 7 for Saturday.
    EXPECT_EQ(Format("%w", x + 3600), std::to_string(weekday));
    ++rows;
  }
  // Without this count a fixture cut down to its first line would pass without a single date being
  // compared.
  EXPECT_EQ(rows, 260);
}

// Walks the calendar day by day from 1 January of year 1 to the end of 2400,
// counting days with its own month lengths, and checks both directions.
TEST(DateTime, EveryDayConvertsBothWays)
{
  int year = 1, month = 1, day = 1, dayOfYear = 0;
  // The numbering gives year 0 a length of 365 days, so 1 January of year 1 is day 365. The walk
  // must start from the same origin as the library, or the very first comparison fails.
  long long dayNumber = 365;
  while (year <= 2400)
  {
    DateTime x = DateFromYmd(year, month, day);
    // ASSERT rather than EXPECT: one wrong day would shift those after it, and the walk covers
    // more than 800000 of them.
    ASSERT_EQ(x, dayNumber * Day) << year << "-" << month << "-" << day;
    int y, m, d, yearOut, dayOut;
    DateParts(x, &y, &m, &d);
    // The last whole second of the day, 23:59:59, must still belong to it. The day of the year
    // counts from 0, so 1 January gives 0 and 31 December gives 364 or, in a leap year, 365.
    DateToYearAndDayOfYear(x + Day - 1, &yearOut, &dayOut);
    ASSERT_TRUE(y == year && m == month && d == day && yearOut == year && dayOut == dayOfYear)
        << year << "-" << month << "-" << day;

    // Gregorian rule: 1900 divides by 100 but not by 400 and has no 29 February, while 2000
    // divides by 400 and has one.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int length[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    ++dayNumber;
    ++dayOfYear;
    // The length belongs to the month just checked, because month and year move on after this
    // comparison. On 29 February 2000 day becomes 30, exceeds 29, and the walk continues at 1
    // March. After 31 December month reaches 13, so the year advances and dayOfYear starts again
    // from 0.
    if (++day > length[month - 1])
    {
      day = 1;
      if (++month > 12)
      {
        month = 1;
        ++year;
        dayOfYear = 0;
      }
    }
  }
}

TEST(DateTime, DateFromYmdRulesAndLimits)
{
  // The day number is 365 for year 0, plus 1899 * 365 = 693135, plus 460 leap days in the years 1
  // to 1899 (474 - 18 + 4), together 693960.
  EXPECT_EQ(DateFromYmd(1900, 1, 1), 693960 * Day);
  EXPECT_EQ(DateFromYmd(1990, 1, 1), 726832 * Day);
  // 29 February 2000 lies between these two dates, hence two days. The same pair in 1900 is one
  // day apart.
  EXPECT_EQ(DateFromYmd(2000, 3, 1) - DateFromYmd(2000, 2, 28), 2 * Day);
  EXPECT_EQ(DateFromYmd(1900, 3, 1) - DateFromYmd(1900, 2, 28), 1 * Day);
  EXPECT_EQ(DateFromYmd(1900, 2, 29), DateFromYmd(1900, 3, 1));  // runs into March
  // 9 * 3600 + 5 * 60 + 7 = 32707 seconds after midnight.
  EXPECT_EQ(DateFromParts(2024, 3, 15, 9, 5, 7), DateFromYmd(2024, 3, 15) + 32707);

  // Each row has one part outside its range and must give 0, the value that stands for no date.
  // Day 32 is refused, whereas day 29 in a February of 28 days was accepted above and carried into
  // March.
  const int invalid[][3] = {{2024, 13, 1}, {2024, 0, 1}, {2024, 1, 0}, {2024, 1, 32}, {0, 1, 1},
                            {-5, 1, 1}};
  for (const auto& date : invalid)
    EXPECT_EQ(DateFromYmd(date[0], date[1], date[2]), 0) << date[0] << "-" << date[1];

  // The 9s show that DateParts writes all three outputs even when there is no date to report.
  int y = 9, m = 9, d = 9;
  DateParts(0, &y, &m, &d);
  EXPECT_TRUE(y == 0 && m == 0 && d == 0);
  // Any time within day 0 other than exactly 0 converts as 1 January of year 0. A caller that
  // wants to recognise a duration therefore has to test the year, not the month or day.
  DateParts(3000, &y, &m, &d);  // a duration below one day
  EXPECT_TRUE(y == 0 && m == 1 && d == 1);
  DateParts(1e300, &y, &m, &d);  // no date, and no endless loop
  EXPECT_EQ(y, 0);
}

TEST(DateTime, ValuesJustBeforeMidnightRoundToTheNextDay)
{
  const DateTime midnight = DateFromYmd(2024, 3, 16);
  int y, m, d;
  // Up to 0.4 seconds before midnight the value already counts as the next day, at 0.5 seconds it
  // does not. Callers that derive a date and a time separately must round both alike, or the date
  // could be a day off from its time.
  DateParts(midnight - 0.4, &y, &m, &d);
  EXPECT_EQ(d, 16);
  DateParts(midnight - 0.5, &y, &m, &d);
  EXPECT_EQ(d, 15);

  // The text never mixes the two days: date, time and weekday agree.
  EXPECT_EQ(Format("%A %Z", midnight - 0.45), "Saturday 16-Mar-2024 00:00:00");
  // Half a second before midnight is still the old day for all the parts, so the seconds read 59
  // and not 00.
  EXPECT_EQ(Format("%A %Z", midnight - 0.5), "Friday 15-Mar-2024 23:59:59");
}

TEST(DateTime, FormatWritesEveryCode)
{
  // One format, the value to print with it, and the exact text it must give. x is a date or, in
  // the rows with plain numbers, an elapsed time in seconds.
  struct Case
  {
    const char* format;
    DateTime x;
    const char* expected;
  };
  // The four dates differ in what they bring out: February2 has a one-digit day and year 05,
  // padded with a blank by %z and %y but not by %x and %u; December31 and Noon2000 print hour 12
  // on the 12-hour clock at both ends of the day. With %r the hours do not wrap at 24: 100000
  // seconds are 27 * 3600 + 46 * 60 + 40. %R splits off days, so 90061 = 86400 + 3661 gives 1D
  // 01:01:01. Below one day the date codes print zeros, although DateParts reports month 1 and day
  // 1.
  const Case cases[] = {
      {"%%", March15, "%"},
      {"%A", March15, "Friday"},
      {"%B", March15, "March"},
      {"%D", March15, "3/15/2024 9:05:07"},
      {"%D", February2, "2/2/2005 13:04:09"},
      {"%E", March15, "03/15/24 09:05"},
      {"%E", February2, "02/02/05 13:04"},
      {"%F", March15, "03/15/24 09:05"},
      {"%H", March15, "9"},
      {"%H", February2, "13"},
      {"%I", March15, "9"},
      {"%I", February2, "1"},
      {"%I", December31, "12"},
      {"%I", Noon2000, "12"},
      {"%L", March15, "Fri, 15-Mar-2024  9:05 AM"},
      {"%L", February2, "Wed,  2-Feb-2005  1:04 PM"},
      {"%L", December31, "Fri, 31-Dec-1999 12:30 AM"},
      {"%L", Noon2000, "Sat,  1-Jan-2000 12:00 PM"},
      {"%M", March15, "5"},
      {"%N", March15, "240315 090507"},
      {"%N", Noon2000, "000101 120000"},
      {"%Q", March15, "03-15-2024 09:05:07"},
      {"%S", March15, "7"},
      {"%X", March15, "09:05:07"},
      {"%Y", March15, "2024"},
      {"%Z", March15, "15-Mar-2024 09:05:07"},
      {"%Z", February2, " 2-Feb-2005 13:04:09"},
      {"%a", March15, "Fri"},
      {"%b", March15, "Mar"},
      {"%c", March15, "Mar 15 09:05:07 2024"},
      {"%c", February2, "Feb  2 13:04:09 2005"},
      {"%d", February2, "2"},
      {"%e", March15, "03/15/24"},
      {"%f", March15, "03/15/24"},
      {"%g", March15, "03150905"},
      {"%h", March15, "09:05"},
      {"%j", March15, "74"},
      {"%j", February2, "32"},
      {"%j", December31, "364"},
      {"%l", March15, "Fri, 15-Mar-2024"},
      {"%l", February2, "Wed,  2-Feb-2005"},
      {"%m", March15, "3"},
      {"%p", March15, "AM"},
      {"%p", February2, "PM"},
      {"%p", Noon2000, "PM"},
      {"%t", March15, "250"},
      {"%t", February2, "000"},
      {"%u", March15, "Fri, 15 Mar 24 09:05:07"},
      {"%u", February2, "Wed, 2 Feb 5 13:04:09"},
      {"%w", March15, "6"},
      {"%w", February2, "4"},
      {"%w", Noon2000, "7"},
      {"%x", March15, "Mar 15, 2024"},
      {"%x", February2, "Feb 2, 2005"},
      {"%y", March15, "24"},
      {"%y", February2, " 5"},
      {"%y", Noon2000, " 0"},
      {"%z", March15, "15-Mar-2024"},
      {"%z", February2, " 2-Feb-2005"},
      // Elapsed times and other values below one day.
      {"%r", 3725.3, "01:02:05"},
      {"%r", 45000, "12:30:00"},
      {"%r", 40000, "11:06:40"},
      {"%r", 100000, "27:46:40"},
      {"%R", 90061, "1D 01:01:01"},
      {"%R", 59, "00:00:59"},
      {"%E", 18420, "00/00/00 05:07"},
      {"%e", 18420, "00/00/00"},
      {"%F", 18420, "00/00/00 05:07"},
      {"%N", 18420, "000000 050700"},
      {"%Q", 18420, "00-00-0000 05:07:00"},
      {"%X", 18420, "05:07:00"},
      // Text around the codes; unknown codes and a lone "%" at the end.
      {"Starting analysis at %Z\n", March15, "Starting analysis at 15-Mar-2024 09:05:07\n"},
      {"%q%", March15, "q"},
      {"", March15, ""},
  };
  // The message names the format, because the same code appears in several rows and the expected
  // text alone would not always identify the failing one.
  for (const Case& c : cases)
    EXPECT_EQ(Format(c.format, c.x), c.expected) << "format \"" << c.format << "\"";
}

TEST(DateTime, DateOrderRearrangesTheOrderedDates)
{
  const struct
  {
    int order;
    const char* full;
    const char* date;
  } orders[] = {{1, "15/03/24 09:05", "15/03/24"}, {2, "24.03.15 09:05", "24.03.15"}};
  // Order 1 puts the day first and order 2 the year first, with dots in place of slashes. %F and
  // %f follow the setting, while %E keeps month, day, year.
  for (const auto& o : orders)
  {
    SetDateOrder(o.order);
    EXPECT_EQ(Format("%F", March15), o.full);
    EXPECT_EQ(Format("%f", March15), o.date);
    EXPECT_EQ(Format("%E", March15), "03/15/24 09:05");  // not affected
  }
  // An unknown order must leave the previous one in force, here 2 from the last pass of the loop.
  SetDateOrder(7);  // ignored
  EXPECT_EQ(Format("%f", March15), "24.03.15");
  // The setting lasts for the whole process. If it stayed at 2, FormatWritesEveryCode would fail
  // on %F and %f whenever it ran after this test, as with shuffled or repeated runs.
  SetDateOrder(0);
  EXPECT_EQ(Format("%f", March15), "03/15/24");
}

TEST(DateTime, FormattingNeverWritesPastTheArea)
{
  char out[16];
  // The X bytes mark the part of the buffer that must stay untouched.
  std::memset(out, 'X', sizeof out);
  // A size of 8 leaves room for 7 characters and the null. The returned pointer stands on that
  // null, not where the full text would have ended, and out[8] is the first byte outside the area.
  char* end = FormatDateTime(out, 8, "%Z and more", March15);
  EXPECT_STREQ(out, "15-Mar-");
  EXPECT_EQ(end, out + 7);
  EXPECT_EQ(out[8], 'X');

  std::memset(out, 'X', sizeof out);
  // Size 6 holds "01:02" and its null. The rest of "01:02:05.50" is dropped.
  FormatHoursMinutesSeconds(3725.5, out, 6, 2);
  EXPECT_STREQ(out, "01:02");
  EXPECT_EQ(out[6], 'X');

  char area[8];
  // Without a size argument the limit comes from the array itself, so 8 bytes again give 7
  // characters.
  EXPECT_EQ(FormatDateTime(area, "%Z", March15), area + 7);
  EXPECT_STREQ(area, "15-Mar-");

  // One byte more than a stamp needs, to serve as a marker. 1e12 seconds are about 31700 years, so
  // the year has five digits and the full text would be 15 characters long; it must be held to 14.
  char small[TIMESTAMP_TEXT_SIZE + 1];
  small[TIMESTAMP_TEXT_SIZE] = 'X';
  FormatTimestampText(DateFromYmd(2024, 1, 1) + 1e12, small);  // a year of five digits
  EXPECT_EQ(std::strlen(small), 14u);
  EXPECT_EQ(small[TIMESTAMP_TEXT_SIZE], 'X');
}

TEST(DateTime, DurationTexts)
{
  char out[64];
  FormatHoursMinutesSeconds(3725.5, out, sizeof out, 2);
  EXPECT_STREQ(out, "01:02:05.50");
  // With no decimals the half second is cut off, giving 05 and not 06.
  FormatHoursMinutesSeconds(3725.5, out, sizeof out, 0);
  EXPECT_STREQ(out, "01:02:05");

  const struct
  {
    double seconds;
    const char* expected;
  } signedCases[] = {{-3725, "-1:02:05"}, {3720, "1:02"}, {0, "0:00"}, {-59, "-0:00:59"}};
  // Hours have no leading zero here, and seconds appear when they are not zero: 3720 gives "1:02",
  // -3725 gives "-1:02:05". The sign has to survive when the hours are 0, as in "-0:00:59".
  for (const auto& c : signedCases)
  {
    char* end = FormatSignedHoursMinutes(c.seconds, out, sizeof out);
    EXPECT_STREQ(out, c.expected);
    EXPECT_EQ(end, out + std::strlen(out));
  }

  // 0 means no date and gives an empty text. An exact midnight is taken as a date without a time,
  // so a moment at 00:00:00 prints no clock time.
  FormatDateOrDateTime(0, out, sizeof out);
  EXPECT_STREQ(out, "");
  FormatDateOrDateTime(DateFromYmd(2024, 3, 15), out, sizeof out);
  EXPECT_STREQ(out, "03/15/24");
  FormatDateOrDateTime(March15, out, sizeof out);
  EXPECT_STREQ(out, "03/15/24 09:05");
}

TEST(DateTime, NamesOfWeekdaysAndMonths)
{
  char out[16];
  const struct
  {
    int index;
    const char* weekday;
    const char* month;
  } cases[] = {{1, "Sunday", "January"}, {7, "Saturday", "July"}, {12, "", "December"},
               {0, "", ""},              {13, "", ""}};
  // Weekdays run from 1 to 7 and months from 1 to 12; other numbers give an empty text. The buffer
  // is reused, so at index 12 the weekday call must clear the "July" left by the row before.
  for (const auto& c : cases)
  {
    WeekdayName(c.index, out, sizeof out);
    EXPECT_STREQ(out, c.weekday);
    MonthName(c.index, out, sizeof out);
    EXPECT_STREQ(out, c.month);
  }
}

TEST(DateTime, TimestampTextsRoundTrip)
{
  TimestampText stamp;
  FormatTimestampText(March15, stamp);
  EXPECT_STREQ(stamp, "20240315090507");

  // Read back, a stamp gives the whole seconds of x + 0.4, also across
  // midnight where date and time must come from the same moment.
  const DateTime midnight = DateFromYmd(2024, 3, 16);
  // midnight - 0.45 plus 0.4 is still below midnight and gives 23:59:59 on the 15th, while
  // FormatDateTime shows the same value as 00:00:00 on the 16th. midnight - 0.3 passes over to the
  // 16th, midnight - 1.7 gives 23:59:58, and February2 + 0.61 moves on to 13:04:10.
  for (DateTime x : {March15, midnight - 0.45, midnight - 0.3, midnight - 1.7, February2 + 0.61})
  {
    FormatTimestampText(x, stamp);
    EXPECT_EQ(ParseTimestampText(stamp), std::floor(x + 0.4)) << stamp;
  }

  // A value of -1 asks for the current local time. Two seconds allow for rounding and for the time
  // between the two clock reads.
  FormatTimestampText(-1, stamp);  // now
  EXPECT_NEAR(ParseTimestampText(stamp), GetLocalDateTime(), 2.0);

  FormatTimestampText(0, stamp);
  EXPECT_TRUE(IsTimestampTextEmpty(stamp));
  // Null, an empty text and fourteen zeros all count as no stamp and read back as 0.
  for (const char* text : {static_cast<const char*>(nullptr), "", "00000000000000"})
  {
    EXPECT_TRUE(IsTimestampTextEmpty(text));
    EXPECT_EQ(ParseTimestampText(text), 0);
  }
  EXPECT_FALSE(IsTimestampTextEmpty("20240315090507"));
  // An invalid stamp also gives 0, so the result alone does not tell it from an empty one;
  // IsTimestampTextEmpty does.
  EXPECT_EQ(ParseTimestampText("20241315090507"), 0);  // month 13

  char cleared[TIMESTAMP_TEXT_SIZE] = "20240315090507";
  ClearTimestampText(cleared);
  EXPECT_STREQ(cleared, "00000000000000");
}

TEST(DateTime, StampsFromAndToPartTexts)
{
  TimestampText stamp;
  // Parts may have leading blanks and lack leading zeros. The stamp pads them, and its time is
  // midnight.
  EXPECT_TRUE(MakeDateStamp("2024", "3", " 15", stamp));
  EXPECT_STREQ(stamp, "20240315000000");
  // stamp holds a valid date before the first pass, so the zeros show that a refusal overwrites
  // the old value.
  for (const char* year : {"1889", "10000", "abc"})
  {
    EXPECT_FALSE(MakeDateStamp(year, "3", "15", stamp)) << year;
    EXPECT_STREQ(stamp, "00000000000000");
  }
  EXPECT_FALSE(MakeDateStamp("2024", "13", "15", stamp));
  EXPECT_FALSE(MakeDateStamp("2024", "3", "32", stamp));

  EXPECT_TRUE(MakeTimestampText("2024", "3", "15", "9", "5", "7", stamp));
  EXPECT_STREQ(stamp, "20240315090507");
  // A missing seconds text counts as 0.
  EXPECT_TRUE(MakeTimestampText("2024", "3", "15", "23", "59", nullptr, stamp));
  EXPECT_STREQ(stamp, "20240315235900");
  // A blank date is no error: the call returns true with an empty stamp and ignores the time given
  // with it. Callers must not take true to mean that a date is present.
  EXPECT_TRUE(MakeTimestampText("", nullptr, " ", "9", "5", "7", stamp));
  EXPECT_STREQ(stamp, "00000000000000");
  // The smallest values past each limit, and a negative hour. One bad time part refuses the whole
  // stamp, even though the date is valid.
  const char* badTimes[][3] = {{"24", "0", "0"}, {"9", "60", "0"}, {"9", "5", "60"},
                               {"-1", "0", "0"}};
  for (const auto& t : badTimes)
  {
    EXPECT_FALSE(MakeTimestampText("2024", "3", "15", t[0], t[1], t[2], stamp)) << t[0];
    EXPECT_STREQ(stamp, "00000000000000");
  }

  char parts[6][DATE_PART_TEXT_SIZE];
  // Splitting drops leading zeros, so "03" comes back as "3" and can go into MakeTimestampText
  // again.
  SplitTimestampText("20240315090507", parts[0], parts[1], parts[2], parts[3], parts[4],
                     parts[5]);
  const char* expected[] = {"2024", "3", "15", "9", "5", "7"};
  for (int i = 0; i < 6; ++i)
    EXPECT_STREQ(parts[i], expected[i]);
  SplitDateStamp("20240315000000", parts[0], parts[1], parts[2]);
  EXPECT_STREQ(parts[1], "3");
  // The parts still hold digits from the calls above, so the empty texts show that they are
  // cleared.
  for (const char* empty : {"00000000000000", "", static_cast<const char*>(nullptr)})
  {
    SplitTimestampText(empty, parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
    SplitDateStamp(empty, parts[0], parts[1], parts[2]);
    for (int i = 0; i < 6; ++i)
      EXPECT_STREQ(parts[i], "");
  }
}

TEST(DateTime, CalendarHelpers)
{
  // The number is month * 10000 + day * 100 + year: 3, 15 and 24 give 31524. With true, year 24
  // falls in the 2000s but 45 stays in 1945; with false, 24 is 1924.
  EXPECT_EQ(DateFromMmddyy(31524, true), DateFromYmd(2024, 3, 15));
  EXPECT_EQ(DateFromMmddyy(31524, false), DateFromYmd(1924, 3, 15));
  EXPECT_EQ(DateFromMmddyy(31545, true), DateFromYmd(1945, 3, 15));
  EXPECT_EQ(DateToMmddyy(March15), 31524);

  const DateTime born = DateFromYmd(2000, 3, 15);
  // The birthday itself completes the year, the day before does not. 20 February tests that the
  // month is compared before the day: 20 is greater than 15, yet the year is not complete.
  EXPECT_EQ(WholeYearsBetween(born, DateFromYmd(2024, 3, 14)), 23);
  EXPECT_EQ(WholeYearsBetween(born, DateFromYmd(2024, 3, 15)), 24);
  EXPECT_EQ(WholeYearsBetween(born, DateFromYmd(2024, 2, 20)), 23);
  EXPECT_EQ(WholeYearsBetween(0, March15), 0);

  EXPECT_TRUE(SameDayOfYear(born, March15));
  EXPECT_FALSE(SameDayOfYear(born, February2));
  // Two missing dates do not match, although their values are equal.
  EXPECT_FALSE(SameDayOfYear(0, 0));

  // 86400 + 59 seconds are 1440 whole minutes, the started minute is dropped. Moments before 1900
  // give 0, and 0 converts back to no date rather than to 1 January 1900.
  EXPECT_EQ(MinutesSince1900(DateFromYmd(1900, 1, 2) + 59), 1440);
  EXPECT_EQ(MinutesSince1900(DateFromYmd(1899, 12, 31)), 0);
  EXPECT_EQ(DateFromMinutesSince1900(1440), DateFromYmd(1900, 1, 2));
  EXPECT_EQ(DateFromMinutesSince1900(0), 0);
  EXPECT_NEAR(MinutesSince1990(), (GetLocalDateTime() - DateFromYmd(1990, 1, 1)) / 60, 1.0);
}

TEST(DateTime, ClocksAgreeWithTheSystemClock)
{
  // Subtracting this puts a DateTime on the scale of time(), which counts seconds from 1970 in
  // UTC.
  const double unixEpoch = DateFromYmd(1970, 1, 1);
  EXPECT_NEAR(GetUtcDateTime() - unixEpoch, static_cast<double>(time(nullptr)), 2.0);
  EXPECT_NEAR(LocalToUtc(GetLocalDateTime()), GetUtcDateTime(), 2.0);
  // Exact comparison works because 0.25 has an exact binary form, so the way there and back must
  // not lose the fraction.
  EXPECT_EQ(UtcToLocal(LocalToUtc(March15)), March15);

  int year, month, day, hour, minute, second, millisecond;
  GetLocalTimeParts(&year, &month, &day, &hour, &minute, &second, &millisecond);
  EXPECT_NEAR(DateFromParts(year, month, day, hour, minute, second) + millisecond / 1000.0,
              GetLocalDateTime(), 2.0);
  EXPECT_TRUE(millisecond >= 0 && millisecond < 1000);
}

TEST(DateTime, FileTimes)
{
  // mkstemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char path[] = "/tmp/kavex-filetime-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The last write time one hour ago, in whole seconds.
  time_t written = time(nullptr) - 3600;
  // utimensat takes the last access first and the last write second. The 60 seconds between them
  // show whether the two are confused.
  struct timespec times[2] = {{written - 60, 0}, {written, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path, times, 0), 0);

  DateTime local = FileTimeToDateTime(written);
  // The tolerance of one hour and one second leaves room for a daylight saving shift between the
  // file's time and now.
  EXPECT_NEAR(LocalToUtc(local) - DateFromYmd(1970, 1, 1), static_cast<double>(written), 3601.0);
  // Selector 1 reads the last write and 2 the last access. For 3 the test sets no time of its own,
  // so it requires just a value above 0.
  EXPECT_EQ(GetFileDateTime(path, 1), local);
  EXPECT_EQ(GetFileDateTime(path, 2), FileTimeToDateTime(written - 60));
  EXPECT_GT(GetFileDateTime(path, 3), 0);
  int parts[6];
  EXPECT_EQ(GetFileTimeParts(path, 1, &parts[0], &parts[1], &parts[2], &parts[3], &parts[4],
                             &parts[5]),
            0);
  EXPECT_EQ(DateFromParts(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]), local);
  // An unknown selector returns 1 and clears the parts, which still held the date from the
  // successful call.
  EXPECT_EQ(GetFileTimeParts(path, 4, &parts[0], &parts[1], &parts[2], &parts[3], &parts[4],
                             &parts[5]),
            1);
  EXPECT_EQ(parts[0], 0);
  ::unlink(path);
  // Once the file is gone, one function reports 0 and the other returns 1; neither result may look
  // like a date.
  EXPECT_EQ(GetFileDateTime(path, 1), 0);
  EXPECT_EQ(GetFileTimeParts(path, 1, &parts[0], &parts[1], &parts[2], &parts[3], &parts[4],
                             &parts[5]),
            1);
}

TEST(DateTime, NumberAndClockParsers)
{
  const char* text = "  42abc";
  const char* cursor = text;
  // The parser skips leading blanks, reads digits and leaves the cursor on the first character it
  // did not use, so that calls can be chained along a text.
  EXPECT_EQ(ParseUnsignedNumber(&cursor), 42);
  EXPECT_STREQ(cursor, "abc");
  cursor = " -17:";
  EXPECT_EQ(ParseSignedNumber(&cursor), -17);
  EXPECT_STREQ(cursor, ":");
  // Too large a number stops at the largest 32-bit int instead of wrapping round.
  cursor = "99999999999999999999";
  EXPECT_EQ(ParseUnsignedNumber(&cursor), 2147483647);
  EXPECT_EQ(ParseLeadingLong("  -123x"), -123);
  EXPECT_EQ(ParseLeadingLong(nullptr), 0);

  EXPECT_EQ(ParseIsoDate("2024-03-15"), DateFromYmd(2024, 3, 15));
  // Parts padded with blanks are accepted, and a two-digit 24 becomes 2024.
  EXPECT_EQ(ParseIsoDate(" 24- 3- 15"), DateFromYmd(2024, 3, 15));
  EXPECT_EQ(ParseIsoDate("2024/03/15"), 0);
  EXPECT_EQ(ParseIsoDate("2024-13-01"), 0);

  EXPECT_EQ(ParseClockSeconds("1:02:05"), 3725);
  // Two parts are hours and minutes, not minutes and seconds: 3600 + 2 * 60 = 3720.
  EXPECT_EQ(ParseClockSeconds("1:02"), 3720);
  EXPECT_EQ(ParseClockSeconds(""), 0);

  const struct
  {
    const char* text;
    double seconds;
  } signedCases[] = {{"-1:30", -5400}, {"+24", 86400}, {" 2:05:09 ", 7509}, {"25:00", 0},
                     {"1:60", 0},      {"1:30x", 0},   {"x", 0},           {"1:", 0}};
  // The whole text must fit: "1:30x" and "1:" give 0. Hours may stand alone and reach 24, so "+24"
  // is 86400, but 25 is refused.
  for (const auto& c : signedCases)
    EXPECT_EQ(ParseSignedClockText(c.text), c.seconds) << c.text;

  const struct
  {
    const char* text;
    DateTime expected;  // 0: refused
  } dateCases[] = {
      {"3/15/2024 9:05:07", DateFromParts(2024, 3, 15, 9, 5, 7)},
      {" 3/15/24", DateFromYmd(2024, 3, 15)},
      {"3/15/99  23:59\n", DateFromParts(1999, 3, 15, 23, 59, 0)},
      {"13/15/2024", 0},
      {"3/15/2024 9:05 x", 0},
      {"3/15/2024 25:00", 0},
      {"3/15", 0},
      {"3/15/2024 9", 0},
  };
  for (const auto& c : dateCases)
  {
    // Starting from -1 shows that a refusal sets the value to 0 instead of leaving it alone.
    DateTime value = -1;
    EXPECT_EQ(ParseDateTimeText(c.text, &value), c.expected != 0 ? 1 : 0) << c.text;
    EXPECT_EQ(value, c.expected) << c.text;
  }
}

TEST(DateTime, ClockTimeIsTheNextSuchMoment)
{
  const struct
  {
    const char* text;
    int secondOfDay;  // -1: refused
    const char* rest;
  } cases[] = {{"10:00 pm rest", 22 * 3600, " rest"}, {"12:30 AM", 30 * 60, ""},
               {"12:15pm", 12 * 3600 + 15 * 60, ""},   {"1:15:30", 3600 + 15 * 60 + 30, ""},
               {"13:05 PM", -1, ""},                  {"14:00 pm", -1, ""},
               {"24:00", -1, ""},                     {"9:60", -1, ""},
               {"x", -1, "x"}};
  for (const auto& c : cases)
  {
    const char* cursor = c.text;
    // Read before the call, so the result can be bounded: it lies within the next day, with a
    // second to spare at both ends. At 15:00, "10:00 pm" means today and "12:30 AM" tomorrow.
    DateTime now = GetLocalDateTime();
    DateTime when = ParseClockTime(&cursor);
    EXPECT_STREQ(cursor, c.rest) << c.text;
    if (c.secondOfDay < 0)
    {
      // -1 marks a text that is no valid time, while the blank text below gives 0. The cursor
      // moves past a refused time such as "24:00" but stays in front of "x".
      EXPECT_EQ(when, -1) << c.text;
      continue;
    }
    EXPECT_GT(when, now - 1) << c.text;
    EXPECT_LE(when, now + Day + 1) << c.text;
    // Dates are multiples of Day, so the remainder is the second of the day: 22 * 3600 = 79200 for
    // 10 pm.
    EXPECT_EQ(std::fmod(when, Day), c.secondOfDay) << c.text;
  }
  const char* empty = "   ";
  EXPECT_EQ(ParseClockTime(&empty), 0);
}

TEST(DateTime, MailDatesGiveLocalTimeOrFail)
{
  const struct
  {
    const char* text;
    DateTime utc;  // 0: refused
  } cases[] = {
      {"Fri, 15 Mar 2024 09:05:07 +0100", DateFromParts(2024, 3, 15, 8, 5, 7)},
      {"15 Mar 24 09:05 -0430", DateFromParts(2024, 3, 15, 13, 35, 0)},
      {"Wed, 2 Feb 2005 13:04:09 PST", DateFromParts(2005, 2, 2, 21, 4, 9)},
      {"2 february 2005 13:04:09 nzdt", DateFromParts(2005, 2, 2, 0, 4, 9)},
      {"2 Feb 2005 13:04:09 XYZ", DateFromParts(2005, 2, 2, 13, 4, 9)},
      {"2 Feb 85 13", DateFromParts(1985, 2, 2, 13, 0, 0)},
      {"Fri, 15 Mar 2024 09:05:07 +0000 (UTC)  \r\n", DateFromParts(2024, 3, 15, 9, 5, 7)},
      {"", 0},
      {"no digits here", 0},
      {"32 Mar 2024 10:00", 0},
      {"15 Foo 2024 10:00", 0},
      {"15 Mar 1975 10:00", 0},
      {"15 Mar 69 10:00", 0},
      {"15 Mar 2024", 0},
      {"15 Mar 2024 25:00", 0},
      {"15 Mar 2024 10:61", 0},
      {"15 Septembers 2024 10:00", 0},
      {"15 Mar 2024 10:00 +", 0},
  };
  for (const auto& c : cases)
  {
    DateTime value = -1;
    bool parsed = ParseMailDateTime(c.text, &value);
    EXPECT_EQ(parsed, c.utc != 0) << c.text;
    // The parser returns local time, and adding the bias gives UTC again. The bias is requested
    // without a date, so the parser must apply the same one in February as in March.
    if (parsed)
      EXPECT_EQ(value + GetTimeZoneBias(), c.utc) << c.text;
    else
      EXPECT_EQ(value, 0) << c.text;
  }
  EXPECT_FALSE(ParseMailDateTime(nullptr, nullptr));
}

TEST(DateTime, LogDatesOrFail)
{
  const struct
  {
    const char* text;
    bool addOffset;
    DateTime expected;  // 0: refused
  } cases[] = {
      {"[15/Mar/2024:09:05:07 +0100]", false, DateFromParts(2024, 3, 15, 9, 5, 7)},
      {"[15/Mar/2024:09:05:07 +0100]", true, DateFromParts(2024, 3, 15, 10, 5, 7)},
      {"15/Mar/2024:09:05:07 -0730", true, DateFromParts(2024, 3, 15, 1, 35, 7)},
      {"15/mar/99:23:00:00", true, DateFromParts(1999, 3, 15, 23, 0, 0)},
      {"15/Mar/2024 09:05:07", true, 0},
      {"15/Mar/2024:09:05", true, 0},
      {"15-Mar-2024:09:05:07", true, 0},
      {"15/Mar/2024:09:05:07 +07", true, 0},
      {"15/Mar/2024:09:05:07 +07000", true, 0},
      {"15/Xyz/2024:09:05:07", true, 0},
      {"15/Mar/2024:25:05:07", true, 0},
      {"", true, 0},
  };
  for (const auto& c : cases)
  {
    DateTime value = -1;
    EXPECT_EQ(ParseLogDateTime(c.text, c.addOffset, &value), c.expected != 0) << c.text;
    EXPECT_EQ(value, c.expected) << c.text;
  }
}
