// The "Model" sheet: start page, Cancel rules, typed numbers clamped to the
// page's bounds and the settings' ranges, and the model-type combo.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTest>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

#include "PagesTestSupport.h"
#include "pages/CheckList.h"
#include "pages/DesignPage.h"
#include "pages/ModelDialog.h"
#include "pages/ModelWizard.h"
#include "pages/PageFields.h"
#include "pages/SeedsPage.h"
#include "deploy/InstallModelTypes.h"
#include "project/ModelSettings.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"
#include "xfm/runtime/XfmRecordProgram.h"

namespace
{
const int DesignIndex = 0;
const int SeedsIndex = 29;

// Every setting of the table and the variables' roles and page settings,
// as text, to compare a project before and after a sheet.
std::string SettingsText(ProjectClass* project)
{
  std::string text;
  char number[64];
  for (int i = 0; i < ModelSettingsCount; i++)
  {
    const SettingRow* row = &ModelSettingsTable[i];
    const char* value = GetSettingText(project, row);
    if (!value)
    {
      snprintf(number, sizeof(number), "%.17g", GetSettingNumber(project, row));
      value = number;
    }
    text += std::string(row->Name) + "=" + value + "\n";
  }
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    snprintf(number, sizeof(number), " %d %d %d %d %d %g %d\n", v->Role, v->IsCategorical,
             v->IsCharacter, v->ForcedInitialSplit, v->PreferredSplitter, v->VariableWeight,
             v->ScoreOutput);
    text += v->Name + std::string(number);
  }
  text += project->TargetVariable ? project->TargetVariable->Name : "(no target)";
  return text;
}

// The model pages with the model type whose settings they edit.
const std::pair<int, int> PageTypes[] = {
    {5, MODEL_SINGLE_TREE}, {6, MODEL_TREEBOOST}, {7, MODEL_FOREST},   {8, MODEL_SVM},
    {9, MODEL_GEP},         {10, MODEL_MLP},      {11, MODEL_PNN_GRNN}, {12, MODEL_RBF},
    {13, MODEL_GMDH},       {14, MODEL_CASCADE},  {15, MODEL_LDA},     {16, MODEL_KMEANS},
    {17, MODEL_LINEAR},     {18, MODEL_LOGISTIC}, {19, MODEL_CORRELATION}};

struct SheetTest : PageTest
{
  void SetUp() override
  {
    PageTest::SetUp();
    ASSERT_NE(OpenProject(MakeIrisProject(folder)), nullptr);
  }
  ShellFolder folder;
};
} // namespace

TEST_F(SheetTest, OpensAtTheGivenPage)
{
  for (int index : {0, 29, 20})
  {
    CModelDialog sheet(Frame, index);
    EXPECT_EQ(sheet.Tabs()->currentIndex(), index);
    EXPECT_EQ(sheet.Tabs()->tabText(index).toStdString(), ModelPageCaption(index));
  }
  EXPECT_STREQ(ModelPageCaption(0), "Design");
  EXPECT_STREQ(ModelPageCaption(29), "Misc.");
  CModelDialog sheet(Frame, 0);
  EXPECT_EQ(sheet.Tabs()->count(), ModelPageCount);
}

TEST_F(SheetTest, CancelDropsWhatWasTypedSinceTheSheetOpened)
{
  ProjectClass* project = CurrentProject;
  {
    CModelDialog sheet(Frame, SeedsIndex);
    auto* seeds = dynamic_cast<CModelExtra*>(sheet.Page(SeedsIndex));
    ASSERT_NE(seeds, nullptr);
    EXPECT_EQ(seeds->SeedBoxes[0]->text().toStdString(), "43");
    seeds->SeedBoxes[0]->setText(QStringLiteral("77"));
    sheet.reject();
  }
  EXPECT_EQ(project->SeedModelBuild, 43);
  EXPECT_FALSE(Modified());
  {
    CModelDialog sheet(Frame, SeedsIndex);
    auto* seeds = dynamic_cast<CModelExtra*>(sheet.Page(SeedsIndex));
    seeds->SeedBoxes[0]->setText(QStringLiteral("-77"));
    ASSERT_TRUE(sheet.SelectPage(DesignIndex)); // leaving the page stores the seed
    EXPECT_EQ(project->SeedModelBuild, -77);
    sheet.reject();
  }
  EXPECT_EQ(project->SeedModelBuild, 43); // Cancel takes it back
  EXPECT_FALSE(Modified());
  {
    CModelDialog sheet(Frame, SeedsIndex);
    auto* seeds = dynamic_cast<CModelExtra*>(sheet.Page(SeedsIndex));
    seeds->SeedBoxes[0]->setText(QStringLiteral("-77"));
    ASSERT_TRUE(sheet.OnApply());
    seeds->SeedBoxes[0]->setText(QStringLiteral("5"));
    ASSERT_TRUE(sheet.SelectPage(DesignIndex));
    sheet.reject();
  }
  EXPECT_EQ(project->SeedModelBuild, -77); // a negative seed is stored as typed, and applied
  EXPECT_TRUE(Modified());
}

// Every radio button and check box of every page, clicked and then
// cancelled, leaves the project's settings and its modified mark as they
// were; each model page is tried with its own model type, so its controls
// are usable.
TEST_F(SheetTest, CancelTakesBackEveryRadioAndCheckBoxOfEveryPage)
{
  ProjectClass* project = CurrentProject;
  for (int index = 0; index < ModelPageCount; index++)
  {
    SCOPED_TRACE(ModelPageCaption(index));
    for (const auto& own : PageTypes)
      if (own.first == index)
        project->ModelType = own.second;
    ClearModified();
    const std::string before = SettingsText(project);
    CModelDialog sheet(Frame, index);
    int clicked = 0;
    for (QAbstractButton* button : sheet.Page(index)->findChildren<QAbstractButton*>())
    {
      if (!button->isCheckable() || !button->isEnabled())
        continue;
      // A button's click may change which others are usable.
      if (button->isChecked() && qobject_cast<QRadioButton*>(button))
        continue;
      button->click();
      clicked++;
    }
    ProcessPendingEvents();
    const bool changed = SettingsText(project) != before;
    sheet.reject();
    EXPECT_EQ(SettingsText(project), before) << clicked << " buttons, changed " << changed;
    EXPECT_FALSE(Modified());
  }
}

// Choices cancelled on the pages never reach the next run: the tree
// page's "No validation" and the XFM page's switch.
TEST_F(SheetTest, CancelledChoicesDoNotReachTheRun)
{
  InstallAllModelTypes();
  InstallXfmRecordProgram();
  ProjectClass* project = CurrentProject;
  const int xfmIndex = 26;
  {
    // A program that makes the predictor PETAL_AREA, enabled and applied.
    CModelDialog sheet(Frame, xfmIndex);
    ASSERT_TRUE(sheet.SelectPage(xfmIndex));
    for (QCheckBox* box : sheet.Page(xfmIndex)->findChildren<QCheckBox*>())
      box->click();
    ASSERT_EQ(project->XfmProgramEnabled, 1);
    for (QPlainTextEdit* editor : sheet.Page(xfmIndex)->findChildren<QPlainTextEdit*>())
      if (!editor->isReadOnly())
        editor->setPlainText(QStringLiteral("real PETAL_AREA;\nint main()\n{\n"
                                            "\tPETAL_AREA = PETAL_LENGTH * PETAL_WIDTH;\n"
                                            "\treturn 1;\n}\n"));
    sheet.accept();
  }
  ASSERT_NE(project->FindVariableByName("PETAL_AREA"), nullptr);
  project->FindVariableByName("PETAL_AREA")->Role = ROLE_PREDICTOR;
  {
    CModelDialog sheet(Frame, 5);
    for (QRadioButton* radio : sheet.Page(5)->findChildren<QRadioButton*>())
      if (radio->text().startsWith(QStringLiteral("No validation")))
        radio->click();
    ASSERT_TRUE(sheet.SelectPage(xfmIndex));
    for (QCheckBox* box : sheet.Page(xfmIndex)->findChildren<QCheckBox*>())
      if (box->isChecked())
        box->click();
    EXPECT_EQ(project->XfmProgramEnabled, 0);
    sheet.reject();
  }
  ClearMessages();
  Frame->OnRunAnalysis();
  EXPECT_TRUE(Messages().empty()) << Messages().front().Caption << ": " << Messages().front().Text;
  const std::string report = DesktopReport(Frame);
  EXPECT_NE(report.find("Tree pruning and validation method: Cross validation"), std::string::npos)
      << report;
  EXPECT_NE(report.find("PETAL_AREA"), std::string::npos);
}

TEST_F(SheetTest, ResetToDefaultStoresTheDefaultSeedsOnlyWhenThePageIsLeft)
{
  ProjectClass* project = CurrentProject;
  project->SeedModelBuild = 1;
  project->SeedValidation = 2;
  {
    CModelDialog sheet(Frame, SeedsIndex);
    auto* seeds = dynamic_cast<CModelExtra*>(sheet.Page(SeedsIndex));
    seeds->ShowDefaultSeeds();
    sheet.reject();
  }
  EXPECT_EQ(project->SeedModelBuild, 1);
  EXPECT_EQ(project->SeedValidation, 2);
  {
    CModelDialog sheet(Frame, SeedsIndex);
    auto* seeds = dynamic_cast<CModelExtra*>(sheet.Page(SeedsIndex));
    seeds->ShowDefaultSeeds();
    sheet.accept();
  }
  EXPECT_EQ(project->SeedModelBuild, 43);
  EXPECT_EQ(project->SeedSubsetRows, 791);
  EXPECT_EQ(project->SeedValidation, 1948);
  EXPECT_EQ(project->SeedVariableImportance, 941);
}

TEST_F(SheetTest, DesignNumbersAreClampedSilentlyAndStoredOnlyWhenChanged)
{
  struct Case
  {
    const char* categories;
    const char* cluster;
    const char* bins;
    int storedCategories, storedCluster, storedBins;
  };
  const Case cases[] = {
      {"5", "0", "0", 10, 1, 5},
      {"70000", "31", "1000", 65000, 30, 1000},
      {"abc", "x", "", 10, 1, 5}, // letters read 0, then the lower bound
      {"1000", "10", "10", 1000, 10, 10},
  };
  ProjectClass* project = CurrentProject;
  for (const Case& c : cases)
  {
    CModelDialog sheet(Frame, DesignIndex);
    auto* design = dynamic_cast<CModelDesign*>(sheet.Page(DesignIndex));
    ASSERT_NE(design, nullptr);
    design->CategoryLimitBox->setText(QString::fromUtf8(c.categories));
    design->ClusterBox->setText(QString::fromUtf8(c.cluster));
    design->BinsBox->setText(QString::fromUtf8(c.bins));
    sheet.accept();
    EXPECT_EQ(project->CategoryLimit, c.storedCategories) << c.categories;
    EXPECT_EQ(project->ClusterCategoryThreshold, c.storedCluster) << c.cluster;
    EXPECT_EQ(project->LiftGainBins, c.storedBins) << c.bins;
  }
  // The last case stores the defaults again: leaving an unchanged page
  // marks nothing.
  ClearModified();
  CModelDialog sheet(Frame, DesignIndex);
  sheet.accept();
  EXPECT_FALSE(Modified());
}

TEST_F(SheetTest, ANewCategoryLimitKeepsTheDataButSetsUpCategoriesAgain)
{
  ProjectClass* project = CurrentProject;
  ASSERT_EQ(project->LoadData(false), 0);
  ASSERT_EQ(project->SetupCategories(false), 0);
  project->MediansComputed = 1;
  CModelDialog sheet(Frame, DesignIndex);
  dynamic_cast<CModelDesign*>(sheet.Page(DesignIndex))->CategoryLimitBox->setText("500");
  sheet.accept();
  EXPECT_TRUE(project->DataRead);
  EXPECT_FALSE(project->CategoriesReady);
  EXPECT_EQ(project->MediansComputed, 0);
  EXPECT_TRUE(Modified());
}

TEST_F(SheetTest, TheModelTypeComboClearsModelsOnlyForAnotherType)
{
  ProjectClass* project = CurrentProject;
  CModelDialog sheet(Frame, DesignIndex);
  auto* design = dynamic_cast<CModelDesign*>(sheet.Page(DesignIndex));
  QComboBox* combo = design->ModelTypeList;
  project->ModelSizeStep = 7; // cleared with the models
  combo->setCurrentIndex(combo->findData(project->ModelType));
  emit combo->activated(combo->currentIndex());
  EXPECT_EQ(project->ModelSizeStep, 7);
  EXPECT_FALSE(Modified());

  int other = combo->findData(3);
  ASSERT_GE(other, 0);
  combo->setCurrentIndex(other);
  emit combo->activated(other);
  EXPECT_EQ(project->ModelType, 3);
  EXPECT_TRUE(Modified());
  // The models go when the new type is applied.
  EXPECT_EQ(project->ModelSizeStep, 7);
  sheet.accept();
  EXPECT_EQ(project->ModelSizeStep, 1);
}

// A built model and its row results survive a type change that the sheet
// then cancels, with the modified mark as it was; OK and Apply release them,
// and a type chosen and chosen back before OK keeps them.
TEST_F(SheetTest, AModelTypeChangeReleasesTheModelOnlyWhenApplied)
{
  InstallAllModelTypes();
  ProjectClass* project = CurrentProject;
  const int built = project->ModelType;
  enum Ending
  {
    CANCEL,
    OK,
    APPLY_THEN_CANCEL,
    BACK_THEN_OK
  };
  struct Case
  {
    Ending ending;
    bool kept;
  } cases[] = {{CANCEL, true}, {OK, false}, {APPLY_THEN_CANCEL, false}, {BACK_THEN_OK, true}};
  for (const Case& c : cases)
  {
    project->ModelType = built;
    if (!project->IsModelBuilt())
    {
      Frame->OnRunAnalysis();
      ASSERT_TRUE(project->IsModelBuilt());
    }
    ClearModified();
    const void* tree = project->SingleTree;
    const double* predictions = project->TrainingPredictions;
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(predictions, nullptr);
    {
      CModelDialog sheet(Frame, DesignIndex);
      QComboBox* combo = dynamic_cast<CModelDesign*>(sheet.Page(DesignIndex))->ModelTypeList;
      ChooseModelType(combo, MODEL_TREEBOOST);
      ASSERT_EQ(project->ModelType, MODEL_TREEBOOST);
      EXPECT_EQ(project->SingleTree, tree) << "released while the sheet is open";
      if (c.ending == BACK_THEN_OK)
        ChooseModelType(combo, built);
      if (c.ending == APPLY_THEN_CANCEL)
      {
        ASSERT_TRUE(sheet.OnApply());
      }
      if (c.ending == OK || c.ending == BACK_THEN_OK)
        sheet.accept();
      else
        sheet.reject();
    }
    EXPECT_EQ(project->ModelType, c.ending == CANCEL || c.ending == BACK_THEN_OK ? built
                                                                                 : MODEL_TREEBOOST)
        << c.ending;
    if (c.kept)
    {
      EXPECT_EQ(project->SingleTree, tree) << c.ending;
      EXPECT_EQ(project->TrainingPredictions, predictions) << c.ending;
      EXPECT_TRUE(project->IsModelBuilt()) << c.ending;
    }
    else
    {
      EXPECT_EQ(project->SingleTree, nullptr) << c.ending;
      EXPECT_EQ(project->TrainingPredictions, nullptr) << c.ending;
    }
    // Choosing a type and choosing it back is still a change of the page.
    EXPECT_EQ(Modified(), c.ending != CANCEL) << c.ending;
  }
}

TEST_F(SheetTest, TheSplitCriterionShowsWhatTheTargetAllows)
{
  ProjectClass* project = CurrentProject;
  struct Case
  {
    bool categorical;
    int stored;
    int checked; // index of the checked radio (Gini, Entropy, Cost, Variance), -1 none
  };
  const Case cases[] = {{true, 2, 0}, {true, 3, 1}, {true, 5, 2}, {true, 4, -1}, {false, 2, 3}};
  for (const Case& c : cases)
  {
    project->TargetIsCategorical = c.categorical;
    project->SplitCriterion = c.stored;
    CModelDialog sheet(Frame, DesignIndex);
    auto* design = dynamic_cast<CModelDesign*>(sheet.Page(DesignIndex));
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(design->Criteria[i]->isChecked(), i == c.checked) << c.stored << " radio " << i;
    EXPECT_EQ(design->Criteria[3]->isEnabled(), !c.categorical);
    sheet.reject();
    EXPECT_EQ(project->SplitCriterion, c.stored); // showing changes no field
  }
}

// The sheet and the wizard fit a 1366 x 768 screen: however tall a page
// is, the window can be made that small and its buttons stay in it.
TEST_F(SheetTest, SheetAndWizardFitASmallScreen)
{
  const QSize screen(1366, 768 - 40); // less the title bar
  // The size the sheet asks for leaves room for its frame.
  EXPECT_LE(ModelSheetWidth, screen.width() - 20);
  EXPECT_LE(ModelSheetHeight, screen.height() - 40);
  {
    CModelDialog sheet(Frame, 0);
    for (int i = 0; i < ModelPageCount; i++)
      sheet.Tabs()->setCurrentIndex(i);
    const QSize least = sheet.minimumSizeHint().expandedTo(sheet.minimumSize());
    EXPECT_LE(least.height(), screen.height());
    EXPECT_LE(least.width(), screen.width());
    EXPECT_LE(sheet.height(), screen.height());
  }
  CModelWizard wizard(Frame);
  const QSize least = wizard.minimumSizeHint().expandedTo(wizard.minimumSize());
  EXPECT_LE(least.height(), screen.height());
  EXPECT_LE(wizard.height(), screen.height());
}

// Every page fits the width of the sheet as it opens on a 1366 x 768
// screen: no page scrolls sideways, so no control is cut off at the right.
TEST_F(SheetTest, EveryPageFitsTheSheetsWidth)
{
  CModelDialog sheet(Frame, 0);
  sheet.resize(ModelSheetWidth, ModelSheetHeight);
  ASSERT_EQ(sheet.width(), ModelSheetWidth);
  sheet.show();
  for (int i = 0; i < ModelPageCount; i++)
  {
    SCOPED_TRACE(ModelPageCaption(i));
    sheet.Tabs()->setCurrentIndex(i);
    ProcessPendingEvents();
    auto* area = qobject_cast<QScrollArea*>(sheet.Tabs()->widget(i));
    ASSERT_NE(area, nullptr);
    const int room = area->viewport()->width();
    EXPECT_LE(sheet.Page(i)->minimumSizeHint().width(), room);
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
  }
}

// Apply becomes available with a change and stores the numbers typed, as
// leaving the page does, keeping the sheet open.
TEST_F(SheetTest, ApplyFollowsChangesAndStoresWhatWasTyped)
{
  CModelDialog sheet(Frame, SeedsIndex);
  QAbstractButton* apply = sheet.Buttons()->button(QDialogButtonBox::Apply);
  auto* seeds = dynamic_cast<CModelExtra*>(sheet.Page(SeedsIndex));
  ASSERT_NE(seeds, nullptr);
  EXPECT_FALSE(apply->isEnabled());
  QTest::keyClicks(seeds->SeedBoxes[0], QStringLiteral("1"));
  EXPECT_TRUE(apply->isEnabled());
  apply->click();
  EXPECT_EQ(CurrentProject->SeedModelBuild, 431);
  EXPECT_FALSE(apply->isEnabled());
  EXPECT_EQ(sheet.ActiveIndex(), SeedsIndex);
}

// The model-type combo of every page stays usable after the type is
// changed from that page, and changes it back.
TEST_F(SheetTest, TheModelTypeComboStaysUsableOnEveryPage)
{
  ProjectClass* project = CurrentProject;
  const int first = project->ModelType;
  CModelDialog sheet(Frame, DesignIndex);
  sheet.show();
  QComboBox* design = dynamic_cast<CModelDesign*>(sheet.Page(DesignIndex))->ModelTypeList;
  // The model-type combo of a page: the one listing what the Design page's lists.
  auto typeCombo = [design](QWidget* page) -> QComboBox* {
    for (QComboBox* combo : page->findChildren<QComboBox*>())
      if (combo->count() == design->count() && combo->count() > 2 &&
          combo->itemText(1) == design->itemText(1))
        return combo;
    return nullptr;
  };
  int pages = 0;
  for (int index = 0; index < ModelPageCount; index++)
  {
    ASSERT_TRUE(sheet.SelectPage(index));
    ProcessPendingEvents();
    QComboBox* combo = typeCombo(sheet.Page(index));
    if (!combo)
      continue;
    SCOPED_TRACE(ModelPageCaption(index));
    pages++;
    EXPECT_TRUE(combo->isEnabled());
    // The list drops down as the user opens it, then the types are chosen.
    combo->showPopup();
    combo->hidePopup();
    for (int item = 0; item < combo->count(); item++)
    {
      const int type = combo->itemData(item).toInt();
      ChooseModelType(combo, type);
      ProcessPendingEvents();
      EXPECT_EQ(project->ModelType, type);
      // Both the combo and its drop-down list answer.
      EXPECT_TRUE(combo->isEnabled() && combo->view()->isEnabled())
          << "after choosing " << combo->itemText(item).toStdString();
    }
    ChooseModelType(combo, first);
    EXPECT_EQ(project->ModelType, first);
  }
  EXPECT_GE(pages, 10);
}

// A model page shown while another model type is chosen leaves nothing
// usable but the model-type combo and the few controls its rules keep
// (the advanced-settings buttons, the expression simplifier, the PCA and
// RBF pages' "Browse" buttons, the GMDH function list).
TEST_F(SheetTest, APageOfAnotherModelTypeLeavesOnlyItsUsableControls)
{
  ProjectClass* project = CurrentProject;
  const QStringList usable = {QStringLiteral("Advanced Parameters"), QStringLiteral("Advanced options"),
                              QStringLiteral("Expression simplifier")};
  const int correlationIndex = 19;
  int pages = 0;
  for (int index = 0; index < ModelPageCount; index++)
  {
    int pageType = 0;
    for (const auto& own : PageTypes)
      if (own.first == index)
        pageType = own.second;
    // The tree's own page is tried with TreeBoost, every other with the tree.
    project->ModelType = index == 5 ? MODEL_TREEBOOST : MODEL_SINGLE_TREE;
    CModelDialog sheet(Frame, index);
    sheet.show();
    ProcessPendingEvents();
    CModelPage* page = sheet.Page(index);
    QComboBox* typeCombo = nullptr;
    for (QComboBox* combo : page->findChildren<QComboBox*>())
      if (combo->findData(MODEL_SINGLE_TREE) >= 0 && combo->findData(MODEL_TREEBOOST) >= 0 &&
          combo->findData(MODEL_FOREST) >= 0 && combo->count() >= 10)
        typeCombo = combo;
    if (!typeCombo || pageType == 0)
      continue;
    SCOPED_TRACE(ModelPageCaption(index));
    pages++;
    QStringList enabled;
    for (QWidget* w : page->findChildren<QWidget*>())
    {
      const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                           qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w);
      if (!control || w == typeCombo || !w->isVisibleTo(page) || !w->isEnabled())
        continue;
      bool inCombo = false;
      for (QWidget* p = w; p; p = p->parentWidget())
        inCombo = inCombo || p == typeCombo;
      if (inCombo)
        continue;
      auto* button = qobject_cast<QAbstractButton*>(w);
      const QString text = button ? button->text() : QString::fromUtf8(w->metaObject()->className());
      // The PCA page's and the RBF page's "Browse" buttons and the GMDH
      // function list stay usable by their pages' rules.
      const bool browse = text == QStringLiteral("Browse") && (index == correlationIndex || index == 12);
      const bool gmdhList = index == 13 && (qobject_cast<QAbstractItemView*>(w) ||
                                            qobject_cast<QAbstractItemView*>(w->parentWidget()));
      if (!usable.contains(text) && !browse && !gmdhList)
        enabled << text;
    }
    EXPECT_TRUE(enabled.isEmpty()) << enabled.join(QStringLiteral(", ")).toStdString();
  }
  EXPECT_GE(pages, 10);
}

// The K-Means centre file's "Browse" follows its check box, as the file
// box does.
TEST_F(SheetTest, TheKMeansBrowseFollowsItsCheckBox)
{
  const int kmeansIndex = 16;
  CurrentProject->ModelType = MODEL_KMEANS;
  CurrentProject->KMeansWriteCenters = 0;
  CModelDialog sheet(Frame, kmeansIndex);
  QCheckBox* write = nullptr;
  for (QCheckBox* box : sheet.Page(kmeansIndex)->findChildren<QCheckBox*>())
    if (box->text().startsWith(QStringLiteral("Write positions of cluster centers")))
      write = box;
  QPushButton* browse = nullptr;
  for (QPushButton* button : sheet.Page(kmeansIndex)->findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("Browse"))
      browse = button;
  ASSERT_NE(write, nullptr);
  ASSERT_NE(browse, nullptr);
  for (bool on : {false, true, false})
  {
    if (write->isChecked() != on)
      write->click();
    EXPECT_EQ(CurrentProject->KMeansWriteCenters, on);
    EXPECT_EQ(browse->isEnabled(), on);
  }
}

// The check lists of the Variables, GMDH and Scoring pages show every
// column within the sheet's width: none scrolls sideways.
TEST_F(SheetTest, CheckListsShowEveryColumnWithinTheSheet)
{
  CurrentProject->ModelType = MODEL_GMDH;
  CModelDialog sheet(Frame, 0);
  sheet.show();
  for (int index : {2, 13, 27})
  {
    SCOPED_TRACE(ModelPageCaption(index));
    ASSERT_TRUE(sheet.SelectPage(index));
    ProcessPendingEvents();
    const auto lists = sheet.Page(index)->findChildren<CCheckList*>();
    ASSERT_FALSE(lists.isEmpty());
    for (CCheckList* list : lists)
    {
      EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
      const int last = list->model()->columnCount() - 1;
      EXPECT_LE(list->columnViewportPosition(last) + list->columnWidth(last),
                list->viewport()->width());
      // At least eight rows show at a time.
      EXPECT_GE(list->viewport()->height(), 8 * list->verticalHeader()->defaultSectionSize());
    }
  }
}
