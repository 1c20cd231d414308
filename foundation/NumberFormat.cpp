#include "foundation/NumberFormat.h"

#include "foundation/TextFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digit characters before the point (or in the whole text when it has none).
int CountIntegerDigits(const std::string& text)
{
  int count = 0;
  for (char c : text)
  {
    if (c == '.')
      break;
    if (IsDigit(c))
      ++count;
  }
  return count;
}

bool HasExponent(const std::string& text)
{
  return text.find_first_of("eE") != std::string::npos;
}

// Removes trailing zeros of the fraction; a point left last goes too when
// dropPoint is set.
void TrimFraction(std::string& text, bool dropPoint)
{
  if (text.find('.') == std::string::npos)
    return;
  while (!text.empty() && text.back() == '0')
    text.pop_back();
  if (!text.empty() && text.back() == '.' && dropPoint)
    text.pop_back();
}

void CopyOut(const std::string& text, char* out, int size)
{
  size_t length = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

// Inserts "," between groups of three digits of the integer part that starts
// at `begin` and ends before `end`.
void InsertThousandsSeparators(std::string& text, size_t begin, size_t end)
{
  for (size_t groupStart = end; groupStart > begin + 3; groupStart -= 3)
    text.insert(groupStart - 3, 1, ',');
}
} // namespace

char* FormatNumber(double x, char* out, int digits, int width, bool dropPoint)
{
  width = std::min(width, NUMBER_MAX_WIDTH);
  digits = std::min(digits, 400);
  if (width > 0 && digits > 0 && digits > width - 2)
    digits = width - 2;

  std::string text;
  double magnitude = std::fabs(x);
  if (magnitude > 1e14 || (x != 0.0 && magnitude < 1e-8))
  {
    text = FormatString("%.*lg", std::min(digits, width - 8), x);
    CopyOut(text, out, NUMBER_TEXT_SIZE);
    return out + std::strlen(out);
  }

  int decimals = 0;
  if (digits > 0)
    decimals = std::max(0, digits - CountIntegerDigits(FormatString("%.*lf", digits, x)));
  else if (width > 0)
    decimals = width - 2;

  if (width > 0)
  {
    text = FormatString("%.*lf", decimals, x);
    std::string trimmed = text;
    TrimFraction(trimmed, dropPoint);
    if (static_cast<int>(trimmed.size()) > width)
      text = FormatString(x >= 0 ? " %*.*lg" : "%*.*lg", width - 7, width - 8, x);
  }
  else
    text = FormatString("%.13lf", x);

  if (!HasExponent(text))
  {
    TrimFraction(text, dropPoint);
    size_t point = text.find('.');
    if (digits > 0 && point != std::string::npos)
    {
      int keep = digits - CountIntegerDigits(text);
      if (keep <= 0)
        text.erase(point);
      else
      {
        if (point + 1 + static_cast<size_t>(keep) < text.size())
          text.erase(point + 1 + static_cast<size_t>(keep));
        TrimFraction(text, dropPoint);
      }
    }
  }
  CopyOut(text, out, NUMBER_TEXT_SIZE);
  return out + std::strlen(out);
}

int ChooseCommonNumberFormat(char* formatOut, const double* values, int count, int digits,
                             bool fixedWidth, int width, bool centre)
{
  width = std::min(width, NUMBER_MAX_WIDTH);
  int longest = 0;
  bool exponent = false;
  bool negative = false;
  int intWidth = 1;
  int decimals = 0;
  char text[NUMBER_TEXT_SIZE];
  for (int i = 0; i < count; ++i)
  {
    FormatNumber(values[i], text, digits, width, true);
    std::string item(text);
    longest = std::max(longest, static_cast<int>(item.size()));
    if (HasExponent(item))
      exponent = true;
    size_t first = item.find_first_not_of(' ');
    if (first == std::string::npos)
      continue;
    if (item[first] == '-')
    {
      negative = true;
      ++first;
    }
    size_t point = item.find('.', first);
    size_t before = (point == std::string::npos ? item.size() : point) - first;
    intWidth = std::max(intWidth, static_cast<int>(before));
    if (point != std::string::npos)
      decimals = std::max(decimals, static_cast<int>(item.size() - point - 1));
  }

  if (digits > 0 && !exponent)
    decimals = std::max(0, std::min(decimals, digits - intWidth));
  if (negative)
    ++intWidth;

  if (exponent)
  {
    // A precision below 0 would make the format invalid; short texts such as
    // "1e+15" keep no decimals instead.
    int columns = width > 10 ? width : longest;
    if (width <= 10 && centre && longest < width)
      columns = width;
    std::snprintf(formatOut, NUMBER_FORMAT_SIZE, "%%%d.%dlE", columns, std::max(0, columns - 8));
    return columns;
  }

  std::string format;
  if (fixedWidth)
  {
    int left = 0;
    int right = 0;
    if (centre && decimals <= 0)
    {
      right = std::max(0, (width - intWidth) / 2);
      left = std::max(0, width - right - intWidth);
    }
    else if (centre && decimals + intWidth + 1 < width)
      decimals = width - intWidth - 1;
    format.assign(static_cast<size_t>(left), ' ');
    if (decimals > 0)
      format += FormatString("%%%d.%dlf", decimals + intWidth + 1, decimals);
    else
      format += FormatString("%%%d.%dlf", intWidth, decimals);
    format.append(static_cast<size_t>(right), ' ');
  }
  else
    format = FormatString("%%.%dlf", decimals);
  CopyOut(format, formatOut, NUMBER_FORMAT_SIZE);
  return intWidth + decimals + (decimals > 0 ? 1 : 0);
}

int CountDecimalPlaces(const char* text)
{
  const char* point = std::strchr(text, '.');
  return point == nullptr ? 0 : static_cast<int>(std::strlen(point + 1));
}

double RoundToDecimals(double x, int n)
{
  if (x < 0)
    return -RoundToDecimals(-x, n);
  double scale = std::pow(10.0, n);
  double shifted = x * scale + 0.49;
  // Beyond 2^63 a double has no fraction left to round (and no 64-bit whole
  // part); NaN and infinity also come back as they are.
  if (!(shifted < 9.2e18))
    return x;
  return static_cast<double>(static_cast<int64_t>(shifted)) / scale;
}

char* FormatInt64Thousands(int64_t value, char* out, int minWidth, int maxWidth)
{
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string text = FormatString("%llu", static_cast<unsigned long long>(magnitude));
  InsertThousandsSeparators(text, 0, text.size());
  if (value < 0)
    text.insert(text.begin(), '-');

  int limit = maxWidth > 0 ? maxWidth - 1 : NUMBER_TEXT_SIZE - 1;
  if (static_cast<int>(text.size()) > limit)
    text.assign(static_cast<size_t>(std::max(0, limit)), '*');
  int padded = std::min(minWidth, limit);
  if (static_cast<int>(text.size()) < padded)
    text.insert(0, static_cast<size_t>(padded) - text.size(), ' ');
  CopyOut(text, out, limit + 1);
  return out + std::strlen(out);
}

char* FormatIntegerThousands(int value, char* out, int minWidth, int maxWidth)
{
  return FormatInt64Thousands(value, out, minWidth, maxWidth);
}

char* FormatDoubleThousands(double x, char* out)
{
  std::string text = FormatString("%lf", x);
  TrimFraction(text, true);
  size_t begin = (!text.empty() && text[0] == '-') ? 1 : 0;
  size_t end = begin;
  while (end < text.size() && IsDigit(text[end]))
    ++end;
  InsertThousandsSeparators(text, begin, end);
  if (static_cast<int>(text.size()) >= NUMBER_TEXT_SIZE)
    text = FormatString("%.15lg", x);
  CopyOut(text, out, NUMBER_TEXT_SIZE);
  return out + std::strlen(out);
}
