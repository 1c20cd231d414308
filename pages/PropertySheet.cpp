/*
 * Runs pages in tabs and in modal settings sheets, activating a page when it is shown and asking
 * it before it is left. A sheet needs its pages added first, then Start, which takes a snapshot of
 * the project and activates one page, then Run. OK leaves the active page, while Cancel restores
 * the snapshot, so pages may write to the project while the sheet is open.
 */
#include "pages/PropertySheet.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/shell/FrameServices.h"
#include "foundation/UiHooks.h"
#include "pages/ModelPageControls.h"
#include "project/ModelSettings.h"
#include "project/ProjectClass.h"

CPageTabs::CPageTabs(QWidget* parent) : QTabWidget(parent), Active(-1), Switching(false)
{
  connect(this, &QTabWidget::currentChanged, this, &CPageTabs::OnTabChanged);
}

void CPageTabs::AddPage(CModelPage* page)
{
  Pages.push_back(page);
  Switching = true; // the first tab added becomes current without activation
  addTab(page, QString::fromUtf8(page->Caption()));
  Switching = false;
}

// Gives null for an index outside the list, including the -1 that Active holds before the first
// activation.
CModelPage* CPageTabs::Page(int index) const
{
  return index >= 0 && index < static_cast<int>(Pages.size()) ? Pages[index] : nullptr;
}

CModelPage* CPageTabs::ActivePage() const { return Page(Active); }

// Calls OnSetActive even if the same tab was active before, and does not ask the former page to
// leave.
void CPageTabs::ActivateCurrent()
{
  Active = currentIndex();
  if (CModelPage* page = Page(Active))
    page->OnSetActive();
}

bool CPageTabs::LeaveCurrent()
{
  CModelPage* page = ActivePage();
  return !page || page->OnKillActive();
}

// Qt reports the change after the tab has moved, so a refusal has to move it back. Switching makes
// the handler ignore the signal from that move.
void CPageTabs::OnTabChanged(int index)
{
  if (Switching || index == Active)
    return;
  if (Active >= 0 && !LeaveCurrent())
  {
    Switching = true;
    setCurrentIndex(Active);
    Switching = false;
    return;
  }
  Active = index;
  if (CModelPage* page = Page(index))
    page->OnSetActive();
}

CPropertySheet::CPropertySheet(const char* caption, QWidget* parent) : QDialog(parent)
{
  setWindowTitle(QString::fromUtf8(caption));
  Tabs = new CPageTabs(this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CPropertySheet::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CPropertySheet::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Tabs);
  layout->addWidget(buttons);
}

void CPropertySheet::Start(int firstPage)
{
  // The snapshot must come before activation, as a page can store settings from then on.
  Saved.Take(CurrentProject);
  if (firstPage < 0 || firstPage >= Tabs->count())
    firstPage = 0;
  // With signals blocked the tab change does not activate the page; ActivateCurrent does it once,
  // even when firstPage is already current.
  Tabs->blockSignals(true);
  Tabs->setCurrentIndex(firstPage);
  Tabs->blockSignals(false);
  Tabs->ActivateCurrent();
}

int CPropertySheet::Run()
{
  CenterOnFrame(this);
  return exec();
}

void CPropertySheet::accept()
{
  if (!Tabs->LeaveCurrent())
    return;
  QDialog::accept();
}

// The active page is not asked to leave, so its unread texts are dropped, and settings stored at a
// click or a tab change are undone.
void CPropertySheet::reject()
{
  Saved.Restore(CurrentProject);
  QDialog::reject();
}

CFieldsPage::CFieldsPage(const char* caption) : CModelPage(caption), Grid(nullptr) {}

void CFieldsPage::InitialisePage()
{
  auto* layout = new QVBoxLayout(this);
  auto* box = new QWidget(this);
  Grid = new QGridLayout(box);
  layout->addWidget(box);
  layout->addStretch(1);
  AddControls();
}

QLineEdit* CFieldsPage::AddField(const char* label, const char* setting, const char* format,
                                 double low, double scale)
{
  QLineEdit* box = AddLabelledBox(Grid, Grid->rowCount(), 0, label, false);
  Fields.push_back({box, setting, 60, format, low, NoPageBound, NoPageBound, scale, nullptr});
  return box;
}

QCheckBox* CFieldsPage::AddFlag(const char* label, const char* setting, bool storeAtClick)
{
  auto* box = new QCheckBox(QString::fromUtf8(label), Grid->parentWidget());
  Grid->addWidget(box, Grid->rowCount(), 0, 1, 2);
  // Only the pointer to the setting name is kept, so the name must outlive the page, as a string
  // literal does.
  Flags.emplace_back(box, setting);
  if (storeAtClick)
    BindFlagBox(box, setting, nullptr);
  return box;
}

void CFieldsPage::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  ShowFieldTable(project, Fields, &Shown);
  for (const auto& flag : Flags)
    ShowFlagBox(project, flag.first, flag.second);
  Refresh();
}

bool CFieldsPage::OnKillActive()
{
  ProjectClass* project = Project();
  // A null Grid means that the controls were never built, so there is nothing to read.
  if (!project || !Grid)
    return true;
  ReadFieldTable(project, Fields, Shown);
  for (const auto& flag : Flags)
  {
    const SettingRow* row = SettingOf(flag.second);
    double on = flag.first->isChecked() ? 1 : 0;
    // Storing only a difference keeps an unchanged page from marking the document as modified. A
    // box that stored its value at the click compares equal here.
    if (GetSettingNumber(project, row) != on)
    {
      StoreSettingNumber(project, row, on);
      SetDocumentModified(true);
    }
  }
  return true;
}
