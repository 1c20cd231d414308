/*
 * Turns numbers into label texts by printing them with the C library and then editing the printed
 * string. For an axis, the tick values are listed, each is written compactly, and the resulting
 * texts are measured to find one printf format that suits them all. The thousands, grouped-integer
 * and degree writers work on their own and share only the small trimming and printing helpers. No
 * state is kept between calls, and results go through output pointers that must not be null.
 */
#include "charts/imagelib/ChartNumberFormat.h"

#include "foundation/TextFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace
{

std::string PrintText(const char* format, ...)
{
  // Most labels fit this buffer, so the heap is used only for longer texts such as "%lf" of 1e200.
  char small[128];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0)
    return std::string();
  // The returned length leaves out the terminating zero, so a text of exactly 128 characters
  // already needs the second pass.
  if ((size_t)length < sizeof small)
    return std::string(small, length);
  std::string text(length + 1, '\0');
  // The first pass used up the argument list, so it has to be started again before it is read a
  // second time.
  va_start(args, format);
  std::vsnprintf(&text[0], text.size(), format, args);
  va_end(args);
  text.resize(length);
  return text;
}

// Removes trailing zeros after a point, then a point left at the end.
void TrimZeros(std::string* text)
{
  // Without a point the zeros are part of the integer: "100" must not become "1".
  if (text->find('.') == std::string::npos)
    return;
  while (!text->empty() && text->back() == '0')
    text->pop_back();
  if (!text->empty() && text->back() == '.')
    text->pop_back();
}

void TrimLeadingBlanks(std::string* text)
{
  size_t start = text->find_first_not_of(' ');
  text->erase(0, start == std::string::npos ? text->size() : start);
}

bool HasExponent(const std::string& text)
{
  return text.find_first_of("eE") != std::string::npos;
}

} // namespace

std::string FormatOneNumber(const char* format, double value) { return PrintText(format, value); }

int FormatNumberCompact(double value, std::string* out, int maxDigits, int width)
{
  std::string text;
  if (width >= 1)
  {
    std::string plain = PrintText("%lf", value);
    TrimLeadingBlanks(&plain);
    TrimZeros(&plain);
    // The trimmed text decides whether the number fits, but the untrimmed one is printed again
    // because trimming follows below. With width 10, 1234567.5 stays plain at 9 characters, while
    // 12345678901 needs 11 and becomes " 1.23457E+10", the blank standing where a minus would be.
    if ((int)plain.size() <= width)
      text = PrintText("%lf", value);
    else if (value >= 0)
      text = PrintText(" %*lG", width - 7, value);
    else
      text = PrintText("%*lG", width - 7, value);
  }
  else
    text = PrintText("%lf", value);

  // A text with an exponent is left alone, since trimming would turn "1.5E+10" into "1.5E+1".
  if (!HasExponent(text))
  {
    TrimZeros(&text);
    size_t point = text.find('.');
    if (maxDigits > 0 && point != std::string::npos)
    {
      // Integer digits use up the allowance first, a leading 0 included, and the decimals get the
      // rest. With maxDigits 4, "12.3456" has two integer digits and is cut, not rounded, to
      // "12.34".
      int digits = 0;
      for (size_t i = 0; i < point; i++)
        if (text[i] >= '0' && text[i] <= '9')
          digits++;
      // Only decimals are dropped here; integer digits stay even when there are more than
      // maxDigits.
      if (digits >= maxDigits)
        text.resize(point);
      else
      {
        size_t keep = point + 1 + (size_t)(maxDigits - digits);
        if (text.size() > keep)
          text.resize(keep);
        // The cut can expose new zeros: "1.2003" with 3 digits becomes "1.20" and then "1.2".
        TrimZeros(&text);
      }
    }
  }
  *out = text;
  return (int)text.size();
}

// Writes every value compactly and keeps the widest integer part and the most decimals found. The
// values 0, 2.5 and 10 give two integer places and one decimal, so the format is "%.1lf", or
// "%4.1lf" with fixedWidth.
int BuildLabelFormat(std::string* format, const double* values, int count, int maxDigits,
                     bool fixedWidth, int width)
{
  int longest = 0;
  bool exponent = false, negative = false;
  int integerChars = 1, decimals = 0;
  for (int i = 0; i < count; i++)
  {
    std::string text;
    FormatNumberCompact(values[i], &text, maxDigits, width);
    if ((int)text.size() > longest)
      longest = (int)text.size();
    if (HasExponent(text))
      exponent = true;
    size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos)
      start = text.size();
    if (start < text.size() && text[start] == '-')
    {
      negative = true;
      start++;
    }
    size_t point = text.find('.', start);
    int before = (int)((point == std::string::npos ? text.size() : point) - start);
    if (before > integerChars)
      integerChars = before;
    if (point != std::string::npos && (int)(text.size() - point - 1) > decimals)
      decimals = (int)(text.size() - point - 1);
  }

  // The widest integer part and the longest fraction may come from different values, so together
  // they can exceed maxDigits. For 1000 and 0.12345 with 6 digits, the decimals drop from 5 to 2.
  if (maxDigits > 0 && !exponent && decimals > maxDigits - integerChars)
    decimals = std::max(0, maxDigits - integerChars);

  // One value with an exponent switches the whole axis to E notation. Eight places of the field
  // are held back for sign, first digit, point and exponent, so a longest text of 12 gives
  // "%12.4lE".
  if (exponent)
  {
    if (width <= 10)
      width = longest;
    *format = PrintText("%%%d.%dlE", width, std::max(0, width - 8));
  }
  else if (fixedWidth)
  {
    // The sign gets a place of its own, because the widest integer part may belong to a positive
    // value.
    int integerWidth = integerChars + (negative ? 1 : 0);
    int field = decimals == 0 ? integerWidth : integerWidth + decimals + 1;
    *format = PrintText("%%%d.%dlf", field, decimals);
  }
  else
    *format = PrintText("%%.%dlf", decimals);
  return (int)format->size();
}

int BuildSequenceFormat(std::string* format, double first, double step, int count)
{
  std::vector<double> values(count > 0 ? count : 0);
  // Multiplying by k instead of adding step repeatedly keeps rounding errors from building up
  // along the axis. A count of zero or less leaves the list empty, which yields "%.0lf".
  for (int k = 0; k < count; k++)
    values[k] = first + k * step;
  return BuildLabelFormat(format, values.data(), count, 6, false, 10);
}

int CountDecimals(const char* text)
{
  const char* point = std::strchr(text, '.');
  return point ? (int)std::strlen(point + 1) : 0;
}

int FormatWithThousands(double value, std::string* out, int maxLength)
{
  std::string text = PrintText("%lf", value);
  TrimZeros(&text);
  size_t digitsStart = (!text.empty() && text[0] == '-') ? 1 : 0;
  size_t point = text.find('.');
  size_t integerEnd = point == std::string::npos ? text.size() : point;
  std::string grouped = text.substr(0, digitsStart);
  size_t digits = integerEnd - digitsStart;
  for (size_t i = 0; i < digits; i++)
  {
    grouped += text[digitsStart + i];
    // A comma follows a digit when the digits still to come form whole groups: 1234567 has six
    // left after the 1 and three after the 4, giving "1,234,567".
    size_t remaining = digits - i - 1;
    if (remaining > 0 && remaining % 3 == 0)
      grouped += ',';
  }
  grouped += text.substr(integerEnd);

  if ((int)grouped.size() < maxLength)
    *out = grouped;
  else
    *out = maxLength > 2 ? std::string(maxLength - 2, '*') : std::string();
  return (int)out->size();
}

int FormatGroupedInteger(long long value, std::string* out, int width, int maxChars)
{
  // Negating in unsigned arithmetic keeps the smallest long long valid, whose magnitude does not
  // fit the signed type.
  unsigned long long magnitude =
      value < 0 ? 0ULL - (unsigned long long)value : (unsigned long long)value;
  std::string digits = PrintText("%llu", magnitude);
  std::string grouped = value < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); i++)
  {
    grouped += digits[i];
    size_t remaining = digits.size() - i - 1;
    if (remaining > 0 && remaining % 3 == 0)
      grouped += ',';
  }
  if ((int)grouped.size() < width)
    grouped.insert(0, width - grouped.size(), ' ');
  if (maxChars > 0 && (int)grouped.size() > maxChars)
    grouped.assign(maxChars, '*');
  *out = grouped;
  return (int)grouped.size();
}

void FormatDegreesMinutes(double value, std::string* out)
{
  std::string sign;
  // The sign is set aside so that truncation and carry work on the magnitude, and so that -0.5
  // keeps its minus as "-0 30.000".
  if (value < 0)
  {
    sign = "-";
    value = -value;
  }
  double degrees = std::trunc(value);
  double minutes = (value - degrees) * 60;
  // Minutes this close to 60 could print as "60.000", so they carry into the degrees: 12.99999 has
  // 59.9994 minutes and becomes "13 0.000".
  if (minutes >= 59.999)
  {
    degrees += 1;
    minutes = 0;
  }
  *out = sign + PrintText("%.0lf %.3lf", degrees, minutes);
}

bool IsDegreesMinutesFormat(const std::string& format)
{
  return strcasecmp(format.c_str(), "DegreesMinutes") == 0;
}

// Meant to be asked before a caller's format reaches FormatOneNumber, since printf has undefined
// behaviour when format and arguments disagree.
bool IsSingleDoubleFormat(const std::string& format)
{
  return CountFloatingConversions(format) == 1;
}
