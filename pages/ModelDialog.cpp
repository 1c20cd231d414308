/*
 * Builds the sheet from registered page factories and decides when edits to CurrentProject are
 * kept or rolled back. The pages write into the project; Saved holds the state that Cancel returns
 * to. A tab change, Apply and OK first ask the active page through OnKillActive, and a refusal
 * leaves that page active. Factories have to be registered before a sheet is constructed, because
 * the constructor makes its pages at once.
 */
#include "pages/ModelDialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/shell/FrameServices.h"
#include "pages/EncryptionPage.h"
#include "pages/FunctionTreePage.h"
#include "pages/LatentClassPages.h"
#include "pages/LogisticPage.h"
#include "pages/ModelPage.h"
#include "pages/PageFitting.h"
#include "pages/PageServices.h"
#include "project/ProjectClass.h"

namespace
{
// The position is the slot number shared with Factories, Pages and the tabs: slot 10 is
// "Multilayer Perceptron". Inserting a caption shifts the slots after it.
const char* const Captions[ModelPageCount] = {
    "Design", "Data", "Variables", "Validation", "Time series", "Decision Tree", "TreeBoost",
    "Decision Tree Forest", "SVM", "GEP", "Multilayer Perceptron", "PNN/GRNN", "RBF Network",
    "GMDH", "Cascade Correlation", "Discrimant Analysis", "K-Means Clustering",
    "Linear Regression", "Logistic Regression", "Factor Analysis", "Class labels",
    "Initial split", "Category weights", "Misclassification", "Missing data",
    "Variable weights", "XFM", "Scoring", "Translate", "Misc."};

ModelPageFactory Factories[ModelPageCount];
} // namespace

void RegisterModelPage(int index, ModelPageFactory factory)
{
  if (index >= 0 && index < ModelPageCount)
    Factories[index] = factory;
}

const char* ModelPageCaption(int index)
{
  return index >= 0 && index < ModelPageCount ? Captions[index] : "";
}

CModelDialog::CModelDialog(QWidget* parent, int startPage)
    : QDialog(parent), ActivePage(-1), Switching(false)
{
  setWindowTitle(QStringLiteral("Model"));
  // Taken before the pages exist, so that whatever they change while being shown can still be
  // undone by Cancel.
  Saved.Take(CurrentProject);
  TabWidget = new QTabWidget(this);
  TabWidget->setUsesScrollButtons(true);
  for (int i = 0; i < ModelPageCount; i++)
  {
    // Pages keeps the page itself while the tab holds its scrolling wrapper. Both use index i,
    // which OnTabChanged relies on.
    Pages[i] = Factories[i] ? Factories[i]() : new CUnavailablePage(Captions[i]);
    // A tall page scrolls, so the sheet fits a small screen.
    TabWidget->addTab(ScrollingPage(Pages[i]), QString::fromUtf8(Captions[i]));
  }
  Unplaced[0] = new CModelFunTree();
  Unplaced[1] = new CModelLCA();
  Unplaced[2] = new CModelLogitBoost();
  Unplaced[3] = new CModelEncrypt();
  for (CModelPage* page : Unplaced)
  {
    // The sheet as parent deletes these pages with itself; unhidden they would be drawn over it,
    // as no layout places them.
    page->setParent(this);
    page->hide();
  }
  ButtonBox = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
  // Apply becomes available after a change and leaves the page as OK does
  // (numbers typed are stored), but keeps the sheet open; what it has
  // applied stays when the sheet is later cancelled.
  ButtonBox->button(QDialogButtonBox::Apply)->setEnabled(false);
  connect(ButtonBox->button(QDialogButtonBox::Apply), &QAbstractButton::clicked, this,
          &CModelDialog::OnApply);
  connect(ButtonBox, &QDialogButtonBox::accepted, this, &CModelDialog::accept);
  connect(ButtonBox, &QDialogButtonBox::rejected, this, &CModelDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(TabWidget);
  layout->addWidget(ButtonBox);
  if (startPage < 0 || startPage >= ModelPageCount)
    startPage = 0;
  // The tab is chosen before currentChanged is connected, so the first page is activated by hand.
  // OnSetActive precedes WatchForChanges because it builds the controls to be watched.
  TabWidget->setCurrentIndex(startPage);
  ActivePage = startPage;
  Pages[startPage]->OnSetActive();
  WatchForChanges(Pages[startPage]);
  connect(TabWidget, &QTabWidget::currentChanged, this, &CModelDialog::OnTabChanged);
  FitToScreen(this, QSize(ModelSheetWidth, ModelSheetHeight));
}

CModelPage* CModelDialog::UnplacedPage(int index) const
{
  return index >= 0 && index < UnplacedPageCount ? Unplaced[index] : nullptr;
}

// Listens to signals of user action only: a page filling its boxes with setText or setChecked
// emits neither textEdited nor clicked, so showing values does not enable Apply.
void CModelDialog::WatchForChanges(QWidget* page)
{
  // Pages build their controls when first shown: each control is watched
  // once, from the first time its page is seen with it.
  auto changed = [this]() { ButtonBox->button(QDialogButtonBox::Apply)->setEnabled(true); };
  auto first = [this](QObject* control) {
    if (Watched.contains(control))
      return false;
    Watched.insert(control);
    return true;
  };
  for (QLineEdit* edit : page->findChildren<QLineEdit*>())
    if (first(edit))
      connect(edit, &QLineEdit::textEdited, this, changed);
  for (QAbstractButton* button : page->findChildren<QAbstractButton*>())
    if (button->isCheckable() && first(button))
      connect(button, &QAbstractButton::clicked, this, changed);
  for (QComboBox* combo : page->findChildren<QComboBox*>())
    if (first(combo))
      connect(combo, QOverload<int>::of(&QComboBox::activated), this, changed);
  for (QAbstractItemView* list : page->findChildren<QAbstractItemView*>())
    if (first(list))
      connect(list, &QAbstractItemView::clicked, this, changed);
}

bool CModelDialog::OnApply()
{
  if (ActivePage >= 0 && !Pages[ActivePage]->OnKillActive())
    return false;
  // Needs the model type of the old snapshot, so it runs before Take replaces that. Take in turn
  // follows OnSetActive, so that changes made while the page is shown again count as applied.
  ReleaseModelsOfChangedType(CurrentProject, Saved.RecordedModelType());
  if (ActivePage >= 0)
    Pages[ActivePage]->OnSetActive();
  Saved.Take(CurrentProject);
  ButtonBox->button(QDialogButtonBox::Apply)->setEnabled(false);
  return true;
}

CModelPage* CModelDialog::Page(int index) const
{
  return index >= 0 && index < ModelPageCount ? Pages[index] : nullptr;
}

// currentChanged is delivered during setCurrentIndex, so ActivePage already tells whether
// OnTabChanged accepted the move. An index without a tab gives false.
bool CModelDialog::SelectPage(int index)
{
  TabWidget->setCurrentIndex(index);
  return ActivePage == index;
}

// The tab has already moved when this runs, so a refusal moves it back. If page 5 refuses a click
// on tab 10, ActivePage stays 5 and page 10 is not activated.
void CModelDialog::OnTabChanged(int index)
{
  if (Switching || index == ActivePage)
    return;
  if (ActivePage >= 0 && !Pages[ActivePage]->OnKillActive())
  {
    Switching = true;
    TabWidget->setCurrentIndex(ActivePage);
    Switching = false;
    return;
  }
  ActivePage = index;
  Pages[index]->OnSetActive();
  WatchForChanges(Pages[index]);
}

void CModelDialog::accept()
{
  if (ActivePage >= 0 && !Pages[ActivePage]->OnKillActive())
    return;
  ReleaseModelsOfChangedType(CurrentProject, Saved.RecordedModelType());
  QDialog::accept();
}

// Does not call OnKillActive, so a page with unacceptable input cannot block Cancel.
void CModelDialog::reject()
{
  Saved.Restore(CurrentProject);
  QDialog::reject();
}

void OpenModelSheet(QWidget* parent, int page)
{
  CModelDialog sheet(parent, page);
  CenterOnFrame(&sheet);
  sheet.exec();
}
