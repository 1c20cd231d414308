// VarClass: names, category texts and labels, model input names, the
// report order of categories and the comparators that sort variables and
// categories.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/NumberFormat.h"
#include "foundation/TextFunctions.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// Turns every character that is not a letter or digit into '_'.
void MakeIdentifier(char* text)
{
  for (; *text; text++)
    if (!isalnum(static_cast<unsigned char>(*text)))
      *text = '_';
}

// Copies at most `keep` characters of text into out (size bytes), in
// identifier form when asked.
void CopyText(char* out, int size, const char* text, int keep, bool asIdentifier)
{
  // A null or zero-size output is left alone, which lets GetName and GetIdentifierName pass their
  // arguments on unchecked.
  if (!out || size <= 0)
    return;
  // The limit counts the terminating NUL. With keep 59, a 100-byte output gets a limit of 60 and a
  // 20-byte output a limit of 20, so the smaller of the two bounds wins.
  int limit = keep + 1 < size ? keep + 1 : size;
  CopyStringBounded(out, text ? text : "", limit);
  // Conversion runs on the copy, after the cut, so the variable's own text keeps its original
  // characters.
  if (asIdentifier)
    MakeIdentifier(out);
}

// The decimal character of a variable's project ('.' without one).
char DecimalOf(const ProjectClass* project)
{
  // A project whose decimal character is still zero also falls back to '.'.
  return project && project->DecimalPointChar ? project->DecimalPointChar : '.';
}

// The value of a number text whose decimal character may differ from '.'.
double NumberTextValue(const char* text, char decimalPoint)
{
  // The text is const, so the decimal character is replaced in a local copy: with ',' as decimal
  // character "3,5" becomes "3.5" before strtod reads it.
  char buffer[160];
  CopyStringBounded(buffer, text, sizeof(buffer));
  if (decimalPoint != '.')
  {
    char* point = strchr(buffer, decimalPoint);
    if (point)
      *point = '.';
  }
  return strtod(buffer, nullptr);
}

// Numeric order applies only when both texts are numbers: "9" comes before "10", which plain text
// order would reverse. Exponents are not allowed here, so "1e5" is compared as text, as is any
// pair with one non-number.
int CompareCategoryTextsWith(const char* a, const char* b, char decimalPoint)
{
  if (IsNumberText(a, false, decimalPoint) && IsNumberText(b, false, decimalPoint))
  {
    double x = NumberTextValue(a, decimalPoint);
    double y = NumberTextValue(b, decimalPoint);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  return strcasecmp(a, b);
}

bool IsOneOf(const char* text, const char* const* words, int count)
{
  for (int k = 0; k < count; k++)
    if (strcasecmp(text, words[k]) == 0)
      return true;
  return false;
}
} // namespace

bool IsNumberText(const char* text, bool allowExponent, char decimalPoint)
{
  if (!text)
    return false;
  while (*text == ' ')
    text++;
  // Rejecting a leading letter here keeps "E5" from passing: the loop below would accept its 'E'
  // as an exponent and count the 5 as a digit.
  if (*text == '\0' || isalpha(static_cast<unsigned char>(*text)))
    return false;
  int digits = 0;
  int signs = 0;
  int points = 0;
  for (const char* p = text; *p; p++)
  {
    char c = *p;
    if (isdigit(static_cast<unsigned char>(c)))
      digits++;
    else if (c == ' ')
      continue;
    else if (c == '.' || c == decimalPoint)
    {
      // '.' and the decimal character share one counter, so "1.234,5" is not a number even when
      // ',' is the decimal character.
      if (++points > 1)
        return false;
    }
    else if ((c == 'E' || c == 'e') && allowExponent)
      continue;
    else if (c == '+' || c == '-')
    {
      // Two signs are the most a number can have, one in front and one in the exponent, as in
      // "-1.5e-3".
      if (++signs > 2)
        return false;
      // A sign after the first character must follow 'E' or 'e' and precede a digit, so "5-3" and
      // "1e-" both fail. Testing p != text first keeps p[-1] inside the text, and p[1] is at worst
      // the NUL.
      if (p != text &&
          (!(p[-1] == 'E' || p[-1] == 'e') || !isdigit(static_cast<unsigned char>(p[1]))))
        return false;
    }
    else
      return false;
  }
  // Texts made only of signs, points or blanks, such as "-" or ".", end here with no digit and are
  // refused.
  return digits > 0;
}

// ---- Names

void VarClass::GetName(char* out, int size, bool asIdentifier) const
{
  CopyText(out, size, Name, VariableNameLength, asIdentifier);
}

void VarClass::GetIdentifierName(char* out, int size) const
{
  CopyText(out, size, Name, VariableNameLength, true);
}

void VarClass::GetNameWithCategory(int index, char* out, int size, bool useLabels,
                                   bool asIdentifier) const
{
  // Name and category are cut separately, to 59 and 149 characters, before they are joined, so a
  // long name cannot push the category out of these buffers. Identifier form is applied to the two
  // parts and leaves the braces intact. An index out of range gives "name{}".
  char name[VariableNameLength + 1];
  char category[CategoryTextLength + 1];
  GetName(name, sizeof(name), asIdentifier);
  GetCategoryText(index, category, sizeof(category), useLabels, asIdentifier);
  if (out && size > 0)
    snprintf(out, size, "%s{%s}", name, category);
}

void VarClass::GetDisplayName(char* out, int size, int category, bool withCategory,
                              bool useLabels) const
{
  if (IsCategorical && withCategory)
    GetNameWithCategory(category, out, size, useLabels, false);
  else
    GetName(out, size, false);
}

// ---- Category texts

void VarClass::GetEntryText(const CategoryEntry* entry, char* out, int size, bool useLabels,
                            bool asIdentifier) const
{
  if (!out || size <= 0)
    return;
  out[0] = '\0';
  if (!entry)
    return;
  if (IsCategorical)
  {
    // The label is looked up by the full stored category text, before any cutting to the output
    // size. Without a label, the category text itself is used.
    const char* text = entry->Name ? entry->Name : "";
    if (useLabels)
    {
      const CategoryLabel* label = FindLabel(text);
      if (label && label->LabelText)
        text = label->LabelText;
    }
    CopyText(out, size, text, size - 1, asIdentifier);
    return;
  }
  char number[NUMBER_TEXT_SIZE];
  // For a binned variable this is the low end of the bin only. In identifier form the point and
  // the minus sign also become '_', so "-1.5" turns into "_1_5".
  FormatNumber(entry->Value, number, 6, 0, true);
  CopyText(out, size, number, size - 1, asIdentifier);
}

void VarClass::GetCategoryText(int index, char* out, int size, bool useLabels,
                               bool asIdentifier) const
{
  if (!out || size <= 0)
    return;
  out[0] = '\0';
  GetEntryText(GetCategoryEntry(index), out, size, useLabels, asIdentifier);
}

void VarClass::GetCategoryValueAndLabel(int index, char* out, int size) const
{
  if (!out || size <= 0)
    return;
  char value[CategoryTextLength + 1];
  char label[CategoryTextLength + 1];
  GetCategoryText(index, value, sizeof(value), false, false);
  GetCategoryText(index, label, sizeof(label), true, false);
  // The 4 covers two blanks and two parentheses, and the strict comparison leaves a byte for the
  // NUL. "M" with label "Male" needs 1 + 4 + 4 = 9 characters, hence a size of at least 10.
  // Without a label both texts are equal and the value stands alone.
  int needed = static_cast<int>(strlen(value) + strlen(label)) + 4;
  if (strcasecmp(value, label) != 0 && needed < size)
    snprintf(out, size, "%s  (%s)", value, label);
  else
    CopyStringBounded(out, value, size);
}

int VarClass::GetCategoryTextWidth(bool useLabels) const
{
  char text[CategoryTextLength + 1];
  if (IsCategorical)
  {
    int width = 0;
    for (const CategoryEntry* entry = Categories; entry; entry = entry->Next)
    {
      GetEntryText(entry, text, sizeof(text), useLabels, false);
      int length = static_cast<int>(strlen(text));
      if (length > width)
        width = length;
    }
    return width;
  }
  char format[NUMBER_FORMAT_SIZE];
  if (Role == ROLE_TARGET)
  {
    // For a continuous target the format is chosen from both ends of its range, and the width is
    // the length of the high end written in it.
    double range[2] = {RangeLow, RangeHigh};
    ChooseCommonNumberFormat(format, range, 2, 7, false, 0, false);
    return snprintf(text, sizeof(text), format, RangeHigh);
  }
  if (CategoryCount <= 0)
    return 0;
  // The extra slot is for the high end of the last bin, added below.
  double* values = static_cast<double*>(malloc((CategoryCount + 1) * sizeof(double)));
  if (!values)
    return 0;
  int count = 0;
  for (int k = 0; k < CategoryCount; k++)
  {
    const CategoryEntry* entry = GetCategoryEntry(k);
    if (entry)
      values[count++] = entry->Value;
  }
  // Value holds the low end of each bin, so the last bin's high end is the one limit the loop has
  // not collected.
  const CategoryEntry* last = GetCategoryEntry(CategoryCount - 1);
  if (IsBinned && last)
    values[count++] = last->RangeHigh;
  int width = ChooseCommonNumberFormat(format, values, count, 7, false, 0, false);
  free(values);
  // A binned row shows two numbers and 4 further characters, so a number width of 6 gives 16.
  return IsBinned ? 2 * width + 4 : width;
}

// ---- Model inputs

void GetModelInputName(const ModelInput* input, char* out, int size, bool useLabels,
                       bool asIdentifier)
{
  if (!out || size <= 0)
    return;
  out[0] = '\0';
  const VarClass* variable = input ? input->Variable : nullptr;
  if (!variable)
    return;
  char name[VariableNameLength + 1];
  variable->GetName(name, sizeof(name), asIdentifier);
  if (!variable->IsCategorical || input->CategoryCode < 0)
  {
    CopyStringBounded(out, name, size);
    return;
  }
  // With exactly two categories, 1 - CategoryCode is the other one. Any label on the variable
  // turns this short form off, even when useLabels is false.
  if (variable->CategoryCount == 2 && !variable->HasCategoryLabels())
  {
    static const char* const positive[] = {"1", "True", "T"};
    static const char* const negative[] = {"0", "False", "F"};
    char mine[CategoryTextLength + 1];
    char other[CategoryTextLength + 1];
    variable->GetCategoryText(input->CategoryCode, mine, sizeof(mine), false, false);
    variable->GetCategoryText(1 - input->CategoryCode, other, sizeof(other), false, false);
    // Only the positive side loses its braces: for a variable Smoker with categories "1" and "0",
    // the inputs are named "Smoker" and "Smoker{0}". The words need not come from the same pair,
    // so "T" with "0" also qualifies.
    if (IsOneOf(mine, positive, 3) && IsOneOf(other, negative, 3))
    {
      CopyStringBounded(out, name, size);
      return;
    }
  }
  // The category text is cut to 99 characters here, against 149 in GetNameWithCategory.
  char category[100];
  variable->GetCategoryText(input->CategoryCode, category, sizeof(category), useLabels,
                            asIdentifier);
  snprintf(out, size, "%s{%s}", name, category);
}

// ---- Report order and comparators

int CompareCategoryTexts(const char* a, const char* b)
{
  // No project is at hand, so '.' is the decimal character; the sort comparators below use the
  // project's own.
  return CompareCategoryTextsWith(a ? a : "", b ? b : "", '.');
}

int CompareCategoryIndexes(const void* a, const void* b, void* context, void*)
{
  const CategorySortContext* sort = static_cast<const CategorySortContext*>(context);
  char textA[CategoryTextLength + 1];
  char textB[CategoryTextLength + 1];
  sort->Variable->GetCategoryText(*static_cast<const int*>(a), textA, sizeof(textA),
                                  sort->UseLabels, false);
  sort->Variable->GetCategoryText(*static_cast<const int*>(b), textB, sizeof(textB),
                                  sort->UseLabels, false);
  return CompareCategoryTextsWith(textA, textB, DecimalOf(sort->Project));
}

int CompareCategoryEntries(const void* a, const void* b, void* context, void*)
{
  const CategorySortContext* sort = static_cast<const CategorySortContext*>(context);
  const CategoryEntry* x = static_cast<const CategoryEntry*>(a);
  const CategoryEntry* y = static_cast<const CategoryEntry*>(b);
  if (sort->Variable->IsCategorical)
  {
    char textA[CategoryTextLength + 1];
    char textB[CategoryTextLength + 1];
    // With UseLabels the label texts are compared, so the order follows what the reader sees.
    sort->Variable->GetEntryText(x, textA, sizeof(textA), sort->UseLabels, false);
    sort->Variable->GetEntryText(y, textB, sizeof(textB), sort->UseLabels, false);
    return CompareCategoryTextsWith(textA, textB, DecimalOf(sort->Project));
  }
  // Numeric categories compare by their stored values, without the rounding that a formatted text
  // would bring.
  return x->Value < y->Value ? -1 : (x->Value > y->Value ? 1 : 0);
}

int CompareCategoryEntryNames(const void* a, const void* b, void*, void*)
{
  const CategoryEntry* x = static_cast<const CategoryEntry*>(a);
  const CategoryEntry* y = static_cast<const CategoryEntry*>(b);
  // This is plain text order even for numbers, so "10" sorts before "9", unlike the report order.
  // A missing name counts as empty and sorts first.
  return strcasecmp(x->Name ? x->Name : "", y->Name ? y->Name : "");
}

int CompareVariablesByImportance(const void* a, const void* b, void*, void*)
{
  double x = static_cast<const VarClass*>(a)->Importance;
  double y = static_cast<const VarClass*>(b)->Importance;
  // The signs are reversed to put the largest importance first.
  return x > y ? -1 : (x < y ? 1 : 0);
}
