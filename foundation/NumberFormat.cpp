#include "foundation/NumberFormat.h"
#include "foundation/SignificantFormat.h"

#include "foundation/TextFunctions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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

// Room for any text FormatNumber builds on its way: a fixed text of a value
// below 1e15 with up to 400 decimals.
constexpr int NumberWorkSize = 512;

// A number text built in place, without the heap: the conversions give the
// same characters as the C library's "%.*lf" and "%.*lg" (std::to_chars is
// defined to), without its format parsing.
struct NumberText
{
  char Text[NumberWorkSize]; // the characters, NUL-terminated
  int Length = 0;            // characters in Text

  // "%.*lf" of x.
  void Fixed(double x, int decimals)
  {
    std::to_chars_result r =
        std::to_chars(Text, Text + NumberWorkSize - 1, x, std::chars_format::fixed, decimals);
    if (r.ec != std::errc())
    {
      Length = std::snprintf(Text, NumberWorkSize, "%.*lf", decimals, x);
      Length = std::min(std::max(Length, 0), NumberWorkSize - 1);
      return;
    }
    Length = static_cast<int>(r.ptr - Text);
    Text[Length] = '\0';
  }

  // "%.*lg" of x; a negative precision is the C library's default of 6.
  void General(double x, int precision)
  {
    if (precision < 0)
      precision = 6;
    std::to_chars_result r = std::to_chars(Text, Text + NumberWorkSize - 1, x,
                                           std::chars_format::general, precision);
    if (r.ec != std::errc())
    {
      Length = std::snprintf(Text, NumberWorkSize, "%.*lg", precision, x);
      Length = std::min(std::max(Length, 0), NumberWorkSize - 1);
      return;
    }
    Length = static_cast<int>(r.ptr - Text);
    Text[Length] = '\0';
  }

  // Pads to a field of `width` characters as "%*" does: blanks before the
  // text, or after it for a negative width.
  void Pad(int width)
  {
    const bool left = width < 0;
    width = std::min(left ? -width : width, NumberWorkSize - 1);
    if (Length >= width)
      return;
    const int blanks = width - Length;
    if (left)
      std::memset(Text + Length, ' ', static_cast<size_t>(blanks));
    else
    {
      std::memmove(Text + blanks, Text, static_cast<size_t>(Length));
      std::memset(Text, ' ', static_cast<size_t>(blanks));
    }
    Length = width;
    Text[Length] = '\0';
  }

  void Prepend(char c)
  {
    if (Length >= NumberWorkSize - 1)
      return;
    std::memmove(Text + 1, Text, static_cast<size_t>(Length) + 1);
    Text[0] = c;
    Length++;
  }

  // Position of the first c; -1 when absent.
  int Find(char c) const
  {
    const char* p = static_cast<const char*>(std::memchr(Text, c, static_cast<size_t>(Length)));
    return p ? static_cast<int>(p - Text) : -1;
  }

  bool HasExponent() const { return Find('e') >= 0 || Find('E') >= 0; }

  // Digit characters before the point (or in the whole text when it has none).
  int IntegerDigits() const
  {
    int count = 0;
    for (int i = 0; i < Length && Text[i] != '.'; i++)
      if (IsDigit(Text[i]))
        ++count;
    return count;
  }

  void Truncate(int length)
  {
    if (length < Length)
    {
      Length = length;
      Text[Length] = '\0';
    }
  }

  // Removes trailing zeros of the fraction; a point left last goes too when
  // dropPoint is set.
  void TrimFraction(bool dropPoint)
  {
    if (Find('.') < 0)
      return;
    while (Length > 0 && Text[Length - 1] == '0')
      Length--;
    if (Length > 0 && Text[Length - 1] == '.' && dropPoint)
      Length--;
    Text[Length] = '\0';
  }

  char* CopyTo(char* out) const
  {
    const int length = std::min(Length, NUMBER_TEXT_SIZE - 1);
    std::memcpy(out, Text, static_cast<size_t>(length));
    out[length] = '\0';
    return out + length;
  }
};
// 10^k for k = 0..15, every one exact in a double.
const double PowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The shortest fixed text of x (as std::to_chars in fixed form gives it)
// when x is a decimal of fewer than 16 digits: the fewest decimals k for
// which the nearest whole number m to |x| * 10^k gives back x as m / 10^k.
// With m below 10^15 no other m of k decimals gives x back and the division
// is rounded correctly, so m with k decimals is the text std::to_chars
// writes. Writes it to out (room for NUMBER_TEXT_SIZE), sets the digits
// before and after the point and returns the text's end; null for zero,
// non-finite values and values beyond the case.
char* WriteShortDecimal(double x, char* out, int* integerDigits, int* decimals)
{
  const double magnitude = std::fabs(x);
  if (!(magnitude > 0.0) || magnitude >= 1e15)
    return nullptr;
  for (int k = 0; k < 16; k++)
  {
    const double scaled = std::nearbyint(magnitude * PowersOfTen[k]);
    if (scaled >= 1e15)
      return nullptr;
    if (scaled / PowersOfTen[k] != magnitude)
      continue;
    // The digits of m from the last, at least k + 1 of them so the whole
    // part has one.
    char digits[24];
    int count = 0;
    uint64_t m = static_cast<uint64_t>(scaled);
    do
    {
      const uint64_t next = m / 10;
      digits[count++] = static_cast<char>('0' + (m - next * 10));
      m = next;
    } while (m > 0 || count <= k);
    char* p = out;
    if (x < 0)
      *p++ = '-';
    for (int i = count - 1; i >= k; i--)
      *p++ = digits[i];
    if (k > 0)
    {
      *p++ = '.';
      for (int i = k - 1; i >= 0; i--)
        *p++ = digits[i];
    }
    *p = '\0';
    *integerDigits = count - k;
    *decimals = k;
    return p;
  }
  return nullptr;
}

// The common case of FormatNumber without its two fixed conversions: a value
// whose shortest text S has k <= d = digits - (integer digits of S)
// decimals. Its "%.*lf" texts at `digits` and at d decimals are then S with
// zeros after it (with digits <= 15 the value lies within half a unit of
// the last place of d decimals from S), which the trimming takes off again,
// so the result is S. Null when the case does not apply; the caller then
// takes the general way. dropPoint only (without it "1." may stay).
char* FormatShortDecimal(double x, char* out, int digits, int width, bool dropPoint)
{
  if (!dropPoint || digits <= 0 || digits > 15 || width <= 0 || !std::isfinite(x))
    return nullptr;
  // The short way writes straight into out: when the case does not apply
  // the caller writes out again.
  int integerDigits = 0, decimals = 0;
  if (char* end = WriteShortDecimal(x, out, &integerDigits, &decimals))
  {
    if (end - out > width || decimals > digits - integerDigits)
      return nullptr;
    return end;
  }
  char shortest[NUMBER_TEXT_SIZE];
  std::to_chars_result r =
      std::to_chars(shortest, shortest + sizeof(shortest) - 1, x, std::chars_format::fixed);
  if (r.ec != std::errc())
    return nullptr;
  const int length = static_cast<int>(r.ptr - shortest);
  if (length > width)
    return nullptr;
  bool afterPoint = false;
  for (int i = 0; i < length; i++)
  {
    if (shortest[i] == '.')
      afterPoint = true;
    else if (IsDigit(shortest[i]))
      ++(afterPoint ? decimals : integerDigits);
  }
  if (decimals > digits - integerDigits)
    return nullptr;
  std::memcpy(out, shortest, static_cast<size_t>(length));
  out[length] = '\0';
  return out + length;
}
} // namespace

// The digits form a whole number that a double holds exactly, and dividing
// it by an exact power of ten is rounded correctly, so the value is the
// correctly rounded one without the general scan.
bool ParsePlainDecimal(const char* text, double* value)
{
  const char* p = text;
  const bool negative = *p == '-';
  if (negative)
    p++;
  uint64_t digits = 0;
  int count = 0, decimals = 0;
  bool point = false;
  for (;; p++)
  {
    const char c = *p;
    if (c >= '0' && c <= '9')
    {
      if (++count > 15)
        return false;
      digits = digits * 10 + static_cast<uint64_t>(c - '0');
      if (point)
        decimals++;
    }
    else if (c == '.' && !point)
      point = true;
    else if (c == '\0')
      break;
    else
      return false;
  }
  if (count == 0)
    return false;
  const double magnitude = static_cast<double>(digits) / PowersOfTen[decimals];
  *value = negative ? -magnitude : magnitude;
  return true;
}

namespace
{

// FormatNumber with the magnitudes beyond which the exponent form is taken:
// above `large`, or not 0 and below `small`.
char* FormatNumberWithin(double x, char* out, int digits, int width, bool dropPoint, double large,
                         double small)
{
  width = std::min(width, NUMBER_MAX_WIDTH);
  digits = std::min(digits, 400);
  if (width > 0 && digits > 0 && digits > width - 2)
    digits = width - 2;

  NumberText text;
  double magnitude = std::fabs(x);
  if (magnitude > large || (x != 0.0 && magnitude < small))
  {
    text.General(x, std::min(digits, width - 8));
    return text.CopyTo(out);
  }
  if (char* end = FormatShortDecimal(x, out, digits, width, dropPoint))
    return end;

  int decimals = 0;
  if (digits > 0)
  {
    text.Fixed(x, digits);
    decimals = std::max(0, digits - text.IntegerDigits());
  }
  else if (width > 0)
    decimals = width - 2;

  if (width > 0)
  {
    text.Fixed(x, decimals);
    NumberText trimmed = text;
    trimmed.TrimFraction(dropPoint);
    if (trimmed.Length > width)
    {
      // "%*.*lg" in width - 7 columns, with a leading blank for x >= 0.
      text.General(x, width - 8);
      text.Pad(width - 7);
      if (x >= 0)
        text.Prepend(' ');
    }
  }
  else
    text.Fixed(x, 13);

  if (!text.HasExponent())
  {
    text.TrimFraction(dropPoint);
    const int point = text.Find('.');
    if (digits > 0 && point >= 0)
    {
      int keep = digits - text.IntegerDigits();
      if (keep <= 0)
        text.Truncate(point);
      else
      {
        if (point + 1 + keep < text.Length)
          text.Truncate(point + 1 + keep);
        text.TrimFraction(dropPoint);
      }
    }
  }
  return text.CopyTo(out);
}

} // namespace

char* FormatNumber(double x, char* out, int digits, int width, bool dropPoint)
{
  return FormatNumberWithin(x, out, digits, width, dropPoint, 1e14, 1e-8);
}

char* FormatSignificant(double x, char* out, int digits, int width, bool dropPoint)
{
  return FormatNumberWithin(x, out, digits, width, dropPoint, 1e6, 1e-6);
}

char* FormatFixedNumber(double x, char* out, int decimals, int width)
{
  NumberText text;
  text.Fixed(x, decimals < 0 ? 6 : decimals);
  text.Pad(std::min(width, NUMBER_MAX_WIDTH));
  return text.CopyTo(out);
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
