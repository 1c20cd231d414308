// The readers of the programs open only regular files: a data file, a
// scoring input, kavex-template's -data= and -program= files and a command
// file that is a device that never ends (/dev/zero) or a pipe no one
// writes are refused at once with the message of their kind of file, and
// the run exits 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "BatchTestSupport.h"

namespace
{
struct InputFileKindTest : ::testing::Test
{
  BatchFolder folder;

  // Runs a program of the build; one that reads for ever is ended after a
  // minute (status 124), far beyond what these runs take.
  int Run(const std::string& program, const std::string& arguments)
  {
    return folder.Run("timeout -s KILL 60 '" + program + "' " + arguments);
  }
  std::string Read(const std::string& name) { return ReadWholeFile(folder.Path(name)); }
};
} // namespace

TEST_F(InputFileKindTest, InputsThatAreNoRegularFilesAreRefused)
{
  folder.Write("iris.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris.csv"));
  ASSERT_EQ(Run(KAVEX_TEMPLATE_PROGRAM, "-data=iris.csv -target=species -categorical=species "
                                        "-set=ModelType=1 t.kvx"),
            0)
      << Read("stderr.txt");
  // Named as command files are (kavex adds .cmd to a name without one).
  ASSERT_EQ(symlink("/dev/zero", folder.Path("zero.cmd").c_str()), 0);
  ASSERT_EQ(mkfifo(folder.Path("pipe.cmd").c_str(), 0600), 0);
  folder.Write("build.cmd", "PROJECT t\nINPUT iris.csv\nBUILDMODEL\nOUTPUT m.kvx\n");
  ASSERT_EQ(Run(KAVEX_PROGRAM, "-hide -c=build.cmd"), 0) << Read("build.txt");

  struct Case
  {
    std::string input;     // the link to /dev/zero or the pipe
    std::string program;   // kavex or kavex-template
    std::string arguments; // INPUT stands for the input
    std::string file;      // where the message goes
    std::string message;
  };
  std::vector<Case> cases;
  for (const std::string input : {"zero.cmd", "pipe.cmd"})
  {
    cases.push_back({input, KAVEX_PROGRAM, "-hide -c=INPUT", "stderr.txt",
                     "Unable to open batch command file: " + input});
    cases.push_back({input, KAVEX_PROGRAM, "-hide -c=data.cmd", "data.txt",
                     "Error --> Unable to open input data file.\n"});
    cases.push_back({input, KAVEX_PROGRAM, "-hide -c=score.cmd", "score.txt",
                     "Error --> Unable to open the data file.\n"});
    cases.push_back({input, KAVEX_TEMPLATE_PROGRAM, "-data=INPUT -target=species u.kvx",
                     "stderr.txt", "kavex-template: " + input + ": "});
    cases.push_back({input, KAVEX_TEMPLATE_PROGRAM,
                     "-data=iris.csv -target=species -program=INPUT u.kvx", "stderr.txt",
                     "kavex-template: cannot read the program file " + input + "\n"});
  }
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.input + " " + c.arguments);
    folder.Write("data.cmd", "PROJECT t\nINPUT " + c.input + "\nBUILDMODEL\n");
    folder.Write("score.cmd", "PROJECT m\nSCOREINPUT " + c.input + "\nSCOREOUTPUT s.csv\n");
    std::string arguments = c.arguments;
    if (arguments.find("INPUT") != std::string::npos)
      arguments.replace(arguments.find("INPUT"), 5, c.input);
    EXPECT_EQ(Run(c.program, arguments), 1);
    EXPECT_NE(Read(c.file).find(c.message), std::string::npos) << Read(c.file);
  }
}
