/*
 * Shows and edits the settings of a linear discriminant analysis. A click on a radio or check box
 * stores its value in the project, and Refresh then repaints the page from there. The two number
 * boxes take another path: OnSetActive fills them and OnKillActive reads them back, while Refresh
 * has no step that loads them. Both methods rely on the same table of limits.
 */
#include "pages/DiscriminantPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/shell/FrameServices.h"
#include "pages/ModelOptionGroups.h"
#include "pages/PageFields.h"
#include "pages/PageServices.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"

namespace
{
// Stored LdaPriorMethod values, matched to PriorTexts by index. They are not in ascending order:
// the third radio, Mix, stores 4 and the fourth stores 3, so a text and its code must be moved
// together.
const int PriorCodes[4] = {1, 2, 4, 3};
const char* const PriorTexts[4] = {"Equal (balance misclassifications)",
                                   "Use frequency distribution in data set",
                                   "Mix  (average data frequency and equal)",
                                   "Use priors on category weight page"};

// Read back in this order when the page is left.
const NumberField LdaFields[] = {
    {nullptr, "LdaCvFolds", 100, "%d", 2, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "LdaValidationPercent", 100, "%d", 1, 90, 90, 1, nullptr}};
} // namespace

CModelLDA::CModelLDA()
    : CModelPage("Discrimant Analysis"), ModelTypeList(nullptr), PriorRadios{},
      ComputeImportance(nullptr), Validation(nullptr), Missing(nullptr)
{
}

void CModelLDA::InitialisePage()
{
  auto* layout = new QGridLayout(this);
  ModelTypeList = new QComboBox(this);
  layout->addWidget(ModelTypeList, 0, 1);
  auto* priors = new QGroupBox(QStringLiteral("Prior probabilities for target categories"), this);
  auto* priorsLayout = new QVBoxLayout(priors);
  for (int i = 0; i < 4; i++)
  {
    PriorRadios[i] = MakePageRadio(PriorTexts[i], priors);
    priorsLayout->addWidget(PriorRadios[i]);
    const int code = PriorCodes[i];
    connect(PriorRadios[i], &QRadioButton::clicked, this, [this, code]() {
      // The chosen method again changes nothing.
      if (Project()->LdaPriorMethod != code)
      {
        Project()->LdaPriorMethod = code;
        MarkModified();
      }
      // Runs even when the method is unchanged, so that the check marks follow the project and not
      // the click itself.
      Refresh();
    });
  }
  layout->addWidget(priors, 1, 0);
  auto* options = new QGroupBox(QStringLiteral("Options"), this);
  auto* optionsLayout = new QVBoxLayout(options);
  ComputeImportance = new QCheckBox(QStringLiteral("Compute importance of variables"), options);
  optionsLayout->addWidget(ComputeImportance);
  layout->addWidget(options, 1, 1);
  Validation = new CValidationGroup(this, "No validation, use all data rows");
  Missing = new CMissingValueGroup(this, "Replace missing predictors with medians");
  layout->addWidget(Validation, 2, 0);
  layout->addWidget(Missing, 2, 1);
  layout->setRowStretch(3, 1);

  connect(ModelTypeList, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    ApplyModelTypeChoice(Project(), ModelTypeList);
    Refresh();
  });
  Validation->MethodChosen = [this](int method) {
    Project()->LdaValidationMethod = method;
    MarkModified();
    Refresh();
  };
  Missing->Chosen = [this](int choice) {
    Project()->LdaMissingValues = choice;
    Refresh();
    MarkModified();
  };
  connect(ComputeImportance, &QCheckBox::clicked, this, [this](bool on) {
    Project()->LdaComputeImportance = on;
    MarkModified();
    Refresh();
  });
}

// EnsureInitialised comes first because the later steps use the controls. With no project, the
// page is left as it is.
void CModelLDA::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  FillModelTypeCombo(project, ModelTypeList, project->ModelType);
  Refresh();
  EnsureCategoriesOrShowError(project, false);
  // The constant rows carry no boxes, so a copy receives them: row 0 the folds box, row 1 the
  // percent box. OnKillActive must use the same pairing, or the two values would be swapped.
  NumberField fields[2] = {LdaFields[0], LdaFields[1]};
  fields[0].Edit = Validation->FoldsBox;
  fields[1].Edit = Validation->PercentBox;
  ShowNumberFields(project, fields, 2);
}

// Repaints from the project and writes nothing to it; it requires a project and an initialised
// page. Check marks set here emit no clicked signal, so the handlers that call Refresh are not
// triggered again.
void CModelLDA::Refresh()
{
  ProjectClass* project = Project();
  Validation->ShowMethod(project->LdaValidationMethod);
  Missing->ShowChoice(project->LdaMissingValues);
  for (int i = 0; i < 4; i++)
    PriorRadios[i]->setChecked(project->LdaPriorMethod == PriorCodes[i]);
  ComputeImportance->setChecked(project->LdaComputeImportance);
  FollowModelType(project->ModelType == MODEL_LDA, ModelTypeList);
  // Only a project of this model type has its validation controls enabled according to the method.
  // The control variable matters here only by its presence, passed as true or false.
  if (project->ModelType == MODEL_LDA)
  {
    Validation->EnableFor(true, project->LdaValidationMethod,
                          project->ValidationControlVariable != nullptr);
  }
  FollowBuddyLabels(this);
}

bool CModelLDA::OnKillActive()
{
  ProjectClass* project = Project();
  // Validation is null until InitialisePage has run, so leaving a page that was never shown reads
  // nothing and is allowed.
  if (!project || !Validation)
    return true;
  NumberField fields[2] = {LdaFields[0], LdaFields[1]};
  fields[0].Edit = Validation->FoldsBox;
  fields[1].Edit = Validation->PercentBox;
  ReadNumberFields(project, fields, 2);
  return true;
}
