// The engine's settings, its installation folder and the run-time include
// search path.
#include "xfm/library/XfmEngineSettings.h"

#include "platform/SettingsStore.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

const char* const XfmSettingsSection = "RJN\\QOR";
const char* const XfmDefaultInstallFolder = "/usr/share/kavex/qor/";

namespace
{
// Works on its own copy, taken by value, so the caller's string is unchanged.
std::string WithSlashes(std::string path)
{
  for (char& c : path)
    if (c == '\\')
      c = '/';
  return path;
}
} // namespace

void XfmEnsureSettingsKey()
{
  CreateSettingsSection(XfmSettingsSection);
}

bool XfmGetSettingText(const char* name, std::string& out)
{
  // The system file is read only when the user's file has no such value; an empty value in the
  // user's file still counts as found.
  if (ReadSettingsValue(SETTINGS_USER, XfmSettingsSection, name, &out) ||
      ReadSettingsValue(SETTINGS_SYSTEM, XfmSettingsSection, name, &out))
  {
    if (out.size() > XfmSettingTextLimit)
      out.resize(XfmSettingTextLimit);
    return true;
  }
  out.clear();
  return false;
}

bool XfmGetSettingNumber(const char* name, int32_t* out)
{
  *out = 0;
  std::string text;
  if (!XfmGetSettingText(name, text) || text.empty())
    return false;
  char* end = nullptr;
  // strtoll reports overflow through errno, so an old error must be cleared first.
  errno = 0;
  // Base 0 lets the prefix choose: "10" gives 10 and "0x10" gives 16. Blanks after the number are
  // allowed, but other trailing text is refused.
  long long value = strtoll(text.c_str(), &end, 0);
  while (*end == ' ' || *end == '\t')
    end++;
  // A number stored as an unsigned 32-bit value reads back as its bit pattern.
  if (errno != 0 || *end != 0 || value < INT32_MIN || value > (long long)UINT32_MAX)
    return false;
  *out = (int32_t)(uint32_t)value;
  return true;
}

std::string XfmInstallPath(const char* relative)
{
  std::string rest = WithSlashes(relative ? relative : "");
  // A ':' anywhere in the name, not just after a first letter, makes it count as a complete path.
  if (rest.find(':') != std::string::npos || (!rest.empty() && rest[0] == '/'))
    return rest;
  std::string folder;
  // An empty setting also falls back to the default, so folder has a last character to look at
  // below.
  if (!XfmGetSettingText("path", folder) || folder.empty())
    folder = XfmDefaultInstallFolder;
  folder = WithSlashes(folder);
  if (folder.back() != '/')
    folder += '/';
  size_t skip = rest.find_first_not_of('/');
  return folder + (skip == std::string::npos ? std::string() : rest.substr(skip));
}

std::string XfmRunTimeIncludePath()
{
  std::string list;
  for (const char* variable : {"QOXPATH", "QORPATH", "PATH"})
  {
    const char* value = getenv(variable);
    if (value && *value)
    {
      // The first variable with a value is used alone; the lists are not merged.
      list = value;
      break;
    }
  }
  // "/a:/b" becomes "/a;/b;" with the install folder's entry after it, which is therefore searched
  // last.
  for (char& c : list)
    if (c == ':')
      c = ';';
  if (!list.empty())
    list += ';';
  return list + XfmInstallPath("Include\\");
}
