// XFM time values: seconds since 00:00 of 1 January of year 0 in the
// proleptic Gregorian calendar, year 0 counted as a common year.
#pragma once

// Seconds of a day and the time value of 1 January 1970.
const double XfmSecondsPerDay = 86400.0;
const double XfmTimeOf1970 = 62167132800.0;

// Midnight of a date; 0 unless year >= 1, 1 <= month <= 12, 1 <= day <= 31.
double XfmTimeFromDate(int year, int month, int day);
double XfmTimeFromFields(int year, int month, int day, int hour, int minute, double second);
// Calendar fields; all 0 for t <= 0, a value that is not finite, or one
// after the year 9999. dayOfYear (zero-based) may be null.
void XfmSplitDate(double t, int* year, int* month, int* day, int* dayOfYear = nullptr);
// The current local time value.
double XfmNow();
// Writes t by the format's codes into out (size bytes); returns the end of the text.
char* XfmFormatTime(char* out, int size, const char* format, double t);
// Seconds to add to a local time value to get UTC, read from the system now.
double XfmReadUtcOffset();
