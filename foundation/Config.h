// System settings and the program's registry values.
//
// Settings that outlive a project (default model type, worker threads, their
// priority, window placements, chart export choices) are values of the
// program's key "KAVEX". They are read from the current user's settings file
// and, when missing there, from the machine's; they are always written to the
// user's file (platform/SettingsStore.h). The value functions below keep the
// registry's names and results (1 success, 0 failure) so every writer of such
// a setting uses the same calls.
#pragma once

#include "foundation/WindowPlacement.h"
#include "platform/SettingsStore.h"

// The program's key, a section of the settings files.
extern const char* const ProgramSettingsKey;

// The system settings object; GlobalConfig is the one instance.
class Config
{
public:
  // The defaults: model type 1, MaxThreads -1, ExecutionPriority -1.
  constexpr Config() : modified(false), DefModelType(1), MaxThreads(-1), ExecutionPriority(-1) {}

  // Reads every row of ConfigSettingsTable; a value found in neither file
  // keeps its setting. Then clears the modified flag, and when MaxThreads is
  // 0 or less makes it the processor count and sets the flag.
  void Load();

  // Writes every row to the user's file and clears the modified flag.
  void Save();

  // The priority of worker threads: 0 normal, -1 below normal, -2 lowest.
  int GetExecutionPriority() const { return ExecutionPriority; }

  bool modified;         // a setting changed since the last load or save
  int DefModelType;      // model type code given to new projects (1 single tree)
  int MaxThreads;        // worker threads for parallel work; <= 0: the processor count
  int ExecutionPriority; // worker thread priority: 0 normal, -1 below normal, -2 lowest
};

extern Config GlobalConfig;

// Kinds of stored setting.
enum ConfigSettingType
{
  CONFIG_END = 0,     // ends the table
  CONFIG_INTEGER = 1, // 32-bit integer, a number value
  CONFIG_BINARY8 = 2, // 8 bytes, stored as 16 hexadecimal digits
  CONFIG_TEXT = 3,    // text in a buffer of `size` bytes
  CONFIG_FLAG = 4     // bool, stored as the number 0 or 1 (read: non-zero is true)
};

// One row of the settings table.
struct ConfigSetting
{
  const char* name;              // value name
  int type;                      // a ConfigSettingType
  void* (*field)(Config& config); // the setting inside a Config object
  int size;                      // size of the setting in bytes
};

// The stored settings, ended by a row of type CONFIG_END.
extern const ConfigSetting ConfigSettingsTable[];

// Reads a text value of the program's key from the file of `hive`
// (SETTINGS_USER or SETTINGS_SYSTEM) into
// buffer, with room for size - 1 characters, and ends it with a NUL. A missing
// value, or one longer than that, gives "" and 0. A size of 0 or less is
// refused (nothing is written).
int ReadRegistryText(int hive, const char* name, char* buffer, int size);

// ReadRegistryText from the user's file, else from the machine's.
int ReadRegistryString(const char* name, char* buffer, int size);

// Reads a number value from the user's file, else from the machine's. A text
// that is not a 32-bit number counts as missing.
int ReadRegistryDword(const char* name, int* value);

// Reads an 8-byte value from the user's file, else from the machine's.
int ReadRegistryBinary8(const char* name, void* value);

// Write to the program's key in the user's file; the key is not created
// (CreateProgramRegistryKey does that at start-up).
int WriteRegistryString(const char* name, const char* text);
int WriteRegistryDword(const char* name, int value);
int WriteRegistryBinary8(const char* name, const void* value);

// Deletes a value of the program's key in the user's file.
int DeleteRegistryValue(const char* name);

// Creates the program's key in the user's file when missing and, when its
// value "Path" cannot be read there, sets it to the program folder. 1 on
// success.
int CreateProgramRegistryKey(const char* programFolder);

// The number of processors, at least 1.
int GetProcessorCount();

// The most worker threads a run uses; MaxThreads is kept within 1 to this.
const int MostWorkerThreads = 16;
