// The table of hooks through which the engine reaches a user interface.
//
// A project holds one EngineHooks. Every slot is null in a new project, and
// with every slot null the engine runs headless: the report still fills the
// report buffer, status calls store into a plain StatusClass, popup calls do
// nothing and a popup is never cancelled. The desktop application fills the
// table (InstallGuiHooks) after it creates a project and before every run.
//
// The progress-window factory below is the engine-side half of the
// create-status, destroy-status and refresh hooks: the application registers
// one window maker per model type, and CreateModelProgress,
// GuiDestroyStatus and RefreshRunningProgressDialog serve as those hooks.
#pragma once

class ProjectClass;
class StatusClass;

// The hook slots in their fixed order.
struct EngineHooks
{
  void (*PopupCreate)(const char* title, int kind);          // open the popup progress window
  void (*PopupText)(const char* text);                        // set its text line
  void (*PopupPosition)(int percent);                         // set its progress bar
  bool (*PopupCancelled)();                                   // Cancel was pressed
  void (*PopupDestroy)();                                     // close the popup
  void (*ReportText)(const char* text);                       // append text to the report view
  void (*AnalysisFinished)(ProjectClass* project);            // a builder finished
  void (*ActionTreeCommand)(int code, int lParam);            // notice to the project tree
  StatusClass* (*CreateStatus)(int modelType, bool categoricalTarget); // status block and window
  void (*DestroyStatus)(StatusClass* status);                 // end of a build
  void (*Reserved)();                                         // kept empty; nothing calls it
  void (*RefreshProgress)(StatusClass* status);               // 100 ms progress refresh
  void (*ModelsReleased)(ProjectClass* project);              // the built models (or the project) go now
};

// Kind bits of the popup progress window.
const int POPUP_SHOW_TEXT = 1;
const int POPUP_SHOW_BAR = 2;

// The project-tree notices posted through the action-tree hook.
enum ActionTreeCode
{
  ACTION_TREE_EXPAND_RESULTS = 101,
  ACTION_TREE_COLLAPSE_RESULTS = 104,
  ACTION_TREE_RUN_STARTING = 105,
  ACTION_TREE_REBUILD_RESULTS = 106
};

// Identifier of the project tree's private WM_COMMAND-style messages:
// wParam = code * 65536 + ActionTreeIdentifier.
const int ActionTreeIdentifier = 2001;
inline int ActionTreeMessageParameter(int code) { return code * 65536 + ActionTreeIdentifier; }

// A model type's progress window as the engine sees it.
class ProgressWindow
{
public:
  virtual ~ProgressWindow() {}
  // Copies the status block's figures and lines into the window.
  virtual void UpdateFromStatus() = 0;
};

// Makes the progress window of one model type for a status block.
typedef ProgressWindow* (*ProgressWindowMaker)(StatusClass* status, bool categoricalTarget);

// Registers the window maker of a model type; null removes it. Model types
// that have no progress window (6, 8, and any code outside 1..19) are
// refused with false.
bool SetProgressWindowMaker(int modelType, ProgressWindowMaker maker);

// True when the model type has a progress window (the table's
// MODEL_FLAG_PROGRESS_WINDOW: not the unused code nor the function tree).
bool ModelTypeHasProgressWindow(int modelType);

// Create-status hook: a new status block with the current local time as its
// start, the model type and the categorical flag, and the window made by
// the registered maker when the type has one.
StatusClass* CreateModelProgress(int modelType, bool categoricalTarget);

// Destroy-status hook: deletes the block's window when it has one, then the
// block.
void GuiDestroyStatus(StatusClass* status);

// Refresh hook: asks the block's window to update itself.
void RefreshRunningProgressDialog(StatusClass* status);
