// Keyword table, number syntax and file-name extensions of the language.
#include "nlsq/language/LanguageTokens.h"

#include <cctype>
#include <cmath>
#include <strings.h>

namespace WESKOlib
{
namespace
{
// Rows are searched from the top and need no order; "constant" stands before "connect", so a
// binary search would need a sort first.
struct KeywordRow
{
  const char* text;
  int code;
};

// Several spellings share one code.
const KeywordRow keywords[] = {
    {"angletype", 35}, {"badstep", 72}, {"basecontour", 63}, {"break", 2},
    {"confidence", 38}, {"constant", 1}, {"connect", 51}, {"connect2", 52},
    {"constrain", 32}, {"continue", 16}, {"contourplot", 67}, {"covariance", 11},
    {"correlate", 48}, {"cplot", 67}, {"data", 22}, {"dataskip", 55},
    {"datacount", 56}, {"do", 17}, {"domain", 30}, {"double", 3},
    {"else", 4}, {"externalfunction", 73}, {"filldensity", 62}, {"for", 7},
    {"function", 23}, {"grid", 24}, {"if", 8}, {"iteration", 26},
    {"iterations", 26}, {"legend", 68}, {"model", 23}, {"nobasecontour", 64},
    {"nofun", 74}, {"nofunction", 74}, {"nogrid", 40}, {"nolegend", 69},
    {"nomark", 53}, {"nomark2", 54}, {"nopause", 29}, {"nosurfaceplot", 71},
    {"notitle", 31}, {"noxlabel", 43}, {"noylabel", 44}, {"nozlabel", 61},
    {"nplot", 21}, {"output", 5}, {"parameter", 10}, {"parameters", 10},
    {"plot", 19}, {"poutput", 6}, {"presolution", 27}, {"print", 28},
    {"rplot", 20}, {"splot", 47}, {"surfaceplot", 70}, {"stop", 12},
    {"sweep", 34}, {"title", 18}, {"to", 9}, {"tolerance", 13},
    {"values", 39}, {"var", 14}, {"variable", 14}, {"variables", 14},
    {"viewpitch", 57}, {"viewroll", 58}, {"viewyaw", 59}, {"while", 15},
    {"width", 36}, {"xdomain", 30}, {"xlabel", 41}, {"xvar", 45},
    {"xvar2", 49}, {"ydomain", 65}, {"ylabel", 42}, {"yvar", 46},
    {"yvar2", 50}, {"zlabel", 60}, {"zvar", 66},
};
} // namespace

// No row uses code 0, which leaves it free to mean that the word is not a keyword; a new row must
// keep to that.
int FindKeyword(const std::string& text)
{
  for (const KeywordRow& row : keywords)
    if (strcasecmp(row.text, text.c_str()) == 0)
      return row.code;
  return 0;
}

int KeywordCount() { return static_cast<int>(sizeof(keywords) / sizeof(keywords[0])); }

bool ScanNumber(const char* text, size_t* pos, double* value)
{
  double whole = 0;      // value of the current group
  double groups = 0;     // value of the groups before it, in its units
  int decimals = 0;      // digits after the point, over the whole number
  bool point = false;
  size_t p = *pos;
  for (;;)
  {
    char c = text[p];
    if (c >= '0' && c <= '9')
    {
      whole = whole * 10 + (c - '0');
      if (point)
        decimals++;
      p++;
    }
    else if (c == '.')
    {
      p++;
      if (point)
      {
        *value = 0;
        *pos = p;
        return false;
      }
      point = true;
    }
    else if (c == ':')
    {
      // 1:02:03 takes groups to 60, then to (60 + 2) * 60 = 3720; the last 3 is added after the
      // loop, giving 3723.
      groups = (groups + whole) * 60;
      whole = 0;
      p++;
    }
    else
      break;
  }
  whole += groups;
  int exponent = 0;
  char c = text[p];
  if (c == 'e' || c == 'E' || c == 'd' || c == 'D')
  {
    // q looks ahead so that the letter is taken only when a digit follows; in 2else the scan ends
    // before the e.
    size_t q = p + 1;
    int sign = 1;
    if (text[q] == '+' || text[q] == '-')
      sign = text[q++] == '-' ? -1 : 1;
    if (text[q] >= '0' && text[q] <= '9')
    {
      while (text[q] >= '0' && text[q] <= '9')
      {
        // Growth stops once the exponent reaches 100000, so it stays within 999999 and int cannot
        // overflow; further digits are still skipped.
        if (exponent < 100000)
          exponent = exponent * 10 + (text[q] - '0');
        q++;
      }
      exponent *= sign;
      p = q;
    }
  }
  // Scale once so that 0.1 is read as the nearest double, not 1 * 10^-1
  // rounded twice.
  int scale = exponent - decimals;
  *value = scale >= 0 ? whole * std::pow(10.0, scale) : whole / std::pow(10.0, -scale);
  *pos = p;
  return true;
}

std::string AddDefaultExtension(std::string name, const char* ext)
{
  for (char& c : name)
    if (c == '\\')
      c = '/';
  size_t slash = name.rfind('/');
  // Only the last component is searched for a dot, so run.1/data still gets an extension.
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (name.find('.', start) != std::string::npos)
    return name;
  // Trailing blanks are cut only here; a name with a dot has already been returned with its own
  // kept.
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
    name.pop_back();
  // A digit is not upper case: with dat, DATA becomes DATA.DAT but RUN1 becomes RUN1.dat.
  bool upper = !name.empty() && std::isupper(static_cast<unsigned char>(name.back()));
  name += '.';
  for (const char* e = ext; *e; e++)
    name += static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(*e)) : *e);
  return name;
}
} // namespace WESKOlib
