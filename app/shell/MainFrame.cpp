/*
 * Builds the main window, with its menus, toolbar, status bar and the project tree beside the
 * report view, and carries out its commands on the global CurrentProject. Long steps pump
 * messages, so a handler can be entered while another is still at work; AnalysisRunning and
 * SavingInProgress mark those times, and RefuseWhileRunning turns commands away during a run.
 * Requests from other code arrive as posted events, which customEvent hands to RunFrameCommand. A
 * timer keeps progress, lock indicators and project commands current. The frame owns the document
 * and deletes whatever project is current when it goes.
 */
#include "app/shell/MainFrame.h"

#include "app/shell/EditCommands.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QScreen>
#include <QSplitter>
#include <QLabel>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <cstdio>
#include <string>

#include "app/batch/BatchOperations.h"
#include "app/batch/BatchReportView.h"
#include "app/batch/BatchRunner.h"
#include "app/batch/CommandLine.h"
#include "app/shell/AboutBox.h"
#include "charts/windows/ChartView.h"
#include "charts/model/ChartDialogTables.h"
#include "charts/windows/ChartDialogs.h"
#include "charts/model/RowResults.h"
#include "charts/model/WaitCursor.h"
#include "charts/windows/WidgetPlacement.h"
#include "models/trees/core/TreeClass.h"
#include "app/shell/ActionTree.h"
#include "app/shell/FrameServices.h"
#include "app/shell/GuiHooks.h"
#include "app/shell/KavexDocument.h"
#include "app/shell/MainView.h"
#include "app/shell/ModelPageHooks.h"
#include "app/shell/PopupProgress.h"
#include "app/shell/ReportPrinting.h"
#include "app/shell/ShellCommands.h"
#include "app/shell/SysPref.h"
#include "foundation/BitSetPool.h"
#include "foundation/Config.h"
#include "platform/MessagePump.h"
#include "foundation/UiHooks.h"
#include "foundation/WindowPlacement.h"
#include "platform/KeyboardLocks.h"
#include "platform/MessageBox.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"

CMainFrame* TheMainFrame = nullptr;

const char* const AnalysisRunningText =
    "An analysis is running. Wait until it has finished, or press Stop Analysis in its "
    "progress window.";
const char* const AnalysisRunningCaption = "Analysis running";

namespace
{
// Registry values: the first holds the placement of the window, the second the sizes of its panes.
const char* const MainframeValue = "Mainframe";
const char* const IsplitValue = "Isplit";
const char* const NotInThisBuildText = "This part of KAVEX is not available in this version.";

// The importance chart shows what the model of the project found: none
// once the model is released, whatever the variables still hold.
bool ImportanceChartEnabled(ProjectClass* project)
{
  return project && project->IsModelBuilt() && ImportanceCommandEnabled(project);
}

// One turn of the message pump on the user-interface thread.
int ShellPumpStep()
{
  // Handles what is waiting and returns without waiting for more. User input is included, so menu
  // commands can start in the middle of a long step; the AnalysisRunning flag exists to turn them
  // away.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return 1;
}
} // namespace

// Turns the stored text into pane sizes, in the order row, row, column, column. Take "700 0 250
// 750" with height 800 and width 1000: the second row value is under 10, so both rows become 400
// and RowHeight is 400; the columns lie between 60 and 960 and are kept as 250 and 750.
SplitterSizes ComputeSplitterSizes(const char* isplitText, int height, int width)
{
  SplitterSizes sizes{128, 160, 600};
  int r1 = 0, r2 = 0, c1 = 0, c2 = 0;
  // All four numbers must be there. A missing or shorter text gives the defaults, and numbers read
  // before the failure are not used.
  if (!isplitText || sscanf(isplitText, "%d %d %d %d", &r1, &r2, &c1, &c2) != 4)
    return sizes;
  if (r1 < 60 || r2 < 10 || r1 > height - 10 || r2 > height - 40)
    r1 = r2 = height / 2;
  // One bad column replaces both, which keeps the pair consistent: with width 1000, a second
  // column of 970 exceeds 960 and both become 500.
  if (c1 < 60 || c2 < 60 || c1 > width - 40 || c2 > width - 40)
    c1 = c2 = width / 2;
  sizes.RowHeight = r1;
  sizes.TreeWidth = c1;
  sizes.ReportWidth = c2;
  return sizes;
}

// The project's own title wins and is shown as it is. Otherwise the file name serves, without
// folder and last extension: "C:\work\sales.v2.kvx" is cut after the backslash at index 7 and
// becomes "KAVEX - sales.v2". With neither, the program name stands alone.
QString MakeFrameTitle(const char* projectTitle, const char* projectPath)
{
  if (projectTitle && projectTitle[0])
    return QStringLiteral("KAVEX - ") + QString::fromUtf8(projectTitle);
  if (projectPath && projectPath[0])
  {
    QString path = QString::fromUtf8(projectPath);
    // Stays -1 when the path has no separator, so that mid(cut + 1) takes the whole text. Both
    // slashes and the drive colon count, whatever platform the path was written on.
    int cut = -1;
    for (int i = 0; i < path.size(); i++)
      if (path[i] == QLatin1Char('/') || path[i] == QLatin1Char('\\') ||
          path[i] == QLatin1Char(':'))
        cut = i;
    QString title = QStringLiteral("KAVEX - ") + path.mid(cut + 1);
    int dot = title.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
      title.truncate(dot);
    return title;
  }
  return QStringLiteral("KAVEX");
}

// The order of the steps matters. The document must exist before CreateActions, which ends by
// filling the recent files menu from it, and CreateActions must come before BuildSplitterLayout,
// which hands the report view to EditCommands. The timer starts near the end because its handler
// uses the lock panes and the actions.
CMainFrame::CMainFrame()
    : SplitterWindow(nullptr), TreeView(nullptr), ReportView(nullptr), Doc(nullptr),
      ProgressTimer(nullptr), SaveBox(nullptr), LoadingBox(nullptr), SavingInProgress(false),
      AnalysisRunning(false), BatchExitStatus(0), ReportPrinterObject(nullptr),
      RecentMenu(nullptr)
{
  TheMainFrame = this;
  SetUiPumpThread(ShellPumpStep);
  SetMatrixPumpThread(ShellPumpStep);
  // A project that already exists when the window is made is kept and shown; from here on the
  // frame deletes it either way.
  if (!CurrentProject)
    CurrentProject = new ProjectClass();
  InstallGuiHooks(CurrentProject, this);
  Doc = new CKAVEXDoc();

  ApplyStartupWindowStyle();
  CreateActions();
  AddDataChartCommands();
  statusBar()->showMessage(QStringLiteral("Ready"));
  for (int i = 0; i < 3; i++)
  {
    LockPanes[i] = new QLabel(this);
    LockPanes[i]->setAlignment(Qt::AlignCenter);
    // Room for the longest name, so the panes do not change width as their texts come and go.
    LockPanes[i]->setMinimumWidth(LockPanes[i]->fontMetrics().horizontalAdvance(QStringLiteral(" SCRL ")));
    statusBar()->addPermanentWidget(LockPanes[i]);
  }
  UpdateLockPanes();
  setWindowTitle(QStringLiteral("KAVEX - Predictive Modeling Program"));
  BuildSplitterLayout();

  ProgressTimer = new QTimer(this);
  connect(ProgressTimer, &QTimer::timeout, this, [this]() { OnTimerPollProgress(); });
  // Ten polls a second; what the handler does has to stay short.
  ProgressTimer->start(100);
  UpdateCommandStates();
}

CMainFrame::~CMainFrame()
{
  ProgressTimer->stop();
  delete SaveBox;
  delete LoadingBox;
  delete ReportPrinterObject;
  delete CurrentProject;
  // Set to null at once because the teardown goes on: code that looks at the global during the
  // remaining steps finds no project instead of a deleted one.
  CurrentProject = nullptr;
  SharedBitSetPool.FreeAllBlocks();
  delete Doc;
  // Takes back what the constructor registered, so that long steps no longer process events once
  // the window is gone.
  SetUiPumpThread(nullptr);
  SetMatrixPumpThread(nullptr);
  if (TheMainFrame == this)
    TheMainFrame = nullptr;
}

QRect CMainFrame::WorkArea() const
{
  QScreen* screen = QGuiApplication::primaryScreen();
  // The available area leaves out task bars and the like; the fixed size serves when there is no
  // screen.
  return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
}

void CMainFrame::ApplyStartupWindowStyle()
{
  QRect area = WorkArea();
  // QRect's right and bottom are the last pixels inside, while this rectangle wants the edges
  // beyond them: left 0 and width 1920 give right() 1919, so 1920 is passed.
  PlacementRect work{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
  // The whole work area is the starting value, which RestoreWindowPlacement may change through the
  // pointer.
  WindowCreateParams params{area.left(), area.top(), area.width(), area.height(), false, false};
  RestoreWindowPlacement(MainframeValue, work, &params);
  setGeometry(params.x, params.y, params.cx, params.cy);
  // The first case that fits is the only one applied: with HideOption the window is disabled and
  // its state left alone, and a maximized placement comes before MinimizeOption.
  if (HideOption)
    setEnabled(false);
  else if (params.maximized)
    setWindowState(Qt::WindowMaximized);
  else if (MinimizeOption || params.minimized)
    setWindowState(Qt::WindowMinimized);
}

// Builds the menus first, then the toolbar, which reuses menu actions such as Open, Save and
// Print, so that enabling one of them changes both places. Run is the exception: the menu and the
// toolbar have an action each, and UpdateProjectCommandStates switches the one in the toolbar.
void CMainFrame::CreateActions()
{
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  QAction* fileNew = file->addAction(QStringLiteral("&New"), this, [this]() { OnFileNew(); });
  fileNew->setShortcut(QKeySequence::New);
  OpenCommandAction = file->addAction(QStringLiteral("&Open..."), this,
                                      [this]() { OnFileOpen(); });
  OpenCommandAction->setShortcut(QKeySequence::Open);
  QAction* save = file->addAction(QStringLiteral("&Save"), this, [this]() { OnFileSave(); });
  save->setShortcut(QKeySequence::Save);
  QAction* saveAs = file->addAction(QStringLiteral("Save &As..."), this, [this]() { OnFileSaveAs(); });
  file->addSeparator();
  QAction* print = file->addAction(QStringLiteral("&Print..."), this,
                                   [this]() { OnPrintReport(); });
  print->setShortcut(QKeySequence::Print);
  // Saving and printing need an open project.
  ProjectCommandActions = {save, saveAs, print};
  file->addAction(QStringLiteral("Print Pre&view"))->setEnabled(false);
  file->addAction(QStringLiteral("P&rint Setup..."), this, [this]() { OnPrintSetup(); });
  file->addSeparator();
  RecentMenu = file->addMenu(QStringLiteral("Recent &Files"));
  file->addSeparator();
  ExitCommandAction = file->addAction(QStringLiteral("E&xit"), this, [this]() { close(); });

  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  EditCommands = new CEditCommands(this);
  edit->addAction(EditCommands->Undo);
  edit->addSeparator();
  edit->addAction(EditCommands->Cut);
  edit->addAction(EditCommands->Copy);
  edit->addAction(EditCommands->Paste);
  // ReportView is still null while the menu is built. The lambda reads the member when the command
  // is chosen, by which time BuildSplitterLayout has set it.
  edit->addAction(QStringLiteral("Select &All"), this, [this]() { ReportView->selectAll(); });
  connect(edit, &QMenu::aboutToShow, this, [this]() { EditCommands->UpdateStates(); });

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  QToolBar* tools = addToolBar(QStringLiteral("Toolbar"));
  tools->setObjectName(QStringLiteral("Toolbar"));
  view->addAction(tools->toggleViewAction());
  QAction* statusToggle = view->addAction(QStringLiteral("&Status Bar"));
  statusToggle->setCheckable(true);
  statusToggle->setChecked(true);
  connect(statusToggle, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
  view->addSeparator();
  QAction* viewTree = view->addAction(QStringLiteral("View generated &tree"), this,
                                      [this]() { OnViewTree(); });
  view->addAction(QStringLiteral("Model size"), this, [this]() { OnChartModelSize(); });
  view->addAction(QStringLiteral("Variable importance"), this, [this]() { OnChartImportance(); });
  view->addAction(QStringLiteral("Focus category impurity"), this,
                  [this]() { OnChartFocus(FocusImpurity); });
  view->addAction(QStringLiteral("Focus category loss"), this, [this]() { OnChartFocus(FocusLoss); });
  view->addAction(QStringLiteral("Lift && Gain"), this, [this]() { OnLiftGain(); });
  view->addAction(QStringLiteral("ROC, Threshold && Probability"), this, [this]() { OnRocCharts(); });
  view->addAction(QStringLiteral("Actual vs. Predicted"), this, [this]() { OnChartActualVsPredicted(); });
  // Each chart command with the rule that enables it, checked whenever
  // the command states are brought up to date and when the menu opens.
  const std::pair<const char*, bool (*)(ProjectClass*)> chartRules[] = {
      {"View generated &tree", [](ProjectClass* p) { return HoldsGeneratedTree(p); }},
      {"Model size", ModelSizeCommandEnabled},
      {"Variable importance", ImportanceChartEnabled},
      {"Focus category impurity", FocusCommandEnabled},
      {"Focus category loss", FocusCommandEnabled},
      {"Lift && Gain", LiftGainCommandEnabled},
      {"ROC, Threshold && Probability", RocCommandEnabled},
      {"Actual vs. Predicted", ActualVsPredictedCommandEnabled},
  };
  // Rules are tied to actions by their exact text, doubled ampersands included. A menu entry
  // renamed without its rule finds no match and then stays enabled whatever the project holds.
  for (QAction* action : view->actions())
    for (const auto& rule : chartRules)
      if (action->text() == QString::fromUtf8(rule.first))
        ChartCommandRules.push_back({action, rule.second});
  // The status-bar prompts of the chart commands.
  const std::pair<const char*, const char*> chartPrompts[] = {
      {"View generated &tree", "View the generated tree"},
      {"Model size", "Error rates versus model size"},
      {"Variable importance", "Variable importance"},
      {"Focus category impurity", "Purity of focus category predictions"},
      {"Lift && Gain", "Display lift and gain chart"},
      {"ROC, Threshold && Probability", "ROC, Threshold, Balance and Probability calibration"},
      {"Actual vs. Predicted", "Actual and predicted target values"},
  };
  // Matched by text like the rules above; an action without an entry simply gets no prompt.
  for (QAction* action : view->actions())
    for (const auto& prompt : chartPrompts)
      if (action->text() == QString::fromUtf8(prompt.first))
        action->setStatusTip(QString::fromUtf8(prompt.second));
  connect(view, &QMenu::aboutToShow, this, [this]() { UpdateChartCommandStates(); });

  QMenu* analysis = menuBar()->addMenu(QStringLiteral("&Analysis"));
  RunCommandAction = analysis->addAction(QStringLiteral("&Run-analysis"), this,
                                         [this]() { OnRunAnalysis(); });
  RunCommandAction->setStatusTip(QStringLiteral("Run the analysis and build the tree"));
  analysis->addAction(QStringLiteral("&Preferences"), this, [this]() { OnPreferences(); })
      ->setStatusTip(QStringLiteral("System preferences"));

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  QAction* about = help->addAction(QStringLiteral("&About KAVEX..."), this,
                                   [this]() { ShowAboutBox(this); });

  QAction* newProject = tools->addAction(QStringLiteral("New project"), this,
                                         [this]() { OnNewProject(); });
  newProject->setStatusTip(QStringLiteral("Create a new project"));
  tools->addAction(OpenCommandAction);
  tools->addAction(save);
  tools->addSeparator();
  tools->addAction(EditCommands->Cut);
  tools->addAction(EditCommands->Copy);
  tools->addAction(EditCommands->Paste);
  tools->addSeparator();
  tools->addAction(print);
  print->setStatusTip(QStringLiteral("Print the analysis report"));
  tools->addSeparator();
  tools->addAction(viewTree);
  tools->addSeparator();
  RunToolAction = tools->addAction(QStringLiteral("Run"), this, [this]() { OnRunAnalysis(); });
  RunToolAction->setStatusTip(QStringLiteral("Run the analysis"));
  tools->addSeparator();
  tools->addAction(about);

  // Icons of the platform's style, the text beside them.
  tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  newProject->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
  OpenCommandAction->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  save->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  print->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  viewTree->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
  RunToolAction->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  about->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
  // Comes after RecentMenu is made, because the update does nothing without a menu. This call
  // shows the files the document read from the registry at startup.
  UpdateRecentFileMenu();
}

void CMainFrame::UpdateRecentFileMenu()
{
  // The document calls this whenever its list changes, which can be before the menu or the frame's
  // pointer to the document is set.
  if (!RecentMenu || !Doc)
    return;
  RecentMenu->clear();
  int index = 1;
  for (const QString& path : Doc->RecentFiles())
  {
    // The number becomes the access key, so the latest file reads "&1 " and its path. The path is
    // filled in last, which leaves percent signs within it untouched.
    QString text = QStringLiteral("&%1 %2").arg(index++).arg(path);
    RecentMenu->addAction(text, this, [this, path]() {
      // The lambda holds its own copy of the path, since opening the file reorders the list it
      // came from. The running check comes first so that no save prompt appears during a run.
      if (RefuseWhileRunning() || !Doc->SaveModified())
        return;
      OpenDocumentFile(path);
    });
  }
  RecentMenu->setEnabled(!Doc->RecentFiles().isEmpty());
}

void CMainFrame::BuildSplitterLayout()
{
  char placement[200];
  // The size against which the stored pane sizes are checked: the work area, unless the stored
  // placement has seven numbers with 0 as the second; then it is the present size of the window.
  QRect reference = WorkArea();
  if (ReadRegistryString(MainframeValue, placement, sizeof(placement)))
  {
    int numbers[7] = {0};
    if (sscanf(placement, "%d %d %d %d %d %d %d", &numbers[0], &numbers[1], &numbers[2],
               &numbers[3], &numbers[4], &numbers[5], &numbers[6]) == 7 &&
        numbers[1] == 0)
      reference = QRect(QPoint(0, 0), geometry().size());
  }
  char isplit[200];
  bool saved = ReadRegistryString(IsplitValue, isplit, sizeof(isplit)) != 0;
  // Null stands for "nothing stored" and selects the default sizes.
  SplitterSizes sizes = ComputeSplitterSizes(saved ? isplit : nullptr, reference.height(),
                                             reference.width());

  SplitterWindow = new QSplitter(Qt::Horizontal, this);
  TreeView = new CActionTree(SplitterWindow);
  ReportView = new CMainView(SplitterWindow);
  TreeView->setMinimumWidth(100);
  ReportView->setMinimumWidth(50);
  SplitterWindow->addWidget(TreeView);
  SplitterWindow->addWidget(ReportView);
  // Keeps a pane from being dragged shut; the minimum widths set above then hold.
  SplitterWindow->setChildrenCollapsible(false);
  SplitterWindow->setSizes({sizes.TreeWidth, sizes.ReportWidth});
  setCentralWidget(SplitterWindow);
  // EditCommands was made in CreateActions, before there was a report view, and is given it here.
  EditCommands->SetReportView(ReportView);
  TreeView->setFocus();
}

void CMainFrame::SaveLayout()
{
  SaveWidgetPlacement(MainframeValue, this);
  QList<int> widths = SplitterWindow->sizes();
  char text[100];
  // Same order as ComputeSplitterSizes reads: two row values, then the widths of tree and report.
  // A change here needs the same change there.
  snprintf(text, sizeof(text), "%d %d %d %d", SplitterWindow->height(), 0,
           widths.value(0), widths.value(1));
  WriteRegistryString(IsplitValue, text);
}

void CMainFrame::SetFrameTitle(const char* projectTitle, const char* projectPath)
{
  setWindowTitle(MakeFrameTitle(projectTitle, projectPath));
}

// Brings the window in line with CurrentProject after the document opened a file or started anew.
// Hooks are installed on a project object, so one that has just replaced another needs them again
// before it can report to this window.
void CMainFrame::InitialUpdate()
{
  if (CurrentProject)
    InstallGuiHooks(CurrentProject, this);
  TreeView->RebuildProjectTree();
  ReportView->ResetFormat();
  UpdateCommandStates();
}

void CMainFrame::UpdateCommandStates()
{
  UpdateProjectCommandStates();
  UpdateChartCommandStates();
}

void CMainFrame::FollowModelPresence()
{
  UpdateCommandStates();
  TreeView->UpdateResultItems();
}

void CMainFrame::UpdateProjectCommandStates()
{
  ProjectClass* project = CurrentProject;
  // Running needs a named data file, and is held back during a save because the save lets messages
  // through.
  RunToolAction->setEnabled(project && project->DataFileName[0] && !SavingInProgress);
  OpenCommandAction->setEnabled(!SavingInProgress);
  const bool open = ProjectIsOpen();
  for (QAction* action : ProjectCommandActions)
    action->setEnabled(open);
}

void CMainFrame::UpdateChartCommandStates()
{
  // The project can be null here, for example after a failed open, so a rule added to the table
  // has to accept null.
  for (const auto& rule : ChartCommandRules)
    rule.first->setEnabled(rule.second(CurrentProject));
}

// True means that the command must stop; the user has already been told why.
bool CMainFrame::RefuseWhileRunning()
{
  if (!AnalysisRunning)
    return false;
  ShowMessageBox(AnalysisRunningText, AnalysisRunningCaption, MESSAGE_ICON_WARNING);
  return true;
}

void CMainFrame::OnTimerPollProgress()
{
  // The timer goes on during a run whenever messages are pumped, which keeps the progress display
  // moving. After a failed open there is no project to ask.
  if (CurrentProject)
    CurrentProject->RefreshProgress();
  UpdateLockPanes();
  // The pages may name or drop the data file at any time.
  UpdateProjectCommandStates();
}

// Each indicator shows its name while its lock is on, and is blank otherwise.
void CMainFrame::UpdateLockPanes()
{
  KeyboardLockState locks = ReadKeyboardLocks();
  const bool on[3] = {locks.Caps, locks.Num, locks.Scroll};
  static const char* const names[3] = {"CAP", "NUM", "SCRL"};
  for (int i = 0; i < 3; i++)
  {
    QString text = on[i] ? QString::fromLatin1(names[i]) : QString();
    // Sets only a text that changed, which spares the status bar a repaint at every poll.
    if (LockPanes[i]->text() != text)
      LockPanes[i]->setText(text);
  }
}

// Checks the settings, runs the analysis and then updates document, tree and commands, all in one
// call. The local project pointer stays good throughout because the frame's commands that replace
// CurrentProject refuse while AnalysisRunning is set.
void CMainFrame::OnRunAnalysis()
{
  if (RefuseWhileRunning())
    return;
  ProjectClass* project = CurrentProject;
  if (!project)
    return;
  // From here on the run may pump messages (checking the settings reads
  // the data file): every command that would re-enter is refused.
  AnalysisRunning = true;
  InstallGuiHooks(project, this);
  ReportView->ClearText();
  PostActionTreeCommand(TREE_COLLAPSE_REPORT);
  int result = project->ValidateProjectSettings(ModelTypeNeedsTarget(project->ModelType));
  if (result != RESULT_SUCCESS)
  {
    // Must be cleared on this early way out too, or later commands and even closing the window
    // would go on being refused.
    AnalysisRunning = false;
    // Reading the data again for the check may have deleted the models.
    UpdateCommandStates();
    ShowMessageBox(StepFailureText(result, project->DataFileName).c_str(), "Error in project",
                   MESSAGE_ICON_ERROR);
    return;
  }
  statusBar()->showMessage(QStringLiteral("Running the analysis..."));
  project->RunAnalysis();
  AnalysisRunning = false;
  statusBar()->showMessage(QStringLiteral("Ready"));
  // The project's file name becomes the document's path, so a later Save writes there without
  // asking.
  if (project->ProjectFileName[0])
    Doc->SetPathName(QString::fromUtf8(project->ProjectFileName));
  // Set after the run so that closing or opening another project asks about the new results.
  Doc->SetModified(true);
  PostActionTreeCommand(TREE_EXPAND_RESULTS);
  // The toolbar's chart buttons and the Results items follow the models
  // the run built.
  FollowModelPresence();
}

void CMainFrame::OnNewProject()
{
  if (RefuseWhileRunning() || !Doc->SaveModified())
    return;
  // The wizard fills a new project; the open one stays, untouched, until
  // the wizard finishes, and is current again when it is cancelled.
  ProjectClass* previous = CurrentProject;
  // Kept because the title may change while the wizard is up; cancelling puts it back.
  const QString previousTitle = windowTitle();
  // The wizard is given only the window, not a project, so the new project has to be the current
  // one before it starts.
  CurrentProject = new ProjectClass();
  InstallGuiHooks(CurrentProject, this);
  bool finished = false;
  if (GetModelPageHooks().runWizard)
  {
    CurrentProject->WizardActive = true;
    finished = GetModelPageHooks().runWizard(this);
    // Tested again because CurrentProject may have changed while the wizard was running.
    if (CurrentProject)
      CurrentProject->WizardActive = false;
  }
  // Without a wizard hook, finished is still false, so that case takes the same way back as a
  // cancelled wizard.
  if (!finished || !CurrentProject)
  {
    // Drops the half-filled project and makes the former one current again. Its hooks are
    // installed anew, as the window was last tied to the project just deleted.
    delete CurrentProject;
    CurrentProject = previous;
    if (previous)
      InstallGuiHooks(previous, this);
    setWindowTitle(previousTitle);
    UpdateCommandStates();
    return;
  }
  // The open project goes with its charts and report.
  delete previous;
  ReportView->ClearText();
  PostActionTreeCommand(TREE_COLLAPSE_REPORT);
  PostActionTreeCommand(TREE_COLLAPSE_GROUPS);
  TreeView->RebuildProjectTree();
  PostActionTreeCommand(TREE_EXPAND_MODEL);
  UpdateCommandStates();
  // The project file named in the wizard is the document's path, so the
  // save prompt writes there without asking for a name again.
  if (CurrentProject->ProjectFileName[0])
  {
    Doc->SetPathName(QString::fromUtf8(CurrentProject->ProjectFileName));
    UpdateRecentFileMenu();
  }
  else
    Doc->ForgetPathName(); // never the file of the project that went
  // The result is not needed: whatever the answer, the new project is already in place, and Cancel
  // only leaves it unsaved.
  Doc->SaveModified();
}

// File > New is the document's new step: the project and its report stay,
// only the path is forgotten (the toolbar's New project runs the wizard).
void CMainFrame::OnFileNew()
{
  if (RefuseWhileRunning())
    return;
  Doc->OnNewDocument();
}

void CMainFrame::OnFileOpen()
{
  // The order counts: the two silent or warning checks come before the save prompt, so no question
  // is asked for an open that is refused anyway. SavingInProgress matters because messages are
  // handled during a save.
  if (RefuseWhileRunning() || SavingInProgress || !Doc->SaveModified())
    return;
  char path[DIALOG_PATH_SIZE];
  if (!ChooseOpenFile("Open", FILE_DIALOG_FILE_MUST_EXIST | FILE_DIALOG_HIDE_READ_ONLY,
                      "KAVEX (*.kvx)|*.kvx", "", "kvx", nullptr, path))
    return;
  OpenDocumentFile(QString::fromUtf8(path));
}

// Shared by File Open and the recent files menu. It does not ask about unsaved changes, so callers
// go through SaveModified first.
bool CMainFrame::OpenDocumentFile(const QString& path)
{
  if (RefuseWhileRunning())
    return false;
  bool opened = Doc->OnOpenDocument(path);
  // Needed after a failure as well, since then no project is left and its commands must be
  // disabled.
  UpdateCommandStates();
  return opened;
}

void CMainFrame::OnFileSave()
{
  if (RefuseWhileRunning())
    return;
  Doc->DoFileSave();
}

void CMainFrame::OnFileSaveAs()
{
  if (RefuseWhileRunning())
    return;
  Doc->DoSaveAs();
}

void CMainFrame::OnPrintReport()
{
  PrintReportWithDialog(ReportView, Printer(), this);
}

// Makes the printer on first use and keeps it until the frame is destroyed, so that choices made
// in Print Setup still hold for the next report.
QPrinter& CMainFrame::Printer()
{
  if (!ReportPrinterObject)
    ReportPrinterObject = new QPrinter(QPrinter::HighResolution);
  return *ReportPrinterObject;
}

void CMainFrame::OnPrintSetup()
{
  QPageSetupDialog dialog(&Printer(), this);
  dialog.exec();
}

void CMainFrame::OnPreferences()
{
  CSysPref dialog(this);
  dialog.exec();
}

void CMainFrame::OnViewTree()
{
  if (RefuseWhileRunning())
    return;
  ProjectClass* project = CurrentProject;
  // Tested again although the action has the same rule, because its enabled state is only as
  // recent as the last update.
  if (!HoldsGeneratedTree(project))
    return;
  auto* request = new ChartRequest();
  request->Code = TreeDiagram;
  request->Project = project;
  request->Tree = project->SingleTree;
  // An untitled project gets a general caption rather than an empty one.
  std::string title = project->ProjectTitle[0]
                          ? std::string("KAVEX - ") + project->ProjectTitle
                          : std::string("KAVEX - Generated Decision Tree");
  LastChartView = new CChartView();
  LastChartView->CreateChartWindow(this, title.c_str());
  LastChartView->SetChartRequest(request);
}

// Common last step of the chart commands, whose callers have already checked that the chart can be
// shown. OnViewTree goes through the same steps on its own because its request also carries the
// tree.
void CMainFrame::OpenChartWindow(int code, const char* title)
{
  auto* request = new ChartRequest();
  request->Code = code;
  request->Project = CurrentProject;
  LastChartView = new CChartView();
  LastChartView->CreateChartWindow(this, title);
  LastChartView->SetChartRequest(request);
}

void CMainFrame::OnChartModelSize()
{
  if (RefuseWhileRunning())
    return;
  ProjectClass* project = CurrentProject;
  if (!ModelSizeCommandEnabled(project))
    return;
  // The wording for a single tree, kept by model types without a case below; a MODEL_FOREST
  // project, for example, gets "number of trees in forest" instead.
  const char* title = "Error rate versus number of terminal nodes";
  switch (project->ModelType)
  {
  case MODEL_TREEBOOST: title = "Error rate versus number of trees in series"; break;
  case MODEL_FOREST: title = "Error rate versus number of trees in forest"; break;
  case MODEL_MLP:
  case MODEL_PNN_GRNN: title = "Error rate versus number of hidden neurons"; break;
  case MODEL_RBF:
  case MODEL_CASCADE: title = "Error rate versus number of neurons"; break;
  default: break;
  }
  OpenChartWindow(ModelSize, title);
}

// Serves both focus charts; a code other than FocusImpurity gets the misclassification wording.
// FocusLoss with MODEL_TREEBOOST, for instance, gives "Misclassification of focus category versus
// number of trees in model".
void CMainFrame::OnChartFocus(int code)
{
  if (RefuseWhileRunning())
    return;
  ProjectClass* project = CurrentProject;
  if (!FocusCommandEnabled(project))
    return;
  const bool ensemble = project->ModelType == MODEL_FOREST || project->ModelType == MODEL_TREEBOOST;
  const char* title =
      code == FocusImpurity
          ? (ensemble ? "Purity of focus category versus number of trees in model"
                      : "Purity of focus category versus number of terminal nodes")
          : (ensemble ? "Misclassification of focus category versus number of trees in model"
                      : "Misclassification of focus category versus number of terminal nodes");
  OpenChartWindow(code, title);
}

void CMainFrame::OnLiftGain()
{
  // EnsureRowResults stands last because it does real work and may show an error; the cheap checks
  // settle first whether it is worth starting.
  if (RefuseWhileRunning() || !LiftGainCommandEnabled(CurrentProject) || !EnsureRowResults())
    return;
  RunLiftGainDialog(CurrentProject, this);
}

// Gets the row results which the lift and ROC dialogs need before they open. On false the user has
// seen the reason and the caller must not open its dialog.
bool CMainFrame::EnsureRowResults()
{
  std::string why;
  bool made;
  {
    // Lives only in this inner block, so the wait cursor ends before an error message asks for a
    // click.
    WaitCursor wait;
    made = RestoreRowResults(CurrentProject, &why);
  }
  if (!made)
    ShowMessageBox(why.c_str(), CannotGenerateChartCaption, MESSAGE_ICON_ERROR);
  // Done on success and failure alike, since the attempt may have changed what the project holds.
  UpdateCommandStates();
  return made;
}

void CMainFrame::OnRocCharts()
{
  if (RefuseWhileRunning() || !RocCommandEnabled(CurrentProject) || !EnsureRowResults())
    return;
  RunRocDialog(CurrentProject, this);
}

void CMainFrame::OnChartActualVsPredicted()
{
  if (RefuseWhileRunning() || !ActualVsPredictedCommandEnabled(CurrentProject))
    return;
  OpenChartWindow(ActualVsPredicted, "Actual versus predicted target values");
}

void CMainFrame::OnChartImportance()
{
  if (RefuseWhileRunning() || !ImportanceChartEnabled(CurrentProject))
    return;
  OpenChartWindow(VariableImportance, "Relative importance of variables");
}

void CMainFrame::OpenModelSheet(int page)
{
  if (RefuseWhileRunning())
    return;
  // An unset hook is an expected case: it ends in a message instead of a call to nothing.
  if (!GetModelPageHooks().openSheet)
  {
    ShowMessageBox(NotInThisBuildText, "Model", MESSAGE_ICON_INFORMATION);
    return;
  }
  GetModelPageHooks().openSheet(this, page);
}

// Runs the command file and chooses one of three ways on: success posts the finishing command, a
// failure with an open log posts the abandoning one so that the runner can still end its batch,
// and a failure without a log sets exit status 1 and closes.
void CMainFrame::StartBatch()
{
  char message[BatchMessageSize];
  message[0] = '\0';
  if (TheBatchRunner.RunCommandFile(message))
    PostFrameCommand(FRAME_BATCH_FINISH);
  else if (TheBatchRunner.IsLogOpen())
    PostFrameCommand(FRAME_BATCH_ABANDON);
  else
  {
    BatchExitStatus = 1;
    // The zero timer lets the caller return first; the window then closes from the event loop.
    QTimer::singleShot(0, this, [this]() { close(); });
  }
}

// Carries out one posted command. True means the code was known, even if the command was refused;
// false lets customEvent pass the event on.
bool CMainFrame::RunFrameCommand(int code, intptr_t argument)
{
  switch (code)
  {
  case FRAME_SHOW_SAVE_BOX:
    // Set before UpdateCommandStates, which reads it to disable Open and Run while the file is
    // written.
    SavingInProgress = true;
    if (!SaveBox)
    {
      SaveBox = new CSaveBox(this);
      SaveBox->show();
    }
    UpdateCommandStates();
    return true;
  case FRAME_CLOSE_SAVE_BOX:
    SavingInProgress = false;
    // Deleting null does nothing, so a closing command without an open box does no harm.
    delete SaveBox;
    SaveBox = nullptr;
    UpdateCommandStates();
    return true;
  case FRAME_SHOW_LOADING_BOX:
    if (!LoadingBox)
    {
      // The argument is the address of the percentage that OnOpenDocument passed; the int behind
      // it has to live as long as the box.
      LoadingBox = new CLoadingProject(reinterpret_cast<int*>(argument), this);
      LoadingBox->show();
      HideOrMinimizeWindow(LoadingBox);
    }
    return true;
  case FRAME_CLOSE_LOADING_BOX:
    delete LoadingBox;
    LoadingBox = nullptr;
    return true;
  case FRAME_BATCH_FINISH:
    if (RefuseWhileRunning())
      return true;
    // Outside batch mode the same command is an ordinary run, after which the window stays open.
    if (!BatchMode)
    {
      OnRunAnalysis();
      return true;
    }
    // The batch run's project shows its progress windows, and the report
    // view shows what the batch log will carry.
    InstallGuiHooks(CurrentProject, this);
    // The mirror is in place only while FinishBatch runs and is taken away right after it, so
    // later report text does not pass through it.
    SetReportViewMirror(GuiAppendReportText, []() { TheReportView->ClearText(); });
    AnalysisRunning = true;
    BatchExitStatus = TheBatchRunner.FinishBatch();
    SetReportViewMirror(nullptr, nullptr);
    // Has to come before close(), because closeEvent refuses to close while the flag is set.
    AnalysisRunning = false;
    close();
    return true;
  case FRAME_BATCH_ABANDON:
    if (RefuseWhileRunning())
      return true;
    // Only a batch run has something to abandon and a status to take over; otherwise this is a
    // plain close.
    if (BatchMode)
      BatchExitStatus = TheBatchRunner.AbandonBatch();
    close();
    return true;
  default:
    return false;
  }
}

void CMainFrame::customEvent(QEvent* event)
{
  if (event->type() == ShellCommandEvent::EventType())
  {
    auto* command = static_cast<ShellCommandEvent*>(event);
    // The event type alone is not enough: the identifier must be the frame's too. Other events,
    // and codes RunFrameCommand does not know, go to the base class.
    if (command->Identifier == FrameCommandIdentifier &&
        RunFrameCommand(command->Code, command->Argument))
      return;
  }
  QMainWindow::customEvent(event);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
  // Closing would delete the project that the run is still using further up the call stack.
  if (RefuseWhileRunning())
  {
    event->ignore();
    return;
  }
  // Saved before the question about changes, so the layout is stored even if the user then cancels
  // the close.
  SaveLayout();
  if (GlobalConfig.modified)
    GlobalConfig.Save();
  // A batch run has nobody to answer, and with the flag cleared SaveModified returns at once
  // without asking.
  if (BatchMode)
    Doc->SetModified(false);
  // False on Cancel and also when the save failed, so the window stays open with the unsaved
  // project.
  if (!Doc->SaveModified())
  {
    event->ignore();
    return;
  }
  event->accept();
  // Chart windows of their own (those of the chart dialogs) go with it.
  CloseChartWindows(nullptr);
  // The main window is the program: closing it ends the run even when it
  // was never shown.
  QTimer::singleShot(0, qApp, []() { QCoreApplication::quit(); });
}
