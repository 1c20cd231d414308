// Dates, times and durations.
//
// Every point in time and every duration is a DateTime: a double counting
// seconds. As a point in time it counts from 00:00:00 on 1 January of year 0
// of the Gregorian calendar, where year 0 has 365 days and every later year
// follows the Gregorian leap rule; day number d starts at d * 86400.
// 1 January 1900 is day 693960, 1 January 1990 day 726832. As a duration it
// is a plain number of seconds. 0 and negative values mean "no date".
//
// A TimestampText is the 14-digit text "YYYYMMDDhhmmss" plus NUL;
// "00000000000000" or "" means no time.
//
// Everything that writes text takes the size of its output area and never
// writes past it; a text that does not fit is cut and still ends in NUL.
#pragma once

#include <cstddef>
#include <ctime>

typedef double DateTime;

// Bytes of a TimestampText area, NUL included.
const int TIMESTAMP_TEXT_SIZE = 15;
typedef char TimestampText[TIMESTAMP_TEXT_SIZE];

// Bytes each output area of SplitDateStamp and SplitTimestampText must hold.
const int DATE_PART_TEXT_SIZE = 12;

// Weekdays count 1 = Sunday .. 7 = Saturday, months 1 = January .. 12.

// ---- Conversions -----------------------------------------------------------

// Seconds at 00:00 of the date; 0 when year <= 0, month outside 1..12 or day
// outside 1..31. A day beyond the month's length runs into the next month.
DateTime DateFromYmd(int year, int month, int day);

// DateFromYmd plus the time of day.
DateTime DateFromParts(int year, int month, int day, int hour, int minute, int second);

// The year and the 0-based day of the year of x (a value 0.49 s or less
// before midnight counts as the next day); both 0 for x <= 0.
void DateToYearAndDayOfYear(DateTime x, int* year, int* dayOfYear);

// Year, month and day of x (same rounding); all 0 for x <= 0. A value below
// one day gives year 0, month 1, day 1.
void DateParts(DateTime x, int* year, int* month, int* day);

// Weekday of x, 1 = Sunday .. 7 = Saturday (day 0 is a Sunday).
int WeekdayOf(DateTime x);

// ---- Clocks ----------------------------------------------------------------

// The local / UTC time now, with milliseconds.
DateTime GetLocalDateTime();
DateTime GetUtcDateTime();

// The local time now split into its parts.
void GetLocalTimeParts(int* year, int* month, int* day, int* hour, int* minute, int* second,
                       int* millisecond);

// Seconds to add to local time to get UTC; taken from the platform on first
// use and kept for the life of the process.
double GetTimeZoneBias();
DateTime LocalToUtc(DateTime x);
DateTime UtcToLocal(DateTime x);

// A file time (seconds since 1970 UTC) as local DateTime, whole seconds.
DateTime FileTimeToDateTime(time_t fileTime);

// The file's time (kind: 1 last write, 2 last access, 3 creation) in local
// time. GetFileTimeParts returns 0 with the parts, or 1 with all parts 0
// when the file cannot be opened or kind is another value.
int GetFileTimeParts(const char* path, int kind, int* year, int* month, int* day, int* hour,
                     int* minute, int* second);
// The same as a DateTime; 0 on failure.
DateTime GetFileDateTime(const char* path, int kind);

// Whole minutes from 1 January 1900 to x (0 for earlier values), and back
// (0 for n <= 0).
int MinutesSince1900(DateTime x);
DateTime DateFromMinutesSince1900(int minutes);

// Whole minutes from 1 January 1990 to now (local time).
int MinutesSince1990();

// ---- Formatting --------------------------------------------------------------

// Writes format into out (outSize bytes) with each %-code replaced by a part
// of x; returns the end of the text written (its NUL). The codes:
//   %%  "%"                          %a  weekday, 3 letters
//   %A  weekday                      %b  month, 3 letters
//   %B  month                        %c  "Mar 15 09:05:07 2024"
//   %D  "3/15/2024 9:05:07"          %d  day
//   %E  "03/15/24 09:05"             %e  "03/15/24"
//   %F  %E in the date order         %f  %e in the date order
//   %H  hour                         %g  "03150905"
//   %I  hour on a 12-hour clock      %h  "09:05"
//   %L  "Fri, 15-Mar-2024  9:05 AM"  %j  0-based day of the year
//   %M  minute                       %l  "Fri, 15-Mar-2024"
//   %N  "240315 090507"              %m  month
//   %Q  "03-15-2024 09:05:07"        %p  "AM" or "PM"
//   %R  elapsed "1D 01:01:01"        %r  elapsed hours "01:02:05"
//   %S  second                       %t  milliseconds "250"
//   %X  "09:05:07"                   %u  "Fri, 15 Mar 24 09:05:07"
//   %Y  year                         %w  weekday number
//   %Z  "15-Mar-2024 09:05:07"       %x  "Mar 15, 2024"
//                                    %y  two-digit year
//                                    %z  "15-Mar-2024"
// "%" before any other character writes that character; a lone "%" at the
// end writes nothing. Without a date (year 0) the date of %E, %e, %F, %f is
// "00/00/00", of %N "000000" and of %Q "00-00-0000".
char* FormatDateTime(char* out, size_t outSize, const char* format, DateTime x);

// The same into a character array, whose size bounds the text.
template <size_t N>
char* FormatDateTime(char (&out)[N], const char* format, DateTime x)
{
  return FormatDateTime(out, N, format, x);
}

// "hh:mm:ss" of a duration; with decimals > 0 the seconds carry that many
// decimals ("01:02:05.50").
void FormatHoursMinutesSeconds(double seconds, char* out, size_t outSize, int decimals);

// "-" for a negative duration, then "h:mm", then ":ss" when the seconds are
// not 0; returns the end of the text.
char* FormatSignedHoursMinutes(double seconds, char* out, size_t outSize);

// "" for 0; the date and time (%E) when x has a time of day, else the date (%e).
void FormatDateOrDateTime(DateTime x, char* out, size_t outSize);

// The full weekday name for 1..7 / month name for 1..12, else "".
void WeekdayName(int weekday, char* out, size_t outSize);
void MonthName(int month, char* out, size_t outSize);

// Sets the date order of %F and %f: 0 month/day/year (the start value),
// 1 day/month/year, 2 year.month.day. Other values are ignored.
void SetDateOrder(int order);

// ---- Time stamps -------------------------------------------------------------

// Writes x as a TimestampText (x < 0: now); the parts are those of x + 0.4,
// so the text reads back as the whole seconds of x + 0.4.
void FormatTimestampText(DateTime x, char* out);

// The DateTime of a TimestampText; 0 for null, an empty stamp or an invalid
// date.
DateTime ParseTimestampText(const char* text);

bool IsTimestampTextEmpty(const char* text);
void ClearTimestampText(char* text);

// Builds a TimestampText from the texts of its parts. MakeDateStamp needs
// year 1890..9999, month 1..12, day 1..31 and sets the time to 000000.
// MakeTimestampText also needs hour 0..23, minute 0..59 and a second 0..59
// (0 when secondText is null); three empty date texts give the empty stamp
// and true. On failure out is "00000000000000" and the result false.
bool MakeDateStamp(const char* yearText, const char* monthText, const char* dayText, char* out);
bool MakeTimestampText(const char* yearText, const char* monthText, const char* dayText,
                       const char* hourText, const char* minuteText, const char* secondText,
                       char* out);

// Splits a stamp into the texts of its parts (each area DATE_PART_TEXT_SIZE
// bytes); every part is "" for an empty or all-zero stamp.
void SplitDateStamp(const char* text, char* yearOut, char* monthOut, char* dayOut);
void SplitTimestampText(const char* text, char* yearOut, char* monthOut, char* dayOut,
                        char* hourOut, char* minuteOut, char* secondOut);

// ---- Small calendar helpers --------------------------------------------------

// mmddyy number to DateTime: year = yy + 1900, or + 2000 when pivot is set
// and yy < 40; and back.
DateTime DateFromMmddyy(int mmddyy, bool pivot);
int DateToMmddyy(DateTime x);

// Whole years from `from` to `to` (an age); 0 when from is 0.
int WholeYearsBetween(DateTime from, DateTime to);

// True when a (not 0) and b fall on the same month and day.
bool SameDayOfYear(DateTime a, DateTime b);

// ---- Text parsers ------------------------------------------------------------

// Skip blanks and read decimal digits (after an optional sign for the
// signed one), advancing the cursor. Values beyond the int range are held at
// its limit.
int ParseUnsignedNumber(const char** cursor);
int ParseSignedNumber(const char** cursor);

// Skips blanks and converts the leading number with strtol; 0 for null.
long ParseLeadingLong(const char* text);

// "year-month-day" (blanks allowed before each number); a year below 1000
// gets 2000 added. 0 when the text has another form or the date is invalid.
DateTime ParseIsoDate(const char* text);

// "h:m:s" with each ":" optional, as seconds.
double ParseClockSeconds(const char* text);

// "[+|-]h[:mm[:ss]]" with h <= 24, mm <= 59, ss < 60, as signed seconds; 0
// for any other text.
double ParseSignedClockText(const char* text);

// "month/day/year [hours:minutes[:seconds]]"; a year below 50 gets 2000
// added and one below 100 gets 1900. Returns 1 with the value, or 0.
int ParseDateTimeText(const char* text, DateTime* out);

// "hh:mm[:ss] [AM|PM]" as the next such clock time: today when it is still
// to come, else tomorrow (local time). 0 for an empty text, -1 for an error;
// the cursor is left after what was read.
DateTime ParseClockTime(const char** cursor);

// A mail-header date such as "Fri, 15 Mar 2024 09:05:07 +0100" (weekday
// and zone optional, zone as +hhmm or a name from the zone table; an unknown
// name counts as GMT) as local time. False, with *out = 0, when the text has
// another form or a part is out of range (year outside 1980..2050).
bool ParseMailDateTime(const char* text, DateTime* out);

// A web-server log date such as "15/Mar/2024:09:05:07 +0100": the clock
// time as written, plus the written zone offset (+hhmm) when addOffset is
// set. False, with *out = 0, when the text has another form.
bool ParseLogDateTime(const char* text, bool addOffset, DateTime* out);
