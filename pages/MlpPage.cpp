/*
 * Edits the settings of a multilayer perceptron: layers, the search for the size of hidden layer
 * 1, validation, activation functions, training and the weight file. InitialisePage builds the
 * groups and the Fields table, which ties each number box to a named setting. Choices are stored
 * when they are made, after which Refresh redraws the page and works out which boxes are usable.
 * Numbers and the file name wait in their boxes until OnKillActive reads them, in table order.
 * That order matters, because some steps of OnKillActive are tied to particular boxes.
 * ShowOtherControls fills the remaining controls and may correct the stored output activation.
 */
#include "pages/MlpPage.h"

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
#include "foundation/PathFunctions.h"
#include "foundation/UiHooks.h"
#include "pages/NeuralPropertiesSheet.h"
#include "pages/PageServices.h"
#include "platform/MessageBox.h"
#include "project/ModelSettings.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ValidationMethods.h"

namespace
{
// Activation codes of the combos, in display order.
struct ActivationEntry
{
  const char* Name;
  // Stored in the project and kept as the item data of the combo, so lookups do not depend on
  // display order or on the name.
  int Code;
};
// The two layers offer different sets: the ReLU forms are for the hidden layers and softmax for
// the output layer. Both lists begin with Logistic, which SelectCode falls back on.
const ActivationEntry HiddenActivations[] = {
    {"Logistic", 2}, {"Linear", 1}, {"Smooth ReLU", 5}, {"Leaky ReLU", 4}};
const ActivationEntry OutputActivations[] = {{"Logistic", 2}, {"Linear", 1}, {"Softmax", 3}};
const int SoftmaxActivation = 3;


// Selects the item that carries the code: in the hidden list, code 5 is at index 2. A code that is
// not in the list selects the first item, Logistic. The project is not changed here, but
// ReadActivationCombos stores the item shown when the page is left, so an unlisted code is then
// replaced by 2.
void SelectCode(QComboBox* combo, int code)
{
  int index = combo->findData(code);
  combo->setCurrentIndex(index >= 0 ? index : 0);
}
} // namespace

// The widget pointers stay null until InitialisePage runs, and OnKillActive relies on such a null
// to recognise a page that was not built.
CModelNeural::CModelNeural()
    : CModelTypePage("Multilayer Perceptron", MODEL_MLP), Layer1Box(nullptr),
      Layer2Box(nullptr), OptimizeLayer1(nullptr), SearchMinBox(nullptr), SearchMaxBox(nullptr),
      SearchStepBox(nullptr), SearchStallBox(nullptr), SearchRowsBox(nullptr),
      SearchFoldsBox(nullptr), SearchHoldoutBox(nullptr), Validation(nullptr), Missing(nullptr),
      ComputeImportance(nullptr), HiddenActivation(nullptr), OutputActivation(nullptr),
      TriesBox(nullptr), MaxIterationsBox(nullptr), StallIterationsBox(nullptr),
      ToleranceBox(nullptr), DeltaBox(nullptr), GradientBox(nullptr), MinutesBox(nullptr),
      WriteProgress(nullptr), DetectOverfitting(nullptr), OverfitHoldoutBox(nullptr),
      OverfitStallBox(nullptr), WriteWeights(nullptr), WeightFileBox(nullptr), Browse(nullptr),
      Advanced(nullptr)
{
}

// Builds the widgets, then the Fields table that points at them, then the connections. The table
// has to come after the boxes, because it copies their pointers.
void CModelNeural::InitialisePage()
{
  // Shared by the bound controls, so that a choice in one group also updates the boxes that depend
  // on it in another.
  auto refresh = [this]() { Refresh(); };
  auto* layout = new QGridLayout(this);
  // Three columns of groups, so the page fits the sheet without scrolling;
  // the model-type combo heads the shortest one, the right.
  QVBoxLayout* columns[3];
  for (int c = 0; c < 3; c++)
  {
    columns[c] = new QVBoxLayout();
    layout->addLayout(columns[c], 0, c);
  }
  columns[2]->addWidget(AddModelTypeCombo());

  auto* shape = new QGroupBox(QStringLiteral("Number of layers and neurons"), this);
  auto* shapeGrid = new QGridLayout(shape);
  // The code is the number of hidden layers, one less than or two less than the layer count in the
  // text: 3 layers are stored as 1, and 4 layers as 2.
  Layers.Bind("MlpHiddenLayers", STORE_WHEN_CHECKED, refresh);
  shapeGrid->addWidget(Layers.Add(shape, "3 layers (1 hidden)", 1), 0, 0, 1, 2);
  shapeGrid->addWidget(Layers.Add(shape, "4 layers (2 hidden)", 2), 1, 0, 1, 2);
  Layer1Box = AddLabelledBox(shapeGrid, 2, 0, "Layer 1:", true);
  Layer2Box = AddLabelledBox(shapeGrid, 3, 0, "Layer 2:", true);
  columns[0]->addWidget(shape);

  auto* search = new QGroupBox(QStringLiteral("Hidden layer 1 neuron search"), this);
  auto* searchGrid = new QGridLayout(search);
  OptimizeLayer1 = new QCheckBox(QStringLiteral("Automatically optimize hidden layer 1"), search);
  searchGrid->addWidget(OptimizeLayer1, 0, 0, 1, 4);
  SearchMinBox = AddLabelledBox(searchGrid, 1, 0, "Min.", true);
  SearchMaxBox = AddLabelledBox(searchGrid, 1, 2, "Max.", true);
  SearchStepBox = AddLabelledBox(searchGrid, 2, 0, "Step:", true);
  // The long labels have rows of their own, so the page fits the sheet.
  SearchStallBox = AddLabelledBox(searchGrid, 3, 0, "Max. steps without change:", true);
  SearchRowsBox = AddLabelledBox(searchGrid, 4, 0, "% rows to use for search:", false);
  SearchValidation.Bind("MlpSearchValidation", STORE_WHEN_CHECKED, refresh);
  // The codes do not follow the display order: cross validation is 1, the hold-out sample 0 and
  // the training data 2. Refresh compares with 1 and 0 to choose the usable box.
  searchGrid->addWidget(SearchValidation.Add(search, "Cross validate; folds:", 1), 5, 0);
  SearchFoldsBox = new QLineEdit(search);
  AcceptDigitsOnly(SearchFoldsBox);
  searchGrid->addWidget(SearchFoldsBox, 5, 1);
  searchGrid->addWidget(SearchValidation.Add(search, "Hold-out sample %:", 0), 6, 0);
  SearchHoldoutBox = new QLineEdit(search);
  searchGrid->addWidget(SearchHoldoutBox, 6, 1);
  searchGrid->addWidget(SearchValidation.Add(search, "Use training data", 2), 7, 0);
  columns[0]->addWidget(search);

  Validation = new CValidationRadios(this, StandardValidationTexts, "MlpValidationMethod", refresh);
  columns[2]->addWidget(Validation);
  Missing = new CMissingRadios(this, "MlpMissingValues", false, refresh);
  columns[2]->addWidget(Missing);

  auto* options = new QGroupBox(QStringLiteral("Options"), this);
  auto* optionsGrid = new QGridLayout(options);
  ComputeImportance = new QCheckBox(QStringLiteral("Compute importance of variables"), options);
  optionsGrid->addWidget(ComputeImportance, 0, 0, 1, 2);
  optionsGrid->addWidget(new QLabel(QStringLiteral("Hidden layer activation function"), options), 1, 0);
  HiddenActivation = new QComboBox(options);
  optionsGrid->addWidget(HiddenActivation, 1, 1);
  optionsGrid->addWidget(new QLabel(QStringLiteral("Output layer activation function"), options), 2, 0);
  OutputActivation = new QComboBox(options);
  optionsGrid->addWidget(OutputActivation, 2, 1);
  columns[0]->addWidget(options);

  auto* training = new QGroupBox(QStringLiteral("Conjugate gradient parameters"), this);
  auto* trainingGrid = new QGridLayout(training);
  TriesBox = AddLabelledBox(trainingGrid, 0, 0, "Num. convergence tries:", true);
  MaxIterationsBox = AddLabelledBox(trainingGrid, 1, 0, "Maximum iterations:", true);
  StallIterationsBox = AddLabelledBox(trainingGrid, 2, 0, "Iterations without improvement:", true);
  ToleranceBox = AddLabelledBox(trainingGrid, 3, 0, "Convergence tolerance:", false);
  DeltaBox = AddLabelledBox(trainingGrid, 4, 0, "Min. improvement delta:", false);
  GradientBox = AddLabelledBox(trainingGrid, 5, 0, "Min. gradient:", false);
  MinutesBox = AddLabelledBox(trainingGrid, 6, 0, "Max. minutes execution time:", false);
  TrainingMethod.Bind("MlpTrainingMethod", STORE_WHEN_CHANGED, refresh);
  trainingGrid->addWidget(
      TrainingMethod.Add(training, "Scaled conjugate gradient (recommended)", 1), 7, 0, 1, 2);
  trainingGrid->addWidget(TrainingMethod.Add(training, "Traditional conjugate gradient", 2), 8, 0, 1, 2);
  WriteProgress = new QCheckBox(QStringLiteral("Write progress report to project log"), training);
  trainingGrid->addWidget(WriteProgress, 9, 0, 1, 2);
  columns[1]->addWidget(training);

  auto* overfit = new QGroupBox(QStringLiteral("Overfitting detection"), this);
  auto* overfitGrid = new QGridLayout(overfit);
  DetectOverfitting = new QCheckBox(QStringLiteral("Use test data to detect overfitting"), overfit);
  overfitGrid->addWidget(DetectOverfitting, 0, 0, 1, 2);
  OverfitHoldoutBox = AddLabelledBox(overfitGrid, 1, 0, "% training rows to hold out:", true);
  OverfitStallBox = AddLabelledBox(overfitGrid, 2, 0, "Max. steps without change:", true);
  columns[1]->addWidget(overfit);

  auto* weights = new QGroupBox(QStringLiteral("Write neuron weights to file"), this);
  auto* weightsGrid = new QGridLayout(weights);
  WriteWeights = new QCheckBox(QStringLiteral("Write neuron weights to file"), weights);
  weightsGrid->addWidget(WriteWeights, 0, 0, 1, 2);
  WeightFileBox = new QLineEdit(weights);
  Browse = new QPushButton(QStringLiteral("Browse"), weights);
  weightsGrid->addWidget(WeightFileBox, 1, 0);
  weightsGrid->addWidget(Browse, 1, 1);
  columns[2]->addWidget(weights);
  Advanced = new QPushButton(QStringLiteral("Advanced options"), this);
  columns[2]->addWidget(Advanced);
  for (QVBoxLayout* column : columns)
    column->addStretch(1);
  layout->setRowStretch(1, 1);

  const double none = NoPageBound;
  // Each row gives the box, the setting, the text format, the limits and the scale from stored to
  // shown value. Limits are in stored units: the hold-out fraction runs from 0.05 to 0.95, shown
  // as 5 to 95. Time is stored in seconds and shown in minutes, so 90 appears as 1.5 and a typed 2
  // becomes 120. Keep the search minimum before the maximum, because OnKillActive uses the minimum
  // just stored as a limit for the maximum.
  Fields = {
      {Validation->FoldsBox, "MlpCvFolds", 100, "%d", 2, none, none, 1, nullptr},
      {Validation->PercentBox, "MlpValidationPercent", 100, "%d", 1, 90, 90, 1, nullptr},
      {Layer1Box, "MlpLayer1Neurons", 100, "%d", 1, none, none, 1, nullptr},
      {Layer2Box, "MlpLayer2Neurons", 100, "%d", 0, none, none, 1, nullptr},
      {SearchMinBox, "MlpSearchMinNeurons", 100, "%d", 0, none, none, 1, nullptr},
      {SearchMaxBox, "MlpSearchMaxNeurons", 100, "%d", 1, none, none, 1, nullptr},
      {SearchStepBox, "MlpSearchStep", 100, "%d", 1, none, none, 1, nullptr},
      {SearchFoldsBox, "MlpSearchCvFolds", 100, "%d", 2, none, none, 1, nullptr},
      {SearchStallBox, "MlpSearchMaxStepsWithoutChange", 100, "%d", 1, none, none, 1, nullptr},
      {SearchHoldoutBox, "MlpSearchHoldoutFraction", 100, "@7,12,drop", 0.05, 0.95, 0.95, 100, nullptr},
      {SearchRowsBox, "MlpSearchRowFraction", 100, "@7,12,drop", 0.001, 1.0, 1.0, 100, nullptr},
      {TriesBox, "MlpConvergenceTries", 100, "%d", 1, none, none, 1, nullptr},
      {MaxIterationsBox, "MlpMaxIterations", 100, "%d", 0, none, none, 1, nullptr},
      {StallIterationsBox, "MlpIterationsWithoutImprovement", 100, "%d", 0, none, none, 1, nullptr},
      {DeltaBox, "MlpMinImprovementDelta", 100, "%.3le", 0, none, none, 1, nullptr},
      {ToleranceBox, "MlpConvergenceTolerance", 100, "%.3le", 1e-10, none, none, 1, nullptr},
      {GradientBox, "MlpMinGradient", 100, "%.3le", 0, none, none, 1, nullptr},
      {MinutesBox, "MlpMaxSeconds", 100, "@10,20,drop", 0, none, none, 1.0 / 60.0, nullptr},
      {OverfitHoldoutBox, "MlpOverfitHoldoutFraction", 100, "%.0lf", 0.01, 0.9, 0.9, 100, nullptr},
      {OverfitStallBox, "MlpOverfitMaxStepsWithoutChange", 100, "%d", 1, none, none, 1, nullptr}};

  BindFlagBox(OptimizeLayer1, "MlpOptimizeLayer1", refresh);
  BindFlagBox(ComputeImportance, "MlpComputeImportance", refresh);
  BindFlagBox(WriteProgress, "MlpWriteProgressReport", refresh);
  BindFlagBox(DetectOverfitting, "MlpDetectOverfitting", refresh);
  // Refresh comes first because it enables the file box, and a disabled widget does not accept the
  // focus.
  BindFlagBox(WriteWeights, "MlpWriteWeights", [this]() {
    Refresh();
    if (WriteWeights->isChecked())
      WeightFileBox->setFocus();
  });
  connect(HiddenActivation, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    int code = HiddenActivation->currentData().toInt();
    // One combo serves both hidden layers, so the second layer's activation is set along with the
    // first.
    if (code != Project()->MlpHiddenActivation)
      Project()->MlpHiddenActivation = Project()->MlpLayer2Activation = code;
    MarkModified();
    Refresh();
  });
  connect(OutputActivation, QOverload<int>::of(&QComboBox::activated), this,
          [this](int) { OnOutputActivationChosen(); });
  connect(Browse, &QPushButton::clicked, this, [this]() {
    char chosen[DIALOG_PATH_SIZE];
    // When no file is chosen, the box keeps its present text.
    if (!ChooseSaveFile("Select output file neuron weights", 0x200000,
                        "Comma delimited (*.CSV)|*.csv", "", "csv", nullptr, chosen))
      return;
    // The size passed is that of the whole array, so the function knows how much room there is for
    // an added extension.
    AddDefaultExtension(chosen, "csv", sizeof(chosen));
    // This changes just the box. The name reaches the project when OnKillActive reads the text
    // fields.
    WeightFileBox->setText(QString::fromUtf8(chosen));
  });
  // The sheet edits settings this page shows too: it starts from what was
  // typed here, and the page then shows what it stored, so leaving the page
  // does not write the old texts back over it.
  connect(Advanced, &QPushButton::clicked, this, [this]() {
    OnKillActive();
    CNeuralProperties("Advanced Neural Network Properties", this, 0).Run();
    ShowTypeAndFields();
    Refresh();
  });
}

// Shows the file name and prepares the activation combos. It can also change the project: an
// output activation that does not suit the target is replaced and the project marked modified,
// even if the user has touched nothing. The combos are filled but not set to the stored codes;
// Refresh does that.
void CModelNeural::ShowOtherControls()
{
  ProjectClass* project = Project();
  const TextField file = {WeightFileBox, nullptr, "MlpWeightFileName", 300, nullptr};
  ShowTextFields(project, &file, 1);
  // An output activation not chosen yet, or softmax without categories,
  // becomes the one the target calls for.
  bool categorical = TargetKindOf(project) == PAGE_TARGET_CATEGORICAL;
  // With a categorical target, 0 becomes 2 (Logistic); with another target it becomes 1 (Linear).
  // Softmax, code 3, stays for a categorical target and otherwise becomes 1. Other codes are kept.
  int output = project->MlpOutputActivation;
  if (output == 0)
    output = categorical ? 2 : 1;
  else if (output == SoftmaxActivation && !categorical)
    output = 1;
  if (output != project->MlpOutputActivation)
  {
    project->MlpOutputActivation = output;
    MarkModified();
  }
  FillActivationCombos();
}

// Rebuilds both lists, since the target decides whether softmax is offered. Filling an emptied
// combo makes its first item current, so Refresh must follow before the combos are read, or
// Logistic would replace the stored choice. Filling does not emit activated, so the choice
// handlers stay quiet.
void CModelNeural::FillActivationCombos()
{
  HiddenActivation->clear();
  for (const ActivationEntry& entry : HiddenActivations)
    HiddenActivation->addItem(QString::fromUtf8(entry.Name), entry.Code);
  OutputActivation->clear();
  for (const ActivationEntry& entry : OutputActivations)
    if (entry.Code != SoftmaxActivation || TargetKindOf(Project()) == PAGE_TARGET_CATEGORICAL)
      OutputActivation->addItem(QString::fromUtf8(entry.Name), entry.Code);
}

// Stores the chosen output activation. Softmax without a categorical target brings up a message
// and is replaced by Logistic, code 2. The list normally leaves softmax out in that case, so this
// check matters if the target has changed since the list was filled.
void CModelNeural::OnOutputActivationChosen()
{
  ProjectClass* project = Project();
  int code = OutputActivation->currentData().toInt();
  if (code == SoftmaxActivation && TargetKindOf(project) != PAGE_TARGET_CATEGORICAL)
  {
    ShowMessageBox("Softmax activation functions can be used only for classification problems.",
                   "Invalid activation function", MESSAGE_ICON_ERROR);
    code = 2;
  }
  if (code != project->MlpOutputActivation)
    project->MlpOutputActivation = code;
  MarkModified();
  // Sets the combo from the project again, so that after a refused softmax it shows Logistic.
  Refresh();
}

// Brings the choices in line with the project, then sets what is enabled, from the general to the
// particular. Number boxes keep their text, so typed values not yet stored survive a click
// elsewhere on the page. The combos must already be filled, because SelectCode searches their
// items.
void CModelNeural::Refresh()
{
  ProjectClass* project = Project();
  SelectCode(HiddenActivation, project->MlpHiddenActivation);
  SelectCode(OutputActivation, project->MlpOutputActivation);
  Layers.Show(project, 1);
  ShowFlagBox(project, OptimizeLayer1, "MlpOptimizeLayer1");
  SearchValidation.Show(project, -1);
  Validation->Show(project, VALIDATION_CROSS_VALIDATION);
  Missing->Show(project);
  ShowFlagBox(project, ComputeImportance, "MlpComputeImportance");
  TrainingMethod.Show(project, 2);
  ShowFlagBox(project, WriteProgress, "MlpWriteProgressReport");
  ShowFlagBox(project, DetectOverfitting, "MlpDetectOverfitting");
  ShowFlagBox(project, WriteWeights, "MlpWriteWeights");

  bool on = IsPageType();
  // Sets the controls as a whole first; the lines below then narrow this down. In the other order,
  // this call would undo their work.
  EnableControls(on);
  Validation->Enable(project, on);
  if (!on)
    return;
  // A second layer size has a meaning only with two hidden layers.
  EnableBox(Layer2Box, project->MlpHiddenLayers == 2);
  bool search = project->MlpOptimizeLayer1;
  Layer1Box->setEnabled(!search); // its label stays enabled
  for (QLineEdit* box : {SearchMinBox, SearchMaxBox, SearchStepBox, SearchStallBox, SearchRowsBox})
    EnableBox(box, search);
  SearchValidation.SetEnabled(search);
  // One box at most is usable: the folds with code 1, the hold-out percent with code 0 and neither
  // with code 2, the training data. With the search off, both are disabled.
  SearchFoldsBox->setEnabled(search && project->MlpSearchValidation == 1);
  SearchHoldoutBox->setEnabled(search && project->MlpSearchValidation == 0);
  EnableBox(OverfitHoldoutBox, project->MlpDetectOverfitting);
  EnableBox(OverfitStallBox, project->MlpDetectOverfitting);
  WeightFileBox->setEnabled(project->MlpWriteWeights);
  Browse->setEnabled(project->MlpWriteWeights);
}

// Stores what was typed and always lets the page go. The function passed to ReadFields receives
// the rows of the table and adds steps tied to certain boxes. Those steps depend on the order of
// Fields, so moving a row there also moves its step.
bool CModelNeural::OnKillActive()
{
  ProjectClass* project = Project();
  if (!project || !ModelTypeList)
    return true;
  ReadFields([this, project](NumberField& field) {
    // A size of 0 or less for layer 2 while the project has two hidden layers means the second is
    // not wanted. With one hidden layer already set, nothing needs changing.
    if (field.Edit == Layer2Box && ReadIntegerText(field.Edit->text(), field.BufferSize) <= 0 &&
        project->MlpHiddenLayers != 1)
    {
      // No second layer: the network has one hidden layer.
      project->MlpHiddenLayers = 1;
      MarkModified();
    }
    // With a minimum of 10, the lower limit of the maximum rises from 1 to 10, so a typed 6 falls
    // below it. The minimum must have been stored by now, which its earlier place in Fields
    // provides.
    if (field.Edit == SearchMaxBox && project->MlpSearchMinNeurons > field.Low)
      field.Low = project->MlpSearchMinNeurons; // a search range is never inverted
    if (field.Edit == TriesBox)
      ReadActivationCombos(); // read after the search boxes
    // Compares the check box with the stored flag and marks the project modified only when they
    // differ. The box of the hold-out percent just sets the moment at which this happens.
    if (field.Edit == OverfitHoldoutBox &&
        WriteProgress->isChecked() != (project->MlpWriteProgressReport != 0))
    {
      project->MlpWriteProgressReport = WriteProgress->isChecked();
      MarkModified();
    }
  });
  // The same description as in ShowOtherControls; the two must agree on the setting and its size
  // for the name to come back as it was shown.
  const TextField file = {WeightFileBox, nullptr, "MlpWeightFileName", 300, nullptr};
  ReadTextFields(project, &file, 1);
  return true;
}

// Stores the activations the combos show, marking the project modified just for a real difference.
// As in the choice handler, the hidden activation is written for both hidden layers.
void CModelNeural::ReadActivationCombos()
{
  ProjectClass* project = Project();
  int hidden = HiddenActivation->currentData().toInt();
  // An empty combo has index -1 and its data converts to 0. Without the index test, that 0 would
  // be stored as an activation code.
  if (HiddenActivation->currentIndex() >= 0 && hidden != project->MlpHiddenActivation)
  {
    project->MlpHiddenActivation = project->MlpLayer2Activation = hidden;
    MarkModified();
  }
  int output = OutputActivation->currentData().toInt();
  // Softmax needs no check against the target here, because FillActivationCombos offers it for a
  // categorical target only.
  if (OutputActivation->currentIndex() >= 0 && output != project->MlpOutputActivation)
  {
    project->MlpOutputActivation = output;
    MarkModified();
  }
}
