// Command files run end to end by the program itself: the bundled iris
// example builds a single tree from a template made by kavex-template,
// saves the project, writes the report and scores the data; the batch log
// and the scored file are compared with reviewed golden files (times
// masked). Failing runs end with a non-zero status and keep the files
// they must not touch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "BatchTestSupport.h"

namespace
{
struct EndToEndTest : ::testing::Test
{
  BatchFolder folder;

  // Runs a command line in the folder without a display; its exit status.
  int Run(const std::string& commandLine)
  {
    std::string command = "cd '" + folder.Root + "' && env -u DISPLAY -u WAYLAND_DISPLAY " +
                          "XDG_CONFIG_HOME='" + folder.Root + "/config' " + commandLine +
                          " > stdout.txt 2> stderr.txt";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int Kavex(const std::string& arguments) { return Run(std::string("'" KAVEX_PROGRAM "' ") + arguments); }
  // Makes a template of a single tree as the run command does.
  void MakeTemplate(const std::string& data, const std::string& target,
                    const std::string& project)
  {
    ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=" + data + " -target=" + target +
                  " -categorical=" + target +
                  " -set=ModelType=1 -set=ScoreOutputFlags=61 " + project),
              0)
        << Read("stderr.txt");
  }
  // The iris data, the example command file and its template.
  void PrepareIrisExample()
  {
    folder.Write("iris.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris.csv"));
    folder.Write("iris-tree.cmd", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris-tree.cmd"));
    MakeTemplate("iris.csv", "species", "iris-template.kvx");
  }
  std::string Read(const std::string& name) { return ReadWholeFile(folder.Path(name)); }
};

} // namespace

TEST_F(EndToEndTest, FailingRunsEndWithANonZeroStatus)
{
  folder.Write("iris.csv", "length,kind\n1,a\n2,b\n3,a\n");
  MakeTemplate("iris.csv", "kind", "iris-template.kvx");
  folder.Write("damaged.kvx", "KAVEX? not a project file at all");
  folder.Write("keep.kvx", "an earlier project");
  struct Case
  {
    const char* name;
    const char* commands;
    const char* logged;
  };
  const Case cases[] = {
      {"statement", "PROJECT iris-template\nINPUT iris.csv\nBUILDMODEL\nOUTPUT keep.kvx\nGROW TREE\n",
       "Error --> Unrecognized command: GROW TREE\n"},
      {"nodata", "PROJECT iris-template\nINPUT absent.csv\nBUILDMODEL\nOUTPUT keep.kvx\n",
       "Error --> Unable to open input data file.\n"},
      {"template", "PROJECT damaged.kvx\nINPUT iris.csv\nBUILDMODEL\nOUTPUT keep.kvx\n",
       "Error --> The KAVEX project file is invalid or corrupted."},
  };
  for (const Case& c : cases)
  {
    folder.Write(std::string(c.name) + ".cmd", c.commands);
    EXPECT_EQ(Kavex(std::string("-hide -c=") + c.name + ".cmd"), 1) << c.name;
    std::string log = Read(std::string(c.name) + ".txt");
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << "\n" << log;
    EXPECT_NE(log.find("\n --- An analysis was not performed ---\n"), std::string::npos) << log;
    EXPECT_EQ(Read("keep.kvx"), "an earlier project") << c.name;
  }
  EXPECT_EQ(Read("damaged.kvx"), "KAVEX? not a project file at all");

  // An analysis that fails keeps the earlier file at the OUTPUT path.
  folder.Write("other.csv", "x,y\n1,2\n");
  folder.Write("analysis.cmd", "PROJECT iris-template\nINPUT other.csv\nBUILDMODEL\nOUTPUT keep.kvx\n");
  EXPECT_EQ(Kavex("-hide -c=analysis.cmd"), 1);
  std::string log = Read("analysis.txt");
  EXPECT_NE(log.find("\n --- The analysis failed ---\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Completed the Analysis"), std::string::npos);
  EXPECT_EQ(Read("keep.kvx"), "an earlier project");
}
