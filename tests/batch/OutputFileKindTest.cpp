// What the program kavex writes to: every name a step writes under is
// checked as it is written (the header beside generated source, a name
// whose extension was replaced), an output that is a pipe, a socket or a
// folder is refused without an open that could wait, and a template that is
// no regular file cannot be opened. Each run leaves its inputs and the
// earlier outputs byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "BatchTestSupport.h"

namespace
{
struct OutputFileKindTest : ::testing::Test
{
  BatchFolder folder;

  // Runs kavex in the folder; a run that waits for ever is ended after a
  // minute (status 137), far beyond what these runs take.
  int Kavex(const std::string& arguments)
  {
    return folder.Run("timeout -s KILL 60 '" KAVEX_PROGRAM "' " + arguments);
  }
  int Template(const std::string& data, const std::string& options, const std::string& project)
  {
    return folder.Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=" + data +
                      " -target=species -categorical=species -set=ModelType=1 " + options + " " +
                      project);
  }
  std::string Read(const std::string& name) { return ReadWholeFile(folder.Path(name)); }
  bool Exists(const std::string& name) { return std::filesystem::exists(folder.Path(name)); }
  bool IsFifo(const std::string& name)
  {
    struct stat status;
    return lstat(folder.Path(name).c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
  }
  std::string PartFiles() const { return folder.PartFiles(); }
};
} // namespace

// The translator makes the names it writes: the header beside the source
// and the source whose extension the project's language replaced. Each is
// refused when it is an input of the run (they were written over the data
// or the command file, with status 0), and nothing of the translation is
// written.
TEST_F(OutputFileKindTest, TranslatedNamesThatAreInputsAreRefused)
{
  const std::string iris = ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris.csv");
  struct Case
  {
    const char* data;       // the data file's name
    const char* language;   // TranslationLanguage
    const char* commands;   // name of the command file
    const char* translate;  // the TRANSLATE argument
    const char* refused;    // the name refused
    const char* role;       // what it is to the run
    const char* absent;     // a file the translation would also have written
  };
  const Case cases[] = {
      {"d.h", "1", "run.cmd", "d.c", "d.h", "data", "d.c"},
      {"dd.c", "1", "run.cmd", "dd.txt", "dd.c", "data", "dd.h"},
      {"iris.csv", "1", "tr3.h", "tr3.c", "tr3.h", "command", "tr3.c"},
      {"e.h", "2", "run.cmd", "e.cpp", "e.h", "data", "e.cpp"},
      {"s_Header.sas", "3", "run.cmd", "s.sas", "s_Header.sas", "data", "s.sas"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.refused);
    folder.Write(c.data, iris);
    ASSERT_EQ(Template(c.data, std::string("-set=TranslationLanguage=") + c.language, "t.kvx"), 0)
        << Read("stderr.txt");
    const std::string commands = std::string("PROJECT t.kvx\nINPUT ") + c.data +
                                 "\nBUILDMODEL\nTRANSLATE " + c.translate + "\n";
    folder.Write(c.commands, commands);
    std::string log = std::string(c.commands).substr(0, std::string(c.commands).rfind('.')) + ".txt";
    EXPECT_EQ(Kavex(std::string("-hide -c=") + c.commands + " -log=" + log), 1) << Read(log);
    EXPECT_NE(Read(log).find(std::string("The translation file is the ") + c.role + " file: " +
                             c.refused + "\n"),
              std::string::npos)
        << Read(log);
    EXPECT_EQ(Read(c.data), iris);
    EXPECT_EQ(Read(c.commands), commands);
    EXPECT_FALSE(Exists(c.absent));
    std::filesystem::remove(folder.Path(c.data));
  }
  EXPECT_EQ(PartFiles(), "");
}

// An output that is a pipe, a socket or a folder is refused before the run
// writes anything (a pipe held the run in its open, where the first stop
// signal could not end it); a side file or a translated name that is one
// fails its step. A device such as /dev/null is still written.
TEST_F(OutputFileKindTest, OutputsThatAreNoRegularFilesAreRefusedWithoutWaiting)
{
  folder.Write("iris.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris.csv"));
  ASSERT_EQ(Template("iris.csv", "", "t.kvx"), 0) << Read("stderr.txt");
  ASSERT_EQ(mkfifo(folder.Path("pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(folder.Path("m.h").c_str(), 0600), 0);
  std::filesystem::create_directory(folder.Path("folder"));
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string socketPath = folder.Path("socket");
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketPath.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)), 0);
  folder.Write("earlier.kvx", "an earlier project");
  folder.Write("earlier.csv", "an earlier score file");

  struct Case
  {
    std::string statement; // NAME stands for the pipe, socket or folder
    std::string kind;      // the output's name in the refusal
  };
  const Case cases[] = {
      {"SCOREINPUT iris.csv\nSCOREOUTPUT NAME", "score output"},
      {"OUTPUT NAME", "project output"},
      {"REPORT NAME", "report"},
      {"XML NAME", "XML"},
      {"TRANSLATE NAME", "translation"},
  };
  for (const char* name : {"pipe", "socket", "folder"})
    for (const Case& c : cases)
    {
      std::string statement = c.statement;
      statement.replace(statement.find("NAME"), 4, name);
      SCOPED_TRACE(statement);
      // An earlier project named by a later OUTPUT stays as it was.
      const bool saves = statement.rfind("OUTPUT", 0) != 0;
      folder.Write("run.cmd", "PROJECT t.kvx\nINPUT iris.csv\nBUILDMODEL\n" + statement + "\n" +
                                  (saves ? "OUTPUT earlier.kvx\n" : ""));
      EXPECT_EQ(Kavex("-hide -c=run.cmd"), 1) << Read("run.txt");
      EXPECT_NE(Read("run.txt").find("Error --> The " + c.kind + " file is not a regular file: " +
                                     name + "\n"),
                std::string::npos)
          << Read("run.txt");
      EXPECT_EQ(Read("run.txt").find("Starting step"), std::string::npos) << Read("run.txt");
      EXPECT_EQ(Read("earlier.kvx"), "an earlier project");
    }
  EXPECT_TRUE(IsFifo("pipe"));

  // A header that is a pipe fails the translation; the source beside it is
  // not written.
  folder.Write("header.cmd", "PROJECT t.kvx\nINPUT iris.csv\nBUILDMODEL\nTRANSLATE m.c\n");
  EXPECT_EQ(Kavex("-hide -c=header.cmd"), 1) << Read("header.txt");
  EXPECT_NE(Read("header.txt").find("Unable to create m.h\n"), std::string::npos) << Read("header.txt");
  EXPECT_FALSE(Exists("m.c"));
  EXPECT_TRUE(IsFifo("m.h"));

  // A model's side file that is a pipe fails its step.
  ASSERT_EQ(Template("iris.csv", "-set=TreeValidationMethod=3 -set=WriteValidationRows=1 "
                                 "-set=ValidationRowsFileName=pipe",
                     "rows.kvx"),
            0)
      << Read("stderr.txt");
  folder.Write("rows.cmd", "PROJECT rows.kvx\nINPUT iris.csv\nBUILDMODEL\n");
  EXPECT_EQ(Kavex("-hide -c=rows.cmd"), 1) << Read("rows.txt");
  EXPECT_NE(Read("rows.txt").find("Error --> Unable to create validation data file: pipe\n"), std::string::npos)
      << Read("rows.txt");

  // The batch log itself.
  EXPECT_EQ(Kavex("-hide -c=rows.cmd -log=pipe"), 1);
  EXPECT_NE(Read("stderr.txt").find("Unable to open batch report file: pipe"), std::string::npos)
      << Read("stderr.txt");

  // A device takes the bytes as before.
  folder.Write("null.cmd", "PROJECT t.kvx\nINPUT iris.csv\nBUILDMODEL\nSCOREINPUT iris.csv\n"
                           "SCOREOUTPUT /dev/null\nREPORT /dev/null\n");
  EXPECT_EQ(Kavex("-hide -c=null.cmd"), 0) << Read("null.txt");
  EXPECT_TRUE(IsFifo("pipe"));
  EXPECT_EQ(Read("earlier.csv"), "an earlier score file");
  EXPECT_EQ(PartFiles(), "");
  close(listener);
}

// A template that is there but no regular file is a project file that
// cannot be opened (it was taken for one that does not exist, to be
// created, and the run went on to an unrelated error).
TEST_F(OutputFileKindTest, TemplateThatIsNoRegularFileCannotBeOpened)
{
  folder.Write("iris.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris.csv"));
  ASSERT_EQ(mkfifo(folder.Path("pipe.kvx").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", folder.Path("zero.kvx").c_str()), 0);
  ASSERT_EQ(symlink("/dev/urandom", folder.Path("random.kvx").c_str()), 0);
  std::filesystem::create_directory(folder.Path("folder.kvx"));
  for (const char* name : {"pipe.kvx", "zero.kvx", "random.kvx", "folder.kvx"})
  {
    SCOPED_TRACE(name);
    folder.Write("run.cmd", std::string("PROJECT ") + name + "\nINPUT iris.csv\nBUILDMODEL\n");
    EXPECT_EQ(Kavex("-hide -c=run.cmd"), 1) << Read("run.txt");
    std::string log = Read("run.txt");
    EXPECT_NE(log.find(std::string("  1: PROJECT ") + name +
                       "\nError --> Unable to open the KAVEX project (.kvx) file.  " + name +
                       "\n  2: INPUT iris.csv\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("does not exist"), std::string::npos) << log;
  }
  EXPECT_TRUE(IsFifo("pipe.kvx"));
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path("folder.kvx")));
  EXPECT_EQ(Read("iris.csv"), ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris.csv"));
}
