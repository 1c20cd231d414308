// The main window: the project tree and the report view side by side in a
// splitter, the menus, toolbar and status bar, the 100 ms progress refresh
// and the commands of the program. It owns the current project's lifetime
// at start-up and on New project, keeps the window title, and remembers
// its placement ("Mainframe") and splitter widths ("Isplit").
//
// An analysis runs synchronously inside the Run command and keeps the
// window alive by pumping messages. While it runs, every command that would
// start another run or read, change, replace, save or close the project is
// refused with one message; the Stop buttons, the timer and scrolling keep
// working.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QString>
#include <utility>
#include <vector>

class CActionTree;
class CEditCommands;
class CKAVEXDoc;
class CLoadingProject;
class CMainView;
class CSaveBox;
class QAction;
class QMenu;
class QPrinter;
class QSplitter;
class QTimer;

// Sizes of the splitter: the row height and the two column widths.
struct SplitterSizes
{
  int RowHeight;
  int TreeWidth;
  int ReportWidth;
};

// The splitter sizes from the saved "Isplit" text (null when none) within
// a reference rectangle of height and width H and W: without a text 128,
// 160 and 600; a saved row or column outside its range gives halves.
SplitterSizes ComputeSplitterSizes(const char* isplitText, int height, int width);

// The window title of a project: "KAVEX - %s" with the title, else with
// the file name of the path without its extension, else "KAVEX".
QString MakeFrameTitle(const char* projectTitle, const char* projectPath);

// The message of a refused command.
extern const char* const AnalysisRunningText;
extern const char* const AnalysisRunningCaption;

class QLabel;
class CChartView;
class ProjectClass;

class CMainFrame : public QMainWindow
{
public:
  CMainFrame();
  ~CMainFrame() override;

  // The commands.
  void OnRunAnalysis();
  void OnNewProject();
  void OnFileNew();
  void OnFileOpen();
  bool OpenDocumentFile(const QString& path);
  void OnFileSave();
  void OnFileSaveAs();
  void OnPrintReport();
  void OnPrintSetup();
  void OnPreferences();
  // The charts of the data rows: the X-Y data plot after its dialog, the
  // time-series charts (codes 11 to 14); their View menu entries and rules.
  void OnXYDataPlot();
  void OnChartTimeSeries(int code);
  void AddDataChartCommands();
  void UpdateDataChartCommands();
  void OnViewTree();
  void OnChartModelSize();
  void OnChartImportance();
  void OnChartFocus(int code);
  // The modal lift-and-gain and ROC dialogs, and the actual-versus-predicted chart.
  void OnLiftGain();
  void OnRocCharts();
  void OnChartActualVsPredicted();
  // The per-row results the two dialogs chart, made again from the data
  // file when the project was opened from disk; false (after the message
  // that says why) when they cannot be made.
  bool EnsureRowResults();
  // Enables each chart command by its rule for the current project.
  void UpdateChartCommandStates();
  // Brings every command and Results item that needs a model up to date
  // with the models the project holds now (after a run, or once the
  // released models have gone).
  void FollowModelPresence();
  // Enables Run, Open, Save, Save As and Print: the last three only while
  // a project is open.
  void UpdateProjectCommandStates();
  // Opens a chart window drawing chart code for the current project.
  void OpenChartWindow(int code, const char* title);
  void OpenModelSheet(int page);

  // The title of the window (and of the document when a title is given).
  void SetFrameTitle(const char* projectTitle, const char* projectPath);
  // After a new or opened document: hooks into the project, fresh tree,
  // report format.
  void InitialUpdate();
  void UpdateRecentFileMenu();
  // The 100 ms refresh of the running build's progress window.
  void OnTimerPollProgress();
  // Handles one FrameCommand code; false when the code is not one of ours.
  bool RunFrameCommand(int code, intptr_t argument);
  // True (after the message) while an analysis runs.
  bool RefuseWhileRunning();
  // Starts the command-file run of a windowed batch start.
  void StartBatch();

  CActionTree* Tree() const { return TreeView; }
  CMainView* View() const { return ReportView; }
  CKAVEXDoc* Document() const { return Doc; }
  QSplitter* Splitter() const { return SplitterWindow; }
  CSaveBox* SaveBoxWindow() const { return SaveBox; }
  CLoadingProject* LoadingBoxWindow() const { return LoadingBox; }
  bool IsAnalysisRunning() const { return AnalysisRunning; }
  // The data-chart commands of the View menu with their chart codes.
  std::vector<std::pair<QAction*, int>> DataChartActions;
  bool IsSavingInProgress() const { return SavingInProgress; }
  int ExitStatus() const { return BatchExitStatus; }
  QAction* RunAction() const { return RunCommandAction; }
  QAction* OpenAction() const { return OpenCommandAction; }
  QAction* ExitAction() const { return ExitCommandAction; }
  const std::vector<QAction*>& ProjectActions() const { return ProjectCommandActions; }
  CEditCommands* Edit() const { return EditCommands; }

protected:
  void closeEvent(QCloseEvent* event) override;
  void customEvent(QEvent* event) override;

private:
  void CreateActions();
  void BuildSplitterLayout();
  void ApplyStartupWindowStyle();
  void SaveLayout();
  void UpdateCommandStates();
  void UpdateLockPanes();
  QRect WorkArea() const;
  // The printer of Print and Print Setup (Print Setup changes its page).
  QPrinter& Printer();

  QSplitter* SplitterWindow;
  CActionTree* TreeView;
  CMainView* ReportView;
  CKAVEXDoc* Doc;
  QTimer* ProgressTimer;
  QLabel* LockPanes[3];        // status-bar indicators CAP, NUM, SCRL
  CSaveBox* SaveBox;           // the saving box, or null
  CLoadingProject* LoadingBox; // the loading box, or null
  bool SavingInProgress;       // the saving box is shown
  bool AnalysisRunning;        // an analysis (or a batch finish) is running
  int BatchExitStatus;         // exit status of a windowed batch run
  QPrinter* ReportPrinterObject; // printer of the print commands, made when first used
  QMenu* RecentMenu;
public:
  QPointer<CChartView> LastChartView; // the chart window opened last, or null
  // The chart commands of the View menu with their enable rules.
  std::vector<std::pair<QAction*, bool (*)(ProjectClass*)>> ChartCommandRules;
private:
  QAction* RunCommandAction;
  QAction* RunToolAction;
  QAction* OpenCommandAction;
  QAction* ExitCommandAction;
  std::vector<QAction*> ProjectCommandActions; // Save, Save As, Print: only with a project
  CEditCommands* EditCommands = nullptr;      // Undo, Cut, Copy, Paste on the focused text
};

// The one main frame, or null.
extern CMainFrame* TheMainFrame;
