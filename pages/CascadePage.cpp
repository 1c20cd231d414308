/*
 * Edits the cascade correlation settings on a main page and, behind its button, on a one-page
 * sheet of advanced numbers. InitialisePage builds the controls and ties them to project
 * properties by name, with Refresh as the callback after a change. Refresh then derives marks and
 * greying from the project. Numbers are listed in Fields and read back when OnKillActive runs,
 * where their order matters because one limit depends on a value read earlier.
 */
#include "pages/CascadePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/shell/FrameServices.h"
#include "models/neural/cascade/CascadeEngine.h"
#include "models/neural/cascade/CascadeModel.h"
#include "pages/PageServices.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ValidationMethods.h"

namespace
{
const ValidationTexts CascadeValidationTexts = {"No validation", "Random percent:",
                                                "Model testing and validation"};
// The kernel combo's codes, in display order.
const int KernelCodes[3] = {CASCADE_SIGMOID, CASCADE_GAUSSIAN, CASCADE_SIGMOID_AND_GAUSSIAN};
} // namespace

// The control pointers stay null until InitialisePage runs; Refresh and ShowOtherControls use them
// without a test and so need a built page.
CModelCascade::CModelCascade()
    : CModelTypePage("Cascade Correlation", MODEL_CASCADE), Advanced(nullptr),
      KernelGroup(nullptr), Kernel(nullptr), TrainingGroup(nullptr), MinNeuronsBox(nullptr),
      MaxNeuronsBox(nullptr), CandidatesBox(nullptr), CandidateEpochsBox(nullptr),
      OutputEpochsBox(nullptr), WeightRangeBox(nullptr), TrainStepsBox(nullptr),
      TestStepsBox(nullptr), GrowthGroup(nullptr), ValidateGrowth(nullptr),
      GrowthHoldoutBox(nullptr), GrowthFoldsBox(nullptr), PruneToOptimal(nullptr),
      OptionsGroup(nullptr), ComputeImportance(nullptr), Validation(nullptr), Missing(nullptr)
{
}

void CModelCascade::InitialisePage()
{
  // Captures only the page pointer, so the copies handed to the controls below all act on this
  // page.
  auto refresh = [this]() { Refresh(); };
  auto* layout = new QGridLayout(this);
  layout->addWidget(
      new QLabel(QStringLiteral("---  Parameters for a Cascade Correlation Neural Network  ---"), this),
      0, 0, 1, 2);
  layout->addWidget(AddModelTypeCombo(), 1, 0);
  Advanced = new QPushButton(QStringLiteral("Advanced Parameters"), this);
  layout->addWidget(Advanced, 1, 1);

  KernelGroup = new QGroupBox(QStringLiteral("Hidden layer kernel functions"), this);
  auto* kernelLayout = new QVBoxLayout(KernelGroup);
  Kernel = new QComboBox(KernelGroup);
  kernelLayout->addWidget(Kernel);
  // Two columns of groups, each laid out on its own, so a tall group on
  // one side does not stretch the one beside it.
  auto* left = new QVBoxLayout();
  auto* right = new QVBoxLayout();
  layout->addLayout(left, 2, 0);
  layout->addLayout(right, 2, 1);
  left->addWidget(KernelGroup);

  TrainingGroup = new QGroupBox(QStringLiteral("Network training parameters"), this);
  auto* training = new QGridLayout(TrainingGroup);
  // The last argument is true for boxes holding whole numbers and false for the weight range,
  // whose "%.2lf" format needs a decimal point.
  MinNeuronsBox = AddLabelledBox(training, 0, 0, "Minimum neurons:", true);
  MaxNeuronsBox = AddLabelledBox(training, 1, 0, "Maximum neurons:", true);
  CandidatesBox = AddLabelledBox(training, 2, 0, "Candidate neurons:", true);
  CandidateEpochsBox = AddLabelledBox(training, 3, 0, "Candidate epochs:", true);
  OutputEpochsBox = AddLabelledBox(training, 4, 0, "Output epochs:", true);
  WeightRangeBox = AddLabelledBox(training, 5, 0, "Weight range:", false);
  // A heading across both columns for the two boxes in the rows below it.
  training->addWidget(new QLabel(QStringLiteral("Max. steps without improvement:"), TrainingGroup), 6, 0, 1, 2);
  TrainStepsBox = AddLabelledBox(training, 7, 0, "Train:", true);
  TestStepsBox = AddLabelledBox(training, 8, 0, "Test:", true);
  left->addWidget(TrainingGroup);

  GrowthGroup = new QGroupBox(QStringLiteral("Overfitting protection control"), this);
  auto* growth = new QGridLayout(GrowthGroup);
  ValidateGrowth = new QCheckBox(QStringLiteral("Validate model as it grows"), GrowthGroup);
  growth->addWidget(ValidateGrowth, 0, 0, 1, 2);
  // Both radios share this one property and differ only in the code they store: random percent or
  // cross-validation.
  GrowthValidation.Bind("CascadeGrowthValidation", STORE_WHEN_CHECKED, refresh);
  growth->addWidget(
      GrowthValidation.Add(GrowthGroup, "Hold-out sample %:", VALIDATION_RANDOM_PERCENT), 1, 0);
  GrowthHoldoutBox = new QLineEdit(GrowthGroup);
  growth->addWidget(GrowthHoldoutBox, 1, 1);
  QRadioButton* crossValidate =
      GrowthValidation.Add(GrowthGroup, "Cross validate; folds:", VALIDATION_CROSS_VALIDATION);
  growth->addWidget(crossValidate, 2, 0);
  GrowthFoldsBox = new QLineEdit(GrowthGroup);
  AcceptDigitsOnly(GrowthFoldsBox);
  growth->addWidget(GrowthFoldsBox, 2, 1);
  PruneToOptimal = new QCheckBox(QStringLiteral("Prune model to optimal size"), GrowthGroup);
  growth->addWidget(PruneToOptimal, 3, 0, 1, 2);
  right->addWidget(GrowthGroup);

  OptionsGroup = new QGroupBox(QStringLiteral("Options"), this);
  auto* options = new QVBoxLayout(OptionsGroup);
  ComputeImportance = new QCheckBox(QStringLiteral("Compute importance of variables"), OptionsGroup);
  options->addWidget(ComputeImportance);
  left->addWidget(OptionsGroup);

  Validation = new CValidationRadios(this, CascadeValidationTexts, "CascadeValidationMethod", refresh);
  right->addWidget(Validation);
  Missing = new CMissingRadios(this, "CascadeMissingValues", true, refresh);
  right->addWidget(Missing);
  // The stretch at the end of each column takes the spare height, so the groups stay together at
  // the top.
  left->addStretch(1);
  right->addStretch(1);
  layout->setRowStretch(3, 1);

  const double none = NoPageBound;
  // Filled last, because the rows copy the box pointers, including two that belong to the
  // Validation control. The minimum neurons row must stay before the maximum: OnKillActive uses
  // the minimum just stored as the lower limit of the maximum.
  Fields = {
      {Validation->FoldsBox, "CascadeCvFolds", 100, "%d", 2, none, none, 1, nullptr},
      {Validation->PercentBox, "CascadeValidationPercent", 100, "%d", 0, 99, 99, 1, nullptr},
      {MinNeuronsBox, "CascadeMinNeurons", 100, "%d", 0, none, none, 1, nullptr},
      {MaxNeuronsBox, "CascadeMaxNeurons", 100, "%d", 0, none, none, 1, nullptr},
      {GrowthHoldoutBox, "CascadeGrowthHoldoutPercent", 100, "%d", 1, 99, 99, 1, nullptr},
      {GrowthFoldsBox, "CascadeGrowthCvFolds", 100, "%d", 2, none, none, 1, nullptr},
      {CandidatesBox, "CascadeCandidateNeurons", 100, "%d", 2, none, none, 1, nullptr},
      {CandidateEpochsBox, "CascadeCandidateEpochs", 100, "%d", 2, none, none, 1, nullptr},
      {OutputEpochsBox, "CascadeOutputEpochs", 100, "%d", 2, none, none, 1, nullptr},
      {WeightRangeBox, "CascadeWeightRange", 100, "%.2lf", 0.01, none, none, 1, nullptr},
      {TrainStepsBox, "CascadeTrainStepsWithoutImprovement", 100, "%d", 2, none, none, 1, nullptr},
      {TestStepsBox, "CascadeTestStepsWithoutImprovement", 100, "%d", 2, none, none, 1, nullptr}};

  connect(Kernel, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    // The code travels as item data, so it does not depend on the position in the list.
    Project()->CascadeNeuronType = Kernel->currentData().toInt();
    MarkModified();
    Refresh();
  });
  // The property names are repeated in Refresh, which shows the same flags; a name changed here
  // must be changed there as well.
  BindFlagBox(ValidateGrowth, "CascadeValidateGrowth", refresh);
  BindFlagBox(PruneToOptimal, "CascadePruneToOptimal", refresh);
  BindFlagBox(ComputeImportance, "CascadeComputeImportance", refresh);
  connect(Advanced, &QPushButton::clicked, this, [this]() {
    // The sheet is a temporary object and is destroyed as soon as Run returns.
    CCascadeParameters("Advanced Cascade Correlation Parameters", this, 0).Run();
  });
}

// Rebuilds the kernel list and selects the project's code. The list is cleared first, or each call
// would add the three entries again.
void CModelCascade::ShowOtherControls()
{
  ProjectClass* project = Project();
  Kernel->clear();
  for (int code : KernelCodes)
    Kernel->addItem(QString::fromUtf8(CascadeNeuronTypeName(code)), code);
  int index = Kernel->findData(project->CascadeNeuronType);
  // findData returns -1 for a code that is not in the list. The first entry, sigmoid, is then
  // shown, while the project keeps its stored code.
  Kernel->setCurrentIndex(index >= 0 ? index : 0);
}

// Shows the flags and radios from the project, then sets the greying in two passes: the whole page
// by model type, and after that the controls that depend on growth validation.
void CModelCascade::Refresh()
{
  ProjectClass* project = Project();
  ShowFlagBox(project, ValidateGrowth, "CascadeValidateGrowth");
  ShowFlagBox(project, PruneToOptimal, "CascadePruneToOptimal");
  ShowFlagBox(project, ComputeImportance, "CascadeComputeImportance");
  GrowthValidation.Show(project, VALIDATION_CROSS_VALIDATION);
  // Any stored code other than random percent is shown as cross-validation. This agrees with
  // holdout below, which enables the folds box in the same cases; the project's value is not
  // changed here.
  if (GrowthValidation.Checked() != VALIDATION_RANDOM_PERCENT)
    GrowthValidation.Button(VALIDATION_CROSS_VALIDATION)->setChecked(true);
  Validation->Show(project, VALIDATION_LEAVE_ONE_OUT);
  Missing->Show(project);

  bool on = IsPageType();
  // Every label follows its box (greyed with it for another type).
  EnableControls(on);
  Validation->Enable(project, on);
  // For another model type the lines below are skipped, because they could enable single controls
  // again on a greyed page.
  if (!on)
    return;
  // At most one of the two growth boxes is enabled: with growth validation on, the hold-out box
  // for random percent and the folds box otherwise. With it off both are greyed, along with
  // pruning and the test steps.
  bool growth = project->CascadeValidateGrowth;
  bool holdout = project->CascadeGrowthValidation == VALIDATION_RANDOM_PERCENT;
  GrowthValidation.SetEnabled(growth);
  PruneToOptimal->setEnabled(growth);
  GrowthHoldoutBox->setEnabled(growth && holdout);
  GrowthFoldsBox->setEnabled(growth && !holdout);
  EnableBox(TestStepsBox, growth);
}

// Stores the typed numbers when the page is left. A missing project or a page without its model
// type list has nothing to read, and the result is true in either case.
bool CModelCascade::OnKillActive()
{
  ProjectClass* project = Project();
  if (!project || !ModelTypeList)
    return true;
  // The function given here can adjust a field's limits. With 5 just stored as the minimum
  // neurons, the lower limit for the maximum becomes 5 in place of the 0 in the table.
  ReadFields([this, project](NumberField& field) {
    if (field.Edit == MaxNeuronsBox)
      field.Low = project->CascadeMinNeurons; // at least the minimum just stored
  });
  return true;
}

CCascadeAdvanced::CCascadeAdvanced() : CFieldsPage("Advanced parameters") {}

// Adds the six boxes and their Fields rows. The three name arrays run in parallel: i = 1 gives the
// label "Epsilon:" on grid row 2, with CascadeCandidateEpsilon in the first box and
// CascadeOutputEpsilon in the second.
void CCascadeAdvanced::AddControls()
{
  // Two columns, candidate and output, of three rows.
  const char* rows[3] = {"Weight decay:", "Epsilon:", "mu:"};
  const char* candidate[3] = {"CascadeCandidateDecay", "CascadeCandidateEpsilon",
                              "CascadeCandidateMu"};
  const char* output[3] = {"CascadeOutputDecay", "CascadeOutputEpsilon", "CascadeOutputMu"};
  // The grid must already belong to a widget, since that widget becomes the parent of the headings
  // and output boxes.
  QWidget* parent = Grid->parentWidget();
  Grid->addWidget(new QLabel(QStringLiteral("-- Candidate --"), parent), 0, 1);
  Grid->addWidget(new QLabel(QStringLiteral("-- Output --"), parent), 0, 2);
  for (int i = 0; i < 3; i++)
  {
    QLineEdit* candidateBox = AddLabelledBox(Grid, i + 1, 0, rows[i], false);
    // Only the candidate box brings a label; the output box stands on the same row and shares it.
    auto* outputBox = new QLineEdit(parent);
    Grid->addWidget(outputBox, i + 1, 2);
    // No page bound is set on either side for these numbers, unlike those of the main page.
    // Candidate and output rows alternate, so Fields follows the grid row by row.
    Fields.push_back({candidateBox, candidate[i], 60, "@10,20,drop", NoPageBound, NoPageBound,
                      NoPageBound, 1, nullptr});
    Fields.push_back({outputBox, output[i], 60, "@10,20,drop", NoPageBound, NoPageBound,
                      NoPageBound, 1, nullptr});
  }
}

CCascadeParameters::CCascadeParameters(const char* caption, QWidget* parent, int firstPage)
    : CPropertySheet(caption, parent), Page(new CCascadeAdvanced())
{
  // The page is added before Start, which gets the index of the page to show; the button on the
  // main page passes 0, the only page there is.
  AddPage(Page);
  Start(firstPage);
}
