/*
 * Runs the New Project wizard over three settings pages, each wrapped in a host that turns
 * QWizard's validation into the page's own leave check. Next and Finish reach that check through
 * validatePage; Back has a custom button because QWizard's back() does not validate. Each page
 * change activates the new page and then sets the Back button. RunNewProjectWizard keeps the
 * project's WizardActive flag set during the modal run.
 */
#include "pages/ModelWizard.h"

#include <QAbstractButton>
#include <QVBoxLayout>
#include <QWizardPage>

#include "app/shell/FrameServices.h"
#include "pages/CategoryWeightsPage.h"
#include "pages/CostPage.h"
#include "pages/LabelsPage.h"
#include "pages/MiscDesignPage.h"
#include "pages/ModelPage.h"
#include "pages/PageFitting.h"
#include "pages/PageServices.h"
#include "pages/ProjectPage.h"
#include "pages/TimeSeriesPage.h"
#include "pages/TreePages.h"
#include "pages/VariablesPage.h"
#include "project/ProjectClass.h"

namespace
{
// One wizard step holding a settings page.
class WizardPageHost : public QWizardPage
{
public:
  WizardPageHost(CModelPage* page, bool last) : Page(page), Last(last)
  {
    setTitle(QString::fromUtf8(page->Caption()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ScrollingPage(page));
    setFinalPage(last);
  }
  // A false result keeps the wizard on this page.
  bool validatePage() override { return Last ? Page->OnWizardFinish() : Page->OnKillActive(); }
  // Nothing to do here, since OnPageChanged activates a page each time it is entered, forwards or
  // back.
  void initializePage() override {}
  void cleanupPage() override {}

  CModelPage* Page;
  bool Last;
};
} // namespace

CModelWizard::CModelWizard(QWidget* parent) : QWizard(parent)
{
  setWindowTitle(QStringLiteral("New Project"));
  setWizardStyle(QWizard::ClassicStyle);
  setOption(QWizard::NoBackButtonOnStartPage, false);
  setOption(QWizard::HaveCustomButton1, true);
  setOption(QWizard::NoCancelButton, false);
  setButtonText(QWizard::CustomButton1, QStringLiteral("< Back"));
  // Back leaves the page like Next does, so it is our own button.
  setButtonLayout({QWizard::Stretch, QWizard::CustomButton1, QWizard::NextButton,
                   QWizard::FinishButton, QWizard::CancelButton});
  Pages[0] = new CModelStart();
  Pages[1] = new CModelTimeSeries2();
  Pages[2] = new CModelVariables();
  UnusedDesign = new CModelMisc();
  UnusedDesign->setParent(this);
  UnusedDesign->hide();
  UnusedPages[0] = new CModelLabels();
  UnusedPages[1] = new CModelIsplit();
  UnusedPages[2] = new CModelPriors();
  UnusedPages[3] = new CModelMisclassification1();
  for (CModelPage* held : UnusedPages)
  {
    // As children of the wizard, the held pages are destroyed with it.
    held->setParent(this);
    held->hide();
  }
  // The page ids equal the indexes into Pages, which GoBack and PageAt rely on.
  for (int i = 0; i < 3; i++)
    setPage(i, new WizardPageHost(Pages[i], i == 2));
  connect(this, &QWizard::customButtonClicked, this, [this](int which) {
    if (which == QWizard::CustomButton1)
      GoBack();
  });
  connect(this, &QWizard::currentIdChanged, this, &CModelWizard::OnPageChanged);
  FitToScreen(this, QSize(760, 680));
}

CModelPage* CModelWizard::HeldPage(int index) const
{
  if (index == 0)
    return UnusedDesign;
  // Index 0 is the design page, so 1 to 4 map to UnusedPages 0 to 3.
  return index > 0 && index < HeldPageCount ? UnusedPages[index - 1] : nullptr;
}

CModelPage* CModelWizard::PageAt(int index) const
{
  return index >= 0 && index < 3 ? Pages[index] : nullptr;
}

void CModelWizard::GoBack()
{
  int id = currentId();
  if (id <= 0 || !Pages[id]->OnKillActive())
    return;
  back();
}

void CModelWizard::OnPageChanged(int id)
{
  CModelPage* page = PageAt(id);
  if (!page)
    return;
  page->OnSetActive();
  int buttons = page->WizardButtons();
  BackButton()->setEnabled((buttons & WIZARD_BUTTON_BACK) != 0);
}

bool RunNewProjectWizard(QWidget* parent)
{
  ProjectClass* project = CurrentProject;
  if (!project)
    return false;
  project->WizardActive = true;
  const int type = project->ModelType;
  CModelWizard wizard(parent);
  CenterOnFrame(&wizard);
  bool finished = wizard.exec() == QDialog::Accepted;
  if (CurrentProject)
    CurrentProject->WizardActive = false;
  // The type noted before the run belongs to the project the wizard began with, so it is used only
  // if that project is still the current one.
  if (finished && CurrentProject == project)
    ReleaseModelsOfChangedType(project, type);
  return finished;
}
