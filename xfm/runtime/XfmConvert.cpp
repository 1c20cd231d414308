// Value conversions and string helpers of the machine and the built-ins.
#include "xfm/runtime/XfmRuntime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A full stack raises fault and drops the value, freeing it if temporary, so the caller gives v up
// in either case.
void XfmStacks::PushS(const XfmString& v)
{
  if (ns < XfmExprStackDepth)
  {
    strings[ns++] = v;
    return;
  }
  fault = true;
  XfmString dropped = v;
  XfmFreeTemporary(dropped);
}

int XfmElementSize(int type)
{
  switch (type)
  {
  case XfmTypeString: return (int)sizeof(XfmString);
  case XfmTypeReal: return 8;
  default: return 4;
  }
}

int XfmSlotSize(int type, int dims)
{
  return dims > 0 ? (int)sizeof(XfmArray) : XfmElementSize(type);
}

// Only text marked temporary is freed; other text stays with its owner. The descriptor is emptied
// in both cases, so a second call on it frees nothing.
void XfmFreeTemporary(XfmString& s)
{
  if (s.flags & XfmStringTemporary)
    free(s.text);
  s = XfmString{nullptr, 0, 0};
}

// The copy has no closing NUL, so length alone bounds it. Zero length and a refused allocation
// both give null text and length 0; XfmApplyInit tells them apart by the source's length.
XfmString XfmMakeString(const char* bytes, int32_t n)
{
  XfmString s{nullptr, 0, XfmStringTemporary};
  if (n <= 0)
    return s;
  s.text = (char*)malloc(n);
  if (!s.text)
    return s;
  memcpy(s.text, bytes, n);
  s.length = n;
  return s;
}

XfmString XfmIntegerToString(int32_t value)
{
  char text[16];
  int n = snprintf(text, sizeof text, "%ld", (long)value);
  return XfmMakeString(text, n);
}

XfmString XfmRealToString(double value)
{
  char text[400];
  double a = fabs(value);
  if (a < 1e-100)
    return XfmMakeString("0", 1);
  // Outside this range the exponent form is used: 1.5e12 prints as 1.500000E+12, and the shift
  // below, which carries the NUL along, makes it 1.500000E+012.
  if (a > 1e11 || a < 0.00001)
  {
    // Three exponent digits, as the system has always written them.
    int n = snprintf(text, sizeof text, "%E", value);
    char* e = strchr(text, 'E');
    if (e && (e[1] == '+' || e[1] == '-') && strlen(e + 2) == 2)
    {
      memmove(e + 3, e + 2, 3);
      e[2] = '0';
      n++;
    }
    return XfmMakeString(text, n);
  }
  int n = snprintf(text, sizeof text, "%f", value);
  if (strchr(text, '.'))
  {
    // 2.500000 becomes 2.5, and 3.000000 becomes 3.
    while (n > 0 && text[n - 1] == '0')
      n--;
    if (n > 0 && text[n - 1] == '.')
      n--;
  }
  return XfmMakeString(text, n);
}

int32_t XfmStringToInteger(const XfmString& s)
{
  int32_t i = 0;
  while (i < s.length && (s.text[i] == ' ' || s.text[i] == '\t'))
    i++;
  bool negative = false;
  if (i < s.length && s.text[i] == '-')
  {
    negative = true;
    i++;
  }
  // Unsigned arithmetic wraps without undefined behaviour, so 4294967297 gives 1. The first
  // non-digit ends the number, and no digits at all give 0.
  uint32_t value = 0;
  for (; i < s.length && s.text[i] >= '0' && s.text[i] <= '9'; i++)
    value = value * 10u + (uint32_t)(s.text[i] - '0');
  return (int32_t)(negative ? 0u - value : value);
}

double XfmStringToReal(const XfmString& s)
{
  int32_t i = 0;
  while (i < s.length && (s.text[i] == ' ' || s.text[i] == '\t'))
    i++;
  char text[41];
  int n = 0;
  // atof needs a closing NUL, which s need not have, so up to 40 characters are copied and later
  // ones are ignored.
  while (n < 40 && i < s.length)
    text[n++] = s.text[i++];
  text[n] = 0;
  return atof(text);
}

int XfmCompareStrings(const XfmString& a, const XfmString& b)
{
  int32_t n = a.length < b.length ? a.length : b.length;
  for (int32_t i = 0; i < n; i++)
  {
    // Signed bytes sort codes from 0x80 up before ASCII. Letters a to z compare as capitals, so
    // abc equals ABC.
    signed char x = (signed char)a.text[i];
    signed char y = (signed char)b.text[i];
    if (x >= 'a' && x <= 'z')
      x = (signed char)(x - 32);
    if (y >= 'a' && y <= 'z')
      y = (signed char)(y - 32);
    if (x != y)
      return x < y ? -1 : 1;
  }
  return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
}

int32_t XfmRealToInteger(double value)
{
  // Casting NaN or an out-of-range double is undefined, so NaN gives 0 and large values stop at
  // the int32_t limits. Others truncate: -2.9 gives -2.
  if (std::isnan(value))
    return 0;
  if (value <= -2147483648.0)
    return INT32_MIN;
  if (value >= 2147483647.0)
    return INT32_MAX;
  return (int32_t)value;
}

void SetXfmExtendedError(XfmProcess* process, const char* text)
{
  snprintf(process->extendedError, sizeof process->extendedError, "%s", text ? text : "");
}
