/*
 * Checks how command-line arguments, parsed one at a time, become process-wide option state:
 * flags, file paths, batch mode and the refusal of names that do not fit. The fixture resets that
 * state around each test and swaps the message box for a recorder, so a test can read the reported
 * texts from Boxes. ParseCommandLineOption takes the arguments first; DeriveBatchPaths must
 * follow, as it fills the project and log paths they left open.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/batch/CommandLine.h"
#include "platform/MessageBox.h"
#include "project/ReportWriter.h"

namespace
{
std::vector<std::string> Boxes;
// Copies the text into a string, so the record does not depend on the caller's buffer, and answers
// OK at once, so no test waits for a user.
int RecordBox(const char* text, const char*, int)
{
  Boxes.push_back(text);
  return MESSAGE_ANSWER_OK;
}

struct CommandLineTest : ::testing::Test
{
  void SetUp() override
  {
    ResetCommandLineOptions();
    Boxes.clear();
    SetMessageBoxHook(RecordBox);
  }
  void TearDown() override
  {
    SetMessageBoxHook(nullptr);
    ResetCommandLineOptions();
  }
  void Parse(std::initializer_list<const char*> arguments)
  {
    for (const char* argument : arguments)
      ParseCommandLineOption(argument);
    // Runs after the last argument because a project or log path may come after the command file,
    // as in "-c=b.cmd /LOG=out/b.log", and must win over the derived one.
    DeriveBatchPaths();
  }
};
} // namespace

TEST_F(CommandLineTest, CommandFileDerivesProjectAndLogPaths)
{
  struct Case
  {
    std::vector<const char*> arguments;
    const char* command;
    const char* project;
    const char* log;
  };
  // Derived names swap the command file's extension, and ".cmd" is added only where there is none:
  // "job.old" stays and gives "job.kvx" and "job.txt". Blanks around a value are dropped.
  const Case cases[] = {
      {{"-C=run"}, "run.cmd", "run.kvx", "run.txt"},
      {{"/command=job.old"}, "job.old", "job.kvx", "job.txt"},
      {{"-cmd=jobs/run  "}, "jobs/run.cmd", "jobs/run.kvx", "jobs/run.txt"},
      // A dot in a folder name is no extension.
      {{"-c=/data/v1.2/run"}, "/data/v1.2/run.cmd", "/data/v1.2/run.kvx", "/data/v1.2/run.txt"},
      {{"-project=a.kvx", "-c=b.cmd"}, "b.cmd", "a.kvx", "b.txt"},
      {{"-c=b.cmd", "/LOG=out/b.log", "-kvx=m.kvx"}, "b.cmd", "m.kvx", "out/b.log"},
      {{"-c= spaced.cmd"}, "spaced.cmd", "spaced.kvx", "spaced.txt"},
  };
  for (const Case& c : cases)
  {
    // Paths left from the case before could otherwise pass for ones given in this case.
    ResetCommandLineOptions();
    for (const char* argument : c.arguments)
      EXPECT_TRUE(ParseCommandLineOption(argument)) << argument;
    DeriveBatchPaths();
    EXPECT_TRUE(BatchMode) << c.command;
    EXPECT_STREQ(CommandFilePath, c.command);
    EXPECT_STREQ(CommandLineProjectPath, c.project) << c.command;
    EXPECT_STREQ(CommandLineReportPath, c.log) << c.command;
  }
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(CommandLineTest, EmptyCommandValueGivesCmdExtensionAndBatchMode)
{
  Parse({"-c"});
  EXPECT_TRUE(BatchMode);
  EXPECT_STREQ(CommandFilePath, ".cmd");
}

TEST_F(CommandLineTest, HideAndMinimizeAndPlainArguments)
{
  Parse({"-Hide", "/minimize=yes", "project.kvx"});
  EXPECT_TRUE(HideOption);
  EXPECT_TRUE(MinimizeOption);
  EXPECT_FALSE(BatchMode);
  EXPECT_STREQ(CommandLineProjectPath, "");
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(CommandLineTest, UnknownOptionIsReportedAndSkipped)
{
  EXPECT_FALSE(ParseCommandLineOption("-verbose"));
  EXPECT_TRUE(ParseCommandLineOption("-c=x.cmd"));
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0], "Unrecognized command option: -verbose");
  // Batch mode comes from parsing itself; DeriveBatchPaths has not run here.
  EXPECT_TRUE(BatchMode);
}

// A windowed start reads its options before any window exists: the boxes
// wait, in order, until the windows can show them.
TEST_F(CommandLineTest, HeldMessagesWaitForTheWindows)
{
  DeferStartupMessages = true;
  EXPECT_FALSE(ParseCommandLineOption("-verbose"));
  EXPECT_FALSE(ParseCommandLineOption("-quiet"));
  EXPECT_TRUE(Boxes.empty());
  // Also ends the holding, so the box for "-again" appears at once as the third.
  ShowHeldStartupMessages();
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_EQ(Boxes[0], "Unrecognized command option: -verbose");
  EXPECT_EQ(Boxes[1], "Unrecognized command option: -quiet");
  EXPECT_FALSE(DeferStartupMessages);
  EXPECT_FALSE(ParseCommandLineOption("-again"));
  EXPECT_EQ(Boxes.size(), 3u);
}

TEST_F(CommandLineTest, OptionNamesCompareInTheirFirst49Characters)
{
  // The first 49 characters after the dash are all x, so "hide" behind them cannot match. The
  // second name, cut to 49, is "hide" and 45 blanks, which still matches.
  std::string name = "-" + std::string(49, 'x') + "hide";
  EXPECT_FALSE(ParseCommandLineOption(name.c_str()));
  std::string cut = "-hide" + std::string(60, ' ');
  EXPECT_TRUE(ParseCommandLineOption(cut.c_str()));
  EXPECT_TRUE(HideOption);
}

TEST_F(CommandLineTest, ProgramFolderIsThePathBeforeTheLastSlash)
{
  SetProgramFolderFromPath("/opt/kavex/bin/kavex");
  EXPECT_STREQ(ProgramFolder, "/opt/kavex/bin");
  SetProgramFolderFromPath("kavex");
  EXPECT_STREQ(ProgramFolder, "");
}

// A file name that does not fit its 300-byte field is refused, never cut:
// a cut log or project name would write another file.
TEST_F(CommandLineTest, NamesLongerThanTheirFieldsRefuseTheStart)
{
  const std::string name(300, 'p');
  struct Case
  {
    std::string argument;
    std::string refused; // the name the message shows
  };
  // A 300-byte field holds 299 characters and the closing zero. In the third case 296 + 4 makes
  // 300; in the last, 297 + 2 fits, but with ".txt" it is 301.
  const Case cases[] = {
      {"-report=" + name, name},
      {"-kvx=" + name, name},
      {"-c=" + name.substr(0, 296), name.substr(0, 296) + ".cmd"}, // too long once ".cmd" is added
      {"-c=" + name.substr(0, 297) + ".c", name.substr(0, 297) + ".c"}, // its log name would not fit
  };
  for (const Case& c : cases)
  {
    ResetCommandLineOptions();
    Boxes.clear();
    Parse({c.argument.c_str()});
    EXPECT_TRUE(CommandLineRefused) << c.argument.substr(0, 12);
    ASSERT_FALSE(Boxes.empty());
    EXPECT_EQ(Boxes[0], "The file name is too long: " + c.refused);
  }
  // The longest name that fits is kept whole.
  ResetCommandLineOptions();
  Boxes.clear();
  // The temporary string lives until the call ends, so its pointer stays valid throughout Parse.
  Parse({("-report=" + name.substr(0, 299)).c_str(), "-c=job.cmd"});
  EXPECT_FALSE(CommandLineRefused);
  EXPECT_EQ(std::string(CommandLineReportPath), name.substr(0, 299));
}

TEST_F(CommandLineTest, AbsolutePathsAreNoOptions)
{
  struct Case
  {
    const char* argument;
    bool option;
  } cases[] = {{"-hide", true},
               {"/hide", true},
               {"/c=/home/ann/job.cmd", true},
               {"/home/ann/churn.kvx", false},
               {"/churn.kvx", false},
               {"churn.kvx", false},
               {"", false}};
  for (const Case& c : cases)
    EXPECT_EQ(IsCommandLineOption(c.argument), c.option) << c.argument;
  // Accepted without being an option, whereas an unknown "-verbose" returns false and raises a
  // box.
  EXPECT_TRUE(ParseCommandLineOption("/home/ann/churn.kvx"));
  EXPECT_TRUE(Boxes.empty()) << "a project path is not an unknown option";
  EXPECT_TRUE(ParseCommandLineOption("/c=/home/ann/job.cmd"));
  EXPECT_STREQ(CommandFilePath, "/home/ann/job.cmd");
}
