// The New Project wizard: delimiter detection and the proposed project
// file, reading the data before moving on, the buttons of each page, and a
// finished wizard whose project runs as the command-file example does.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QLineEdit>
#include <QRadioButton>

#include <cstring>
#include <functional>
#include <memory>

#include "PagesTestSupport.h"
#include "app/shell/KavexDocument.h"
#include "app/shell/MainFrame.h"
#include "pages/CheckList.h"
#include "pages/DelimiterRadios.h"
#include "pages/ModelWizard.h"
#include "pages/ProjectPage.h"
#include "pages/TimeSeriesPage.h"
#include "pages/VariablesPage.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// Each test starts with the wizard open on the project that PageTest provides, at the page where
// the data file is named. The wizard is shown but not run modally, so the test can press its
// buttons and read the project between steps.
struct WizardTest : PageTest
{
  void SetUp() override
  {
    PageTest::SetUp();
    // The flag is set by hand before the wizard is built, because these tests bypass the New
    // Project command, during which it is also set.
    CurrentProject->WizardActive = true;
    Wizard = new CModelWizard(Frame);
    Wizard->show();
    ProcessPendingEvents();
    // The pointer is null if page 0 has another class; the first test checks for that.
    Start = dynamic_cast<CModelStart*>(Wizard->PageAt(0));
  }
  void TearDown() override
  {
    // The wizard goes first because it was built on what PageTest set up.
    delete Wizard;
    PageTest::TearDown();
  }
  // Types the data file's name as a user would, leaving the box.
  void TypeDataFile(const std::string& path)
  {
    Start->DataFileBox->setText(QString::fromStdString(path));
    // Setting the text from code does not make Qt report that editing has finished, so the handler
    // is called directly.
    Start->OnDataFileEdited();
  }
  CModelWizard* Wizard = nullptr;
  CModelStart* Start = nullptr;
  // Members outlive TearDown, so the files are still there while the wizard is deleted.
  ShellFolder folder;
};

// iris.csv with ';' between columns and ',' as decimal point.
std::string SemicolonCopy(const std::string& text)
{
  std::string copy = text;
  // Each character is changed once, in a single pass, so a new decimal comma cannot be taken for a
  // separator: "5.1,3.5" becomes "5,1;3,5".
  for (char& c : copy)
    c = c == ',' ? ';' : c == '.' ? ',' : c;
  return copy;
}
} // namespace

TEST_F(WizardTest, DetectsTheCommaAndProposesTheProjectFileAndReadsTheData)
{
  ASSERT_NE(Start, nullptr);
  EXPECT_EQ(Wizard->currentId(), 0);
  EXPECT_FALSE(Wizard->BackButton()->isEnabled());
  std::string data = CopyExample(folder, "iris.csv");
  // Starting from a tab makes sure that the comma below comes from detection and not from a value
  // already there.
  CurrentProject->ColumnDelimiter = '\t';
  TypeDataFile(data);
  EXPECT_EQ(CurrentProject->ColumnDelimiter, ',');
  EXPECT_TRUE(Start->Delimiters->Radio(CDelimiterRadios::DelimiterComma)->isChecked());
  // The proposal is the data file's folder and name with the extension kvx.
  EXPECT_EQ(Start->ProjectFileBox->text().toStdString(), folder.Path("iris.kvx"));

  // Leaving the first page reads the data and puts the proposed file name into the project, so
  // both are checked only after this step.
  Wizard->next();
  ASSERT_EQ(Wizard->currentId(), 1);
  EXPECT_TRUE(CurrentProject->DataRead);
  EXPECT_EQ(CurrentProject->RowCount, 150);
  EXPECT_STREQ(CurrentProject->ProjectFileName, folder.Path("iris.kvx").c_str());
  EXPECT_TRUE(Wizard->BackButton()->isEnabled());
  Wizard->next();
  ASSERT_EQ(Wizard->currentId(), 2);
  EXPECT_TRUE(Wizard->BackButton()->isEnabled());
  EXPECT_TRUE(Wizard->button(QWizard::FinishButton)->isVisible());
  Wizard->GoBack();
  EXPECT_EQ(Wizard->currentId(), 1);
}

TEST_F(WizardTest, ASemicolonFileWithDecimalCommasReadsTheSameRows)
{
  std::string commaPath = CopyExample(folder, "iris.csv");
  std::string semicolonPath = folder.Path("iris-semicolon.csv");
  WriteFileText(semicolonPath, SemicolonCopy(ReadFileText(commaPath)));
  TypeDataFile(semicolonPath);
  // The delimiter is found although commas now stand inside the numbers.
  EXPECT_EQ(CurrentProject->ColumnDelimiter, ';');
  Start->Delimiters->Radio(CDelimiterRadios::DecimalComma)->click();
  EXPECT_EQ(CurrentProject->DecimalPointChar, ',');
  // Choosing the decimal comma must leave the delimiter as detected.
  EXPECT_EQ(CurrentProject->ColumnDelimiter, ';');
  Wizard->next();
  ASSERT_EQ(Wizard->currentId(), 1);
  ASSERT_EQ(CurrentProject->RowCount, 150);

  // The original file, read with a new project's own settings, gives the values to compare with.
  ProjectClass reference;
  snprintf(reference.DataFileName, sizeof(reference.DataFileName), "%s", commaPath.c_str());
  ASSERT_EQ(reference.LoadData(false), 0);
  ASSERT_EQ(reference.RowCount, 150);
  ASSERT_EQ(reference.ColumnCount, CurrentProject->ColumnCount);
  // Exact equality is right here, as both files hold the same digits. Only the four measures are
  // compared, not the species.
  for (int row = 0; row < 150; row++)
    for (int column = 0; column < 4; column++)
      ASSERT_EQ(CurrentProject->GetDataValue(row, column), reference.GetDataValue(row, column))
          << row << "," << column;
}

TEST_F(WizardTest, WithoutADataFileTheProjectPageRefusesToBeLeft)
{
  Wizard->next();
  EXPECT_EQ(Wizard->currentId(), 0);
  // With no file name there are two messages, one for the missing name and one for the failed
  // read. With a name that does not exist, the read error is checked again.
  EXPECT_EQ(CountMessages("No data file"), 1);
  EXPECT_EQ(CountMessages("Error reading data file"), 1);
  TypeDataFile(folder.Path("absent.csv"));
  // Messages add up over the test, so they are cleared before the second attempt is counted.
  ClearMessages();
  Wizard->next();
  EXPECT_EQ(Wizard->currentId(), 0);
  EXPECT_EQ(CountMessages("Error reading data file"), 1);
}

TEST_F(WizardTest, AFinishedWizardGivesTheReportOfTheExampleProject)
{
  std::string data = CopyExample(folder, "iris.csv");
  TypeDataFile(data);
  Wizard->next();
  Wizard->next();
  auto* variables = dynamic_cast<CModelVariables*>(Wizard->PageAt(2));
  ASSERT_NE(variables, nullptr);
  CCheckList* list = variables->List;
  // The row is looked up by name; -1 stays if there is none and stops the test below.
  int species = -1;
  for (int row = 0; row < list->RowCount(); row++)
    if (list->Name(row) == QStringLiteral("species"))
      species = row;
  ASSERT_GE(species, 0);
  SetMessageAnswer(MESSAGE_ANSWER_OK);
  variables->RunBulkAction(CModelVariables::BULK_PREDICTORS);
  // The target is chosen after the bulk action, so species ends as the target whatever role that
  // action gave it.
  list->ClickCell(species, 1); // Target
  // The cell is clicked only if the mark is missing, since a click on a set mark could clear it.
  if (!static_cast<VarClass*>(list->Item(species))->IsCategorical)
    list->ClickCell(species, 4); // Categorical
  Wizard->button(QWizard::FinishButton)->click();
  EXPECT_EQ(Wizard->result(), QDialog::Accepted);
  ProjectClass* project = CurrentProject;
  ASSERT_NE(project->TargetVariable, nullptr);
  EXPECT_STREQ(project->TargetVariable->Name, "species");
  EXPECT_TRUE(project->TargetIsCategorical);
  // The run below reads the project from its file, so the wizard's result has to be saved first.
  SaveProject(project->ProjectFileName);

  // The example project takes the same name, so the reports name the same file.
  std::string wizardReport = RunAsCommandFile(folder.Path("iris.kvx"));
  // This reuses the file name, so the wizard's project must have been run before it.
  std::string exampleReport = RunAsCommandFile(MakeIrisProject(folder, "iris.kvx"));
  // Two runs that both failed could give equal texts, so the report must be shown to contain a
  // real section.
  ASSERT_NE(wizardReport.find("============  Model Size Summary Report  ============"),
            std::string::npos);
  // Times differ from run to run and are masked. Comparing inside EXPECT_TRUE keeps a failure to
  // the first 2000 characters of each report.
  EXPECT_TRUE(MaskTimes(wizardReport) == MaskTimes(exampleReport))
      << "wizard:\n" << wizardReport.substr(0, 2000) << "\nexample:\n" << exampleReport.substr(0, 2000);
}

// Finish keeps the wizard open on the Variables page, with the check's
// message, until the project has a target and a predictor.
TEST_F(WizardTest, FinishNeedsATargetAndAPredictor)
{
  TypeDataFile(CopyExample(folder, "iris.csv"));
  Wizard->next();
  Wizard->next();
  auto* variables = dynamic_cast<CModelVariables*>(Wizard->PageAt(2));
  ASSERT_NE(variables, nullptr);
  CCheckList* list = variables->List;
  const int species = 4;
  // The loop below takes the rows before species as the predictors, so its place is checked first.
  ASSERT_EQ(list->Name(species), QStringLiteral("species"));
  const struct
  {
    // The one case that finishes must come last, because it closes the wizard that the others need
    // open.
    bool predictors, target, finishes;
  } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.predictors) + " " + std::to_string(c.target));
    SetMessageAnswer(MESSAGE_ANSWER_OK);
    // Roles from the case before must go: otherwise the third case would keep the predictors of
    // the second and finish.
    variables->RunBulkAction(CModelVariables::BULK_RESET);
    if (c.predictors)
      for (int row = 0; row < species; row++)
        list->ClickCell(row, 2); // Predictor
    if (c.target)
      list->ClickCell(species, 1); // Target
    ClearMessages();
    Wizard->button(QWizard::FinishButton)->click();
    ProcessPendingEvents();
    EXPECT_EQ(Wizard->isVisible(), !c.finishes);
    EXPECT_EQ(Wizard->result() == QDialog::Accepted, c.finishes);
    // The page number stays at 2 in the finishing case too, so it is visibility and result that
    // tell the cases apart.
    EXPECT_EQ(Wizard->currentId(), 2);
    EXPECT_EQ(CountMessages("Error in project"), c.finishes ? 0 : 1);
  }
}

namespace
{
// Drives the wizard that the New Project command runs modally.
void WhenTheWizardOpens(std::function<void(CModelWizard*)> steps)
{
  // Call this before the command. The command blocks in the wizard's own event loop, and the timer
  // fires there once the wizard is up. The steps must close the wizard, or the command does not
  // return; whatever they capture by reference must live until then.
  QTimer::singleShot(0, [steps]() {
    auto* wizard = dynamic_cast<CModelWizard*>(QApplication::activeModalWidget());
    ASSERT_NE(wizard, nullptr);
    steps(wizard);
  });
}
} // namespace

TEST_F(PageTest, NewProjectRunsTheWizardAndSavesToTheProposedFile)
{
  ShellFolder folder;
  std::string data = CopyExample(folder, "iris.csv");
  WhenTheWizardOpens([&](CModelWizard* wizard) {
    EXPECT_TRUE(CurrentProject->WizardActive);
    auto* start = dynamic_cast<CModelStart*>(wizard->PageAt(0));
    start->DataFileBox->setText(QString::fromStdString(data));
    start->OnDataFileEdited();
    wizard->next();
    wizard->next();
    auto* variables = dynamic_cast<CModelVariables*>(wizard->PageAt(2));
    variables->RunBulkAction(CModelVariables::BULK_PREDICTORS);
    // Row 4 is species and column 1 makes it the target.
    variables->List->ClickCell(4, 1);
    wizard->button(QWizard::FinishButton)->click();
  });
  // Returns after the steps above have finished the wizard, so the checks below see the completed
  // command.
  Frame->OnNewProject();
  ASSERT_NE(CurrentProject, nullptr);
  EXPECT_FALSE(CurrentProject->WizardActive);
  EXPECT_STREQ(CurrentProject->ProjectFileName, folder.Path("iris.kvx").c_str());
  EXPECT_EQ(Frame->Document()->PathName().toStdString(), folder.Path("iris.kvx"));
  EXPECT_FALSE(ReadFileText(folder.Path("iris.kvx")).empty()); // the save prompt saved it
  EXPECT_FALSE(Modified());
  // Nothing that follows marks the project just saved as changed: no
  // second save prompt.
  ProcessPendingEvents();
  EXPECT_FALSE(Modified());
  ClearMessages();
  // With nothing to save, the document agrees to close without asking, which the message count
  // below confirms.
  EXPECT_TRUE(Frame->Document()->SaveModified());
  EXPECT_EQ(CountMessages("KAVEX"), 0);
}

// Cancelling New project gives back the project that was open, as it was:
// its variables, report, file, title and modified state.
TEST_F(PageTest, ACancelledWizardKeepsTheOpenProject)
{
  ShellFolder folder;
  for (bool modified : {false, true})
  {
    ProjectClass* open = OpenProject(MakeIrisProject(folder));
    ASSERT_NE(open, nullptr);
    Frame->OnRunAnalysis();
    ASSERT_NE(open->SingleTree, nullptr);
    // The run leaves the project modified, so the unmodified case has to clear the mark.
    if (!modified)
      ClearModified();
    const std::string title = Frame->windowTitle().toStdString();
    SetMessageAnswer(MESSAGE_ANSWER_NO); // "Save changes?" when modified: No
    // Queued before the command, which would otherwise wait in the wizard with nobody to close it.
    WhenTheWizardOpens([](CModelWizard* wizard) { wizard->reject(); });
    Frame->OnNewProject();
    SetMessageAnswer(MESSAGE_ANSWER_OK);
    // The same object must come back, not a copy read again from the file; the tree built before
    // the command is still in it.
    ASSERT_EQ(CurrentProject, open) << modified;
    EXPECT_NE(CurrentProject->Variables, nullptr);
    EXPECT_NE(CurrentProject->SingleTree, nullptr);
    EXPECT_EQ(Modified(), modified);
    EXPECT_EQ(Frame->windowTitle().toStdString(), title);
    EXPECT_EQ(Frame->Document()->PathName().toStdString(), folder.Path("iris.kvx"));
  }
}

// The toolbar's New project runs the wizard, and cancelling it keeps the
// open project with its file; File > New (Ctrl+N) runs no wizard: it keeps
// the project and forgets only its path.
TEST_F(PageTest, NewProjectRunsTheWizardAndFileNewForgetsOnlyThePath)
{
  ShellFolder folder;
  ProjectClass* open = OpenProject(MakeIrisProject(folder));
  ASSERT_NE(open, nullptr);
  Frame->OnRunAnalysis();
  // An unmodified project gives the commands below no changes to ask about.
  ClearModified();
  struct Command
  {
    const char* text;
    bool runsWizard;
  } commands[] = {{"New project", true}, {"&New", false}};
  // The wizard command must come first: it expects the path to be kept, and &New then empties it.
  for (const Command& command : commands)
  {
    SCOPED_TRACE(command.text);
    QAction* action = nullptr;
    for (QAction* candidate : Frame->findChildren<QAction*>())
      if (candidate->text() == QString::fromUtf8(command.text))
        action = candidate;
    ASSERT_NE(action, nullptr);
    if (!command.runsWizard)
    {
      EXPECT_EQ(action->shortcut(), QKeySequence(QKeySequence::New));
    }
    // The flag is shared with the queued steps, so it stays valid even if they run after this pass
    // has ended.
    auto wizardOpened = std::make_shared<bool>(false);
    if (command.runsWizard)
      WhenTheWizardOpens([wizardOpened](CModelWizard* wizard) {
        *wizardOpened = true;
        wizard->reject();
      });
    action->trigger();
    // Lets anything the command has queued run, so a wizard that opens late would be noticed.
    ProcessPendingEvents();
    EXPECT_EQ(*wizardOpened, command.runsWizard);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_EQ(CurrentProject, open);
    EXPECT_NE(CurrentProject->SingleTree, nullptr);
    EXPECT_EQ(Frame->Document()->PathName().toStdString(),
              command.runsWizard ? folder.Path("iris.kvx") : std::string());
  }
}

TEST_F(WizardTest, CacheAndPercentBoxesAreClampedWhenThePageIsLeft)
{
  std::string data = CopyExample(folder, "iris.csv");
  TypeDataFile(data);
  struct Case
  {
    const char* cache;
    const char* percent;
    int storedCache;
    double storedPercent;
  };
  // Both boxes go up to at least 1, also from a text that is no number. A percent above 100
  // becomes 100. A cache of 1500 is kept, but 1501 becomes 1200 and not the largest value allowed.
  const Case cases[] = {{"0", "0", 1, 1}, {"1500", "250", 1500, 100}, {"1501", "35", 1200, 35},
                        {"abc", "x", 1, 1}};
  for (const Case& c : cases)
  {
    Start->CacheBox->setText(QString::fromUtf8(c.cache));
    Start->PercentBox->setText(QString::fromUtf8(c.percent));
    // Called directly instead of through Next, so that the cases can follow one another on the
    // same page.
    ASSERT_TRUE(Start->ApplyDataSettings());
    EXPECT_EQ(CurrentProject->DataCacheMegabytes, c.storedCache) << c.cache;
    EXPECT_EQ(CurrentProject->RowSubsetPercent, c.storedPercent) << c.percent;
  }
}
