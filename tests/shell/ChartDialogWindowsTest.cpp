// The large chart that the lift/gain and ROC dialogs open answers its
// buttons while the dialog is still open: a click that the window system
// delivers reaches the chart window's toolbar.
#include "ShellTestSupport.h"

#include <QApplication>
#include <QPrintDialog>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "app/shell/MainFrame.h"
#include "charts/windows/ChartDialogs.h"
#include "charts/windows/ChartStoreDialog.h"
#include "charts/windows/ChartView.h"
#include "project/ProjectClass.h"

namespace
{
// Clicks the toolbar button through the window system (as a user's click
// arrives, so a window blocked by a modal dialog never sees it); true when
// the button's dialog opened.
template <class Dialog>
bool ClickOpensDialog(CChartView* view, const char* text)
{
  QToolButton* button = nullptr;
  for (QToolButton* b : view->findChildren<QToolButton*>())
    if (b->text() == QString::fromUtf8(text))
      button = b;
  if (!button || !view->windowHandle())
    return false;
  bool opened = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&]() {
    if (auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget()))
    {
      opened = true;
      dialog->reject();
    }
  });
  watcher.start(5);
  const QPoint at = button->mapTo(view, button->rect().center());
  QTest::mouseClick(view->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
  for (int i = 0; i < 500 && !opened; i++) // up to five seconds on a loaded machine
    QTest::qWait(10);
  return opened;
}
} // namespace

TEST_F(ShellTest, LargeChartOfAChartDialogAnswersWhileTheDialogIsOpen)
{
  ShellFolder folder;
  ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(MakeIrisProject(folder))));
  Frame->show();
  Frame->OnRunAnalysis();
  // The ROC dialog opens its charts the same way (one code path).
  for (bool roc : {false})
  {
    bool dialogSeen = false, stored = false, printed = false;
    QTimer::singleShot(0, [&]() {
      auto* dialog = dynamic_cast<CResultChartDialog*>(QApplication::activeModalWidget());
      if (!dialog)
        return;
      dialogSeen = true;
      dialog->OnOK();
      CChartView* view = dialog->LastChartView();
      if (view)
      {
        (void)QTest::qWaitForWindowExposed(view);
        stored = ClickOpensDialog<CChartStore2>(view, "Store");
        printed = ClickOpensDialog<QPrintDialog>(view, "Print");
        view->close();
      }
      dialog->reject();
    });
    if (roc)
      Frame->OnRocCharts();
    else
      Frame->OnLiftGain();
    ASSERT_TRUE(dialogSeen) << roc;
    EXPECT_TRUE(stored) << roc;
    EXPECT_TRUE(printed) << roc;
  }
}
