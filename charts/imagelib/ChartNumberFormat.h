// Label texts of the chart library's axes: a printf format that fits every
// tick of an axis, compact numbers, thousands separators, degrees and
// minutes. Numbers are written by the platform's C library ("%lf").
#pragma once

#include <string>

// value in at most maxDigits significant places (<= 0: no limit) for a
// column of width characters (< 1: no width): "%lf" with trailing zeros and
// a bare point removed, or a G text with an exponent when the plain text is
// wider than the column. Returns the text's length.
int FormatNumberCompact(double value, std::string* out, int maxDigits, int width);

// One printf format for a double ("%.2lf", "%6.1lf", "%10.2lE") that writes
// all count values alike. Returns the format's length.
int BuildLabelFormat(std::string* format, const double* values, int count, int maxDigits,
                     bool fixedWidth, int width);

// BuildLabelFormat over first + k * step, k = 0 .. count - 1, with 6 digits
// and width 10.
int BuildSequenceFormat(std::string* format, double first, double step, int count);

// Characters after the first "." of text; 0 without one.
int CountDecimals(const char* text);

// value as "%lf" without trailing zeros, "," between groups of three integer
// digits. A text of maxLength characters or more becomes maxLength - 2
// stars (empty for maxLength <= 2). Returns the text's length.
int FormatWithThousands(double value, std::string* out, int maxLength);

// A non-negative integer with "," between groups of three, right-aligned to
// width with blanks; longer than maxChars (> 0) it becomes maxChars stars.
// A negative value keeps its sign before the first digit.
int FormatGroupedInteger(long long value, std::string* out, int width, int maxChars);

// "%.0lf %.3lf" of degrees and minutes, with a leading "-" for a negative
// value (12.5 gives "12 30.000").
void FormatDegreesMinutes(double value, std::string* out);

// The name of the label format that writes degrees and minutes.
bool IsDegreesMinutesFormat(const std::string& format);

// value written with a printf format for one double; the growing buffer
// never cuts the text.
std::string FormatOneNumber(const char* format, double value);

// True when format is a printf format that takes exactly one double (one
// %e, %f, %g or %a conversion, optionally with l, and %% anywhere), so a
// label format given by a caller never reads what is not there.
bool IsSingleDoubleFormat(const std::string& format);
