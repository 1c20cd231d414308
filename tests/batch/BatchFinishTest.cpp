/*
 * Runs whole batch jobs through TheBatchRunner with a fake engine behind it and checks how they
 * end: exit status, log text, and the project, report and score files left on disk. Commands lays
 * down the input files and returns a script, RunBatch stores that script as job.cmd and runs it,
 * and LogText reads back job.txt for comparison. Batch paths, the operation table and the fake
 * engine's counters and switches are global, so they are changed after SetUp has reset the batch
 * state and before RunBatch is called.
 */
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "BatchTestSupport.h"
#include "app/batch/BatchReportView.h"
#include "app/batch/BatchRunner.h"
#include "app/batch/CommandLine.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{
// The line goes in as an argument to "%s\n" and not as the format, so a percent sign in a message
// or path is printed as it stands.
void LogLine(const char* line) { TheBatchRunner.LogError("%s\n", line); }

// Googletest builds a new fixture for each test, so the folder and engine members exist before
// SetUp runs. SetUp runs once per test, so a test that runs a second batch calls ResetBatchState
// itself.
struct BatchFinishTest : ::testing::Test
{
  BatchFolder folder;
  FakeEngine engine;

  void SetUp() override
  {
    ResetBatchState();
    SetMessageLogSink(LogLine);
  }
  void TearDown() override
  {
    // The sink is a global function pointer; clearing it keeps messages from later tests out of
    // the batch log.
    SetMessageLogSink(nullptr);
    ResetBatchState();
  }
  // Runs a whole batch of the given command text; returns the exit status.
  int RunBatch(const std::string& text)
  {
    // CommandFilePath has to be set before DeriveBatchPaths, which works from it: the tests find
    // the log of job.cmd at job.txt and, without an OUTPUT line, its project at job.kvx.
    snprintf(CommandFilePath, sizeof(CommandFilePath), "%s",
             folder.Write("job.cmd", text).c_str());
    DeriveBatchPaths();
    BatchMode = true;
    return TheBatchRunner.RunBatch();
  }
  std::string LogText()
  {
    std::string text = ReadBatchLog(folder.Path("job.txt"));
    // Each pass replaces one occurrence and searches again from the start. The loop ends because
    // "<dir>" does not contain the folder path; Root must not be empty, since an empty string is
    // found every time.
    for (size_t at; (at = text.find(folder.Root)) != std::string::npos;)
      text.replace(at, folder.Root.size(), "<dir>");
    return text;
  }
  // Writes the template, data and score input at once, replacing earlier versions, so a test that
  // wants a different tmpl.kvx writes it after this call. The script ends in a newline, so further
  // command lines can be appended; a later REPORT or SCOREINPUT is expected to take the place of
  // the one here.
  std::string Commands(const std::string& data)
  {
    folder.Write("tmpl.kvx", "title=Iris\n");
    folder.Write("data.csv", data);
    folder.Write("new.csv", "1,2\n3,4\n");
    return "FOLDER " + folder.Root + "\n"
           "PROJECT tmpl.kvx\n"
           "INPUT data.csv\n"
           "OUTPUT model.kvx\n"
           "REPORT report.txt\n"
           "SCOREINPUT new.csv\n"
           "SCOREOUTPUT scored.csv\n"
           "BUILDMODEL\n";
  }
};
} // namespace

TEST_F(BatchFinishTest, BuildSaveAndScore)
{
  EXPECT_EQ(RunBatch(Commands("a,b\n1,2\n")), 0);
  // The whole log is compared, which fixes the order of its parts: the command echo, the steps
  // build, save and score, the score report, and last the text of the analysis, although the
  // analysis ran before the save. The count of 2 comes from the two lines of new.csv.
  EXPECT_EQ(LogText(), "KAVEX command file: <dir>/job.cmd\n"
                       "Starting run at <time>\n\n"
                       "========  KAVEX Command File  ========\n"
                       "  1: FOLDER <dir>\n"
                       "  2: PROJECT tmpl.kvx\n"
                       "  3: INPUT data.csv\n"
                       "  4: OUTPUT model.kvx\n"
                       "  5: REPORT report.txt\n"
                       "  6: SCOREINPUT new.csv\n"
                       "  7: SCOREOUTPUT scored.csv\n"
                       "  8: BUILDMODEL\n"
                       "Starting step: build the model\n"
                       "Starting step: save the project <dir>/model.kvx\n"
                       "Starting step: score <dir>/new.csv into <dir>/scored.csv\n"
                       "\n ====  Score Report  ===\n\n"
                       "2 records were scored.\n\n"
                       "Number of observations scored = 2\n\n"
                       "\n========  Completed the Analysis  ========\n\n"
                       "Starting analysis\n"
                       "Model built from <dir>/data.csv\n\n");
  EXPECT_EQ(ReadWholeFile(folder.Path("model.kvx")), "saved Iris built=1\n");
  EXPECT_EQ(ReadWholeFile(folder.Path("scored.csv")), "1,2,scored\n3,4,scored\n");
  // Unlike LogText, ReadWholeFile leaves paths alone, so the real folder path is expected here.
  EXPECT_EQ(ReadWholeFile(folder.Path("report.txt")),
            "\n========  Results of the Analysis  ========\n\n"
            "Starting analysis\nModel built from " +
                folder.Path("data.csv") + "\n\n");
}

// What the log held while the analysis ran.
std::string LogSeenDuringAnalysis;
std::string LogPath;
int (*RealAnalysis)(ProjectClass*) = nullptr;
// Stands in for the analysis operation. It is a plain function pointer and can't capture the
// fixture, so the path, the result and the real operation pass through globals. Reading before
// forwarding shows what had reached the disk when the analysis began.
int AnalysisThatLooksAtTheLog(ProjectClass* project)
{
  LogSeenDuringAnalysis = ReadWholeFile(LogPath);
  return RealAnalysis(project);
}

// The log names each step as it starts, so a run stopped from outside shows
// where it was.
TEST_F(BatchFinishTest, TheLogNamesTheRunningStep)
{
  LogPath = folder.Path("job.txt");
  LogSeenDuringAnalysis.clear();
  // Saved before the table entry is overwritten; the other way round the wrapper would call itself
  // without end.
  RealAnalysis = TheBatchOperations.RunAnalysis;
  TheBatchOperations.RunAnalysis = AnalysisThatLooksAtTheLog;
  EXPECT_EQ(RunBatch(Commands("a,b\n1,2\n")), 0);
  // BUILDMODEL is numbered 8 because Commands returns eight lines. The save step must still be
  // missing, as it starts only after the analysis returns.
  size_t at = LogSeenDuringAnalysis.find("  8: BUILDMODEL\nStarting step: build the model\n");
  EXPECT_NE(at, std::string::npos) << LogSeenDuringAnalysis;
  EXPECT_EQ(LogSeenDuringAnalysis.find("Starting step: save"), std::string::npos) << LogSeenDuringAnalysis;
}

TEST_F(BatchFinishTest, FailedAnalysisIsNotCompletedAndKeepsTheOutputProject)
{
  folder.Write("model.kvx", "earlier model\n");
  // Data reading FAIL makes the fake analysis report an error. The run goes on to its later steps,
  // so the refused save and the refused scoring each log a line.
  EXPECT_EQ(RunBatch(Commands("FAIL\n")), 1);
  std::string log = LogText();
  EXPECT_EQ(log.find("Completed the Analysis"), std::string::npos) << log;
  EXPECT_NE(log.find("Error --> The analysis failed, so the project was not saved: "
                     "<dir>/model.kvx\n"),
            std::string::npos);
  EXPECT_NE(log.find("Error --> You must run an analysis and generate a model before you can "
                     "score data.\n"),
            std::string::npos);
  EXPECT_NE(log.find(" --- The analysis failed ---\n\nStarting analysis\n"
                     "--> Error: the fake analysis failed.\n"),
            std::string::npos);
  EXPECT_EQ(ReadWholeFile(folder.Path("model.kvx")), "earlier model\n");
}

TEST_F(BatchFinishTest, BuildWithoutInputIsAbandoned)
{
  folder.Write("job.kvx", "an older project\n");
  EXPECT_EQ(RunBatch("BUILDMODEL\n"), 1);
  std::string log = LogText();
  EXPECT_NE(log.find("Error --> You must specify an input data file file.\n"
                     "\n --- An analysis was not performed ---\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(FakeEngine::Analyses, 0);
  // The abandoned run does not replace the project file at the derived path.
  EXPECT_EQ(ReadWholeFile(folder.Path("job.kvx")), "an older project\n");
  EXPECT_EQ(FakeEngine::Saves, 0);
}

TEST_F(BatchFinishTest, AbandonedRunCreatesButNeverReplacesAProjectFile)
{
  EXPECT_EQ(RunBatch("NONSENSE\n"), 1);
  EXPECT_EQ(FakeEngine::Saves, 1);
  // No template was loaded, so the title between the two spaces is blank.
  EXPECT_EQ(ReadWholeFile(folder.Path("job.kvx")), "saved  built=0\n");
  // No REPORT file is written when no analysis was performed.
  ResetBatchState();
  EXPECT_EQ(RunBatch("REPORT r.txt\nNONSENSE\n"), 1);
  // The count covers both runs: the first created job.kvx, and the second finds it there and saves
  // nothing.
  EXPECT_EQ(FakeEngine::Saves, 1);
  EXPECT_EQ(ReadWholeFile(folder.Path("r.txt")), "");
}

TEST_F(BatchFinishTest, SaveFailureIsLoggedAndFailsTheRun)
{
  FakeEngine::FailSave = true;
  EXPECT_EQ(RunBatch(Commands("a\n1\n")), 1);
  EXPECT_NE(LogText().find("Error --> Error saving the project: Unable to create <dir>/model.kvx\n"),
            std::string::npos)
      << LogText();
}

TEST_F(BatchFinishTest, ScoringFailuresAndMissingOperations)
{
  std::string commands = Commands("a\n1\n");
  // A score input that does not exist gives its result text.
  commands += "SCOREINPUT absent.csv\nTRANSLATE model.c\n";
  EXPECT_EQ(RunBatch(commands), 1);
  std::string log = LogText();
  EXPECT_NE(log.find("\n ====  Score Report  ===\n\nError --> Unable to open the data file.\n"),
            std::string::npos)
      << log;
  // This build has no translator: the reason lands in the report section.
  EXPECT_NE(log.find("This operation is not available in this version of KAVEX.\n"),
            std::string::npos);
}

// An output that cannot be written fails the run with a line that says
// what failed: a missing folder fails the open, a full disk (/dev/full) the
// writes, which stdio only meets at the final flush.
TEST_F(BatchFinishTest, ReportFileThatCannotBeWrittenFailsTheRun)
{
  struct Case
  {
    const char* path;
    const char* logged;
  };
  const Case cases[] = {
      {"no/such/dir/r.txt",
       "Error --> Unable to open output report file: <dir>/no/such/dir/r.txt\n"},
      {"/dev/full", "Error --> Unable to write output report file: /dev/full\n"},
  };
  for (const Case& c : cases)
  {
    // The folder outlives the reset, so both cases share it, while paths and commands of the
    // previous case are dropped.
    ResetBatchState();
    std::string commands = Commands("a\n1\n") + "REPORT " + c.path + "\n";
    EXPECT_EQ(RunBatch(commands), 1) << c.path;
    std::string log = LogText();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    // The model was still built and saved.
    EXPECT_NE(log.find("Completed the Analysis"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(folder.Path("model.kvx")), "saved Iris built=1\n");
  }
}

// A batch log that cannot be written says so on standard error, once, and
// fails the run.
TEST_F(BatchFinishTest, BatchLogThatCannotBeWrittenFailsTheRunOnStandardError)
{
  // Set here because SetUp's reset has already run; RunBatch then has to keep this path instead of
  // the derived job.txt.
  snprintf(CommandLineReportPath, sizeof(CommandLineReportPath), "/dev/full");
  testing::internal::CaptureStderr();
  int status = RunBatch(Commands("a\n1\n"));
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  // Comparing the whole captured text, not searching in it, proves the line appears once and
  // alone.
  EXPECT_EQ(errors, "Unable to write batch report file: /dev/full\n");
  EXPECT_EQ(ReadWholeFile(folder.Path("model.kvx")), "saved Iris built=1\n");
}

TEST_F(BatchFinishTest, InvalidSettingsAreAMessageLineAndAFailure)
{
  std::string commands = Commands("a\n1\n");
  // Must follow Commands, which writes the Iris template to the same file.
  folder.Write("tmpl.kvx", "title=BAD\n");
  EXPECT_EQ(RunBatch(commands), 1);
  std::string log = LogText();
  EXPECT_NE(log.find("Error --> Error in project: No target variable was defined.\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Completed the Analysis"), std::string::npos);
  EXPECT_EQ(FakeEngine::Analyses, 0);
}

// Memory that runs out inside a step of the finish (here scoring) fails
// that step with its line; the run still ends in order and fails.
TEST_F(BatchFinishTest, ExceptionInAStepFailsTheStepNotTheProcess)
{
  // A lambda without captures converts to the function pointer the table holds. Scoring comes
  // after the save, so the model file and the completed heading are still expected although the
  // status is 1.
  TheBatchOperations.ScoreDataFile = [](ProjectClass*, const char*, const char*, int*,
                                        ScoreStatistics*) -> int { throw std::bad_alloc(); };
  EXPECT_EQ(RunBatch(Commands("a\n1\n")), 1);
  std::string log = LogText();
  EXPECT_NE(log.find("Error --> Unable to allocate required memory.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Completed the Analysis"), std::string::npos) << log;
  EXPECT_EQ(ReadWholeFile(folder.Path("model.kvx")), "saved Iris built=1\n");
}
