// The frame's commands that follow what is open and what has the focus:
// Save, Save As and Print need a project; Undo, Cut, Copy and Paste act on
// the focused text control, the report view offering Copy only.
#include "ShellTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>

#include "app/shell/EditCommands.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainView.h"
#include "project/ProjectClass.h"

namespace
{
// Which of Undo, Cut, Copy and Paste are available, as "UXCP" with '-'
// for each one that is not.
std::string States(const CEditCommands* edit)
{
  std::string s;
  s += edit->Undo->isEnabled() ? 'U' : '-';
  s += edit->Cut->isEnabled() ? 'X' : '-';
  s += edit->Copy->isEnabled() ? 'C' : '-';
  s += edit->Paste->isEnabled() ? 'P' : '-';
  return s;
}
} // namespace

// A project file that cannot be opened leaves no project: nothing to save
// or print until one is opened.
TEST_F(ShellTest, SaveAndPrintNeedAnOpenProject)
{
  ASSERT_EQ(Frame->ProjectActions().size(), 3u);
  ShellFolder folder;
  WriteFileText(folder.Path("bad.kvx"), "not a project");
  EXPECT_FALSE(Frame->OpenDocumentFile(QString::fromStdString(folder.Path("bad.kvx"))));
  ASSERT_EQ(CurrentProject, nullptr);
  for (QAction* action : Frame->ProjectActions())
    EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
  ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(MakeIrisProject(folder))));
  for (QAction* action : Frame->ProjectActions())
    EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
}

TEST_F(ShellTest, EditCommandsActOnTheFocusedTextControl)
{
  Frame->show();
  QApplication::setActiveWindow(Frame);
  ASSERT_TRUE(QTest::qWaitForWindowActive(Frame));
  CEditCommands* edit = Frame->Edit();
  QApplication::clipboard()->setText(QStringLiteral("clip"));

  // The report view, focused or not: Copy only, and only with a selection.
  CMainView* report = Frame->View();
  report->setPlainText(QStringLiteral("report text"));
  report->setFocus();
  ProcessPendingEvents();
  EXPECT_EQ(edit->Target(), report);
  EXPECT_EQ(States(edit), "----");
  report->selectAll();
  edit->UpdateStates();
  EXPECT_EQ(States(edit), "--C-");
  edit->Copy->trigger();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "report text");
  edit->Paste->trigger(); // unavailable: the report stays as it is
  EXPECT_EQ(report->toPlainText().toStdString(), "report text");

  // An editable box in the frame: each command as its state allows.
  auto* box = new QLineEdit(Frame->statusBar());
  Frame->statusBar()->addWidget(box);
  box->show();
  box->setFocus();
  ProcessPendingEvents();
  ASSERT_EQ(edit->Target(), box);
  EXPECT_EQ(States(edit), "---P");
  QTest::keyClicks(box, QStringLiteral("abc"));
  box->selectAll();
  edit->UpdateStates();
  EXPECT_EQ(States(edit), "UXCP");
  edit->Cut->trigger();
  EXPECT_EQ(box->text().toStdString(), "");
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "abc");
  edit->Paste->trigger();
  edit->Paste->trigger();
  EXPECT_EQ(box->text().toStdString(), "abcabc");
  edit->Undo->trigger();
  EXPECT_NE(box->text().toStdString(), "abcabc");

  // A read-only box: Copy only.
  box->setReadOnly(true);
  box->setText(QStringLiteral("fixed"));
  box->selectAll();
  edit->UpdateStates();
  EXPECT_EQ(States(edit), "--C-");
  edit->Cut->trigger();
  EXPECT_EQ(box->text().toStdString(), "fixed");
}
