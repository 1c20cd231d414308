/*
 * Moves the settings of a multiple linear regression between the open project and the widgets of
 * its page. OnSetActive makes sure the widgets exist, fills the model type list and shows the
 * stored values. Clicks on radios and check boxes go straight into the project and mark it
 * modified, while typed numbers stay in their boxes until OnKillActive reads them. Refresh redraws
 * the choices and sets which controls are enabled, but leaves the number boxes alone, so it can
 * run after a click without losing text being typed.
 */
#include "pages/LinearRegressionPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "app/shell/FrameServices.h"
#include "pages/ModelOptionGroups.h"
#include "pages/PageFields.h"
#include "pages/PageServices.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"

namespace
{
// Read back in this order when the page is left.
const NumberField LinearFields[] = {
    {nullptr, "LinearCvFolds", 100, "%d", 2, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "LinearValidationPercent", 100, "%d", 1, 90, 90, 1, nullptr},
    // Percent shown, fraction stored; above 99.9999 % becomes 99 %.
    {nullptr, "LinearConfidenceLevel", 100, "", 0.5, 0.999999, 0.99, 100, nullptr}};
// Must equal the number of rows above. OnSetActive and OnKillActive also copy the rows one by one,
// so a new row needs a change in both.
const int LinearFieldCount = 3;
} // namespace

CModelLinear::CModelLinear()
    : CModelPage("Linear Regression"), ModelTypeList(nullptr), IncludeConstant(nullptr),
      ComputeImportance(nullptr), ConfidenceBox(nullptr), Validation(nullptr), Missing(nullptr)
{
}

void CModelLinear::InitialisePage()
{
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Multiple Linear Regression Model Parameters"), this), 0, 0);
  ModelTypeList = new QComboBox(this);
  layout->addWidget(ModelTypeList, 0, 1);
  IncludeConstant = new QCheckBox(QStringLiteral("Include constant (intercept) term"), this);
  ComputeImportance = new QCheckBox(QStringLiteral("Compute importance of variables"), this);
  ConfidenceBox = new QLineEdit(this);
  layout->addWidget(IncludeConstant, 1, 0, 1, 2);
  layout->addWidget(ComputeImportance, 2, 0, 1, 2);
  layout->addWidget(MakeBuddyLabel("Confidence interval %:", ConfidenceBox, this), 3, 0);
  layout->addWidget(ConfidenceBox, 3, 1);
  Validation = new CValidationGroup(this, "No validation, use all data rows");
  Missing = new CMissingValueGroup(this, "Replace missing predictors with medians");
  layout->addWidget(Validation, 4, 0);
  layout->addWidget(Missing, 4, 1);
  layout->setRowStretch(5, 1);

  // The activated signal comes from a user's choice, not from code that sets the list, so filling
  // it in OnSetActive does not end up here.
  connect(ModelTypeList, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    ApplyModelTypeChoice(Project(), ModelTypeList);
    Refresh();
  });
  Validation->MethodChosen = [this](int method) {
    Project()->LinearValidationMethod = method;
    MarkModified();
    Refresh();
  };
  Missing->Chosen = [this](int choice) {
    Project()->LinearMissingValues = choice;
    MarkModified();
    Refresh();
  };
  // Unlike toggled, clicked is not emitted by setChecked, so Refresh can set the box without
  // marking the project modified.
  connect(IncludeConstant, &QCheckBox::clicked, this, [this](bool on) {
    Project()->LinearIncludeConstant = on;
    MarkModified();
  });
  connect(ComputeImportance, &QCheckBox::clicked, this, [this](bool on) {
    Project()->LinearComputeImportance = on;
    MarkModified();
    Refresh();
  });
}

void CModelLinear::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  FillModelTypeCombo(project, ModelTypeList, project->ModelType);
  Refresh();
  EnsureCategoriesOrShowError(project, false);
  NumberField fields[LinearFieldCount] = {LinearFields[0], LinearFields[1], LinearFields[2]};
  fields[0].Edit = Validation->FoldsBox;
  fields[1].Edit = Validation->PercentBox;
  // Shows the folds and the percent. The confidence row has an empty format, so the next line
  // shows it instead: 0.95 stored appears as 95.
  ShowNumberFields(project, fields, 2);
  ShowFormattedNumber(ConfidenceBox, project->LinearConfidenceLevel * 100, 5, 10);
}

void CModelLinear::Refresh()
{
  ProjectClass* project = Project();
  Validation->ShowMethod(project->LinearValidationMethod);
  IncludeConstant->setChecked(project->LinearIncludeConstant);
  ComputeImportance->setChecked(project->LinearComputeImportance);
  Missing->ShowChoice(project->LinearMissingValues);
  FollowModelType(project->ModelType == MODEL_LINEAR, ModelTypeList);
  // Everything goes off first and comes back on just for this model type. The list stays usable,
  // so the type can still be changed.
  DisableAllBut(this, {ModelTypeList});
  if (project->ModelType == MODEL_LINEAR)
  {
    Validation->EnableFor(!project->TimeSeriesMode, project->LinearValidationMethod,
                          project->ValidationControlVariable != nullptr);
    Missing->EnableAll(true);
    IncludeConstant->setEnabled(true);
    ComputeImportance->setEnabled(true);
    ConfidenceBox->setEnabled(true);
  }
  FollowBuddyLabels(this);
}

bool CModelLinear::OnKillActive()
{
  ProjectClass* project = Project();
  // A null box means the widgets were not built yet, so there is nothing to read.
  if (!project || !ConfidenceBox)
    return true;
  NumberField fields[LinearFieldCount] = {LinearFields[0], LinearFields[1], LinearFields[2]};
  fields[0].Edit = Validation->FoldsBox;
  fields[1].Edit = Validation->PercentBox;
  fields[2].Edit = ConfidenceBox;
  ReadNumberFields(project, fields, LinearFieldCount);
  return true;
}
