// Opening, running, stopping and saving the iris example through the
// main frame, as a user would.
#include "ShellTestSupport.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <sys/resource.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "app/batch/BatchOperations.h"
#include "app/batch/BatchReportView.h"
#include "app/batch/BatchRunner.h"
#include "app/shell/ActionTree.h"
#include "app/shell/BackgroundSave.h"
#include "app/shell/KavexDocument.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainView.h"
#include "app/shell/ModelProgress.h"
#include "app/shell/ScoreCommand.h"
#include "app/shell/ShellCommands.h"
#include "platform/MessagePump.h"
#include "project/AnalysisRun.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/StatusClass.h"

namespace
{
// A progress window that remembers what it showed last and can press its
// Stop button as soon as it appears.
bool PressStopAtStart = false;
std::string LastDepth, LastNodes;

struct WatchedProgress : ProgressWindow
{
  CModelProgress* Inner = nullptr;
  ~WatchedProgress() override
  {
    Inner->UpdateFromStatus();
    LastDepth = Inner->Field(FIELD_DEPTH)->text().toStdString();
    LastNodes = Inner->Field(FIELD_TERMINAL_NODES)->text().toStdString();
    delete Inner;
  }
  void UpdateFromStatus() override { Inner->UpdateFromStatus(); }
};

ProgressWindow* WatchingMaker(StatusClass* status, bool categorical)
{
  auto* window = new WatchedProgress;
  window->Inner =
      new CModelProgress(FindProgressLayout(status->ModelType, categorical), status, TheMainFrame);
  if (PressStopAtStart)
    window->Inner->StopButton()->click();
  return window;
}

// A tree builder that lets the user act before it builds: the commands
// queued by the test arrive while the analysis runs.
ModelBuildFunction RealTreeBuilder = nullptr;
bool PumpingTreeBuilder(ProjectClass* project, BitSet* rows, double* finishTime)
{
  PumpUiMessages();
  return RealTreeBuilder(project, rows, finishTime);
}

struct RunTest : ShellTest
{
  ShellFolder folder;
  std::string project;
  void SetUp() override
  {
    ShellTest::SetUp();
    project = MakeIrisProject(folder);
    LastDepth.clear();
    LastNodes.clear();
    PressStopAtStart = false;
  }
  void TearDown() override
  {
    SetProgressWindowMaker(1, nullptr);
    InstallProgressWindowMakers();
    ShellTest::TearDown();
  }
  std::string RunInFrame()
  {
    EXPECT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(project)));
    Frame->OnRunAnalysis();
    ProcessPendingEvents();
    return Frame->View()->GetText().toStdString();
  }
};

// The command file's Run: the batch runner's analysis step on a project
// loaded from the same file, report text from its headless view.
} // namespace

TEST_F(RunTest, TheShellsRunGivesTheCommandFilesReport)
{
  SetProgressWindowMaker(1, WatchingMaker);
  std::string shown = RunInFrame();
  ASSERT_NE(shown.find("============  Model Size Summary Report  ============"), std::string::npos);
  EXPECT_TRUE(CurrentProject->IsModelBuilt());
  EXPECT_TRUE(Frame->Document()->IsModified());
  EXPECT_TRUE(Messages().empty()) << Messages().front().Caption << ": " << Messages().front().Text;

  // The progress window showed the tree's size.
  EXPECT_GT(atoi(LastDepth.c_str()), 1) << LastDepth;
  EXPECT_GT(atoi(LastNodes.c_str()), 1) << LastNodes;

  // The tree lists the report's sections, in the table's order.
  QTreeWidgetItem* report = Frame->Tree()->ReportItem();
  ASSERT_GT(report->childCount(), 3);
  EXPECT_EQ(report->child(0)->text(0).toStdString(), "Project parameters");
  EXPECT_EQ(report->child(1)->text(0).toStdString(), "Input data");
  EXPECT_TRUE(Frame->Tree()->ResultsItem()->isExpanded());

  std::string batch = RunAsCommandFile(project);
  EXPECT_TRUE(MaskTimes(shown) == MaskTimes(batch)) << "the batch report:\n" << batch.substr(0, 1500);
}

TEST_F(RunTest, StopEndsTheAnalysisWithoutAModel)
{
  PressStopAtStart = true;
  SetProgressWindowMaker(1, WatchingMaker);
  std::string shown = RunInFrame();
  EXPECT_NE(shown.find(" ====>  The analysis was aborted."), std::string::npos) << shown;
  EXPECT_EQ(shown.find("============  Model Size Summary Report  ============"), std::string::npos);
  EXPECT_FALSE(CurrentProject->IsModelBuilt());
  EXPECT_NE(shown.find("Finished the analysis at"), std::string::npos) << "the run closes as usual";
}

TEST_F(RunTest, CommandsDuringARunAreRefusedAndTheRunIsUndisturbed)
{
  std::string undisturbed = RunInFrame();
  ClearMessages();

  RealTreeBuilder = GetModelBuilder(1);
  SetModelBuilder(1, PumpingTreeBuilder);
  // What a user does while the analysis runs: Open, Run, Exit, the close box.
  QMetaObject::invokeMethod(Frame, [this]() { Frame->OpenAction()->trigger(); }, Qt::QueuedConnection);
  QMetaObject::invokeMethod(Frame, [this]() { Frame->RunAction()->trigger(); }, Qt::QueuedConnection);
  QMetaObject::invokeMethod(Frame, [this]() { Frame->ExitAction()->trigger(); }, Qt::QueuedConnection);
  QCoreApplication::postEvent(Frame, new QCloseEvent());
  Frame->OnRunAnalysis();
  ProcessPendingEvents();
  SetModelBuilder(1, RealTreeBuilder);

  EXPECT_EQ(CountMessages(AnalysisRunningCaption), 4);
  EXPECT_EQ(Messages().size(), 4u);
  EXPECT_EQ(TheMainFrame, Frame);
  EXPECT_TRUE(CurrentProject->IsModelBuilt());
  EXPECT_TRUE(MaskTimes(Frame->View()->GetText().toStdString()) == MaskTimes(undisturbed));
  EXPECT_FALSE(Frame->IsAnalysisRunning());
}

TEST_F(RunTest, OpenFailuresSayWhyAndLeaveNoProject)
{
  std::string corrupt = folder.Path("corrupt.kvx");
  std::string project = ReadFileText(this->project);
  WriteFileText(corrupt, project.substr(0, project.size() / 2));
  std::string empty = folder.Path("empty.kvx");
  WriteFileText(empty, "");
  struct Case
  {
    std::string path;
    std::string text;
    const char* caption;
  } cases[] = {
      {folder.Path("missing.kvx"), "Unable to open " + folder.Path("missing.kvx"),
       "Unable to open KAVEX project file"},
      {corrupt, "The KAVEX project file is invalid or corrupted.", "Bad KAVEX project file"},
  };
  for (const Case& c : cases)
  {
    ClearMessages();
    EXPECT_FALSE(Frame->OpenDocumentFile(QString::fromStdString(c.path)));
    ASSERT_EQ(Messages().size(), 1u) << c.path;
    EXPECT_EQ(Messages()[0].Text, c.text);
    EXPECT_EQ(Messages()[0].Caption, c.caption);
    EXPECT_EQ(CurrentProject, nullptr);
    // Without a project the tree answers with the no-project message.
    Frame->Tree()->HandleClick(Frame->Tree()->ModelItem());
    EXPECT_EQ(CountMessages("No project is open"), 1);
    EXPECT_EQ(Frame->LoadingBoxWindow(), nullptr);
  }
}

TEST_F(RunTest, OpeningShowsTheStoredReportAndTitle)
{
  RunInFrame();
  std::string saved = folder.Path("with-report.kvx");
  ASSERT_TRUE(Frame->Document()->OnSaveDocument(QString::fromStdString(saved)));
  EXPECT_FALSE(Frame->Document()->IsModified());
  std::string report = Frame->View()->GetText().toStdString();

  ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(saved)));
  ProcessPendingEvents();
  EXPECT_EQ(Frame->View()->GetText().toStdString(), report);
  EXPECT_EQ(Frame->windowTitle().toStdString(), "KAVEX - with-report");
  EXPECT_GT(Frame->Tree()->ReportItem()->childCount(), 3);
  EXPECT_EQ(Frame->Document()->RecentFiles().value(0).toStdString(), saved);
  EXPECT_EQ(Frame->SaveBoxWindow(), nullptr);
  EXPECT_FALSE(Frame->IsSavingInProgress());
}

// A save runs while the windows keep answering: events go on being
// handled, the bytes written are reported as they grow, and a key or click
// given meanwhile is dropped, not acted on after the save.
TEST_F(RunTest, SavingKeepsTheWindowsAnsweringAndDropsInput)
{
  RunInFrame();
  std::string saved = folder.Path("alive.kvx");
  QLineEdit edit(Frame);
  edit.show();
  edit.setFocus();
  bool timerRan = false;
  QTimer::singleShot(0, Frame, [&timerRan]() { timerRan = true; });
  int calls = 0;
  long long last = -1;
  char message[400] = "";
  int result = SaveProjectKeepingWindowsAlive(
      CurrentProject, saved.c_str(), message, sizeof message, [&](long long bytes) {
        if (calls++ == 0)
        {
          QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_X,
                                                           Qt::NoModifier, QStringLiteral("x")));
        }
        EXPECT_GE(bytes, last);
        last = bytes;
      });
  ProcessPendingEvents();
  EXPECT_EQ(result, RESULT_SUCCESS) << message;
  EXPECT_TRUE(timerRan);
  EXPECT_GE(calls, 2);
  EXPECT_EQ(last, static_cast<long long>(std::filesystem::file_size(saved)));
  EXPECT_TRUE(edit.text().isEmpty()) << edit.text().toStdString();
  EXPECT_EQ(CurrentProject->SaveProjectFile(folder.Path("again.kvx").c_str(), message, sizeof message),
            RESULT_SUCCESS);
  EXPECT_EQ(ReadFileText(saved), ReadFileText(folder.Path("again.kvx")));
}

// Save, Save As and Print need an open project: not at the start, nor
// after a failed open; a save says in the status bar where it went.
TEST_F(RunTest, SaveAndPrintOnlyWithAProjectAndASaveSaysWhereItWent)
{
  auto enabledActions = [this]() {
    int enabled = 0;
    for (QAction* action : Frame->ProjectActions())
      enabled += action->isEnabled();
    return enabled;
  };
  ASSERT_EQ(Frame->ProjectActions().size(), 3u);
  struct Step
  {
    const char* name;
    std::string path; // empty: the start
    bool open;
  } steps[] = {{"start", "", false},
               {"opened", project, true},
               {"failed open", folder.Path("missing.kvx"), false}};
  for (const Step& step : steps)
  {
    SCOPED_TRACE(step.name);
    if (!step.path.empty())
      Frame->OpenDocumentFile(QString::fromStdString(step.path));
    EXPECT_EQ(enabledActions(), step.open ? 3 : 0);
  }

  RunInFrame();
  const std::string saved = folder.Path("saved.kvx");
  ASSERT_TRUE(Frame->Document()->OnSaveDocument(QString::fromStdString(saved)));
  EXPECT_EQ(Frame->statusBar()->currentMessage().toStdString(), "Project saved to " + saved);
}

TEST_F(RunTest, AFailedSaveKeepsTheOldFileAndTheChanges)
{
  RunInFrame();
  std::string target = folder.Path("kept.kvx");
  WriteFileText(target, "the old file");

  // Writes that cannot go through: a read-only folder (not for root, who
  // may write anyway) and a file-size limit (for everyone).
  struct Case
  {
    const char* name;
    bool readOnlyFolder;
  } cases[] = {{"read-only folder", true}, {"file-size limit", false}};
  for (const Case& c : cases)
  {
    if (c.readOnlyFolder && geteuid() == 0)
      continue;
    ClearMessages();
    Frame->Document()->SetModified(true);
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    auto* previous = signal(SIGXFSZ, SIG_IGN);
    if (c.readOnlyFolder)
      std::filesystem::permissions(folder.Root, std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::owner_exec);
    else
    {
      struct rlimit small = saved;
      small.rlim_cur = 64;
      setrlimit(RLIMIT_FSIZE, &small);
    }
    bool savedOk = Frame->Document()->OnSaveDocument(QString::fromStdString(target));
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    std::filesystem::permissions(folder.Root, std::filesystem::perms::owner_all);

    EXPECT_FALSE(savedOk) << c.name;
    EXPECT_EQ(CountMessages("Error saving project"), 1) << c.name;
    EXPECT_TRUE(Frame->Document()->IsModified()) << c.name;
    EXPECT_EQ(ReadFileText(target), "the old file") << c.name;
    EXPECT_FALSE(Frame->IsSavingInProgress());
  }
}

TEST_F(RunTest, FrameCommandsOutsideABatchRun)
{
  ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(project)));
  Frame->show();
  // An unknown code passes on without effect.
  PostFrameCommand(7);
  ProcessPendingEvents();
  EXPECT_TRUE(Frame->View()->GetText().isEmpty());
  EXPECT_TRUE(Frame->isVisible());
  // Code 5 runs the analysis, code 6 only closes the window.
  PostFrameCommand(FRAME_BATCH_FINISH);
  ProcessPendingEvents();
  EXPECT_TRUE(CurrentProject->IsModelBuilt());
  EXPECT_TRUE(Frame->isVisible());
  Frame->Document()->SetModified(false);
  PostFrameCommand(FRAME_BATCH_ABANDON);
  ProcessPendingEvents();
  EXPECT_FALSE(Frame->isVisible());
  EXPECT_TRUE(Messages().empty());
}

// A data file that cannot be opened is named in the box that says so: the
// project's data file for a run, the file to score for scoring.
TEST_F(ShellTest, AnUnopenedDataFileIsNamedInItsBox)
{
  ShellFolder folder;
  ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(MakeIrisProject(folder))));
  const std::string unopened = "Unable to open the data file.\n";
  Frame->OnRunAnalysis();
  ASSERT_TRUE(CurrentProject->IsModelBuilt());
  snprintf(CurrentProject->ScoreInputFileName, sizeof(CurrentProject->ScoreInputFileName), "%s",
           folder.Path("absent.csv").c_str());
  snprintf(CurrentProject->ScoreOutputFileName, sizeof(CurrentProject->ScoreOutputFileName), "%s",
           folder.Path("scored.csv").c_str());
  ClearMessages();
  EXPECT_FALSE(WriteScoreReportInteractive(Frame));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].Text, unopened + folder.Path("absent.csv"));

  std::remove(folder.Path("iris.csv").c_str());
  CurrentProject->DataRead = false;
  ClearMessages();
  Frame->OnRunAnalysis();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].Caption, "Error in project");
  EXPECT_EQ(Messages()[0].Text, unopened + CurrentProject->DataFileName);
}
