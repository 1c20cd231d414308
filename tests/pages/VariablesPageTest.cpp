// The Variables page: the rules of a click on each cell, the bulk buttons,
// the surrogate boxes, and which visits delete the built model.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "PagesTestSupport.h"
#include "pages/CheckList.h"
#include "pages/ModelDialog.h"
#include "pages/VariablesPage.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"

namespace
{
const int VariablesIndex = 2;
// The values count on from 1, so CHARACTER is 5. They are passed to the list's ClickCell and Image
// as column numbers and have to follow the order of its columns.
enum Column
{
  TARGET = 1,
  PREDICTOR,
  WEIGHT,
  CATEGORICAL,
  CHARACTER
};

// No project is opened in a SetUp here: each test opens or fills its own and then calls OpenSheet,
// because the sheet reads the project as it stands. The fixture owns the sheet.
struct VariablesPageTest : PageTest
{
  void OpenIris()
  {
    ASSERT_NE(OpenProject(MakeIrisProject(folder)), nullptr);
    ASSERT_EQ(CurrentProject->LoadData(false), RESULT_SUCCESS); // sets HasTextValues
    // Cleared after loading, so a later Modified() speaks for what the page did and not for the
    // opening.
    ClearModified();
  }
  void OpenSheet()
  {
    // Overwrites the pointer without deleting, so a test that opens a second sheet has to delete
    // the first one itself. Page is fetched anew each time and must not be used after its sheet is
    // gone.
    Sheet = new CModelDialog(Frame, VariablesIndex);
    Page = dynamic_cast<CModelVariables*>(Sheet->Page(VariablesIndex));
    ASSERT_NE(Page, nullptr);
  }
  void TearDown() override
  {
    // The sheet goes before the base class clears up. Tests that have deleted it and set the
    // pointer to null are fine here, as deleting null does nothing.
    delete Sheet;
    PageTest::TearDown();
  }
  // Looks the row up by its exact name, so the tests do not depend on the order of the variables.
  // An unknown name gives -1.
  int Row(const char* name)
  {
    for (int row = 0; row < Page->List->RowCount(); row++)
      if (Page->List->Name(row) == QString::fromUtf8(name))
        return row;
    return -1;
  }
  VarClass* Var(const char* name) { return CurrentProject->FindVariableByName(name); }
  ShellFolder folder;
  CModelDialog* Sheet = nullptr;
  CModelVariables* Page = nullptr;
};

// A regression project of the diabetes example: progression from the rest,
// by a single tree without validation (quick).
std::string MakeDiabetesProject(const ShellFolder& folder)
{
  return MakeDataProject(folder, CopyExample(folder, "diabetes.csv"), "progression", false, 1,
                         [](ProjectClass& p) { p.TreeValidationMethod = 1; }, "diabetes.kvx");
}
} // namespace

TEST_F(VariablesPageTest, EachCellFollowsItsRules)
{
  OpenIris();
  OpenSheet();
  struct Case
  {
    const char* variable;
    int column;
    const char* caption; // the refusal, or null
  };
  // Species holds text, so it can be neither a weight nor continuous. A refused click must show
  // its message once and leave role and type alone.
  const Case refused[] = {
      {"species", WEIGHT, "Invalid weight variable"},
      {"species", CATEGORICAL, "Invalid continuous variable"},
      {"sepal_width", CHARACTER, "Invalid attribute"},
  };
  for (const Case& c : refused)
  {
    ClearMessages();
    // Set again in each pass, because the click before it has cleared the flag; otherwise the last
    // check of the loop would prove nothing after the first case.
    CurrentProject->DataRead = true;
    VarClass* variable = Var(c.variable);
    int role = variable->Role;
    bool categorical = variable->IsCategorical, character = variable->IsCharacter;
    Page->List->ClickCell(Row(c.variable), c.column);
    EXPECT_EQ(CountMessages(c.caption), 1) << c.variable << " " << c.column;
    EXPECT_EQ(variable->Role, role);
    EXPECT_EQ(variable->IsCategorical, categorical);
    EXPECT_EQ(variable->IsCharacter, character);
    EXPECT_FALSE(CurrentProject->DataRead); // the click still marks the data for re-reading
  }

  // Categorical turns Character on with it, and both off again.
  int width = Row("sepal_width");
  Page->List->ClickCell(width, CATEGORICAL);
  EXPECT_TRUE(Var("sepal_width")->IsCategorical && Var("sepal_width")->IsCharacter);
  EXPECT_EQ(Page->List->Image(width, CHARACTER), CHECK_IMAGE_SET);
  Page->List->ClickCell(width, CATEGORICAL);
  EXPECT_FALSE(Var("sepal_width")->IsCategorical || Var("sepal_width")->IsCharacter);

  // The weight shows a greyed Categorical box that a click does not change.
  int length = Row("sepal_length");
  // Set by hand, so that finding it cleared shows that taking the weight role removes a forced
  // initial split.
  Var("sepal_length")->ForcedInitialSplit = true;
  Page->List->ClickCell(length, WEIGHT);
  EXPECT_EQ(Var("sepal_length")->Role, ROLE_WEIGHT);
  EXPECT_FALSE(Var("sepal_length")->ForcedInitialSplit);
  EXPECT_EQ(Page->List->Image(length, CATEGORICAL), CHECK_IMAGE_GREYED);
  Page->List->ClickCell(length, CATEGORICAL);
  EXPECT_FALSE(Var("sepal_length")->IsCategorical);

  // A second target takes the place of the first.
  Page->List->ClickCell(Row("petal_width"), TARGET);
  EXPECT_EQ(Var("petal_width")->Role, ROLE_TARGET);
  EXPECT_EQ(Var("species")->Role, ROLE_UNUSED);
  // The first target, species, was categorical and petal_width is not, so the project's flag has
  // to follow the new target.
  EXPECT_FALSE(CurrentProject->TargetIsCategorical);
  EXPECT_TRUE(Modified());
}

TEST_F(VariablesPageTest, BulkButtonsChangeTypesAndMarkTheProject)
{
  OpenIris();
  OpenSheet();
  // The action is called directly in this test; the buttons and the question they ask are covered
  // by the next one.
  Page->RunBulkAction(CModelVariables::BULK_CATEGORICAL);
  for (VarClass* v = CurrentProject->Variables; v; v = v->Next)
    EXPECT_TRUE(v->IsCategorical && v->IsCharacter) << v->Name;
  EXPECT_TRUE(Page->TypesChanged);
  EXPECT_TRUE(Modified());
  // Cleared between the actions, so that each one has to mark the project by itself.
  ClearModified();
  Page->RunBulkAction(CModelVariables::BULK_CONTINUOUS);
  EXPECT_FALSE(Var("sepal_length")->IsCategorical);
  EXPECT_TRUE(Var("species")->IsCategorical); // text values stay categorical
  EXPECT_TRUE(Modified());
  Page->RunBulkAction(CModelVariables::BULK_RESET);
  for (VarClass* v = CurrentProject->Variables; v; v = v->Next)
    EXPECT_EQ(v->Role, ROLE_UNUSED) << v->Name;
  ClearModified();
  Page->RunBulkAction(CModelVariables::BULK_PREDICTORS);
  // Species was the target when the project was opened. After the reset it is unused like the
  // rest, and the bulk action makes it a predictor too.
  EXPECT_EQ(Var("species")->Role, ROLE_PREDICTOR);
  EXPECT_TRUE(Modified());
}

// Each "All ..." button asks first and acts on the answer the question
// box really gives: Yes acts, No leaves the project alone.
TEST_F(VariablesPageTest, BulkButtonsActOnYesAndNotOnNo)
{
  OpenIris();
  OpenSheet();
  struct Case
  {
    const char* button;
    bool (*done)(ProjectClass*);
  };
  // The order matters, since each result must still be false when its turn comes. "All
  // categorical" also turns sepal_length into a character variable, which gives "All numeric"
  // something to undo. That in turn leaves room for "All character", and the variable is still
  // categorical when "All continuous" is reached.
  const Case cases[] = {
      {"All reset", [](ProjectClass* p) { return p->FindVariableByName("species")->Role == ROLE_UNUSED; }},
      {"All predictors", [](ProjectClass* p) { return p->FindVariableByName("species")->Role == ROLE_PREDICTOR; }},
      {"All categorical", [](ProjectClass* p) { return p->FindVariableByName("sepal_length")->IsCategorical; }},
      {"All numeric", [](ProjectClass* p) { return !p->FindVariableByName("sepal_length")->IsCharacter; }},
      {"All character", [](ProjectClass* p) { return p->FindVariableByName("sepal_length")->IsCharacter; }},
      {"All continuous", [](ProjectClass* p) { return !p->FindVariableByName("sepal_length")->IsCategorical; }},
  };
  for (const Case& c : cases)
  {
    QPushButton* button = nullptr;
    // Buttons are found by their caption, so changing a caption on the page means changing this
    // table as well.
    for (QPushButton* b : Page->findChildren<QPushButton*>())
      if (b->text() == QString::fromUtf8(c.button))
        button = b;
    ASSERT_NE(button, nullptr) << c.button;
    ClearModified();
    ClearMessages();
    // No comes first: the same button must ask, change nothing and leave the project unmarked.
    // Only then is Yes given, so the change seen afterwards belongs to the second click.
    SetMessageAnswer(MESSAGE_ANSWER_NO);
    button->click();
    EXPECT_EQ(CountMessages("Confirm"), 1) << c.button;
    EXPECT_FALSE(c.done(CurrentProject)) << c.button;
    EXPECT_FALSE(Modified()) << c.button;
    SetMessageAnswer(MESSAGE_ANSWER_YES);
    button->click();
    EXPECT_TRUE(c.done(CurrentProject)) << c.button;
    EXPECT_TRUE(Modified()) << c.button;
  }
  // The answer is set outside this fixture, so it is put back for whatever runs next.
  SetMessageAnswer(MESSAGE_ANSWER_OK);
}

TEST_F(VariablesPageTest, SurrogateAssociationIsEnteredInPercentAndClamped)
{
  OpenIris();
  // Percent in, fraction out, held to 0.1 to 0.99: 100 becomes 0.99, 5 becomes 0.1 and 75 is kept
  // as 0.75. Text that is no number ends at the lower bound.
  const char* const typed[] = {"100", "5", "75", "abc"};
  const double stored[] = {0.99, 0.1, 0.75, 0.1};
  for (int i = 0; i < 4; i++)
  {
    OpenSheet();
    Page->AssociationBox->setText(QString::fromUtf8(typed[i]));
    Page->SurrogateCountBox->setText(QStringLiteral("-3"));
    Sheet->accept();
    EXPECT_DOUBLE_EQ(CurrentProject->SurrogateMinAssociation, stored[i]) << typed[i];
    EXPECT_EQ(CurrentProject->SurrogateCount, 0);
    // Deleted in each pass, so the next page loads afresh, and set to null so that TearDown does
    // not delete it again.
    delete Sheet;
    Sheet = nullptr;
  }
}

TEST_F(VariablesPageTest, SearchSelectsTheFirstMatchOrSaysNone)
{
  OpenIris();
  OpenSheet();
  // The search ignores case. Both petal columns match, and the selection has to land on
  // petal_length, which comes first.
  Page->SearchVariable(QStringLiteral("PETAL"));
  ASSERT_EQ(Page->List->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(Page->List->selectionModel()->selectedRows()[0].row(), Row("petal_length"));
  Page->SearchVariable(QStringLiteral("stamen"));
  EXPECT_EQ(CountMessages("Search failure"), 1);
}

TEST_F(VariablesPageTest, ASingleVariableBecomesTheTargetOfATimeSeries)
{
  std::string data = folder.Path("series.csv");
  WriteFileText(data, "sales\n1\n2\n3\n4\n");
  // No project file is opened: the current project is just given a data file, and opening the page
  // must create the variable from its header.
  snprintf(CurrentProject->DataFileName, sizeof(CurrentProject->DataFileName), "%s", data.c_str());
  OpenSheet();
  ASSERT_EQ(Page->List->RowCount(), 1);
  // With one column there is nothing to predict it from, so the page makes it the target and turns
  // on the time series mode.
  EXPECT_EQ(CurrentProject->Variables->Role, ROLE_TARGET);
  EXPECT_TRUE(CurrentProject->TimeSeriesMode);
}

TEST_F(VariablesPageTest, ARegressionProjectLeftUnchangedKeepsItsModel)
{
  ASSERT_NE(OpenProject(MakeDiabetesProject(folder)), nullptr);
  ASSERT_EQ(CurrentProject->ValidateProjectSettings(true), RESULT_SUCCESS);
  // A real run is needed, so that there is a built model which the visits to the page can keep or
  // delete.
  ASSERT_EQ(CurrentProject->RunAnalysis(), RESULT_SUCCESS);
  ASSERT_TRUE(CurrentProject->IsModelBuilt()) << std::string(CurrentProject->ReportBuffer ? CurrentProject->ReportBuffer->GetBytes() : "", 0, 3000);
  OpenSheet();
  // Accepting without an edit still stores what the page shows. If any value came back changed,
  // the model would be dropped.
  Sheet->accept();
  EXPECT_TRUE(CurrentProject->IsModelBuilt()) << CurrentProject->ModelType << " " << (void*)CurrentProject->SingleTree;
  delete Sheet;

  // A changed target deletes it.
  OpenSheet();
  // The same visit with one real change: bmi takes over as target, and a model built for
  // progression no longer fits the project.
  Page->List->ClickCell(Row("bmi"), TARGET);
  Sheet->accept();
  EXPECT_FALSE(CurrentProject->IsModelBuilt());
  EXPECT_STREQ(CurrentProject->TargetVariable->Name, "bmi");
}

// The three surrogate fields stand in their group, each with its label.
TEST_F(VariablesPageTest, SurrogateFieldsStandInTheirGroup)
{
  OpenIris();
  OpenSheet();
  auto* group = dynamic_cast<QGroupBox*>(Page->SurrogateCountBox->parentWidget());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->title().toStdString(), "Surrogate variables for missing value imputation");
  // Comparing parents pins all three fields to the same group box, the one whose title was just
  // checked.
  EXPECT_EQ(Page->AssociationBox->parentWidget(), group);
  EXPECT_EQ(Page->PolyOrderList->parentWidget(), group);
  std::vector<std::string> labels;
  for (QLabel* label : group->findChildren<QLabel*>())
    labels.push_back(label->text().toStdString());
  // The vector comparison fixes the number of labels, their wording and their order among the
  // group's children, so an added label fails here too.
  EXPECT_EQ(labels, (std::vector<std::string>{"Number of surrogates to store:",
                                              "Minimum surrogate association:",
                                              "Max. polynomial order:"}));
}
