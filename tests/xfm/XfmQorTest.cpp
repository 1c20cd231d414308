// QOR (compiling a source file while a program runs), the engine's settings
// and the include search path of such compilations. Every test points the
// settings files into its own folder.
#include "platform/SettingsStore.h"
#include "tests/xfm/XfmBuiltinCaller.h"
#include "xfm/library/XfmEngineSettings.h"
#include "xfm/library/XfmRunTimeCompile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
// Sets (or, with null, unsets) an environment variable for one scope.
class ScopedEnv
{
public:
  ScopedEnv(const char* name, const char* value) : name_(name)
  {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_)
      old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv()
  {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

private:
  std::string name_, old_;
  bool had_ = false;
};

// Scratch user and machine settings files with the given contents ("" for
// no file).
struct ScratchSettings
{
  TempFolder folder;
  std::string user = folder.File("user/settings.ini");
  std::string system = folder.File("system/settings.ini");
  ScratchSettings(const std::string& userText = "", const std::string& systemText = "")
  {
    std::filesystem::create_directories(folder.File("user"));
    std::filesystem::create_directories(folder.File("system"));
    if (!userText.empty())
      std::ofstream(user) << userText;
    if (!systemText.empty())
      std::ofstream(system) << systemText;
    SetSettingsFilePaths(user.c_str(), system.c_str());
  }
  ~ScratchSettings() { SetSettingsFilePaths(nullptr, nullptr); }
};

std::string ReadAll(const std::string& path)
{
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text)
{
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

bool EndsWith(const std::string& text, const std::string& end)
{
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(XfmQor, CompilesASourceIntoARunnableObjectFile)
{
  BuiltinCaller c;
  ScratchSettings settings;
  ScopedEnv qoxpath("QOXPATH", c.h.folder.File("nowhere").c_str());
  WriteText(c.h.folder.File("first.qor"), "int main(string a) { return strlen(a) + 40; }\n");
  // The default extension goes on the source; the object takes its name.
  CallResult r = c.Call("QOR", {Text(c.h.folder.File("first"))});
  EXPECT_EQ(r.text, "QOR program compilation completed with 0 errors\n");
  ASSERT_TRUE(std::filesystem::exists(c.h.folder.File("first.qox")));
  EXPECT_EQ(c.Call("QOX", {Text(c.h.folder.File("first.qox") + " ab")}).integer, 42);
  // A named object file with the default extension.
  r = c.Call("QOR", {Text(c.h.folder.File("first.qor")), Text(c.h.folder.File("other"))});
  EXPECT_EQ(r.text, "QOR program compilation completed with 0 errors\n");
  EXPECT_TRUE(std::filesystem::exists(c.h.folder.File("other.qox")));
  // Only the object file was written beside the source.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(c.h.folder.path))
    files += entry.path().filename().string()[0] == '.' ? 100 : 1;
  EXPECT_EQ(files, 4); // first.qor, first.qox, other.qox and the caller's own prog.qox
}

TEST(XfmQor, ReportsErrorsAndKeepsAnEarlierObjectFile)
{
  BuiltinCaller c;
  ScratchSettings settings;
  ScopedEnv qoxpath("QOXPATH", c.h.folder.File("nowhere").c_str());
  std::string source = c.h.folder.File("bad.qor"), object = c.h.folder.File("bad.qox");
  WriteText(object, "earlier");
  struct Case
  {
    std::string program, summary;
  };
  const Case cases[] = {
    {"int main() { return nosuch; }\n", "QOR program compilation completed with 1 error\n"},
    {"int main() { return nosuch + other; }\n", "QOR program compilation completed with 2 errors\n"},
  };
  for (const Case& k : cases)
  {
    WriteText(source, k.program);
    CallResult r = c.Call("QOR", {Text(source)});
    EXPECT_TRUE(EndsWith(r.text, k.summary)) << r.text;
    // The compiler's messages come first, each on its own line.
    EXPECT_GT(r.text.size(), k.summary.size()) << r.text;
    EXPECT_NE(r.text.find("Error: Undefined variable name: nosuch\n"), std::string::npos) << r.text;
    EXPECT_EQ(ReadAll(object), "earlier");
  }
  // A missing source: the open failure alone, with the completed path.
  CallResult r = c.Call("QOR", {Text(c.h.folder.File("missing"))});
  EXPECT_EQ(r.text, "Unable to open source file: " + c.h.folder.File("missing.qor"));
  // The object file may not be the source itself.
  WriteText(source, "int main() { return 1; }\n");
  r = c.Call("QOR", {Text(source), Text(source)});
  EXPECT_EQ(r.text, "Unable to open object file: " + source);
  EXPECT_EQ(ReadAll(source), "int main() { return 1; }\n");
  // An object file in a folder that does not exist.
  r = c.Call("QOR", {Text(source), Text(c.h.folder.File("no/such/out.qox"))});
  EXPECT_EQ(r.text, "Unable to open object file: " + c.h.folder.File("no/such/out.qox"));
}

TEST(XfmQor, DerivedNamesChangeTheFileNameOnly)
{
  struct Case
  {
    const char* source;
    const char* object;
    const char* sourcePath;
    const char* objectPath;
  };
  const Case cases[] = {
    {"prog", "", "prog.qor", "prog.qox"},
    {"/a.b/prog.qor", "", "/a.b/prog.qor", "/a.b/prog.qox"},
    {"/a.b/prog", "", "/a.b/prog.qor", "/a.b/prog.qox"},
    {"x.y.qor", "", "x.y.qor", "x.qox"},
    {"src.v2/x.src", "", "src.v2/x.src", "src.v2/x.qox"},
    {"c:\\a.b\\prog.qor", "", "c:/a.b/prog.qor", "c:/a.b/prog.qox"},
    {"prog.qor", "out", "prog.qor", "out.qox"},
    {"prog.qor", "/o.d/out", "prog.qor", "/o.d/out.qox"},
    {"prog.qor", "out.bin", "prog.qor", "out.bin"},
  };
  for (const Case& k : cases)
  {
    std::string sourcePath = XfmQorSourcePath(k.source);
    EXPECT_EQ(sourcePath, k.sourcePath) << k.source;
    EXPECT_EQ(XfmQorObjectPath(sourcePath, k.object), k.objectPath) << k.source << " " << k.object;
  }
  // The same through the built-in: a dotted folder keeps its name.
  BuiltinCaller c;
  ScratchSettings settings;
  std::string folder = c.h.folder.File("v1.2");
  WriteText(folder + "/prog.qor", "int main() { return 3; }\n");
  EXPECT_EQ(c.Call("QOR", {Text(folder + "/prog.qor")}).text, "QOR program compilation completed with 0 errors\n");
  EXPECT_TRUE(std::filesystem::exists(folder + "/prog.qox"));
  EXPECT_FALSE(std::filesystem::exists(c.h.folder.File("v1.qox")));
}

TEST(XfmEngineSettings, TheUsersFileComesFirstThenTheMachines)
{
  struct Case
  {
    std::string user, system;
    std::string text;    // of "value", "" when missing
    bool found;
    int32_t number;      // of "count"
    bool numberFound;
    std::string install; // XfmInstallPath("Include\\")
  };
  const Case cases[] = {
    {"", "", "", false, 0, false, std::string(XfmDefaultInstallFolder) + "Include/"},
    {"", "[RJN\\QOR]\nvalue=machine\ncount=12\npath=/opt/engine\n", "machine", true, 12, true, "/opt/engine/Include/"},
    {"[RJN\\QOR]\nvalue=mine\ncount=0x10\npath=/home/me/engine/\n",
     "[RJN\\QOR]\nvalue=machine\ncount=12\npath=/opt/engine\n", "mine", true, 16, true, "/home/me/engine/Include/"},
    // A value missing from the user's file is taken from the machine's.
    {"[RJN\\QOR]\nvalue=mine\n", "[RJN\\QOR]\ncount=-3\npath=/opt/engine\n", "mine", true, -3, true,
     "/opt/engine/Include/"},
    // Another section does not count; a number that is no number is not found.
    {"[OTHER]\nvalue=x\npath=/x\n", "[RJN\\QOR]\ncount=12abc\n", "", false, 0, false,
     std::string(XfmDefaultInstallFolder) + "Include/"},
    // A folder stored by a Windows build.
    {"[RJN\\QOR]\npath=D:\\engine\n", "", "", false, 0, false, "D:/engine/Include/"},
    {"[RJN\\QOR]\ncount=4294967295\n", "", "", false, -1, true, std::string(XfmDefaultInstallFolder) + "Include/"},
  };
  for (const Case& k : cases)
  {
    ScratchSettings settings(k.user, k.system);
    std::string text = "left over";
    EXPECT_EQ(XfmGetSettingText("value", text), k.found) << k.user << "|" << k.system;
    EXPECT_EQ(text, k.text);
    int32_t number = 99;
    EXPECT_EQ(XfmGetSettingNumber("count", &number), k.numberFound) << k.user << "|" << k.system;
    EXPECT_EQ(number, k.number);
    EXPECT_EQ(XfmInstallPath("Include\\"), k.install);
  }
  {
    ScratchSettings settings("[RJN\\QOR]\nvalue=" + std::string(300, 'x') + "\n");
    std::string text;
    EXPECT_TRUE(XfmGetSettingText("value", text));
    EXPECT_EQ(text, std::string(XfmSettingTextLimit, 'x'));
    // Absolute paths and paths with a drive come back as they are.
    EXPECT_EQ(XfmInstallPath("/etc/x"), "/etc/x");
    EXPECT_EQ(XfmInstallPath("c:\\x\\y"), "c:/x/y");
  }
}

TEST(XfmEngineSettings, EnsuringTheKeyWritesOnlyTheUsersFile)
{
  const std::string machine = "; machine-wide\n[OTHER]\na=1\n";
  ScratchSettings settings("", machine);
  XfmEnsureSettingsKey();
  EXPECT_EQ(SettingsSectionExists(SETTINGS_USER, "RJN\\QOR"), 1);
  EXPECT_EQ(ReadAll(settings.system), machine);
  // A second call leaves the user's values alone.
  WriteSettingsValue("RJN\\QOR", "path", "/srv/engine");
  XfmEnsureSettingsKey();
  EXPECT_EQ(XfmInstallPath("Include"), "/srv/engine/Include");
}

TEST(XfmEngineSettings, IncludeSearchPathTakesTheFirstVariableSet)
{
  ScratchSettings settings("[RJN\\QOR]\npath=/opt/engine\n");
  struct Case
  {
    const char* qoxpath;
    const char* qorpath;
    const char* path;
    std::string expected;
  };
  const Case cases[] = {
    {"/q1:/q2", "/r", "/p", "/q1;/q2;/opt/engine/Include/"},
    {"", "/r1;/r2", "/p", "/r1;/r2;/opt/engine/Include/"},
    {nullptr, nullptr, "/usr/bin:/bin", "/usr/bin;/bin;/opt/engine/Include/"},
    {nullptr, "", "", "/opt/engine/Include/"},
    {nullptr, nullptr, nullptr, "/opt/engine/Include/"},
  };
  for (const Case& k : cases)
  {
    ScopedEnv a("QOXPATH", k.qoxpath), b("QORPATH", k.qorpath), p("PATH", k.path);
    EXPECT_EQ(XfmRunTimeIncludePath(), k.expected);
  }
}

TEST(XfmQor, IncludeFilesComeFromTheSourceFolderThenTheSearchPath)
{
  BuiltinCaller c;
  TempFolder engine;
  ScratchSettings settings("[RJN\\QOR]\npath=" + engine.path + "\n");
  std::string listed = c.h.folder.File("listed");
  ScopedEnv qoxpath("QOXPATH", (c.h.folder.File("empty") + ":" + listed).c_str());
  WriteText(engine.File("Include/engine.h"), "int fromengine() { return 300; }\n");
  WriteText(listed + "/listed.h", "int fromlisted() { return 20; }\n");
  WriteText(listed + "/near.h", "int fromnear() { return 9000; }\n");
  std::string src = c.h.folder.File("src");
  WriteText(src + "/near.h", "int fromnear() { return 1; }\n");
  WriteText(src + "/prog.qor", "#include \"near.h\"\n#include \"listed.h\"\n#include \"engine.h\"\n"
                               "int main() { return fromnear() + fromlisted() + fromengine(); }\n");
  CallResult r = c.Call("QOR", {Text(src + "/prog")});
  EXPECT_EQ(r.text, "QOR program compilation completed with 0 errors\n");
  EXPECT_EQ(c.Call("QOX", {Text(src + "/prog.qox")}).integer, 321);
  // An include file found nowhere is a compiler message.
  WriteText(src + "/lost.qor", "#include \"lost.h\"\nint main() { return 0; }\n");
  r = c.Call("QOR", {Text(src + "/lost.qor")});
  EXPECT_NE(r.text.find("Unable to open #include file: lost.h\n"), std::string::npos) << r.text;
  EXPECT_FALSE(EndsWith(r.text, "with 0 errors\n")) << r.text;
}
} // namespace
