// The desktop implementations of the engine's hooks: report text into the
// report view, the popup progress window, notices to the project tree, and
// the progress windows of the model types.
#pragma once

class ProjectClass;
class QWidget;

// Fills every hook slot of the project with the desktop implementations
// and makes mainWindow the owner of its windows.
void InstallGuiHooks(ProjectClass* project, QWidget* mainWindow);

// The hook implementations (exposed for tests).
void GuiAppendReportText(const char* text);
void GuiCreatePopup(const char* title, int kind);
void GuiSetPopupText(const char* text);
void GuiSetPopupPosition(int percent);
bool GuiIsPopupCancelled();
void GuiDestroyPopup();
void GuiAnalysisFinished(ProjectClass* project);
void GuiPostActionTreeCommand(int code, int lParam);
void GuiModelsReleased(ProjectClass* project);
