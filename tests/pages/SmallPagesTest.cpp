// The Class labels page and its labels dialog, the Initial split and
// Missing data pages, and the Data page's follow-ups.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTableWidget>

#include <cstring>
#include <functional>

#include "PagesTestSupport.h"
#include "pages/CheckList.h"
#include "pages/DelimiterRadios.h"
#include "pages/DataPage.h"
#include "pages/LabelsPage.h"
#include "pages/ModelDialog.h"
#include "pages/TreePages.h"
#include "platform/MessageBox.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"

namespace
{
// These are slots of the model dialog. A test gives the same number to the constructor and to
// Page(), and the cast to the expected page class succeeds only if the slot holds that page.
const int DataIndex = 1;
const int LabelsIndex = 20;
const int IsplitIndex = 21;
const int MissingIndex = 24;

struct SmallPagesTest : PageTest
{
  void SetUp() override
  {
    // The base fixture is set up before the project is opened. If the assertion fails, googletest
    // skips the test body, so the tests can use CurrentProject without checking it.
    PageTest::SetUp();
    ASSERT_NE(OpenProject(MakeIrisProject(folder)), nullptr);
  }
  // The lookup runs against the project that is current at the time of the call. The callers use
  // the result unchecked, so the name has to exist in that project.
  VarClass* Var(const char* name) { return CurrentProject->FindVariableByName(name); }
  ShellFolder folder;
};

// Every cell of the column must hold an item, because QTableWidget::item returns null for a cell
// that was never filled.
std::vector<std::string> GridColumn(QTableWidget* grid, int column)
{
  std::vector<std::string> texts;
  for (int row = 0; row < grid->rowCount(); row++)
    texts.push_back(grid->item(row, column)->text().toStdString());
  return texts;
}
} // namespace

TEST_F(SmallPagesTest, TheLabelsDialogSortsValuesAndKeepsOnlyLabelledOnes)
{
  std::string data = folder.Path("letters.csv");
  // The values are out of order and b occurs twice, so the dialog has to sort them and list b
  // once.
  WriteFileText(data, "code,y\nb,1\nA,2\nc,3\nb,4\n");
  ProjectClass* project = CurrentProject;
  snprintf(project->DataFileName, sizeof(project->DataFileName), "%s", data.c_str());
  // The iris variables are dropped before the list is built again from the file named above.
  // Pointers to them must not be used after this, which is why code is looked up afterwards.
  project->FreeVariables();
  ASSERT_EQ(project->LoadVariablesFromDataFile(), RESULT_SUCCESS);
  VarClass* code = Var("code");
  // The flags and roles are set before LoadData and SetupCategories, so that the categories are
  // prepared with code as a character category.
  code->IsCategorical = code->IsCharacter = true;
  code->Role = ROLE_PREDICTOR;
  Var("y")->Role = ROLE_TARGET;
  project->TargetVariable = Var("y");
  ASSERT_EQ(project->LoadData(false), RESULT_SUCCESS);
  ASSERT_EQ(project->SetupCategories(false), RESULT_SUCCESS);
  code->AddCategoryLabel("gone", "Old value"); // its value no longer occurs

  {
    CCatLabels1 dialog(code, Frame);
    // Three rows come from the data and the fourth from the label list, whose value is no longer
    // in the data. In this order row 1 is b, the row edited below.
    EXPECT_EQ(GridColumn(dialog.Grid, 0), (std::vector<std::string>{"A", "b", "c", "gone"}));
    dialog.Grid->item(1, 1)->setText("Bee");
    dialog.accept();
  }
  ASSERT_NE(code->FindLabel("b"), nullptr);
  // The label was entered for b and is found as B, so the lookup ignores case.
  EXPECT_STREQ(code->FindLabel("B")->LabelText, "Bee");
  EXPECT_NE(code->FindLabel("gone"), nullptr);
  EXPECT_TRUE(Modified());
  {
    CCatLabels1 dialog(code, Frame);
    EXPECT_EQ(GridColumn(dialog.Grid, 1), (std::vector<std::string>{"", "Bee", "", "Old value"}));
    dialog.Grid->item(1, 1)->setText("");
    dialog.accept();
  }
  // Emptying the text removes the label instead of storing an empty one. The label of gone stays,
  // as its text was left alone.
  EXPECT_EQ(code->FindLabel("b"), nullptr);
  EXPECT_NE(code->FindLabel("gone"), nullptr);
  {
    // The accepted dialogs above have marked the project, so the flag is cleared before testing
    // that Cancel neither stores the label nor marks anything.
    ClearModified();
    CCatLabels1 dialog(code, Frame);
    dialog.Grid->item(0, 1)->setText("ay");
    dialog.reject();
  }
  EXPECT_EQ(code->FindLabel("A"), nullptr);
  EXPECT_FALSE(Modified());
}

TEST_F(SmallPagesTest, ANewFocusCategoryDiscardsTheResultsThatDependOnIt)
{
  ProjectClass* project = CurrentProject;
  CModelDialog sheet(Frame, LabelsIndex);
  auto* page = dynamic_cast<CModelLabels*>(sheet.Page(LabelsIndex));
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->FocusList->isEnabled());
  ASSERT_EQ(page->FocusList->count(), 4); // (none) and three species
  EXPECT_EQ(page->FocusList->itemText(0).toStdString(), "(none)");
  EXPECT_EQ(page->FocusList->itemText(1).toStdString(), "setosa");

  // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test emits
  // the signal itself.
  page->FocusList->setCurrentIndex(0);
  emit page->FocusList->activated(0); // the stored choice again
  EXPECT_FALSE(Modified());

  // The count and the rows are set together, as if a model size table existed. Both must be reset
  // by the new choice, or the count would describe rows that are gone.
  project->ModelSizeRowCount = 3;
  project->ModelSizeRows = static_cast<ModelSizeRow*>(calloc(3, sizeof(ModelSizeRow)));
  page->FocusList->setCurrentIndex(2);
  emit page->FocusList->activated(2);
  // What is stored is the item's data, not its position in the list.
  EXPECT_EQ(project->ChartFocusCategory, page->FocusList->itemData(2).toInt());
  EXPECT_EQ(project->ModelSizeRows, nullptr);
  EXPECT_EQ(project->ModelSizeRowCount, 0);
  EXPECT_TRUE(Modified());
}

TEST_F(SmallPagesTest, WithAContinuousTargetTheFocusCategoryIsOff)
{
  // The target is changed before the sheet is made, so the page comes up for a continuous target.
  CurrentProject->TargetVariable = Var("sepal_length");
  CModelDialog sheet(Frame, LabelsIndex);
  auto* page = dynamic_cast<CModelLabels*>(sheet.Page(LabelsIndex));
  EXPECT_FALSE(page->FocusList->isEnabled());
  EXPECT_FALSE(page->FocusGroup->isEnabled());
}

TEST_F(SmallPagesTest, OnlyOneVariableTakesTheInitialSplit)
{
  CModelDialog sheet(Frame, IsplitIndex);
  auto* page = dynamic_cast<CModelIsplit*>(sheet.Page(IsplitIndex));
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->List->RowCount(), 4); // the predictors only
  // Column 1 holds a single choice: clicking row 2 takes the mark from row 0, and clicking row 2
  // again leaves no variable marked. Column 2 below is independent for each row, so two variables
  // can be preferred at once.
  page->List->ClickCell(0, 1);
  page->List->ClickCell(2, 1);
  EXPECT_FALSE(Var("sepal_length")->ForcedInitialSplit);
  EXPECT_TRUE(Var("petal_length")->ForcedInitialSplit);
  page->List->ClickCell(2, 1);
  EXPECT_FALSE(Var("petal_length")->ForcedInitialSplit);
  page->List->ClickCell(0, 2);
  page->List->ClickCell(1, 2);
  EXPECT_TRUE(Var("sepal_length")->PreferredSplitter && Var("sepal_width")->PreferredSplitter);
  EXPECT_TRUE(Modified());
}

TEST_F(SmallPagesTest, MissingDataRadiosStoreTheirPairs)
{
  ProjectClass* project = CurrentProject;
  CModelDialog sheet(Frame, MissingIndex);
  auto* page = dynamic_cast<CModelMissing*>(sheet.Page(MissingIndex));
  ASSERT_NE(page, nullptr);
  // The settings are checked while the sheet is still open, so a click has to store its value at
  // once and not wait for OK.
  page->AlwaysCompute->click();
  EXPECT_EQ(project->AlwaysComputeSurrogates, 1);
  page->AllPredictors->click();
  EXPECT_EQ(project->SurrogatesFromCompetitorsOnly, 0);
  EXPECT_FALSE(page->CompetitorsOnly->isChecked());
  page->UseSurrogates->click();
  EXPECT_EQ(project->UseSurrogateSplitters, 0);
  EXPECT_TRUE(Modified());
}

TEST_F(SmallPagesTest, TheDataPageMarksTheDataForReadingOnlyWhenTheReadChanges)
{
  ProjectClass* project = CurrentProject;
  // This is a copy because the edits below overwrite the project's own buffer. The lambdas hold it
  // by reference and still need the original name in the last case.
  std::string name = project->DataFileName;
  struct Case
  {
    const char* what;
    std::function<void(CModelData*)> edit;
    bool reread;
  };
  // The cases share one project, so their edits add up. The retyped name comes first, while the
  // stored name is still the original, and the delimiter and category set on the way are checked
  // after the loop.
  const Case cases[] = {
      {"same name retyped", [&](CModelData* p) { p->DataFileBox->setText(QString::fromStdString(name)); }, false},
      {"tab radio", [](CModelData* p) { p->Delimiters->Radio(CDelimiterRadios::DelimiterTab)->click(); }, false},
      {"other character", [](CModelData* p) {
         p->Delimiters->Radio(CDelimiterRadios::DelimiterOther)->click();
         p->Delimiters->OtherBox()->setText("|");
       }, true},
      {"missing category", [](CModelData* p) { p->MissingCategoryBox->setText("Absent"); }, true},
      {"one letter of the name", [&](CModelData* p) {
         p->DataFileBox->setText(QString::fromStdString(name.substr(0, name.size() - 1) + "x"));
       }, true},
  };
  for (const Case& c : cases)
  {
    // A case that changes the read clears this flag, so it is set again before each one.
    project->DataRead = true;
    CModelDialog sheet(Frame, DataIndex);
    auto* page = dynamic_cast<CModelData*>(sheet.Page(DataIndex));
    c.edit(page);
    sheet.accept();
    EXPECT_EQ(!project->DataRead, c.reread) << c.what;
  }
  EXPECT_EQ(project->ColumnDelimiter, '|');
  EXPECT_STREQ(project->MissingCategoryName, "Absent");

  CModelDialog sheet(Frame, DataIndex);
  auto* page = dynamic_cast<CModelData*>(sheet.Page(DataIndex));
  // Of the 120 characters 99 are kept, and 250 percent is cut to 100.
  page->MissingCategoryBox->setText(QString(120, QLatin1Char('m')));
  page->PercentBox->setText("250");
  sheet.accept();
  EXPECT_EQ(strlen(project->MissingCategoryName), 99u);
  EXPECT_EQ(project->RowSubsetPercent, 100.0);
}

TEST_F(SmallPagesTest, InATimeSeriesTheSubsetRadiosAreGreyed)
{
  CurrentProject->TimeSeriesMode = 1;
  CModelDialog sheet(Frame, DataIndex);
  auto* page = dynamic_cast<CModelData*>(sheet.Page(DataIndex));
  EXPECT_FALSE(page->AllRows->isEnabled());
  EXPECT_FALSE(page->SubsetRows->isEnabled());
}

// "Read data file" says what it read: the rows and the variables.
TEST_F(SmallPagesTest, ReadingTheDataFileSaysWhatWasRead)
{
  CModelDialog sheet(Frame, DataIndex);
  auto* page = dynamic_cast<CModelData*>(sheet.Page(DataIndex));
  // Earlier messages are dropped so that the count covers this read alone.
  ClearMessages();
  page->ReadDataFile();
  // This has to be fatal: the next lines call back(), which is undefined on an empty list.
  ASSERT_EQ(CountMessages("Read data file"), 1);
  EXPECT_EQ(Messages().back().Text, "The data file has been read: 150 rows of 5 variables.");
  EXPECT_EQ(Messages().back().Icon, MESSAGE_ICON_INFORMATION);
  EXPECT_TRUE(CurrentProject->DataRead);
}

TEST_F(SmallPagesTest, ReadingWithoutAFileNameSaysSo)
{
  CModelDialog sheet(Frame, DataIndex);
  auto* page = dynamic_cast<CModelData*>(sheet.Page(DataIndex));
  page->DataFileBox->setText("");
  page->ReadDataFile();
  // The missing name must end the read early, with one message and no general read error after it.
  EXPECT_EQ(CountMessages("No file name"), 1);
  EXPECT_EQ(CountMessages("Error reading data file"), 0);
}
