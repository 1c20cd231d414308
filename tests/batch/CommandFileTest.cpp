#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BatchTestSupport.h"
#include "app/batch/BatchRunner.h"
#include "app/batch/CommandLine.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{
struct CommandFileTest : ::testing::Test
{
  BatchFolder folder;
  FakeEngine engine;

  void SetUp() override
  {
    ResetBatchState();
    SetMessageBoxHook([](const char*, const char*, int) { return int(MESSAGE_ANSWER_OK); });
  }
  void TearDown() override
  {
    SetMessageBoxHook(nullptr);
    ResetBatchState();
  }
  // Runs a command file of the given text; returns the result.
  bool Run(const std::string& text)
  {
    snprintf(CommandFilePath, sizeof(CommandFilePath), "%s",
             folder.Write("job.cmd", text).c_str());
    snprintf(CommandLineReportPath, sizeof(CommandLineReportPath), "%s",
             folder.Path("job.txt").c_str());
    BatchMode = true;
    char message[400] = "";
    return TheBatchRunner.RunCommandFile(message);
  }
  // Runs the whole batch of a command file of the given text; its status.
  int RunWhole(const std::string& text)
  {
    snprintf(CommandFilePath, sizeof(CommandFilePath), "%s",
             folder.Write("job.cmd", text).c_str());
    snprintf(CommandLineReportPath, sizeof(CommandLineReportPath), "%s",
             folder.Path("job.txt").c_str());
    BatchMode = true;
    return TheBatchRunner.RunBatch();
  }
  // The batch log with the folder written as <dir>.
  std::string LogText()
  {
    std::string text = ReadBatchLog(folder.Path("job.txt"));
    for (size_t at; (at = text.find(folder.Root)) != std::string::npos;)
      text.replace(at, folder.Root.size(), "<dir>");
    return text;
  }
};
} // namespace

TEST_F(CommandFileTest, EchoesEveryLineAndJoinsContinuedStatements)
{
  std::string text = "! a comment,\n"
                     "  \n"
                     "ends the comment\n"
                     "report out/a,\n"
                     "\n"
                     "   b.txt\r\n"
                     "RUN\n"
                     "   PROJECT x\n"
                     "buildmodel";
  EXPECT_FALSE(Run(text));
  EXPECT_EQ(LogText(), "KAVEX command file: <dir>/job.cmd\n"
                       "Starting run at <time>\n\n"
                       "========  KAVEX Command File  ========\n"
                       "  1: ! a comment,\n"
                       "  2:   \n"
                       "  3: ends the comment\n"
                       "  4: report out/a,\n"
                       "  5: \n"
                       "  6:    b.txt\n"
                       "  7: RUN\n"
                       "  8:    PROJECT x\n"
                       "Error --> Unrecognized command:    PROJECT x\n"
                       "  9: buildmodel\n"
                       "Error --> You must specify an input data file file.\n");
  // The comment swallowed line 3; the REPORT statement took line 6 along.
  EXPECT_STREQ(TheBatchRunner.ReportPath, "out/a,   b.txt");
  EXPECT_TRUE(TheBatchRunner.BuildModel);
}

TEST_F(CommandFileTest, PathStatementsFolderAndStar)
{
  std::string text = "OUTPUT *\n"
                     "Input data.csv\n"
                     "FOLDER /work/jobs\n"
                     "model \"my model.kvx\" ignored\n"
                     "REPORT sub/r.txt\n"
                     "xml /abs/r.xml\n"
                     "OUTPUT *kept\n"
                     "SCOREINPUT\n"
                     "scoreoutput C:\\out\\s.csv\n"
                     "TRANSLATE =t.c\n"
                     "DIRECTORY /other/\n";
  EXPECT_TRUE(Run(text));
  EXPECT_STREQ(TheBatchRunner.OutputProjectPath, "/work/jobs/my model.kvx");
  EXPECT_STREQ(TheBatchRunner.ReportPath, "/work/jobs/sub/r.txt");
  EXPECT_STREQ(TheBatchRunner.XmlPath, "/abs/r.xml");
  EXPECT_STREQ(TheBatchRunner.ScoreInputPath, "/work/jobs/");
  EXPECT_STREQ(TheBatchRunner.ScoreOutputPath, "/work/jobs/C:/out/s.csv");
  EXPECT_STREQ(TheBatchRunner.TranslationPath, "/work/jobs/=t.c");
  // A FOLDER after the INPUT statement leaves its path alone.
  EXPECT_STREQ(TheBatchRunner.InputDataPath, "data.csv");
  EXPECT_STREQ(TheBatchRunner.Folder, "/other/");
  // The final steps copy the names into the project.
  EXPECT_STREQ(CurrentProject->DataFileName, "data.csv");
  EXPECT_STREQ(CurrentProject->ScoreInputFileName, "/work/jobs/");
  EXPECT_STREQ(CurrentProject->ScoreOutputFileName, "/work/jobs/C:/out/s.csv");
}

TEST_F(CommandFileTest, FailingStatementsLogErrorsAndLaterStatementsStillRun)
{
  std::string text = "PROJECT\n"
                     "INPUT\n"
                     "FROBNICATE now\n"
                     "REPORT late.txt\n";
  EXPECT_FALSE(Run(text));
  EXPECT_NE(LogText().find("  1: PROJECT\n"
                           "Error --> You must specify the name of the project file.\n"
                           "  2: INPUT\n"
                           "Error --> You must specify the name of the input data file.\n"
                           "  3: FROBNICATE now\n"
                           "Error --> Unrecognized command: FROBNICATE now\n"
                           "  4: REPORT late.txt\n"),
            std::string::npos)
      << LogText();
  EXPECT_STREQ(TheBatchRunner.ReportPath, "late.txt");
  // Without INPUT the project's data file name is emptied.
  EXPECT_STREQ(CurrentProject->DataFileName, "");
}

TEST_F(CommandFileTest, BuildWithMissingDataFileFails)
{
  EXPECT_FALSE(Run("INPUT " + folder.Path("absent.csv") + "\nBUILDMODEL\n"));
  EXPECT_NE(LogText().find("Error --> Unable to open input data file.\n"), std::string::npos);
}

TEST_F(CommandFileTest, ProjectTemplateIsLoadedWithFolderAndExtension)
{
  std::string data = folder.Write("iris.csv", "a,b,species\n1,2,x\n");
  folder.Write("tmpl.kvx", "title=Iris\ndata=" + data + "\n");
  EXPECT_TRUE(Run("FOLDER " + folder.Root + "\nproject tmpl\n"));
  ASSERT_NE(CurrentProject, nullptr);
  EXPECT_STREQ(CurrentProject->ProjectTitle, "Iris");
  EXPECT_STREQ(CommandLineProjectPath, folder.Path("tmpl.kvx").c_str());
  // A template without variables gets every column of its data file as a predictor.
  int predictors = 0;
  for (VarClass* variable = CurrentProject->Variables; variable; variable = variable->Next)
    predictors += variable->Role == ROLE_PREDICTOR;
  EXPECT_EQ(predictors, 3);
}

TEST_F(CommandFileTest, MissingOrDamagedTemplates)
{
  struct Case
  {
    const char* content; // null: no file
    bool result;
    const char* logged;
  };
  const Case cases[] = {
      {nullptr, true, "     Note: The project file does not exist.  It will be created.\n"},
      {"CORRUPT", false, "Error --> The KAVEX project file is invalid or corrupted."},
      {"BROKEN", false, "Error --> Unable to open or parse the project file: <dir>/t.kvx"},
  };
  for (const Case& c : cases)
  {
    ResetBatchState();
    std::remove(folder.Path("t.kvx").c_str());
    if (c.content)
      folder.Write("t.kvx", c.content);
    ProjectClass* before = new ProjectClass();
    snprintf(before->ProjectTitle, sizeof(before->ProjectTitle), "kept");
    CurrentProject = before;
    EXPECT_EQ(Run("PROJECT " + folder.Path("t.kvx") + "\n"), c.result);
    EXPECT_NE(LogText().find(c.logged), std::string::npos) << LogText();
    // A template that does not load leaves the current project as it was.
    EXPECT_EQ(CurrentProject, before);
    EXPECT_STREQ(CurrentProject->ProjectTitle, "kept");
  }
}

TEST_F(CommandFileTest, UnopenableFilesEndTheRunWithoutALog)
{
  snprintf(CommandFilePath, sizeof(CommandFilePath), "%s", folder.Path("none.cmd").c_str());
  snprintf(CommandLineReportPath, sizeof(CommandLineReportPath), "%s",
           folder.Path("job.txt").c_str());
  char message[400] = "";
  EXPECT_FALSE(TheBatchRunner.RunCommandFile(message));
  EXPECT_EQ(std::string(message), "Unable to open batch command file: " + folder.Path("none.cmd"));
  EXPECT_FALSE(TheBatchRunner.IsLogOpen());

  snprintf(CommandFilePath, sizeof(CommandFilePath), "%s", folder.Write("j.cmd", "RUN\n").c_str());
  snprintf(CommandLineReportPath, sizeof(CommandLineReportPath), "%s",
           folder.Path("no/such/folder/j.txt").c_str());
  EXPECT_FALSE(TheBatchRunner.RunCommandFile(message));
  EXPECT_EQ(std::string(message),
            "Unable to open batch report file: " + folder.Path("no/such/folder/j.txt"));
  EXPECT_EQ(TheBatchRunner.CommandFile, nullptr);
}

TEST_F(CommandFileTest, OverlongLinesAndStatements)
{
  // A line longer than a statement may be is an error that names it; the
  // statement is not run, nor any part of the line (its tail once ran as a
  // statement of its own). The line is echoed once and counted once.
  std::string longLine(6000, 'x');
  EXPECT_FALSE(Run("REM " + longLine + "\nRUN\n"));
  std::string log = LogText();
  EXPECT_NE(log.find("Error --> Line 1 is longer than 4996 characters: its statement is not run.\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Unrecognized command"), std::string::npos) << log;
  EXPECT_NE(log.find("\n  2: RUN\n"), std::string::npos) << log;

  // A statement continued past the buffer is not run either: the lines it
  // goes on to are read with it and dropped.
  ResetBatchState();
  std::string continued = "REPORT start,\n";
  for (int i = 0; i < 6; i++)
    continued += std::string(999, 'y') + ",\n";
  EXPECT_FALSE(Run(continued + "z.txt\nRUN\n"));
  log = LogText();
  EXPECT_NE(log.find("Error --> The statement that goes on to line 6 is longer than 4996 "
                     "characters: it is not run.\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Unrecognized command"), std::string::npos) << log;
  EXPECT_EQ(std::string(TheBatchRunner.ReportPath), "") << "the statement was run";
  EXPECT_NE(log.find("\n  9: RUN\n"), std::string::npos) << log;

  // A line of exactly the limit is whole.
  ResetBatchState();
  EXPECT_TRUE(Run("REM " + std::string(4992, 'r') + "\nRUN\n")) << LogText();
}

TEST_F(CommandFileTest, LogCutsLongFormatsButNotFormattedText)
{
  ASSERT_TRUE(Run("RUN\n"));
  std::string format(1000, 'f');
  TheBatchRunner.Log("%s", format.c_str()); // a long argument stays whole
  std::string longFormat = std::string(980, 'g') + "%d";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  TheBatchRunner.Log(longFormat.c_str(), 7); // cut before formatting: the %d goes
#pragma GCC diagnostic pop
  TheBatchRunner.Log("100%% sure\n");
  TheBatchRunner.FinishBatchLog(false);
  std::string log = LogText();
  EXPECT_NE(log.find(format + std::string(980, 'g') + "100% sure\n"), std::string::npos);
}

// An output that is one of the run's inputs would be emptied when it is
// opened: it is refused by what the paths name (device and inode), not by
// their spelling, and the run fails before anything is written.
TEST_F(CommandFileTest, OutputsThatAreInputsAreRefused)
{
  const std::string data = folder.Write("data.csv", "x,kind\n1,a\n");
  ASSERT_EQ(symlink(data.c_str(), folder.Path("alias.csv").c_str()), 0);
  struct Case
  {
    std::string commands;
    std::string logged;
  };
  const Case cases[] = {
      {"SCOREINPUT <dir>/data.csv\nSCOREOUTPUT <dir>/data.csv\n",
       "Error --> The score output file is the same file as the score input file: "
       "<dir>/data.csv\n"},
      {"INPUT <dir>/data.csv\nSCOREOUTPUT <dir>/alias.csv\n",
       "Error --> The score output file is the same file as the input data file: "
       "<dir>/alias.csv\n"},
      {"FOLDER <dir>\nINPUT data.csv\nREPORT ./data.csv\n",
       "Error --> The report file is the same file as the input data file: <dir>/./data.csv\n"},
      {"FOLDER <dir>\nINPUT data.csv\nXML alias.csv\n",
       "Error --> The XML file is the same file as the input data file: <dir>/alias.csv\n"},
      {"FOLDER <dir>\nINPUT alias.csv\nOUTPUT data.csv\n",
       "Error --> The project output file is the same file as the input data file: "
       "<dir>/data.csv\n"},
      {"FOLDER <dir>\nSCOREINPUT data.csv\nTRANSLATE data.csv\n",
       "Error --> The translation file is the same file as the score input file: "
       "<dir>/data.csv\n"},
      {"FOLDER <dir>\nREPORT job.cmd\n",
       "Error --> The report file is the same file as the command file: <dir>/job.cmd\n"},
  };
  for (const Case& c : cases)
  {
    ResetBatchState();
    std::string commands = c.commands;
    for (size_t at; (at = commands.find("<dir>")) != std::string::npos;)
      commands.replace(at, 5, folder.Root);
    EXPECT_FALSE(Run(commands)) << c.commands;
    EXPECT_NE(LogText().find(c.logged), std::string::npos) << LogText();
    // The whole run is abandoned and fails; the input stays as it was.
    ResetBatchState();
    EXPECT_EQ(RunWhole(commands), 1);
    EXPECT_EQ(ReadWholeFile(data), "x,kind\n1,a\n") << c.commands;
  }
  // Saving a project over the template it was loaded from is allowed.
  ResetBatchState();
  folder.Write("t.kvx", "title=T\n");
  EXPECT_TRUE(Run("FOLDER " + folder.Root + "\nPROJECT t.kvx\nOUTPUT t.kvx\n")) << LogText();
}

// A name that does not fit its 300-byte field is refused whole: nothing is
// kept of it, so nothing can be written under a cut name.
TEST_F(CommandFileTest, NamesLongerThanTheirFieldsAreRefused)
{
  const std::string longName(300, 'n');
  struct Case
  {
    std::string statement;
    char* field; // the field that must stay as it was (empty)
  };
  const Case cases[] = {
      {"OUTPUT " + longName, TheBatchRunner.OutputProjectPath},
      {"REPORT \"" + longName + "\"", TheBatchRunner.ReportPath},
      {"INPUT " + longName, TheBatchRunner.InputDataPath},
      {"SCOREOUTPUT " + longName.substr(0, 299) + "x", TheBatchRunner.ScoreOutputPath},
      {"FOLDER " + longName, TheBatchRunner.Folder},
      {"FOLDER /" + longName.substr(0, 298), TheBatchRunner.Folder}, // no room for the "/"
      {"PROJECT " + longName, TheBatchRunner.Folder},
  };
  for (const Case& c : cases)
  {
    ResetBatchState();
    EXPECT_FALSE(Run(c.statement + "\n")) << c.statement.substr(0, 20);
    EXPECT_NE(LogText().find("Error --> The file name is too long: "), std::string::npos)
        << c.statement.substr(0, 20);
    EXPECT_STREQ(c.field, "");
  }
  // The longest name that fits is kept whole.
  ResetBatchState();
  EXPECT_TRUE(Run("REPORT " + longName.substr(0, 299) + "\n"));
  EXPECT_EQ(std::string(TheBatchRunner.ReportPath), longName.substr(0, 299));
}

// A folder opens for reading like a file and reads as empty: as a command
// file it would run nothing and succeed.
TEST_F(CommandFileTest, FolderAsCommandFileIsRefused)
{
  snprintf(CommandFilePath, sizeof(CommandFilePath), "%s", folder.Root.c_str());
  snprintf(CommandLineReportPath, sizeof(CommandLineReportPath), "%s",
           folder.Path("job.txt").c_str());
  char message[400] = "";
  EXPECT_FALSE(TheBatchRunner.RunCommandFile(message));
  EXPECT_EQ(std::string(message), "Unable to open batch command file: " + folder.Root);
  EXPECT_FALSE(TheBatchRunner.IsLogOpen());
  EXPECT_EQ(TheBatchRunner.RunBatch(), 1);
}

// A batch log named as an input of the run would empty that input when
// opened: the log is emptied only after the command file has been read,
// and a log that is an input ends the run without one.
TEST_F(CommandFileTest, LogThatIsAnInputIsNeverWritten)
{
  static std::vector<std::string> boxes;
  boxes.clear();
  SetMessageBoxHook([](const char* text, const char*, int) {
    boxes.push_back(text);
    return int(MESSAGE_ANSWER_OK);
  });
  const std::string data = folder.Write("data.csv", "x,kind\n1,a\n");
  snprintf(CommandFilePath, sizeof(CommandFilePath), "%s",
           folder.Write("job.cmd", "INPUT " + data + "\nBUILDMODEL\n").c_str());
  snprintf(CommandLineReportPath, sizeof(CommandLineReportPath), "%s", data.c_str());
  BatchMode = true;
  EXPECT_EQ(TheBatchRunner.RunBatch(), 1);
  EXPECT_EQ(ReadWholeFile(data), "x,kind\n1,a\n");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "The batch report file is the same file as the input data file: " + data);

  // A log that already exists and is no input is emptied and rewritten.
  folder.Write("job.txt", std::string(5000, 'o'));
  EXPECT_TRUE(Run("RUN\n"));
  TheBatchRunner.FinishBatchLog(false);
  EXPECT_EQ(LogText().rfind("KAVEX command file: ", 0), 0u) << LogText().substr(0, 100);
  EXPECT_EQ(LogText().find('o' + std::string(10, 'o')), std::string::npos);
}

// A statement that is not whole is an error naming its line and is not
// run: a NUL byte inside it (which would cut it there) or a comma on the
// last line (which would stay in the file name). Blank lines after the
// comma do not change the line named.
TEST_F(CommandFileTest, StatementsThatAreNotWholeAreErrors)
{
  struct Case
  {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"REM first\nREPORT r.txt,\n", "Error --> Line 2 ends in a comma, but no line follows it.\n"},
      {"REPORT r.txt,\n\n  \n", "Error --> Line 1 ends in a comma, but no line follows it.\n"},
      {std::string("REPORT r.txt\0x.txt\n", 19), "Error --> Line 1 holds a NUL byte.\n"},
      {std::string("RUN\nREPORT r.txt,\nq\0.txt\n", 24), "Error --> Line 3 holds a NUL byte.\n"},
      {std::string("RUN\n\0\n", 6), "Error --> Line 2 holds a NUL byte.\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.error);
    ResetBatchState();
    EXPECT_FALSE(Run(c.text));
    EXPECT_NE(LogText().find(c.error), std::string::npos) << LogText();
    EXPECT_EQ(std::string(TheBatchRunner.ReportPath), "") << "the statement was run";
  }
  // The same statement, whole, runs.
  ResetBatchState();
  EXPECT_TRUE(Run("REPORT r,\n\n.txt\n")) << LogText();
  EXPECT_EQ(std::string(TheBatchRunner.ReportPath), "r,.txt");
}

// Only a regular file is a command file: a device that never ends and a
// pipe that no one writes are refused at once, as a folder is.
TEST_F(CommandFileTest, CommandFileThatIsNoRegularFileIsRefused)
{
  std::string fifo = folder.Path("pipe.cmd");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {std::string("/dev/zero"), fifo})
  {
    snprintf(CommandFilePath, sizeof(CommandFilePath), "%s", path.c_str());
    snprintf(CommandLineReportPath, sizeof(CommandLineReportPath), "%s",
             folder.Path("job.txt").c_str());
    char message[400] = "";
    EXPECT_FALSE(TheBatchRunner.RunCommandFile(message));
    EXPECT_EQ(std::string(message), "Unable to open batch command file: " + path);
    EXPECT_EQ(TheBatchRunner.CommandFile, nullptr);
  }
}
