// The Misclassification, Category weights and Variable weights pages: the
// user's cost matrix across modes, the threshold choices, the category
// order of grids and combos, what typed weights become, and runs of weights
// set on the pages against R's rpart (fixtures/rpart-pages.txt).
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <cstring>

#include "PageBoxCases.h"
#include "PagesTestSupport.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "pages/CategoryWeightsPage.h"
#include "pages/CostPage.h"
#include "pages/ModelDialog.h"
#include "pages/VariableWeightsPage.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// These numbers must match the dialog's page order. They go to the CModelDialog constructor and to
// Page(), whose result is static_cast without a check, so a wrong number would use one page as the
// type of another.
const int PriorsIndex = 22;
const int CostIndex = 23;
const int VarWeightIndex = 25;

// Each test gets a fresh fixture and so its own folder. An Open helper puts the project there and
// opens it; the test then works on CurrentProject and on dialogs built over it, and closes a
// dialog with accept() when the page's contents have to reach the project.
struct WeightPagesTest : PageTest
{
  // A project of the data text: target `target` (categorical), the other
  // columns predictors; the model type, no tree validation.
  void OpenData(const char* text, const char* target, int modelType)
  {
    std::string data = folder.Path("data.csv");
    WriteFileText(data, text);
    // A fatal assertion here leaves only the helper, not the test that called it.
    ASSERT_NE(OpenProject(MakeDataProject(folder, data, target, true, modelType,
                                          [](ProjectClass& p) { p.TreeValidationMethod = 1; },
                                          "data.kvx")),
              nullptr);
  }
  void OpenKyphosis(int modelType)
  {
    // The test works on a copy in its own folder, so the shared fixture file stays as it is.
    std::string data = folder.Path("kyphosis.csv");
    WriteFileText(data, ReadFileText(KAVEX_FIXTURES "/kyphosis.csv"));
    ASSERT_NE(OpenProject(MakeDataProject(folder, data, "Kyphosis", true, modelType,
                                          [](ProjectClass& p) { p.TreeValidationMethod = 1; },
                                          "kyphosis.kvx")),
              nullptr);
  }
  void OpenIris()
  {
    ASSERT_NE(OpenProject(MakeIrisProject(folder)), nullptr);
    // The iris project takes this setting after it is open, while the two helpers above make it in
    // the callback they give to MakeDataProject.
    CurrentProject->TreeValidationMethod = 1;
  }
  ShellFolder folder;
};

// The cast is unchecked, so the page must come from CostIndex.
CModelMisclassification1* Costs(CModelPage* page) { return static_cast<CModelMisclassification1*>(page); }

std::vector<std::string> Headings(QTableWidget* grid)
{
  // Every column needs a header item, since Qt returns null for a section without one.
  std::vector<std::string> texts;
  for (int c = 0; c < grid->columnCount(); c++)
    texts.push_back(grid->horizontalHeaderItem(c)->text().toStdString());
  return texts;
}

std::vector<std::string> ComboTexts(QComboBox* combo)
{
  // The texts come in list order, so one comparison with a vector checks both the entries and
  // their order.
  std::vector<std::string> texts;
  for (int i = 0; i < combo->count(); i++)
    texts.push_back(combo->itemText(i).toStdString());
  return texts;
}

std::vector<std::string> GridColumn(QTableWidget* grid, int column)
{
  // Every row needs an item in this column, since item() returns null for a cell that was never
  // filled.
  std::vector<std::string> texts;
  for (int row = 0; row < grid->rowCount(); row++)
    texts.push_back(grid->item(row, column)->text().toStdString());
  return texts;
}

// The root's split: variable name and cut.
std::string RootSplit(ProjectClass* project)
{
  // After a run that built no tree or no split the caller gets "none", so the test fails on a
  // comparison instead of crashing on a null pointer.
  if (!project->SingleTree || !project->SingleTree->Root || !project->SingleTree->Root->PrimarySplit())
    return "none";
  const SplitRecord* split = project->SingleTree->Root->PrimarySplit();
  char text[200];
  // Four significant digits make the text comparable with R's figure: a cut of 5.4500001 still
  // reads 5.45.
  snprintf(text, sizeof(text), "%s<%.4g", split->Variable->Name, split->CutValue);
  return text;
}
} // namespace

TEST_F(WeightPagesTest, TheUsersCostMatrixSurvivesModeChangesSavingAndReopening)
{
  OpenIris();
  // One visit to the page: open a new dialog, choose the mode, type a cost if one is given, close
  // with OK. Each call builds its own dialog, so what a later call shows comes from the project
  // and not from an earlier grid.
  auto leaveInMode = [this](int mode, const char* cell01) {
    CModelDialog sheet(Frame, CostIndex);
    CModelMisclassification1* page = Costs(sheet.Page(CostIndex));
    // Modes count from 1 and radios from 0, so mode 2 clicks ModeRadios[1].
    page->ModeRadios[mode - 1]->click();
    if (cell01)
      page->Grid->item(0, 1)->setText(cell01);
    // The text is read before OK, so it is what the user sees in this visit.
    std::string shown = page->Grid->item(0, 1)->text().toStdString();
    sheet.accept();
    return shown;
  };
  // The cell still holds the text as typed. The form with three decimals, "5.000", appears when a
  // later dialog fills the grid from the stored number.
  EXPECT_EQ(leaveInMode(2, "5"), "5");
  ProjectClass* project = CurrentProject;
  // This must stop the test on failure, because the lines below index the matrix as 3 by 3.
  ASSERT_EQ(project->UserCostMatrixSize, 3);
  // setosa is category 0 and versicolor 1 in the data's order.
  EXPECT_EQ(project->UserCostMatrix[0 * 3 + 1], 5.0);
  // Both matrices are flat, with the actual category as row and the predicted one as column, so
  // cell (0, 1) is element 0 * 3 + 1 = 1. In mode 2 the matrix in use carries the user's cost.
  EXPECT_EQ(project->CostMatrix[0 * 3 + 1], 5.0);
  // Going to equal costs switches UseCostMatrix off but leaves the user's matrix alone, and the
  // grid goes on showing it. The second round trip below checks that repeated changes do not wear
  // it away.
  EXPECT_EQ(leaveInMode(1, nullptr), "5.000");
  EXPECT_EQ(project->UserCostMatrix[1], 5.0);
  EXPECT_FALSE(project->UseCostMatrix);
  EXPECT_EQ(leaveInMode(2, nullptr), "5.000");
  EXPECT_EQ(leaveInMode(1, nullptr), "5.000");
  EXPECT_EQ(leaveInMode(2, nullptr), "5.000");
  EXPECT_TRUE(project->UseCostMatrix);
  std::string saved = folder.Path("costs.kvx");
  SaveProject(saved);
  ASSERT_NE(OpenProject(saved), nullptr);
  // The pointer is fetched again so that the checks see the project read from the file, not the
  // one that was saved.
  project = CurrentProject;
  EXPECT_EQ(project->MisclassificationMode, 2);
  ASSERT_EQ(project->UserCostMatrixSize, 3);
  EXPECT_EQ(project->UserCostMatrix[1], 5.0);
  CModelDialog sheet(Frame, CostIndex);
  EXPECT_EQ(Costs(sheet.Page(CostIndex))->Grid->item(0, 1)->text().toStdString(), "5.000");
}

TEST_F(WeightPagesTest, ThresholdRadiosNeedTwoCategoriesAndAModelWithProbabilities)
{
  struct Case
  {
    bool kyphosis;
    int modelType;
    bool probabilities;
    bool enabled;
  };
  // The first three rows each break one condition and the last two meet them all, so a radio that
  // ignores a condition fails on its row.
  const Case cases[] = {{false, MODEL_FOREST, true, false},     // three categories
                        {true, MODEL_SINGLE_TREE, true, false}, // a single tree
                        {true, MODEL_SVM, false, false},        // no probability estimates
                        {true, MODEL_SVM, true, true},
                        {true, MODEL_FOREST, true, true}};
  for (const Case& c : cases)
  {
    if (c.kyphosis)
      OpenKyphosis(c.modelType);
    else
      OpenIris();
    ProjectClass* project = CurrentProject;
    // OpenIris takes no model type, so it is set here for both data sets, before the dialog is
    // built.
    project->ModelType = c.modelType;
    project->SvmProbabilityEstimates = c.probabilities;
    // A threshold mode is stored before the page is shown, which makes the page decide whether it
    // can keep it.
    project->MisclassificationMode = 4;
    ClearModified();
    CModelDialog sheet(Frame, CostIndex);
    CModelMisclassification1* page = Costs(sheet.Page(CostIndex));
    // Radios 2 to 5 stand for modes 3 to 6, the ones that work with a threshold.
    for (int i = 2; i < 6; i++)
      EXPECT_EQ(page->ModeRadios[i]->isEnabled(), c.enabled) << c.modelType;
    // The positive category depends on the data alone: with kyphosis the list is enabled even for
    // a single tree, where the threshold radios are grey.
    EXPECT_EQ(page->PositiveList->isEnabled(), c.kyphosis);
    // A mode the page cannot offer shows as equal costs.
    EXPECT_EQ(project->MisclassificationMode, c.enabled ? 4 : 1);
    // Mode 4 is radio 3 and mode 1 is radio 0. No OK has been given yet, so the fall back to mode
    // 1 happens as the page is shown.
    EXPECT_TRUE(page->ModeRadios[c.enabled ? 3 : 0]->isChecked());
  }
}

TEST_F(WeightPagesTest, ThresholdBoxIsBoundedAndGivesTheFirstCategorysThreshold)
{
  OpenKyphosis(MODEL_FOREST);
  ProjectClass* project = CurrentProject;
  project->MisclassificationMode = 3;
  // Each case names the box, the typed text, the project's setting and the value expected there:
  // 1.5 is cut to 1, -0.2 is raised to 0 and 0.3 is kept.
  RunBoxCases(*this, CostIndex,
              {{[](CModelPage* p) { return Costs(p)->ThresholdBox; }, "1.5", "ProbabilityThreshold", 1},
               {[](CModelPage* p) { return Costs(p)->ThresholdBox; }, "-0.2", "ProbabilityThreshold", 0},
               {[](CModelPage* p) { return Costs(p)->ThresholdBox; }, "0.3", "ProbabilityThreshold", 0.3}});
  // This relies on the last case above, which leaves 0.3 in the project; the page shows it with
  // four decimals.
  EXPECT_EQ(ShownText(*this, CostIndex, [](CModelPage* p) { return Costs(p)->ThresholdBox; }), "0.3000");
  // The positive category: "present" (category 1) makes category 0's threshold 0.7.
  CModelDialog sheet(Frame, CostIndex);
  CModelMisclassification1* page = Costs(sheet.Page(CostIndex));
  EXPECT_EQ(ComboTexts(page->PositiveList), (std::vector<std::string>{"absent", "present"}));
  page->ThresholdBox->setText("0.25");
  page->PositiveList->setCurrentIndex(1);
  // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the test
  // has to send it.
  emit page->PositiveList->activated(1);
  EXPECT_EQ(project->ProbabilityThreshold, 0.25); // read before the choice
  // The project stores the category number held as the entry's data, not the position in the list,
  // because the list is sorted and the numbers need not be.
  EXPECT_EQ(project->FocusCategory, page->PositiveList->itemData(1).toInt());
  sheet.accept();
  // The typed 0.25 belongs to the positive category. When that is not category 0, category 0 gets
  // the rest, 1 - 0.25 = 0.75.
  EXPECT_DOUBLE_EQ(project->FirstCategoryThreshold,
                   project->FocusCategory != 0 ? 0.75 : 0.25);
}

TEST_F(WeightPagesTest, CategoriesShowInOneOrderOnGridsAndCombos)
{
  struct Case
  {
    const char* data;
    std::vector<std::string> order;
  };
  // Numeric names sort by value, where plain text order would give 10, 100, 9. Other names sort
  // without regard to case, where character codes would give A, C, b. In both data sets the last
  // row repeats a category, which must not show twice.
  const Case cases[] = {{"class,x\n10,1\n9,2\n100,3\n10,4\n", {"9", "10", "100"}},
                        {"class,x\nb,1\nC,2\nA,3\nb,4\n", {"A", "b", "C"}}};
  for (const Case& c : cases)
  {
    OpenData(c.data, "class", MODEL_FOREST);
    // Mode 2 puts the user's own matrix in force before the page is built.
    CurrentProject->MisclassificationMode = 2;
    {
      // The inner block ends this dialog before the next one opens on the same project.
      CModelDialog sheet(Frame, CostIndex);
      CModelMisclassification1* page = Costs(sheet.Page(CostIndex));
      EXPECT_EQ(Headings(page->Grid), c.order);
      EXPECT_EQ(ComboTexts(page->PositiveList), c.order);
      page->Grid->setCurrentCell(0, 2);
      // Row 0, column 2 is the first category taken for the third. Nothing was typed there, so it
      // shows the starting cost of 1.
      EXPECT_EQ(page->CostLine->text().toStdString(),
                "Cost of classifying  " + c.order[0] + "  as  " + c.order[2] + "   =  1.000");
      page->Grid->item(2, 0)->setText("abc");
      sheet.accept();
      // A text that is no number costs 0; the cell is the actual category
      // of the third row as the category of the first.
      VarClass* target = CurrentProject->TargetVariable;
      // The array maps a grid row to a category number, and the caller must release it with free.
      // If 10, 9 and 100 are numbered 0, 1 and 2 as in the data, it holds 1, 0, 2, and the cell in
      // row 2, column 0 is stored at 2 * 3 + 1 = 7.
      int* order = target->GetSortedCategoryOrder(true);
      EXPECT_EQ(CurrentProject->UserCostMatrix[order[2] * 3 + order[0]], 0.0);
      free(order);
    }
    CModelDialog sheet(Frame, PriorsIndex);
    auto* priors = static_cast<CModelPriors*>(sheet.Page(PriorsIndex));
    EXPECT_EQ(GridColumn(priors->Grid, 0), c.order);
  }
}

TEST_F(WeightPagesTest, ARegressionTargetLeavesTheCostPageGreyAndTheSettingsAlone)
{
  OpenIris();
  ProjectClass* project = CurrentProject;
  // The old target gives up its role first, so the project has one target at a time.
  project->TargetVariable->Role = ROLE_PREDICTOR;
  project->FindVariableByName("sepal_length")->Role = ROLE_TARGET;
  // The page must leave this mode alone. With the categorical iris target, a stored threshold mode
  // is turned into mode 1 as soon as the page is shown.
  project->MisclassificationMode = 5;
  project->ProbabilityThreshold = 0.4;
  CModelDialog sheet(Frame, CostIndex);
  CModelMisclassification1* page = Costs(sheet.Page(CostIndex));
  EXPECT_FALSE(page->ModeGroup->isEnabled());
  EXPECT_FALSE(page->PositiveGroup->isEnabled());
  sheet.accept();
  EXPECT_EQ(project->MisclassificationMode, 5);
  EXPECT_EQ(project->ProbabilityThreshold, 0.4);
}

// Category weights 0.3 and 0.7 entered on the page give rpart's root split
// of kyphosis with prior = c(0.3, 0.7).
TEST_F(WeightPagesTest, CategoryWeightsSetOnThePageGiveRpartsRootSplit)
{
  OpenKyphosis(MODEL_SINGLE_TREE);
  {
    CModelDialog sheet(Frame, PriorsIndex);
    auto* page = static_cast<CModelPriors*>(sheet.Page(PriorsIndex));
    EXPECT_FALSE(page->Grid->isVisible() && !page->MethodRadios[2]->isChecked());
    // Radio 2 is method 3. The click stores it in the project at once, while the weights wait for
    // OK.
    page->MethodRadios[2]->click();
    EXPECT_EQ(CurrentProject->TreePriorMethod, 3);
    // The weights below are typed by row, so the test must stop if the rows are in another order.
    ASSERT_EQ(GridColumn(page->Grid, 0), (std::vector<std::string>{"absent", "present"}));
    EXPECT_EQ(GridColumn(page->Grid, 1), (std::vector<std::string>{"1.000", "1.000"}));
    page->Grid->item(0, 1)->setText("0.3");
    page->Grid->item(1, 1)->setText("0.7");
    sheet.accept();
  }
  ProjectClass* project = CurrentProject;
  ASSERT_EQ(project->CategoryWeightCount, 2);
  Frame->OnRunAnalysis();
  EXPECT_EQ(RootSplit(project), "Start<14.5");
}

TEST_F(WeightPagesTest, EachModelTypeKeepsItsOwnPriorMethod)
{
  OpenIris();
  ProjectClass* project = CurrentProject;
  // Returns whether the click itself marked the project as modified. The mark is cleared after the
  // page is built and read before OK, so neither of those counts.
  auto choose = [this](int radio) {
    CModelDialog sheet(Frame, PriorsIndex);
    auto* page = static_cast<CModelPriors*>(sheet.Page(PriorsIndex));
    ClearModified();
    page->MethodRadios[radio]->click();
    bool modified = Modified();
    sheet.accept();
    return modified;
  };
  EXPECT_TRUE(choose(0));
  EXPECT_EQ(project->TreePriorMethod, 1);
  EXPECT_FALSE(choose(0)); // the method in force again changes nothing
  // The same page writes to a different field for each model type, with radio n storing method n +
  // 1. The fields of the earlier types are checked again to show that they kept their values.
  project->ModelType = MODEL_MLP;
  EXPECT_TRUE(choose(3));
  EXPECT_EQ(project->MlpPriors, 4);
  EXPECT_EQ(project->TreePriorMethod, 1);
  project->ModelType = MODEL_LDA;
  EXPECT_TRUE(choose(2));
  EXPECT_EQ(project->LdaPriorMethod, 3);
  EXPECT_EQ(project->MlpPriors, 4);
}

// A click on the method in force keeps the weights typed since the page
// was shown: the radio stays checked and nothing is stored until OK.
TEST_F(WeightPagesTest, ClickingTheMethodInForceKeepsTheTypedWeights)
{
  OpenKyphosis(MODEL_SINGLE_TREE);
  // Method 3 is in force before the page opens, so the click on radio 2 below chooses nothing new.
  CurrentProject->TreePriorMethod = 3;
  CModelDialog sheet(Frame, PriorsIndex);
  auto* page = static_cast<CModelPriors*>(sheet.Page(PriorsIndex));
  page->Grid->item(1, 1)->setText("0.7");
  // Cleared after typing, so that only the click can set the mark.
  ClearModified();
  page->MethodRadios[2]->click();
  EXPECT_TRUE(page->MethodRadios[2]->isChecked());
  // Refilling the grid from the project would bring 1.000 back in the second row, as 0.7 is not
  // stored yet.
  EXPECT_EQ(GridColumn(page->Grid, 1), (std::vector<std::string>{"1.000", "0.7"}));
  EXPECT_FALSE(Modified());
  sheet.accept();
  ASSERT_EQ(CurrentProject->CategoryWeightCount, 2);
  // Weights are stored by category number, so row 1 of the grid is found through order[1].
  int* order = CurrentProject->TargetVariable->GetSortedCategoryOrder(true);
  EXPECT_EQ(CurrentProject->CategoryWeights[order[1]], 0.7);
  free(order);
}

TEST_F(WeightPagesTest, CategoryWeightCellsStoreNumbersNeverBelowZero)
{
  OpenData("class,x\n2,1\n10,2\n1,3\n", "class", MODEL_SINGLE_TREE);
  ProjectClass* project = CurrentProject;
  project->TreePriorMethod = 3;
  // Weights of another category count are replaced by 1 for each category.
  project->CategoryWeights = static_cast<double*>(realloc(project->CategoryWeights, 2 * sizeof(double)));
  // Two weights of 4 stand against three categories. Had the page kept them, 4.000 would show in
  // the grid.
  project->CategoryWeights[0] = project->CategoryWeights[1] = 4.0;
  project->CategoryWeightCount = 2;
  CModelDialog sheet(Frame, PriorsIndex);
  auto* page = static_cast<CModelPriors*>(sheet.Page(PriorsIndex));
  EXPECT_EQ(GridColumn(page->Grid, 0), (std::vector<std::string>{"1", "2", "10"}));
  EXPECT_EQ(GridColumn(page->Grid, 1), (std::vector<std::string>{"1.000", "1.000", "1.000"}));
  // The three cells cover a negative number, which becomes 0, a text that is no number, which also
  // becomes 0, and a plain number, which is kept.
  page->Grid->item(0, 1)->setText("-2");
  page->Grid->item(1, 1)->setText("many");
  page->Grid->item(2, 1)->setText("2.5");
  // Another method hides the grid; what it holds is still read.
  page->MethodRadios[0]->click();
  // isHidden tells that the grid itself was hidden. isVisible would be false anyway, since this
  // dialog was not shown.
  EXPECT_TRUE(page->Grid->isHidden());
  sheet.accept();
  VarClass* target = project->TargetVariable;
  int* order = target->GetSortedCategoryOrder(true);
  // OK replaces the two old weights by three, and the lines below need all three to exist.
  ASSERT_EQ(project->CategoryWeightCount, 3);
  EXPECT_EQ(project->CategoryWeights[order[0]], 0.0);
  EXPECT_EQ(project->CategoryWeights[order[1]], 0.0);
  EXPECT_EQ(project->CategoryWeights[order[2]], 2.5);
  free(order);
}

// Weights of 50 % on the petal measures give rpart's root split of iris
// with cost = c(1, 1, 2, 2).
TEST_F(WeightPagesTest, VariableWeightsSetOnThePageGiveRpartsRootSplit)
{
  OpenIris();
  {
    CModelDialog sheet(Frame, VarWeightIndex);
    auto* page = static_cast<CModelVarWeight*>(sheet.Page(VarWeightIndex));
    // The rows follow the columns of the data, which makes rows 2 and 3 the petal measures.
    ASSERT_EQ(GridColumn(page->Grid, 0),
              (std::vector<std::string>{"sepal_length", "sepal_width", "petal_length", "petal_width"}));
    EXPECT_EQ(GridColumn(page->Grid, 1), (std::vector<std::string>{"100", "100", "100", "100"}));
    page->Grid->item(2, 1)->setText("50");
    page->Grid->item(3, 1)->setText("50");
    sheet.accept();
  }
  // The page shows percents and the project stores fractions. rpart divides a split's improvement
  // by the variable's cost, so a cost of 2 matches a weight of 0.5.
  EXPECT_EQ(CurrentProject->FindVariableByName("petal_width")->VariableWeight, 0.5);
  Frame->OnRunAnalysis();
  EXPECT_EQ(RootSplit(CurrentProject), "sepal_length<5.45");
}

TEST_F(WeightPagesTest, VariableWeightCellsAreReadAsPercents)
{
  OpenIris();
  VarClass* sepal = CurrentProject->FindVariableByName("sepal_length");
  struct Case
  {
    const char* text;
    double stored;
    const char* shown;
  };
  // Values end between 0 and 100 percent, and a text that is no number counts as 0. 12.345 is
  // stored as 0.12345 and comes back with its decimals, so percents are not rounded to whole
  // numbers.
  const Case cases[] = {{"75", 0.75, "75"}, {"-5", 0.0, "0"},        {"abc", 0.0, "0"},
                        {"150", 1.0, "100"}, {"12.345", 0.12345, "12.345"}};
  for (const Case& c : cases)
  {
    {
      CModelDialog sheet(Frame, VarWeightIndex);
      static_cast<CModelVarWeight*>(sheet.Page(VarWeightIndex))->Grid->item(0, 1)->setText(c.text);
      sheet.accept();
    }
    EXPECT_DOUBLE_EQ(sepal->VariableWeight, c.stored) << c.text;
    // A second dialog is needed: the first grid would show the typed text, this one shows what the
    // project holds.
    CModelDialog sheet(Frame, VarWeightIndex);
    EXPECT_EQ(static_cast<CModelVarWeight*>(sheet.Page(VarWeightIndex))->Grid->item(0, 1)->text().toStdString(),
              c.shown);
  }
  // "Set all to 100" reaches the project only when the page is left.
  for (int pass = 0; pass < 2; pass++)
  {
    ClearModified();
    CModelDialog sheet(Frame, VarWeightIndex);
    static_cast<CModelVarWeight*>(sheet.Page(VarWeightIndex))->SetAllTo100();
    if (pass == 0)
      sheet.reject();
    else
      sheet.accept();
    // The first pass cancels, so the weight stays at 0.12345 from the last case above; the second
    // pass gives OK and stores 1. The order of the cases therefore matters.
    EXPECT_EQ(sepal->VariableWeight, pass == 0 ? 0.12345 : 1.0);
    EXPECT_EQ(Modified(), pass == 1);
  }
}

TEST_F(WeightPagesTest, AProjectWithoutPredictorsHasAnEmptyWeightGrid)
{
  OpenIris();
  // The target keeps its role, so the empty grid also shows that a target gets no row.
  for (VarClass* variable = CurrentProject->Variables; variable; variable = variable->Next)
    if (variable->Role == ROLE_PREDICTOR)
      variable->Role = 0;
  CModelDialog sheet(Frame, VarWeightIndex);
  EXPECT_EQ(static_cast<CModelVarWeight*>(sheet.Page(VarWeightIndex))->Grid->rowCount(), 0);
}
