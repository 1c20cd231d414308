// The scanf-like engine, the plain value-list parser, the number readers
// and the output arguments they fill.
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmFormattedIo.h"
#include "xfm/runtime/XfmRuntime.h"
#include "xfm/library/XfmEngineSettings.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Longest text a string conversion stores.
const size_t MaxScannedText = 99999;

bool IsBlank(char c)
{
  // Tabs and line ends do not count as blanks: they are not skipped and they end a number.
  return c == ' ';
}

int HexDigit(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Leading blanks and the sign use up the width: "  12" with width 3 gives 1. *used counts them as
// well as the digits, so a caller can advance its position by it.
int32_t ParseInteger(const char* text, size_t length, int width, size_t* used, int base)
{
  // A width of 0 or less means no width was given and allows up to 9999 characters, cut to the
  // text that is there.
  size_t limit = (size_t)(width <= 0 ? 9999 : width);
  if (limit > length)
    limit = length;
  size_t i = 0;
  while (i < limit && IsBlank(text[i]))
    i++;
  bool negative = false;
  if (i < limit && text[i] == '-')
  {
    negative = true;
    i++;
  }
  // Unsigned arithmetic wraps like the 32-bit registers the values live in.
  uint32_t value = 0;
  for (; i < limit; i++)
  {
    // A "0x" prefix is not known: in base 16 "0x1F" stops at the 'x' with value 0.
    int digit = base == 16 ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0)
      break;
    value = value * (uint32_t)base + (uint32_t)digit;
  }
  *used = i;
  // "4294967295" comes out as -1; "-5" becomes 0u - 5 = 4294967291, which is -5 as a signed value.
  return (int32_t)(negative ? 0u - value : value);
}

XfmOutputValue IntegerValue(int32_t v)
{
  return XfmOutputValue{XfmTypeInteger, v, 0.0, std::string()};
}

XfmOutputValue RealValue(double v)
{
  return XfmOutputValue{XfmTypeReal, 0, v, std::string()};
}

XfmOutputValue TextValue(const std::string& v)
{
  return XfmOutputValue{XfmTypeString, 0, 0.0, v};
}

// Stores a scanned value into an output of any type.
void Store(const XfmOutputValue& value, XfmOutputValue& output)
{
  size_t used = 0;
  // The output's type decides which field is set, and it is left unchanged; the value is converted
  // to it. Text turned into a number is read without a width, up to the first character that does
  // not fit.
  switch (output.type)
  {
  case XfmTypeString:
    if (value.type == XfmTypeString)
      output.text = value.text;
    else if (value.type == XfmTypeInteger)
      output.text = std::to_string(value.integer);
    else
    {
      XfmString s = XfmRealToString(value.real);
      // The text is copied before the temporary that holds it is freed.
      output.text.assign(s.text ? s.text : "", s.text ? s.length : 0);
      XfmFreeTemporary(s);
    }
    break;
  case XfmTypeInteger:
    if (value.type == XfmTypeString)
      output.integer = XfmParseDecimal(value.text.data(), value.text.size(), 0, &used);
    else if (value.type == XfmTypeInteger)
      output.integer = value.integer;
    else
      output.integer = XfmRealToInteger(value.real);
    break;
  default:
    if (value.type == XfmTypeString)
      output.real = XfmParseReal(value.text.data(), value.text.size(), 0, &used);
    else if (value.type == XfmTypeInteger)
      output.real = value.integer;
    else
      output.real = value.real;
  }
}

size_t SkipBlanks(const std::string& text, size_t at)
{
  while (at < text.size() && IsBlank(text[at]))
    at++;
  return at;
}
} // namespace

// Only arguments passed by reference that are not arrays get a slot, so slot numbers are not
// argument numbers: with first = 2, a reference at 2, a value at 3 and a reference at 4 give slots
// 0 and 1 for arguments 2 and 4.
std::vector<XfmOutputValue> XfmOutputSlots(int first, int argc, const uint8_t* d)
{
  std::vector<XfmOutputValue> outputs;
  for (int i = first; i < argc; i++)
  {
    int flags = XfmArgFlags(d, i);
    if ((flags & XfmArgReference) && !(flags & XfmArgArray))
      outputs.push_back(XfmOutputValue{XfmArgType(d, i), 0, 0.0, std::string()});
  }
  return outputs;
}

void XfmClearOutputs(std::vector<XfmOutputValue>& outputs)
{
  // The types stay, since later parsing and pushing choose by them.
  for (XfmOutputValue& o : outputs)
  {
    o.integer = 0;
    o.real = 0.0;
    o.text.clear();
  }
}

void XfmPushOutputs(XfmStacks& st, const std::vector<XfmOutputValue>& outputs)
{
  for (const XfmOutputValue& o : outputs)
    switch (o.type)
    {
    case XfmTypeInteger: st.PushI(o.integer); break;
    case XfmTypeReal: st.PushR(o.real); break;
    default: st.PushS(XfmMakeString(o.text.data(), (int32_t)o.text.size()));
    }
}

int32_t XfmParseDecimal(const char* text, size_t length, int width, size_t* used)
{
  return ParseInteger(text, length, width, used, 10);
}

int32_t XfmParseHex(const char* text, size_t length, int width, size_t* used)
{
  return ParseInteger(text, length, width, used, 16);
}

double XfmParseReal(const char* text, size_t length, int width, size_t* used)
{
  // At most 49 characters are looked at, blanks and sign included; a longer number is cut there.
  size_t limit = (size_t)(width <= 0 || width > 49 ? 49 : width);
  if (limit > length)
    limit = length;
  size_t i = 0;
  while (i < limit && IsBlank(text[i]))
    i++;
  bool negative = false;
  if (i < limit && (text[i] == '-' || text[i] == '+'))
    negative = text[i++] == '-';
  *used = i;
  auto digit = [&](size_t k) { return k < limit && text[k] >= '0' && text[k] <= '9'; };
  if (!(digit(i) || (i < limit && text[i] == '.')))
    return 0.0;
  // The digits without the point, and the power of ten that places them;
  // strtod of that text rounds correctly whatever the locale.
  std::string digits = negative ? "-" : "";
  long power = 0;
  bool point = false;
  // A second point ends the number, so "1.2.3" reads as 1.2.
  for (; i < limit && (digit(i) || (text[i] == '.' && !point)); i++)
  {
    if (text[i] == '.')
      point = true;
    else
    {
      digits += text[i];
      if (point)
        power--;
    }
  }
  if (i < limit && strchr("DdEe", text[i]))
  {
    size_t k = i + 1;
    bool minus = false;
    if (k < limit && (text[k] == '-' || text[k] == '+'))
      minus = text[k++] == '-';
    // The exponent letter is taken only when a digit follows it or its sign. "5em" reads as 5 and
    // leaves "em" for the caller.
    if (digit(k))
    {
      // The exponent stops growing once it reaches 100000, so a long run of digits cannot overflow
      // it.
      long exponent = 0;
      for (; digit(k); k++)
        if (exponent < 100000)
          exponent = exponent * 10 + (text[k] - '0');
      power += minus ? -exponent : exponent;
      i = k;
    }
  }
  *used = i;
  // A lone point has no digits and gives 0.0, yet *used counts it.
  if (digits.empty() || digits == "-")
    return 0.0;
  // "-12.5e3" collects "-125" with power -1, the exponent raises that to 2, and strtod reads
  // "-125e2", which is -12500.
  digits += "e" + std::to_string(power);
  return strtod(digits.c_str(), nullptr);
}

// The outputs drive the scan: it stops as soon as each slot has its value, without checking the
// rest of the format. The return value is the number of slots stored, and p->lastError tells why a
// scan ended early.
int XfmScanText(XfmProcess* p, const std::string& input, const std::string& format, std::vector<XfmOutputValue>& outputs)
{
  p->lastError = 0;
  size_t fi = 0, ii = 0;
  int stored = 0;
  // Each exit goes through here, so slots that got no value are set to zero or empty text, keeping
  // their type, and hold nothing from before.
  auto end = [&](int code) {
    if (code)
      p->lastError = code;
    for (size_t k = (size_t)stored; k < outputs.size(); k++)
      outputs[k] = XfmOutputValue{outputs[k].type, 0, 0.0, std::string()};
    return stored;
  };
  while ((size_t)stored < outputs.size())
  {
    if (fi < format.size() && IsBlank(format[fi]))
    {
      // A run of blanks in the format matches any run in the input, even none.
      fi = SkipBlanks(format, fi);
      ii = SkipBlanks(input, ii);
      continue;
    }
    // The format ran out with slots still to fill: "%d" with two outputs stores one, sets 16 and
    // returns 1.
    if (fi >= format.size())
      return end(16);
    if (format[fi] != '%')
    {
      if (ii >= input.size() || input[ii] != format[fi])
        return end(16);
      fi++;
      ii++;
      continue;
    }
    fi++;
    // Flags, precision and size letters are accepted but have no effect; only the width and the
    // conversion letter count.
    while (fi < format.size() && strchr(" #+-", format[fi]))
      fi++;
    int width = 0;
    while (fi < format.size() && format[fi] >= '0' && format[fi] <= '9')
    {
      // The limit keeps a long run of digits from overflowing the width.
      if (width < 100000)
        width = width * 10 + (format[fi] - '0');
      fi++;
    }
    while (fi < format.size() && ((format[fi] >= '0' && format[fi] <= '9') || format[fi] == '.'))
      fi++;
    while (fi < format.size() && strchr("Lhl", format[fi]))
      fi++;
    char letter = fi < format.size() ? format[fi++] : 0;
    const char* rest = input.data() + ii;
    // ii never passes the end of the input, because no conversion uses more than `left`, so this
    // subtraction cannot wrap.
    size_t left = input.size() - ii;
    size_t used = 0;
    XfmOutputValue value;
    switch (letter)
    {
    case 'd':
    case 'D': value = IntegerValue(XfmParseDecimal(rest, left, width, &used)); break;
    case 'x':
    case 'X': value = IntegerValue(XfmParseHex(rest, left, width, &used)); break;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
    case 'r': value = RealValue(XfmParseReal(rest, left, width, &used)); break;
    case 's':
      // At the end of the input a string conversion fails only under the old scan setting;
      // otherwise it stores an empty text that counts as stored.
      if (left == 0 && XfmUseOldScan())
        return end(3);
      // Unlike scanf, a string does not stop at a blank: without a width it takes the whole
      // remaining input. The position advances by all of `used`, even when the stored text is cut
      // at MaxScannedText.
      used = width == 0 || (size_t)width > left ? left : (size_t)width;
      value = TextValue(std::string(rest, used < MaxScannedText ? used : MaxScannedText));
      break;
    default: return end(20);
    }
    // A number that is not there ends the scan.
    if (letter != 's' && used == 0)
      return end(16);
    ii += used;
    Store(value, outputs[(size_t)stored]);
    stored++;
  }
  return end(0);
}

// Values are separated by blanks, one comma, or both. "12, 3.5, abc def" into an integer, a real
// and a string gives 12, 3.5 and "abc def"; an empty field, as in ",5", gives 0 and then 5. Text
// that is no number is not skipped, so "x,5" gives 0 for both integers.
void XfmParseValueList(const std::string& line, std::vector<XfmOutputValue>& outputs)
{
  size_t at = 0;
  for (XfmOutputValue& o : outputs)
  {
    size_t used = 0;
    if (o.type == XfmTypeString)
    {
      // A string takes the rest of the line, commas included, so the outputs after it get 0 or
      // empty text.
      o.text = line.substr(at < line.size() ? at : line.size());
      at = line.size();
    }
    else
    {
      at = SkipBlanks(line, at);
      const char* rest = line.data() + (at < line.size() ? at : line.size());
      size_t left = at < line.size() ? line.size() - at : 0;
      if (o.type == XfmTypeInteger)
        o.integer = XfmParseDecimal(rest, left, 0, &used);
      else
        o.real = XfmParseReal(rest, left, 0, &used);
      at += used;
    }
    at = SkipBlanks(line, at);
    if (at < line.size() && line[at] == ',')
      at = SkipBlanks(line, at + 1);
  }
}

bool XfmUseOldScan()
{
  // Read when asked: only a string conversion at the end of its input asks.
  std::string value;
  // The lookup's result is the answer; the setting's text is not examined.
  return XfmGetSettingText("useoldscan", value);
}
