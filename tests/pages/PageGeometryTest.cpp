// What the pages look like in the sheet as it opens on a 1366 x 768 screen:
// sheets opened from a page sit centred on it and on the screen, pages fit
// without scrolling, no label is cut or left looking usable beside a
// greyed field, and the scoring list shows long names whole.
#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QWizard>
#include <fstream>
#include <map>
#include <sstream>

#include "PagesTestSupport.h"
#include "app/shell/ShellMain.h"
#include "deploy/InstallModelTypes.h"
#include "pages/CheckList.h"
#include "pages/CorrelationPage.h"
#include "pages/ModelDialog.h"
#include "pages/ModelPage.h"
#include "pages/ModelWizard.h"
#include "pages/PropertySheet.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"

namespace
{
const int GeometrySvmIndex = 8;
const int GeometryMlpIndex = 10;
const int GeometryCascadeIndex = 14;
const int GeometryFactorIndex = 19;
const int ScoringIndex = 27;

// The sheet's size on a 1366 x 768 screen (what it asks for fits there).
const QSize SheetSize(ModelSheetWidth, ModelSheetHeight);

// A name of 30 characters for the first column of the breast cancer data.
const char* const LongName = "mean_radius_of_the_cell_nuclei";

struct PageGeometryTest : PageTest
{
  // The pages are laid out in the face the desktop program uses: its text
  // is wider than the platform's default, and what fits in one may not fit
  // in the other.
  void SetUp() override
  {
    EnsureShellApplication();
    PlatformFont = QApplication::font();
    UseDesktopFont();
    PageTest::SetUp();
  }
  void TearDown() override
  {
    PageTest::TearDown();
    QApplication::setFont(PlatformFont);
  }

  // The breast cancer example (two categories of "diagnosis"), its first
  // column renamed to LongName, as a project of the model type.
  void OpenBreastCancer(int modelType)
  {
    std::ifstream in(CopyExample(folder, "breast_cancer.csv"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string data = text.str();
    ASSERT_EQ(data.rfind("mean_radius,", 0), 0u);
    data.replace(0, strlen("mean_radius"), LongName);
    std::ofstream(folder.Path("cells.csv"), std::ios::binary) << data;
    ASSERT_NE(OpenProject(MakeDataProject(folder, folder.Path("cells.csv"), "diagnosis", true,
                                          modelType, nullptr, "cells.kvx")),
              nullptr);
  }

  ShellFolder folder;
  QFont PlatformFont;
};

// The page's scrolling area in the sheet.
QScrollArea* PageArea(CModelDialog& sheet, int index)
{
  return qobject_cast<QScrollArea*>(sheet.Tabs()->widget(index));
}

// The page's button with the text.
QAbstractButton* PageButton(QWidget* page, const QString& text)
{
  for (QAbstractButton* button : page->findChildren<QAbstractButton*>())
    if (button->text() == text)
      return button;
  return nullptr;
}

// The page fits its scrolling area: no scroll bar, its least size within
// the area, no shown control past the right or bottom edge, and no label or
// combo box narrower than it asks for (a cut text).
void ExpectPageFitsItsArea(QScrollArea* area, QWidget* page, const std::string& where)
{
  SCOPED_TRACE(where);
  EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(area->verticalScrollBar()->isVisible());
  const QSize room = area->viewport()->size();
  const QSize least = page->minimumSizeHint();
  EXPECT_LE(least.width(), room.width()) << "wider by " << least.width() - room.width();
  EXPECT_LE(least.height(), room.height()) << "taller by " << least.height() - room.height();
  for (QWidget* control : page->findChildren<QWidget*>())
  {
    if (!control->isVisibleTo(page) || control->isWindow())
      continue;
    const QRect box(control->mapTo(page, QPoint(0, 0)), control->size());
    EXPECT_LT(box.right(), room.width()) << control->metaObject()->className();
    EXPECT_LT(box.bottom(), room.height()) << control->metaObject()->className();
    if (auto* label = qobject_cast<QLabel*>(control))
    {
      EXPECT_GE(label->width(), label->minimumSizeHint().width()) << label->text().toStdString();
      EXPECT_GE(label->height(), label->minimumSizeHint().height()) << label->text().toStdString();
    }
    if (auto* combo = qobject_cast<QComboBox*>(control))
    {
      // A combo box filled after it was first laid out keeps the size of
      // its first items: compare with a new one holding the items it has.
      QComboBox probe;
      probe.setFont(combo->font());
      for (int item = 0; item < combo->count(); item++)
        probe.addItem(combo->itemText(item));
      EXPECT_GE(combo->width(), probe.minimumSizeHint().width()) << combo->currentText().toStdString();
    }
  }
}
} // namespace

// The advanced sheets of the multilayer perceptron and cascade pages open
// centred on the "Model" sheet and wholly on the screen.
TEST_F(PageGeometryTest, AdvancedSheetsOpenCentredOnTheModelSheet)
{
  InstallAllModelTypes();
  OpenBreastCancer(MODEL_MLP);
  const struct
  {
    int page, type;
    const char* button;
  } cases[] = {{GeometryMlpIndex, MODEL_MLP, "Advanced options"},
               {GeometryCascadeIndex, MODEL_CASCADE, "Advanced Parameters"}};
  const QRect screen = Frame->screen()->availableGeometry();
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.button);
    CurrentProject->ModelType = c.type;
    CModelDialog sheet(Frame, c.page);
    sheet.show();
    sheet.move(screen.left() + 10, screen.top() + 20);
    ProcessPendingEvents();
    QAbstractButton* advanced = PageButton(sheet.Page(c.page), QString::fromUtf8(c.button));
    ASSERT_NE(advanced, nullptr);
    QRect placed, owner = sheet.frameGeometry();
    const bool opened = WithModalDialog<CPropertySheet>([advanced]() { advanced->click(); },
                                                        [&placed](CPropertySheet* advancedSheet) {
                                                          ProcessPendingEvents();
                                                          placed = advancedSheet->frameGeometry();
                                                        });
    ASSERT_TRUE(opened);
    EXPECT_TRUE(screen.contains(placed)) << placed.left() << "," << placed.top() << " "
                                         << placed.width() << "x" << placed.height();
    EXPECT_NEAR(placed.center().x(), owner.center().x(), 1);
    EXPECT_NEAR(placed.center().y(), owner.center().y(), 1);
  }
}

// The SVM page of a two-category project (the longest objectives in
// "Optimize:") fits the sheet: no scroll bar, nothing past the right edge,
// no label cut, and both grid-search boxes in the row of their "Intervals:".
TEST_F(PageGeometryTest, TheSvmPageFitsTheSheet)
{
  InstallAllModelTypes();
  OpenBreastCancer(MODEL_SVM);
  CModelDialog sheet(Frame, GeometrySvmIndex);
  sheet.resize(SheetSize);
  sheet.show();
  ProcessPendingEvents();
  QWidget* page = sheet.Page(GeometrySvmIndex);
  QScrollArea* area = PageArea(sheet, GeometrySvmIndex);
  EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(area->verticalScrollBar()->isVisible());
  const int right = area->viewport()->width();
  for (QWidget* control : page->findChildren<QWidget*>())
  {
    if (!control->isVisibleTo(page) || control->isWindow())
      continue;
    const QRect box(control->mapTo(page, QPoint(0, 0)), control->size());
    EXPECT_LE(box.right(), right) << control->metaObject()->className();
    if (auto* label = qobject_cast<QLabel*>(control))
    {
      EXPECT_GE(label->width(), label->minimumSizeHint().width()) << label->text().toStdString();
    }
    if (auto* combo = qobject_cast<QComboBox*>(control))
    {
      EXPECT_GE(combo->width(), combo->minimumSizeHint().width()) << combo->currentText().toStdString();
    }
  }
  // The grid search's boxes: intervals and passes, after one label.
  QList<QLabel*> intervals;
  for (QLabel* label : page->findChildren<QLabel*>())
    if (label->text() == QStringLiteral("Intervals:"))
      intervals.append(label);
  ASSERT_EQ(intervals.size(), 2);
  QLabel* grid = intervals[0]->y() < intervals[1]->y() ? intervals[0] : intervals[1];
  ASSERT_NE(grid->buddy(), nullptr);
  const QRect label(grid->mapTo(page, QPoint(0, 0)), grid->size());
  int boxes = 0;
  std::map<int, QString> tips; // each box's tool tip, from the left
  for (QLineEdit* box : grid->parentWidget()->findChildren<QLineEdit*>())
  {
    const QRect r(box->mapTo(page, QPoint(0, 0)), box->size());
    if (r.top() < label.bottom() && r.bottom() > label.top())
    {
      EXPECT_GT(r.left(), label.right());
      tips[r.left()] = box->toolTip();
      boxes++;
    }
  }
  EXPECT_EQ(boxes, 2);
  // Each box says what it holds: the intervals, then the passes.
  ASSERT_EQ(tips.size(), 2u);
  EXPECT_TRUE(tips.begin()->second.startsWith(QStringLiteral("Intervals of the grid search")));
  EXPECT_TRUE(tips.rbegin()->second.startsWith(QStringLiteral("Passes of the grid search")));
}

// The factor-analysis page of a data set whose every name is 30 characters
// long fits the sheet, and each output file's box shows a name of 25
// characters whole.
TEST_F(PageGeometryTest, TheFactorAnalysisPageFitsTheSheetWithLongNames)
{
  InstallAllModelTypes();
  ASSERT_NE(OpenProject(MakeDataProject(folder, KAVEX_FIXTURES "/biopsy-long-names.csv",
                                        "diagnosis_class_of_the_tumours", true, MODEL_CORRELATION,
                                        nullptr, "biopsy.kvx")),
            nullptr);
  CModelDialog sheet(Frame, GeometryFactorIndex);
  sheet.resize(SheetSize);
  sheet.show();
  ProcessPendingEvents();
  auto* page = dynamic_cast<CModelPCA*>(sheet.Page(GeometryFactorIndex));
  ASSERT_NE(page, nullptr);
  ExpectPageFitsItsArea(PageArea(sheet, GeometryFactorIndex), page, "Factor Analysis");
  const int name = page->fontMetrics().horizontalAdvance(QString(25, QLatin1Char('x')));
  for (QLineEdit* box : page->FileBoxes)
    EXPECT_GE(box->width(), name);
}

// Every page of the sheet fits it without scrolling, for each model type
// (the pages show and hide controls by type).
TEST_F(PageGeometryTest, EveryPageFitsTheSheetForEveryModelType)
{
  InstallAllModelTypes();
  OpenBreastCancer(MODEL_SINGLE_TREE);
  for (int type : {MODEL_SINGLE_TREE, MODEL_TREEBOOST, MODEL_FOREST, MODEL_LOGISTIC, MODEL_SVM,
                   MODEL_LDA, MODEL_MLP, MODEL_PNN_GRNN, MODEL_RBF, MODEL_CASCADE, MODEL_GEP,
                   MODEL_LINEAR, MODEL_KMEANS, MODEL_GMDH, MODEL_CORRELATION})
  {
    CurrentProject->ModelType = type;
    CModelDialog sheet(Frame, 0);
    sheet.resize(SheetSize);
    sheet.show();
    for (int index = 0; index < ModelPageCount; index++)
    {
      ASSERT_TRUE(sheet.SelectPage(index));
      ProcessPendingEvents();
      const std::string where =
          std::string(ModelPageCaption(index)) + " with type " + std::to_string(type);
      ExpectPageFitsItsArea(PageArea(sheet, index), sheet.Page(index), where);
      // A page holding tabs of its own fits with each of them shown.
      for (QTabWidget* tabs : sheet.Page(index)->findChildren<QTabWidget*>())
      {
        for (int tab = 1; tab < tabs->count(); tab++)
        {
          tabs->setCurrentIndex(tab);
          ProcessPendingEvents();
          ExpectPageFitsItsArea(PageArea(sheet, index), sheet.Page(index),
                                where + ", tab " + tabs->tabText(tab).toStdString());
        }
        tabs->setCurrentIndex(0);
      }
    }
    sheet.reject();
  }
}

// Each page fits as the first page the sheet opens with, too (its controls
// are then laid out before any other page was seen).
TEST_F(PageGeometryTest, EveryPageFitsWhenTheSheetOpensAtIt)
{
  InstallAllModelTypes();
  OpenBreastCancer(MODEL_MLP);
  for (int index = 0; index < ModelPageCount; index++)
  {
    CModelDialog sheet(Frame, index);
    sheet.resize(SheetSize);
    sheet.show();
    ProcessPendingEvents();
    ExpectPageFitsItsArea(PageArea(sheet, index), sheet.Page(index), ModelPageCaption(index));
    sheet.reject();
  }
}

// The wizard's pages fit it without scrolling.
TEST_F(PageGeometryTest, EveryWizardPageFitsTheWizard)
{
  InstallAllModelTypes();
  OpenBreastCancer(MODEL_SINGLE_TREE);
  CurrentProject->WizardActive = true;
  for (int index = 0; index < 3; index++)
  {
    CModelWizard wizard(Frame);
    wizard.setStartId(index);
    wizard.resize(SheetSize);
    wizard.show();
    ProcessPendingEvents();
    ASSERT_EQ(wizard.currentId(), index);
    CModelPage* page = wizard.PageAt(index);
    auto* area = qobject_cast<QScrollArea*>(page->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    ExpectPageFitsItsArea(area, page, page->Caption());
    wizard.reject();
  }
  CurrentProject->WizardActive = false;
}

// On every page, for its own model type and another, a label with a buddy
// is enabled exactly when its field is.
TEST_F(PageGeometryTest, EveryLabelIsEnabledExactlyWithItsField)
{
  InstallAllModelTypes();
  OpenBreastCancer(MODEL_SINGLE_TREE);
  for (int type : {MODEL_SINGLE_TREE, MODEL_CASCADE, MODEL_SVM, MODEL_MLP})
  {
    CurrentProject->ModelType = type;
    CModelDialog sheet(Frame, 0);
    sheet.show();
    for (int index = 0; index < ModelPageCount; index++)
    {
      ASSERT_TRUE(sheet.SelectPage(index));
      ProcessPendingEvents();
      for (QLabel* label : sheet.Page(index)->findChildren<QLabel*>())
      {
        // The model-type combo's caption names it as its buddy.
        if (label->text() == QStringLiteral("Type of model to build"))
        {
          EXPECT_NE(qobject_cast<QComboBox*>(label->buddy()), nullptr) << ModelPageCaption(index);
        }
        if (QWidget* field = label->buddy())
        {
          EXPECT_EQ(label->isEnabled(), field->isEnabled())
              << ModelPageCaption(index) << " with type " << type << ": "
              << label->text().toStdString();
        }
      }
    }
    sheet.reject();
  }
}

// The scoring list takes the page's room: a name of 30 characters shows whole.
TEST_F(PageGeometryTest, TheScoringListShowsLongNamesWhole)
{
  InstallAllModelTypes();
  OpenBreastCancer(MODEL_SINGLE_TREE);
  CModelDialog sheet(Frame, ScoringIndex);
  sheet.resize(SheetSize);
  sheet.show();
  ProcessPendingEvents();
  QList<CCheckList*> lists = sheet.Page(ScoringIndex)->findChildren<CCheckList*>();
  ASSERT_EQ(lists.size(), 1);
  CCheckList* list = lists[0];
  // The row text is drawn with one blank before and after it.
  const QString shown = QStringLiteral(" %1 ").arg(QString::fromUtf8(LongName));
  EXPECT_GE(list->columnWidth(0), list->fontMetrics().horizontalAdvance(shown));
  EXPECT_FALSE(PageArea(sheet, ScoringIndex)->horizontalScrollBar()->isVisible());
}
