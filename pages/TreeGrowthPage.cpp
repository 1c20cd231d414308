/*
 * Edits the settings for growing, validating and pruning a single tree. Clicks on radios and check
 * boxes go straight to the project, after which EnableControls works out what is checked and what
 * is available; numbers are shown by Refresh and read back by OnKillActive. Both of those copy the
 * TreeNumbers table and fill in the page's own edit boxes, so the order of the TreeBox enum, the
 * table and the two local box arrays has to agree. When another model type is selected, the page
 * still shows the tree settings.
 */
#include "pages/TreeGrowthPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include "app/shell/FrameServices.h"
#include "pages/ModelOptionGroups.h"
#include "pages/PageFields.h"
#include "pages/PageServices.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ValidationMethods.h"

// Indexed by radio position, so the order must match validationNames in InitialisePage.
// EnableControls also relies on index 4 being the control-variable choice.
const int CModelSingleTree::ValidationCodes[5] = {VALIDATION_NONE, VALIDATION_CROSS_VALIDATION,
                                                  VALIDATION_RANDOM_PERCENT, VALIDATION_FIXED_SIZE,
                                                  VALIDATION_CONTROL_VARIABLE};

namespace
{
// The boxes in the order the page reads them when it is left.
enum TreeBox
{
  // These values index TreeNumbers, so a new box needs an entry here, a table row and a place in
  // the box arrays of both Refresh and OnKillActive.
  BOX_FOLDS,
  BOX_TERMINAL_NODES,
  BOX_PERCENT,
  BOX_SE,
  BOX_SMOOTH,
  BOX_MIN_ROWS,
  BOX_MIN_SPLIT,
  BOX_MAX_LEVELS,
  TREE_BOX_COUNT
};

// One row per TreeBox value, in the same order. The edit pointer is null here because the table is
// constant and shared; each use copies the rows and sets the pointer in the copy. Settings are
// found by name, so the strings must follow the project's field names.
const NumberField TreeNumbers[TREE_BOX_COUNT] = {
    {nullptr, "TreeCvFolds", 50, "%d", NoPageBound, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "TreeFixedTerminalNodes", 50, "%d", 2, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "TreeValidationPercent", 50, "%d", 5, 90, 90, 1, nullptr},
    {nullptr, "TreePruneSeAllowance", 50, "%.3lf", 0, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "TreeSmoothSpikesPoints", 50, "%d", 0, 100, 100, 1, nullptr},
    {nullptr, "TreeMinRowsInNode", 50, "%d", 1, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "TreeMinNodeToSplit", 50, "%d", NoPageBound, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "TreeMaxLevels", 50, "%d", NoPageBound, NoPageBound, NoPageBound, 1, nullptr}};
} // namespace

CModelSingleTree::CModelSingleTree()
    : CModelPage("Decision Tree"), ModelTypeList(nullptr), SizeGroup(nullptr), MinRowsBox(nullptr),
      MinSplitBox(nullptr), MaxLevelsBox(nullptr), ValidationGroup(nullptr), ValidationRadios{},
      FoldsBox(nullptr), PercentBox(nullptr), TerminalNodesBox(nullptr), SmoothSpikes(nullptr),
      SmoothBox(nullptr), PruneGroup(nullptr), PruneRadios{}, SeBox(nullptr), SplitReport(nullptr)
{
}

void CModelSingleTree::InitialisePage()
{
  auto* layout = new QGridLayout(this);
  // One validator serves both the folds box and the levels box. The page is its parent and deletes
  // it.
  auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
  ModelTypeList = new QComboBox(this);
  layout->addWidget(MakeBuddyLabel("Type of model to build", ModelTypeList, this), 0, 0);
  layout->addWidget(ModelTypeList, 0, 1);

  SizeGroup = new QGroupBox(QStringLiteral("Tree size controls"), this);
  auto* size = new QGridLayout(SizeGroup);
  // Label and edit are created without a parent; adding them to the layout installed on SizeGroup
  // gives them to that group, which then owns them.
  auto sizeBox = [size](const char* label, int row) {
    auto* text = new QLabel(QString::fromUtf8(label));
    auto* edit = new QLineEdit();
    text->setBuddy(edit);
    size->addWidget(text, row, 0);
    size->addWidget(edit, row, 1);
    return edit;
  };
  MinRowsBox = sizeBox("Minimum rows in a node:", 0);
  MinSplitBox = sizeBox("Minimum size node to split:", 1);
  MaxLevelsBox = sizeBox("Maximum tree levels:", 2);
  MaxLevelsBox->setValidator(digits);
  layout->addWidget(SizeGroup, 1, 0, 1, 2);

  ValidationGroup = new QGroupBox(QStringLiteral("Method for validating and pruning the tree"), this);
  auto* validation = new QGridLayout(ValidationGroup);
  const char* validationNames[5] = {"No validation, use full tree", "V-fold cross-validation trees:",
                                    "Random percent of rows:", "Fixed number of terminal nodes:",
                                    "Use variable to select validation rows"};
  for (int i = 0; i < 5; i++)
  {
    ValidationRadios[i] = new QRadioButton(QString::fromUtf8(validationNames[i]), ValidationGroup);
    // Lets EnableControls uncheck any radio by itself, which Qt would refuse for the checked one
    // in an exclusive group. The handler's EnableControls call also restores a radio that a second
    // click has switched off.
    ValidationRadios[i]->setAutoExclusive(false);
    validation->addWidget(ValidationRadios[i], i, 0);
    connect(ValidationRadios[i], &QRadioButton::clicked, this, [this, i]() {
      Project()->TreeValidationMethod = ValidationCodes[i];
      EnableControls();
      MarkModified();
    });
  }
  FoldsBox = new QLineEdit(ValidationGroup);
  FoldsBox->setValidator(digits);
  PercentBox = new QLineEdit(ValidationGroup);
  TerminalNodesBox = new QLineEdit(ValidationGroup);
  // The grid row equals the index of the radio each box belongs to: folds 1, percent 2, terminal
  // nodes 3. The radios fill rows 0 to 4, so the smoothing controls start at row 5.
  validation->addWidget(FoldsBox, 1, 1);
  validation->addWidget(PercentBox, 2, 1);
  validation->addWidget(TerminalNodesBox, 3, 1);
  SmoothSpikes = new QCheckBox(QStringLiteral("Smooth minimum spikes:"), ValidationGroup);
  SmoothBox = new QLineEdit(ValidationGroup);
  validation->addWidget(SmoothSpikes, 5, 0);
  validation->addWidget(SmoothBox, 5, 1);
  layout->addWidget(ValidationGroup, 2, 0, 1, 2);

  PruneGroup = new QGroupBox(QStringLiteral("Tree pruning control"), this);
  auto* prune = new QGridLayout(PruneGroup);
  const char* pruneNames[4] = {"Prune to minimum cross-validated error",
                               "Allow 1 standard error from minimum",
                               "Allow this many S.E. from min.:", "Do not prune the tree"};
  for (int i = 0; i < 4; i++)
  {
    PruneRadios[i] = new QRadioButton(QString::fromUtf8(pruneNames[i]), PruneGroup);
    PruneRadios[i]->setAutoExclusive(false);
    prune->addWidget(PruneRadios[i], i, 0);
    connect(PruneRadios[i], &QRadioButton::clicked, this, [this, i]() {
      // Pruning codes start at 1: the standard-error radio has index 2 and stores 3, the value
      // EnableControls tests before it opens SeBox.
      Project()->TreePruneMethod = i + 1;
      EnableControls();
      MarkModified();
    });
  }
  SeBox = new QLineEdit(PruneGroup);
  prune->addWidget(SeBox, 2, 1);
  layout->addWidget(PruneGroup, 3, 0, 1, 2);

  SplitReport = new QCheckBox(QStringLiteral("Generate detailed report of tree splits"), this);
  layout->addWidget(SplitReport, 4, 0, 1, 2);
  layout->setRowStretch(5, 1);

  connect(SmoothSpikes, &QCheckBox::clicked, this, [this](bool on) {
    Project()->TreeSmoothSpikes = on;
    // Has to come before setFocus, because Qt ignores a focus request on a disabled widget and
    // SmoothBox is disabled until this call sees the new setting.
    EnableControls();
    if (on)
      SmoothBox->setFocus();
    MarkModified();
  });
  connect(SplitReport, &QCheckBox::clicked, this, [this](bool on) {
    Project()->TreeSplitReport = on;
    MarkModified();
    EnableControls();
  });
  // Uses activated, which Qt emits only for a choice by the user, so filling the combo from code
  // does not apply a model type.
  connect(ModelTypeList, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    ApplyModelTypeChoice(Project(), ModelTypeList);
    EnableControls();
  });
}

void CModelSingleTree::Refresh()
{
  ProjectClass* project = Project();
  FillModelTypeCombo(project, ModelTypeList, project->ModelType);
  // Runs before EnableControls, which tests ValidationControlVariable to decide whether the last
  // validation radio is available.
  project->BindValidationControlVariable();
  NumberField numbers[TREE_BOX_COUNT];
  QLineEdit* boxes[TREE_BOX_COUNT] = {FoldsBox, TerminalNodesBox, PercentBox, SeBox,
                                      SmoothBox, MinRowsBox, MinSplitBox, MaxLevelsBox};
  for (int i = 0; i < TREE_BOX_COUNT; i++)
  {
    numbers[i] = TreeNumbers[i];
    numbers[i].Edit = boxes[i];
  }
  ShowNumberFields(project, numbers, TREE_BOX_COUNT);
  EnableControls();
}

// Sets checks and enabled states from the project, in two steps: the model type switches the page
// as a whole, then the validation method and pruning rule narrow it. Handlers must store the new
// value before calling this.
void CModelSingleTree::EnableControls()
{
  ProjectClass* project = Project();
  const bool own = project->ModelType == MODEL_SINGLE_TREE;
  // Every control of the page but the model-type combo follows the type;
  // the rules below then take back what does not apply.
  FollowModelType(own, ModelTypeList);
  // For another model type only the checks are updated. Returning here matters, since the rules
  // below would enable boxes again.
  if (!own)
  {
    // The values still show.
    SmoothSpikes->setChecked(project->TreeSmoothSpikes);
    for (int i = 0; i < 5; i++)
      ValidationRadios[i]->setChecked(project->TreeValidationMethod == ValidationCodes[i]);
    for (int i = 0; i < 4; i++)
      PruneRadios[i]->setChecked(project->TreePruneMethod == i + 1);
    SplitReport->setChecked(project->TreeSplitReport);
    return;
  }
  // Without a control variable this radio cannot be picked, though it still shows as checked if
  // the project holds that method.
  ValidationRadios[4]->setEnabled(project->ValidationControlVariable != nullptr);
  SmoothSpikes->setChecked(project->TreeSmoothSpikes);
  // Starts with the method-dependent boxes closed, so the lines below only have to open what the
  // chosen method uses.
  FoldsBox->setEnabled(false);
  PercentBox->setEnabled(false);
  TerminalNodesBox->setEnabled(false);
  SmoothSpikes->setEnabled(false);
  SmoothBox->setEnabled(false);
  const int method = project->TreeValidationMethod;
  for (int i = 0; i < 5; i++)
    ValidationRadios[i]->setChecked(method == ValidationCodes[i]);
  FoldsBox->setEnabled(method == VALIDATION_CROSS_VALIDATION);
  PercentBox->setEnabled(method == VALIDATION_RANDOM_PERCENT);
  TerminalNodesBox->setEnabled(method == VALIDATION_FIXED_SIZE);
  // Smoothing is offered for cross-validation and for methods that hold out rows; its number box
  // also needs the check box on.
  if (method == VALIDATION_CROSS_VALIDATION || ValidationHoldsOutRows(method))
  {
    SmoothSpikes->setEnabled(true);
    SmoothBox->setEnabled(project->TreeSmoothSpikes);
  }
  for (int i = 0; i < 4; i++)
    PruneRadios[i]->setChecked(project->TreePruneMethod == i + 1);
  // Pruning needs a validation method that can judge tree size. With a fixed number of terminal
  // nodes, for example, TerminalNodesBox opens while the pruning radios and SeBox stay grey.
  const bool pruning = method != VALIDATION_NONE && method != VALIDATION_FIXED_SIZE;
  PruneGroup->setEnabled(pruning);
  for (QRadioButton* radio : PruneRadios)
    radio->setEnabled(pruning);
  SeBox->setEnabled(pruning && project->TreePruneMethod == 3);
  SplitReport->setChecked(project->TreeSplitReport);
}

// Reads the boxes whatever the model type is. A null FoldsBox means the page was never
// initialised, so there is nothing to read, and leaving is allowed in either case.
bool CModelSingleTree::OnKillActive()
{
  ProjectClass* project = Project();
  if (!project || !FoldsBox)
    return true;
  NumberField numbers[TREE_BOX_COUNT];
  // Same order as in Refresh and in TreeBox; a swapped pair would store one box's number under
  // another setting.
  QLineEdit* boxes[TREE_BOX_COUNT] = {FoldsBox, TerminalNodesBox, PercentBox, SeBox,
                                      SmoothBox, MinRowsBox, MinSplitBox, MaxLevelsBox};
  for (int i = 0; i < TREE_BOX_COUNT; i++)
  {
    numbers[i] = TreeNumbers[i];
    numbers[i].Edit = boxes[i];
  }
  ReadNumberFields(project, numbers, TREE_BOX_COUNT);
  return true;
}
