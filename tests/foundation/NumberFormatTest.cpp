/*
 * Checks number formatting and decimal parsing in two ways: against fixed expected texts, and
 * against reference results from the C library's own conversions. Format hands FormatNumber a
 * buffer and tests the returned end pointer on each call, while PrintfNumber rebuilds the same
 * rules from snprintf with the help of Trim and IntegerDigits. Generated values come from fixed
 * seeds, so a failure repeats on the next run. Expected texts are compared exactly and parsed
 * values byte by byte.
 */
#include "foundation/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include <cstdio>

namespace
{
struct FormatCase
{
  double value;
  // Counts digits of the whole number, integer part included: 123.456789 with 8 keeps 8 - 3 = 5
  // decimals. A value of -1 sets no limit, here and for the width.
  int digits;
  int width;
  bool dropPoint;
  const char* expected;
};

std::string Format(double value, int digits, int width, bool dropPoint)
{
  char text[NUMBER_TEXT_SIZE];
  char* end = FormatNumber(value, text, digits, width, dropPoint);
  // The result must point at the terminating zero, where a caller can go on writing.
  EXPECT_EQ(end, text + std::strlen(text));
  return text;
}
} // namespace

TEST(FormatNumber, ReportColumnTexts)
{
  // A leading zero counts as an integer digit, so 2/3 with 6 digits keeps five decimals, 0.66667.
  // The value 1e-8 with 8 digits keeps seven, which are all zeros, and so ends as "0".
  const FormatCase cases[] = {
      {0.5, 8, 13, true, "0.5"},
      {123.456789, 8, 13, true, "123.45679"},
      {1234567.891, 8, 13, true, "1234567.9"},
      {100, 8, 13, true, "100"},
      {0, 8, 13, true, "0"},
      {-0.001234, 8, 13, true, "-0.001234"},
      // Fourteen integer digits do not fit 13 columns: exponent form with a
      // blank that keeps positive values aligned with negative ones.
      {1.2346e13, 8, 13, true, " 1.2346e+13"},
      {-1.2346e13, 8, 13, true, "-1.2346e+13"},
      // Beyond 1e14 and below 1e-8 the "%lg" form with min(digits, width - 8).
      {1e15, 8, 13, true, "1e+15"},
      {5e-9, 8, 13, true, "5e-09"},
      {-2.5e20, 12, 16, false, "-2.5e+20"},
      // 1e14 and 1e-8 themselves go through the fixed form.
      {1e14, 8, 13, true, "  1e+14"},
      {1e-8, 8, 13, true, "0"},
      // A point left without decimals stays only when asked for.
      {3, 12, 16, false, "3."},
      {100, 8, 13, false, "100."},
      {12.5, -1, -1, true, "12.5"},
      {7, -1, -1, true, "7"},
      {0.1 + 0.2, -1, -1, true, "0.3"},
      // Width 10 limits 12 digits to 8.
      {1.23456789012, 12, 10, true, "1.2345679"},
      {2.0 / 3.0, 6, 20, false, "0.66667"},
      {-45.678, 8, 13, true, "-45.678"},
      // Digits limit without a width cuts the decimals.
      {3.14159265358979, 4, -1, true, "3.141"},
      {98765.4321, 4, -1, true, "98765"},
  };
  for (const FormatCase& c : cases)
    EXPECT_EQ(Format(c.value, c.digits, c.width, c.dropPoint), c.expected)
        << c.value << " with (" << c.digits << ", " << c.width << ", " << c.dropPoint << ")";
}

TEST(FormatNumber, StaysWithinItsBufferForAnyArguments)
{
  const double values[] = {0,     -0.0,   1e-300, -1e300, 123456789.123456789, 1e14,
                           -1e14, 1e-8,   0.999999999999,
                           std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  // Pairs of digits and width: far too large, unlimited (-1), zero, and too narrow for the sign,
  // point and exponent. The text must stay shorter than the buffer to leave room for the
  // terminator.
  const int sizes[][2] = {{400, 1000}, {-1, 1000}, {1000, -1}, {60, 60}, {3, 4}, {1, 1}, {0, 0}};
  for (double value : values)
    for (const auto& size : sizes)
      for (bool dropPoint : {false, true})
        EXPECT_LT(Format(value, size[0], size[1], dropPoint).size(),
                  static_cast<size_t>(NUMBER_TEXT_SIZE));
}

TEST(ChooseCommonNumberFormat, ColumnFormats)
{
  struct Case
  {
    std::vector<double> values;
    int digits;
    bool fixedWidth;
    int width;
    bool centre;
    const char* format;
    // The columns one number takes, without the blanks that centre it: "    %3.0lf   " prints 4 +
    // 3 + 3 = 10 characters, yet the result is 3.
    int columns;
  };
  const Case cases[] = {
      {{1.5, 22.25, -3}, 8, true, 12, false, "%6.2lf", 6},
      {{1.5, 22.25}, 5, false, 13, false, "%.2lf", 5},
      // Decimals limited by the digits left after the widest integer part.
      {{123456.5, 0.123456}, 8, true, 13, false, "%9.2lf", 9},
      {{1, 22, 333}, 8, true, 12, false, "%3.0lf", 3},
      // Centred whole numbers; centred decimals widen to fill the column.
      {{1, 22, 333}, 8, true, 10, true, "    %3.0lf   ", 3},
      {{1.5, 2.25}, 8, true, 10, true, "%10.8lf", 10},
      // Exponent texts: the column width above 10, the longest text else.
      {{1e15, 1}, 8, true, 12, false, "%12.4lE", 12},
      {{1e15, 1}, 8, true, 10, true, "%10.2lE", 10},
      {{1e15, 1}, 8, true, 10, false, "%5.0lE", 5},
      {{}, 8, true, 12, false, "%1.0lf", 1},
  };
  for (const Case& c : cases)
  {
    char format[NUMBER_FORMAT_SIZE];
    int columns = ChooseCommonNumberFormat(format, c.values.data(),
                                           static_cast<int>(c.values.size()), c.digits,
                                           c.fixedWidth, c.width, c.centre);
    // The empty case has no first value to show, so indexing it here would read outside the
    // vector.
    EXPECT_STREQ(format, c.format) << "first value " << (c.values.empty() ? 0 : c.values[0]);
    EXPECT_EQ(columns, c.columns) << format;
  }
}

TEST(ChooseCommonNumberFormat, FormatPrintsEveryValueInItsColumn)
{
  // The longest integer part, the minus sign and the smallest value sit in different entries, so
  // the format has to suit them all together. The lengths must equal the returned columns, not
  // just stay below them.
  const double values[] = {0.25, -17.5, 3, 1234.125};
  char format[NUMBER_FORMAT_SIZE];
  int columns = ChooseCommonNumberFormat(format, values, 4, 8, true, 13, false);
  for (double value : values)
  {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    EXPECT_EQ(static_cast<int>(std::strlen(text)), columns) << text;
  }
}

TEST(RoundToDecimals, AddsJustUnderOneHalfAndMirrorsNegatives)
{
  // Exact halves go towards zero on both sides: 0.125 gives 0.12 and -1.25 gives -1.2, while 1.26
  // gives 1.3. Values as large as 1e300 must come back unchanged instead of overflowing when
  // scaled.
  const struct
  {
    double value;
    int decimals;
    double expected;
  } cases[] = {
      {1.236, 2, 1.24}, {1.234, 2, 1.23},  {0.125, 2, 0.12},   {1.25, 1, 1.2},
      {1.26, 1, 1.3},   {-1.25, 1, -1.2},  {-1.26, 1, -1.3},   {0.5, 7, 0.5},
      {2.5, 0, 2},      {-2.6, 0, -3},    {1e300, 7, 1e300},  {-1e300, 2, -1e300},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(RoundToDecimals(c.value, c.decimals), c.expected)
        << c.value << " to " << c.decimals;
  // Tested apart from the table because NaN compares unequal even to itself.
  EXPECT_TRUE(std::isnan(RoundToDecimals(std::nan(""), 2)));
}

TEST(CountDecimalPlaces, CountsAfterFirstPoint)
{
  EXPECT_EQ(CountDecimalPlaces("12.500"), 3);
  EXPECT_EQ(CountDecimalPlaces("12"), 0);
  EXPECT_EQ(CountDecimalPlaces("."), 0);
}

TEST(ThousandsFormatters, GroupDigitsAndPad)
{
  // The longest text here, INT64_MIN with its sign and six commas, takes 26 characters plus the
  // terminator.
  char text[32];
  const struct
  {
    int64_t value;
    int minWidth;
    // Counts the terminator too, and wins over minWidth: {12, 10, 5} is padded to 4 characters,
    // not 10, and 123456, which needs 7, becomes four asterisks.
    int maxWidth;
    const char* expected;
  } cases[] = {
      {999, 1, 20, "999"},
      {1000, 1, 20, "1,000"},
      {0, 1, 20, "0"},
      {1234, 8, 20, "   1,234"},
      {1234567, 1, 14, "1,234,567"},
      {-1234567, 1, 14, "-1,234,567"},
      {-123, 6, 14, "  -123"},
      {2147483647, 1, 14, "2,147,483,647"},
      // A text longer than maxWidth - 1 never passes the buffer.
      {123456, 1, 5, "****"},
      {12, 10, 5, "  12"},
      {INT64_MAX, 1, 30, "9,223,372,036,854,775,807"},
      {INT64_MIN, 1, 30, "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases)
  {
    char* end = FormatInt64Thousands(c.value, text, c.minWidth, c.maxWidth);
    EXPECT_STREQ(text, c.expected);
    EXPECT_EQ(end, text + std::strlen(text));
  }
  // Written as a subtraction because 2147483648 alone does not fit an int. The smallest int has no
  // positive counterpart, so simply negating it would overflow.
  FormatIntegerThousands(-2147483647 - 1, text, 1, 30);
  EXPECT_STREQ(text, "-2,147,483,648");
}

TEST(ThousandsFormatters, DoubleDropsTrailingZeros)
{
  // Six decimals are the finest kept: 0.000001 survives and 0.0000001 becomes 0. Commas group the
  // integer part only.
  const struct
  {
    double value;
    const char* expected;
  } cases[] = {
      {1234567.5, "1,234,567.5"}, {1000, "1,000"},        {-123.25, "-123.25"},
      {-1234.5, "-1,234.5"},      {0.000001, "0.000001"}, {0.0000001, "0"},
      {999999.75, "999,999.75"},  {1e300, "1e+300"},
  };
  for (const auto& c : cases)
  {
    char text[NUMBER_TEXT_SIZE];
    char* end = FormatDoubleThousands(c.value, text);
    EXPECT_STREQ(text, c.expected);
    EXPECT_EQ(end, text + std::strlen(text));
  }
}

namespace
{
// The C library's own texts for FormatNumber's rules: every conversion by
// snprintf ("%.*lf", "%.*lg", "%*.*lg"), the way the reports were always
// written. The formatter must give exactly these texts.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...)
{
  // Large enough for PrintfNumber's digit count: values above 1e14 never get there and digits stop
  // at 400, so that text has at most 1 + 15 + 1 + 400 = 417 characters.
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Cuts trailing zeros only behind a point, so "100" keeps its zeros, while "100.00" becomes "100."
// or, with dropPoint, "100". The point itself stops the loop before it reaches the integer digits.
void Trim(std::string& text, bool dropPoint)
{
  if (text.find('.') == std::string::npos)
    return;
  while (!text.empty() && text.back() == '0')
    text.pop_back();
  if (!text.empty() && text.back() == '.' && dropPoint)
    text.pop_back();
}

// Signs and letters are not counted: "-0.50" gives 1 and "nan" gives 0.
int IntegerDigits(const std::string& text)
{
  int count = 0;
  for (char c : text)
  {
    if (c == '.')
      break;
    count += c >= '0' && c <= '9';
  }
  return count;
}

std::string PrintfNumber(double x, int digits, int width, bool dropPoint)
{
  width = std::min(width, NUMBER_MAX_WIDTH);
  digits = std::min(digits, 400);
  // Keeps two columns free for sign and point: 12 digits in width 10 become 8.
  if (width > 0 && digits > 0 && digits > width - 2)
    digits = width - 2;
  double magnitude = std::fabs(x);
  // Infinity also leaves here, while zero and NaN go on to the fixed form. For widths below 8 the
  // precision is negative, which printf treats as not given, so six significant digits appear.
  if (magnitude > 1e14 || (x != 0.0 && magnitude < 1e-8))
    return Printf("%.*lg", std::min(digits, width - 8), x).substr(0, NUMBER_TEXT_SIZE - 1);
  int decimals = 0;
  // The integer digits are counted after rounding, since rounding can add one: 9.9996 with 3
  // digits prints as 10.000, which leaves 1 decimal and not 2.
  if (digits > 0)
    decimals = std::max(0, digits - IntegerDigits(Printf("%.*lf", digits, x)));
  else if (width > 0)
    decimals = width - 2;
  std::string text;
  if (width > 0)
  {
    text = Printf("%.*lf", decimals, x);
    // The width is judged on a trimmed copy, because zeros that will be cut must not force the
    // exponent form. With no digits limit and width 10, 100 prints as "100.00000000", 12
    // characters, but fits as "100".
    std::string trimmed = text;
    Trim(trimmed, dropPoint);
    // The blank stands where a negative value has its sign. For 1e14 at width 13 the field is 6
    // wide, so "1e+14" gets one blank of padding besides it: "  1e+14".
    if (static_cast<int>(trimmed.size()) > width)
      text = Printf(x >= 0 ? " %*.*lg" : "%*.*lg", width - 7, width - 8, x);
  }
  else
    text = Printf("%.13lf", x);
  // Exponent texts are left alone, as trimming zeros would turn "1.2e+10" into "1.2e+1".
  if (text.find_first_of("eE") == std::string::npos)
  {
    Trim(text, dropPoint);
    size_t point = text.find('.');
    if (digits > 0 && point != std::string::npos)
    {
      // Without a width the text has 13 decimals and is cut here, not rounded: 3.14159265358979
      // with 4 digits keeps 3 decimals, 3.141. When the integer part uses up the digits, the point
      // goes too, whatever dropPoint says.
      int keep = digits - IntegerDigits(text);
      if (keep <= 0)
        text.erase(point);
      else
      {
        if (point + 1 + static_cast<size_t>(keep) < text.size())
          text.erase(point + 1 + static_cast<size_t>(keep));
        // The cut can expose new trailing zeros: 2.00071 with 4 digits is cut to "2.000" and then
        // trimmed again.
        Trim(text, dropPoint);
      }
    }
  }
  return text.substr(0, NUMBER_TEXT_SIZE - 1);
}
} // namespace

TEST(FormatNumber, SameTextsAsTheCLibrary)
{
  // Values around every rule's edges (rounding halves, the 1e14 and 1e-8
  // limits, widths that force the exponent form, negative zero) and a
  // spread of random ones, under every digits and width setting in use.
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.5, 0.125, 2.5, 1.005, 123.456, -123.456,
                                99999.99995, 1e14, 1.0000000001e14, 1e15, -2.5e17, 1e-8,
                                9.99e-9, -3.3e-12, 1.0 / 3.0, 2.0 / 3.0, 1234567.891, 0.1,
                                0.7, 1e300, -1e-300, 4.35, 0.0049999999};
  // The xorshift steps below need a start other than zero, since zero would stay zero.
  uint64_t state = 88172645463325252ull;
  for (int i = 0; i < 400; i++)
  {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    // The top 53 bits divided by 2^53 give a value from 0 up to but not including 1, exact in a
    // double.
    const double unit = static_cast<double>(state >> 11) / 9007199254740992.0;
    // The exponent runs from -12 to 18, so the values fall on both sides of the 1e-8 and 1e14
    // limits.
    values.push_back((unit - 0.5) * std::pow(10.0, static_cast<int>(state % 31) - 12));
    // Data values of few decimals (the texts scoring writes back most).
    const double scale = std::pow(10.0, static_cast<int>(state % 7));
    values.push_back(std::round((unit - 0.5) * std::pow(10.0, static_cast<int>(state % 17))) /
                     scale);
  }
  for (double x : {99999999999999.5, 9999999999999.99, 0.99999999999999, 999.9999999999999,
                   12345678901234.5, 1234567.1234567, 0.000123456789012})
    values.push_back(x);
  // Around the short-decimal way: 15 and 16 digits, sums that are no short
  // decimal (0.1 + 0.2), a short decimal's neighbours, halves and powers.
  for (double x : {999999999999999.0, 99999999999999.9, 0.999999999999999, 0.1 + 0.2,
                   1.1 * 1.1, 100.0 / 3.0, 5e-324, 1e-7, 0.00001, 7e-8, 1234.5, 0.5e-3})
    for (double y : {x, -x, std::nextafter(x, 0.0), std::nextafter(x, 1e300)})
      values.push_back(y);
  const int digitSettings[] = {0, 1, 4, 6, 7, 10, 12, 14, 15};
  const int widthSettings[] = {0, 3, 6, 8, 10, 12, 14, 18};
  char text[NUMBER_TEXT_SIZE];
  for (double x : values)
    for (int digits : digitSettings)
      for (int width : widthSettings)
        for (bool dropPoint : {false, true})
        {
          FormatNumber(x, text, digits, width, dropPoint);
          // Stops at the first difference. Seventeen significant digits identify the double
          // exactly, so the failing value can be reproduced from the message.
          ASSERT_EQ(std::string(text), PrintfNumber(x, digits, width, dropPoint))
              << Printf("%.17g", x) << " digits " << digits << " width " << width;
        }
}

TEST(FormatFixedNumber, SameTextAsPrintf)
{
  // Ten decimals make at least 12 characters, so widths 8 and 12 must neither cut nor pad.
  // 0.99999999999 must round up to 1.0000000000.
  char text[NUMBER_TEXT_SIZE];
  for (double x : {0.0, 0.123456789012, 1.0, 0.99999999999, -0.5, 1e-11, 12.5})
    for (int width : {0, 8, 12})
    {
      FormatFixedNumber(x, text, 10, width);
      EXPECT_EQ(std::string(text), Printf("%*.10lf", width, x));
    }
}

TEST(ParsePlainDecimal, SameValuesAsStrtodAndRefusesOtherTexts)
{
  // Texts it takes: the value must be strtod's to the last bit (sign of
  // zero included), random data-like decimals among them.
  std::vector<std::string> taken = {"0",      "-0",  "5.",    ".5",    "-.25",
                                    "201.73", "29.90", "0.1", "0.3",   "123456789012345",
                                    "99999999999999.9", "0.00000000000001", "-978.32",
                                    "1.005",  "00012.50"};
  uint64_t state = 2463534242ull;
  for (int i = 0; i < 2000; i++)
  {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    const int decimals = static_cast<int>(state % 8);
    // The shifted state is below 2^44, so the value stays under 17.6 million: 8 integer digits and
    // at most 7 decimals make 15 digits, as many as the longest integer taken above.
    taken.push_back(Printf("%s%.*f", state % 3 == 0 ? "-" : "", decimals,
                           static_cast<double>(state >> 20) / 1e6));
  }
  for (const std::string& text : taken)
  {
    // Starts away from zero, so that a parser that stored nothing would not pass for "0".
    double value = 1.0;
    ASSERT_TRUE(ParsePlainDecimal(text.c_str(), &value)) << text;
    const double expected = std::strtod(text.c_str(), nullptr);
    // Compares bytes because == treats 0 and -0 as equal.
    ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text;
  }
  // Texts left to the general conversion.
  for (const char* text : {"", "-", ".", "1e5", "1.2.3", "+5", " 5", "5 ", "1234567890123456",
                           "0.0000000000000001", "12a", "--1", "nan", "inf"})
  {
    double value = 0.0;
    EXPECT_FALSE(ParsePlainDecimal(text, &value)) << text;
  }
}
