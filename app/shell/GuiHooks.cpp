/*
 * These functions connect a project's engine hooks to the main window, the report view, the
 * project tree and a single popup progress window. InstallGuiHooks registers them, and the engine
 * then calls them through the project. ThePopupProgress is the state the popup functions share:
 * creating sets it, destroying clears it, and the others tolerate its absence.
 */
#include "app/shell/GuiHooks.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include "app/shell/MainFrame.h"
#include "app/shell/MainView.h"
#include "app/shell/PopupProgress.h"
#include "app/shell/ShellCommands.h"
#include "app/shell/FrameServices.h"
#include "charts/windows/ChartView.h"
#include "platform/MessagePump.h"
#include "project/EngineHooks.h"
#include "project/ProjectClass.h"

namespace
{
void ReservedHook() {}
} // namespace

void GuiAppendReportText(const char* text)
{
  // Text that comes while no report view exists is dropped.
  if (TheReportView)
    TheReportView->AppendText(text);
}

void GuiCreatePopup(const char* title, int kind)
{
  // There is one popup at most, so an earlier one goes before its pointer is overwritten.
  GuiDestroyPopup();
  ThePopupProgress = new CPopupProgress(title, kind, TheMainFrame);
  ThePopupProgress->show();
  HideOrMinimizeWindow(ThePopupProgress);
  PumpUiMessages();
}

void GuiSetPopupText(const char* text)
{
  if (ThePopupProgress)
    ThePopupProgress->SetText(text);
  // Messages are pumped even without a popup; GuiSetPopupPosition does not pump.
  PumpUiMessages();
}

void GuiSetPopupPosition(int percent)
{
  if (ThePopupProgress)
    ThePopupProgress->SetPosition(percent);
}

bool GuiIsPopupCancelled()
{
  // No popup counts as not cancelled.
  return ThePopupProgress && ThePopupProgress->IsCancelled();
}

void GuiDestroyPopup()
{
  if (!ThePopupProgress)
    return;
  CPopupProgress* popup = ThePopupProgress;
  // The pointer is cleared before the delete, so a hook reached during destruction finds no popup
  // instead of a half-destroyed one.
  ThePopupProgress = nullptr;
  delete popup;
}

void GuiAnalysisFinished(ProjectClass*)
{
  // The section items are rebuilt before the command that expands the group.
  PostActionTreeCommand(TREE_REBUILD_SECTIONS);
  PostActionTreeCommand(TREE_EXPAND_RESULTS);
}

// Chart windows draw straight from the project's models: they close before
// the models go. Only the user-interface thread has windows to close.
void GuiModelsReleased(ProjectClass* project)
{
  if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
    return;
  CloseChartWindows(project);
  // The commands and Results items that need a model follow once the
  // models are gone, which is after this call.
  if (TheMainFrame)
    QTimer::singleShot(0, TheMainFrame, []() {
      if (TheMainFrame)
        TheMainFrame->FollowModelPresence();
    });
}

void GuiPostActionTreeCommand(int code, int lParam)
{
  PostActionTreeCommand(code, lParam);
}

void InstallGuiHooks(ProjectClass* project, QWidget* mainWindow)
{
  if (!project)
    return;
  project->SetReportTextHook(GuiAppendReportText);
  project->SetCreateStatusHook(CreateModelProgress);
  project->SetDestroyStatusHook(GuiDestroyStatus);
  project->SetReservedHook(ReservedHook);
  project->SetRefreshProgressHook(RefreshRunningProgressDialog);
  project->SetAnalysisFinishedHook(GuiAnalysisFinished);
  project->SetOwnerWindow(mainWindow);
  project->SetPopupHooks(GuiCreatePopup, GuiSetPopupText, GuiSetPopupPosition,
                         GuiIsPopupCancelled, GuiDestroyPopup);
  project->SetActionTreeHook(GuiPostActionTreeCommand);
  project->SetModelsReleasedHook(GuiModelsReleased);
}
