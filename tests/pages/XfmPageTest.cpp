// The XFM page: the editor keeps Tab and Enter, the caret goes to a line,
// the page refuses to be left while an enabled program does not compile,
// and a program fixed on the page makes the variable a run then uses.
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include <cstdlib>
#include <cstring>

#include "PagesTestSupport.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "pages/ModelDialog.h"
#include "pages/XfmProgramPage.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"
#include "xfm/runtime/XfmRecordProgram.h"

namespace
{
const int XfmIndex = 26;

struct XfmPageTest : PageTest
{
  void SetUp() override
  {
    PageTest::SetUp();
    InstallXfmRecordProgram();
    ASSERT_NE(OpenProject(MakeIrisProject(folder)), nullptr);
    CurrentProject->TreeValidationMethod = 1;
  }
  ShellFolder folder;
};

CModelXFM* Xfm(CModelDialog& sheet) { return static_cast<CModelXFM*>(sheet.Page(XfmIndex)); }

// The caret's line, counted from 1.
int CaretLine(CTabEdit* editor) { return editor->textCursor().blockNumber() + 1; }

const char* const BrokenProgram = "real PETAL_AREA;\n"
                                  "int main()\n"
                                  "{\n"
                                  "\tPETAL_AREA = PETAL_LENGTH * ;\n"
                                  "\treturn 1;\n"
                                  "}\n";
const char* const FixedProgram = "real PETAL_AREA;\n"
                                 "int main()\n"
                                 "{\n"
                                 "\tPETAL_AREA = PETAL_LENGTH * PETAL_WIDTH;\n"
                                 "\treturn 1;\n"
                                 "}\n";
} // namespace

TEST_F(XfmPageTest, AProgramWithAnErrorKeepsThePageUntilItCompilesAndARunUsesItsVariable)
{
  ProjectClass* project = CurrentProject;
  {
    CModelDialog sheet(Frame, XfmIndex);
    CModelXFM* page = Xfm(sheet);
    EXPECT_FALSE(page->Editor->isEnabled());
    page->Enable->click();
    EXPECT_TRUE(project->XfmProgramEnabled);
    EXPECT_TRUE(page->Editor->isEnabled());
    page->Editor->setPlainText(BrokenProgram);
    ClearMessages();
    EXPECT_FALSE(sheet.SelectPage(XfmIndex + 1));
    EXPECT_EQ(sheet.ActiveIndex(), XfmIndex);
    EXPECT_EQ(CountMessages("XFM compilation error"), 1);
    EXPECT_EQ(Messages()[0].Text, "There are errors in your XFM program.  Please correct them.");
    EXPECT_NE(page->Output->toPlainText().indexOf("There was 1 compilation error."), -1)
        << page->Output->toPlainText().toStdString();
    EXPECT_EQ(CaretLine(page->Editor), 4);
    // Asking again without a change still refuses: the program still fails.
    EXPECT_FALSE(sheet.SelectPage(XfmIndex + 1));
    page->Editor->setPlainText(FixedProgram);
    ClearMessages();
    EXPECT_TRUE(sheet.SelectPage(XfmIndex + 1));
    EXPECT_EQ(CountMessages("XFM compilation error"), 0);
    EXPECT_NE(page->Output->toPlainText().indexOf("The compilation was successful."), -1);
    sheet.accept();
  }
  EXPECT_STREQ(project->XfmProgramText, FixedProgram);
  VarClass* area = project->FindVariableByName("PETAL_AREA");
  ASSERT_NE(area, nullptr);
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
    if (variable->Role == ROLE_PREDICTOR)
      variable->Role = 0;
  area->Role = ROLE_PREDICTOR;
  Frame->OnRunAnalysis();
  ASSERT_NE(project->SingleTree, nullptr);
  ASSERT_NE(project->SingleTree->Root->PrimarySplit(), nullptr);
  EXPECT_STREQ(project->SingleTree->Root->PrimarySplit()->Variable->Name, "PETAL_AREA");
}

TEST_F(XfmPageTest, WhenThePageCompilesAndWhatAChangeDiscards)
{
  ProjectClass* project = CurrentProject;
  // Disabled: leaving never compiles, whatever the text holds.
  {
    CModelDialog sheet(Frame, XfmIndex);
    Xfm(sheet)->Editor->setPlainText(BrokenProgram);
    EXPECT_TRUE(sheet.SelectPage(0));
    EXPECT_TRUE(Xfm(sheet)->Output->toPlainText().isEmpty());
  }
  // Enabling and leaving at once compiles the unchanged text.
  project->XfmProgramText = static_cast<char*>(realloc(project->XfmProgramText, strlen(FixedProgram) + 1));
  strcpy(project->XfmProgramText, FixedProgram);
  {
    CModelDialog sheet(Frame, XfmIndex);
    Xfm(sheet)->Enable->click();
    EXPECT_TRUE(sheet.SelectPage(0));
    EXPECT_FALSE(Xfm(sheet)->Output->toPlainText().isEmpty());
  }
  // Enabled and unchanged: leaving does not compile; the built model stays.
  Frame->OnRunAnalysis();
  ASSERT_TRUE(project->IsModelBuilt());
  {
    CModelDialog sheet(Frame, XfmIndex);
    EXPECT_TRUE(sheet.SelectPage(0));
    EXPECT_TRUE(Xfm(sheet)->Output->toPlainText().isEmpty());
    EXPECT_TRUE(project->IsModelBuilt());
    // Compiling an unchanged program keeps the model and the data.
    ASSERT_TRUE(sheet.SelectPage(XfmIndex));
    EXPECT_TRUE(Xfm(sheet)->CompileProgram());
    EXPECT_TRUE(project->IsModelBuilt());
    EXPECT_TRUE(project->DataRead);
    // A changed text deletes both.
    Xfm(sheet)->Editor->setPlainText(QString(FixedProgram) + "\n");
    EXPECT_TRUE(sheet.SelectPage(0));
    EXPECT_FALSE(project->IsModelBuilt());
    EXPECT_FALSE(project->DataRead);
  }
}

TEST_F(XfmPageTest, TheEditorKeepsTabAndEnterAndFindsLines)
{
  CurrentProject->XfmProgramEnabled = 1;
  CModelDialog sheet(Frame, XfmIndex);
  sheet.show();
  CModelXFM* page = Xfm(sheet);
  page->Editor->setPlainText("a\n  b\n   ");
  page->Editor->setFocus();
  QTextCursor end = page->Editor->textCursor();
  end.movePosition(QTextCursor::End);
  page->Editor->setTextCursor(end);
  QTest::keyClick(page->Editor, Qt::Key_Tab);
  QTest::keyClick(page->Editor, Qt::Key_Return);
  EXPECT_EQ(page->Editor->toPlainText().toStdString(), "a\n  b\n   \t\n");
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(sheet.result(), 0);
  struct Case
  {
    int line;
    int position;
  };
  page->Editor->setPlainText("a\n  b\n   ");
  // Line 2 starts after its blanks; a last line of blanks and a line past
  // the end go to the start of the text.
  const Case cases[] = {{1, 0}, {2, 4}, {3, 0}, {9, 0}};
  for (const Case& c : cases)
  {
    page->Editor->MoveCaretToLine(c.line);
    EXPECT_EQ(page->Editor->CaretPosition(), c.position) << c.line;
    EXPECT_EQ(page->Editor->textCursor().position(), c.position) << c.line;
  }
  sheet.reject();
}
