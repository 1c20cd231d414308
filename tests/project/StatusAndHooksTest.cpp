/*
 * Drives the status block a project owns during a build, the ways a stop reaches it, and the hooks
 * that feed progress windows, popups and the action tree. RunFakeBuilder plays the model code and
 * learns of a stop from the return value of a status service. Stops come from a pump callback
 * inside the build, from a second thread and from a process signal. The hooks are plain functions,
 * so what they see goes into file-level variables that the tests compare afterwards. Pump, window
 * maker and stop signal outlive a project, so the test that sets one takes it back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "platform/MessagePump.h"
#include "platform/StopSignals.h"
#include "project/EngineHooks.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/StatusClass.h"

namespace
{

// A builder as every model type writes it: status block first, progress
// through the status services, the aborted line on a stop, finished hook
// and the block destroyed last. Returns the steps it completed.
int RunFakeBuilder(ProjectClass* project, int steps)
{
  // The block has to exist before the first text: without one the services store nothing and
  // report no stop.
  project->CreateStatus(MODEL_SINGLE_TREE);
  project->SetStageText("Building the model");
  int done = 0;
  for (int i = 0; i < steps; i++)
  {
    // A service returns true once a stop is requested. Leaving here, before the counter, keeps the
    // interrupted step out of the result.
    if (project->SetActivityText("Step %d of %d", i + 1, steps))
      break;
    project->AddStatusTerminalNodes(1, false);
    done++;
  }
  // This check has to come before DestroyStatus, because CheckStop without a block returns false
  // and the aborted line would be lost.
  if (project->CheckStop())
    ReportPrintf(project, "\n ====>  The analysis was aborted.\n\n");
  // The hook runs after a stop as well as after a full build, and while the status block still
  // exists.
  project->NotifyAnalysisFinished();
  project->DestroyStatus();
  return done;
}

int PumpCalls = 0;
// Number of the pump call that presses Stop, counted from 1. With 0 no call matches, since the
// counter is raised before the comparison.
int PumpCallsBeforeStop = 0;

// Message pump of the tests: the user presses Stop after some pumps.
int PressStopAfterSomePumps()
{
  PumpCalls++;
  // A pump callback takes no arguments, so it finds the build through CurrentProject. The equality
  // presses Stop once, not on each later call.
  if (PumpCalls == PumpCallsBeforeStop && CurrentProject && CurrentProject->Status)
    CurrentProject->Status->RequestStop("Stop Analysis");
  return 1;
}

int FinishedCalls = 0;
void CountFinished(ProjectClass*) { FinishedCalls++; }

} // namespace

// With no block each service answers false, which builders read as "no stop". The closing check
// shows that the two setters do not create a block on the way.
TEST(Status, ServicesWithoutABlockStoreNothing)
{
  ProjectClass project;
  EXPECT_FALSE(project.SetStageText("x"));
  EXPECT_FALSE(project.SetActivityText("x"));
  EXPECT_FALSE(project.SetStatusMisclassification(0.1));
  EXPECT_FALSE(project.AddStatusIterations(3, true));
  EXPECT_FALSE(project.UpdateStatusMaxDepth(4));
  EXPECT_FALSE(project.CheckStop());
  EXPECT_FALSE(project.CheckStopSearch());
  project.StopAnalysis("no block");
  project.SetStopEvolving(true);
  EXPECT_EQ(project.Status, nullptr);
}

TEST(Status, LinesAreTrimmedAndCut)
{
  ProjectClass project;
  ASSERT_NE(project.CreateStatus(MODEL_MLP), nullptr);
  EXPECT_EQ(project.Status->ModelType, 9);
  EXPECT_GT(project.Status->StartTime, 0.0);
  // The trailing blank, CR and LF are dropped after formatting.
  project.SetStepText("Fold %d \r\n", 3);
  EXPECT_STREQ(project.Status->StepLine, "Fold 3");
  std::string longText(700, 'a');
  project.SetActivityText("%s", longText.c_str());
  // 700 characters are cut to 99 instead of running past the line's buffer.
  EXPECT_EQ(strlen(project.Status->ActivityLine), 99u);
  project.UpdateStatusMaxDepth(5);
  // The depth is a running maximum, so the later 3 leaves the 5 in place.
  project.UpdateStatusMaxDepth(3);
  EXPECT_EQ(project.Status->MaxDepth, 5);
  project.AddStatusEvaluations(4, false);
  // Evaluations add up whatever the second argument is: 4 + 6 gives 10.
  project.AddStatusEvaluations(6, true);
  EXPECT_EQ(project.Status->Evaluations, 10.0);
  // No rate was set, so this is the block's starting value.
  EXPECT_EQ(project.Status->Misclassification, 1.0);
  project.DestroyStatus();
  EXPECT_EQ(project.Status, nullptr);
}

// The three stops are graded: the evolving and search flags each end one phase and leave CheckStop
// false, while StopAnalysis also turns the evolving check true.
TEST(Status, StopFlagsAndTheirChecks)
{
  ProjectClass project;
  project.CreateStatus(MODEL_GEP);
  EXPECT_FALSE(project.CheckStopEvolving());
  project.SetStopEvolving(true);
  EXPECT_TRUE(project.CheckStopEvolving());
  EXPECT_FALSE(project.CheckStop());
  // Cleared so that the true evolving check further down can come only from StopAnalysis.
  project.SetStopEvolving(false);
  project.Status->SetStopSearch(true);
  EXPECT_TRUE(project.CheckStopSearch());
  EXPECT_FALSE(project.CheckStop());
  project.StopAnalysis("Out of memory in the network set-up");
  EXPECT_TRUE(project.CheckStop());
  EXPECT_TRUE(project.CheckStopEvolving());
  EXPECT_STREQ(project.Status->StopText, "Out of memory in the network set-up");
  EXPECT_TRUE(project.SetStatusTreeCount(2)); // every service now reports the stop
  project.DestroyStatus();
}

TEST(Status, FakeBuilderStopsWhenThePumpPressesStop)
{
  ProjectClass project;
  CurrentProject = &project;
  project.SetAnalysisFinishedHook(CountFinished);
  FinishedCalls = 0;
  PumpCalls = 0;
  PumpCallsBeforeStop = 4; // stage text, then three activity lines
  SetUiPumpThread(PressStopAfterSomePumps);
  int done = RunFakeBuilder(&project, 100);
  SetUiPumpThread(nullptr);
  // The project is local to this test, so a pointer left here would dangle for later tests.
  CurrentProject = nullptr;

  // The fourth pump call falls inside the third SetActivityText, which returns true at once. Steps
  // 1 and 2 were counted, step 3 was not.
  EXPECT_EQ(done, 2);
  EXPECT_EQ(FinishedCalls, 1);
  EXPECT_EQ(project.Status, nullptr);
  char* report = project.GetReportText();
  // The builder writes plain line feeds; the report stores each as CR LF.
  EXPECT_STREQ(report, "\r\n ====>  The analysis was aborted.\r\n\r\n");
  free(report);
}

TEST(Status, StopFromAnotherThreadEndsTheBuild)
{
  ProjectClass project;
  project.CreateStatus(MODEL_FOREST);
  StatusClass* status = project.Status;
  std::atomic<bool> started(false);
  // The thread waits until the loop has run at least once, so the stop hits a build in progress
  // and not one that has yet to start.
  std::thread presser([&] {
    while (!started.load())
      std::this_thread::yield();
    status->RequestStop();
  });
  int steps = 0;
  // Only the stop from the other thread ends this loop.
  while (!project.CheckStop())
  {
    started.store(true);
    project.SetStatusIterations(++steps, false);
  }
  // The thread works on the raw status pointer, so it must be finished before DestroyStatus
  // deletes the block.
  presser.join();
  EXPECT_TRUE(status->IsStopped());
  project.DestroyStatus();
}

// A stop signal of a batch run is Stop for a build (its status block) and
// Cancel for a read (the popup), whatever the hooks say.
TEST(Status, AStopSignalIsStopAndCancel)
{
  ProjectClass project;
  EXPECT_EQ(RunFakeBuilder(&project, 3), 3);
  EXPECT_FALSE(project.IsPopupCancelled());
  RequestStopFromOutside(SIGTERM);
  EXPECT_TRUE(StopSignalReceived());
  EXPECT_EQ(ReceivedStopSignal(), SIGTERM);
  RequestStopFromOutside(SIGINT); // the first signal is the one kept
  EXPECT_EQ(ReceivedStopSignal(), SIGTERM);
  // A block created while the signal is pending starts out stopped, so the first activity line
  // breaks the loop with no step done.
  EXPECT_EQ(RunFakeBuilder(&project, 3), 0);
  EXPECT_TRUE(project.IsPopupCancelled());
  project.CreateStatus(MODEL_FOREST);
  EXPECT_TRUE(project.Status->IsStopped());
  EXPECT_TRUE(project.Status->IsStopEvolving());
  EXPECT_TRUE(project.Status->IsStopSearch());
  project.DestroyStatus();
  // The signal is process-wide: left set, it would stop the builds of later tests too.
  ClearStopSignal();
  EXPECT_FALSE(project.IsPopupCancelled());
}

namespace
{

// Counts its updates in itself but its deletions in an outside counter, which can still be read
// once the window is gone.
struct RecordingWindow : ProgressWindow
{
  explicit RecordingWindow(int* deletions) : deletions(deletions) {}
  ~RecordingWindow() override { ++*deletions; }
  void UpdateFromStatus() override { updates++; }
  int updates = 0;
  int* deletions;
};

int WindowDeletions = 0;
// Not an owner: the window is deleted with the status block, so this may be read only before
// DestroyStatus.
RecordingWindow* LastWindow = nullptr;
bool LastCategorical = false;

ProgressWindow* MakeRecordingWindow(StatusClass* status, bool categorical)
{
  LastCategorical = categorical;
  LastWindow = new RecordingWindow(&WindowDeletions);
  return LastWindow;
}

std::string PopupLog;
void PopupCreate(const char* title, int kind) { PopupLog += std::string("create:") + title + ";"; }
void PopupText(const char* text) { PopupLog += std::string("text:") + text + ";"; }
void PopupPosition(int percent) { PopupLog += "position:" + std::to_string(percent) + ";"; }
// Answers true because a project without hooks answers false; a true result must therefore have
// come through the hook.
bool PopupCancelled() { return true; }
void PopupDestroy() { PopupLog += "destroy;"; }

int LastTreeCode = 0;
void RecordTreeCommand(int code, int lParam) { LastTreeCode = code; }

} // namespace

TEST(EngineHooks, ProgressWindowFactory)
{
  // An unused slot, a type that has no window and a number outside the model types are all
  // refused.
  EXPECT_FALSE(SetProgressWindowMaker(MODEL_UNUSED, MakeRecordingWindow));
  EXPECT_FALSE(SetProgressWindowMaker(MODEL_FUNCTION_TREE, MakeRecordingWindow));
  EXPECT_FALSE(SetProgressWindowMaker(20, MakeRecordingWindow));
  ASSERT_TRUE(SetProgressWindowMaker(MODEL_TREEBOOST, MakeRecordingWindow));

  ProjectClass project;
  project.TargetIsCategorical = true;
  project.SetCreateStatusHook(CreateModelProgress);
  project.SetDestroyStatusHook(GuiDestroyStatus);
  project.SetRefreshProgressHook(RefreshRunningProgressDialog);

  WindowDeletions = 0;
  StatusClass* status = project.CreateStatus(MODEL_TREEBOOST);
  ASSERT_NE(status, nullptr);
  ASSERT_EQ(status->Window, LastWindow);
  // The maker receives the project's target kind, which is also stored in the block.
  EXPECT_TRUE(LastCategorical);
  EXPECT_TRUE(status->CategoricalTarget);
  project.RefreshProgress();
  project.RefreshProgress();
  EXPECT_EQ(LastWindow->updates, 2);
  project.DestroyStatus();
  EXPECT_EQ(WindowDeletions, 1);

  // A function tree has no progress window: the block alone is deleted.
  status = project.CreateStatus(MODEL_FUNCTION_TREE);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->Window, nullptr);
  project.RefreshProgress();
  project.DestroyStatus();
  EXPECT_EQ(WindowDeletions, 1);
  // Makers are registered globally, so the recorder is taken out again.
  SetProgressWindowMaker(MODEL_TREEBOOST, nullptr);
}

TEST(EngineHooks, PopupAndTreeNotices)
{
  ProjectClass project;
  EXPECT_FALSE(project.IsPopupCancelled());
  // Without hooks the popup does not count as open, and the tree notice below has no effect.
  project.OpenPopupProgress("Reading data...", POPUP_SHOW_BAR);
  EXPECT_FALSE(project.PopupOpen);
  project.NotifyActionTree(ACTION_TREE_COLLAPSE_RESULTS, 0);

  project.SetPopupHooks(PopupCreate, PopupText, PopupPosition, PopupCancelled, PopupDestroy);
  project.SetActionTreeHook(RecordTreeCommand);
  PopupLog.clear();
  project.OpenPopupProgress("Checking missing values...", POPUP_SHOW_BAR);
  EXPECT_TRUE(project.PopupOpen);
  project.SetPopupText("Row %d\n", 100);
  project.SetPopupPosition(40);
  EXPECT_TRUE(project.IsPopupCancelled());
  project.ClosePopupProgress();
  EXPECT_FALSE(project.PopupOpen);
  // One string checks both the texts and the order of the calls; the line feed after "Row 100" has
  // been trimmed.
  EXPECT_EQ(PopupLog,
            "create:Checking missing values...;text:Row 100;position:40;destroy;");
  project.NotifyActionTree(ACTION_TREE_COLLAPSE_RESULTS, 0);
  EXPECT_EQ(LastTreeCode, 104);
  // The command code sits in the upper 16 bits and 2001 in the lower: 105 * 65536 + 2001 =
  // 6883281.
  EXPECT_EQ(ActionTreeMessageParameter(105), 105 * 65536 + 2001);
}
