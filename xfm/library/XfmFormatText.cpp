// The printf-like formatting engine. The user's format never reaches the C
// formatter as written: each conversion is read into flags, width and
// precision, checked, and a conversion text of our own is built from them.
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmFormattedIo.h"
#include "xfm/runtime/XfmRuntime.h"
#include "xfm/runtime/XfmUtilities.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Working limits of the engine.
const int MaxPieces = 100;        // runs of text and string conversions
const int MaxConversionText = 50;  // characters of one conversion
const int MaxFieldWidth = 9999;   // width and precision
const char* const InvalidFormat = "Invalid formatting string";

// One conversion as read from the format.
struct Conversion
{
  bool minus, plus, blank, hash, zero;
  int width;     // -1: none
  int precision; // -1: none
  char letter;
  bool Bare() const { return !minus && !plus && !blank && !hash && !zero && width < 0 && precision < 0; }
};

// Appends the C formatter's text of one value, however long it is.
template <typename T>
void AppendPrintf(std::string& out, const char* conversion, T value)
{
  char small[64];
  int n = snprintf(small, sizeof small, conversion, value);
  if (n < 0)
    return;
  if (n < (int)sizeof small)
  {
    out.append(small, (size_t)n);
    return;
  }
  std::string big((size_t)n + 1, '\0');
  snprintf(&big[0], big.size(), conversion, value);
  out.append(big.data(), (size_t)n);
}

// "%" with the flags, width and precision of c and the conversion letter.
std::string ConversionText(const Conversion& c, bool withWidth, bool withMinus)
{
  std::string s = "%";
  if (c.minus && withMinus)
    s += '-';
  if (c.plus)
    s += '+';
  if (c.blank)
    s += ' ';
  if (c.hash)
    s += '#';
  if (withWidth)
  {
    if (c.zero)
      s += '0';
    if (c.width >= 0)
      s += std::to_string(c.width);
  }
  if (c.precision >= 0)
    s += "." + std::to_string(c.precision);
  s += c.letter;
  return s;
}

// Pads a field to the width: blanks on the left, on the right with the
// minus flag, or zeros after the sign.
void Pad(std::string& field, const Conversion& c, bool zeroAllowed)
{
  if (c.width < 0 || (int)field.size() >= c.width)
    return;
  size_t missing = (size_t)c.width - field.size();
  if (c.minus)
    field.append(missing, ' ');
  else if (c.zero && zeroAllowed)
  {
    size_t at = !field.empty() && (field[0] == '-' || field[0] == '+' || field[0] == ' ') ? 1 : 0;
    field.insert(at, missing, '0');
  }
  else
    field.insert(0, missing, ' ');
}

// e, E, g, G: the exponent gets at least three digits, inside the width.
void AppendExponentForm(std::string& out, const Conversion& c, double value)
{
  std::string field;
  AppendPrintf(field, ConversionText(c, false, false).c_str(), value);
  size_t e = field.find_first_of("eE");
  if (e != std::string::npos && e + 4 == field.size() && (field[e + 1] == '+' || field[e + 1] == '-'))
    field.insert(e + 2, 1, '0');
  Pad(field, c, std::isfinite(value));
  out += field;
}

std::string RealForm(double value)
{
  XfmString s = XfmRealToString(value);
  std::string text(s.text ? s.text : "", s.text ? s.length : 0);
  XfmFreeTemporary(s);
  return text;
}

// Reads one conversion after its percent sign; false when it breaks the
// working limits. *at is left on the conversion letter (or the end).
bool ReadConversion(const std::string& format, size_t* at, Conversion* c)
{
  size_t start = *at - 1;
  size_t i = *at;
  *c = Conversion{false, false, false, false, false, -1, -1, 0};
  for (; i < format.size(); i++)
  {
    char f = format[i];
    if (f == '-')
      c->minus = true;
    else if (f == '+')
      c->plus = true;
    else if (f == ' ')
      c->blank = true;
    else if (f == '#')
      c->hash = true;
    else
      break;
  }
  // Digits and at most one point: a zero before the width pads with zeros.
  bool point = false;
  int* number = &c->width;
  for (; i < format.size() && ((format[i] >= '0' && format[i] <= '9') || format[i] == '.'); i++)
  {
    char f = format[i];
    if (f == '.')
    {
      if (point)
        return false;
      point = true;
      number = &c->precision;
      c->precision = 0;
      continue;
    }
    if (f == '0' && !point && c->width < 0)
    {
      c->zero = true;
      continue;
    }
    *number = (*number < 0 ? 0 : *number) * 10 + (f - '0');
    if (*number > MaxFieldWidth)
      return false;
  }
  while (i < format.size() && (format[i] == 'L' || format[i] == 'h' || format[i] == 'l'))
    i++;
  if (i + 1 - start > (size_t)MaxConversionText)
    return false;
  c->letter = i < format.size() ? format[i] : 0;
  *at = i;
  return true;
}
} // namespace

bool XfmFormatText(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d, int formatIndex, std::string* text,
                   int* next)
{
  text->clear();
  XfmString f = XfmArgString(p, formatIndex, argc, st, d, nullptr);
  // The format ends at its first NUL byte.
  std::string format(f.text ? f.text : "", f.text ? strnlen(f.text, f.length) : 0);
  XfmFreeTemporary(f);
  int index = formatIndex + 1;
  *next = index;
  if (format.empty())
    return false;
  std::string out;
  int pieces = 0;
  bool pieceOpen = false;
  auto textPiece = [&] {
    if (!pieceOpen)
      pieces++;
    pieceOpen = true;
  };
  bool invalid = false;
  for (size_t i = 0; i < format.size() && !invalid; i++)
  {
    if (format[i] != '%')
    {
      textPiece();
      out += format[i];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%')
    {
      textPiece();
      out += '%';
      i++;
      continue;
    }
    Conversion c;
    i++;
    if (!ReadConversion(format, &i, &c))
    {
      invalid = true;
      break;
    }
    bool known = c.letter && strchr("eEgGdiouxXfcsS", c.letter);
    if (!known)
    {
      p->runtime->ReportError(p, InvalidFormat, false);
      continue;
    }
    if (index >= argc)
    {
      p->runtime->FatalError(p, "Too few arguments were passed to function");
      *next = index;
      return false;
    }
    switch (c.letter)
    {
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      textPiece();
      AppendExponentForm(out, c, XfmArgReal(p, index++, argc, st, d, nullptr));
      break;
    case 'f':
    {
      textPiece();
      double value = XfmArgReal(p, index++, argc, st, d, nullptr);
      if (c.Bare())
        out += RealForm(value);
      else
        AppendPrintf(out, ConversionText(c, true, true).c_str(), value);
      break;
    }
    case 'c':
    {
      textPiece();
      int64_t value = XfmArgInteger(p, index++, argc, st, d, nullptr);
      char grouped[16];
      if (value < 0)
        out += '-';
      XfmFormatGroupedInteger(value < 0 ? -value : value, grouped, 0, 14);
      out += grouped;
      break;
    }
    case 's':
    case 'S':
    {
      XfmString s = XfmArgString(p, index++, argc, st, d, nullptr);
      std::string field(s.text ? s.text : "", s.text ? strnlen(s.text, s.length) : 0);
      XfmFreeTemporary(s);
      if (c.precision >= 0 && (int)field.size() > c.precision)
        field.resize((size_t)c.precision);
      Pad(field, c, false);
      pieces++;
      pieceOpen = false;
      out += field;
      break;
    }
    default:
    {
      // d, i, o, u, x, X: a 32-bit integer.
      textPiece();
      int value = XfmArgInteger(p, index++, argc, st, d, nullptr);
      AppendPrintf(out, ConversionText(c, true, true).c_str(), value);
      break;
    }
    }
    if (pieces > MaxPieces)
      invalid = true;
  }
  if (pieces > MaxPieces)
    invalid = true;
  *next = index;
  *text = invalid ? InvalidFormat : out;
  return true;
}
