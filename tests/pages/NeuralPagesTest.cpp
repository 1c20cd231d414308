// The network model pages (multilayer perceptron, PNN/GRNN, RBF, GMDH,
// cascade correlation) and the advanced sheets they open: what typed text
// stores, what settles when a page is shown, the enable rules by model
// type, target kind, time series and validation control variable, and each
// setting surviving save and reopen.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <functional>
#include <string>
#include <vector>

#include "PagesTestSupport.h"
#include "deploy/InstallModelTypes.h"
#include "pages/CascadePage.h"
#include "pages/CheckList.h"
#include "pages/GepPages.h"
#include "pages/GmdhPage.h"
#include "pages/MlpPage.h"
#include "pages/ModelDialog.h"
#include "pages/ModelPageControls.h"
#include "pages/NeuralPropertiesSheet.h"
#include "pages/PnnPage.h"
#include "pages/RbfPage.h"
#include "platform/MessageBox.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// Positions of the pages in the model sheet, used both to open the sheet on a page and to fetch
// that page. They have to follow the sheet's order.
const int GepIndex = 9;
const int MlpIndex = 10;
const int PnnIndex = 11;
const int RbfIndex = 12;
const int GmdhIndex = 13;
const int CascadeIndex = 14;

// Chooses the target that OpenIris sets up. NO_TARGET is reached by first making a project with
// sepal_length as target and then taking the target away.
enum TargetKind
{
  CATEGORICAL_TARGET,
  CONTINUOUS_TARGET,
  NO_TARGET
};

// The tests open a project with OpenIris, work on the pages through sheets of their own and read
// the outcome from CurrentProject. Several tests call OpenIris more than once, and each call
// replaces the open project.
struct NeuralPagesTest : PageTest
{
  void SetUp() override
  {
    PageTest::SetUp();
    InstallAllModelTypes(); // offered in the model-type combos, with their file items
  }
  // Opens an iris project of the model type: species as a categorical
  // target, sepal_length as a continuous one, or no target at all.
  void OpenIris(int modelType, TargetKind kind,
                const std::function<void(ProjectClass&)>& adjust = nullptr)
  {
    // The data and project files have the same names on each call, so a later call in a test
    // starts again from a fresh copy with default settings.
    std::string data = CopyExample(folder, "iris.csv");
    const char* target = kind == CATEGORICAL_TARGET ? "species" : "sepal_length";
    std::string path = MakeDataProject(folder, data, target, kind == CATEGORICAL_TARGET, modelType,
                                       [&](ProjectClass& p) {
                                         // Species is marked as text categories for every kind,
                                         // also when it is not the target and MakeDataProject is
                                         // therefore not told about it.
                                         p.FindVariableByName("species")->IsCategorical = true;
                                         p.FindVariableByName("species")->IsCharacter = true;
                                         // As a non-target, species is left out of the model. A
                                         // continuous project then has sepal_length as target and
                                         // three predictors; without a target all four
                                         // measurements are predictors.
                                         if (kind != CATEGORICAL_TARGET)
                                           p.FindVariableByName("species")->Role = ROLE_UNUSED;
                                         if (kind == NO_TARGET)
                                         {
                                           // Role, pointer and column change together so that they
                                           // agree that there is no target. The role has to come
                                           // first, because it is reached through the pointer that
                                           // the next line clears.
                                           p.TargetVariable->Role = ROLE_PREDICTOR;
                                           p.TargetVariable = nullptr;
                                           p.TargetColumn = -1;
                                         }
                                         // The caller's changes come last, so they see the final
                                         // target and override what was set above.
                                         if (adjust)
                                           adjust(p);
                                       },
                                       "iris.kvx");
    ASSERT_NE(OpenProject(path), nullptr);
  }
  template <typename Page> Page* Open(CModelDialog& sheet, int index)
  {
    // The cast checks the page's real type, so an index that no longer fits the sheet's order is
    // reported here.
    auto* page = dynamic_cast<Page*>(sheet.Page(index));
    EXPECT_NE(page, nullptr);
    return page;
  }
  ShellFolder folder;
};

// Types text into a box of a page, leaves the page and returns whether the
// project was marked modified.
struct TypedCase
{
  // The box function may do more than find a box: some cases type into a second box first. The
  // stored function reads the setting back from the project, in the project's units rather than
  // the page's.
  const char* what;
  std::function<QLineEdit*(CModelPage*)> box;
  const char* text;
  std::function<double(ProjectClass*)> stored;
  double expected;
};

// Each case gets a new sheet, but they share one project, so what one case stores is still there
// for the next. The order of a table can therefore matter.
void RunTypedCases(NeuralPagesTest& test, int index, const std::vector<TypedCase>& cases)
{
  for (const TypedCase& c : cases)
  {
    CModelDialog sheet(test.Frame, index);
    CModelPage* page = sheet.Page(index);
    // The box function runs before setText, so a case can type a minimum first and have the
    // maximum typed after it. accept() then leaves the page and stores both.
    c.box(page)->setText(QString::fromUtf8(c.text));
    sheet.accept();
    EXPECT_DOUBLE_EQ(c.stored(CurrentProject), c.expected) << c.what << " typed " << c.text;
  }
}
} // namespace

// ---- Multilayer perceptron

TEST_F(NeuralPagesTest, PerceptronBoxesClampAndConvertWhatIsTyped)
{
  OpenIris(MODEL_MLP, CATEGORICAL_TARGET);
  auto page = [](CModelPage* p) { return static_cast<CModelNeural*>(p); };
  // Fractions are typed as percents and limited: 120 gives 0.95 and 0 gives 0.001, while 35 passes
  // as 0.35. Minutes are stored as seconds, so 1.5 gives 90. The random percent stays a percent
  // and stops at 90.
  RunTypedCases(*this, MlpIndex,
                {{"hold-out percent", [&](CModelPage* p) { return page(p)->SearchHoldoutBox; }, "120",
                  [](ProjectClass* q) { return q->MlpSearchHoldoutFraction; }, 0.95},
                 {"search rows", [&](CModelPage* p) { return page(p)->SearchRowsBox; }, "0",
                  [](ProjectClass* q) { return q->MlpSearchRowFraction; }, 0.001},
                 {"random percent", [&](CModelPage* p) { return page(p)->Validation->PercentBox; }, "95",
                  [](ProjectClass* q) { return q->MlpValidationPercent; }, 90},
                 {"folds", [&](CModelPage* p) { return page(p)->Validation->FoldsBox; }, "1",
                  [](ProjectClass* q) { return q->MlpCvFolds; }, 2},
                 {"minutes", [&](CModelPage* p) { return page(p)->MinutesBox; }, "1.5",
                  [](ProjectClass* q) { return q->MlpMaxSeconds; }, 90},
                 {"tolerance", [&](CModelPage* p) { return page(p)->ToleranceBox; }, "0",
                  [](ProjectClass* q) { return q->MlpConvergenceTolerance; }, 1e-10},
                 {"overfit hold-out", [&](CModelPage* p) { return page(p)->OverfitHoldoutBox; }, "35",
                  [](ProjectClass* q) { return q->MlpOverfitHoldoutFraction; }, 0.35},
                 {"search maximum below minimum", [&](CModelPage* p) {
                    // With a minimum of 12, the typed maximum of 5 is raised to 12, so the search
                    // range is not inverted.
                    page(p)->SearchMinBox->setText("12");
                    return page(p)->SearchMaxBox;
                  }, "5", [](ProjectClass* q) { return q->MlpSearchMaxNeurons; }, 12}});

  // The clamped fraction shows as a percent.
  CModelDialog sheet(Frame, MlpIndex);
  // The way back: the stored 0.001 shows as 0.1 percent and the stored 90 seconds as 1.5 minutes.
  auto* mlp = Open<CModelNeural>(sheet, MlpIndex);
  EXPECT_EQ(mlp->SearchRowsBox->text().trimmed().toStdString(), "0.1");
  EXPECT_EQ(mlp->MinutesBox->text().trimmed().toStdString(), "1.5");
  // Leaving without a change marks nothing.
  ClearModified();
  sheet.accept();
  EXPECT_FALSE(Modified());
}

TEST_F(NeuralPagesTest, PerceptronWithoutSecondLayerNeuronsHasOneHiddenLayer)
{
  // The project starts with two layers, because the second layer's box is disabled with one.
  OpenIris(MODEL_MLP, CATEGORICAL_TARGET, [](ProjectClass& p) { p.MlpHiddenLayers = 2; });
  {
    CModelDialog sheet(Frame, MlpIndex);
    auto* page = Open<CModelNeural>(sheet, MlpIndex);
    EXPECT_TRUE(page->Layer2Box->isEnabled());
    // Zero neurons in layer 2 is taken as a wish for one layer: the layer count drops to 1, while
    // the neuron setting itself stays at 1 or more.
    page->Layer2Box->setText("0");
    sheet.accept();
  }
  EXPECT_EQ(CurrentProject->MlpHiddenLayers, 1);
  EXPECT_GE(CurrentProject->MlpLayer2Neurons, 1); // never below the setting's range
  CModelDialog sheet(Frame, MlpIndex);
  auto* page = Open<CModelNeural>(sheet, MlpIndex);
  EXPECT_TRUE(page->Layers.Button(1)->isChecked());
  EXPECT_FALSE(page->Layer2Box->isEnabled());
}

TEST_F(NeuralPagesTest, PerceptronOutputActivationSettlesOnTheTarget)
{
  // One row gives the stored activation and what the page must make of it: the entry shown,
  // whether Softmax is offered, the value left in the project and whether that counts as a change.
  struct Case
  {
    TargetKind kind;
    int stored;
    const char* shown;
    bool softmaxListed;
    int settled;
    bool modified;
  };
  // A stored 0 settles on the value for the target: 2 (Logistic) for categories, 1 (Linear)
  // otherwise. A stored 3 (Softmax) survives with a categorical target alone; for the other kinds
  // it is not even listed and becomes 1. Only the last row needs no change and so leaves the
  // project unmarked.
  const Case cases[] = {{CATEGORICAL_TARGET, 0, "Logistic", true, 2, true},
                        {CONTINUOUS_TARGET, 0, "Linear", false, 1, true},
                        {CONTINUOUS_TARGET, 3, "Linear", false, 1, true},
                        {NO_TARGET, 3, "Linear", false, 1, true},
                        {CATEGORICAL_TARGET, 3, "Softmax", true, 3, false}};
  for (const Case& c : cases)
  {
    OpenIris(MODEL_MLP, c.kind, [&](ProjectClass& p) { p.MlpOutputActivation = c.stored; });
    CModelDialog sheet(Frame, MlpIndex);
    auto* page = Open<CModelNeural>(sheet, MlpIndex);
    EXPECT_EQ(page->OutputActivation->currentText().toStdString(), c.shown) << c.stored;
    EXPECT_EQ(page->OutputActivation->findText("Softmax") >= 0, c.softmaxListed) << c.stored;
    // No OK has been given: the value settles when the sheet brings the page up. Checking the
    // unmarked last case works because OpenIris leaves each new project unmodified.
    EXPECT_EQ(CurrentProject->MlpOutputActivation, c.settled);
    EXPECT_EQ(Modified(), c.modified) << c.stored;
  }
}

TEST_F(NeuralPagesTest, PerceptronHiddenActivationSetsBothLayers)
{
  OpenIris(MODEL_MLP, CONTINUOUS_TARGET);
  CModelDialog sheet(Frame, MlpIndex);
  auto* page = Open<CModelNeural>(sheet, MlpIndex);
  QStringList entries;
  for (int i = 0; i < page->HiddenActivation->count(); i++)
    entries << page->HiddenActivation->itemText(i);
  EXPECT_EQ(entries, QStringList({"Logistic", "Linear", "Smooth ReLU", "Leaky ReLU"}));
  // Entry positions are not the stored codes: position 3, Leaky ReLU, is stored as 4. The page has
  // one list for both layers, so both settings must change.
  page->HiddenActivation->setCurrentIndex(3);
  // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so it is
  // emitted here. The setting is stored at once, without OK.
  emit page->HiddenActivation->activated(3);
  EXPECT_EQ(CurrentProject->MlpHiddenActivation, 4);
  EXPECT_EQ(CurrentProject->MlpLayer2Activation, 4);
  EXPECT_TRUE(Modified());
}

TEST_F(NeuralPagesTest, PerceptronEnableRules)
{
  OpenIris(MODEL_MLP, CATEGORICAL_TARGET);
  {
    CModelDialog sheet(Frame, MlpIndex);
    auto* page = Open<CModelNeural>(sheet, MlpIndex);
    // Automatic optimisation: layer 1 is searched, its box keeps its value.
    EXPECT_FALSE(page->Layer1Box->isEnabled());
    ASSERT_NE(BoxLabel(page->Layer1Box), nullptr);
    EXPECT_FALSE(BoxLabel(page->Layer1Box)->isEnabled()); // "Layer 1:" greyed with its box
    EXPECT_EQ(page->Layer1Box->text().toStdString(), "6");
    EXPECT_TRUE(page->SearchMinBox->isEnabled());
    // The search is scored either by folds or by a hold-out part, and only the box of the chosen
    // way is enabled.
    EXPECT_TRUE(page->SearchFoldsBox->isEnabled());
    EXPECT_FALSE(page->SearchHoldoutBox->isEnabled());
    // Radio 7 is the validation control variable, which this project does not have yet.
    EXPECT_FALSE(page->Validation->Methods.Button(7)->isEnabled());
    EXPECT_TRUE(page->Validation->FoldsBox->isEnabled());
    EXPECT_FALSE(page->Validation->PercentBox->isEnabled());
    EXPECT_FALSE(page->WeightFileBox->isEnabled());
    // The click switches the automatic search off, which swaps the two sides: the fixed neuron
    // count opens and the search range closes.
    page->OptimizeLayer1->click();
    EXPECT_TRUE(page->Layer1Box->isEnabled());
    EXPECT_FALSE(page->SearchMinBox->isEnabled());
    // Radio 3 is the random percent. Its number is also the stored method, and the click stores it
    // without waiting for OK.
    page->Validation->Methods.Button(3)->click();
    EXPECT_EQ(CurrentProject->MlpValidationMethod, 3);
    EXPECT_TRUE(page->Validation->PercentBox->isEnabled());
    page->WriteWeights->click();
    EXPECT_TRUE(page->WeightFileBox->isEnabled() && page->Browse->isEnabled());
    // The click switches overfit detection off, and its hold-out box goes with it.
    page->DetectOverfitting->click();
    EXPECT_FALSE(page->OverfitHoldoutBox->isEnabled());
  }
  // A bound validation control variable allows its radio.
  CurrentProject->ValidationControlVariable = CurrentProject->FindVariableByName("petal_width");
  {
    // A new sheet is built because the project was changed behind the page's back; the rules are
    // read again when the page comes up.
    CModelDialog sheet(Frame, MlpIndex);
    EXPECT_TRUE(Open<CModelNeural>(sheet, MlpIndex)->Validation->Methods.Button(7)->isEnabled());
  }
  // A time series disables the validation group only.
  CurrentProject->TimeSeriesMode = 1;
  {
    CModelDialog sheet(Frame, MlpIndex);
    auto* page = Open<CModelNeural>(sheet, MlpIndex);
    EXPECT_FALSE(page->Validation->isEnabled());
    // The radio is disabled through its group: in Qt a child of a disabled widget reports itself
    // as disabled.
    EXPECT_FALSE(page->Validation->Methods.Button(1)->isEnabled());
    EXPECT_TRUE(page->TriesBox->isEnabled());
  }
  // Another model type leaves only the model-type combo.
  CurrentProject->TimeSeriesMode = 0;
  CurrentProject->ModelType = MODEL_SINGLE_TREE;
  CModelDialog sheet(Frame, MlpIndex);
  auto* page = Open<CModelNeural>(sheet, MlpIndex);
  EXPECT_TRUE(page->ModelTypeList->isEnabled());
  // A sample of each kind of control: a box, a check box, a list, groups and a button.
  for (QWidget* widget : std::vector<QWidget*>{page->TriesBox, page->OptimizeLayer1, page->HiddenActivation,
                                               page->Validation, page->Missing, page->Advanced})
    EXPECT_FALSE(widget->isEnabled());
}

TEST_F(NeuralPagesTest, PerceptronTrainingSheetStoresOnOkOnly)
{
  OpenIris(MODEL_MLP, CATEGORICAL_TARGET);
  {
    // The last argument is the tab to open: 1 is the conjugate gradient page, 0 the evolution
    // page. Fields are addressed by position, so the order of the sheet's boxes matters here.
    CNeuralProperties sheet("Advanced Neural Network Properties", Frame, 1);
    ASSERT_EQ(sheet.PageTabs()->currentIndex(), 1);
    sheet.Cg->Fields[0].Edit->setText("-5");  // "Maximum total iterations:"
    sheet.Cg->Fields[3].Edit->setText("2e-9"); // "Convergence tolerance:"
    sheet.Cg->Fields[5].Edit->setText("2.5");  // "Max. minutes execution time:"
    sheet.Cg->Traditional->click();
    // The radio has already stored its choice before OK. The typed fields wait for accept(): -5
    // iterations then become 0, and 2.5 minutes become 150 seconds.
    EXPECT_EQ(CurrentProject->MlpTrainingMethod, 2);
    sheet.accept();
  }
  EXPECT_EQ(CurrentProject->MlpMaxIterations, 0);
  EXPECT_DOUBLE_EQ(CurrentProject->MlpCgTolerance, 2e-9);
  EXPECT_DOUBLE_EQ(CurrentProject->MlpMaxSeconds, 150);
  {
    CNeuralProperties sheet("Advanced Neural Network Properties", Frame, 0);
    EXPECT_EQ(sheet.DiffEv->Fields[0].Edit->text().toStdString(), "1000");
    sheet.DiffEv->Fields[0].Edit->setText("7");
    // A negative lower bound is a valid weight, so it must not be raised to 0 as the iteration
    // count was.
    sheet.DiffEv->Fields[10].Edit->setText("-30"); // "Min. search weight:" as typed
    sheet.accept();
  }
  EXPECT_EQ(CurrentProject->DePopulation, 7);
  EXPECT_DOUBLE_EQ(CurrentProject->DeMinWeight, -30);
  ClearModified();
  {
    CNeuralProperties sheet("Advanced Neural Network Properties", Frame, 0);
    // Cancel must drop this 9: the 7 stored above stays and the project remains unmarked.
    sheet.DiffEv->Fields[0].Edit->setText("9");
    sheet.reject();
  }
  EXPECT_EQ(CurrentProject->DePopulation, 7);
  EXPECT_FALSE(Modified());
}

// The evolution page keeps the two method settings in boxes it never
// shows: they show the settings, and a changed box is stored by OK only.
TEST_F(NeuralPagesTest, EvolutionMethodBoxesStayHidden)
{
  OpenIris(MODEL_MLP, CATEGORICAL_TARGET);
  ClearModified();
  // The cancelled round comes first. It must leave method 2 off, so both rounds find the box
  // unchecked; in the other order the second round would start with it checked.
  for (bool accept : {false, true})
  {
    CNeuralProperties sheet("Advanced Neural Network Properties", Frame, 0);
    // The sheet is shown first, since children of an unshown window are never visible. isHidden()
    // goes further and tells that the box itself was hidden, not just its window.
    sheet.show();
    ProcessPendingEvents();
    ASSERT_NE(sheet.DiffEv->UseMethod1, nullptr);
    for (QCheckBox* box : {sheet.DiffEv->UseMethod1, sheet.DiffEv->UseMethod2})
    {
      EXPECT_TRUE(box->isHidden());
      EXPECT_FALSE(box->isVisible());
    }
    EXPECT_EQ(sheet.DiffEv->UseMethod1->text().toStdString(), "Use method 1");
    EXPECT_EQ(sheet.DiffEv->UseMethod2->text().toStdString(), "Use method 2");
    EXPECT_TRUE(sheet.DiffEv->UseMethod1->isChecked());
    EXPECT_FALSE(sheet.DiffEv->UseMethod2->isChecked());
    // The box cannot be clicked by a user, so it is set in code. The project must keep its old
    // value until OK.
    sheet.DiffEv->UseMethod2->setChecked(true);
    if (accept)
      sheet.accept();
    else
      sheet.reject();
    EXPECT_EQ(CurrentProject->DeUseMethod2, accept ? 1 : 0);
    EXPECT_EQ(Modified(), accept);
  }
  EXPECT_EQ(CurrentProject->DeUseMethod1, 1);
}

// The advanced sheet opened from the page edits settings the page also
// shows: the sheet starts from what was typed on the page, and what the
// sheet stored is what the page shows and stores when it is left.
TEST_F(NeuralPagesTest, AdvancedOptionsStayWhenThePerceptronPageIsLeft)
{
  OpenIris(MODEL_MLP, CATEGORICAL_TARGET);
  CModelDialog sheet(Frame, MlpIndex);
  auto* page = Open<CModelNeural>(sheet, MlpIndex);
  // Typed but not stored yet; the advanced sheet can show it only if the page hands over its boxes
  // before opening the sheet.
  page->StallIterationsBox->setText("77");
  std::string stallInSheet;
  // The first function opens the sheet and the second works in it while it is open.
  ASSERT_TRUE(WithModalDialog<CNeuralProperties>(
      [page]() { page->Advanced->click(); },
      [&stallInSheet](CNeuralProperties* advanced) {
        advanced->PageTabs()->setCurrentIndex(1);
        stallInSheet = advanced->Cg->Fields[1].Edit->text().trimmed().toStdString();
        advanced->Cg->Fields[0].Edit->setText("4321"); // "Maximum total iterations:"
        advanced->Cg->Traditional->click();
        // Flags pair a check box with the name of its setting. The box is found by that name, so
        // the order of the flags does not matter here.
        for (auto& flag : advanced->Cg->Flags)
          if (std::string(flag.second) == "MlpWriteProgressReport")
            flag.first->setChecked(true);
      }));
  EXPECT_EQ(stallInSheet, "77");
  // The page must take over what the sheet stored. If it still held its old text, leaving the page
  // would write that back over the 4321.
  EXPECT_EQ(page->MaxIterationsBox->text().trimmed().toStdString(), "4321");
  EXPECT_TRUE(page->WriteProgress->isChecked());
  EXPECT_TRUE(page->TrainingMethod.Button(2)->isChecked());
  sheet.accept();
  // After OK both sources have to be present: 4321 from the sheet and 77 from the page.
  EXPECT_EQ(CurrentProject->MlpMaxIterations, 4321);
  EXPECT_EQ(CurrentProject->MlpIterationsWithoutImprovement, 77);
  EXPECT_TRUE(CurrentProject->MlpWriteProgressReport);
  EXPECT_EQ(CurrentProject->MlpTrainingMethod, 2);
}

// ---- PNN/GRNN

TEST_F(NeuralPagesTest, PnnNewProjectShowsItsDefaults)
{
  OpenIris(MODEL_PNN_GRNN, CATEGORICAL_TARGET);
  CModelDialog sheet(Frame, PnnIndex);
  auto* page = Open<CModelPNN>(sheet, PnnIndex);
  // The button numbers are the stored codes: validation 5 is leave-one-out, and sigma type 4 is
  // one sigma per class, which the categorical target allows.
  EXPECT_TRUE(page->Validation->Methods.Button(5)->isChecked());
  EXPECT_TRUE(page->SigmaType.Button(2)->isChecked());
  EXPECT_EQ(page->Kernel->currentText().toStdString(), "Gaussian");
  EXPECT_TRUE(page->Priors->Choices.Button(2)->isChecked());
  EXPECT_TRUE(page->Priors->isEnabled());
  EXPECT_TRUE(page->SigmaType.Button(4)->isEnabled());
  EXPECT_FALSE(page->RemoveNeurons->isChecked());
  // The goal of the removal and the retraining follow the RemoveNeurons box and stay disabled
  // while it is off.
  EXPECT_FALSE(page->RemovalGoal.Button(2)->isEnabled());
  EXPECT_FALSE(page->Retrain->isEnabled());
  EXPECT_EQ(page->MinSigmaBox->text().trimmed().toStdString(), "0.0001");
  // A new project already has valid settings, so showing the page must not mark it as changed.
  EXPECT_FALSE(Modified());
}

TEST_F(NeuralPagesTest, PnnSigmaPerClassNeedsACategoricalTarget)
{
  for (TargetKind kind : {CONTINUOUS_TARGET, NO_TARGET})
  {
    // Sigma per class (4) is stored although there are no classes. The page replaces it by 2 when
    // it comes up and marks the project, without waiting for OK.
    OpenIris(MODEL_PNN_GRNN, kind, [](ProjectClass& p) { p.PnnSigmaType = 4; });
    CModelDialog sheet(Frame, PnnIndex);
    auto* page = Open<CModelPNN>(sheet, PnnIndex);
    EXPECT_EQ(CurrentProject->PnnSigmaType, 2);
    EXPECT_TRUE(Modified());
    EXPECT_TRUE(page->SigmaType.Button(2)->isChecked());
    EXPECT_FALSE(page->SigmaType.Button(4)->isEnabled());
    EXPECT_FALSE(page->Priors->isEnabled());
    // The rest of the sigma choices stay open, so just the per-class one is tied to the target.
    EXPECT_TRUE(page->SigmaType.Button(1)->isEnabled());
  }
}

TEST_F(NeuralPagesTest, PnnNeuronRemovalTurnsVFoldIntoLeaveOneOut)
{
  // The project starts with V-fold, method 2, which cannot be combined with removing neurons.
  OpenIris(MODEL_PNN_GRNN, CATEGORICAL_TARGET, [](ProjectClass& p) { p.PnnValidationMethod = 2; });
  CModelDialog sheet(Frame, PnnIndex);
  auto* page = Open<CModelPNN>(sheet, PnnIndex);
  EXPECT_TRUE(page->Validation->Methods.Button(2)->isEnabled());
  // The click changes the stored method from 2 to 5 and closes the V-fold radio, so the pair
  // cannot be chosen again while removal is on.
  page->RemoveNeurons->click();
  EXPECT_EQ(CurrentProject->PnnValidationMethod, 5);
  EXPECT_TRUE(page->Validation->Methods.Button(5)->isChecked());
  EXPECT_FALSE(page->Validation->Methods.Button(2)->isEnabled());
  EXPECT_TRUE(page->RemovalGoal.Button(3)->isEnabled());
  EXPECT_FALSE(page->TargetNeuronsBox->isEnabled());
  // A target count has a meaning for goal 1 alone, so the box opens with that radio.
  page->RemovalGoal.Button(1)->click();
  EXPECT_TRUE(page->TargetNeuronsBox->isEnabled());
  // The second click switches removal off. V-fold can be chosen again, but the method stays at 5
  // until the user picks another.
  page->RemoveNeurons->click();
  EXPECT_EQ(CurrentProject->PnnValidationMethod, 5); // V-fold is not restored
  EXPECT_TRUE(page->Validation->Methods.Button(2)->isEnabled());
}

TEST_F(NeuralPagesTest, PnnChosenPriorClickedAgainChangesNothing)
{
  OpenIris(MODEL_PNN_GRNN, CATEGORICAL_TARGET);
  CModelDialog sheet(Frame, PnnIndex);
  auto* page = Open<CModelPNN>(sheet, PnnIndex);
  // Radio 2 is already the chosen one, so clicking it must not mark the project. Radio 4 below is
  // a real change, is stored at once and does mark it.
  page->Priors->Choices.Button(2)->click();
  EXPECT_FALSE(Modified());
  EXPECT_TRUE(page->Priors->Choices.Button(2)->isChecked());
  page->Priors->Choices.Button(4)->click();
  EXPECT_EQ(CurrentProject->PnnPriors, 4);
  EXPECT_TRUE(Modified());
}

TEST_F(NeuralPagesTest, PnnBoxesNeverStoreAnInvertedOrEmptySearch)
{
  OpenIris(MODEL_PNN_GRNN, CATEGORICAL_TARGET);
  auto page = [](CModelPage* p) { return static_cast<CModelPNN*>(p); };
  // A percent of 0 is kept, while 100 is cut to 99. Search steps of 0 become 1, and target neurons
  // of 1 become 2. The sigma case types a minimum of 5 first, so the maximum of 1 is raised to 5.
  RunTypedCases(*this, PnnIndex,
                {{"random percent 0", [&](CModelPage* p) { return page(p)->Validation->PercentBox; }, "0",
                  [](ProjectClass* q) { return q->PnnValidationPercent; }, 0},
                 {"random percent 100", [&](CModelPage* p) { return page(p)->Validation->PercentBox; }, "100",
                  [](ProjectClass* q) { return q->PnnValidationPercent; }, 99},
                 {"search steps 0", [&](CModelPage* p) { return page(p)->StepsBox; }, "0",
                  [](ProjectClass* q) { return q->PnnSigmaSearchSteps; }, 1},
                 {"maximum sigma below the minimum", [&](CModelPage* p) {
                    page(p)->MinSigmaBox->setText("5");
                    return page(p)->MaxSigmaBox;
                  }, "1", [](ProjectClass* q) { return q->PnnMaxSigma; }, 5},
                 {"target neurons", [&](CModelPage* p) { return page(p)->TargetNeuronsBox; }, "1",
                  [](ProjectClass* q) { return q->PnnTargetNeurons; }, 2}});
  // The minimum wins over the maximum: it keeps the typed 5, also through the case that ran after
  // it.
  EXPECT_DOUBLE_EQ(CurrentProject->PnnMinSigma, 5);
  CModelDialog sheet(Frame, PnnIndex);
  auto* pnn = Open<CModelPNN>(sheet, PnnIndex);
  // No activated() is emitted here, so this shows that the list is read when the page is left.
  // Position 1 is stored as kernel 2.
  pnn->Kernel->setCurrentIndex(1);
  sheet.accept();
  EXPECT_EQ(CurrentProject->PnnKernel, 2);
}

TEST_F(NeuralPagesTest, PnnConjugateGradientSheet)
{
  OpenIris(MODEL_SINGLE_TREE, CATEGORICAL_TARGET);
  CModelDialog model(Frame, PnnIndex);
  auto* page = Open<CModelPNN>(model, PnnIndex);
  EXPECT_FALSE(page->Advanced->isEnabled()); // greyed with the page for another type
  {
    // The sheet is opened directly, as the page's own button is disabled for a project of another
    // type.
    CPnnProperties sheet("Advanced PNN/GRNN Properties", Frame, 0);
    // At least one iteration is kept here, so 0 becomes 1; the perceptron's sheet, in contrast,
    // lets the count be 0. Half a minute is stored as 30 seconds.
    sheet.Cg->Fields[0].Edit->setText("0");
    sheet.Cg->Fields[5].Edit->setText("0.5");
    sheet.accept();
  }
  EXPECT_EQ(CurrentProject->PnnMaxIterations, 1);
  EXPECT_DOUBLE_EQ(CurrentProject->PnnMaxSeconds, 30);
  CPnnProperties sheet("Advanced PNN/GRNN Properties", Frame, 0);
  EXPECT_EQ(sheet.Cg->Fields[5].Edit->text().trimmed().toStdString(), "0.5");
  ClearModified();
  // Unlike the typed fields, the check box does not wait for OK, so the setting and the modified
  // mark are checked while the sheet is still open.
  sheet.Cg->Flags[0].first->click();
  EXPECT_EQ(CurrentProject->PnnReportProgress, 1); // the check box acts at once
  EXPECT_TRUE(Modified());
}

// ---- RBF

TEST_F(NeuralPagesTest, RbfBoxesKeepTheirRangesInOrder)
{
  OpenIris(MODEL_RBF, CATEGORICAL_TARGET);
  {
    CModelDialog sheet(Frame, RbfIndex);
    auto* page = Open<CModelRBF>(sheet, RbfIndex);
    // The values of a new project. The cases below build on them, above all on the minimum radius
    // of 0.01.
    EXPECT_TRUE(page->Validation->Methods.Button(2)->isChecked());
    EXPECT_EQ(page->Validation->FoldsBox->text().toStdString(), "10");
    EXPECT_EQ(page->MaxNeuronsBox->text().toStdString(), "100");
    EXPECT_EQ(page->MinRadiusBox->text().trimmed().toStdString(), "0.01");
    EXPECT_EQ(page->MaxRadiusBox->text().trimmed().toStdString(), "400");
    // The text is compared with its leading space, so the number format of the box is checked as
    // well as the value.
    EXPECT_EQ(page->AbsoluteToleranceBox->text().toStdString(), " 1.00e-06");
  }
  auto page = [](CModelPage* p) { return static_cast<CModelRBF*>(p); };
  // The order of the first two cases matters: the maximum of 0.001 is raised to the minimum, still
  // 0.01 at that point, and only then is the minimum lowered to 1e-10. The other way round, 0.001
  // would be above the minimum. Further limits: -5 gives a lambda of 0.001, a population of 3
  // gives 4, and 1 boost iteration gives 2.
  RunTypedCases(*this, RbfIndex,
                {{"maximum radius", [&](CModelPage* p) { return page(p)->MaxRadiusBox; }, "0.001",
                  [](ProjectClass* q) { return q->RbfMaxRadius; }, 0.01},
                 {"minimum radius", [&](CModelPage* p) { return page(p)->MinRadiusBox; }, "0",
                  [](ProjectClass* q) { return q->RbfMinRadius; }, 1e-10},
                 {"maximum lambda", [&](CModelPage* p) { return page(p)->MaxLambdaBox; }, "-5",
                  [](ProjectClass* q) { return q->RbfMaxLambda; }, 0.001},
                 {"population", [&](CModelPage* p) { return page(p)->PopulationBox; }, "3",
                  [](ProjectClass* q) { return q->RbfPopulationSize; }, 4},
                 {"boost iterations", [&](CModelPage* p) { return page(p)->BoostIterationsBox; }, "1",
                  [](ProjectClass* q) { return q->RbfMaxBoostIterations; }, 2},
                 {"random percent", [&](CModelPage* p) { return page(p)->Validation->PercentBox; }, "0",
                  [](ProjectClass* q) { return q->RbfValidationPercent; }, 0},
                 {"generations", [&](CModelPage* p) { return page(p)->GenerationsBox; }, "0",
                  [](ProjectClass* q) { return q->RbfMaxGenerations; }, 1}});
}

TEST_F(NeuralPagesTest, RbfPriorsAndNeuronFile)
{
  OpenIris(MODEL_RBF, CONTINUOUS_TARGET);
  {
    CModelDialog sheet(Frame, RbfIndex);
    auto* page = Open<CModelRBF>(sheet, RbfIndex);
    // Priors are weights of target categories, so they are closed for a continuous target.
    EXPECT_FALSE(page->Priors->isEnabled());
    EXPECT_TRUE(page->WriteNeuronFile->isEnabled());
    EXPECT_FALSE(page->NeuronFileBox->isEnabled());
    // "Browse" fills the disabled box; leaving the page stores the name.
    SetChosenFile(folder.Path("neurons"));
    page->Browse->click();
    // The chosen name had no extension and gets .csv. Filling the box in code does not mark the
    // project; the name is stored and the mark set when the page is left.
    EXPECT_EQ(page->NeuronFileBox->text().toStdString(), folder.Path("neurons.csv"));
    EXPECT_FALSE(Modified());
    sheet.accept();
  }
  EXPECT_EQ(std::string(CurrentProject->RbfNeuronFileName), folder.Path("neurons.csv"));
  EXPECT_TRUE(Modified());
  OpenIris(MODEL_RBF, CATEGORICAL_TARGET);
  CModelDialog sheet(Frame, RbfIndex);
  auto* page = Open<CModelRBF>(sheet, RbfIndex);
  EXPECT_TRUE(page->Priors->Choices.Button(1)->isEnabled());
  // Radio 2 is the choice of a new project, so this click changes nothing.
  page->Priors->Choices.Button(2)->click();
  EXPECT_FALSE(Modified());
  // The type is changed in the project while the page is open. OnSetActive makes the page apply
  // its enable rules again, as when the user comes back to it.
  CurrentProject->ModelType = MODEL_MLP;
  page->OnSetActive();
  EXPECT_FALSE(page->MaxNeuronsBox->isEnabled());
  EXPECT_FALSE(page->WriteNeuronFile->isEnabled());
  EXPECT_FALSE(page->Browse->isEnabled());
  EXPECT_FALSE(page->NeuronFileBox->isEnabled());
}

// ---- GMDH

TEST_F(NeuralPagesTest, GmdhFunctionListShowsTheMaskBits)
{
  OpenIris(MODEL_GMDH, CONTINUOUS_TARGET);
  CModelDialog sheet(Frame, GmdhIndex);
  auto* page = Open<CModelGMDH>(sheet, GmdhIndex);
  ASSERT_EQ(page->Functions->RowCount(), 15);
  // Collects the names of the checked rows: column 0 holds the check image, column 1 the name and
  // column 2 the formula. A new project has one function checked, which is the 64 in the masks
  // below.
  std::vector<std::string> set;
  for (int row = 0; row < page->Functions->RowCount(); row++)
    if (page->Functions->Image(row, 0) == CHECK_IMAGE_SET)
      set.push_back(page->Functions->Text(row, 1).toStdString());
  EXPECT_EQ(set, std::vector<std::string>{"Quadratic: 2 variables"});
  EXPECT_EQ(page->Functions->Text(0, 2).toStdString(), "y=p1+p2*x1");
  // "Double: 2 variables" is row 6 and bit 15.
  page->Functions->ClickCell(6, 0);
  // Rows and mask bits are numbered differently, so the page has to map one to the other: row 6
  // sets bit 15, and the mask becomes 64 + 32768 = 32832.
  EXPECT_EQ(CurrentProject->GmdhFunctionMask, 64 | (1 << 15));
  ClearModified();
  page->Functions->ClickCell(6, 2); // the description: marks only
  EXPECT_EQ(CurrentProject->GmdhFunctionMask, 64 | (1 << 15));
  EXPECT_TRUE(Modified());
  // Clicking row 6 again clears bit 15, and row 4, the quadratic function with bit 6 (64), clears
  // the last one.
  page->Functions->ClickCell(6, 0);
  page->Functions->ClickCell(4, 0);
  EXPECT_EQ(CurrentProject->GmdhFunctionMask, 0); // accepted; the builder refuses it
}

TEST_F(NeuralPagesTest, GmdhBoxesAndEnableRules)
{
  OpenIris(MODEL_GMDH, CONTINUOUS_TARGET);
  auto page = [](CModelPage* p) { return static_cast<CModelGMDH*>(p); };
  // The lower limits differ from box to box: 2 fixed neurons become 3, an overfit hold-out of 0
  // becomes 1 and 0 layers become 1. A validation percent of 0 is kept, and so is a tolerance of
  // -1, just as typed.
  RunTypedCases(*this, GmdhIndex,
                {{"fixed neurons", [&](CModelPage* p) { return page(p)->FixedNeuronsBox; }, "2",
                  [](ProjectClass* q) { return q->GmdhFixedNeurons; }, 3},
                 {"overfit hold-out", [&](CModelPage* p) { return page(p)->OverfitHoldoutBox; }, "0",
                  [](ProjectClass* q) { return q->GmdhOverfitHoldoutPercent; }, 1},
                 {"validation percent", [&](CModelPage* p) { return page(p)->Validation->PercentBox; }, "0",
                  [](ProjectClass* q) { return q->GmdhValidationPercent; }, 0},
                 {"layers", [&](CModelPage* p) { return page(p)->MaxLayersBox; }, "0",
                  [](ProjectClass* q) { return q->GmdhMaxLayers; }, 1},
                 {"tolerance", [&](CModelPage* p) { return page(p)->ToleranceBox; }, "-1",
                  [](ProjectClass* q) { return q->GmdhConvergenceTolerance; }, -1}});
  {
    CModelDialog sheet(Frame, GmdhIndex);
    auto* gmdh = Open<CModelGMDH>(sheet, GmdhIndex);
    EXPECT_TRUE(gmdh->FixedNeuronsBox->isEnabled());
    // Radio 1 is a mode that does not use a fixed count, so the box for it closes.
    gmdh->NeuronsMode.Button(1)->click();
    EXPECT_FALSE(gmdh->FixedNeuronsBox->isEnabled());
    ClearModified();
    // The click toggles the setting from on to off and stores it at once; the sheet goes out of
    // scope without an accept().
    gmdh->Standardize->click();
    EXPECT_EQ(CurrentProject->GmdhStandardize, 0);
    EXPECT_TRUE(Modified());
  }
  // A project of another type closes the whole page, including the function list and the option
  // group.
  CurrentProject->ModelType = MODEL_RBF;
  CModelDialog sheet(Frame, GmdhIndex);
  auto* gmdh = Open<CModelGMDH>(sheet, GmdhIndex);
  EXPECT_FALSE(gmdh->MaxLayersBox->isEnabled());
  EXPECT_FALSE(gmdh->Standardize->isEnabled());
  EXPECT_FALSE(gmdh->Validation->isEnabled());
  EXPECT_FALSE(gmdh->Functions->isEnabled());
  EXPECT_FALSE(gmdh->OptionsGroup->isEnabled());
}

// ---- Cascade correlation

TEST_F(NeuralPagesTest, CascadeBoxesClamp)
{
  OpenIris(MODEL_CASCADE, CATEGORICAL_TARGET);
  auto page = [](CModelPage* p) { return static_cast<CModelCascade*>(p); };
  // The two percents differ at the lower end: a validation percent of 0 is kept, a growth hold-out
  // of 0 becomes 1, and both stop at 99. A maximum of 30 under a minimum of 40 is raised to 40. A
  // weight range of 0 becomes 0.01, and 1 test step becomes 2.
  RunTypedCases(*this, CascadeIndex,
                {{"random percent 0", [&](CModelPage* p) { return page(p)->Validation->PercentBox; }, "0",
                  [](ProjectClass* q) { return q->CascadeValidationPercent; }, 0},
                 {"random percent 100", [&](CModelPage* p) { return page(p)->Validation->PercentBox; }, "100",
                  [](ProjectClass* q) { return q->CascadeValidationPercent; }, 99},
                 {"growth hold-out 0", [&](CModelPage* p) { return page(p)->GrowthHoldoutBox; }, "0",
                  [](ProjectClass* q) { return q->CascadeGrowthHoldoutPercent; }, 1},
                 {"growth hold-out 100", [&](CModelPage* p) { return page(p)->GrowthHoldoutBox; }, "100",
                  [](ProjectClass* q) { return q->CascadeGrowthHoldoutPercent; }, 99},
                 {"maximum below minimum", [&](CModelPage* p) {
                    page(p)->MinNeuronsBox->setText("40");
                    return page(p)->MaxNeuronsBox;
                  }, "30", [](ProjectClass* q) { return q->CascadeMaxNeurons; }, 40},
                 {"weight range", [&](CModelPage* p) { return page(p)->WeightRangeBox; }, "0",
                  [](ProjectClass* q) { return q->CascadeWeightRange; }, 0.01},
                 {"test steps", [&](CModelPage* p) { return page(p)->TestStepsBox; }, "1",
                  [](ProjectClass* q) { return q->CascadeTestStepsWithoutImprovement; }, 2}});
}

TEST_F(NeuralPagesTest, CascadeKernelAndGrowthControls)
{
  // Neuron type 6 matches none of the three kernels offered, so the list falls back to showing its
  // first entry, Sigmoid.
  OpenIris(MODEL_CASCADE, CONTINUOUS_TARGET, [](ProjectClass& p) { p.CascadeNeuronType = 6; });
  {
    CModelDialog sheet(Frame, CascadeIndex);
    auto* page = Open<CModelCascade>(sheet, CascadeIndex);
    QStringList kernels;
    for (int i = 0; i < page->Kernel->count(); i++)
      kernels << page->Kernel->itemText(i);
    EXPECT_EQ(kernels, QStringList({"Sigmoid", "Gaussian", "Sigmoid & Gaussian"}));
    EXPECT_EQ(page->Kernel->currentText().toStdString(), "Sigmoid");
    EXPECT_EQ(page->Validation->title().toStdString(), "Model testing and validation");
    // The user picks the entry that is already shown. That must still store its code, 2, in place
    // of the 6.
    emit page->Kernel->activated(0);
    EXPECT_EQ(CurrentProject->CascadeNeuronType, 2);
    EXPECT_TRUE(page->GrowthFoldsBox->isEnabled());
    EXPECT_FALSE(page->GrowthHoldoutBox->isEnabled());
    // The click switches growth validation off, which closes everything that depends on it,
    // pruning and the test steps included. The training steps do not depend on it and stay open.
    page->ValidateGrowth->click();
    for (QWidget* widget : std::vector<QWidget*>{page->GrowthValidation.Button(2), page->GrowthValidation.Button(3),
                                                 page->GrowthHoldoutBox, page->GrowthFoldsBox,
                                                 page->PruneToOptimal, page->TestStepsBox})
      EXPECT_FALSE(widget->isEnabled());
    EXPECT_TRUE(page->TrainStepsBox->isEnabled());
  }
  // A time series closes the validation group alone, as on the perceptron's page.
  CurrentProject->TimeSeriesMode = 1;
  CModelDialog sheet(Frame, CascadeIndex);
  auto* page = Open<CModelCascade>(sheet, CascadeIndex);
  EXPECT_FALSE(page->Validation->isEnabled());
  EXPECT_TRUE(page->Kernel->isEnabled());
}

TEST_F(NeuralPagesTest, CascadeAdvancedParameters)
{
  OpenIris(MODEL_CASCADE, CATEGORICAL_TARGET);
  {
    CCascadeParameters sheet("Advanced Cascade Correlation Parameters", Frame, 0);
    ASSERT_EQ(sheet.Page->Fields.size(), 6u);
    EXPECT_EQ(sheet.Page->Fields[2].Edit->text().trimmed().toStdString(), "100"); // candidate epsilon
    // OK on an untouched sheet must not mark the project, which the next check confirms.
    sheet.accept();
  }
  EXPECT_FALSE(Modified());
  {
    CCascadeParameters sheet("Advanced Cascade Correlation Parameters", Frame, 0);
    // Text that does not begin with a number is read as 0, so "x1" stores 0 and not 1. The
    // negative mu below is stored as typed.
    sheet.Page->Fields[3].Edit->setText("x1"); // output epsilon
    sheet.Page->Fields[4].Edit->setText("-3"); // candidate mu
    sheet.accept();
  }
  EXPECT_DOUBLE_EQ(CurrentProject->CascadeOutputEpsilon, 0);
  EXPECT_DOUBLE_EQ(CurrentProject->CascadeCandidateMu, -3);
  EXPECT_TRUE(Modified());
}

// ---- Save and reopen

TEST_F(NeuralPagesTest, EveryNetworkPageSettingSurvivesSaveAndReopen)
{
  OpenIris(MODEL_MLP, CATEGORICAL_TARGET);
  // One change on one page, with a test of the stored setting. The test takes the project as an
  // argument because it runs twice: after OK, and on the other project object that reopening
  // creates.
  struct Edit
  {
    int page;
    std::function<void(CModelPage*)> change;
    std::function<bool(ProjectClass*)> stored;
    const char* what;
  };
  // Each page has at least two changes, mixing typed boxes, which are stored by OK, with radio or
  // list clicks. The function entry adds row 0, bit value 4, to the 64 of a new project.
  const Edit edits[] = {
      {MlpIndex, [](CModelPage* p) { static_cast<CModelNeural*>(p)->SearchRowsBox->setText("50"); },
       [](ProjectClass* q) { return q->MlpSearchRowFraction == 0.5; }, "search rows"},
      {MlpIndex, [](CModelPage* p) { static_cast<CModelNeural*>(p)->MinutesBox->setText("2"); },
       [](ProjectClass* q) { return q->MlpMaxSeconds == 120; }, "minutes"},
      {MlpIndex, [](CModelPage* p) { static_cast<CModelNeural*>(p)->WeightFileBox->setText("w.csv"); },
       [](ProjectClass* q) { return std::string(q->MlpWeightFileName) == "w.csv"; }, "weight file"},
      {MlpIndex, [](CModelPage* p) { static_cast<CModelNeural*>(p)->TrainingMethod.Button(2)->click(); },
       [](ProjectClass* q) { return q->MlpTrainingMethod == 2; }, "training method"},
      {PnnIndex, [](CModelPage* p) { static_cast<CModelPNN*>(p)->MaxSigmaBox->setText("7.5"); },
       [](ProjectClass* q) { return q->PnnMaxSigma == 7.5; }, "maximum sigma"},
      {PnnIndex, [](CModelPage* p) { static_cast<CModelPNN*>(p)->SigmaType.Button(4)->click(); },
       [](ProjectClass* q) { return q->PnnSigmaType == 4; }, "sigma type"},
      {RbfIndex, [](CModelPage* p) { static_cast<CModelRBF*>(p)->MinLambdaBox->setText("0.25"); },
       [](ProjectClass* q) { return q->RbfMinLambda == 0.25; }, "minimum lambda"},
      {RbfIndex, [](CModelPage* p) { static_cast<CModelRBF*>(p)->Priors->Choices.Button(3)->click(); },
       [](ProjectClass* q) { return q->RbfPriors == 3; }, "priors"},
      {GmdhIndex, [](CModelPage* p) { static_cast<CModelGMDH*>(p)->Functions->ClickCell(0, 0); },
       [](ProjectClass* q) { return q->GmdhFunctionMask == (64 | 4); }, "functions"},
      {GmdhIndex, [](CModelPage* p) { static_cast<CModelGMDH*>(p)->Connections.Button(2)->click(); },
       [](ProjectClass* q) { return q->GmdhLayerConnections == 2; }, "connections"},
      {CascadeIndex, [](CModelPage* p) { static_cast<CModelCascade*>(p)->WeightRangeBox->setText("2.5"); },
       [](ProjectClass* q) { return q->CascadeWeightRange == 2.5; }, "weight range"},
      {CascadeIndex, [](CModelPage* p) { static_cast<CModelCascade*>(p)->GrowthValidation.Button(3)->click(); },
       [](ProjectClass* q) { return q->CascadeGrowthValidation == 3; }, "growth validation"},
  };
  for (const Edit& edit : edits)
  {
    // The project gets the type of the page before the sheet is built. On a page of another type
    // the controls are disabled, and Qt ignores click() on a disabled button.
    CurrentProject->ModelType = edit.page == MlpIndex ? MODEL_MLP
                                : edit.page == PnnIndex ? MODEL_PNN_GRNN
                                : edit.page == RbfIndex ? MODEL_RBF
                                : edit.page == GmdhIndex ? MODEL_GMDH
                                                         : MODEL_CASCADE;
    CModelDialog sheet(Frame, edit.page);
    edit.change(sheet.Page(edit.page));
    sheet.accept();
    EXPECT_TRUE(edit.stored(CurrentProject)) << edit.what;
  }
  std::string saved = folder.Path("saved.kvx");
  SaveProject(saved);
  ASSERT_NE(OpenProject(saved), nullptr);
  // The edits were made one after the other in one project, so this also shows that no later page
  // overwrote an earlier one's setting.
  for (const Edit& edit : edits)
    EXPECT_TRUE(edit.stored(CurrentProject)) << edit.what << " after reopening";
  // And the pages show them as they were typed.
  CurrentProject->ModelType = MODEL_MLP;
  // The perceptron's type was set again because the last edit left the cascade type. The page
  // turns 0.5 back into 50 percent and 120 seconds into 2 minutes.
  CModelDialog sheet(Frame, MlpIndex);
  auto* page = Open<CModelNeural>(sheet, MlpIndex);
  EXPECT_EQ(page->SearchRowsBox->text().trimmed().toStdString(), "50");
  EXPECT_EQ(page->MinutesBox->text().trimmed().toStdString(), "2");
}

TEST_F(NeuralPagesTest, TheModelTypeComboOfAPageSwitchesItsControls)
{
  OpenIris(MODEL_PNN_GRNN, CATEGORICAL_TARGET);
  CModelDialog sheet(Frame, PnnIndex);
  auto* page = Open<CModelPNN>(sheet, PnnIndex);
  QComboBox* combo = page->ModelTypeList;
  // Choosing the type that is already set must not mark the project.
  emit combo->activated(combo->currentIndex()); // the current type again
  EXPECT_FALSE(Modified());
  // Entries are found by the type code they carry as data, so the order of the list does not
  // matter.
  int rbf = combo->findData(MODEL_RBF);
  ASSERT_GE(rbf, 0);
  combo->setCurrentIndex(rbf);
  // The new type is stored at once. The page stays in view with its controls disabled, and the
  // same combo leads back below.
  emit combo->activated(rbf);
  EXPECT_EQ(CurrentProject->ModelType, MODEL_RBF);
  EXPECT_TRUE(Modified());
  EXPECT_FALSE(page->Validation->isEnabled());
  EXPECT_FALSE(page->RemoveNeurons->isEnabled());
  EXPECT_FALSE(page->Advanced->isEnabled());
  int pnn = combo->findData(MODEL_PNN_GRNN);
  combo->setCurrentIndex(pnn);
  emit combo->activated(pnn);
  EXPECT_TRUE(page->RemoveNeurons->isEnabled());
  EXPECT_TRUE(page->Advanced->isEnabled());
}

TEST_F(NeuralPagesTest, EveryNetworkPageFollowsTimeSeriesAndForeignTypeRules)
{
  // The two functions give a validation group and a control outside it, so one loop can test pages
  // that share no common members for them.
  struct Case
  {
    int index;
    int type;
    std::function<CValidationRadios*(CModelPage*)> validation;
    std::function<QWidget*(CModelPage*)> other; // a control outside the validation group
  };
  const Case cases[] = {
      {MlpIndex, MODEL_MLP, [](CModelPage* p) { return static_cast<CModelNeural*>(p)->Validation; },
       [](CModelPage* p) { return static_cast<CModelNeural*>(p)->TriesBox; }},
      {PnnIndex, MODEL_PNN_GRNN, [](CModelPage* p) { return static_cast<CModelPNN*>(p)->Validation; },
       [](CModelPage* p) { return static_cast<CModelPNN*>(p)->MinSigmaBox; }},
      {RbfIndex, MODEL_RBF, [](CModelPage* p) { return static_cast<CModelRBF*>(p)->Validation; },
       [](CModelPage* p) { return static_cast<CModelRBF*>(p)->PopulationBox; }},
      {GmdhIndex, MODEL_GMDH, [](CModelPage* p) { return static_cast<CModelGMDH*>(p)->Validation; },
       [](CModelPage* p) { return static_cast<CModelGMDH*>(p)->MaxLayersBox; }},
      {CascadeIndex, MODEL_CASCADE, [](CModelPage* p) { return static_cast<CModelCascade*>(p)->Validation; },
       [](CModelPage* p) { return static_cast<CModelCascade*>(p)->CandidatesBox; }},
  };
  OpenIris(MODEL_MLP, CONTINUOUS_TARGET);
  for (const Case& c : cases)
  {
    // A setting of the project with the expected state of both controls. There are three: the
    // page's own type, the same with a time series, which closes the validation group, and a
    // foreign type, which closes both.
    struct State
    {
      int type;
      bool timeSeries;
      bool validation;
      bool other;
    };
    // The foreign type has to differ from the page's own, so the perceptron's page uses RBF and
    // the others use the perceptron.
    const int foreign = c.type == MODEL_MLP ? MODEL_RBF : MODEL_MLP;
    for (const State& s : {State{c.type, false, true, true}, State{c.type, true, false, true},
                           State{foreign, false, false, false}})
    {
      CurrentProject->ModelType = s.type;
      CurrentProject->TimeSeriesMode = s.timeSeries;
      CModelDialog sheet(Frame, c.index);
      CModelPage* page = sheet.Page(c.index);
      EXPECT_EQ(c.validation(page)->Methods.Button(1)->isEnabled(), s.validation)
          << c.index << " type " << s.type << " series " << s.timeSeries;
      EXPECT_EQ(c.other(page)->isEnabled(), s.other) << c.index << " type " << s.type;
      // The combo stays open in every state; otherwise a user could not switch the type back from
      // a foreign page.
      EXPECT_TRUE(static_cast<CModelTypePage*>(page)->ModelTypeList->isEnabled());
    }
  }
  CurrentProject->TimeSeriesMode = 0;
}

TEST_F(NeuralPagesTest, VisitingAPageNeverRoundsAValueToItsShownForm)
{
  // The values have more digits than the boxes show. If leaving a page read its text back,
  // 1.23456e-5 would turn into 1.235e-5.
  OpenIris(MODEL_RBF, CATEGORICAL_TARGET, [](ProjectClass& p) {
    p.MlpConvergenceTolerance = 1.23456e-5; // shown as 1.235e-05
    p.MlpCgTolerance = 2.34567e-7;
    p.RbfAbsoluteTolerance = 3.45678e-6;
    p.RbfMaxRadius = 300;
    // Set to the value the page would choose for a categorical target, so that showing the
    // perceptron's page does not change and mark the project.
    p.MlpOutputActivation = 2; // settled already
  });
  {
    // Assigned directly, so the type change does not mark the project and the check of Modified()
    // below speaks for the pages alone.
    CurrentProject->ModelType = MODEL_MLP;
    CModelDialog sheet(Frame, MlpIndex);
    EXPECT_EQ(Open<CModelNeural>(sheet, MlpIndex)->ToleranceBox->text().toStdString(), "1.235e-05");
    sheet.accept();
  }
  {
    // The advanced sheet has a tolerance of its own, MlpCgTolerance, so it is opened and accepted
    // untouched as well.
    CNeuralProperties sheet("Advanced Neural Network Properties", Frame, 1);
    sheet.accept();
  }
  {
    CurrentProject->ModelType = MODEL_RBF;
    CModelDialog sheet(Frame, RbfIndex);
    sheet.accept();
  }
  EXPECT_DOUBLE_EQ(CurrentProject->MlpConvergenceTolerance, 1.23456e-5);
  EXPECT_DOUBLE_EQ(CurrentProject->MlpCgTolerance, 2.34567e-7);
  EXPECT_DOUBLE_EQ(CurrentProject->RbfAbsoluteTolerance, 3.45678e-6);
  EXPECT_FALSE(Modified());
  // An untouched maximum is still raised to a new minimum above it.
  CModelDialog sheet(Frame, RbfIndex);
  // The box of the maximum is not edited and still stands for 300. Keeping untouched values must
  // not let the range invert, so 300 is raised to 350.
  Open<CModelRBF>(sheet, RbfIndex)->MinRadiusBox->setText("350");
  sheet.accept();
  EXPECT_DOUBLE_EQ(CurrentProject->RbfMaxRadius, 350);
}

// Networks and GEP models, whose runs no outside tool repeats: a run set up
// on the type's page (and the perceptron's advanced sheet) gives the report
// of the same settings stored by name and run as a command file.
TEST_F(NeuralPagesTest, RunsSetOnTheNetworkAndGepPagesEqualTheSameSettingsByName)
{
  // Set works the controls and Named lists the same settings by name with the values they must
  // come to. The two have to be kept in step, or the reports will differ.
  struct Case
  {
    const char* What;
    int Index;
    int Type;
    std::function<void(CModelPage*)> Set; // after the type is chosen on the page
    std::vector<std::pair<const char*, double>> Named;
  };
  const Case cases[] = {
      {"perceptron", MlpIndex, MODEL_MLP,
       [](CModelPage* p) {
         auto* page = static_cast<CModelNeural*>(p);
         page->Validation->Methods.Button(1)->click();
         // The click switches the search for layer 1 off, which makes the box for its neuron
         // count, used next, the one that applies. In the named list this is MlpOptimizeLayer1 =
         // 0.
         page->OptimizeLayer1->click();
         page->Layer1Box->setText("3");
         page->TriesBox->setText("1");
         page->MaxIterationsBox->setText("200");
         // Population and generations are not on the page itself, so they are set in the sheet
         // behind its button. This also covers settings that reach the run from two windows.
         EXPECT_TRUE(WithModalDialog<CNeuralProperties>(
             [page]() { page->Advanced->click(); },
             [](CNeuralProperties* advanced) {
               advanced->DiffEv->Fields[0].Edit->setText("20"); // "Initial population size:"
               advanced->DiffEv->Fields[2].Edit->setText("3");  // "Max. generations:"
             }));
       },
       {{"MlpValidationMethod", 1}, {"MlpOptimizeLayer1", 0}, {"MlpLayer1Neurons", 3},
        {"MlpConvergenceTries", 1}, {"MlpMaxIterations", 200}, {"DePopulation", 20},
        {"DeMaxGenerations", 3}}},
      {"GMDH", GmdhIndex, MODEL_GMDH,
       [](CModelPage* p) {
         auto* page = static_cast<CModelGMDH*>(p);
         page->Validation->Methods.Button(1)->click();
         page->MaxLayersBox->setText("3");
       },
       {{"GmdhValidationMethod", 1}, {"GmdhMaxLayers", 3}}},
      {"RBF", RbfIndex, MODEL_RBF,
       [](CModelPage* p) {
         auto* page = static_cast<CModelRBF*>(p);
         page->Validation->Methods.Button(1)->click();
         page->MaxNeuronsBox->setText("5");
         page->PopulationBox->setText("20");
         page->GenerationsBox->setText("3");
       },
       {{"RbfValidationMethod", 1}, {"RbfMaxNeurons", 5}, {"RbfPopulationSize", 20},
        {"RbfMaxGenerations", 3}}},
      {"cascade", CascadeIndex, MODEL_CASCADE,
       [](CModelPage* p) {
         auto* page = static_cast<CModelCascade*>(p);
         page->Validation->Methods.Button(1)->click();
         page->MaxNeuronsBox->setText("3");
         // The click switches growth validation off, matching CascadeValidateGrowth = 0 in the
         // named list.
         page->ValidateGrowth->click();
       },
       {{"CascadeValidationMethod", 1}, {"CascadeMaxNeurons", 3}, {"CascadeValidateGrowth", 0}}},
      {"GEP", GepIndex, MODEL_GEP,
       [](CModelPage* p) {
         // The GEP page is a container, and its general settings sit on a nested page. The
         // validation method is in the named list although this function does not click it.
         CModelGepGeneral* page = static_cast<CModelGepProperties*>(p)->General;
         page->PopulationBox->setText("20");
         page->GenerationsBox->setText("30");
         page->SimplifyGenerationsBox->setText("10");
       },
       {{"GepValidationMethod", 1}, {"GepPopulationSize", 20}, {"GepMaxGenerations", 30},
        {"GepSimplifyGenerations", 10}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.What);
    // Opened anew for each case, so no settings of an earlier model type carry over.
    ASSERT_NE(OpenProject(MakeIrisProject(folder)), nullptr);
    {
      CModelDialog sheet(Frame, c.Index);
      CModelPage* page = sheet.Page(c.Index);
      // The network pages are type pages themselves. The GEP container is not, so the cast gives
      // null and the combo is taken from its nested general page.
      auto* typed = dynamic_cast<CModelTypePage*>(page);
      if (!typed)
        typed = static_cast<CModelGepProperties*>(page)->General;
      // The type comes first: until it is chosen the page belongs to a foreign type, its controls
      // are disabled and the clicks in Set would be ignored.
      ChooseModelType(typed->ModelTypeList, c.Type);
      c.Set(page);
      sheet.accept();
    }
    EXPECT_EQ(CurrentProject->ModelType, c.Type);
    Frame->OnRunAnalysis();
    // Both reports go through ComparableReport before they are compared, so they are treated
    // alike.
    std::string pages = ComparableReport(DesktopReport(Frame));
    std::vector<std::pair<const char*, double>> named = c.Named;
    // The model type is put at the front of the named settings, since the lists in the table leave
    // it out.
    named.insert(named.begin(), {"ModelType", c.Type});
    std::string byName = ComparableReport(TemplateRunReport(folder, named));
    // A model was built and reported.
    EXPECT_NE(pages.find("============  Misclassification Tables  ============"), std::string::npos)
        << pages;
    // The heading looked for above keeps two equal reports of failed runs from passing. Both texts
    // are printed in full on a mismatch, because the reports are long and the place where they
    // part is what one needs to see.
    EXPECT_TRUE(pages == byName) << pages << "\n----\n" << byName;
  }
}
