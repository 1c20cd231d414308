/*
 * Builds the settings page for PNN/GRNN models and a property sheet with their conjugate gradient
 * limits. InitialisePage creates the controls and ties them to named settings; clicks on the bound
 * ones lead to Refresh, which shows the stored values again and enables what applies. Typed
 * numbers and the kernel take another route and are stored when OnKillActive runs. Some settings
 * restrict others: the target's kind limits the sigma types, and neuron removal rules out V-fold
 * validation.
 */
#include "pages/PnnPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/shell/FrameServices.h"
#include "pages/PageServices.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ValidationMethods.h"

namespace
{
// Codes of PnnSigmaType, shared by the radio buttons and by the correction in Refresh, so both
// must use the same numbers.
const int SigmaPerVariableAndClass = 4;
const int SigmaPerVariable = 2;
} // namespace

CModelPNN::CModelPNN()
    : CModelTypePage("PNN/GRNN", MODEL_PNN_GRNN), Validation(nullptr), Missing(nullptr),
      ReportSigmas(nullptr), SigmaGroup(nullptr), SearchGroup(nullptr), MinSigmaBox(nullptr),
      MaxSigmaBox(nullptr), StepsBox(nullptr), ConstrainMinSigma(nullptr), KernelGroup(nullptr),
      Kernel(nullptr), Priors(nullptr), OptionsGroup(nullptr), ComputeImportance(nullptr),
      RemovalGroup(nullptr), RemoveNeurons(nullptr), TargetNeuronsBox(nullptr), Retrain(nullptr),
      Advanced(nullptr)
{
}

void CModelPNN::InitialisePage()
{
  auto refresh = [this]() { Refresh(); };
  auto* layout = new QGridLayout(this);
  layout->addWidget(AddModelTypeCombo(), 0, 0);
  Advanced = new QPushButton(QStringLiteral("Advanced options"), this);
  layout->addWidget(Advanced, 0, 2);
  Validation = new CValidationRadios(this, StandardValidationTexts, "PnnValidationMethod", refresh);
  layout->addWidget(Validation, 1, 0);
  Missing = new CMissingRadios(this, "PnnMissingValues", true, refresh);
  layout->addWidget(Missing, 2, 0);

  SigmaGroup = new QGroupBox(QStringLiteral("Sigma values for model"), this);
  auto* sigmaLayout = new QVBoxLayout(SigmaGroup);
  SigmaType.Bind("PnnSigmaType", STORE_WHEN_CHECKED, refresh);
  sigmaLayout->addWidget(SigmaType.Add(SigmaGroup, "Single sigma for whole model", 1));
  sigmaLayout->addWidget(SigmaType.Add(SigmaGroup, "Sigma for each variable", SigmaPerVariable));
  sigmaLayout->addWidget(
      SigmaType.Add(SigmaGroup, "Sigma for each variable and class", SigmaPerVariableAndClass));
  ReportSigmas = new QCheckBox(QStringLiteral("Report sigma values"), SigmaGroup);
  sigmaLayout->addWidget(ReportSigmas);
  layout->addWidget(SigmaGroup, 1, 1);

  SearchGroup = new QGroupBox(QStringLiteral("Starting sigma search control"), this);
  auto* searchGrid = new QGridLayout(SearchGroup);
  MinSigmaBox = AddLabelledBox(searchGrid, 0, 0, "Min. Sigma:", false);
  MaxSigmaBox = AddLabelledBox(searchGrid, 1, 0, "Max. Sigma:", false);
  StepsBox = AddLabelledBox(searchGrid, 2, 0, "Search steps:", false);
  ConstrainMinSigma = new QCheckBox(QStringLiteral("Constrain minimum sigma values"), SearchGroup);
  searchGrid->addWidget(ConstrainMinSigma, 3, 0, 1, 2);
  layout->addWidget(SearchGroup, 2, 1);

  KernelGroup = new QGroupBox(QStringLiteral("Type of kernel function"), this);
  auto* kernelLayout = new QVBoxLayout(KernelGroup);
  Kernel = new QComboBox(KernelGroup);
  kernelLayout->addWidget(Kernel);
  layout->addWidget(KernelGroup, 3, 1);

  Priors = new CPriorsGroup(this, "PnnPriors", refresh);
  layout->addWidget(Priors, 1, 2);

  OptionsGroup = new QGroupBox(QStringLiteral("Options"), this);
  auto* optionsLayout = new QVBoxLayout(OptionsGroup);
  ComputeImportance = new QCheckBox(QStringLiteral("Compute importance of variables"), OptionsGroup);
  optionsLayout->addWidget(ComputeImportance);
  layout->addWidget(OptionsGroup, 3, 0);

  RemovalGroup = new QGroupBox(QStringLiteral("Model optimization and simplification"), this);
  auto* removalGrid = new QGridLayout(RemovalGroup);
  RemoveNeurons = new QCheckBox(QStringLiteral("Remove unnecessary neurons"), RemovalGroup);
  removalGrid->addWidget(RemoveNeurons, 0, 0, 1, 2);
  // The codes do not follow the order on screen: the third button stands for 1, the value Refresh
  // tests before it enables TargetNeuronsBox.
  RemovalGoal.Bind("PnnRemovalGoal", STORE_WHEN_CHECKED, refresh);
  removalGrid->addWidget(RemovalGoal.Add(RemovalGroup, "Minimize error", 2), 1, 0, 1, 2);
  removalGrid->addWidget(RemovalGoal.Add(RemovalGroup, "Minimum neurons", 3), 2, 0, 1, 2);
  removalGrid->addWidget(RemovalGoal.Add(RemovalGroup, "# of neurons:", 1), 3, 0);
  TargetNeuronsBox = new QLineEdit(RemovalGroup);
  AcceptDigitsOnly(TargetNeuronsBox);
  removalGrid->addWidget(TargetNeuronsBox, 3, 1);
  Retrain = new QCheckBox(QStringLiteral("Retrain after removing neurons"), RemovalGroup);
  removalGrid->addWidget(Retrain, 4, 0, 1, 2);
  layout->addWidget(RemovalGroup, 2, 2, 2, 1);
  layout->setRowStretch(4, 1);

  const double none = NoPageBound;
  // Each row gives box, setting, buffer size, format, lower and upper bound, replacement above the
  // upper bound, scale and follow-up. One fold becomes 2, and a validation percent of 150 becomes
  // 99. MinSigmaBox stands before MaxSigmaBox because OnKillActive takes the maximum's lower bound
  // from the stored minimum.
  Fields = {
      {Validation->FoldsBox, "PnnCvFolds", 100, "%d", 2, none, none, 1, nullptr},
      {Validation->PercentBox, "PnnValidationPercent", 100, "%d", 0, 99, 99, 1, nullptr},
      {MinSigmaBox, "PnnMinSigma", 100, "@8,20,drop", none, none, none, 1, nullptr},
      {MaxSigmaBox, "PnnMaxSigma", 100, "@8,20,drop", none, none, none, 1, nullptr},
      {StepsBox, "PnnSigmaSearchSteps", 100, "%d", 1, none, none, 1, nullptr},
      {TargetNeuronsBox, "PnnTargetNeurons", 100, "%d", 2, none, none, 1, nullptr}};

  BindFlagBox(ReportSigmas, "PnnReportSigmas", refresh);
  BindFlagBox(ConstrainMinSigma, "PnnConstrainMinSigma", refresh);
  BindFlagBox(ComputeImportance, "PnnComputeImportance", refresh);
  BindFlagBox(Retrain, "PnnRetrainAfterRemoval", refresh);
  // This box needs a handler of its own, as the validation method has to change before Refresh
  // shows it. Methods other than V-fold are kept, and clearing the box does not bring V-fold back.
  BindFlagBox(RemoveNeurons, "PnnRemoveNeurons", [this]() {
    // Removal is judged by leave-one-out: V-fold gives way to it.
    if (Project()->PnnRemoveNeurons &&
        Project()->PnnValidationMethod == VALIDATION_CROSS_VALIDATION)
      Project()->PnnValidationMethod = VALIDATION_LEAVE_ONE_OUT;
    Refresh();
  });
  connect(Advanced, &QPushButton::clicked, this, [this]() {
    CPnnProperties("Advanced PNN/GRNN Properties", this, 0).Run();
  });
}

void CModelPNN::ShowOtherControls()
{
  ProjectClass* project = Project();
  // Clearing first keeps the two items from piling up on repeated calls. The setting's code
  // travels as item data, and a stored value other than 2 selects Gaussian.
  Kernel->clear();
  Kernel->addItem(QStringLiteral("Gaussian"), 1);
  Kernel->addItem(QStringLiteral("Reciprocal"), 2);
  Kernel->setCurrentIndex(project->PnnKernel == 2 ? 1 : 0);
}

// Shows the stored settings, corrects the sigma type, then sets which controls are enabled. The
// enabling goes from general to particular: EnableControls comes first, and the later lines narrow
// its result.
void CModelPNN::Refresh()
{
  ProjectClass* project = Project();
  bool categorical = TargetKindOf(project) == PAGE_TARGET_CATEGORICAL;
  Validation->Show(project, VALIDATION_LEAVE_ONE_OUT);
  Missing->Show(project);
  RemovalGoal.Show(project, -1);
  Priors->Show(project);
  ShowFlagBox(project, ReportSigmas, "PnnReportSigmas");
  ShowFlagBox(project, ConstrainMinSigma, "PnnConstrainMinSigma");
  ShowFlagBox(project, ComputeImportance, "PnnComputeImportance");
  ShowFlagBox(project, RemoveNeurons, "PnnRemoveNeurons");
  ShowFlagBox(project, Retrain, "PnnRetrainAfterRemoval");
  // A sigma per class needs classes.
  if (!categorical && project->PnnSigmaType == SigmaPerVariableAndClass)
  {
    // The change comes before SigmaType.Show, so that the buttons show the corrected type: without
    // a categorical target, 4 becomes 2 and the document is marked modified.
    project->PnnSigmaType = SigmaPerVariable;
    MarkModified();
  }
  SigmaType.Show(project, SigmaPerVariableAndClass);

  bool on = IsPageType();
  EnableControls(on);
  Validation->Enable(project, on, !project->PnnRemoveNeurons);
  // For another model type the narrowing is skipped, since it could enable single controls again
  // on a disabled page.
  if (!on)
    return;
  SigmaType.Button(SigmaPerVariableAndClass)->setEnabled(categorical);
  Priors->SetAllEnabled(categorical);
  bool removal = project->PnnRemoveNeurons;
  Retrain->setEnabled(removal);
  RemovalGoal.SetEnabled(removal);
  // The count matters only for goal 1 with removal on; with goal 2 or 3 the box stays disabled.
  TargetNeuronsBox->setEnabled(removal && project->PnnRemovalGoal == 1);
}

// Stores the typed values when the page is left. It returns true in each case, even without a
// project or a model type list, so it never holds the user on the page.
bool CModelPNN::OnKillActive()
{
  ProjectClass* project = Project();
  if (!project || !ModelTypeList)
    return true;
  // The callback adjusts a field's bounds before the field is read. With a stored minimum of 0.5,
  // a typed maximum of 0.1 is raised to 0.5.
  ReadFields([this, project](NumberField& field) {
    if (field.Edit == MaxSigmaBox)
      field.Low = project->PnnMinSigma; // a sigma range is never inverted
    if (field.Edit == TargetNeuronsBox)
    {
      // The kernel is read before the neuron count.
      int kernel = Kernel->currentData().toInt();
      if (Kernel->currentIndex() >= 0 && kernel != project->PnnKernel)
      {
        project->PnnKernel = kernel;
        MarkModified();
      }
    }
  });
  return true;
}

CPnnPropCG::CPnnPropCG() : CFieldsPage("Conjugate gradient") {}

// The last argument of the minutes field is its scale: 90 stored seconds are shown as 1.5, and a
// typed 2 is stored as 120.
void CPnnPropCG::AddControls()
{
  AddField("Maximum total iterations:", "PnnMaxIterations", "%d", 1);
  AddField("Iterations without improvement:", "PnnIterationsWithoutImprovement", "%d", NoPageBound);
  AddField("Min. improvement delta:", "PnnMinImprovementDelta", "%.3le", NoPageBound);
  AddField("Absolute convergence tolerance:", "PnnAbsoluteTolerance", "%.3le", NoPageBound);
  AddField("Relative convergence tolerance:", "PnnRelativeTolerance", "%.3le", NoPageBound);
  // Shown and typed in minutes, kept in seconds.
  AddField("Max. minutes execution time:", "PnnMaxSeconds", "@10,20,drop", NoPageBound, 1.0 / 60.0);
  AddFlag("Write progress report to project log", "PnnReportProgress", true);
}

// The page is added before Start, which is given the index of the first page; the Advanced button
// passes 0.
CPnnProperties::CPnnProperties(const char* caption, QWidget* parent, int firstPage)
    : CPropertySheet(caption, parent), Cg(new CPnnPropCG())
{
  AddPage(Cg);
  Start(firstPage);
}
