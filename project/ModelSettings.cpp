/*
 * Expands the setting rows into one constant table and does every lookup, default, load, store and
 * check by walking it or working on one row. A row holds no value, only a function that returns
 * the address of its field in a given project; the code here casts that address by the row's Type.
 * Numbers are written by StoreSettingNumber, directly or after the checks of SetSettingNumber, and
 * texts by SetSettingText. The project owns its heap texts, so NullSettingTexts must run on raw
 * fields before the first ApplySettingDefaults, which frees whatever those pointers hold.
 */
#include "project/ModelSettings.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <type_traits>

#include "project/ProjectClass.h"

// The XFM program of a new project.
extern const char DefaultXfmProgramText[];
// A const array at namespace scope is private to its source file unless an earlier declaration
// says extern, so the declaration above must stay for other files to name this text.
const char DefaultXfmProgramText[] =
    "/* Insert global variable definitions here */\r\n\r\n"
    "/* ---- Main XFM program ---- */\r\n"
    "int main()\r\n{\r\n"
    "\t/* Insert your program code here */\r\n\r\n"
    "\treturn(1);\t/* Return(1) to keep the record.  Return(0) to exclude the record. */\r\n"
    "}\r\n";

// Bounds equal to these ends count as open in FindSettingOutOfBounds. DMIN is -DBL_MAX because
// DBL_MIN is the smallest positive normal double, not the most negative one.
#define IMIN INT_MIN
#define IMAX INT_MAX
#define DMIN (-DBL_MAX)
#define DMAX DBL_MAX
#define KX_DEFAULT_XFM_PROGRAM DefaultXfmProgramText

// Each row checks at compile time that its field has the type of its form.
#define KX_FIELD(name, type)                                                                   \
  [](ProjectClass* p) -> void* {                                                               \
    static_assert(std::is_same<decltype(p->name), type>::value, #name " has the wrong type"); \
    return &p->name;                                                                           \
  }

#define KX_INT(name, def, lo, hi, tag, text) \
  {#name, SETTING_INT, KX_FIELD(name, int), 0, (double)(def), nullptr, (double)(lo), (double)(hi), tag, text},
#define KX_DOUBLE(name, def, lo, hi, tag, text) \
  {#name, SETTING_DOUBLE, KX_FIELD(name, double), 0, (def), nullptr, (lo), (hi), tag, text},
// The bounds 0 to 1 together with the whole-number test in SetSettingNumber leave just 0 and 1 as
// accepted values.
#define KX_FLAG(name, def, tag, text) \
  {#name, SETTING_FLAG, KX_FIELD(name, unsigned char), 0, (double)(def), nullptr, 0.0, 1.0, tag, text},
// From 1 to 127 a value fits a char whether the platform's char is signed or not, and the NUL
// character is refused.
#define KX_CHAR(name, def, tag, text) \
  {#name, SETTING_CHAR, KX_FIELD(name, char), 0, (double)(def), nullptr, 1.0, 127.0, tag, text},
// The size is part of the type that KX_FIELD compares, so TextSize cannot drift from the real
// array length, on which SetSettingText relies when it cuts a text.
#define KX_TEXT(name, size, def, tag, text)                                                      \
  {#name, SETTING_TEXT, KX_FIELD(name, char[size]), size, 0.0, def, 0.0, 0.0, tag, text},
#define KX_HEAPTEXT(name, def, tag, text) \
  {#name, SETTING_HEAP_TEXT, KX_FIELD(name, char*), 0, 0.0, def, 0.0, 0.0, tag, text},

const SettingRow ModelSettingsTable[] = {
#include "project/ModelSettings.def"
};

// The header declares the table without a length, so sizeof works only here, after the
// initialiser; other files need this count.
const int ModelSettingsCount = sizeof(ModelSettingsTable) / sizeof(ModelSettingsTable[0]);

const SettingRow* FindSettingByName(const char* name)
{
  if (!name)
    return nullptr;
  // The exact pass covers the whole table before case is ignored, so a row differing only in case
  // cannot hide an exact match further down.
  for (int i = 0; i < ModelSettingsCount; i++)
    if (strcmp(ModelSettingsTable[i].Name, name) == 0)
      return &ModelSettingsTable[i];
  for (int i = 0; i < ModelSettingsCount; i++)
    if (strcasecmp(ModelSettingsTable[i].Name, name) == 0)
      return &ModelSettingsTable[i];
  return nullptr;
}

const SettingRow* FindSettingByTag(int tag)
{
  // Tag 0 marks a setting that is not stored; without this test a search for 0 would return the
  // first such row.
  if (tag <= 0)
    return nullptr;
  for (int i = 0; i < ModelSettingsCount; i++)
    if (ModelSettingsTable[i].Tag == tag)
      return &ModelSettingsTable[i];
  return nullptr;
}

namespace
{

// A malloc copy of the text; null when memory runs out.
char* CopyText(const char* text)
{
  size_t length = strlen(text ? text : "");
  char* copy = static_cast<char*>(malloc(length + 1));
  if (copy)
    memcpy(copy, text ? text : "", length + 1);
  return copy;
}

} // namespace

void ApplySettingDefaults(ProjectClass* project)
{
  for (int i = 0; i < ModelSettingsCount; i++)
  {
    const SettingRow* row = &ModelSettingsTable[i];
    if (row->Type == SETTING_TEXT || row->Type == SETTING_HEAP_TEXT)
      SetSettingText(project, row, row->DefaultText);
    else
      StoreSettingNumber(project, row, row->Default);
  }
}

// On a project whose texts are already set this would lose the pointers without freeing them;
// FreeSettingTexts is the call for that case.
void NullSettingTexts(ProjectClass* project)
{
  for (int i = 0; i < ModelSettingsCount; i++)
    if (ModelSettingsTable[i].Type == SETTING_HEAP_TEXT)
      *static_cast<char**>(ModelSettingsTable[i].Field(project)) = nullptr;
}

void FreeSettingTexts(ProjectClass* project)
{
  for (int i = 0; i < ModelSettingsCount; i++)
  {
    const SettingRow* row = &ModelSettingsTable[i];
    if (row->Type != SETTING_HEAP_TEXT)
      continue;
    char** field = static_cast<char**>(row->Field(project));
    // Freeing null does nothing, so with the field reset a second call, or a later SetSettingText,
    // cannot free the same block twice.
    free(*field);
    *field = nullptr;
  }
}

void StoreSettingNumber(ProjectClass* project, const SettingRow* row, double value)
{
  void* field = row->Field(project);
  // Whole-number fields take the value clamped to their range, so no value
  // read from a file converts out of range.
  double whole = std::isnan(value) ? 0.0 : value;
  // Converting a double outside the int range is undefined in C++, hence the clamp before the
  // casts below. In an int field 3e9 becomes 2147483647, 2.7 becomes 2 as the cast drops the
  // fraction, and NaN becomes 0.
  whole = whole < INT_MIN ? INT_MIN : whole > INT_MAX ? INT_MAX : whole;
  switch (row->Type)
  {
  case SETTING_INT:
    *static_cast<int*>(field) = (int)whole;
    break;
  case SETTING_DOUBLE:
    *static_cast<double*>(field) = value;
    break;
  // Tests the raw value, not the clamped one: 0.5 gives 1, and so does NaN, which compares unequal
  // to 0.
  case SETTING_FLAG:
    *static_cast<unsigned char*>(field) = value != 0.0;
    break;
  case SETTING_CHAR:
    *static_cast<char*>(field) = (char)(int)whole;
    break;
  default:
    break;
  }
}

double GetSettingNumber(ProjectClass* project, const SettingRow* row)
{
  void* field = row->Field(project);
  switch (row->Type)
  {
  case SETTING_INT:
    return *static_cast<int*>(field);
  case SETTING_DOUBLE:
    return *static_cast<double*>(field);
  case SETTING_FLAG:
    return *static_cast<unsigned char*>(field);
  case SETTING_CHAR:
    return *static_cast<char*>(field);
  // A text row reads as 0, which looks like a real value, so a caller has to check Type first.
  default:
    return 0.0;
  }
}

bool SetSettingNumber(ProjectClass* project, const SettingRow* row, double value)
{
  if (row->Type == SETTING_TEXT || row->Type == SETTING_HEAP_TEXT)
    return false;
  // NaN needs its own test because both comparisons with it are false and would let it through.
  if (std::isnan(value) || value < row->Low || value > row->High)
    return false;
  if (row->Type != SETTING_DOUBLE && value != std::floor(value))
    return false;
  StoreSettingNumber(project, row, value);
  return true;
}

namespace
{
// The shortest text that reads back as x: the bounds as the table writes
// them (0.05, not 0.050000000000000003), a value just past one told apart.
std::string ShortestText(double x)
{
  char text[32];
  // Without a format argument to_chars gives the shortest digits that round-trip. It writes no
  // NUL, so the string is built from the end pointer; 32 bytes hold the longest such double, 24
  // characters.
  const std::to_chars_result end = std::to_chars(text, text + sizeof(text), x);
  return std::string(text, end.ptr);
}
} // namespace

const SettingRow* FindSettingOutOfBounds(ProjectClass* project, std::string* message)
{
  for (int i = 0; i < ModelSettingsCount; i++)
  {
    const SettingRow* row = &ModelSettingsTable[i];
    if (row->Type != SETTING_INT && row->Type != SETTING_DOUBLE)
      continue;
    double value = GetSettingNumber(project, row);
    // Written as a test for acceptance so that NaN, which fails both comparisons, goes on to be
    // reported.
    if (value >= row->Low && value <= row->High)
      continue;
    // A bound that is the type's own end is no bound a user is told of.
    const bool low = row->Type == SETTING_INT ? row->Low > INT_MIN : row->Low > -DBL_MAX;
    // For an int row with Low 1 and High INT_MAX, low is true and high false, so a value of 0 gets
    // the "at least 1" wording.
    const bool high = row->Type == SETTING_INT ? row->High < INT_MAX : row->High < DBL_MAX;
    const std::string name = row->Name, is = ShortestText(value);
    if (low && high)
      *message = "The setting " + name + " is " + is + "; it must be from " + ShortestText(row->Low) +
                 " to " + ShortestText(row->High) + ".";
    else if (low)
      *message =
          "The setting " + name + " is " + is + "; it must be at least " + ShortestText(row->Low) + ".";
    else
      *message =
          "The setting " + name + " is " + is + "; it must be at most " + ShortestText(row->High) + ".";
    // Stops at the first offending row in table order; when none offends, *message is left
    // untouched.
    return row;
  }
  return nullptr;
}

bool SetSettingText(ProjectClass* project, const SettingRow* row, const char* text)
{
  if (!text)
    text = "";
  void* field = row->Field(project);
  if (row->Type == SETTING_TEXT)
  {
    // At most TextSize - 1 characters and the NUL are written: a field of 4 bytes given "abcdef"
    // holds "abc". The cut is not reported, the result is still true.
    snprintf(static_cast<char*>(field), row->TextSize, "%s", text);
    return true;
  }
  if (row->Type == SETTING_HEAP_TEXT)
  {
    // The copy is made before the old text is freed, so text may point into the old value, and a
    // failed allocation leaves the setting as it was.
    char* copy = CopyText(text);
    if (!copy)
      return false;
    char** heapField = static_cast<char**>(field);
    free(*heapField);
    *heapField = copy;
    return true;
  }
  return false;
}

// The pointer leads into the project's own storage; for a heap text it is valid only until the
// next SetSettingText or FreeSettingTexts on that field.
const char* GetSettingText(ProjectClass* project, const SettingRow* row)
{
  void* field = row->Field(project);
  if (row->Type == SETTING_TEXT)
    return static_cast<const char*>(field);
  if (row->Type == SETTING_HEAP_TEXT)
  {
    const char* text = *static_cast<char**>(field);
    return text ? text : "";
  }
  return nullptr;
}
