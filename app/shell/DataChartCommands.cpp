// The main frame's commands that chart the data rows: the X-Y data plot
// (after its dialog) and the four time-series charts, with the rules that
// enable them.
#include <QMenu>
#include <QMenuBar>
#include <cstdio>

#include "app/shell/DataChartCommands.h"
#include "app/shell/FrameServices.h"
#include "app/shell/MainFrame.h"
#include "app/shell/PlotVariables.h"
#include "charts/model/ChartRequest.h"
#include "charts/windows/ChartView.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"

// The menu state and OnXYDataPlot both ask this rule, so a click is checked against the project as
// it is then.
bool XYDataPlotEnabled(ProjectClass* project)
{
  return project && project->Variables;
}

bool TimeSeriesChartEnabled(ProjectClass* project, int code)
{
  if (!project || !project->TimeSeriesMode || !project->IsModelBuilt() || project->TargetIsCategorical)
    return false;
  // With TrendApplied at 0 only TimeSeriesTrend is refused; the other codes pass once the
  // conditions above hold.
  return code != TimeSeriesTrend || project->TrendApplied != 0;
}

// Finds the View menu by its text, so that menu must already be on the menu bar; without it no
// action is added and DataChartActions stays as it was. The comparison includes the ampersand, so
// a changed label loses these commands.
void CMainFrame::AddDataChartCommands()
{
  QMenu* view = nullptr;
  for (QAction* action : menuBar()->actions())
    if (action->menu() && action->text() == QStringLiteral("&View"))
      view = action->menu();
  if (!view)
    return;
  struct Command
  {
    const char* Text;
    int Code;
    const char* Prompt; // on the status bar
  } commands[] = {
      {"Time series", TimeSeriesValues, "Plot time series values"},
      {"Time series residuals", TimeSeriesErrors, "Residuals (errors) for a time series"},
      {"Time series trend", TimeSeriesTrend, "Trend line for a time series"},
      {"Time series transformed", TransformedTimeSeries,
       "Time series after trend removal and transformation"},
      {"X-Y Data plot", DataPlot, "X-Y plot of two variables"},
  };
  for (const Command& command : commands)
  {
    // The lambda below outlives the loop and the local table, so it captures this copy of the
    // code, not the row.
    const int code = command.Code;
    QAction* action = view->addAction(QString::fromUtf8(command.Text), this, [this, code]() {
      if (code == DataPlot)
        OnXYDataPlot();
      else
        OnChartTimeSeries(code);
    });
    action->setStatusTip(QString::fromUtf8(command.Prompt));
    // The code kept beside each action tells UpdateDataChartCommands which rule to apply.
    DataChartActions.push_back({action, code});
  }
  // The project can change while the menu is closed, so the states are worked out at each opening;
  // the direct call sets them before the first one.
  connect(view, &QMenu::aboutToShow, this, [this]() { UpdateDataChartCommands(); });
  UpdateDataChartCommands();
}

void CMainFrame::UpdateDataChartCommands()
{
  for (const auto& entry : DataChartActions)
    entry.first->setEnabled(entry.second == DataPlot
                                ? XYDataPlotEnabled(CurrentProject)
                                : TimeSeriesChartEnabled(CurrentProject, entry.second));
}

void CMainFrame::OnChartTimeSeries(int code)
{
  // The action's state dates from the last update, so the rule is asked again before a window
  // opens.
  if (RefuseWhileRunning() || !TimeSeriesChartEnabled(CurrentProject, code))
    return;
  const char* title = code == TimeSeriesValues   ? "Time series chart"
                      : code == TimeSeriesErrors ? "Time series residuals chart"
                      : code == TimeSeriesTrend  ? "Time series trend chart"
                                                 : "Time series after transformations";
  OpenChartWindow(code, title);
}

void CMainFrame::OnXYDataPlot()
{
  // The steps build on one another: variables, then rows, then categories, then the dialog. Only a
  // failed read ends the command; a failure of the other two is shown and the dialog still opens.
  ProjectClass* project = CurrentProject;
  if (RefuseWhileRunning() || !XYDataPlotEnabled(project))
    return;
  int result = project->EnsureVariablesLoaded();
  if (result != 0)
    ShowMessageBox(StepFailureText(result, project->DataFileName).c_str(), "Error checking variables", MESSAGE_ICON_ERROR);
  if (!project->DataRead)
  {
    result = project->LoadData(false);
    if (result != 0)
    {
      // The plot needs the rows: say why there is none.
      ShowMessageBox(StepFailureText(result, project->DataFileName).c_str(), "Error reading data file", MESSAGE_ICON_ERROR);
      return;
    }
  }
  if (!project->CategoriesReady)
  {
    result = project->SetupCategories(false);
    if (result != 0)
      ShowMessageBox(StepFailureText(result, project->DataFileName).c_str(), "Error setting up categories", MESSAGE_ICON_ERROR);
  }
  // The dialog receives the addresses of these three; if x or y is still null after it is
  // accepted, no chart is made.
  VarClass* x = nullptr;
  VarClass* y = nullptr;
  bool predictedLine = false;
  CSelPlotVariables dialog(&x, &y, &predictedLine, this);
  if (dialog.exec() != QDialog::Accepted || !x || !y)
    return;
  auto* request = new ChartRequest();
  request->Code = DataPlot;
  request->Project = project;
  request->PlotX = x;
  request->PlotY = y;
  request->DrawPredictedLine = predictedLine;
  // Each name is cut to 59 characters, so the longest title is 8 + 59 + 8 + 59 = 134 characters
  // and fits with its terminator.
  char title[200];
  // "Plot of Y versus X": the vertical axis's variable first.
  snprintf(title, sizeof title, "Plot of %.59s versus %.59s", y->Name, x->Name);
  // LastChartView moves on to the newest window; earlier chart windows are not closed here.
  LastChartView = new CChartView();
  LastChartView->CreateChartWindow(this, title);
  LastChartView->SetChartRequest(request);
}
