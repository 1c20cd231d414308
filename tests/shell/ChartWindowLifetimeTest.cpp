// A chart window never outlives what it draws: when the project is
// replaced or its models are built again, the project's chart windows let
// go of the chart and close, and their buttons do nothing (run under the
// address sanitizer, a window that kept its pointers reads and writes
// freed memory here).
#include "ShellTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QToolBar>
#include <functional>

#include "app/shell/MainFrame.h"
#include "charts/windows/ChartView.h"
#include "project/ProjectClass.h"

namespace
{
// Presses every toolbar button of the window; a dialog that opens is
// closed at once.
void PressEveryButton(CChartView* view)
{
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, []() {
    if (QWidget* modal = QApplication::activeModalWidget())
      modal->close();
  });
  closer.start(10);
  for (QToolBar* bar : view->findChildren<QToolBar*>())
    for (QAction* action : bar->actions())
      if (!action->isSeparator())
        action->trigger();
}
} // namespace

TEST_F(ShellTest, ChartWindowsCloseWhenTheProjectOrItsModelGoes)
{
  ShellFolder folder;
  const std::string first = MakeIrisProject(folder, "first.kvx");
  const std::string second = MakeIrisProject(folder, "second.kvx");
  struct Case
  {
    const char* what;
    void (CMainFrame::*open)();
    std::function<void(CMainFrame*)> replace;
  };
  const Case cases[] = {
      {"tree diagram, analysis run again", &CMainFrame::OnViewTree,
       [](CMainFrame* frame) { frame->OnRunAnalysis(); }},
      {"tree diagram, another project opened", &CMainFrame::OnViewTree,
       [&](CMainFrame* frame) { frame->OpenDocumentFile(QString::fromStdString(second)); }},
      {"importance chart, analysis run again", &CMainFrame::OnChartImportance,
       [](CMainFrame* frame) { frame->OnRunAnalysis(); }},
      {"importance chart, another project opened", &CMainFrame::OnChartImportance,
       [&](CMainFrame* frame) { frame->OpenDocumentFile(QString::fromStdString(second)); }},
  };
  for (const Case& c : cases)
  {
    ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(first))) << c.what;
    Frame->OnRunAnalysis();
    (Frame->*c.open)();
    QPointer<CChartView> view = Frame->LastChartView.data();
    ASSERT_FALSE(view.isNull()) << c.what;
    ASSERT_NE(view->Chart(), nullptr) << c.what;
    c.replace(Frame);
    // Closed before the models went: nothing left to draw.
    if (view)
    {
      EXPECT_FALSE(view->isVisible()) << c.what;
      EXPECT_EQ(view->Chart(), nullptr) << c.what;
      EXPECT_EQ(view->Request(), nullptr) << c.what;
      PressEveryButton(view);
      view->OnFitLargeTrees();
      view->OnScrollLargeTrees();
    }
    ProcessPendingEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull()) << c.what;
  }
}
