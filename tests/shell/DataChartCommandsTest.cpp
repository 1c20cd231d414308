// The data-chart commands of the main frame: the X-Y data plot with its
// dialog (proposed variables, the predicted-line rule, "(none)" cancels,
// an unreadable data file), and the time-series charts' rules and windows.
#include "ShellTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app/shell/DataChartCommands.h"
#include "app/shell/MainFrame.h"
#include "app/shell/PlotVariables.h"
#include "charts/windows/ChartView.h"
#include "project/ProjectClass.h"
#include "project/TimeSeries.h"

namespace
{
// Runs `act` on the plot dialog once it is shown modally (the command
// reads the data first, which lets events run before the dialog exists).
void WhenDialogOpens(std::function<void(CSelPlotVariables*)> act)
{
  auto* timer = new QTimer();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act]() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* dialog = dynamic_cast<CSelPlotVariables*>(widget); dialog && dialog->isVisible())
      {
        timer->stop();
        timer->deleteLater();
        act(dialog);
        return;
      }
  });
  timer->start();
}

void Choose(CSelPlotVariables* dialog, QComboBox* combo, const char* name, char* stored)
{
  const int index = combo->findText(QString::fromUtf8(name));
  ASSERT_GE(index, 0) << name;
  combo->setCurrentIndex(index);
  dialog->OnVariableChosen(combo, stored);
}
} // namespace

TEST_F(ShellTest, XYDataPlotCommand)
{
  ShellFolder folder;
  ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(MakeIrisProject(folder))));
  ProjectClass* project = CurrentProject;
  EXPECT_TRUE(XYDataPlotEnabled(project));

  // The categorical target is not proposed for Y; X is the first
  // continuous predictor; without a model the line box stays disabled.
  WhenDialogOpens([project](CSelPlotVariables* dialog) {
    EXPECT_EQ(dialog->YVariables->currentText().toStdString(), "(none)");
    EXPECT_EQ(dialog->XVariables->currentText().toStdString(), "sepal_length");
    EXPECT_EQ(dialog->YVariables->findText(QStringLiteral("species")), -1);
    EXPECT_FALSE(dialog->PredictedLine->isEnabled());
    Choose(dialog, dialog->YVariables, "petal_length", project->PlotYVariable);
    dialog->OnPlot();
  });
  Frame->OnXYDataPlot();
  ASSERT_FALSE(Frame->LastChartView.isNull());
  CChartView* view = Frame->LastChartView;
  // "Plot of Y versus X".
  EXPECT_EQ(view->windowTitle().toStdString(), "Plot of petal_length versus sepal_length");
  ASSERT_NE(view->Chart(), nullptr);
  ASSERT_EQ(view->Chart()->SeriesPoints.size(), 1u);
  EXPECT_EQ(view->Chart()->SeriesPoints[0].size(), 150u);
  EXPECT_STREQ(project->PlotXVariable, "sepal_length");
  EXPECT_STREQ(project->PlotYVariable, "petal_length");
  view->close();

  // "(none)" for X: "Plot" says what is missing and the dialog stays
  // open; Cancel then gives back the stored variables, and no window opens.
  Frame->LastChartView = nullptr;
  ClearMessages();
  bool stayedOpen = false;
  WhenDialogOpens([project, &stayedOpen](CSelPlotVariables* dialog) {
    Choose(dialog, dialog->XVariables, "(none)", project->PlotXVariable);
    dialog->OnPlot();
    stayedOpen = dialog->isVisible() && dialog->result() == 0;
    dialog->reject();
  });
  Frame->OnXYDataPlot();
  EXPECT_TRUE(stayedOpen);
  ASSERT_EQ(CountMessages("Select variables for data plot"), 1);
  EXPECT_EQ(Messages().back().Text, MissingPlotVariableText);
  EXPECT_TRUE(Frame->LastChartView.isNull());
  EXPECT_STREQ(project->PlotXVariable, "sepal_length");
}

TEST_F(ShellTest, XYDataPlotOfAnUnreadableFileSaysWhy)
{
  ShellFolder folder;
  ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(MakeIrisProject(folder))));
  std::remove(folder.Path("iris.csv").c_str());
  ClearMessages();
  Frame->OnXYDataPlot();
  EXPECT_EQ(CountMessages("Error reading data file"), 1);
  EXPECT_TRUE(Frame->LastChartView.isNull());
}

// The time-series charts need a time-series project with a built model of
// a continuous target (the trend chart a removed trend); each opens its
// window with its title.
TEST_F(ShellTest, TimeSeriesChartCommands)
{
  ShellFolder folder;
  ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(MakeIrisProject(folder))));
  ProjectClass* project = CurrentProject;
  for (int code : {11, 12, 13, 14})
    EXPECT_FALSE(TimeSeriesChartEnabled(project, code)) << code;
  Frame->OnRunAnalysis();
  ASSERT_TRUE(project->IsModelBuilt());
  EXPECT_FALSE(TimeSeriesChartEnabled(project, 11)); // not a time series

  // A time series of a continuous target, its table filled by hand.
  project->TimeSeriesMode = 1;
  project->TargetIsCategorical = false;
  project->TimeSeriesForecast = 0;
  project->TimeSeriesValidateEnd = 0;
  const int rows = project->RowCount;
  project->TimeSeriesTable = static_cast<TimeSeriesRow*>(calloc(rows, sizeof(TimeSeriesRow)));
  project->TimeSeriesTableCount = rows;
  for (int row = 0; row < rows; row++)
    project->TimeSeriesTable[row] = {1.0 + row, 2.0 + row, 0.5 * row,
                                     SERIES_OBSERVED | SERIES_PREDICTED | SERIES_TRANSFORMED};
  project->TrendApplied = 0;
  EXPECT_TRUE(TimeSeriesChartEnabled(project, 11));
  EXPECT_FALSE(TimeSeriesChartEnabled(project, 13));
  Frame->UpdateDataChartCommands();
  for (const auto& entry : Frame->DataChartActions)
    EXPECT_EQ(entry.first->isEnabled(), entry.second != 13) << entry.second;
  project->TrendApplied = 1;
  const struct
  {
    int Code;
    const char* Title;
  } windows[] = {{11, "Time series chart"},
                 {12, "Time series residuals chart"},
                 {13, "Time series trend chart"},
                 {14, "Time series after transformations"}};
  for (const auto& expected : windows)
  {
    Frame->LastChartView = nullptr;
    Frame->OnChartTimeSeries(expected.Code);
    ASSERT_FALSE(Frame->LastChartView.isNull()) << expected.Code;
    EXPECT_EQ(Frame->LastChartView->windowTitle().toStdString(), expected.Title);
    EXPECT_FALSE(Frame->LastChartView->Chart()->Bitmap().isNull()) << expected.Code;
    Frame->LastChartView->close();
  }
  project->TimeSeriesMode = 0;
  project->TargetIsCategorical = true;
}
