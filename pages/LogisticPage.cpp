/*
 * Moves the settings of a logistic regression between the open project and the widgets of its
 * page. InitialisePage lays out the groups and connects them, so that a click on a radio or check
 * box is stored at once. The five typed numbers follow another path: OnSetActive shows them, and
 * they reach the project when OnKillActive reads them. SetFieldBoxes ties the constant table of
 * number settings to the boxes of this page for both directions. Refresh redraws the choices from
 * the project and does not touch the number boxes.
 */
#include "pages/LogisticPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/shell/FrameServices.h"
#include "pages/ModelOptionGroups.h"
#include "pages/PageFields.h"
#include "pages/PageServices.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"

namespace
{
// Read back in this order when the page is left.
const NumberField LogisticFields[] = {
    {nullptr, "LogisticTolerance", 100, "%.2E", 1e-12, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "LogisticMaxIterations", 100, "%d", 2, NoPageBound, NoPageBound, 1, nullptr},
    // Percent shown, fraction stored; above 99.9999 % becomes 99 %.
    {nullptr, "LogisticConfidenceLevel", 100, "", 0.5, 0.999999, 0.99, 100, nullptr},
    {nullptr, "LogisticCvFolds", 100, "%d", 2, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "LogisticValidationPercent", 100, "%d", 1, 90, 90, 1, nullptr}};
// Sizes the local arrays of SetFieldBoxes, OnSetActive and OnKillActive, so it must equal the
// number of rows above.
const int LogisticFieldCount = 5;
} // namespace

CModelLogistic::CModelLogistic()
    : CModelPage("Logistic Regression"), ModelTypeList(nullptr), ToleranceBox(nullptr),
      IterationsBox(nullptr), ConfidenceBox(nullptr), IncludeConstant(nullptr), Firth(nullptr),
      LikelihoodRatioTests(nullptr), ProfileIntervals(nullptr), ComputeImportance(nullptr),
      Validation(nullptr),
      Missing(nullptr)
{
}

void CModelLogistic::InitialisePage()
{
  auto* layout = new QGridLayout(this);
  auto* head = new QLabel(QStringLiteral("Logistic Regression is a type of model that can be used for "
                                         "classification when the target variable has two categories."),
                          this);
  head->setWordWrap(true);
  layout->addWidget(head, 0, 0);
  ModelTypeList = new QComboBox(this);
  layout->addWidget(ModelTypeList, 0, 1);

  auto* convergence = new QGroupBox(QStringLiteral("Convergence criteria"), this);
  auto* convergenceLayout = new QGridLayout(convergence);
  ToleranceBox = new QLineEdit(convergence);
  IterationsBox = new QLineEdit(convergence);
  // The tolerance box gets no such filter, because its text is in exponent form, such as 1.00E-08,
  // and needs a point, a letter and a sign.
  AcceptDigitsOnly(IterationsBox);
  convergenceLayout->addWidget(MakeBuddyLabel("Tolerance:", ToleranceBox, convergence), 0, 0);
  convergenceLayout->addWidget(ToleranceBox, 0, 1);
  convergenceLayout->addWidget(MakeBuddyLabel("Max. Iterations:", IterationsBox, convergence), 1, 0);
  convergenceLayout->addWidget(IterationsBox, 1, 1);
  layout->addWidget(convergence, 1, 0);

  auto* options = new QGroupBox(QStringLiteral("Options"), this);
  auto* optionsLayout = new QGridLayout(options);
  ConfidenceBox = new QLineEdit(options);
  optionsLayout->addWidget(MakeBuddyLabel("Confidence interval %:", ConfidenceBox, options), 0, 0);
  optionsLayout->addWidget(ConfidenceBox, 0, 1);
  IncludeConstant = new QCheckBox(QStringLiteral("Include constant (intercept) term"), options);
  Firth = new QCheckBox(QStringLiteral("Use Firth's procedure"), options);
  LikelihoodRatioTests = new QCheckBox(QStringLiteral("Compute likelihood ratio significance tests"), options);
  ProfileIntervals =
      new QCheckBox(QStringLiteral("Compute profile likelihood confidence intervals"), options);
  ComputeImportance = new QCheckBox(QStringLiteral("Compute importance of variables"), options);
  optionsLayout->addWidget(IncludeConstant, 1, 0, 1, 2);
  optionsLayout->addWidget(Firth, 2, 0, 1, 2);
  optionsLayout->addWidget(LikelihoodRatioTests, 3, 0, 1, 2);
  optionsLayout->addWidget(ProfileIntervals, 4, 0, 1, 2);
  optionsLayout->addWidget(ComputeImportance, 5, 0, 1, 2);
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
  // The method is stored before Refresh runs, because Refresh sets the radios and the enabled
  // boxes from the project and would otherwise bring back the old choice.
  Validation->MethodChosen = [this](int method) {
    Project()->LogisticValidationMethod = method;
    MarkModified();
    Refresh();
  };
  Missing->Chosen = [this](int choice) {
    Project()->LogisticMissingValues = choice;
    MarkModified();
    Refresh();
  };
  // This setting is stored as the number 1 or 0, and Refresh compares it with 0 to set the box.
  // The other check boxes store the flag itself.
  connect(IncludeConstant, &QCheckBox::clicked, this, [this](bool on) {
    Project()->LogisticIncludeConstant = on ? 1 : 0;
    MarkModified();
  });
  connect(Firth, &QCheckBox::clicked, this, [this](bool on) {
    Project()->LogisticFirth = on;
    MarkModified();
  });
  connect(LikelihoodRatioTests, &QCheckBox::clicked, this, [this](bool on) {
    Project()->LogisticLikelihoodRatioTests = on;
    MarkModified();
  });
  connect(ProfileIntervals, &QCheckBox::clicked, this, [this](bool on) {
    Project()->LogisticProfileIntervals = on;
    MarkModified();
  });
  connect(ComputeImportance, &QCheckBox::clicked, this, [this](bool on) {
    Project()->LogisticComputeImportance = on;
    MarkModified();
    Refresh();
  });
}

// Copies the table into the caller's array, which must have room for LogisticFieldCount entries,
// and fills in the edit box of each row. Rows and boxes are matched by position alone: row 2 is
// the confidence level and gets ConfidenceBox. Moving a table row without moving its box would
// store a number under another setting. The widgets must exist, since the validation group is used
// to reach two of the boxes.
void CModelLogistic::SetFieldBoxes(NumberField* fields) const
{
  QLineEdit* boxes[LogisticFieldCount] = {ToleranceBox, IterationsBox, ConfidenceBox,
                                          Validation->FoldsBox, Validation->PercentBox};
  for (int i = 0; i < LogisticFieldCount; i++)
  {
    fields[i] = LogisticFields[i];
    fields[i].Edit = boxes[i];
  }
}

void CModelLogistic::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  FillModelTypeCombo(project, ModelTypeList, project->ModelType);
  Refresh();
  EnsureCategoriesOrShowError(project, false);
  NumberField fields[LogisticFieldCount];
  SetFieldBoxes(fields);
  // The rows are shown in two runs, 0 to 1 and 3 to 4, to step over the confidence level in row 2.
  // That row has an empty format and is shown separately below, with 0.95 stored appearing as 95.
  ShowNumberFields(project, fields, 2);
  ShowNumberFields(project, fields + 3, 2);
  ShowFormattedNumber(ConfidenceBox, project->LogisticConfidenceLevel * 100, 5, 10);
}

void CModelLogistic::Refresh()
{
  ProjectClass* project = Project();
  Validation->ShowMethod(project->LogisticValidationMethod);
  IncludeConstant->setChecked(project->LogisticIncludeConstant != 0);
  Firth->setChecked(project->LogisticFirth);
  LikelihoodRatioTests->setChecked(project->LogisticLikelihoodRatioTests);
  ProfileIntervals->setChecked(project->LogisticProfileIntervals);
  ComputeImportance->setChecked(project->LogisticComputeImportance);
  Missing->ShowChoice(project->LogisticMissingValues);
  FollowModelType(project->ModelType == MODEL_LOGISTIC, ModelTypeList);
  // The validation group is set after the general switch above, because its boxes also depend on
  // the method chosen and on whether the project has a validation control variable.
  if (project->ModelType == MODEL_LOGISTIC)
  {
    Validation->EnableFor(true, project->LogisticValidationMethod,
                          project->ValidationControlVariable != nullptr);
  }
  FollowBuddyLabels(this);
  ProfileIntervals->hide(); // not offered
}

bool CModelLogistic::OnKillActive()
{
  ProjectClass* project = Project();
  // The boxes are null until InitialisePage has run, and SetFieldBoxes could not be called before
  // that.
  if (!project || !ToleranceBox)
    return true;
  NumberField fields[LogisticFieldCount];
  SetFieldBoxes(fields);
  // Reads all five rows, the confidence level included: the scale of 100 in its row turns a typed
  // 95 back into 0.95.
  ReadNumberFields(project, fields, LogisticFieldCount);
  return true;
}

CModelLogitBoost::CModelLogitBoost() : CModelPage("LogitBoost") {}

void CModelLogitBoost::InitialisePage()
{
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("TODO: layout property page"), this));
  layout->addStretch(1);
}
