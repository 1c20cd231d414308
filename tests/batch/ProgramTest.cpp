// Runs the program kavex itself, as a user would, and checks its exit
// status, its messages and the files it leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "BatchTestSupport.h"

namespace
{
struct ProgramTest : ::testing::Test
{
  BatchFolder folder;

  // Runs kavex with the arguments in the folder, without a display and with
  // its settings in the folder; returns the exit status. Standard error
  // goes to stderr.txt.
  int Kavex(const std::string& arguments)
  {
    std::string command = "cd '" + folder.Root + "' && env -u DISPLAY -u WAYLAND_DISPLAY " +
                          "XDG_CONFIG_HOME='" + folder.Root + "/config' '" KAVEX_PROGRAM "' " +
                          arguments + " 2> stderr.txt";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Read(const std::string& name) { return ReadWholeFile(folder.Path(name)); }
};
} // namespace

TEST_F(ProgramTest, FailingCommandFilesGiveANonZeroStatus)
{
  folder.Write("data.csv", "a,b\n1,2\n");
  folder.Write("damaged.kvx", "this is no project file");
  struct Case
  {
    const char* name;
    const char* commands;
    const char* logged;
  };
  const Case cases[] = {
      {"bad", "INPUT data.csv\nFROBNICATE\n", "Error --> Unrecognized command: FROBNICATE\n"},
      {"nodata", "INPUT missing.csv\nBUILDMODEL\n", "Error --> Unable to open input data file.\n"},
      {"damaged", "PROJECT damaged.kvx\nINPUT data.csv\nBUILDMODEL\n", "Error --> "},
  };
  for (const Case& c : cases)
  {
    folder.Write(std::string(c.name) + ".cmd", c.commands);
    EXPECT_EQ(Kavex(std::string("-hide -c=") + c.name), 1) << c.name;
    std::string log = Read(std::string(c.name) + ".txt");
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << "\n" << log;
    EXPECT_NE(log.find("\n --- An analysis was not performed ---\n"), std::string::npos) << log;
  }
  // The damaged template is left as it was.
  EXPECT_EQ(Read("damaged.kvx"), "this is no project file");
}

TEST_F(ProgramTest, MissingCommandFileAndUnknownOptions)
{
  EXPECT_EQ(Kavex("/hide -verbose -command=absent"), 1);
  std::string errors = Read("stderr.txt");
  EXPECT_NE(errors.find("Unrecognized command option: -verbose"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Unable to open batch command file: absent.cmd"), std::string::npos);
  EXPECT_EQ(Read("absent.txt"), "");
}

TEST_F(ProgramTest, WithoutACommandFileThereIsNothingToRun)
{
  EXPECT_EQ(Kavex(""), 2);
  EXPECT_NE(Read("stderr.txt").find("kavex -hide -c=job.cmd"), std::string::npos);
}
