// The pages of the statistical, clustering and SVM model types: what typed
// text stores (and whether the project is marked modified), the enable
// rules by model type, target kind and time-series mode, the settling of
// settings that do not fit the target, and each field surviving save and
// reopen as the page showed it.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <cstring>
#include <functional>

#include "PagesTestSupport.h"
#include "deploy/InstallModelTypes.h"
#include "pages/CorrelationPage.h"
#include "pages/DiscriminantPage.h"
#include "pages/KMeansPage.h"
#include "pages/LatentClassPages.h"
#include "pages/LinearRegressionPage.h"
#include "pages/LogisticPage.h"
#include "pages/ModelDialog.h"
#include "pages/ModelOptionGroups.h"
#include "pages/PageFields.h"
#include "pages/SvmPage.h"
#include "project/ModelSettings.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// The slots of the model dialog, handed by OnPage to both the constructor and Page().
const int SvmIndex = 8;
const int LdaIndex = 15;
const int KMeansIndex = 16;
const int LinearIndex = 17;
const int LogisticIndex = 18;
const int PcaIndex = 19;
// Not a slot of the sheet: the latent-class page is made on its own.
const int LcaPage = -1;

// Reads a setting by its name through its row in the settings table, so the cases below can name a
// field as text. Whole-number settings come back as double too.
double Stored(const char* setting) { return GetSettingNumber(CurrentProject, SettingOf(setting)); }

struct StatPagesTest : PageTest
{
  ShellFolder folder;
  void SetUp() override
  {
    PageTest::SetUp();
    // The model types are installed before the project is opened, since the tests go on to give it
    // types from all these groups.
    InstallAllModelTypes();
    ASSERT_NE(OpenProject(MakeIrisProject(folder)), nullptr);
  }
  VarClass* Var(const char* name) { return CurrentProject->FindVariableByName(name); }
  // Makes the variable the target (null: no target); species stays a
  // categorical predictor otherwise.
  void SetTarget(const char* name)
  {
    ProjectClass* project = CurrentProject;
    // All roles are reset first, so the old target becomes a predictor and at most one variable
    // holds the target role.
    for (VarClass* v = project->Variables; v; v = v->Next)
      v->Role = ROLE_PREDICTOR;
    VarClass* target = name ? Var(name) : nullptr;
    if (target)
      target->Role = ROLE_TARGET;
    project->TargetVariable = target;
    // The flag, the pointer and the roles describe the same target and have to change together.
    // With no target the flag is false.
    project->TargetIsCategorical = target && target->IsCategorical;
    // Categories prepared for the previous target no longer fit, so they are marked as not ready.
    project->CategoriesReady = false;
  }
};

// Runs `act` on the page of the slot (or on a latent-class page of its own)
// between its activation and its deactivation by OK.
void OnPage(CMainFrame* frame, int index, const std::function<void(CModelPage*)>& act)
{
  // The latent-class page has no slot, so its activation and deactivation are called by hand in
  // the order the sheet would use. The page is destroyed on return, so `act` must not keep
  // pointers into it.
  if (index == LcaPage)
  {
    CModelLCA page;
    page.OnSetActive();
    act(&page);
    page.OnKillActive();
    return;
  }
  CModelDialog sheet(frame, index);
  // A failed ASSERT inside `act` returns from the lambda only. The sheet is still accepted and the
  // caller goes on with its own checks.
  act(sheet.Page(index));
  sheet.accept();
}

// The page's validation group (the groups carry no meta-object of their own).
CValidationGroup* ValidationOf(CModelPage* page)
{
  // All group boxes are fetched and then filtered with dynamic_cast, because findChildren can tell
  // classes apart only by their meta-object. The result is null for a page with no such group.
  for (QGroupBox* group : page->findChildren<QGroupBox*>())
    if (auto* validation = dynamic_cast<CValidationGroup*>(group))
      return validation;
  return nullptr;
}

// The check is not fatal, because googletest's ASSERT macros work only in functions returning
// void. After a wrong cast the failure is recorded and null is returned, which the callers then
// dereference.
template <typename Page> Page* As(CModelPage* page)
{
  auto* typed = dynamic_cast<Page*>(page);
  EXPECT_NE(typed, nullptr);
  return typed;
}

// One edit box of a page.
typedef std::function<QLineEdit*(CModelPage*)> BoxOf;
// Returns a getter and not the box itself, as the page does not exist yet when the case table is
// built. The enum value is captured by copy because the getter outlives this call.
BoxOf SvmBox(CModelSVM::Box box)
{
  return [box](CModelPage* p) { return As<CModelSVM>(p)->Boxes[box]; };
}
BoxOf PcaBox(CModelPCA::NumberBox box)
{
  return [box](CModelPage* p) { return As<CModelPCA>(p)->Boxes[box]; };
}
} // namespace

TEST_F(StatPagesTest, TypedTextIsClampedAndStoredOnlyWhenItDiffers)
{
  struct Typed
  {
    // Called on the page that is open for the case, since each case makes its pages anew.
    BoxOf box;
    const char* text;
  };
  struct Case
  {
    const char* what;
    int page;
    // The texts are entered in this order before the page is left, so a low and a high bound are
    // judged together.
    std::vector<Typed> typed;
    const char* setting;
    // The value expected in the project's own unit: a confidence typed as 40 is compared as a
    // fraction.
    double stored;
    // False where the settled value equals the one already stored, even if the typed text was out
    // of range.
    bool modified;
  };
  const BoxOf linearConfidence = [](CModelPage* p) { return As<CModelLinear>(p)->ConfidenceBox; };
  const BoxOf linearFolds = [](CModelPage* p) { return As<CModelLinear>(p)->Validation->FoldsBox; };
  const BoxOf logisticTolerance = [](CModelPage* p) { return As<CModelLogistic>(p)->ToleranceBox; };
  const BoxOf logisticIterations = [](CModelPage* p) { return As<CModelLogistic>(p)->IterationsBox; };
  const BoxOf logisticConfidence = [](CModelPage* p) { return As<CModelLogistic>(p)->ConfidenceBox; };
  const BoxOf ldaPercent = [](CModelPage* p) { return As<CModelLDA>(p)->Validation->PercentBox; };
  const BoxOf ldaFolds = [](CModelPage* p) { return As<CModelLDA>(p)->Validation->FoldsBox; };
  const BoxOf kmeansMin = [](CModelPage* p) { return As<CModelKMeans>(p)->MinBox; };
  const BoxOf kmeansMax = [](CModelPage* p) { return As<CModelKMeans>(p)->MaxBox; };
  const BoxOf kmeansHoldout = [](CModelPage* p) { return As<CModelKMeans>(p)->HoldoutBox; };
  const BoxOf kmeansRows = [](CModelPage* p) { return As<CModelKMeans>(p)->SearchRowsBox; };
  const BoxOf lcaCount = [](CModelPage* p) { return As<CModelLCA>(p)->Primary->ClassCountBox; };
  const BoxOf lcaPercent = [](CModelPage* p) { return As<CModelLCA>(p)->Primary->Validation->PercentBox; };
  const BoxOf lcaFolds = [](CModelPage* p) { return As<CModelLCA>(p)->Primary->Validation->FoldsBox; };
  // A bound usually wins over the typed number: 40 percent confidence is 0.4 and is raised to 0.5.
  // But 100 percent falls to 0.99, although 99.99 is accepted as 0.9999. A high bound below its
  // low one is lifted to it, as with P 1 and 0.5 giving 1, while the K-Means maximum has to exceed
  // the minimum, so 5 and 5 give 6. Zero grid passes become 1, which was already stored, so the
  // project stays unmarked.
  const Case cases[] = {
      {"linear 40 %", LinearIndex, {{linearConfidence, "40"}}, "LinearConfidenceLevel", 0.5, true},
      {"linear 99.99 %", LinearIndex, {{linearConfidence, "99.99"}}, "LinearConfidenceLevel", 0.9999, true},
      {"linear 100 %", LinearIndex, {{linearConfidence, "100"}}, "LinearConfidenceLevel", 0.99, true},
      {"linear 95 % again", LinearIndex, {{linearConfidence, "95"}}, "LinearConfidenceLevel", 0.95, false},
      {"linear letters as folds", LinearIndex, {{linearFolds, "ten"}}, "LinearCvFolds", 2, true},
      {"logistic tolerance 0", LogisticIndex, {{logisticTolerance, "0"}}, "LogisticTolerance", 1e-12, true},
      {"logistic 1 iteration", LogisticIndex, {{logisticIterations, "1"}}, "LogisticMaxIterations", 2, true},
      {"logistic 100 %", LogisticIndex, {{logisticConfidence, "100"}}, "LogisticConfidenceLevel", 0.99, true},
      {"logistic 10 %", LogisticIndex, {{logisticConfidence, "10"}}, "LogisticConfidenceLevel", 0.5, true},
      {"logistic shown tolerance", LogisticIndex, {{logisticTolerance, "1.00E-04"}}, "LogisticTolerance", 0.0001, false},
      {"LDA percent 0", LdaIndex, {{ldaPercent, "0"}}, "LdaValidationPercent", 1, true},
      {"LDA 1 fold", LdaIndex, {{ldaFolds, "1"}}, "LdaCvFolds", 2, true},
      {"SVM P high below low", SvmIndex,
       {{SvmBox(CModelSVM::BOX_P_LOW), "1"}, {SvmBox(CModelSVM::BOX_P_HIGH), "0.5"}}, "SvmSearchPHigh", 1, true},
      {"SVM nu high 0.95", SvmIndex, {{SvmBox(CModelSVM::BOX_NU_HIGH), "0.95"}}, "SvmSearchNuHigh", 0.9, true},
      {"SVM search rows 0", SvmIndex, {{SvmBox(CModelSVM::BOX_SEARCH_ROWS), "0"}}, "SvmSearchRowFraction", 0.01, true},
      {"SVM grid intervals 2", SvmIndex, {{SvmBox(CModelSVM::BOX_GRID_INTERVALS), "2"}}, "SvmGridIntervals", 3, true},
      {"SVM grid passes 0", SvmIndex, {{SvmBox(CModelSVM::BOX_GRID_PASSES), "0"}}, "SvmGridPasses", 1, false},
      {"SVM 1 search fold", SvmIndex, {{SvmBox(CModelSVM::BOX_SEARCH_FOLDS), "1"}}, "SvmSearchCvFolds", 2, true},
      {"SVM C high below low", SvmIndex,
       {{SvmBox(CModelSVM::BOX_C_LOW), "20"}, {SvmBox(CModelSVM::BOX_C_HIGH), "0.5"}}, "SvmSearchCHigh", 20, true},
      {"SVM gamma high below low", SvmIndex,
       {{SvmBox(CModelSVM::BOX_GAMMA_LOW), "3"}, {SvmBox(CModelSVM::BOX_GAMMA_HIGH), "2"}}, "SvmSearchGammaHigh", 3, true},
      {"SVM coef0 high below low", SvmIndex,
       {{SvmBox(CModelSVM::BOX_COEF0_LOW), "7"}, {SvmBox(CModelSVM::BOX_COEF0_HIGH), "-1"}}, "SvmSearchCoef0High", 7, true},
      {"SVM nu range above 0.9", SvmIndex,
       {{SvmBox(CModelSVM::BOX_NU_LOW), "0.95"}, {SvmBox(CModelSVM::BOX_NU_HIGH), "0.95"}}, "SvmSearchNuHigh", 0.9, true},
      {"SVM nu low above 0.9", SvmIndex, {{SvmBox(CModelSVM::BOX_NU_LOW), "0.95"}}, "SvmSearchNuLow", 0.9, true},
      {"SVM C as shown", SvmIndex, {{SvmBox(CModelSVM::BOX_C), "1.00000"}}, "SvmC", 1, false},
      {"SVM nu 2", SvmIndex, {{SvmBox(CModelSVM::BOX_NU), "2"}}, "SvmNu", 1, true},
      {"SVM percent 95", SvmIndex, {{[](CModelPage* p) { return As<CModelSVM>(p)->Validation->PercentBox; }, "95"}},
       "SvmValidationPercent", 90, true},
      {"SVM cache 1 MB", SvmIndex, {{SvmBox(CModelSVM::BOX_CACHE_SIZE), "1"}}, "SvmCacheSizeMb", 5, true},
      {"K-Means max equal to min", KMeansIndex, {{kmeansMin, "5"}, {kmeansMax, "5"}}, "KMeansSearchMaxClusters", 6, true},
      {"K-Means min 0", KMeansIndex, {{kmeansMin, "0"}}, "KMeansSearchMinClusters", 1, true},
      {"K-Means hold-out 120", KMeansIndex, {{kmeansHoldout, "120"}}, "KMeansSearchHoldoutFraction", 0.95, true},
      {"K-Means rows 0", KMeansIndex, {{kmeansRows, "0"}}, "KMeansSearchRowFraction", 0.001, true},
      {"PCA variance 150", PcaIndex, {{PcaBox(CModelPCA::BOX_EXPLAINED_VARIANCE), "150"}}, "PcaExplainedVarianceFraction", 1, true},
      {"PCA variance 55", PcaIndex, {{PcaBox(CModelPCA::BOX_EXPLAINED_VARIANCE), "55"}}, "PcaExplainedVarianceFraction", 0.55, true},
      {"PCA threshold 2", PcaIndex, {{PcaBox(CModelPCA::BOX_FLAG_THRESHOLD), "2"}}, "PcaFlagThreshold", 1, true},
      {"PCA threshold -1", PcaIndex, {{PcaBox(CModelPCA::BOX_FLAG_THRESHOLD), "-1"}}, "PcaFlagThreshold", 0, true},
      {"PCA top 50", PcaIndex, {{PcaBox(CModelPCA::BOX_TOP_COUNT), "50"}}, "CorrTopCount", 50, true},
      {"PCA top 100 again", PcaIndex, {{PcaBox(CModelPCA::BOX_TOP_COUNT), "100"}}, "CorrTopCount", 100, false},
      {"LCA 0 classes", LcaPage, {{lcaCount, "0"}}, "LcaClassCount", 2, false},
      {"LCA -3 classes", LcaPage, {{lcaCount, "-3"}}, "LcaClassCount", 2, false},
      {"LCA 4 classes", LcaPage, {{lcaCount, "4"}}, "LcaClassCount", 4, true},
      {"LCA percent 100", LcaPage, {{lcaPercent, "100"}}, "LcaValidationPercent", 99, true},
      {"LCA percent 0", LcaPage, {{lcaPercent, "0"}}, "LcaValidationPercent", 0, true},
      {"LCA 1 fold", LcaPage, {{lcaFolds, "1"}}, "LcaCvFolds", 2, true},
  };
  for (const Case& c : cases)
  {
    // Each case starts from a fresh project of the page's defaults.
    ASSERT_NE(OpenProject(MakeIrisProject(folder)), nullptr);
    // Apart from the latent-class page, the pages are edited under the linear type, so several
    // belong to a foreign type and are disabled. setText still changes a disabled box, and OK must
    // store what it holds.
    CurrentProject->ModelType = c.page == LcaPage ? MODEL_LCA : MODEL_LINEAR;
    OnPage(Frame, c.page, [](CModelPage*) {}); // settles what the first showing settles
    // Cleared after the settling pass, so that the flag tells only of the typed text.
    ClearModified();
    OnPage(Frame, c.page, [&c](CModelPage* page) {
      for (const Typed& typed : c.typed)
        typed.box(page)->setText(QString::fromUtf8(typed.text));
    });
    // The comparison allows for rounding, because percents are turned into fractions on the way.
    EXPECT_DOUBLE_EQ(Stored(c.setting), c.stored) << c.what;
    EXPECT_EQ(Modified(), c.modified) << c.what;
    // Whatever limit the page applied, the result must also lie within the range in the setting's
    // table row.
    const SettingRow* row = SettingOf(c.setting);
    EXPECT_TRUE(Stored(c.setting) >= row->Low && Stored(c.setting) <= row->High) << c.what;
  }
}

TEST_F(StatPagesTest, NumbersAreShownInTheirPagesFormats)
{
  ProjectClass* project = CurrentProject;
  // The tolerance 0.0001 is shown in scientific form with two decimals, and the confidence 0.95 as
  // a percent.
  OnPage(Frame, LogisticIndex, [](CModelPage* p) {
    EXPECT_EQ(As<CModelLogistic>(p)->ToleranceBox->text().toStdString(), "1.00E-04");
    EXPECT_EQ(As<CModelLogistic>(p)->ConfidenceBox->text().toStdString(), "95");
  });
  // A new project's gamma of -1 becomes 1e-20 at the first showing.
  ClearModified();
  OnPage(Frame, SvmIndex, [](CModelPage* p) {
    CModelSVM* page = As<CModelSVM>(p);
    // Four formats meet on this page: five fixed decimals for gamma, a percent for the search
    // rows, a short general form for the pattern tolerance and six decimals for the stop
    // tolerance.
    EXPECT_EQ(page->Boxes[CModelSVM::BOX_GAMMA]->text().toStdString(), "0.00000");
    EXPECT_EQ(page->Boxes[CModelSVM::BOX_SEARCH_ROWS]->text().toStdString(), "100");
    EXPECT_EQ(page->Boxes[CModelSVM::BOX_PATTERN_TOLERANCE]->text().toStdString(), "1e-08");
    EXPECT_EQ(page->Boxes[CModelSVM::BOX_STOP_TOLERANCE]->text().toStdString(), "0.001000");
  });
  // The box showed 0.00000, so reading it back would have stored 0. The tiny value has to survive
  // the OK that closes the page.
  EXPECT_EQ(project->SvmGamma, 1e-20);
  EXPECT_TRUE(Modified());
  // A value the fixed format rounds to zero is kept when the page is only looked at.
  project->SvmGamma = 3e-6;
  OnPage(Frame, SvmIndex, [](CModelPage*) {});
  // At five decimals 3e-6 also prints as 0.00000, so only a box left unread keeps it. The
  // comparison is exact on purpose.
  EXPECT_EQ(project->SvmGamma, 3e-6);
  project->KMeansSearchRowFraction = 0.001;
  OnPage(Frame, KMeansIndex, [](CModelPage* p) {
    EXPECT_EQ(As<CModelKMeans>(p)->SearchRowsBox->text().toStdString(), "0.1");
    EXPECT_EQ(As<CModelKMeans>(p)->HoldoutBox->text().toStdString(), "20");
  });
  // Percents shown to 7 digits are not read back when untouched.
  project->KMeansSearchRowFraction = 0.123456789;
  // Both fractions have more digits than the boxes show. The first is 12.3456789 percent and
  // appears as 12.34568, which would come back as 0.1234568 if the untouched text were read.
  project->KMeansSearchHoldoutFraction = 0.2345678912;
  ClearModified();
  OnPage(Frame, KMeansIndex, [](CModelPage* p) {
    EXPECT_EQ(As<CModelKMeans>(p)->SearchRowsBox->text().toStdString(), "12.34568");
  });
  EXPECT_EQ(project->KMeansSearchRowFraction, 0.123456789);
  EXPECT_EQ(project->KMeansSearchHoldoutFraction, 0.2345678912);
  // Looking at the page and pressing OK must not mark the project either.
  EXPECT_FALSE(Modified());
}

TEST_F(StatPagesTest, ModelPagesEnableOnlyForTheirOwnTypeAndFollowTheTimeSeriesMode)
{
  ProjectClass* project = CurrentProject;
  struct Case
  {
    int page;
    int type;
    std::function<QWidget*(CModelPage*)> control; // a control of the page's own type
  };
  const Case cases[] = {
      {LinearIndex, MODEL_LINEAR, [](CModelPage* p) { return As<CModelLinear>(p)->IncludeConstant; }},
      {LogisticIndex, MODEL_LOGISTIC, [](CModelPage* p) { return As<CModelLogistic>(p)->Firth; }},
      {LdaIndex, MODEL_LDA, [](CModelPage* p) { return As<CModelLDA>(p)->PriorRadios[0]; }},
      {SvmIndex, MODEL_SVM, [](CModelPage* p) { return As<CModelSVM>(p)->KernelRadios[0]; }},
      {KMeansIndex, MODEL_KMEANS, [](CModelPage* p) { return As<CModelKMeans>(p)->SearchClusters; }},
      {PcaIndex, MODEL_CORRELATION, [](CModelPage* p) { return As<CModelPCA>(p)->PrintMatrix; }},
  };
  for (const Case& c : cases)
  {
    // Each page is shown under its own type and then under a foreign one. The cast gives both list
    // elements the type int, as a braced list in a range-for needs a single element type.
    for (int type : {c.type, static_cast<int>(MODEL_SINGLE_TREE)})
    {
      project->ModelType = type;
      OnPage(Frame, c.page, [&](CModelPage* page) {
        EXPECT_EQ(c.control(page)->isEnabled(), type == c.type) << page->Caption();
        // findChild returns the first combo box it meets on the page. It has to stay enabled under
        // a foreign type, because choosing the type in a page's combo is what enables that page,
        // as the last test here shows.
        auto* combo = page->findChild<QComboBox*>();
        EXPECT_TRUE(combo && combo->isEnabled()) << page->Caption();
        // The validation radios of a foreign type are disabled too.
        if (CValidationGroup* validation = ValidationOf(page))
        {
          EXPECT_EQ(validation->VFold->isEnabled(), type == c.type) << page->Caption();
        }
      });
    }
  }
  // A time series disables the validation of the linear and SVM pages only.
  project->TimeSeriesMode = 1;
  // The linear, logistic and SVM cases are picked by position, so a change in the order of the
  // table above has to be followed here.
  for (const Case& c : {cases[0], cases[1], cases[3]})
  {
    project->ModelType = c.type;
    OnPage(Frame, c.page, [&](CModelPage* page) {
      CValidationGroup* validation = ValidationOf(page);
      ASSERT_NE(validation, nullptr);
      // VFold stays available on the logistic page only, while the percent box is off on all
      // three.
      EXPECT_EQ(validation->VFold->isEnabled(), c.type == MODEL_LOGISTIC) << page->Caption();
      EXPECT_FALSE(validation->PercentBox->isEnabled());
    });
  }
  project->TimeSeriesMode = 0;
  // The variable radio needs a bound validation control variable.
  project->ModelType = MODEL_LDA;
  // Method 3 brings the percent box into use and leaves the folds box off. The control variable
  // radio stays disabled, as this project binds no such variable.
  project->LdaValidationMethod = 3;
  OnPage(Frame, LdaIndex, [](CModelPage* p) {
    CValidationGroup* validation = As<CModelLDA>(p)->Validation;
    EXPECT_FALSE(validation->ControlVariable->isEnabled());
    EXPECT_TRUE(validation->PercentBox->isEnabled());
    EXPECT_FALSE(validation->FoldsBox->isEnabled());
    // The click selects method 1, which is checked once the page has been closed.
    validation->NoValidation->click();
  });
  EXPECT_EQ(project->LdaValidationMethod, 1);
}

TEST_F(StatPagesTest, SvmTypeAndObjectiveSettleOnTheTarget)
{
  ProjectClass* project = CurrentProject;
  project->ModelType = MODEL_SVM;
  // Reads the list as it stands at the moment of the call, because the page fills it to suit the
  // target.
  auto objectives = [](CModelSVM* page) {
    std::vector<std::string> texts;
    for (int i = 0; i < page->ObjectiveList->count(); i++)
      texts.push_back(page->ObjectiveList->itemText(i).toStdString());
    return texts;
  };
  // Three categories: objective 4 becomes 2.
  project->SvmSearchObjective = 4;
  OnPage(Frame, SvmIndex, [&](CModelPage* p) {
    CModelSVM* page = As<CModelSVM>(p);
    // Species has three categories, so the two objectives meant for two-category targets are
    // missing from the list.
    EXPECT_EQ(objectives(page), (std::vector<std::string>{"Minimize total error", "Minimize weighted error"}));
    // The first two type radios are for categorical targets and the last two for continuous ones.
    // The stored SvmType counts from 1, so TypeRadios[2] corresponds to 3.
    EXPECT_TRUE(page->TypeRadios[0]->isEnabled());
    EXPECT_FALSE(page->TypeRadios[2]->isEnabled());
    EXPECT_TRUE(page->ProbabilityEstimates->isEnabled());
  });
  EXPECT_EQ(project->SvmSearchObjective, 2);

  // A continuous target: C-SVC becomes Epsilon-SVR, the objective total error.
  SetTarget("sepal_length");
  // From here the flag can be set only by the settling and the clicks below, not by the objective
  // settled above.
  ClearModified();
  OnPage(Frame, SvmIndex, [&](CModelPage* p) {
    CModelSVM* page = As<CModelSVM>(p);
    EXPECT_TRUE(page->TypeRadios[2]->isChecked());
    EXPECT_FALSE(page->TypeRadios[0]->isEnabled());
    EXPECT_FALSE(page->TypeRadios[1]->isEnabled());
    EXPECT_FALSE(page->ProbabilityEstimates->isEnabled());
    EXPECT_EQ(objectives(page), (std::vector<std::string>{"Minimize total error"}));
    // Epsilon-SVR: C and P apply, Nu does not; a search enables the ranges only.
    EXPECT_FALSE(page->Boxes[CModelSVM::BOX_C]->isEnabled());
    // A new project has both searches on, so the range boxes are live and the single values are
    // not.
    EXPECT_TRUE(page->Boxes[CModelSVM::BOX_C_LOW]->isEnabled());
    EXPECT_TRUE(page->Boxes[CModelSVM::BOX_P_HIGH]->isEnabled());
    EXPECT_FALSE(page->Boxes[CModelSVM::BOX_NU_LOW]->isEnabled());
    // Both clicks are needed: with the grid and the pattern search off, C becomes a plain value
    // again and its range and the search rows box go grey.
    page->GridSearch->click();
    page->PatternSearch->click();
    EXPECT_TRUE(page->Boxes[CModelSVM::BOX_C]->isEnabled());
    EXPECT_FALSE(page->Boxes[CModelSVM::BOX_C_LOW]->isEnabled());
    EXPECT_FALSE(page->Boxes[CModelSVM::BOX_SEARCH_ROWS]->isEnabled());
    // Gamma's current value waits for the default gamma to be cleared.
    EXPECT_FALSE(page->Boxes[CModelSVM::BOX_GAMMA]->isEnabled());
    // The click clears the default gamma. With the searches off, that was the last thing holding
    // back the gamma box.
    page->DefaultGamma->click();
    EXPECT_TRUE(page->Boxes[CModelSVM::BOX_GAMMA]->isEnabled());
    // Degree for the polynomial kernel, searching or not.
    EXPECT_FALSE(page->Boxes[CModelSVM::BOX_DEGREE]->isEnabled());
    // The kernel is also stored counting from 1, so the second radio gives the SvmKernel of 2
    // checked below.
    page->KernelRadios[1]->click();
    EXPECT_TRUE(page->Boxes[CModelSVM::BOX_DEGREE]->isEnabled());
    EXPECT_TRUE(page->Boxes[CModelSVM::BOX_COEF0]->isEnabled());
  });
  // The type was settled when the page was shown, without a click on a type radio.
  EXPECT_EQ(project->SvmType, 3);
  EXPECT_EQ(project->SvmSearchObjective, 1);
  EXPECT_EQ(project->SvmKernel, 2);
  EXPECT_TRUE(Modified());

  // No target: nothing is settled; what needs a categorical target is not
  // offered.
  SetTarget(nullptr);
  // Type 2 is one of the classification types whose radios are disabled below. Unlike with the
  // continuous target above, it has to come out unchanged.
  project->SvmType = 2;
  OnPage(Frame, SvmIndex, [&](CModelPage* p) {
    CModelSVM* page = As<CModelSVM>(p);
    EXPECT_FALSE(page->TypeRadios[0]->isEnabled());
    EXPECT_FALSE(page->TypeRadios[1]->isEnabled());
    EXPECT_TRUE(page->TypeRadios[2]->isEnabled());
    EXPECT_TRUE(page->TypeRadios[3]->isEnabled());
    EXPECT_FALSE(page->ProbabilityEstimates->isEnabled());
    EXPECT_EQ(objectives(page), (std::vector<std::string>{"Minimize total error"}));
  });
  EXPECT_EQ(project->SvmType, 2);
}

TEST_F(StatPagesTest, TwoCategoryTargetsOfferAucWhichTurnsOnProbabilities)
{
  // The data file is copied into the test's folder, and the new project takes the place of the
  // iris project opened in SetUp.
  std::string data = CopyExample(folder, "breast_cancer.csv");
  ASSERT_NE(OpenProject(MakeDataProject(folder, data, "diagnosis", true, MODEL_SVM, nullptr, "bc.kvx")), nullptr);
  ProjectClass* project = CurrentProject;
  // Switched off beforehand, so that the check below shows the AUC choice turning it on.
  project->SvmProbabilityEstimates = 0;
  OnPage(Frame, SvmIndex, [&](CModelPage* p) {
    CModelSVM* page = As<CModelSVM>(p);
    // A two-category target adds two objectives to those offered for three categories. The
    // assertion is fatal because entries 2 and 3 are read next.
    ASSERT_EQ(page->ObjectiveList->count(), 4);
    EXPECT_EQ(page->ObjectiveList->itemText(2).toStdString(), "Maximize Sensitivity & Specificity");
    EXPECT_EQ(page->ObjectiveList->itemText(3).toStdString(), "Maximize AUC");
    EXPECT_FALSE(page->WriteVectors->isEnabled()); // no model built
    ClearModified();
    page->ObjectiveList->setCurrentIndex(3);
    // setCurrentIndex alone does not emit activated, so the signal is sent by hand to run the
    // page's handler as a user's choice would.
    emit page->ObjectiveList->activated(3);
    EXPECT_TRUE(page->ProbabilityEstimates->isChecked());
    // The handler changes other controls, and the list must still show the chosen entry
    // afterwards.
    EXPECT_EQ(page->ObjectiveList->currentText().toStdString(), "Maximize AUC");
  });
  // The stored number is not the list position plus one: the entry at index 3 is stored as 3,
  // whereas index 0, the total error, is stored as 1.
  EXPECT_EQ(project->SvmSearchObjective, 3);
  EXPECT_EQ(project->SvmProbabilityEstimates, 1);
  EXPECT_TRUE(Modified());
}

TEST_F(StatPagesTest, DiscriminantPriorsMarkOnlyAChange)
{
  ProjectClass* project = CurrentProject;
  project->ModelType = MODEL_LDA;
  // No radio stands for method 5, so the page shows none as chosen and does not replace the value
  // by a default.
  project->LdaPriorMethod = 5;
  OnPage(Frame, LdaIndex, [&](CModelPage* p) {
    CModelLDA* page = As<CModelLDA>(p);
    for (QRadioButton* radio : page->PriorRadios)
      EXPECT_FALSE(radio->isChecked());
    page->PriorRadios[2]->click();
    // The radios are not in the order of the stored numbers: index 2 stores 4, and index 3 stores
    // 3, as the save and reopen test relies on. The value is stored at the click, before OK.
    EXPECT_EQ(project->LdaPriorMethod, 4);
    EXPECT_TRUE(Modified());
    ClearModified();
    // Cleared just above, the flag must stay clear through this second click and also through the
    // OK that follows.
    page->PriorRadios[2]->click(); // the chosen one again
    EXPECT_TRUE(page->PriorRadios[2]->isChecked());
  });
  EXPECT_EQ(project->LdaPriorMethod, 4);
  EXPECT_FALSE(Modified());
}

TEST_F(StatPagesTest, KMeansSearchSwitchesBetweenTheFixedCountAndTheSearchBoxes)
{
  ProjectClass* project = CurrentProject;
  project->ModelType = MODEL_KMEANS;
  // As with the priors, a value without a radio leaves the whole group unchecked.
  project->KMeansSearchValidation = 5;
  // Sets the answer the file dialog will give when Browse is clicked further down. The name has no
  // extension.
  SetChosenFile(folder.Path("CENTERS"));
  OnPage(Frame, KMeansIndex, [&](CModelPage* p) {
    CModelKMeans* page = As<CModelKMeans>(p);
    for (QRadioButton* radio : page->SearchValidationRadios)
      EXPECT_FALSE(radio->isChecked());
    // A new project searches for the cluster count, so the fixed count is off and the search boxes
    // are on until the click below reverses this.
    EXPECT_FALSE(page->ClusterCountBox->isEnabled());
    EXPECT_TRUE(page->MinBox->isEnabled());
    page->SearchClusters->click();
    EXPECT_TRUE(page->ClusterCountBox->isEnabled());
    EXPECT_EQ(page->ClusterCountBox->text().toStdString(), "10");
    // The element type is spelled out because the list mixes line edits and a radio button, which
    // share only a base class.
    for (QWidget* box : std::initializer_list<QWidget*>{page->MinBox, page->MaxBox, page->StepBox,
                                                       page->SearchRowsBox, page->SearchValidationRadios[0]})
      EXPECT_FALSE(box->isEnabled());
    // The file box depends on WriteCenters alone, not on the search.
    EXPECT_FALSE(page->CenterFileBox->isEnabled());
    page->WriteCenters->click();
    EXPECT_TRUE(page->CenterFileBox->isEnabled());
    page->Browse->click();
    // Browse adds an extension in the case of the name, so CENTERS gets .CSV. The lower-case name
    // typed next gets .csv when it is stored on OK.
    EXPECT_EQ(page->CenterFileBox->text().toStdString(), folder.Path("CENTERS.CSV"));
    page->CenterFileBox->setText(QString::fromStdString(folder.Path("centres")));
  });
  EXPECT_EQ(project->KMeansSearchClusters, 0);
  EXPECT_STREQ(project->KMeansCenterFileName, folder.Path("centres.csv").c_str());
}

TEST_F(StatPagesTest, TheFactorPageListsOneEntryPerCorrelationColumn)
{
  ProjectClass* project = CurrentProject;
  project->ModelType = MODEL_CORRELATION;
  // The stored name and category differ in case from the data, to show that the page still finds
  // the matching entry.
  strcpy(project->CorrOneVariableName, "SPECIES");
  strcpy(project->CorrOneVariableCategory, "Virginica");
  auto texts = [](CModelPCA* page) {
    std::vector<std::string> all;
    for (int i = 0; i < page->VariableList->count(); i++)
      all.push_back(page->VariableList->item(i)->text().toStdString());
    return all;
  };
  OnPage(Frame, PcaIndex, [&](CModelPage* p) {
    CModelPCA* page = As<CModelPCA>(p);
    // Each numeric variable gives one entry and species one for each of its three categories,
    // which makes seven. Rows count from 0, so species{virginica} is row 6.
    EXPECT_EQ(texts(page), (std::vector<std::string>{"sepal_length", "sepal_width", "petal_length",
                                                     "petal_width", "species{setosa}",
                                                     "species{versicolor}", "species{virginica}"}));
    EXPECT_EQ(page->VariableList->currentRow(), 6);
    // The stored choice takes the listed spelling.
    EXPECT_STREQ(project->CorrOneVariableName, "species");
    EXPECT_STREQ(project->CorrOneVariableCategory, "virginica");
    // The click turns the splitting by category off, and species shrinks to a single entry: four
    // numeric variables and one categorical make five.
    page->Decompose->click();
    EXPECT_EQ(page->VariableList->count(), 5);
    EXPECT_EQ(page->VariableList->item(4)->text().toStdString(), "species");
    // One-variable mode disables the whole factor group.
    EXPECT_TRUE(page->PerformAnalysis->isEnabled());
    EXPECT_FALSE(page->VariableList->isEnabled());
    // The variable list and the factor group exclude each other. The mode is switched on here and
    // off again below, so that the factor controls can be tested while enabled.
    page->OneVariableMode->click();
    EXPECT_FALSE(page->PerformAnalysis->isEnabled());
    EXPECT_FALSE(page->ExtractionMethod->isEnabled());
    EXPECT_TRUE(page->VariableList->isEnabled());
    EXPECT_FALSE(page->LimitTop->isEnabled());
    page->OneVariableMode->click();
    // Principal components: no communalities, no iterations.
    EXPECT_TRUE(page->Communalities->isEnabled());
    page->ExtractionMethod->setCurrentIndex(1);
    // Sent by hand, since changing the index in code does not emit activated. The enable rules for
    // the extraction method follow from this signal.
    emit page->ExtractionMethod->activated(1);
    EXPECT_FALSE(page->Communalities->isEnabled());
    EXPECT_FALSE(page->Boxes[CModelPCA::BOX_MAX_ITERATIONS]->isEnabled());
    page->FileBoxes[CModelPCA::FILE_FACTOR_MATRIX]->setText("FACTORS");
  });
  EXPECT_EQ(project->PcaExtractionMethod, 1);
  // With the splitting off the chosen entry is species as a whole, so the category stored earlier
  // is emptied.
  EXPECT_STREQ(project->CorrOneVariableCategory, "");
  // The upper-case name receives an upper-case extension when the page stores it.
  EXPECT_STREQ(project->PcaFactorFileName, "FACTORS.CSV");
  // A project holding maximum likelihood keeps it; the combo shows its first entry.
  project->PcaExtractionMethod = 3;
  OnPage(Frame, PcaIndex, [](CModelPage* p) {
    // The combo has no entry for method 3, so its index says nothing about the stored value.
    // Storing the index on OK would turn 3 into something else, which the last check rules out.
    EXPECT_EQ(As<CModelPCA>(p)->ExtractionMethod->currentIndex(), 0);
    EXPECT_TRUE(As<CModelPCA>(p)->Communalities->isEnabled());
  });
  EXPECT_EQ(project->PcaExtractionMethod, 3);
}

TEST_F(StatPagesTest, LatentClassPagesSettleTheModeAndStorePartitions)
{
  ProjectClass* project = CurrentProject;
  project->ModelType = MODEL_LCA;
  {
    // OnPage is not used here, because the test is about a page that is destroyed without
    // OnKillActive having been called.
    CModelLCA page;
    page.OnSetActive();
    CModelLcaPrimary* primary = page.Primary;
    // With a categorical target the class count follows the target, so the count box is off. The
    // click on FixedClasses exchanges that box for the validation radios.
    EXPECT_TRUE(primary->MatchTarget->isChecked());
    EXPECT_TRUE(primary->Validation->VFold->isEnabled());
    EXPECT_FALSE(primary->ClassCountBox->isEnabled());
    primary->FixedClasses->click();
    EXPECT_FALSE(primary->Validation->VFold->isEnabled());
    EXPECT_TRUE(primary->ClassCountBox->isEnabled());
    page.NestedSheet->setCurrentIndex(1);
    // The grid is fetched after the switch to the partitions page and checked before use. Its four
    // rows are the predictors, with sepal_width in row 1 and petal_length in row 2.
    QTableWidget* grid = page.Partitions->Grid;
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->rowCount(), 4);
    // A negative partition is stored as 0, while the 2 in the next row is kept as typed.
    grid->item(1, 1)->setText("-3");
    grid->item(2, 1)->setText("2");
    // Cleared after the edits, so the mark found after the block must come from storing the grid
    // when the page is destroyed.
    ClearModified();
    // Destroyed with the sheet, by OK or Cancel alike: what it shows is kept.
  }
  EXPECT_EQ(project->LcaClassCountMode, 2);
  EXPECT_EQ(Var("sepal_width")->LcaPartition, 0);
  EXPECT_EQ(Var("petal_length")->LcaPartition, 2);
  EXPECT_TRUE(Modified());
  {
    CModelLCA page;
    page.OnSetActive();
    page.NestedSheet->setCurrentIndex(1);
    ClearModified();
    // Here the partitions page is left by switching back to the first one, so the zeroed grid has
    // to be stored on that path as well.
    page.Partitions->ZeroButton->click();
    page.NestedSheet->setCurrentIndex(0);
  }
  EXPECT_EQ(Var("petal_length")->LcaPartition, 0);
  EXPECT_TRUE(Modified());

  // A continuous target: the mode becomes a fixed count, matching is off.
  SetTarget("sepal_length");
  // Mode 1 matches the classes to the target's categories, which a continuous target does not
  // have.
  project->LcaClassCountMode = 1;
  ClearModified();
  CModelLCA page;
  // The mode is settled by the activation itself. The page is still open when the checks run, so
  // they do not depend on OK.
  page.OnSetActive();
  EXPECT_EQ(project->LcaClassCountMode, 2);
  EXPECT_FALSE(page.Primary->MatchTarget->isEnabled());
  EXPECT_FALSE(page.Primary->Validation->NoValidation->isEnabled());
  EXPECT_TRUE(Modified());
}

TEST_F(StatPagesTest, EveryEditedFieldSurvivesSaveAndReopen)
{
  struct Edit
  {
    int page;
    // Makes one edit on the open page, as typed text or a click.
    std::function<void(CModelPage*)> change;
    // Takes the project as an argument because it runs twice: on the edited project after OK, and
    // on the one that replaces it after reopening.
    std::function<bool(ProjectClass*)> stored;
    const char* what;
  };
  // The edits pile up in a single project. The final check after reopening therefore also shows
  // that a later page did not undo what an earlier one stored.
  const Edit edits[] = {
      {LinearIndex, [](CModelPage* p) { As<CModelLinear>(p)->ConfidenceBox->setText("90"); },
       [](ProjectClass* q) { return q->LinearConfidenceLevel == 0.9; }, "linear confidence"},
      {LinearIndex, [](CModelPage* p) { As<CModelLinear>(p)->Missing->Radios[2]->click(); },
       [](ProjectClass* q) { return q->LinearMissingValues == 2; }, "linear missing values"},
      {LogisticIndex, [](CModelPage* p) { As<CModelLogistic>(p)->LikelihoodRatioTests->click(); },
       [](ProjectClass* q) { return q->LogisticLikelihoodRatioTests == 1; }, "likelihood ratio tests"},
      {LogisticIndex, [](CModelPage* p) { As<CModelLogistic>(p)->ToleranceBox->setText("2.5E-07"); },
       [](ProjectClass* q) { return q->LogisticTolerance == 2.5e-7; }, "logistic tolerance"},
      {LdaIndex, [](CModelPage* p) { As<CModelLDA>(p)->PriorRadios[3]->click(); },
       [](ProjectClass* q) { return q->LdaPriorMethod == 3; }, "LDA priors"},
      {LdaIndex, [](CModelPage* p) { As<CModelLDA>(p)->Validation->FoldsBox->setText("7"); },
       [](ProjectClass* q) { return q->LdaCvFolds == 7; }, "LDA folds"},
      {SvmIndex, [](CModelPage* p) { As<CModelSVM>(p)->KernelRadios[3]->click(); },
       [](ProjectClass* q) { return q->SvmKernel == 4; }, "SVM kernel"},
      {SvmIndex, [](CModelPage* p) { As<CModelSVM>(p)->Boxes[CModelSVM::BOX_GAMMA_HIGH]->setText("80"); },
       [](ProjectClass* q) { return q->SvmSearchGammaHigh == 80; }, "SVM gamma range"},
      {SvmIndex, [](CModelPage* p) { As<CModelSVM>(p)->Shrinking->setChecked(false); },
       [](ProjectClass* q) { return q->SvmShrinking == 0; }, "SVM shrinking"},
      {SvmIndex, [](CModelPage* p) { As<CModelSVM>(p)->Boxes[CModelSVM::BOX_PATTERN_INTERVALS]->setText("12.5"); },
       [](ProjectClass* q) { return q->SvmPatternIntervals == 12.5; }, "SVM pattern intervals"},
      {KMeansIndex, [](CModelPage* p) { As<CModelKMeans>(p)->SearchValidationRadios[2]->click(); },
       [](ProjectClass* q) { return q->KMeansSearchValidation == 6; }, "K-Means search validation"},
      {KMeansIndex, [](CModelPage* p) { As<CModelKMeans>(p)->HoldoutBox->setText("30"); },
       [](ProjectClass* q) { return q->KMeansSearchHoldoutFraction == 0.3; }, "K-Means hold-out"},
      {PcaIndex, [](CModelPage* p) { As<CModelPCA>(p)->Surrogates->click(); },
       [](ProjectClass* q) { return q->PcaSurrogates == 2; }, "PCA surrogates"},
      {PcaIndex, [](CModelPage* p) { As<CModelPCA>(p)->Boxes[CModelPCA::BOX_MIN_EIGENVALUE]->setText("0.25"); },
       [](ProjectClass* q) { return q->PcaMinEigenvalue == 0.25; }, "PCA eigenvalue"},
      {PcaIndex, [](CModelPage* p) { As<CModelPCA>(p)->Boxes[CModelPCA::BOX_TOP_COUNT]->setText("12"); },
       [](ProjectClass* q) { return q->CorrTopCount == 12; }, "PCA top count"},
      {LcaPage, [](CModelPage* p) { As<CModelLCA>(p)->Primary->Missing->Radios[0]->click(); },
       [](ProjectClass* q) { return q->LcaMissingValues == 0; }, "LCA missing values"},
      {LcaPage, [](CModelPage* p) { As<CModelLCA>(p)->Primary->Validation->PercentBox->setText("35"); },
       [](ProjectClass* q) { return q->LcaValidationPercent == 35; }, "LCA percent"},
  };
  for (const Edit& edit : edits)
  {
    // Pairs each page with its model type. The type has to be set before the edit because
    // QAbstractButton::click does nothing on a disabled button, and a page's controls are disabled
    // under a foreign type.
    const int types[][2] = {{LinearIndex, MODEL_LINEAR}, {LogisticIndex, MODEL_LOGISTIC}, {LdaIndex, MODEL_LDA},
                            {SvmIndex, MODEL_SVM}, {KMeansIndex, MODEL_KMEANS},
                            {PcaIndex, MODEL_CORRELATION}, {LcaPage, MODEL_LCA}};
    for (const auto& type : types)
      if (type[0] == edit.page)
        CurrentProject->ModelType = type[1];
    OnPage(Frame, edit.page, edit.change);
    // Checked before saving too, so a field the page failed to store can be told from one lost in
    // the file.
    EXPECT_TRUE(edit.stored(CurrentProject)) << edit.what;
  }
  EXPECT_TRUE(Modified());
  std::string saved = folder.Path("saved.kvx");
  SaveProject(saved);
  // Opening the saved file replaces CurrentProject, so the values checked below come from the file
  // and not from the edited object.
  ASSERT_NE(OpenProject(saved), nullptr);
  for (const Edit& edit : edits)
    EXPECT_TRUE(edit.stored(CurrentProject)) << edit.what << " after reopening";
}

TEST_F(StatPagesTest, ChoosingThePagesTypeInItsComboEnablesThePage)
{
  ProjectClass* project = CurrentProject;
  OnPage(Frame, LinearIndex, [&](CModelPage* p) {
    CModelLinear* page = As<CModelLinear>(p);
    // The project is opened with another model type, so the page starts disabled.
    EXPECT_FALSE(page->IncludeConstant->isEnabled());
    // The entry is found by the type held as its data, not by its text or position. findData
    // returns -1 when there is none, which the assertion catches before the index is used.
    const int linear = page->ModelTypeList->findData(static_cast<int>(MODEL_LINEAR));
    ASSERT_GE(linear, 0);
    page->ModelTypeList->setCurrentIndex(linear);
    // The new type takes effect while the page is open: the project's type, the enabled controls
    // and the modified flag all change before OK.
    emit page->ModelTypeList->activated(linear);
    EXPECT_EQ(project->ModelType, MODEL_LINEAR);
    EXPECT_TRUE(page->IncludeConstant->isEnabled());
    EXPECT_TRUE(Modified());
    ClearModified();
    emit page->ModelTypeList->activated(linear); // the same type again
    EXPECT_FALSE(Modified());
    // Clicking the constant's box marks the project without changing what is enabled.
    page->IncludeConstant->click();
    // The flag was cleared after the type was chosen, so this mark belongs to the click on the box
    // alone.
    EXPECT_TRUE(Modified());
    EXPECT_TRUE(page->ConfidenceBox->isEnabled());
  });
  // The constant is included by default, so a single click switches it off, and the value holds
  // after OK.
  EXPECT_EQ(project->LinearIncludeConstant, 0);
}
