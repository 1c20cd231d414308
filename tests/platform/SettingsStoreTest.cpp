/*
 * Tests the settings store by comparing what its calls return with the bytes of the files behind
 * them. The fixture points the user and system scopes at files in a private folder; writes go to
 * the user file only. The tests cover exact round trips, keeping lines the store did not write,
 * saving through a link, and refusing files or names it cannot handle. The last test works without
 * the fixture and checks how the default paths follow from the environment.
 */
#include "platform/SettingsStore.h"

#include "tests/foundation/SettingsFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// A file that cannot be opened reads as empty text, so a comparison with the expected contents
// fails instead of the helper.
std::string ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Returns the names in readdir order, which is unspecified; the callers expect a single name, so
// they need no sorting.
std::vector<std::string> ListFolder(const std::string& folder)
{
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr)
    return names;
  while (struct dirent* entry = readdir(dir))
    if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
      names.push_back(entry->d_name);
  closedir(dir);
  return names;
}

// Both settings files in a private folder, plus reading back one value.
class SettingsStoreTest : public SettingsFolderTest
{
protected:
  std::string Read(int scope, const char* name, const char* section = "KAVEX")
  {
    // The start value differs from every expected result. When a test expects "" for a missing
    // value, that shows ReadSettingsValue cleared the string and did not just leave it alone.
    std::string value = "untouched";
    found = ReadSettingsValue(scope, section, name, &value);
    return value;
  }

  int found = 0;          // result of the last Read
};
} // namespace

TEST_F(SettingsStoreTest, TextsReadBackExactly)
{
  ASSERT_EQ(CreateSettingsSection("KAVEX"), 1);
  // Each text holds something a line-based file could lose or misread: outer blanks, line ends,
  // backslashes, or a start that looks like a comment, a section or an escape.
  const char* texts[] = {"plain",          "",           " leading and trailing ", "a=b=c",
                         "back\\slash\\",  "two\nlines\r\n", "\ttab\t",             "  ",
                         "C:\\data\\x.kvx", "; not a comment", "[not a section]",     "\\s literal"};
  int i = 0;
  for (const char* text : texts)
  {
    std::string name = "Value" + std::to_string(i++);
    ASSERT_EQ(WriteSettingsValue("KAVEX", name.c_str(), text), 1) << name;
  }
  i = 0;
  for (const char* text : texts)
  {
    std::string name = "Value" + std::to_string(i++);
    EXPECT_EQ(Read(SETTINGS_USER, name.c_str()), text) << name;
    EXPECT_EQ(found, 1);
  }
  // Each value is one line of the file.
  std::string file = ReadFile(userFile);
  // One section line and 12 values make 13 line ends. A line break stored raw from
  // "two\nlines\r\n" would raise the count.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 1 + static_cast<long>(sizeof texts / sizeof texts[0]));
}

TEST_F(SettingsStoreTest, WritesNeedAnExistingSection)
{
  EXPECT_EQ(WriteSettingsValue("KAVEX", "Path", "/opt/kavex"), 0);
  EXPECT_EQ(DeleteSettingsValue("KAVEX", "Path"), 0);
  struct stat info;
  EXPECT_NE(stat(userFile.c_str(), &info), 0) << "a refused write must not create the file";

  ASSERT_EQ(CreateSettingsSection("KAVEX"), 1);
  // The section was created as KAVEX; the lookup ignores case.
  EXPECT_EQ(SettingsSectionExists(SETTINGS_USER, "kavex"), 1);
  EXPECT_EQ(WriteSettingsValue("Other", "Path", "x"), 0);
  EXPECT_EQ(WriteSettingsValue("KAVEX", "Path", "/opt/kavex"), 1);
  // A second create keeps what is there.
  EXPECT_EQ(CreateSettingsSection("KAVEX"), 1);
  EXPECT_EQ(Read(SETTINGS_USER, "Path"), "/opt/kavex");
  EXPECT_EQ(DeleteSettingsValue("KAVEX", "Path"), 1);
  EXPECT_EQ(Read(SETTINGS_USER, "Path"), "");
  EXPECT_EQ(found, 0);
}

TEST_F(SettingsStoreTest, KeepsWhatItDoesNotOwn)
{
  // This call also makes the folders that hold the user file. The stream in WriteFile creates no
  // folders, so without it the hand-written text would go nowhere.
  ASSERT_EQ(CreateSettingsSection("KAVEX"), 1);
  WriteFile(userFile, "; written by hand\r\n"
                      "[Other]\r\n"
                      "MaxThreads=99\r\n"
                      "\r\n"
                      "[kavex]\r\n"
                      "  maxthreads = 4  \r\n"
                      "# keep me\r\n"
                      "MaxThreads=5\r\n"
                      "Unknown=kept\r\n"
                      "\r\n"
                      "[Last]\r\n"
                      "A=1");
  // Names and sections compare without case; the first line of a name counts.
  EXPECT_EQ(Read(SETTINGS_USER, "MaxThreads"), "4");
  EXPECT_EQ(Read(SETTINGS_USER, "MaxThreads", "OTHER"), "99");
  EXPECT_EQ(Read(SETTINGS_USER, "A", "Last"), "1");

  // The write replaces the line that a read would use, the first match in the section. "
  // maxthreads = 4  " becomes "MaxThreads=8", with the caller's spelling, while the later
  // MaxThreads=5 and the one under [Other] stay.
  ASSERT_EQ(WriteSettingsValue("KAVEX", "MaxThreads", "8"), 1);
  ASSERT_EQ(WriteSettingsValue("KAVEX", "Added", "new"), 1);
  // Saving turns CRLF into LF and ends the last line. The added name goes after the last filled
  // line of its section, before the blank line that separates it from [Last].
  EXPECT_EQ(ReadFile(userFile), "; written by hand\n"
                                "[Other]\n"
                                "MaxThreads=99\n"
                                "\n"
                                "[kavex]\n"
                                "MaxThreads=8\n"
                                "# keep me\n"
                                "MaxThreads=5\n"
                                "Unknown=kept\n"
                                "Added=new\n"
                                "\n"
                                "[Last]\n"
                                "A=1\n");
}

TEST_F(SettingsStoreTest, ScopesReadTheirOwnFile)
{
  WriteFile(systemFile, "[KAVEX]\nDefModelType=9\n");
  EXPECT_EQ(Read(SETTINGS_SYSTEM, "DefModelType"), "9");
  EXPECT_EQ(Read(SETTINGS_USER, "DefModelType"), "");
  EXPECT_EQ(found, 0);
  EXPECT_EQ(SettingsSectionExists(SETTINGS_USER, "KAVEX"), 0);

  ASSERT_EQ(CreateSettingsSection("KAVEX"), 1);
  ASSERT_EQ(WriteSettingsValue("KAVEX", "DefModelType", "3"), 1);
  EXPECT_EQ(Read(SETTINGS_USER, "DefModelType"), "3");
  // Writing the same name for the user must leave the system file byte for byte as it was.
  EXPECT_EQ(ReadFile(systemFile), "[KAVEX]\nDefModelType=9\n");
}

TEST_F(SettingsStoreTest, SavesThroughTemporaryFileAndLinks)
{
  // The user's file is a link into a dotfiles folder; it stays a link.
  std::string realFolder = folder + "/dotfiles";
  ASSERT_EQ(mkdir(realFolder.c_str(), 0700), 0);
  // The folders are made by hand because the link has to be in place before the store first
  // writes.
  ASSERT_EQ(mkdir((folder + "/user").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((folder + "/user/kavex").c_str(), 0700), 0);
  WriteFile(realFolder + "/settings.ini", "[KAVEX]\n");
  ASSERT_EQ(symlink((realFolder + "/settings.ini").c_str(), userFile.c_str()), 0);

  ASSERT_EQ(WriteSettingsValue("KAVEX", "Isplit", "160 0 600 0"), 1);
  struct stat info;
  // lstat looks at the link itself; stat would follow it and could not tell whether it had been
  // replaced by a plain file.
  ASSERT_EQ(lstat(userFile.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadFile(realFolder + "/settings.ini"), "[KAVEX]\nIsplit=160 0 600 0\n");
  // No temporary file is left behind.
  EXPECT_EQ(ListFolder(realFolder), std::vector<std::string>{"settings.ini"});
  EXPECT_EQ(ListFolder(folder + "/user/kavex"), std::vector<std::string>{"settings.ini"});
}

TEST_F(SettingsStoreTest, UnreadableFileIsNeitherReadNorReplaced)
{
  // A folder where the file should be cannot be read; writing must not
  // replace it with a file holding only the new value.
  ASSERT_EQ(mkdir((folder + "/user").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((folder + "/user/kavex").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(userFile.c_str(), 0700), 0);
  EXPECT_EQ(CreateSettingsSection("KAVEX"), 0);
  EXPECT_EQ(WriteSettingsValue("KAVEX", "Path", "x"), 0);
  struct stat info;
  ASSERT_EQ(stat(userFile.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
}

// A settings file that never ends (a link to /dev/zero), one whose open
// would wait for a writer (a FIFO) or one past the size bound is ignored at
// once: reads find nothing, so the defaults hold, and writes replace nothing.
TEST_F(SettingsStoreTest, FilesThatAreNoBoundedRegularFileAreIgnored)
{
  ASSERT_EQ(mkdir((folder + "/user").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((folder + "/user/kavex").c_str(), 0700), 0);
  // One byte more than 4 MiB, before the 17 bytes of real settings that are put in front of it.
  const std::string large(4 * 1024 * 1024 + 1, '\n');
  for (int kind = 0; kind < 3; kind++)
  {
    SCOPED_TRACE(kind);
    // On the first round there is nothing to remove and the failure does not matter; later it
    // clears the file of the round before.
    unlink(userFile.c_str());
    if (kind == 0)
      ASSERT_EQ(symlink("/dev/zero", userFile.c_str()), 0);
    else if (kind == 1)
      ASSERT_EQ(mkfifo(userFile.c_str(), 0600), 0);
    else
      WriteFile(userFile, "[KAVEX]\nPath=big\n" + large);
    EXPECT_EQ(Read(SETTINGS_USER, "Path"), "");
    EXPECT_EQ(found, 0);
    EXPECT_EQ(SettingsSectionExists(SETTINGS_USER, "KAVEX"), 0);
    EXPECT_EQ(CreateSettingsSection("KAVEX"), 0);
    EXPECT_EQ(WriteSettingsValue("KAVEX", "Path", "x"), 0);
  }
  struct stat info;
  ASSERT_EQ(stat(userFile.c_str(), &info), 0);
  // The oversized file comes last in the loop, so it is the one still there. "[KAVEX]\nPath=big\n"
  // is 17 bytes, which makes 4194322 in all; any other size would mean a refused call had changed
  // it.
  EXPECT_EQ(info.st_size, static_cast<off_t>(large.size() + 17));
}

TEST_F(SettingsStoreTest, RefusesNamesThatWouldBreakTheFile)
{
  ASSERT_EQ(CreateSettingsSection("KAVEX"), 1);
  // Written as they are, these names would read back as something else: a different split at "=",
  // a second line, a trimmed name, a section or a comment.
  for (const char* name : {"", "a=b", "two\nlines", " padded", "[x]", ";x"})
    EXPECT_EQ(WriteSettingsValue("KAVEX", name, "v"), 0) << name;
  EXPECT_EQ(CreateSettingsSection("a]b"), 0);
  EXPECT_EQ(ReadFile(userFile), "[KAVEX]\n");
}

TEST(SettingsStorePaths, FollowTheDesktopConventions)
{
  // Null paths drop any override, so the environment decides from here on.
  SetSettingsFilePaths(nullptr, nullptr);
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const char* oldHome = std::getenv("HOME");
  // The values are copied because the pointers from getenv may no longer be valid after setenv.
  std::string savedConfig = oldConfig ? oldConfig : "";
  std::string savedHome = oldHome ? oldHome : "";

  setenv("HOME", "/home/someone", 1);
  setenv("XDG_CONFIG_HOME", "/srv/config", 1);
  EXPECT_EQ(GetSettingsFilePath(SETTINGS_USER), "/srv/config/kavex/settings.ini");
  // A relative or empty XDG_CONFIG_HOME is ignored.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(GetSettingsFilePath(SETTINGS_USER), "/home/someone/.config/kavex/settings.ini");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(GetSettingsFilePath(SETTINGS_USER), "/home/someone/.config/kavex/settings.ini");
  EXPECT_EQ(GetSettingsFilePath(SETTINGS_SYSTEM), "/etc/xdg/kavex/settings.ini");

  SetSettingsFilePaths("/a/user.ini", "/b/system.ini");
  EXPECT_EQ(GetSettingsFilePath(SETTINGS_USER), "/a/user.ini");
  EXPECT_EQ(GetSettingsFilePath(SETTINGS_SYSTEM), "/b/system.ini");
  SetSettingsFilePaths(nullptr, nullptr);

  // If the variable was not set before, nothing is left to do: the test has already unset it.
  if (oldConfig)
    setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  if (oldHome)
    setenv("HOME", savedHome.c_str(), 1);
  else
    unsetenv("HOME");
}
