#include "platform/SettingsStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
const char* const SystemSettingsFile = "/etc/xdg/kavex/settings.ini";

// Paths set by SetSettingsFilePaths, and the lock that serialises every
// read-modify-write of the user's file within this process.
struct SettingsPaths
{
  std::mutex lock;         // guards the two paths and every write of the user's file
  std::string userFile;    // replacement of the user's file; empty: the usual one
  std::string systemFile;  // replacement of the machine file; empty: the usual one
};

SettingsPaths& Paths()
{
  static SettingsPaths paths;
  return paths;
}

std::string DefaultUserSettingsFile()
{
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/')
    return std::string(config) + "/kavex/settings.ini";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0')
  {
    struct passwd* entry = getpwuid(getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] == '\0')
    return std::string();
  return std::string(home) + "/.config/kavex/settings.ini";
}

std::string Trim(const std::string& text)
{
  size_t first = 0;
  size_t last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t'))
    ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t'))
    --last;
  return text.substr(first, last - first);
}

bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

std::string EscapeValue(const char* text)
{
  std::string out;
  size_t length = std::strlen(text);
  for (size_t i = 0; i < length; ++i)
  {
    char c = text[i];
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c == ' ' && (i == 0 || i + 1 == length))
      out += "\\s";
    else
      out += c;
  }
  return out;
}

std::string UnescapeValue(const std::string& text)
{
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
  {
    if (text[i] != '\\' || i + 1 == text.size())
    {
      out += text[i];
      continue;
    }
    char next = text[i + 1];
    switch (next)
    {
    case '\\': out += '\\'; break;
    case 'n': out += '\n'; break;
    case 'r': out += '\r'; break;
    case 't': out += '\t'; break;
    case 's': out += ' '; break;
    default: out += '\\'; out += next; break; // unknown escape: kept as written
    }
    ++i;
  }
  return out;
}

// Bytes a settings file may hold: far more than any settings need, and a
// bound on what a file put in its place makes every read take.
const long long SettingsFileLimit = 4LL * 1024 * 1024;

// Says once per file on standard error why it is ignored.
void NoteIgnoredFile(const std::string& path, const char* why)
{
  static std::mutex lock;
  static std::vector<std::string> noted;
  std::lock_guard<std::mutex> guard(lock);
  for (const std::string& seen : noted)
    if (seen == path)
      return;
  noted.push_back(path);
  std::fprintf(stderr, "The settings file %s and is ignored: %s\n", why, path.c_str());
}

// Reads the file's lines without their line ends. A missing file gives no
// lines and true; a file that exists but cannot be read gives false. Only a
// regular file of at most SettingsFileLimit bytes is read: a device such as
// /dev/zero would never end, and the open of a FIFO would wait for a writer
// (it is made without waiting); such a file is ignored, with a line on
// standard error, and the defaults hold.
bool LoadLines(const std::string& path, std::vector<std::string>* lines)
{
  lines->clear();
  if (path.empty())
    return false;
  int handle = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (handle < 0)
    return errno == ENOENT;
  struct stat status;
  if (fstat(handle, &status) != 0 || !S_ISREG(status.st_mode))
  {
    close(handle);
    NoteIgnoredFile(path, "is not a regular file");
    return false;
  }
  FILE* file = status.st_size <= SettingsFileLimit && fcntl(handle, F_SETFL, 0) == 0
                   ? fdopen(handle, "rb")
                   : nullptr;
  if (file == nullptr)
  {
    close(handle);
    if (status.st_size > SettingsFileLimit)
      NoteIgnoredFile(path, "is larger than 4 MB");
    return false;
  }
  std::string line;
  int c;
  long long read = 0;
  while ((c = std::fgetc(file)) != EOF && ++read <= SettingsFileLimit)
  {
    if (c == '\n')
    {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      lines->push_back(line);
      line.clear();
    }
    else
      line += static_cast<char>(c);
  }
  bool ok = !std::ferror(file) && read <= SettingsFileLimit;
  std::fclose(file);
  if (read > SettingsFileLimit)
  {
    // It grew past the bound while it was read.
    NoteIgnoredFile(path, "is larger than 4 MB");
    lines->clear();
    return false;
  }
  if (!line.empty())
    lines->push_back(line);
  return ok;
}

bool IsSectionHeader(const std::string& trimmed)
{
  return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

// Index of the section's header line, or -1.
int FindSection(const std::vector<std::string>& lines, const char* section)
{
  for (size_t i = 0; i < lines.size(); ++i)
  {
    std::string trimmed = Trim(lines[i]);
    if (IsSectionHeader(trimmed) && SameName(Trim(trimmed.substr(1, trimmed.size() - 2)), section))
      return static_cast<int>(i);
  }
  return -1;
}

// Index just past the last line of the section that starts at header.
int SectionEnd(const std::vector<std::string>& lines, int header)
{
  size_t i = static_cast<size_t>(header) + 1;
  while (i < lines.size() && !IsSectionHeader(Trim(lines[i])))
    ++i;
  return static_cast<int>(i);
}

// Index of the value line `name` in the section at header, or -1. The first
// line of that name counts.
int FindValue(const std::vector<std::string>& lines, int header, const char* name, std::string* text)
{
  int end = SectionEnd(lines, header);
  for (int i = header + 1; i < end; ++i)
  {
    const std::string& line = lines[static_cast<size_t>(i)];
    std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#')
      continue;
    size_t equals = line.find('=');
    if (equals == std::string::npos || !SameName(Trim(line.substr(0, equals)), name))
      continue;
    if (text != nullptr)
      *text = UnescapeValue(Trim(line.substr(equals + 1)));
    return i;
  }
  return -1;
}

bool ValidName(const char* name)
{
  if (name == nullptr || name[0] == '\0')
    return false;
  std::string trimmed = Trim(name);
  if (trimmed != name || trimmed[0] == '[' || trimmed[0] == ';' || trimmed[0] == '#')
    return false;
  return std::strpbrk(name, "=\r\n") == nullptr;
}

bool ValidSection(const char* section)
{
  if (section == nullptr || section[0] == '\0' || Trim(section) != section)
    return false;
  return std::strpbrk(section, "[]\r\n") == nullptr;
}

bool MakeFolders(const std::string& path)
{
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
  {
    std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
  }
  return true;
}

bool WriteAll(int fd, const std::string& data)
{
  size_t done = 0;
  while (done < data.size())
  {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Saves the lines to the file through a temporary file in the same folder;
// the old file is replaced only when everything was written.
bool SaveLines(const std::string& path, const std::vector<std::string>& lines)
{
  // Write through a symbolic link to the file it names, so a linked settings
  // file stays linked.
  std::string target = path;
  char resolved[4096];
  if (realpath(path.c_str(), resolved) != nullptr)
    target = resolved;

  std::string data;
  for (const std::string& line : lines)
  {
    data += line;
    data += '\n';
  }
  std::string temp = target + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0)
    return false;
  struct stat old;
  if (stat(target.c_str(), &old) == 0)
    fchmod(fd, old.st_mode & 07777);
  bool ok = WriteAll(fd, data) && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  if (ok && rename(name.data(), target.c_str()) == 0)
    return true;
  unlink(name.data());
  return false;
}
} // namespace

void SetSettingsFilePaths(const char* userFile, const char* systemFile)
{
  SettingsPaths& paths = Paths();
  std::lock_guard<std::mutex> guard(paths.lock);
  paths.userFile = userFile != nullptr ? userFile : "";
  paths.systemFile = systemFile != nullptr ? systemFile : "";
}

std::string GetSettingsFilePath(int scope)
{
  SettingsPaths& paths = Paths();
  std::lock_guard<std::mutex> guard(paths.lock);
  if (scope == SETTINGS_SYSTEM)
    return paths.systemFile.empty() ? std::string(SystemSettingsFile) : paths.systemFile;
  return paths.userFile.empty() ? DefaultUserSettingsFile() : paths.userFile;
}

int ReadSettingsValue(int scope, const char* section, const char* name, std::string* value)
{
  if (value != nullptr)
    value->clear();
  if (section == nullptr || name == nullptr)
    return 0;
  std::vector<std::string> lines;
  if (!LoadLines(GetSettingsFilePath(scope), &lines))
    return 0;
  int header = FindSection(lines, section);
  if (header < 0)
    return 0;
  std::string text;
  if (FindValue(lines, header, name, &text) < 0)
    return 0;
  if (value != nullptr)
    *value = text;
  return 1;
}

int SettingsSectionExists(int scope, const char* section)
{
  if (section == nullptr)
    return 0;
  std::vector<std::string> lines;
  if (!LoadLines(GetSettingsFilePath(scope), &lines))
    return 0;
  return FindSection(lines, section) >= 0 ? 1 : 0;
}

int CreateSettingsSection(const char* section)
{
  if (!ValidSection(section))
    return 0;
  std::string path = GetSettingsFilePath(SETTINGS_USER);
  std::lock_guard<std::mutex> guard(Paths().lock);
  std::vector<std::string> lines;
  if (!LoadLines(path, &lines))
    return 0;
  if (FindSection(lines, section) >= 0)
    return 1;
  if (!MakeFolders(path))
    return 0;
  if (!lines.empty() && !Trim(lines.back()).empty())
    lines.push_back("");
  lines.push_back(std::string("[") + section + "]");
  return SaveLines(path, lines) ? 1 : 0;
}

int WriteSettingsValue(const char* section, const char* name, const char* value)
{
  if (section == nullptr || !ValidName(name))
    return 0;
  std::string path = GetSettingsFilePath(SETTINGS_USER);
  std::lock_guard<std::mutex> guard(Paths().lock);
  std::vector<std::string> lines;
  if (!LoadLines(path, &lines))
    return 0;
  int header = FindSection(lines, section);
  if (header < 0)
    return 0;
  std::string line = std::string(name) + "=" + EscapeValue(value != nullptr ? value : "");
  int found = FindValue(lines, header, name, nullptr);
  if (found >= 0)
  {
    if (lines[static_cast<size_t>(found)] == line)
      return 1;
    lines[static_cast<size_t>(found)] = line;
  }
  else
  {
    // After the section's last non-blank line, so blank separators stay.
    int end = SectionEnd(lines, header);
    while (end > header + 1 && Trim(lines[static_cast<size_t>(end - 1)]).empty())
      --end;
    lines.insert(lines.begin() + end, line);
  }
  return SaveLines(path, lines) ? 1 : 0;
}

int DeleteSettingsValue(const char* section, const char* name)
{
  if (section == nullptr || name == nullptr)
    return 0;
  std::string path = GetSettingsFilePath(SETTINGS_USER);
  std::lock_guard<std::mutex> guard(Paths().lock);
  std::vector<std::string> lines;
  if (!LoadLines(path, &lines))
    return 0;
  int header = FindSection(lines, section);
  if (header < 0)
    return 0;
  int found = FindValue(lines, header, name, nullptr);
  if (found < 0)
    return 0;
  lines.erase(lines.begin() + found);
  return SaveLines(path, lines) ? 1 : 0;
}
