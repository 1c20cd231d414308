// The project settings table: one row per setting of the project and of
// every model type (ModelSettings.def), with its type, default, bounds and
// project-file tag. The constructor of ProjectClass applies the defaults
// from it; the project-file reader and writer and the command language find
// settings in it by tag or by name.
#pragma once

#include <string>

class ProjectClass;

// Kind of a setting's field.
enum SettingType
{
  SETTING_INT = 1,       // int
  SETTING_DOUBLE = 2,    // double
  SETTING_FLAG = 3,      // unsigned char holding 0 or 1
  SETTING_CHAR = 4,      // char; the project file stores it as an integer
  SETTING_TEXT = 5,      // char[TextSize], NUL-terminated
  SETTING_HEAP_TEXT = 6  // owned char* from malloc; null reads as an empty text
};

// One setting.
struct SettingRow
{
  const char* Name;                        // field name, also the command-language name
  SettingType Type;                        // kind of the field
  void* (*Field)(ProjectClass* project);   // address of the field in a project
  int TextSize;                            // bytes of a SETTING_TEXT field, else 0
  double Default;                          // default of a number, flag or character
  const char* DefaultText;                 // default of a text, else null
  double Low;                              // smallest accepted value (numbers)
  double High;                             // largest accepted value (numbers)
  int Tag;                                 // project-file tag, 0 when not stored
  const char* Meaning;                     // what the setting means
};

// Every setting, in the order of ModelSettings.def.
extern const SettingRow ModelSettingsTable[];
extern const int ModelSettingsCount;

// The tag that carries two settings: the latent-class count is written
// first, the PNN/GRNN minimum-sigma flag later; readers take the first.
const int SharedSettingTag = 605;

// The row named `name` (exact case, then without regard to case); null when
// there is none.
const SettingRow* FindSettingByName(const char* name);

// The first row stored under `tag` in table order; null when none. For the
// shared tag 605 this is the latent-class count.
const SettingRow* FindSettingByTag(int tag);

// Sets every heap-text field null without freeing anything (for a project
// under construction, whose fields hold no value yet).
void NullSettingTexts(ProjectClass* project);

// Sets every setting of the table to its default. Heap texts are replaced
// by fresh copies of their defaults (the old text is freed when not null);
// when memory runs out a heap text keeps its old value.
void ApplySettingDefaults(ProjectClass* project);

// Frees the heap texts of the table and sets them null.
void FreeSettingTexts(ProjectClass* project);

// Stores a number into a number setting's field as it is, without the
// table's bounds (a project file keeps the value the user saved); a flag
// becomes 1 for any non-zero value.
void StoreSettingNumber(ProjectClass* project, const SettingRow* row, double value);

// Reads a number, flag or character setting as a double.
double GetSettingNumber(ProjectClass* project, const SettingRow* row);

// Stores a number into a number, flag or character setting. Returns false
// (and changes nothing) when the value lies outside the row's bounds, is not
// whole for an integer, flag or character, or the row holds a text.
bool SetSettingNumber(ProjectClass* project, const SettingRow* row, double value);

// Stores a text into a text setting, cut to the field's size for SETTING_TEXT.
// Returns false for a number row or a failed allocation.
bool SetSettingText(ProjectClass* project, const SettingRow* row, const char* text);

// The first number setting whose value lies outside its row's bounds (a
// project file keeps any value, so a damaged or hand-made file can hold
// one), with the line that names it and its allowed values in *message
// ("The setting BoostValidationPercent is 100; it must be from 1 to 99.");
// null when every value is within bounds.
const SettingRow* FindSettingOutOfBounds(ProjectClass* project, std::string* message);

// The text of a text setting ("" for a null heap text); null for a number row.
const char* GetSettingText(ProjectClass* project, const SettingRow* row);
