// The Decision tree, TreeBoost and forest pages: what typed numbers become,
// which controls each choice enables, and page-driven runs against R's
// rpart and against a project made without the pages.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "PageBoxCases.h"
#include "PagesTestSupport.h"
#include "app/shell/MainView.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "pages/BoostPage.h"
#include "pages/DesignPage.h"
#include "pages/ForestPage.h"
#include "pages/FunctionTreePage.h"
#include "pages/ModelDialog.h"
#include "pages/TreeGrowthPage.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// These are positions in the CModelDialog sheet, used both to open the dialog and to fetch a page
// with Page(). The casts further down trust the pairing of number and page type, so a page moved
// within the sheet means changing its number here too.
const int TreeIndex = 5;
const int BoostIndex = 6;
const int ForestIndex = 7;

struct TreeModelPagesTest : PageTest
{
  // The base set-up has to come first. A failed ASSERT in SetUp makes googletest skip the test
  // body, so the tests can use CurrentProject and its variables without checking for null.
  void SetUp() override
  {
    PageTest::SetUp();
    ASSERT_NE(OpenProject(MakeIrisProject(folder)), nullptr);
  }
  // A member rather than a local, so the folder with the project's files outlives the test body.
  // Tests also write further files into it, such as the saved project.
  ShellFolder folder;
};

// The three casts are unchecked: the caller must pass a page fetched with the matching index, or
// the result points to an object of the wrong type.
CModelSingleTree* Tree(CModelPage* page) { return static_cast<CModelSingleTree*>(page); }
CModelBoost* Boost(CModelPage* page) { return static_cast<CModelBoost*>(page); }
CModelForest* Forest(CModelPage* page) { return static_cast<CModelForest*>(page); }

// Gives a function that finds the box on whichever page it is handed, so one case table can serve
// pages created later. The enum value is captured by copy and stays valid after this function has
// returned.
std::function<QLineEdit*(CModelPage*)> BoostBoxOf(BoostBox box)
{
  return [box](CModelPage* p) { return Boost(p)->Boxes[box]; };
}
std::function<QLineEdit*(CModelPage*)> ForestBoxOf(ForestBox box)
{
  return [box](CModelPage* p) { return Forest(p)->Boxes[box]; };
}

// The split variable's name and cut of a group's primary split.
std::string SplitOf(const GroupClass* group)
{
  // A missing group or one without a primary split also reads "leaf", so a tree of the wrong shape
  // shows up as a text mismatch rather than a null dereference.
  if (!group || !group->IsSplit() || !group->PrimarySplit())
    return "leaf";
  const SplitRecord* split = group->PrimarySplit();
  char text[200];
  // Four significant digits hide rounding noise in the cut: both 2.45 and 2.4500001 print as
  // "2.45".
  snprintf(text, sizeof(text), "%s<%.4g", split->Variable->Name, split->CutValue);
  return text;
}
} // namespace

// Each row gives a box, the text typed into it, the name of the setting and the number that must
// be stored. The percentage is held to 5 to 90, so 95 becomes 90 and 2 becomes 5. Text that is no
// number ends at the lower bound: "ten" folds become 2, while 7 folds are in range and stay 7.
TEST_F(TreeModelPagesTest, DecisionTreeBoxesAreBoundedWhenThePageIsLeft)
{
  RunBoxCases(*this, TreeIndex,
              {{[](CModelPage* p) { return Tree(p)->PercentBox; }, "95", "TreeValidationPercent", 90},
               {[](CModelPage* p) { return Tree(p)->PercentBox; }, "2", "TreeValidationPercent", 5},
               {[](CModelPage* p) { return Tree(p)->TerminalNodesBox; }, "1", "TreeFixedTerminalNodes", 2},
               {[](CModelPage* p) { return Tree(p)->TerminalNodesBox; }, "0", "TreeFixedTerminalNodes", 2},
               {[](CModelPage* p) { return Tree(p)->SeBox; }, "-1", "TreePruneSeAllowance", 0},
               {[](CModelPage* p) { return Tree(p)->SeBox; }, "0.000", "TreePruneSeAllowance", 0},
               {[](CModelPage* p) { return Tree(p)->MinRowsBox; }, "0", "TreeMinRowsInNode", 1},
               {[](CModelPage* p) { return Tree(p)->SmoothBox; }, "250", "TreeSmoothSpikesPoints", 100},
               // The settings' own lower bounds hold where the page sets none.
               {[](CModelPage* p) { return Tree(p)->MaxLevelsBox; }, "0", "TreeMaxLevels", 1},
               {[](CModelPage* p) { return Tree(p)->MinSplitBox; }, "0", "TreeMinNodeToSplit", 1},
               {[](CModelPage* p) { return Tree(p)->FoldsBox; }, "ten", "TreeCvFolds", 2},
               {[](CModelPage* p) { return Tree(p)->FoldsBox; }, "7", "TreeCvFolds", 7}});
  // The last text typed into this box stores a plain 0, and the page has to show it with three
  // decimals.
  EXPECT_EQ(ShownText(*this, TreeIndex, [](CModelPage* p) { return Tree(p)->SeBox; }), "0.000");
}

TEST_F(TreeModelPagesTest, DecisionTreeControlsFollowTheValidationAndPruningChoices)
{
  ProjectClass* project = CurrentProject;
  CModelDialog sheet(Frame, TreeIndex);
  CModelSingleTree* page = Tree(sheet.Page(TreeIndex));
  // No validation control variable: its radio stays off even for a tree.
  EXPECT_FALSE(page->ValidationRadios[4]->isEnabled());
  // The validation and prune members hold the codes stored in the project, which count from 1,
  // while the radio arrays count from 0; hence the minus one at each use. The flags say which
  // controls must be enabled for that pair.
  struct Case
  {
    int validation, prune;
    bool pruning, seBox, smoothing, folds, percent, nodes;
  };
  // Method 1 enables none of these controls, 2 brings the folds, 3 the percentage and 4 the number
  // of terminal nodes. The standard error box needs both a validation that prunes and prune method
  // 3: {2, 3} enables it, {2, 1} and {4, 3} do not.
  const Case cases[] = {{1, 3, false, false, false, false, false, false},
                        {2, 3, true, true, true, true, false, false},
                        {2, 1, true, false, true, true, false, false},
                        {3, 2, true, false, true, false, true, false},
                        {4, 3, false, false, false, false, false, true}};
  for (const Case& c : cases)
  {
    // The prune method is written to the project behind the page's back, before the click. The
    // page must therefore refresh itself from the project when a validation radio is clicked, or
    // the check of the prune radio below would fail.
    project->TreePruneMethod = c.prune;
    page->ValidationRadios[c.validation - 1]->click();
    EXPECT_EQ(project->TreeValidationMethod, c.validation);
    for (QRadioButton* radio : page->PruneRadios)
      EXPECT_EQ(radio->isEnabled(), c.pruning) << c.validation;
    EXPECT_TRUE(page->PruneRadios[c.prune - 1]->isChecked());
    EXPECT_EQ(page->SeBox->isEnabled(), c.seBox) << c.validation << "/" << c.prune;
    EXPECT_EQ(page->SmoothSpikes->isEnabled(), c.smoothing) << c.validation;
    EXPECT_EQ(page->SmoothBox->isEnabled(), c.smoothing) << c.validation;
    EXPECT_EQ(page->FoldsBox->isEnabled(), c.folds);
    EXPECT_EQ(page->PercentBox->isEnabled(), c.percent);
    EXPECT_EQ(page->TerminalNodesBox->isEnabled(), c.nodes);
  }
  // The flag is cleared so that the final check speaks for the next two clicks alone. The last
  // case left validation 4, which greys the smoothing box, and Qt ignores click() on a disabled
  // button; going back to method 2 first makes the second click count.
  ClearModified();
  page->ValidationRadios[1]->click();
  page->SmoothSpikes->click();
  EXPECT_FALSE(project->TreeSmoothSpikes);
  EXPECT_FALSE(page->SmoothBox->isEnabled());
  EXPECT_TRUE(Modified());
}

TEST_F(TreeModelPagesTest, AnotherModelTypeGreysEveryControlButTheCombo)
{
  // Set before the sheet is built, so that the text found in the greyed box proves that the page
  // loads its values even when another model type is chosen.
  CurrentProject->TreeFixedTerminalNodes = 7;
  CurrentProject->ModelType = MODEL_FOREST;
  {
    CModelDialog sheet(Frame, TreeIndex);
    CModelSingleTree* page = Tree(sheet.Page(TreeIndex));
    EXPECT_TRUE(page->ModelTypeList->isEnabled());
    EXPECT_FALSE(page->TerminalNodesBox->isEnabled());
    EXPECT_FALSE(page->ValidationRadios[1]->isEnabled());
    EXPECT_FALSE(page->SplitReport->isEnabled());
    EXPECT_EQ(page->TerminalNodesBox->text().toStdString(), "7"); // the value still shows
    EXPECT_TRUE(page->ValidationRadios[1]->isChecked());
    // Choosing the tree in the page's own combo enables the page.
    int item = page->ModelTypeList->findData(MODEL_SINGLE_TREE);
    // Changing the index from code does not make Qt emit activated(), which stands for a choice by
    // the user. The test emits it by hand, or the page would not learn of the new type.
    page->ModelTypeList->setCurrentIndex(item);
    emit page->ModelTypeList->activated(item);
    EXPECT_EQ(CurrentProject->ModelType, MODEL_SINGLE_TREE);
    EXPECT_TRUE(page->MinRowsBox->isEnabled());
    EXPECT_TRUE(page->SplitReport->isEnabled());
  }
  // The project is a single tree again by now, so this time the forest page is the one that must
  // be greyed. The first sheet was closed at the end of its block.
  CModelDialog sheet(Frame, ForestIndex);
  CModelForest* forest = Forest(sheet.Page(ForestIndex));
  EXPECT_FALSE(forest->Boxes[FOREST_TREES]->isEnabled());
  EXPECT_FALSE(forest->ImportanceRadios[1]->isEnabled());
  EXPECT_TRUE(forest->ModelTypeList->isEnabled());
}

// The tolerance is typed in percent and stored as a fraction: "12.5" becomes 0.125, and "150" is
// cut to 100 percent, stored as 1. The smoothing limit here is 200 points, so 150 is kept, whereas
// the decision tree page stops at 100.
TEST_F(TreeModelPagesTest, TreeBoostBoxesAreBoundedAndTheToleranceIsInPercent)
{
  CurrentProject->ModelType = MODEL_TREEBOOST;
  RunBoxCases(*this, BoostIndex,
              {{BoostBoxOf(BOOST_DEPTH), "0", "BoostTreeDepth", 1},
               {BoostBoxOf(BOOST_DEPTH), "25", "BoostTreeDepth", 20},
               {BoostBoxOf(BOOST_DEPTH), "1", "BoostTreeDepth", 1},
               {BoostBoxOf(BOOST_PERCENT), "75", "BoostValidationPercent", 50},
               {BoostBoxOf(BOOST_PRUNE_TOLERANCE), "12.5", "BoostPruneTolerance", 0.125},
               {BoostBoxOf(BOOST_PRUNE_TOLERANCE), "150", "BoostPruneTolerance", 1},
               {BoostBoxOf(BOOST_PREDICTOR_PROPORTION), "0", "BoostPredictorProportion", 0.001},
               {BoostBoxOf(BOOST_PREDICTOR_PROPORTION), "2", "BoostPredictorProportion", 1},
               {BoostBoxOf(BOOST_TRIMMING), "0.6", "BoostInfluenceTrimming", 0.5},
               {BoostBoxOf(BOOST_MAX_TREES), "-4", "BoostMaxTrees", 1},
               {BoostBoxOf(BOOST_MIN_SPLIT), "1", "BoostMinNodeToSplit", 2},
               {BoostBoxOf(BOOST_ROW_PROPORTION), "0.05", "BoostRowProportion", 0.1},
               {BoostBoxOf(BOOST_FOLDS), "1", "BoostCvFolds", 2},
               {BoostBoxOf(BOOST_SMOOTH), "150", "BoostSmoothSpikesPoints", 150},
               {BoostBoxOf(BOOST_SMOOTH), "250", "BoostSmoothSpikesPoints", 200}});
  // The last tolerance typed was 150, stored as 1, and the page turns it back into percent for
  // display. Trimming has no such conversion and shows its bounded value 0.5 as stored.
  EXPECT_EQ(ShownText(*this, BoostIndex, BoostBoxOf(BOOST_PRUNE_TOLERANCE)), "100");
  EXPECT_EQ(ShownText(*this, BoostIndex, BoostBoxOf(BOOST_TRIMMING)), "0.5");
  EXPECT_EQ(ShownText(*this, BoostIndex, BoostBoxOf(BOOST_SHRINK)), "0.05");
}

TEST_F(TreeModelPagesTest, TreeBoostChecksAndEnablesByValidationAndTarget)
{
  ProjectClass* project = CurrentProject;
  project->ModelType = MODEL_TREEBOOST;
  CModelDialog sheet(Frame, BoostIndex);
  CModelBoost* page = Boost(sheet.Page(BoostIndex));
  // A categorical target has no Huber cutoff.
  EXPECT_FALSE(page->Boxes[BOOST_HUBER]->isEnabled());
  // The fourth radio is disabled in this project and would ignore a click, so the cases below use
  // the first three.
  EXPECT_FALSE(page->ValidationRadios[3]->isEnabled());
  struct Case
  {
    int radio;
    bool folds, percent, prune, cvAfter, smooth, importance;
  };
  // Radio 0 turns all six off. Radio 1 enables the folds and what depends on them, radio 2 the
  // percentage; both allow pruning and smoothing, but computing after pruning and the importance
  // option need radio 1.
  const Case cases[] = {{0, false, false, false, false, false, false},
                        {1, true, false, true, true, true, true},
                        {2, false, true, true, false, true, false}};
  for (const Case& c : cases)
  {
    page->ValidationRadios[c.radio]->click();
    // The radio's position is not the stored number, so the expected code comes from the page's
    // own table.
    EXPECT_EQ(project->BoostValidationMethod, CModelBoost::ValidationCodes[c.radio]);
    EXPECT_EQ(page->Boxes[BOOST_FOLDS]->isEnabled(), c.folds) << c.radio;
    EXPECT_EQ(page->Boxes[BOOST_PERCENT]->isEnabled(), c.percent) << c.radio;
    EXPECT_EQ(page->PruneSeries->isEnabled(), c.prune) << c.radio;
    EXPECT_EQ(page->CvAfterPruning->isEnabled(), c.cvAfter) << c.radio;
    EXPECT_EQ(page->SmoothSpikes->isEnabled(), c.smooth) << c.radio;
    EXPECT_EQ(page->UseMinTrees->isEnabled(), c.smooth) << c.radio;
    EXPECT_EQ(page->CvImportance->isEnabled(), c.importance) << c.radio;
  }
  // Unchecking the pruning stores 4 and takes the tolerance with it.
  page->PruneSeries->click();
  EXPECT_EQ(project->BoostPruneSeries, 4);
  EXPECT_FALSE(page->UsePruneTolerance->isEnabled());
  // The second click checks the box again and must bring back 1, so the stored setting is a code
  // of 1 or 4 and not a plain true or false.
  page->PruneSeries->click();
  EXPECT_EQ(project->BoostPruneSeries, 1);
  // "Limit max. nodes per tree:" moves only its own box.
  page->LimitNodes->click();
  EXPECT_TRUE(project->BoostLimitNodes);
  EXPECT_TRUE(page->Boxes[BOOST_MAX_NODES]->isEnabled());
  // With "Auto" the shrink box is greyed, yet still read and bounded.
  EXPECT_FALSE(page->Boxes[BOOST_SHRINK]->isEnabled());
  // The text is typed before another control is clicked, so the test also shows that the click
  // does not reload the box and lose it. When the sheet is accepted, 3 is cut to the upper bound
  // 1.
  page->Boxes[BOOST_SHRINK]->setText("3");
  page->PredictorRadios[1]->click();
  // The stored codes do not follow the order of the radios: the second one stores 5, and the third
  // one stores 3, as the save and reopen test expects.
  EXPECT_EQ(project->BoostPredictorSelection, 5);
  EXPECT_TRUE(page->Boxes[BOOST_PREDICTOR_PROPORTION]->isEnabled());
  EXPECT_FALSE(page->Boxes[BOOST_FIXED_PREDICTORS]->isEnabled());
  sheet.accept();
  EXPECT_EQ(project->BoostShrinkFactor, 1.0);
}

TEST_F(TreeModelPagesTest, TreeBoostInATimeSeriesValidatesOnlyTheEndOfTheSeries)
{
  ProjectClass* project = CurrentProject;
  project->ModelType = MODEL_TREEBOOST;
  // The old target gives up its role before sepal_length takes it, which leaves the project with
  // one target. The roles are written directly, so the page has to work out from them that the
  // Huber cutoff now applies.
  project->TargetVariable->Role = ROLE_PREDICTOR; // a continuous target
  project->FindVariableByName("sepal_length")->Role = ROLE_TARGET;
  project->TimeSeriesMode = 1;
  for (bool validateEnd : {false, true})
  {
    // The flag is set before the dialog is built, and each pass builds a new dialog, so the page
    // starts out with the value under test. With the validation radios greyed, this flag alone
    // decides whether pruning, smoothing and the minimum number of trees are offered.
    project->TimeSeriesValidateEnd = validateEnd;
    CModelDialog sheet(Frame, BoostIndex);
    CModelBoost* page = Boost(sheet.Page(BoostIndex));
    EXPECT_TRUE(page->Boxes[BOOST_HUBER]->isEnabled());
    for (QRadioButton* radio : page->ValidationRadios)
      EXPECT_FALSE(radio->isEnabled());
    EXPECT_FALSE(page->CvAfterPruning->isEnabled());
    EXPECT_EQ(page->PruneSeries->isEnabled(), validateEnd);
    EXPECT_EQ(page->SmoothSpikes->isEnabled(), validateEnd);
    EXPECT_EQ(page->UseMinTrees->isEnabled(), validateEnd);
  }
}

TEST_F(TreeModelPagesTest, ForestBoxesAreBoundedAndKeptWhileGreyed)
{
  ProjectClass* project = CurrentProject;
  project->ModelType = MODEL_FOREST;
  // All but the last case type a number just below the lower bound and expect the bound itself.
  // The 300 trees are in range and must come through unchanged, which shows that the page does not
  // simply store a fixed number.
  RunBoxCases(*this, ForestIndex,
              {{ForestBoxOf(FOREST_TREES), "0", "ForestTreeCount", 1},
               {ForestBoxOf(FOREST_MAX_LEVELS), "1", "ForestMaxLevels", 2},
               {ForestBoxOf(FOREST_MIN_SPLIT), "1", "ForestMinNodeToSplit", 2},
               {ForestBoxOf(FOREST_TRIAL_FORESTS), "1", "ForestTrialForests", 2},
               {ForestBoxOf(FOREST_FIXED_PREDICTORS), "0", "ForestFixedPredictors", 1},
               {ForestBoxOf(FOREST_TREES), "300", "ForestTreeCount", 300}});
  CModelDialog sheet(Frame, ForestIndex);
  CModelForest* page = Forest(sheet.Page(ForestIndex));
  EXPECT_TRUE(page->PredictorRadios[1]->isChecked()); // square root
  EXPECT_FALSE(page->Boxes[FOREST_FIXED_PREDICTORS]->isEnabled());
  EXPECT_FALSE(page->Boxes[FOREST_TRIAL_FORESTS]->isEnabled());
  // The 0 is typed while the box is greyed. Radio 2 enables the box and radio 1 greys it again;
  // the text has to last through both clicks, and accepting the sheet still raises it to the
  // minimum of 2.
  page->Boxes[FOREST_TRIAL_FORESTS]->setText("0");
  page->PredictorRadios[2]->click();
  EXPECT_TRUE(page->Boxes[FOREST_TRIAL_FORESTS]->isEnabled());
  page->PredictorRadios[1]->click();
  page->MissingRadios[1]->click();
  page->ImportanceRadios[3]->click();
  EXPECT_FALSE(page->ImportanceRadios[1]->isChecked());
  sheet.accept();
  // Predictor and missing value codes are the radio's position plus one, so the second radio
  // stores 2. The importance code is the position itself: radio 3 stores 3.
  EXPECT_EQ(project->ForestPredictorControl, 2);
  EXPECT_EQ(project->ForestTrialForests, 2);
  EXPECT_EQ(project->ForestMissingValues, 2);
  EXPECT_EQ(project->ForestImportanceMethod, 3);
}

// The iris tree set on the page to three terminal nodes, Gini and minimum
// sizes 10 and 5 has rpart's splits (fixtures/rpart-pages.txt).
TEST_F(TreeModelPagesTest, ATreeOfThreeLeavesSetOnThePageHasRpartsSplits)
{
  {
    // Both pages are edited in one sheet, so a single accept must store the criterion picked on
    // page 0 as well as the numbers of the tree page. The block closes the sheet before the
    // analysis runs.
    CModelDialog sheet(Frame, 0);
    static_cast<CModelDesign*>(sheet.Page(0))->Criteria[0]->click(); // Gini
    ASSERT_TRUE(sheet.SelectPage(TreeIndex));
    CModelSingleTree* page = Tree(sheet.Page(TreeIndex));
    // This radio stores validation method 4, the one that enables the box for the number of
    // terminal nodes filled in next.
    page->ValidationRadios[3]->click();
    page->TerminalNodesBox->setText("3");
    page->MinSplitBox->setText("10");
    page->MinRowsBox->setText("5");
    sheet.accept();
  }
  ProjectClass* project = CurrentProject;
  EXPECT_EQ(project->SplitCriterion, 2);
  EXPECT_EQ(project->TreeValidationMethod, 4);
  EXPECT_EQ(project->TreeFixedTerminalNodes, 3);
  Frame->OnRunAnalysis();
  // An ASSERT, because the root is read through this pointer on the next line.
  ASSERT_NE(project->SingleTree, nullptr);
  const GroupClass* root = project->SingleTree->Root;
  // The left side of the root stays whole and the right side splits once more, which gives the
  // three leaves asked for on the page.
  EXPECT_EQ(SplitOf(root), "petal_length<2.45");
  EXPECT_EQ(SplitOf(root->Left), "leaf");
  EXPECT_EQ(SplitOf(root->Right), "petal_width<1.75");
  EXPECT_EQ(SplitOf(root->Right->Left), "leaf");
  EXPECT_EQ(SplitOf(root->Right->Right), "leaf");
}


// TreeBoost and forest runs set up on their pages agree with runs of the
// same settings stored by name.
TEST_F(TreeModelPagesTest, BoostAndForestSetOnThePagesRunAsTheSameSettingsByName)
{
  {
    CModelDialog sheet(Frame, BoostIndex);
    CModelBoost* page = Boost(sheet.Page(BoostIndex));
    // The model type has to be chosen first. The project is still a single tree, which greys the
    // controls of this page, and a click on a greyed radio would do nothing.
    ChooseModelType(page->ModelTypeList, MODEL_TREEBOOST);
    page->ValidationRadios[0]->click();
    page->Boxes[BOOST_MAX_TREES]->setText("30");
    page->Boxes[BOOST_DEPTH]->setText("3");
    // Typed in percent: 5 here is the same setting as the 0.05 passed by name below.
    page->Boxes[BOOST_PRUNE_TOLERANCE]->setText("5");
    sheet.accept();
  }
  Frame->OnRunAnalysis();
  std::string pages = ComparableReport(DesktopReport(Frame));
  // Two reports that both lack the model would also compare equal, so the text is first checked
  // for the model's name.
  EXPECT_NE(pages.find("TreeBoost"), std::string::npos);
  std::string named = ComparableReport(TemplateRunReport(
      folder, {{"ModelType", MODEL_TREEBOOST}, {"BoostValidationMethod", 1}, {"BoostMaxTrees", 30},
               {"BoostTreeDepth", 3}, {"BoostPruneTolerance", 0.05}}));
  // Compared inside EXPECT_TRUE so that a failure prints the two reports whole, one after the
  // other with a line between them.
  EXPECT_TRUE(pages == named) << pages << "\n----\n" << named;

  {
    CModelDialog sheet(Frame, ForestIndex);
    CModelForest* page = Forest(sheet.Page(ForestIndex));
    // The project is still of the TreeBoost type from the first half, so the type is switched
    // before the forest's radios are clicked.
    ChooseModelType(page->ModelTypeList, MODEL_FOREST);
    page->Boxes[FOREST_TREES]->setText("30");
    // The first radio stores predictor control 1 and enables the box for the fixed number of
    // predictors. The importance radio at position 2 stores 2, so both match the codes passed by
    // name below.
    page->PredictorRadios[0]->click();
    page->Boxes[FOREST_FIXED_PREDICTORS]->setText("3");
    page->ImportanceRadios[2]->click();
    sheet.accept();
  }
  Frame->OnRunAnalysis();
  pages = ComparableReport(DesktopReport(Frame));
  EXPECT_NE(pages.find("Forest"), std::string::npos);
  named = ComparableReport(TemplateRunReport(
      folder, {{"ModelType", MODEL_FOREST}, {"ForestTreeCount", 30}, {"ForestPredictorControl", 1},
               {"ForestFixedPredictors", 3}, {"ForestImportanceMethod", 2}}));
  EXPECT_TRUE(pages == named) << pages << "\n----\n" << named;
}

// What these pages store survives saving the project and opening it again.
TEST_F(TreeModelPagesTest, TheNewPagesSettingsSurviveSaveAndReopen)
{
  // The order matters. The split report is clicked while the project is still a single tree, and
  // TreeBoost is chosen before the predictor radio, since greyed buttons ignore clicks. The forest
  // box takes its text although its page is greyed. Page 27 is just opened and accepted: no edit
  // types the score file name that is checked below.
  const std::vector<std::pair<int, std::function<void(CModelPage*)>>> edits = {
      {TreeIndex, [](CModelPage* p) { Tree(p)->SplitReport->click(); }},
      {BoostIndex, [](CModelPage* p) { ChooseModelType(Boost(p)->ModelTypeList, MODEL_TREEBOOST); }},
      {BoostIndex, [](CModelPage* p) { Boost(p)->Boxes[BOOST_PRUNE_TOLERANCE]->setText("12.5"); }},
      {BoostIndex, [](CModelPage* p) { Boost(p)->PredictorRadios[2]->click(); }},
      {ForestIndex, [](CModelPage* p) { Forest(p)->Boxes[FOREST_TRIAL_FORESTS]->setText("9"); }},
      {27, [](CModelPage*) {}},
  };
  for (const auto& edit : edits)
  {
    CModelDialog sheet(Frame, edit.first);
    edit.second(sheet.Page(edit.first));
    sheet.accept();
  }
  // Run once before saving and once after reopening, so a failure tells whether a page did not
  // store its value or the project file lost it. The project is a parameter because opening a file
  // may replace the current one.
  auto check = [](ProjectClass* q) {
    EXPECT_TRUE(q->TreeSplitReport);
    EXPECT_EQ(q->BoostPruneTolerance, 0.125);
    EXPECT_EQ(q->BoostPredictorSelection, 3);
    EXPECT_EQ(q->ForestTrialForests, 9);
    EXPECT_NE(std::string(q->ScoreOutputFileName).find("irisScore.csv"), std::string::npos);
  };
  check(CurrentProject);
  std::string saved = folder.Path("saved.kvx");
  SaveProject(saved);
  ASSERT_NE(OpenProject(saved), nullptr);
  check(CurrentProject);
}

// The function-tree page is not in the sheet; it is shown on its own.
TEST_F(TreeModelPagesTest, FunctionTreeBoundsAndThePreferenceThatNeedsContinuousPredictors)
{
  ProjectClass* project = CurrentProject;
  EXPECT_FALSE(project->FunTreeReport); // off in a new project
  project->ModelType = MODEL_FUNCTION_TREE;
  CModelFunTree page;
  // No sheet drives this page, so the test itself makes the calls that load it on entry and store
  // it on leaving. The model type is set beforehand, so the controls are enabled when the page
  // loads.
  page.OnSetActive();
  EXPECT_TRUE(page.Report->isEnabled());
  page.Boxes[FUNTREE_LOOK_AHEAD]->setText("-2");
  page.Boxes[FUNTREE_MIN_VARIANCE]->setText("0");
  page.Boxes[FUNTREE_MAX_LEVELS]->setText("1");
  // Leaving the page bounds the typed numbers: -2 levels of look ahead become 0, a variance of 0
  // becomes 0.000001 and 1 level becomes 2.
  page.OnKillActive();
  EXPECT_EQ(project->FunTreeLookAheadLevels, 0);
  EXPECT_EQ(project->FunTreeMinVariance, 0.000001);
  EXPECT_EQ(project->FunTreeMaxLevels, 2);
  // A check box click keeps the numbers typed before it.
  page.Boxes[FUNTREE_MAX_LEVELS]->setText("7");
  page.Report->click();
  page.ContinuousSplits->click();
  EXPECT_EQ(page.Boxes[FUNTREE_MAX_LEVELS]->text().trimmed().toStdString(), "7");
  page.OnKillActive();
  EXPECT_EQ(project->FunTreeMaxLevels, 7);
  EXPECT_TRUE(project->FunTreeReport);
  page.PreferenceRadios[4]->click(); // only function fits
  EXPECT_EQ(project->FunTreePreference, 32);
  EXPECT_FALSE(page.LookAheadEverySplit->isEnabled());
  EXPECT_FALSE(page.ContinuousSplits->isEnabled());
  // The fourth radio stores 16. It is clicked here so that the refusal below has a known earlier
  // choice to fall back on.
  page.PreferenceRadios[3]->click();
  // With only categorical predictors function fits are refused.
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
    if (variable->Role == ROLE_PREDICTOR)
      variable->IsCategorical = true;
  // Messages from earlier steps are dropped, so the count of one belongs to the next click. The
  // refused click must leave both the stored 16 and the checked radio as they were.
  ClearMessages();
  page.PreferenceRadios[4]->click();
  EXPECT_EQ(CountMessages("No continuous variables"), 1);
  EXPECT_EQ(project->FunTreePreference, 16);
  EXPECT_TRUE(page.PreferenceRadios[3]->isChecked());
  EXPECT_FALSE(page.PreferenceRadios[4]->isChecked());
}
