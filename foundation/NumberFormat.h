// Number texts of the reports, the progress windows and the property pages.
//
// Every number the system shows goes through these formatters, and the report
// columns are built from their exact texts. Numbers are written as the C
// library of the platform writes them ("%lf", "%lg"; exponents such as
// 1.5e+13); FormatNumber and FormatFixedNumber build those texts with
// std::to_chars on the stack, as scoring writes millions of them.
#pragma once

#include <cstdint>

// Bytes a text buffer for FormatNumber or FormatDoubleThousands must hold.
// Column widths above NUMBER_MAX_WIDTH are treated as NUMBER_MAX_WIDTH, so a
// text never needs more.
constexpr int NUMBER_TEXT_SIZE = 64;
constexpr int NUMBER_MAX_WIDTH = 60;

// Bytes a format buffer for ChooseCommonNumberFormat must hold.
constexpr int NUMBER_FORMAT_SIZE = 96;

// Writes x into out (NUMBER_TEXT_SIZE bytes) with at most `digits` digits
// (integer digits and decimals together; <= 0: no limit) in a column of
// `width` characters (<= 0: no width). Very large or very small values, and
// values that do not fit the width, take an exponent form. Trailing zeros of
// the fraction are removed; dropPoint also removes a point left without
// decimals ("100" rather than "100."). Returns the end of the text (its NUL).
char* FormatNumber(double x, char* out, int digits, int width, bool dropPoint);

// The value of a plain decimal text (a minus sign, digits and at most one
// point, nothing else) of at most 15 digits, exactly as strtod or
// std::from_chars reads it. False for any other text (the caller then takes
// the general conversion).
bool ParsePlainDecimal(const char* text, double* value);

// x written as "%*.*lf" (decimals after the point, blanks before it to make
// width characters) into out (NUMBER_TEXT_SIZE bytes). Returns the end of the
// text.
char* FormatFixedNumber(double x, char* out, int decimals, int width);

// Looks at a whole column of values and writes into formatOut
// (NUMBER_FORMAT_SIZE bytes) one printf format ("%6.2lf", "%12.4lE", ...)
// that lines them up; digits and width as for FormatNumber, fixedWidth pads to
// one width, centre centres whole numbers in the column and widens the
// decimals of the others to fill it. Returns the column width the format
// produces.
int ChooseCommonNumberFormat(char* formatOut, const double* values, int count, int digits,
                             bool fixedWidth, int width, bool centre);

// Number of characters after the first "." of text; 0 without a point.
int CountDecimalPlaces(const char* text);

// x rounded to n decimals: the whole part of x * 10^n + 0.49, divided by
// 10^n (so 0.125 gives 0.12 with n = 2). A negative value is the mirror of
// its positive value. Values too large to have decimals come back unchanged.
double RoundToDecimals(double x, int n);

// value with "," between each group of three digits (1,234,567), right-aligned
// with blanks to at least minWidth characters. maxWidth > 0 is the size of
// out: the text keeps at most maxWidth - 1 characters, and a number that
// cannot fit is shown as a run of "*". Returns the end of the text.
char* FormatIntegerThousands(int value, char* out, int minWidth, int maxWidth);
char* FormatInt64Thousands(int64_t value, char* out, int minWidth, int maxWidth);

// x written with "%lf", trailing zeros and a bare point removed, "," between
// groups of three integer digits (1234567.5 gives 1,234,567.5). out holds
// NUMBER_TEXT_SIZE bytes; a value too long for that is written "%.15lg".
// Returns the end of the text.
char* FormatDoubleThousands(double x, char* out);
