// Settings files.
//
// Settings that outlive a project are kept in INI-style text files: the
// user's own file, $XDG_CONFIG_HOME/kavex/settings.ini (by default
// ~/.config/kavex/settings.ini), and the machine-wide file
// /etc/xdg/kavex/settings.ini. A key (such as "KAVEX") is a section
// "[KAVEX]"; its values are lines "Name=Value". Names and sections compare
// without regard to case, the way registry names do.
//
// Reads look in one file; the caller decides the order (user first, then the
// machine). Writes always go to the user's file, which is saved whole to a
// temporary file in the same folder and renamed over the old one, so a failed
// write leaves the old file as it was. Comments (lines starting with ";" or
// "#") and values the program does not know are kept when it writes.
//
// Value text is stored with the escapes \\, \n, \r and \t; a blank at the
// start or end of a value is written as \s, so every text reads back exactly.
#pragma once

#include <string>

// Which settings file.
enum SettingsScope
{
  SETTINGS_USER = 1,   // the current user's file; every write goes here
  SETTINGS_SYSTEM = 2  // the machine-wide file; read only
};

// Replaces the paths of the two files (tests, portable set-ups). A null or
// empty path restores that file's usual location.
void SetSettingsFilePaths(const char* userFile, const char* systemFile);

// The path of the file of the scope.
std::string GetSettingsFilePath(int scope);

// Reads value `name` of `section` from the scope's file. Returns 1 and the
// text when found, else 0 and an empty text (no file, no section, no value).
int ReadSettingsValue(int scope, const char* section, const char* name, std::string* value);

// 1 when the scope's file holds the section (even an empty one), else 0.
int SettingsSectionExists(int scope, const char* section);

// Makes sure the user's file exists and holds the section, creating the
// folder, the file and the section as needed. 1 on success, 0 on failure.
int CreateSettingsSection(const char* section);

// Sets value `name` of an existing section of the user's file (the section is
// not created). 1 on success; 0 when the section is missing or the file could
// not be saved.
int WriteSettingsValue(const char* section, const char* name, const char* value);

// Removes value `name` from the section of the user's file. 1 when it was
// removed, 0 when it was not there or the file could not be saved.
int DeleteSettingsValue(const char* section, const char* name);
