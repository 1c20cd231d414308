// The GEP tab and its nested sheet: typed values kept on Cancel, the
// fitness function settling on the target, the function and linking lists,
// the constants, the enable rules and the expression simplifier.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "PagesTestSupport.h"
#include "models/gep/GepFunctionTable.h"
#include "deploy/InstallModelTypes.h"
#include "pages/CheckList.h"
#include "pages/ExpressionSimplifierDialog.h"
#include "pages/GepPages.h"
#include "pages/ModelDialog.h"
#include "pages/PropertySheet.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// Position of the GEP page in the model dialog. It is used both to open the sheet on that page and
// to fetch the page from it.
const int GepIndex = 9;
// Positions of the pages in the nested sheet, in the order of the tab titles that the first test
// checks. A page that moves needs both places changed.
enum
{
  GENERAL = 0,
  FUNCTIONS = 1,
  EVOLUTION = 2,
  LINKING = 3,
  CONSTANTS = 4
};

// Gives each test a temporary folder and a project built from the iris example. The tests read
// CurrentProject only after OpenIris has opened that project.
struct GepPagesTest : PageTest
{
  void SetUp() override
  {
    PageTest::SetUp();
    InstallAllModelTypes(); // the simplifier button and the GEP items of the project file
  }
  // Builds and opens a GEP project whose target is species when categorical, otherwise
  // sepal_length. With the numeric target species is set to unused. The adjust callback runs last,
  // so it can override what was set before it.
  void OpenIris(bool categorical, const std::function<void(ProjectClass&)>& adjust = nullptr)
  {
    std::string data = CopyExample(folder, "iris.csv");
    std::string path = MakeDataProject(folder, data, categorical ? "species" : "sepal_length",
                                       categorical, MODEL_GEP, [&](ProjectClass& p) {
                                         if (!categorical)
                                           p.FindVariableByName("species")->Role = ROLE_UNUSED;
                                         if (adjust)
                                           adjust(p);
                                       },
                                       "iris.kvx");
    // A failed ASSERT leaves only this helper; the test that called it carries on.
    ASSERT_NE(OpenProject(path), nullptr);
  }
  ShellFolder folder;
};

// The cast gives null if the page at GepIndex has another type. The first test checks for that,
// and the others use the result directly.
CModelGepProperties* GepTab(CModelDialog& sheet)
{
  return dynamic_cast<CModelGepProperties*>(sheet.Page(GepIndex));
}

// Names of the ticked rows, from top to bottom. Column 0 holds the check image and column 1 the
// name.
std::vector<std::string> SetRows(CCheckList* list)
{
  std::vector<std::string> names;
  for (int row = 0; row < list->RowCount(); row++)
    if (list->Image(row, 0) == CHECK_IMAGE_SET)
      names.push_back(list->Text(row, 1).toStdString());
  return names;
}

// The combo's entries in the order they are listed, whichever one is selected.
std::vector<std::string> ComboTexts(QComboBox* combo)
{
  std::vector<std::string> texts;
  for (int i = 0; i < combo->count(); i++)
    texts.push_back(combo->itemText(i).toStdString());
  return texts;
}
} // namespace

TEST_F(GepPagesTest, TheNestedSheetHasItsFivePagesAndKeepsTypedValuesOnCancel)
{
  OpenIris(false);
  {
    CModelDialog sheet(Frame, GepIndex);
    CModelGepProperties* gep = GepTab(sheet);
    ASSERT_NE(gep, nullptr);
    std::vector<std::string> tabs;
    for (int i = 0; i < gep->Nested->count(); i++)
      tabs.push_back(gep->Nested->tabText(i).toStdString());
    EXPECT_EQ(tabs, (std::vector<std::string>{"General", "Functions", "Evolution", "Linking", "Constants"}));
    // 2 is below the smallest population accepted: moving to another nested page stores it as 3.
    gep->General->PopulationBox->setText("2");
    gep->Nested->setCurrentIndex(EVOLUTION);
    gep->Evolution->Fields[0].Edit->setText("0.5");
    gep->Nested->setCurrentIndex(CONSTANTS);
    gep->Constants->PerGeneBox->setText("4");
    // No page change follows the 4 typed for the constants, so reject() itself has to store it.
    // The other two values were already stored when their pages were left.
    sheet.reject();
  }
  EXPECT_EQ(CurrentProject->GepPopulationSize, 3);
  EXPECT_DOUBLE_EQ(CurrentProject->GepMutationRate, 0.5);
  EXPECT_EQ(CurrentProject->GepConstantsPerGene, 4); // typed on the page open at Cancel
  EXPECT_TRUE(Modified());
}

TEST_F(GepPagesTest, ANewProjectSelectsTheDefaultFunctions)
{
  OpenIris(true);
  CModelDialog sheet(Frame, GepIndex);
  CModelGepProperties* gep = GepTab(sheet);
  gep->Nested->setCurrentIndex(FUNCTIONS);
  ASSERT_EQ(gep->Functions->List->RowCount(), 74);
  EXPECT_EQ(gep->Functions->List->Text(4, 1).toStdString(), "Negation");
  EXPECT_EQ(SetRows(gep->Functions->List),
            (std::vector<std::string>{"Addition", "Subtraction", "Multiplication", "Division", "Sqrt"}));
  // Several genes with evolved linking are the state in which the linking list is shown, so both
  // are set before that page is opened.
  CurrentProject->GepGenesPerChromosome = 4;
  CurrentProject->GepEvolveLinking = 1;
  gep->Nested->setCurrentIndex(LINKING);
  // Sqrt is ticked among the functions by default but not among the linking functions.
  EXPECT_EQ(SetRows(gep->Linking->List),
            (std::vector<std::string>{"Addition", "Subtraction", "Multiplication", "Division"}));
}

TEST_F(GepPagesTest, FunctionListClicksAndClearAll)
{
  OpenIris(true);
  CModelDialog sheet(Frame, GepIndex);
  CModelGepProperties* gep = GepTab(sheet);
  gep->Nested->setCurrentIndex(FUNCTIONS);
  CCheckList* list = gep->Functions->List;
  // Only the check column toggles a function: this click leaves Negation off, and the one on
  // column 0 turns it on.
  list->ClickCell(4, 2); // Negation's description
  EXPECT_EQ(CurrentProject->GepFunctionSelected[GEP_NEG], 0);
  EXPECT_TRUE(Modified());
  list->ClickCell(4, 0);
  EXPECT_EQ(CurrentProject->GepFunctionSelected[GEP_NEG], 1);
  // Without this reset the last check could pass because of the earlier clicks and not because of
  // Clear All.
  ClearModified();
  gep->Functions->ClearAll->click();
  EXPECT_TRUE(SetRows(list).empty());
  // The list shows only what is ticked on screen. This loop checks the stored flags themselves, up
  // to GepFunctionFlagCount.
  for (int id = 0; id < GepFunctionFlagCount; id++)
    EXPECT_EQ(CurrentProject->GepFunctionSelected[id], 0) << id;
  EXPECT_TRUE(Modified());
}

TEST_F(GepPagesTest, FitnessFunctionSettlesOnTheTargetKind)
{
  struct Case
  {
    bool categorical;
    int stored;
    const char* shown;
    bool modified;
  };
  // A stored number that does not suit the kind of target is replaced by that kind's default, and
  // the project counts as modified. For example, 8 with a categorical target becomes "Number of
  // hits with penalty", while 6 with a numeric target is kept and changes nothing.
  const Case cases[] = {{false, 0, "Root relative squared error (RRSE)", true},
                        {true, 0, "Number of hits with penalty", true},
                        {true, 8, "Number of hits with penalty", true},
                        {false, 2, "Root relative squared error (RRSE)", true},
                        {false, 6, "Mean squared error (MSE)", false}};
  for (const Case& c : cases)
  {
    // The project is built and opened again for every row, so a value settled in one case cannot
    // reach the next.
    OpenIris(c.categorical, [&](ProjectClass& p) { p.GepFitnessFunction = c.stored; });
    CModelDialog sheet(Frame, GepIndex);
    QComboBox* fitness = GepTab(sheet)->General->Fitness;
    EXPECT_EQ(fitness->currentText().toStdString(), c.shown) << c.stored;
    // Nothing has been clicked or typed: a modified project here comes from opening the sheet
    // alone.
    EXPECT_EQ(Modified(), c.modified) << c.stored;
    std::vector<std::string> listed = ComboTexts(fitness);
    // An entry that belongs only to the other kind of target must be missing, and the size check
    // below then fixes the length of the list: six entries for a categorical target, seven for a
    // numeric one.
    const char* otherKindOnly = c.categorical ? "Explained variance (R^2)" : "Sensitivity & Specificity";
    EXPECT_EQ(std::count(listed.begin(), listed.end(), otherKindOnly), 0);
    EXPECT_EQ(listed.size(), c.categorical ? 6u : 7u);
  }
}

TEST_F(GepPagesTest, GeneralBoxesClampAndShowNoLimitAsEmpty)
{
  OpenIris(false);
  // The box is given as a function because each round creates a new sheet with new widgets. The
  // second function reads the stored field from the project, as a double even where a whole number
  // is expected.
  struct Case
  {
    std::function<QLineEdit*(CModelGepGeneral*)> box;
    const char* text;
    std::function<double(ProjectClass*)> stored;
    double expected;
  };
  // The limits show in pairs: a stop fitness of 5 is cut to 1 and 0 is raised to 0.001, while a
  // validation percent of 100 becomes 99 but 0 is allowed. Initial tries are raised from 3 to 10,
  // a selection range of -4 becomes 0, and empty training minutes are stored as 0.
  const Case cases[] = {
      {[](CModelGepGeneral* g) { return g->StopFitnessBox; }, "5", [](ProjectClass* q) { return q->GepStopFitness; }, 1.0},
      {[](CModelGepGeneral* g) { return g->StopFitnessBox; }, "0", [](ProjectClass* q) { return q->GepStopFitness; }, 0.001},
      {[](CModelGepGeneral* g) { return g->Validation->PercentBox; }, "100", [](ProjectClass* q) { return q->GepValidationPercent; }, 99},
      {[](CModelGepGeneral* g) { return g->Validation->PercentBox; }, "0", [](ProjectClass* q) { return q->GepValidationPercent; }, 0},
      {[](CModelGepGeneral* g) { return g->InitialTriesBox; }, "3", [](ProjectClass* q) { return q->GepMaxInitialTries; }, 10},
      {[](CModelGepGeneral* g) { return g->TrainingMinutesBox; }, "2.5", [](ProjectClass* q) { return q->GepMaxTrainingMinutes; }, 2.5},
      {[](CModelGepGeneral* g) { return g->TrainingMinutesBox; }, "", [](ProjectClass* q) { return q->GepMaxTrainingMinutes; }, 0},
      {[](CModelGepGeneral* g) { return g->SelectionRangeBox; }, "-4", [](ProjectClass* q) { return q->GepSelectionRange; }, 0},
  };
  for (const Case& c : cases)
  {
    // The project is not reopened between rows, so every sheet starts from what the rows before it
    // stored.
    CModelDialog sheet(Frame, GepIndex);
    c.box(GepTab(sheet)->General)->setText(QString::fromUtf8(c.text));
    sheet.accept();
    EXPECT_DOUBLE_EQ(c.stored(CurrentProject), c.expected) << c.text;
  }
  // This sheet shows what the loop left behind: training minutes of 0 appear as an empty box, and
  // the stop fitness is the 0.001 it was raised to. The hit precision was not touched by the loop;
  // its text is trimmed so that padding does not matter.
  CModelDialog sheet(Frame, GepIndex);
  CModelGepGeneral* general = GepTab(sheet)->General;
  EXPECT_EQ(general->TrainingMinutesBox->text().toStdString(), "");
  EXPECT_EQ(general->StopFitnessBox->text().toStdString(), "0.001");
  EXPECT_EQ(general->HitPrecisionBox->text().trimmed().toStdString(), "0.01");
}

TEST_F(GepPagesTest, GeneralEnableRules)
{
  OpenIris(true);
  {
    CModelDialog sheet(Frame, GepIndex);
    CModelGepGeneral* general = GepTab(sheet)->General;
    // The parsimony value can be edited only once its check box has been clicked.
    EXPECT_FALSE(general->ParsimonyBox->isEnabled());
    general->UseParsimony->click();
    EXPECT_TRUE(general->ParsimonyBox->isEnabled());
    EXPECT_TRUE(general->SimplifyGenerationsBox->isEnabled());
    // Simplifying is on at first. This click turns it off, and the generation and minute limits
    // are greyed with it.
    general->SimplifyAfterTraining->click();
    EXPECT_FALSE(general->SimplifyGenerationsBox->isEnabled());
    EXPECT_FALSE(general->SimplifyMinutesBox->isEnabled());
    EXPECT_FALSE(general->Validation->PercentBox->isEnabled());
  }
  // Set while no sheet is open, so the next sheet meets it when it opens. Time series mode greys
  // the validation group but leaves the rest of the page, such as the population, usable.
  CurrentProject->TimeSeriesMode = 1;
  {
    CModelDialog sheet(Frame, GepIndex);
    CModelGepGeneral* general = GepTab(sheet)->General;
    EXPECT_FALSE(general->Validation->isEnabled());
    EXPECT_TRUE(general->PopulationBox->isEnabled());
  }
  CurrentProject->TimeSeriesMode = 0;
  // With another model type the GEP controls are greyed on every nested page, but the model type
  // list on the General page stays enabled.
  CurrentProject->ModelType = MODEL_MLP;
  CModelDialog sheet(Frame, GepIndex);
  CModelGepProperties* gep = GepTab(sheet);
  EXPECT_FALSE(gep->General->PopulationBox->isEnabled());
  EXPECT_FALSE(gep->General->Fitness->isEnabled());
  EXPECT_TRUE(gep->General->ModelTypeList->isEnabled());
  ASSERT_NE(gep->General->Simplifier, nullptr);
  // Greyed with the page, as every control of a model page.
  EXPECT_FALSE(gep->General->Simplifier->isEnabled());
  // A nested page is opened before its controls are examined, here as in the other tests. A check
  // added for another page needs the same step.
  gep->Nested->setCurrentIndex(FUNCTIONS);
  EXPECT_FALSE(gep->Functions->List->isEnabled());
  EXPECT_FALSE(gep->Functions->ClearAll->isEnabled());
  gep->Nested->setCurrentIndex(EVOLUTION);
  EXPECT_FALSE(gep->Evolution->Fields[0].Edit->isEnabled());
  gep->Nested->setCurrentIndex(CONSTANTS);
  EXPECT_FALSE(gep->Constants->UseRandom->isEnabled());
  EXPECT_FALSE(gep->Constants->UseFixed->isEnabled());
}

TEST_F(GepPagesTest, LinkingPage)
{
  // A single gene contradicts evolved linking, and the stored link function is not one the combo
  // offers. The page has to cope with both when it opens.
  OpenIris(true, [](ProjectClass& p) {
    p.GepGenesPerChromosome = 1;
    p.GepEvolveLinking = 1;
    p.GepLinkFunction = GEP_SIN; // no longer a linking function
  });
  {
    CModelDialog sheet(Frame, GepIndex);
    CModelGepProperties* gep = GepTab(sheet);
    gep->Nested->setCurrentIndex(LINKING);
    CModelGepLinking* linking = gep->Linking;
    // One gene leaves nothing to link, so the choice to evolve, the head length and the function
    // list are all unavailable, although GepEvolveLinking is 1.
    EXPECT_FALSE(linking->HowToLink.Button(1)->isEnabled());
    EXPECT_FALSE(linking->HeadLengthBox->isEnabled());
    EXPECT_TRUE(linking->ListGroup->isHidden());
    std::vector<std::string> links = ComboTexts(linking->LinkFunction);
    EXPECT_EQ(links.size(), 40u);
    // Counting to exactly 1 also catches an entry that is listed twice.
    for (const char* listed : {"Ceil(a)", "Abs(a)"})
      EXPECT_EQ(std::count(links.begin(), links.end(), listed), 1) << listed;
    for (const char* absent : {"Negation", "Sin(x)"})
      EXPECT_EQ(std::count(links.begin(), links.end(), absent), 0) << absent;
    // The stored sine has no entry, so the combo falls back to Addition, and OK then writes that
    // choice to the project as 1.
    EXPECT_EQ(linking->LinkFunction->currentText().toStdString(), "Addition");
    sheet.accept();
  }
  EXPECT_EQ(CurrentProject->GepLinkFunction, 1);
  // GepEvolveLinking is still 1 from the start. With three genes it now takes effect: the list
  // appears, and the single link function is greyed instead.
  CurrentProject->GepGenesPerChromosome = 3;
  CModelDialog sheet(Frame, GepIndex);
  CModelGepProperties* gep = GepTab(sheet);
  gep->Nested->setCurrentIndex(LINKING);
  CModelGepLinking* linking = gep->Linking;
  EXPECT_FALSE(linking->ListGroup->isHidden());
  EXPECT_TRUE(linking->HeadLengthBox->isEnabled());
  EXPECT_FALSE(linking->LinkFunction->isEnabled());
  // The click is stored at once, without OK, and swaps which of the two ways of linking can be
  // edited.
  linking->HowToLink.Button(0)->click();
  EXPECT_EQ(CurrentProject->GepEvolveLinking, 0);
  EXPECT_TRUE(linking->ListGroup->isHidden());
  EXPECT_TRUE(linking->LinkFunction->isEnabled());
  // A negative rate becomes 0, and changing to another nested page is enough to store it.
  linking->RateBoxes[0]->setText("-1");
  gep->Nested->setCurrentIndex(GENERAL);
  EXPECT_DOUBLE_EQ(CurrentProject->GepLinkingMutationRate, 0);
}

TEST_F(GepPagesTest, ConstantsPage)
{
  OpenIris(false);
  {
    CModelDialog sheet(Frame, GepIndex);
    CModelGepProperties* gep = GepTab(sheet);
    gep->Nested->setCurrentIndex(CONSTANTS);
    CModelGepConstants* constants = gep->Constants;
    EXPECT_TRUE(constants->ConstantType.Button(1)->isChecked());
    // The maximum typed is below the minimum. The minimum of 5 is kept and the maximum is stored
    // as 6, one above it.
    constants->MinBox->setText("5");
    constants->MaxBox->setText("3");
    // A negative tolerance is stored as typed, unlike the linking mutation rate, which is raised
    // to 0.
    constants->RefineToleranceBox->setText("-1");
    // Inserting edits the document as a user would, whereas setPlainText would load it afresh and
    // clear its modified mark. Of the 12000 characters, 9999 are stored.
    constants->FixedBox->insertPlainText(QString(12000, QChar('7'))); // as typed
    // Random constants are on at first, so this click turns them off and greys their settings. The
    // fixed constants have a check box of their own, which stays available.
    constants->UseRandom->click();
    EXPECT_FALSE(constants->PerGeneBox->isEnabled());
    EXPECT_FALSE(constants->ConstantType.Button(2)->isEnabled());
    EXPECT_FALSE(constants->Mutate->isEnabled());
    EXPECT_TRUE(constants->UseFixed->isEnabled());
    EXPECT_FALSE(constants->FixedBox->isEnabled());
    // The text was inserted while fixed constants were still off; it must survive this click and
    // be stored with OK.
    constants->UseFixed->click();
    EXPECT_TRUE(constants->FixedBox->isEnabled());
    sheet.accept();
  }
  EXPECT_DOUBLE_EQ(CurrentProject->GepConstantMin, 5);
  EXPECT_DOUBLE_EQ(CurrentProject->GepConstantMax, 6);
  EXPECT_DOUBLE_EQ(CurrentProject->GepRefineTolerance, -1);
  EXPECT_EQ(strlen(CurrentProject->GepFixedConstants), 9999u);
  // An untouched text is not rewritten.
  ClearModified();
  {
    // The project now holds the 9999 characters. Opening the page and leaving with OK, with
    // nothing typed, must not mark the project as modified.
    CModelDialog sheet(Frame, GepIndex);
    GepTab(sheet)->Nested->setCurrentIndex(CONSTANTS);
    sheet.accept();
  }
  EXPECT_FALSE(Modified());
}

TEST_F(GepPagesTest, EveryGepSettingSurvivesSaveAndReopen)
{
  // Evolved linking is set in advance for the linking list and the head length that are edited
  // below.
  OpenIris(false, [](ProjectClass& p) { p.GepEvolveLinking = 1; });
  {
    CModelDialog sheet(Frame, GepIndex);
    CModelGepProperties* gep = GepTab(sheet);
    gep->General->HeadLengthBox->setText("11");
    // The entry is found by its text, so the test does not depend on its place in the list. The
    // number stored for it is 6.
    gep->General->Fitness->setCurrentIndex(gep->General->Fitness->findText("Mean squared error (MSE)"));
    gep->Nested->setCurrentIndex(FUNCTIONS);
    gep->Functions->List->ClickCell(13, 0); // Sin(x)
    gep->Nested->setCurrentIndex(EVOLUTION);
    // Field 7 is the gene recombination rate; the first test uses field 0, the mutation rate.
    gep->Evolution->Fields[7].Edit->setText("0.25");
    gep->Nested->setCurrentIndex(LINKING);
    // Addition is ticked by default, so a single click switches it off.
    gep->Linking->List->ClickCell(0, 0); // Addition off
    gep->Linking->HeadLengthBox->setText("3");
    gep->Nested->setCurrentIndex(CONSTANTS);
    gep->Constants->FixedBox->insertPlainText("1, 2.5 3");
    gep->Constants->ConstantType.Button(2)->click();
    sheet.accept();
  }
  // The same checks run on the project in memory and on the reopened one; the text passed with
  // them tells which of the two failed.
  auto check = [](ProjectClass* q, const char* when) {
    EXPECT_EQ(q->GepHeadLength, 11) << when;
    EXPECT_EQ(q->GepFitnessFunction, 6) << when;
    EXPECT_EQ(q->GepFunctionSelected[GEP_SIN], 1) << when;
    EXPECT_DOUBLE_EQ(q->GepGeneRecombinationRate, 0.25) << when;
    EXPECT_EQ(q->GepLinkingSelected[GEP_ADD], 0) << when;
    EXPECT_EQ(q->GepLinkingHeadLength, 3) << when;
    EXPECT_STREQ(q->GepFixedConstants, "1, 2.5 3") << when;
    EXPECT_EQ(q->GepConstantType, 2) << when;
  };
  check(CurrentProject, "stored");
  std::string saved = folder.Path("saved.kvx");
  SaveProject(saved);
  // CurrentProject is read again after this call, so the second check sees the values loaded from
  // the saved file and not those set through the sheet.
  ASSERT_NE(OpenProject(saved), nullptr);
  check(CurrentProject, "after reopening");
}

TEST_F(GepPagesTest, ExpressionSimplifierShowsTheResultOrTheMessage)
{
  struct Case
  {
    const char* input;
    const char* shown;
  };
  // The first three inputs show an error message in place of a result. Blank input gives empty
  // output and no message.
  const Case cases[] = {{"foo(x)", "Unknown function: foo"},
                        {"(x+1", "Missing right parenthesis"},
                        {"1.2.3", "Number has two decimal points"},
                        {"  ", ""}};
  // One dialog serves all the rows, so each click must replace the text of the one before. The
  // blank row comes last and would reveal an old message left standing.
  CAlgebraTest dialog(nullptr);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Algebraic simplification");
  for (const Case& c : cases)
  {
    dialog.Input->setPlainText(QString::fromUtf8(c.input));
    dialog.Simplify->click();
    EXPECT_EQ(dialog.Output->toPlainText().toStdString(), c.shown) << c.input;
  }
  // The line break inside the expression must count as a space. The result of x+x is checked only
  // for a 2 and for the absence of a plus sign, so the exact way the product is written is left
  // open.
  dialog.Input->setPlainText("x+\nx");
  dialog.Simplify->click();
  std::string simplified = dialog.Output->toPlainText().toStdString();
  EXPECT_NE(simplified.find('2'), std::string::npos) << simplified;
  EXPECT_EQ(simplified.find('+'), std::string::npos) << simplified;
}

// The sheet that holds only a General page: it shows the project's
// settings on that page and stores what was typed when left with OK.
TEST_F(GepPagesTest, TheSheetOfOneGeneralPageEditsTheGeneralSettings)
{
  OpenIris(false);
  // This sheet is constructed without a page index, since it has a single page.
  CModelGEP sheet(Frame);
  EXPECT_EQ(sheet.windowTitle().toStdString(), "GEP");
  ASSERT_EQ(sheet.PageTabs()->count(), 1);
  EXPECT_EQ(sheet.PageTabs()->tabText(0).toStdString(), "General");
  // The General member and the page under the tab must be the same object, or the typing below
  // would go to a page that the sheet does not show.
  ASSERT_EQ(sheet.PageTabs()->Page(0), sheet.General);
  EXPECT_EQ(sheet.General->PopulationBox->text().toStdString(), "50"); // the default
  sheet.General->PopulationBox->setText("80");
  sheet.accept();
  EXPECT_EQ(CurrentProject->GepPopulationSize, 80);
}

// The list parses no button runs, on "a,2,b+1;c,a;x+": one expression
// stops at the first comma; the list "2,b+1" gives COMMA(2, ADD(b, 1)) with
// b the second variable met; each later parse starts after the token that
// ended the one before; the unfinished "x+" gives none.
TEST(AlgebraTestParser, ListsNestToTheRightAndParsesGoOn)
{
  // This test has no fixture to start the application, and Qt needs one before any widget is
  // created.
  EnsureShellApplication();
  CAlgebraTest dialog(nullptr);
  char message[GepParseMessageSize];
  // A whole expression first: "a" stops at the comma, which stays kept.
  GepNode* first = dialog.ParseExpression("a,2,b+1;c,a;x+", message);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(message, "");
  EXPECT_EQ(first->Type, GEP_NODE_VARIABLE);
  EXPECT_EQ(first->Index, 0);
  // The test frees each tree it gets from the parser, after the last check that reads the tree.
  FreeGepTree(first, true);

  // ParseMore drops the kept comma and reads "2,b+1" as a list.
  GepNode* list = dialog.ParseMore(true);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Type, GEP_NODE_COMMA);
  ASSERT_EQ(list->ArgCount, 2);
  EXPECT_EQ(list->Args[0]->Type, GEP_NODE_CONSTANT);
  EXPECT_EQ(list->Args[0]->Value, 2.0);
  GepNode* sum = list->Args[1];
  EXPECT_EQ(sum->Type, GEP_NODE_FUNCTION); // a last item stands alone, no comma node
  // For a function node Index is a position in the GepFunctions table, so the Id is looked up
  // there. For a variable node it is the variable's number.
  EXPECT_EQ(GepFunctions[sum->Index].Id, GEP_ADD);
  EXPECT_EQ(sum->Args[0]->Type, GEP_NODE_VARIABLE);
  EXPECT_EQ(sum->Args[0]->Index, 1); // b, the second variable met
  EXPECT_EQ(sum->Args[1]->Value, 1.0);
  FreeGepTree(list, true);

  // One expression from "c,a": c, and the comma that ended it is dropped.
  GepNode* single = dialog.ParseMore(false);
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->Type, GEP_NODE_VARIABLE);
  // a and b took 0 and 1 in the earlier parses, so c is 2: the numbering runs on from one parse to
  // the next.
  EXPECT_EQ(single->Index, 2);
  FreeGepTree(single, true);

  // Then "a" (up to the ";"): a variable keeps the index of its first appearance.
  GepNode* again = dialog.ParseListOrExpression(true);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Type, GEP_NODE_VARIABLE);
  EXPECT_EQ(again->Index, 0);
  FreeGepTree(again, true);
  // a, b and c were met; the second a added no new entry.
  EXPECT_EQ(dialog.Variables.Count, 3);

  // "x+" ends without its right operand.
  EXPECT_EQ(dialog.ParseMore(true), nullptr);
  dialog.ClearVariables();
  EXPECT_EQ(dialog.Variables.Count, 0);
}

// The link function's list is a window of its own: greying the page for
// a single gene must not leave the list greyed once the combo is usable.
TEST_F(GepPagesTest, LinkFunctionListStaysUsable)
{
  // Three genes with evolving switched off make the link function combo usable from the start.
  OpenIris(true, [](ProjectClass& p) {
    p.GepGenesPerChromosome = 3;
    p.GepEvolveLinking = 0;
  });
  CModelDialog sheet(Frame, GepIndex);
  CModelGepProperties* gep = GepTab(sheet);
  gep->Nested->setCurrentIndex(LINKING);
  CModelGepLinking* linking = gep->Linking;
  // The window that holds the combo's drop-down view. Its enabled state is checked apart from that
  // of the combo.
  QWidget* list = linking->LinkFunction->view()->window();
  // If the view shared the sheet's window, the checks at the end would say nothing about a
  // separate list, so the test stops here in that case.
  ASSERT_NE(list, linking->window());
  // Evolving is switched on, which greys the combo, and then off again. The order matters: the
  // final checks need the combo to be usable.
  for (int evolve : {1, 0})
  {
    linking->HowToLink.Button(evolve)->click();
    EXPECT_EQ(linking->LinkFunction->isEnabled(), evolve == 0);
  }
  EXPECT_TRUE(list->isEnabled());
  EXPECT_TRUE(linking->LinkFunction->view()->isEnabled());
}
