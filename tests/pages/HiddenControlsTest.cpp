// Controls the pages keep but never show: the way the scoring function gets
// its variables on the Translate page, how K-Means classifies rows, and the
// profile likelihood intervals of logistic regression. Each stays hidden
// through every refresh, shows the project's setting, stores a click as
// the page's other controls do, and its setting follows Apply and Cancel.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "PagesTestSupport.h"
#include "deploy/InstallModelTypes.h"
#include "app/shell/SysPref.h"
#include "pages/EncryptionPage.h"
#include "pages/KMeansPage.h"
#include "pages/LogisticPage.h"
#include "pages/MiscDesignPage.h"
#include "pages/ModelDialog.h"
#include "pages/ModelWizard.h"
#include "pages/PageFields.h"
#include "pages/TranslationPage.h"
#include "project/ModelSettings.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"

namespace
{
const int HiddenKMeansIndex = 16;
const int HiddenLogisticIndex = 18;
const int HiddenTranslateIndex = 28;

double HiddenSettingValue(const char* setting)
{
  return GetSettingNumber(CurrentProject, SettingOf(setting));
}

struct HiddenControlsTest : PageTest
{
  ShellFolder folder;
  void SetUp() override
  {
    PageTest::SetUp();
    InstallAllModelTypes();
    ASSERT_NE(OpenProject(MakeIrisProject(folder)), nullptr);
  }
};

// One hidden control: the page it is on, the setting, the value held
// before the sheet opens and the value a click on the control stores.
struct HiddenCase
{
  const char* Name;
  int Page;
  int ModelType;      // the type the page edits, so its controls are enabled
  const char* Setting;
  double Held;
  double Clicked;
  bool Disabled;      // kept disabled as well as hidden
  std::function<QWidget*(CModelPage*)> Hidden;            // what stays hidden
  std::function<QAbstractButton*(CModelPage*)> Showing;   // checked for Held
  std::function<QAbstractButton*(CModelPage*)> Control;   // its click stores Clicked
  std::function<QAbstractButton*(CModelPage*)> Visible;   // a shown control that refreshes
};

template <typename P> P* PageAs(CModelPage* page) { return dynamic_cast<P*>(page); }

const HiddenCase HiddenCases[] = {
    {"passing variables", HiddenTranslateIndex, MODEL_SINGLE_TREE, "TranslationPassArguments", 1, 0,
     true, [](CModelPage* p) -> QWidget* { return PageAs<CModelTranslate>(p)->PassGroup; },
     [](CModelPage* p) -> QAbstractButton* { return PageAs<CModelTranslate>(p)->PassRadios[0]; },
     [](CModelPage* p) -> QAbstractButton* { return PageAs<CModelTranslate>(p)->PassRadios[1]; },
     [](CModelPage* p) -> QAbstractButton* { return PageAs<CModelTranslate>(p)->LanguageRadios[2]; }},
    {"Gaussian classification", HiddenKMeansIndex, MODEL_KMEANS, "KMeansGaussianClassify", 1, 0,
     false, [](CModelPage* p) -> QWidget* { return PageAs<CModelKMeans>(p)->ClassifyGroup; },
     [](CModelPage* p) -> QAbstractButton* { return PageAs<CModelKMeans>(p)->GaussianRbf; },
     [](CModelPage* p) -> QAbstractButton* { return PageAs<CModelKMeans>(p)->ClosestCluster; },
     [](CModelPage* p) -> QAbstractButton* { return PageAs<CModelKMeans>(p)->Standardize; }},
    {"sigma type", HiddenKMeansIndex, MODEL_KMEANS, "KMeansSigmaType", 3, 1, false,
     [](CModelPage* p) -> QWidget* { return PageAs<CModelKMeans>(p)->SigmaRadios[0]; },
     [](CModelPage* p) -> QAbstractButton* { return PageAs<CModelKMeans>(p)->SigmaRadios[2]; },
     [](CModelPage* p) -> QAbstractButton* { return PageAs<CModelKMeans>(p)->SigmaRadios[0]; },
     [](CModelPage* p) -> QAbstractButton* { return PageAs<CModelKMeans>(p)->ComputeImportance; }},
    {"centre weights", HiddenKMeansIndex, MODEL_KMEANS, "KMeansOptimizeWeights", 1, 0, false,
     [](CModelPage* p) -> QWidget* { return PageAs<CModelKMeans>(p)->OptimizeWeights; },
     [](CModelPage* p) -> QAbstractButton* { return PageAs<CModelKMeans>(p)->OptimizeWeights; },
     [](CModelPage* p) -> QAbstractButton* { return PageAs<CModelKMeans>(p)->OptimizeWeights; },
     [](CModelPage* p) -> QAbstractButton* { return PageAs<CModelKMeans>(p)->SearchClusters; }},
    {"profile intervals", HiddenLogisticIndex, MODEL_LOGISTIC, "LogisticProfileIntervals", 1, 0,
     false, [](CModelPage* p) -> QWidget* { return PageAs<CModelLogistic>(p)->ProfileIntervals; },
     [](CModelPage* p) -> QAbstractButton* { return PageAs<CModelLogistic>(p)->ProfileIntervals; },
     [](CModelPage* p) -> QAbstractButton* { return PageAs<CModelLogistic>(p)->ProfileIntervals; },
     [](CModelPage* p) -> QAbstractButton* { return PageAs<CModelLogistic>(p)->ComputeImportance; }},
};

// The click of a hidden control, as its handler receives it: a radio
// button becomes checked, a check box changes its state.
void ClickHidden(QAbstractButton* control)
{
  control->setChecked(qobject_cast<QRadioButton*>(control) ? true : !control->isChecked());
  emit control->clicked(control->isChecked());
}

void ExpectHidden(const HiddenCase& c, CModelPage* page)
{
  QWidget* hidden = c.Hidden(page);
  EXPECT_TRUE(hidden->isHidden());
  EXPECT_FALSE(hidden->isVisible());
  if (c.Disabled)
  {
    EXPECT_FALSE(hidden->isEnabled());
  }
}
} // namespace

TEST_F(HiddenControlsTest, HiddenControlsCarryTheirSettingThroughApplyAndCancel)
{
  for (const HiddenCase& c : HiddenCases)
  {
    SCOPED_TRACE(c.Name);
    CurrentProject->ModelType = c.ModelType;
    StoreSettingNumber(CurrentProject, SettingOf(c.Setting), c.Held);
    {
      // Cancel puts back the value held when the sheet opened.
      CModelDialog sheet(Frame, c.Page);
      sheet.show();
      ProcessPendingEvents();
      CModelPage* page = sheet.Page(c.Page);
      ExpectHidden(c, page);
      EXPECT_TRUE(c.Showing(page)->isChecked());
      c.Visible(page)->click(); // a refresh of the page
      ExpectHidden(c, page);
      ClearModified();
      ClickHidden(c.Control(page));
      EXPECT_EQ(HiddenSettingValue(c.Setting), c.Clicked);
      EXPECT_TRUE(Modified());
      ExpectHidden(c, page);
      sheet.reject();
    }
    EXPECT_EQ(HiddenSettingValue(c.Setting), c.Held);
    {
      // What Apply stored stays through a later Cancel.
      CModelDialog sheet(Frame, c.Page);
      sheet.show();
      ProcessPendingEvents();
      CModelPage* page = sheet.Page(c.Page);
      ClickHidden(c.Control(page));
      ASSERT_TRUE(sheet.OnApply());
      ExpectHidden(c, page);
      EXPECT_FALSE(c.Showing(page)->isChecked());
      sheet.reject();
    }
    EXPECT_EQ(HiddenSettingValue(c.Setting), c.Clicked);
  }
}

// The logistic page's group holds the hidden box with its text; the
// LogitBoost page class holds only its place-holder text.
TEST_F(HiddenControlsTest, HiddenTextsAndTheLogitBoostPlaceHolder)
{
  CModelDialog sheet(Frame, HiddenLogisticIndex);
  auto* logistic = PageAs<CModelLogistic>(sheet.Page(HiddenLogisticIndex));
  EXPECT_EQ(logistic->ProfileIntervals->text().toStdString(),
            "Compute profile likelihood confidence intervals");
  CModelDialog translate(Frame, HiddenTranslateIndex);
  auto* page = PageAs<CModelTranslate>(translate.Page(HiddenTranslateIndex));
  EXPECT_EQ(page->PassGroup->title().toStdString(), "How to pass variables to scoring function");
  EXPECT_EQ(page->PassRadios[0]->text().toStdString(), "Pass variables as function arguments");
  EXPECT_EQ(page->PassRadios[1]->text().toStdString(), "Use global variables");
  CModelDialog kmeans(Frame, HiddenKMeansIndex);
  auto* clusters = PageAs<CModelKMeans>(kmeans.Page(HiddenKMeansIndex));
  EXPECT_EQ(clusters->ClassifyGroup->title().toStdString(), "How to classify");
  const char* radios[5] = {"Closest cluster (fast)", "Gaussian RBF (slow but accurate)",
                           "Single sigma", "Sigma for each variable",
                           "Sigma for each variable and class"};
  QAbstractButton* buttons[5] = {clusters->ClosestCluster, clusters->GaussianRbf,
                                 clusters->SigmaRadios[0], clusters->SigmaRadios[1],
                                 clusters->SigmaRadios[2]};
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(buttons[i]->text().toStdString(), radios[i]);
  EXPECT_EQ(clusters->OptimizeWeights->text().toStdString(), "Optimize center weights");

  CModelLogitBoost boost;
  EXPECT_STREQ(boost.Caption(), "LogitBoost");
  boost.OnSetActive();
  std::vector<std::string> texts;
  for (QLabel* label : boost.findChildren<QLabel*>())
    texts.push_back(label->text().toStdString());
  EXPECT_EQ(texts, std::vector<std::string>{"TODO: layout property page"});
}

// The sheet holds the function tree, latent class, LogitBoost and
// encryption pages without a tab for any of them.
TEST_F(HiddenControlsTest, TheSheetHoldsFourPagesItNeverPlaces)
{
  CModelDialog sheet(Frame, 0);
  const char* const captions[] = {"Function tree", "Latent Class Analysis", "LogitBoost",
                                  "Encryption"};
  ASSERT_EQ(CModelDialog::UnplacedPageCount, 4);
  EXPECT_EQ(sheet.UnplacedPage(4), nullptr);
  for (int i = 0; i < CModelDialog::UnplacedPageCount; i++)
  {
    CModelPage* page = sheet.UnplacedPage(i);
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->Caption(), captions[i]);
    EXPECT_TRUE(page->isHidden());
    EXPECT_FALSE(page->IsInitialised());
    for (int t = 0; t < sheet.Tabs()->count(); t++)
      EXPECT_NE(sheet.Tabs()->tabText(t).toStdString(), captions[i]);
  }
  EXPECT_NE(dynamic_cast<CModelEncrypt*>(sheet.UnplacedPage(3)), nullptr);
}

// The combined design page the wizard holds but never adds: it shows the
// settings of the Design, Decision Tree and Missing data pages and stores
// through the same settings.
TEST_F(HiddenControlsTest, TheCombinedDesignPageMirrorsTheTreeSettings)
{
  CurrentProject->SplitCriterion = 3;        // Entropy
  CurrentProject->TreeValidationMethod = 3;  // random percent
  CurrentProject->TreePruneMethod = 4;
  CurrentProject->TreeMinRowsInNode = 7;
  CurrentProject->ClusterCategoryThreshold = 12;
  CurrentProject->UseSurrogateSplitters = 1;
  CModelWizard wizard(Frame);
  // Held with the labels, initial split, priors and costs pages; none of
  // them is a step of the wizard, and none is shown.
  const char* const held[] = {"Design", "Class labels", "Initial split", "Category weights",
                              "Misclassification"};
  EXPECT_EQ(wizard.HeldPage(0), wizard.DesignPage());
  for (int h = 0; h < CModelWizard::HeldPageCount; h++)
  {
    ASSERT_NE(wizard.HeldPage(h), nullptr);
    EXPECT_STREQ(wizard.HeldPage(h)->Caption(), held[h]);
    EXPECT_TRUE(wizard.HeldPage(h)->isHidden());
    for (int i = 0; i < 3; i++)
      EXPECT_NE(wizard.PageAt(i), wizard.HeldPage(h));
  }
  EXPECT_EQ(wizard.pageIds().size(), 3);
  CModelMisc* page = wizard.DesignPage();
  ASSERT_NE(page, nullptr);
  EXPECT_STREQ(page->Caption(), "Design");
  page->OnSetActive();
  EXPECT_TRUE(page->Criteria.Button(3)->isChecked());
  EXPECT_TRUE(page->Validation.Button(3)->isChecked());
  EXPECT_TRUE(page->Pruning.Button(4)->isChecked());
  EXPECT_TRUE(page->UseSurrogates->isChecked());
  EXPECT_EQ(page->Numbers[0].Edit->text().toStdString(), "7");
  EXPECT_EQ(page->Numbers[6].Edit->text().toStdString(), "12");
  EXPECT_TRUE(page->Numbers[4].Edit->isEnabled());   // the percent of the chosen method
  EXPECT_FALSE(page->Numbers[3].Edit->isEnabled());  // no V-fold count
  EXPECT_FALSE(page->Numbers[5].Edit->isEnabled());  // no S.E. allowance

  page->Criteria.Button(1)->click();  // Variance (regression)
  page->UseSurrogates->click();
  page->Numbers[6].Edit->setText("45");  // clamped to the Design page's 30
  page->Numbers[0].Edit->setText("0");   // at least 1
  EXPECT_TRUE(page->OnKillActive());
  EXPECT_EQ(CurrentProject->SplitCriterion, 1);
  EXPECT_EQ(CurrentProject->UseSurrogateSplitters, 0);
  EXPECT_EQ(CurrentProject->ClusterCategoryThreshold, 30);
  EXPECT_EQ(CurrentProject->TreeMinRowsInNode, 1);
}

// The encryption page the sheet holds without placing: the password box and
// its label follow the check box; checking it with an empty box fills in the
// program's default password; leaving the page stores the box.
TEST_F(HiddenControlsTest, TheEncryptionPageFollowsItsCheckBox)
{
  struct DefaultPasswordGuard
  {
    ~DefaultPasswordGuard() { DefaultEncryptionPassword[0] = 0; }
  } restore;
  snprintf(DefaultEncryptionPassword, sizeof DefaultEncryptionPassword, "%s", "Default Word");
  CurrentProject->EncryptProjectFile = 0;
  snprintf(CurrentProject->EncryptionPassword, sizeof CurrentProject->EncryptionPassword, "%s", "");
  CModelEncrypt page;
  EXPECT_STREQ(page.Caption(), "Encryption");
  page.OnSetActive();
  EXPECT_EQ(page.EncryptBox->text().toStdString(), "Encrypt the KAVEX project file");
  EXPECT_EQ(page.PasswordLabel->text().toStdString(), "Encryption password:");
  EXPECT_FALSE(page.EncryptBox->isChecked());
  EXPECT_FALSE(page.PasswordBox->isEnabled());
  EXPECT_FALSE(page.PasswordLabel->isEnabled());

  ClearModified();
  page.EncryptBox->click();
  EXPECT_EQ(CurrentProject->EncryptProjectFile, 1);
  EXPECT_TRUE(Modified());
  EXPECT_TRUE(page.PasswordBox->isEnabled());
  EXPECT_TRUE(page.PasswordLabel->isEnabled());
  EXPECT_EQ(page.PasswordBox->text().toStdString(), "Default Word");
  EXPECT_TRUE(page.OnKillActive());
  EXPECT_STREQ(CurrentProject->EncryptionPassword, "Default Word");

  // A password typed is kept when the box is checked again; 99 characters
  // at most are taken.
  page.EncryptBox->click();
  EXPECT_EQ(CurrentProject->EncryptProjectFile, 0);
  EXPECT_FALSE(page.PasswordBox->isEnabled());
  page.PasswordBox->setText(QString(150, QLatin1Char('p')));
  page.EncryptBox->click();
  EXPECT_EQ(page.PasswordBox->text().size(), 99);
  EXPECT_TRUE(page.OnKillActive());
  EXPECT_EQ(std::string(CurrentProject->EncryptionPassword), std::string(99, 'p'));
}
