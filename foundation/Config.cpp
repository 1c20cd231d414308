/*
 * Moves program settings between a Config object and the text values of one section in the
 * settings files. Load and Save walk the same table, where each row pairs a value name with a kind
 * and a function that finds the field, so a further setting of a known kind needs only a row.
 * Reading tries the user's file before the machine's and parses the text; writing formats the
 * value and hands it to the store. A value that is absent or does not parse leaves its field
 * alone.
 */
#include "foundation/Config.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>


const char* const ProgramSettingsKey = "KAVEX";

Config GlobalConfig;

// The loops stop at the CONFIG_END row before touching its null members, so that row must stay
// last. The size column matters to CONFIG_TEXT rows alone.
const ConfigSetting ConfigSettingsTable[] = {
  {"DefModelType", CONFIG_INTEGER, [](Config& c) -> void* { return &c.DefModelType; }, sizeof(int)},
  {"MaxThreads", CONFIG_INTEGER, [](Config& c) -> void* { return &c.MaxThreads; }, sizeof(int)},
  {"ExecutionPriority", CONFIG_INTEGER, [](Config& c) -> void* { return &c.ExecutionPriority; }, sizeof(int)},
  {nullptr, CONFIG_END, nullptr, 0}};

namespace
{
// A number value as the registry keeps it: 32 bits, written signed; an
// unsigned number up to 4294967295 wraps the way a double word does.
bool ParseDword(const std::string& text, int* value)
{
  if (text.empty())
    return false;
  // strtoll reports overflow through errno but does not clear it on success, so an older error
  // would make a good number look bad.
  errno = 0;
  char* end = nullptr;
  long long number = std::strtoll(text.c_str(), &end, 10);
  // The whole text must be used: "12x" is refused. "4294967295" passes and is stored as -1, while
  // "4294967296" and "-2147483649" are out of range.
  if (errno != 0 || end == text.c_str() || *end != '\0' || number < INT32_MIN ||
      number > static_cast<long long>(UINT32_MAX))
    return false;
  *value = static_cast<int>(static_cast<uint32_t>(number));
  return true;
}

// Takes exactly 16 hexadecimal digits in either case, the first pair giving byte 0. A bad digit
// may leave bytes partly filled, so callers pass a local array and copy it after success.
bool ParseBinary8(const std::string& text, unsigned char* bytes)
{
  if (text.size() != 16)
    return false;
  for (int i = 0; i < 8; ++i)
  {
    unsigned int byte = 0;
    for (int k = 0; k < 2; ++k)
    {
      char c = text[static_cast<size_t>(2 * i + k)];
      int digit = (c >= '0' && c <= '9') ? c - '0'
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                           : -1;
      if (digit < 0)
        return false;
      // The high digit comes first: "2F" gives 2, then 2 * 16 + 15 = 47.
      byte = byte * 16 + static_cast<unsigned int>(digit);
    }
    bytes[i] = static_cast<unsigned char>(byte);
  }
  return true;
}
} // namespace

void Config::Load()
{
  for (const ConfigSetting* row = ConfigSettingsTable; row->type != CONFIG_END; ++row)
  {
    void* field = row->field(*this);
    int number = 0;
    switch (row->type)
    {
    case CONFIG_INTEGER:
      if (ReadRegistryDword(row->name, &number))
        *static_cast<int*>(field) = number;
      break;
    case CONFIG_BINARY8:
      ReadRegistryBinary8(row->name, field);
      break;
    case CONFIG_TEXT:
    {
      // Read into a copy so a missing value keeps the setting.
      std::string text(static_cast<size_t>(row->size), '\0');
      if (ReadRegistryString(row->name, &text[0], row->size))
        std::memcpy(field, text.data(), static_cast<size_t>(row->size));
      break;
    }
    case CONFIG_FLAG:
      if (ReadRegistryDword(row->name, &number))
        *static_cast<bool*>(field) = number != 0;
      break;
    }
  }
  // Cleared before the thread check, so that a processor count filled in below still marks the
  // settings as changed.
  modified = false;
  if (MaxThreads <= 0)
  {
    MaxThreads = GetProcessorCount();
    modified = true;
  }
  // At most 16 worker threads run, whatever the file or the processor count
  // says; a stored larger value stays in the file as it is.
  if (MaxThreads > MostWorkerThreads)
    MaxThreads = MostWorkerThreads;
}

void Config::Save()
{
  for (const ConfigSetting* row = ConfigSettingsTable; row->type != CONFIG_END; ++row)
  {
    void* field = row->field(*this);
    switch (row->type)
    {
    case CONFIG_INTEGER:
      WriteRegistryDword(row->name, *static_cast<int*>(field));
      break;
    case CONFIG_BINARY8:
      WriteRegistryBinary8(row->name, field);
      break;
    case CONFIG_TEXT:
    {
      // The buffer need not hold a NUL; never read past its size.
      const char* text = static_cast<const char*>(field);
      std::string value(text, strnlen(text, static_cast<size_t>(row->size)));
      WriteRegistryString(row->name, value.c_str());
      break;
    }
    case CONFIG_FLAG:
      WriteRegistryDword(row->name, *static_cast<bool*>(field) ? 1 : 0);
      break;
    }
  }
  modified = false;
}

int ReadRegistryText(int hive, const char* name, char* buffer, int size)
{
  if (buffer == nullptr || size <= 0)
    return 0;
  // Emptied first, so each later failure leaves "" in the buffer.
  buffer[0] = '\0';
  std::string text;
  if (!ReadSettingsValue(hive, ProgramSettingsKey, name, &text))
    return 0;
  // One byte is kept for the NUL: a size of 200 takes at most 199 characters. Longer text is
  // refused, not cut.
  if (text.size() > static_cast<size_t>(size - 1))
    return 0;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

// Text too long for the buffer counts as a failure in the user's file too, so the machine's value
// is then tried.
int ReadRegistryString(const char* name, char* buffer, int size)
{
  return ReadRegistryText(SETTINGS_USER, name, buffer, size) ||
         ReadRegistryText(SETTINGS_SYSTEM, name, buffer, size);
}

// A user value that is present but not a number also falls through to the machine's file. On
// failure *value keeps what the caller put there.
int ReadRegistryDword(const char* name, int* value)
{
  std::string text;
  int number = 0;
  if ((ReadSettingsValue(SETTINGS_USER, ProgramSettingsKey, name, &text) && ParseDword(text, &number)) ||
      (ReadSettingsValue(SETTINGS_SYSTEM, ProgramSettingsKey, name, &text) && ParseDword(text, &number)))
  {
    *value = number;
    return 1;
  }
  return 0;
}

int ReadRegistryBinary8(const char* name, void* value)
{
  std::string text;
  unsigned char bytes[8];
  if ((ReadSettingsValue(SETTINGS_USER, ProgramSettingsKey, name, &text) && ParseBinary8(text, bytes)) ||
      (ReadSettingsValue(SETTINGS_SYSTEM, ProgramSettingsKey, name, &text) && ParseBinary8(text, bytes)))
  {
    // Copied only after a full parse, so a failed read leaves the caller's 8 bytes unchanged.
    std::memcpy(value, bytes, 8);
    return 1;
  }
  return 0;
}

int WriteRegistryString(const char* name, const char* text)
{
  return WriteSettingsValue(ProgramSettingsKey, name, text);
}

int WriteRegistryDword(const char* name, int value)
{
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return WriteSettingsValue(ProgramSettingsKey, name, text);
}

int WriteRegistryBinary8(const char* name, const void* value)
{
  const unsigned char* bytes = static_cast<const unsigned char*>(value);
  // Sixteen digits and a NUL. Each snprintf also writes a NUL, which the next pair overwrites; the
  // last one lands in text[16].
  char text[17];
  for (int i = 0; i < 8; ++i)
    std::snprintf(text + 2 * i, 3, "%02X", bytes[i]);
  return WriteSettingsValue(ProgramSettingsKey, name, text);
}

int DeleteRegistryValue(const char* name) { return DeleteSettingsValue(ProgramSettingsKey, name); }

int CreateProgramRegistryKey(const char* programFolder)
{
  if (!CreateSettingsSection(ProgramSettingsKey))
    return 0;
  char path[200];
  // The buffer serves only to test whether the user's file has a readable "Path"; an existing
  // value, even an empty one, is kept.
  if (ReadRegistryText(SETTINGS_USER, "Path", path, sizeof path))
    return 1;
  return WriteRegistryString("Path", programFolder != nullptr ? programFolder : "");
}

int GetProcessorCount()
{
  unsigned int count = std::thread::hardware_concurrency();
  // The library may return 0 when it cannot tell the number, and callers need at least one thread.
  return count >= 1 ? static_cast<int>(count) : 1;
}

