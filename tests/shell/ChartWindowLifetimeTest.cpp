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
#include <string>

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
  // Each chart with each way its models go: the analysis run again, or
  // another project opened.
  for (int c = 0; c < 4; c++)
  {
    const bool tree = c < 2, rerun = c % 2 == 0;
    SCOPED_TRACE(std::string(tree ? "tree diagram" : "importance chart") +
                 (rerun ? ", run again" : ", another project"));
    ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(first)));
    Frame->OnRunAnalysis();
    if (tree)
      Frame->OnViewTree();
    else
      Frame->OnChartImportance();
    QPointer<CChartView> view = Frame->LastChartView.data();
    ASSERT_FALSE(view.isNull());
    ASSERT_NE(view->Chart(), nullptr);
    if (rerun)
      Frame->OnRunAnalysis();
    else
      ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(second)));
    // Closed before the models went: nothing left to draw.
    if (view)
    {
      EXPECT_FALSE(view->isVisible());
      EXPECT_EQ(view->Chart(), nullptr);
      EXPECT_EQ(view->Request(), nullptr);
      PressEveryButton(view);
      view->OnFitLargeTrees();
      view->OnScrollLargeTrees();
    }
    ProcessPendingEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());
  }
}
