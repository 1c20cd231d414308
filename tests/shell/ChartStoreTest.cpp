// The chart export dialog: it opens with the file type stored last time,
// and a second chart stored under the same name replaces the first only
// when the user says so; its message boxes come up over the chart window.
#include "ShellTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/shell/MainFrame.h"
#include "app/shell/ShellMain.h"
#include "charts/windows/ChartView.h"
#include "charts/windows/ChartStoreDialog.h"
#include "foundation/Config.h"
#include "foundation/UiHooks.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"

namespace
{
// The iris project run in the frame, and a request of its importance chart.
bool RunIrisForImportance(CMainFrame* frame, const ShellFolder& folder, ChartRequest* request)
{
  if (!frame->OpenDocumentFile(QString::fromStdString(MakeIrisProject(folder))))
    return false;
  frame->OnRunAnalysis();
  request->Code = VariableImportance;
  request->Project = CurrentProject;
  request->Width = 600;
  request->Height = 400;
  return true;
}
} // namespace

TEST_F(ShellTest, ChartExportKeepsTheStoredTypeAndAsksBeforeReplacing)
{
  ShellFolder folder;
  ChartRequest request;
  ASSERT_TRUE(RunIrisForImportance(Frame, folder, &request));

  struct Case
  {
    const char* stored; // null: no value stored
    const char* checked;
    const char* extension;
  };
  const Case cases[] = {{"png", "PNG", ".png"}, {"bmp", "BMP", ".bmp"}, {"jpg", "JPG", ".jpg"},
                        {nullptr, "JPG", ".jpg"}, {"gif", "JPG", ".jpg"}};
  for (const Case& c : cases)
  {
    if (c.stored)
      WriteRegistryString("LastChartType", c.stored);
    else
      DeleteRegistryValue("LastChartType");
    CChartStore2 store(request, nullptr);
    QRadioButton* checked = store.Jpg->isChecked() ? store.Jpg : store.Png->isChecked() ? store.Png : store.Bmp;
    EXPECT_TRUE(checked->text().startsWith(QString::fromUtf8(c.checked))) << (c.stored ? c.stored : "none");
    EXPECT_TRUE(store.FileName->text().endsWith(QString::fromUtf8(c.extension))) << store.FileName->text().toStdString();
  }

  const std::string path = folder.Path("chart.png");
  auto storeAs = [&](int code, int answer) {
    request.Code = code;
    CChartStore2 store(request, nullptr);
    store.FileName->setText(QString::fromStdString(path));
    store.Png->click();
    ClearMessages();
    SetMessageAnswer(answer);
    const bool stored = store.OnStoreFile();
    SetMessageAnswer(MESSAGE_ANSWER_OK);
    return stored;
  };
  ASSERT_TRUE(storeAs(VariableImportance, MESSAGE_ANSWER_OK));
  EXPECT_EQ(CountMessages("Write Chart to Disk File"), 0); // nothing to replace
  const std::string first = ReadFileText(path);
  // Another chart under the same name: No keeps the first file as it was.
  EXPECT_FALSE(storeAs(ModelSize, MESSAGE_ANSWER_NO));
  EXPECT_EQ(CountMessages("Write Chart to Disk File"), 1);
  EXPECT_EQ(ReadFileText(path), first);
  // Yes replaces it.
  EXPECT_TRUE(storeAs(ModelSize, MESSAGE_ANSWER_YES));
  EXPECT_NE(ReadFileText(path), first);
  DeleteRegistryValue("LastChartType");
}

// A message box comes up over the window the user works in: over the chart
// window, and over its Store dialog ("already exists ... replace?"), never
// over the main window, which would lower the chart window behind it.
TEST_F(ShellTest, MessageBoxesComeUpOverTheChartWindowAndItsStoreDialog)
{
  ShellFolder folder;
  ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(MakeIrisProject(folder))));
  Frame->OnRunAnalysis();
  Frame->show();
  Frame->OnViewTree();
  ASSERT_FALSE(Frame->LastChartView.isNull());
  CChartView* view = Frame->LastChartView;
  view->activateWindow();
  ProcessPendingEvents();
  ASSERT_EQ(QApplication::activeWindow(), view);

  // The owner of the next box, which is then answered with No.
  QWidget* owner = nullptr;
  auto answerNextBox = [&owner]() {
    owner = nullptr;
    QTimer::singleShot(0, [&owner]() {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      owner = box->parentWidget();
      box->done(QMessageBox::No);
    });
  };
  InstallDesktopDialogs();
  answerNextBox();
  ShowMessageBox("Unable to start printing the chart", "Print failure", MESSAGE_ICON_ERROR);
  EXPECT_EQ(owner, view);

  const std::string path = folder.Path("tree.png");
  WriteFileText(path, "an earlier chart");
  {
    CChartStore2 store(*view->Request(), view);
    store.setWindowModality(Qt::WindowModal);
    store.show();
    ProcessPendingEvents();
    store.FileName->setText(QString::fromStdString(path));
    store.Png->click();
    answerNextBox();
    EXPECT_FALSE(store.OnStoreFile()); // No keeps the earlier file
    EXPECT_EQ(owner, &store);
  }
  EXPECT_EQ(ReadFileText(path), "an earlier chart");
  SetUiHookTable(nullptr);
  RecordMessageBoxes();
}

namespace
{
std::string BrowsedPath;

bool AnswerSaveDialog(const FileDialogRequest& request, std::vector<std::string>& paths)
{
  EXPECT_TRUE(request.save);
  paths.push_back(BrowsedPath);
  return true;
}
} // namespace

// The file box is wide enough for a path, and "Browse" fills it from the
// save dialog with the checked type's extension.
TEST_F(ShellTest, ChartExportNamesItsFileInAWideBoxOrThroughBrowse)
{
  ShellFolder folder;
  ChartRequest request;
  ASSERT_TRUE(RunIrisForImportance(Frame, folder, &request));
  CChartStore2 store(request, nullptr);
  store.show();
  ProcessPendingEvents();
  const QString typical = QStringLiteral("/home/someone/projects/charts/biopsy-importance.png");
  EXPECT_GE(store.FileName->width(), store.FileName->fontMetrics().horizontalAdvance(typical));
  EXPECT_LE(store.width(), 1366);
  ASSERT_NE(store.Browse, nullptr);
  EXPECT_TRUE(store.Browse->isVisible());

  BrowsedPath = folder.Path("chosen.jpg");
  UiHookTable hooks;
  hooks.chooseFiles = AnswerSaveDialog;
  SetUiHookTable(&hooks);
  store.Png->click();
  store.Browse->click();
  SetUiHookTable(nullptr);
  EXPECT_EQ(store.FileName->text().toStdString(), folder.Path("chosen.png"));
}
