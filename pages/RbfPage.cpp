/*
 * Edits the settings of an RBF network model: validation, missing values, priors, network limits,
 * neuron tuning and an optional neuron output file. InitialisePage ties the controls to settings
 * by name, so later steps can work from those names and from the Fields table. Flag boxes and
 * radio groups get a callback that runs Refresh, which shows the project's state again and decides
 * what is enabled. Number boxes and the file name go back to the project in OnKillActive.
 */
#include "pages/RbfPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/shell/FrameServices.h"
#include "foundation/PathFunctions.h"
#include "foundation/UiHooks.h"
#include "pages/PageServices.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ValidationMethods.h"

// The control pointers stay null until InitialisePage builds the page, which is why code that can
// run earlier has to test for that.
CModelRBF::CModelRBF()
    : CModelTypePage("RBF Network", MODEL_RBF), Validation(nullptr), Missing(nullptr),
      Priors(nullptr), OptionsGroup(nullptr), ComputeImportance(nullptr), MaxNeuronsBox(nullptr),
      AbsoluteToleranceBox(nullptr), RelativeToleranceBox(nullptr), MinRadiusBox(nullptr),
      MaxRadiusBox(nullptr), MinLambdaBox(nullptr), MaxLambdaBox(nullptr), PopulationBox(nullptr),
      GenerationsBox(nullptr), FlatGenerationsBox(nullptr), BoostIterationsBox(nullptr),
      BoostToleranceBox(nullptr), FileGroup(nullptr), WriteNeuronFile(nullptr),
      NeuronFileBox(nullptr), Browse(nullptr)
{
}

// The controls must exist before the Fields table is filled, since the table holds their pointers.
// The groups are given the settings they work on and the shared refresh callback.
void CModelRBF::InitialisePage()
{
  auto refresh = [this]() { Refresh(); };
  auto* layout = new QGridLayout(this);
  layout->addWidget(AddModelTypeCombo(), 0, 0);
  Validation = new CValidationRadios(this, StandardValidationTexts, "RbfValidationMethod", refresh);
  layout->addWidget(Validation, 1, 0);
  Missing = new CMissingRadios(this, "RbfMissingValues", true, refresh);
  layout->addWidget(Missing, 2, 0);
  Priors = new CPriorsGroup(this, "RbfPriors", refresh);
  layout->addWidget(Priors, 1, 1);
  OptionsGroup = new QGroupBox(QStringLiteral("Options"), this);
  auto* optionsLayout = new QVBoxLayout(OptionsGroup);
  ComputeImportance = new QCheckBox(QStringLiteral("Compute importance of variables"), OptionsGroup);
  optionsLayout->addWidget(ComputeImportance);
  layout->addWidget(OptionsGroup, 3, 0);

  auto* network = new QGroupBox(QStringLiteral("Network parameters"), this);
  auto* networkGrid = new QGridLayout(network);
  MaxNeuronsBox = AddLabelledBox(networkGrid, 0, 0, "Maximum neurons:", true);
  AbsoluteToleranceBox = AddLabelledBox(networkGrid, 1, 0, "Absolute tolerance:", false);
  RelativeToleranceBox = AddLabelledBox(networkGrid, 2, 0, "Relative tolerance:", false);
  MinRadiusBox = AddLabelledBox(networkGrid, 3, 0, "Minimum radius:", false);
  MaxRadiusBox = AddLabelledBox(networkGrid, 4, 0, "Maximum radius:", false);
  MinLambdaBox = AddLabelledBox(networkGrid, 5, 0, "Minimum Lambda:", false);
  MaxLambdaBox = AddLabelledBox(networkGrid, 6, 0, "Maximum Lambda:", false);
  layout->addWidget(network, 1, 2);
  auto* tuning = new QGroupBox(QStringLiteral("Neuron tuning parameters"), this);
  auto* tuningGrid = new QGridLayout(tuning);
  PopulationBox = AddLabelledBox(tuningGrid, 0, 0, "Population size:", true);
  GenerationsBox = AddLabelledBox(tuningGrid, 1, 0, "Max. generations:", true);
  FlatGenerationsBox = AddLabelledBox(tuningGrid, 2, 0, "Max. gen. flat:", true);
  BoostIterationsBox = AddLabelledBox(tuningGrid, 3, 0, "Max. boost iterations:", true);
  BoostToleranceBox = AddLabelledBox(tuningGrid, 4, 0, "Boosting tolerance:", false);
  layout->addWidget(tuning, 2, 2, 2, 1);
  FileGroup = new QGroupBox(QStringLiteral("Neuron information output file"), this);
  auto* fileGrid = new QGridLayout(FileGroup);
  WriteNeuronFile =
      new QCheckBox(QStringLiteral("Write neuron information to external file"), FileGroup);
  fileGrid->addWidget(WriteNeuronFile, 0, 0, 1, 2);
  NeuronFileBox = new QLineEdit(FileGroup);
  fileGrid->addWidget(NeuronFileBox, 1, 0);
  layout->addWidget(FileGroup, 2, 1);
  // "Browse" stays usable whatever the file group shows.
  Browse = new QPushButton(QStringLiteral("Browse"), this);
  layout->addWidget(Browse, 3, 1, Qt::AlignRight | Qt::AlignTop);
  layout->setRowStretch(4, 1);

  const double none = NoPageBound;
  // Each row joins a box to a setting, with its format and the page's bounds; none leaves a side
  // open. Folds start at 2 and the validation percent runs from 0 to 99. Keep each minimum row
  // above its maximum row, because OnKillActive takes the lower bound of a maximum from the
  // minimum stored in the project.
  Fields = {
      {Validation->FoldsBox, "RbfCvFolds", 100, "%d", 2, none, none, 1, nullptr},
      {Validation->PercentBox, "RbfValidationPercent", 100, "%d", 0, 99, 99, 1, nullptr},
      {MaxNeuronsBox, "RbfMaxNeurons", 100, "%d", 1, none, none, 1, nullptr},
      {GenerationsBox, "RbfMaxGenerations", 100, "%d", 1, none, none, 1, nullptr},
      {FlatGenerationsBox, "RbfMaxFlatGenerations", 100, "%d", 1, none, none, 1, nullptr},
      {PopulationBox, "RbfPopulationSize", 100, "%d", 4, none, none, 1, nullptr},
      {AbsoluteToleranceBox, "RbfAbsoluteTolerance", 100, "%9.2le", none, none, none, 1, nullptr},
      {RelativeToleranceBox, "RbfRelativeTolerance", 100, "%9.2le", none, none, none, 1, nullptr},
      {BoostToleranceBox, "RbfBoostTolerance", 100, "%9.2le", none, none, none, 1, nullptr},
      {MinRadiusBox, "RbfMinRadius", 100, "@7,20,drop", 1e-10, none, none, 1, nullptr},
      {MaxRadiusBox, "RbfMaxRadius", 100, "@7,20,drop", 1e-10, none, none, 1, nullptr},
      {MinLambdaBox, "RbfMinLambda", 100, "@7,20,drop", 0, none, none, 1, nullptr},
      {MaxLambdaBox, "RbfMaxLambda", 100, "@7,20,drop", 0, none, none, 1, nullptr},
      {BoostIterationsBox, "RbfMaxBoostIterations", 100, "%d", 2, none, none, 1, nullptr}};

  BindFlagBox(ComputeImportance, "RbfComputeImportance", refresh);
  // Refresh has to run before the focus is set: it enables the file box from RbfWriteNeuronFile,
  // and Qt gives no keyboard focus to a disabled widget.
  BindFlagBox(WriteNeuronFile, "RbfWriteNeuronFile", [this]() {
    Refresh();
    if (WriteNeuronFile->isChecked())
      NeuronFileBox->setFocus();
  });
  // Only the box changes here. The project gets the name when OnKillActive reads the box, and a
  // cancelled dialog leaves the old text in place.
  connect(Browse, &QPushButton::clicked, this, [this]() {
    char chosen[DIALOG_PATH_SIZE];
    if (!ChooseSaveFile("Select neuron information file", 0x200000,
                        "Comma delimited (*.csv)|*.csv", "", "csv", nullptr, chosen))
      return;
    AddDefaultExtension(chosen, "csv", sizeof(chosen));
    NeuronFileBox->setText(QString::fromUtf8(chosen));
    NeuronFileBox->setFocus();
  });
}

// The file name is a text setting and so has no row in Fields. The descriptor here should match
// the one in OnKillActive, so that the box is shown from and read into the same setting with the
// same limit.
void CModelRBF::ShowOtherControls()
{
  ProjectClass* project = Project();
  const TextField file = {NeuronFileBox, nullptr, "RbfNeuronFileName", 300, nullptr};
  ShowTextFields(project, &file, 1);
}

// Shows the stored choices first, then sets the enabled states from the general to the particular.
void CModelRBF::Refresh()
{
  ProjectClass* project = Project();
  Validation->Show(project, VALIDATION_LEAVE_ONE_OUT);
  Missing->Show(project);
  Priors->Show(project);
  ShowFlagBox(project, ComputeImportance, "RbfComputeImportance");
  ShowFlagBox(project, WriteNeuronFile, "RbfWriteNeuronFile");
  bool on = IsPageType();
  // The page-wide state is set first and the lines below narrow it: priors also need a categorical
  // target, and the file box also needs its flag on. In the other order the general call could
  // override them.
  EnableControls(on);
  Validation->Enable(project, on);
  Priors->SetAllEnabled(on && TargetKindOf(project) == PAGE_TARGET_CATEGORICAL);
  NeuronFileBox->setEnabled(on && project->RbfWriteNeuronFile);
}

// Reads the number boxes and the file name back into the project, and does not hold the user on
// the page. A null ModelTypeList means that the page was never built, so there is nothing to read.
bool CModelRBF::OnKillActive()
{
  ProjectClass* project = Project();
  if (!project || !ModelTypeList)
    return true;
  // The callback adjusts the lower bound of a field before its text is read. With a minimum radius
  // of 5 in the project, a maximum typed as 3 is below the bound and becomes 5.
  ReadFields([this, project](NumberField& field) {
    // Ranges are never inverted: a maximum below its minimum becomes it.
    if (field.Edit == MaxRadiusBox)
      field.Low = project->RbfMinRadius;
    // Lambda keeps the bound it already has unless the stored minimum is higher: a minimum of 0.2
    // raises a bound of 0 to 0.2, while a minimum of 0 changes nothing.
    if (field.Edit == MaxLambdaBox && project->RbfMinLambda > field.Low)
      field.Low = project->RbfMinLambda;
  });
  const TextField file = {NeuronFileBox, nullptr, "RbfNeuronFileName", 300, nullptr};
  ReadTextFields(project, &file, 1);
  return true;
}
