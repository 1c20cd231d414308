/*
 * Builds the GMDH page, shows the project's settings on it and sends edits back. Controls are laid
 * out once in InitialisePage, which also ties radio groups, flag boxes and number boxes to project
 * settings by name. Activation then fills them from the project, and Refresh redraws the radios
 * and flags and decides which controls are enabled. The function list holds no tick state of its
 * own: its images are computed from GmdhFunctionMask in the project, and clicks flip bits there.
 * Number boxes are read when the page is left.
 */
#include "pages/GmdhPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/shell/FrameServices.h"
#include "models/neural/gmdh/GmdhModel.h"
#include "pages/CheckList.h"
#include "pages/PageServices.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ValidationMethods.h"

namespace
{
const ValidationTexts GmdhValidationTexts = {"No validation", "Hold out sample percent:"};

// List rows carry their table entry as an untyped pointer, and this turns it back. The const
// matters because the entries belong to the shared GmdhFunctions table and must not be written
// through a row.
const GmdhFunction* RowFunction(void* item) { return static_cast<const GmdhFunction*>(item); }
} // namespace

// The widget pointers stay null until InitialisePage assigns them, so code that can run earlier
// must check for null or call EnsureInitialised first.
CModelGMDH::CModelGMDH()
    : CModelTypePage("GMDH", MODEL_GMDH), MaxLayersBox(nullptr), MaxOrderBox(nullptr),
      ToleranceBox(nullptr), FixedNeuronsBox(nullptr), Validation(nullptr), Missing(nullptr),
      OverfitHoldoutBox(nullptr), OptionsGroup(nullptr), ComputeImportance(nullptr),
      Standardize(nullptr), Functions(nullptr)
{
}

void CModelGMDH::InitialisePage()
{
  // One callback serves the radio groups, the validation and missing value controls and the flag
  // boxes, so a choice in one can change what is enabled elsewhere.
  auto refresh = [this]() { Refresh(); };
  auto* layout = new QGridLayout(this);
  layout->addWidget(AddModelTypeCombo(), 0, 0);

  auto* network = new QGroupBox(QStringLiteral("Network parameters"), this);
  auto* networkGrid = new QGridLayout(network);
  MaxLayersBox = AddLabelledBox(networkGrid, 0, 0, "Maximum network layers:", true);
  MaxOrderBox = AddLabelledBox(networkGrid, 1, 0, "Max. polynomial order:", true);
  ToleranceBox = AddLabelledBox(networkGrid, 2, 0, "Convergence tolerance:", false);
  // The last argument of Add is the code for that button. Here the codes are 1 and 2, and Refresh
  // tests for 2 to enable the fixed count box, so the two places must agree.
  NeuronsMode.Bind("GmdhNeuronsMode", STORE_WHEN_CHECKED, refresh);
  networkGrid->addWidget(NeuronsMode.Add(network, "Same number of neurons as inputs", 1), 3, 0, 1, 2);
  networkGrid->addWidget(NeuronsMode.Add(network, "Fixed number of neurons per layer:", 2), 4, 0);
  FixedNeuronsBox = new QLineEdit(network);
  AcceptDigitsOnly(FixedNeuronsBox);
  networkGrid->addWidget(FixedNeuronsBox, 4, 1);
  layout->addWidget(network, 1, 0);

  auto* connections = new QGroupBox(QStringLiteral("Layer connections"), this);
  auto* connectionsLayout = new QVBoxLayout(connections);
  // These codes start at 0, unlike the neuron modes above.
  Connections.Bind("GmdhLayerConnections", STORE_WHEN_CHECKED, refresh);
  connectionsLayout->addWidget(Connections.Add(connections, "Connect only to previous layer", 0));
  connectionsLayout->addWidget(
      Connections.Add(connections, "Previous layer and original input variables", 1));
  connectionsLayout->addWidget(
      Connections.Add(connections, "Any layer and original input variables", 2));
  layout->addWidget(connections, 2, 0);

  Validation = new CValidationRadios(this, GmdhValidationTexts, "GmdhValidationMethod", refresh);
  layout->addWidget(Validation, 1, 1);
  Missing = new CMissingRadios(this, "GmdhMissingValues", true, refresh);
  layout->addWidget(Missing, 2, 1);

  auto* overfit = new QGroupBox(QStringLiteral("Overfitting protection control"), this);
  auto* overfitGrid = new QGridLayout(overfit);
  OverfitHoldoutBox = AddLabelledBox(overfitGrid, 0, 0, "Hold out sample percent:", true);
  layout->addWidget(overfit, 1, 2);
  OptionsGroup = new QGroupBox(QStringLiteral("Options"), this);
  auto* optionsLayout = new QVBoxLayout(OptionsGroup);
  ComputeImportance = new QCheckBox(QStringLiteral("Compute importance of variables"), OptionsGroup);
  Standardize = new QCheckBox(QStringLiteral("Standardize predictor variable values"), OptionsGroup);
  optionsLayout->addWidget(ComputeImportance);
  optionsLayout->addWidget(Standardize);
  layout->addWidget(OptionsGroup, 2, 2);

  auto* list = new QGroupBox(QStringLiteral("Functions to use in the GMDH network"), this);
  auto* listLayout = new QVBoxLayout(list);
  Functions = new CCheckList(list);
  Functions->SetColumns({{"Enable", 45}, {"Function", 115}, {"Description", 500}});
  // Column 1 takes the short name and column 2 the longer display text. Column 0 holds the tick
  // image, and OnCellClicked treats it as the switch.
  Functions->SetCheckColumnFirst([](void* item, int column) {
    return QString::fromUtf8(column == 1 ? RowFunction(item)->name : RowFunction(item)->display);
  });
  Functions->FitColumnsToWidth();
  // Eight functions at a time: the page scrolls rather than squeeze the list.
  Functions->setMinimumHeight(Functions->horizontalHeader()->sizeHint().height() +
                              8 * Functions->verticalHeader()->defaultSectionSize() +
                              2 * Functions->frameWidth());
  // The function's id is its bit position in the mask. With a mask of 10 (binary 1010), id 3 gives
  // 10 >> 3 = 1 and shows a tick, while id 2 gives 2, whose low bit is 0, and shows an empty box.
  // Without a project each box is empty.
  Functions->CellImage = [this](void* item, int) {
    return Project() && (Project()->GmdhFunctionMask >> RowFunction(item)->id) & 1
               ? CHECK_IMAGE_SET
               : CHECK_IMAGE_EMPTY;
  };
  Functions->CellClicked = [this](int row, int column) { OnCellClicked(row, column); };
  listLayout->addWidget(Functions);
  layout->addWidget(list, 3, 0, 1, 3);
  layout->setRowStretch(4, 1);

  // The table copies the box pointers, so it has to be built after the boxes above exist. Entries
  // with none have no limit on that side: the layer count starts at 1 and is open upwards, while
  // the overfitting hold out runs from 1 to 99.
  const double none = NoPageBound;
  Fields = {
      {Validation->FoldsBox, "GmdhCvFolds", 100, "%d", 2, none, none, 1, nullptr},
      {Validation->PercentBox, "GmdhValidationPercent", 100, "%d", 0, 99, 99, 1, nullptr},
      {OverfitHoldoutBox, "GmdhOverfitHoldoutPercent", 100, "%d", 1, 99, 99, 1, nullptr},
      {MaxLayersBox, "GmdhMaxLayers", 100, "%d", 1, none, none, 1, nullptr},
      {FixedNeuronsBox, "GmdhFixedNeurons", 100, "%d", 3, none, none, 1, nullptr},
      {MaxOrderBox, "GmdhMaxPolynomialOrder", 100, "%d", 1, none, none, 1, nullptr},
      {ToleranceBox, "GmdhConvergenceTolerance", 100, "%.3le", none, none, none, 1, nullptr}};

  // The setting names here must match those given to ShowFlagBox in Refresh. They are plain
  // strings, so the compiler won't catch a mismatch.
  BindFlagBox(ComputeImportance, "GmdhComputeImportance", refresh);
  BindFlagBox(Standardize, "GmdhStandardize", refresh);
}

void CModelGMDH::OnSetActive()
{
  // This comes first because the code below uses widgets that are null until the page has been
  // built.
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  FillModelTypeCombo(project, ModelTypeList, project->ModelType);
  Refresh();
  EnsureCategoriesOrShowError(project, false);
  ShowFieldTable(project, Fields, &Shown);
  // The rows are rebuilt on each activation, so the old ones must go first or every function would
  // be listed again.
  Functions->Clear();
  // The table ends at the entry whose name is null. The const_cast only satisfies AddRow's
  // parameter type; RowFunction restores the const when the row is read.
  for (const GmdhFunction* function = GmdhFunctions; function->name; function++)
    Functions->AddRow(QString::fromUtf8(function->name), const_cast<GmdhFunction*>(function));
}

void CModelGMDH::Refresh()
{
  ProjectClass* project = Project();
  NeuronsMode.Show(project, 1);
  Connections.Show(project, 2);
  Validation->Show(project, VALIDATION_LEAVE_ONE_OUT);
  Missing->Show(project);
  ShowFlagBox(project, ComputeImportance, "GmdhComputeImportance");
  ShowFlagBox(project, Standardize, "GmdhStandardize");
  bool on = IsPageType();
  // The general switch goes first, then the finer rules for validation and the neuron count adjust
  // it. In the opposite order the general switch could undo them.
  EnableControls(on);
  Validation->Enable(project, on);
  // With mode 2 the box is open for typing; with mode 1 the count follows the inputs, so it is
  // disabled. When the page's model type isn't the chosen one, the state set by EnableControls
  // stands.
  if (on)
    FixedNeuronsBox->setEnabled(project->GmdhNeuronsMode == 2);
}

void CModelGMDH::OnCellClicked(int row, int column)
{
  const GmdhFunction* function = RowFunction(Functions->Item(row));
  if (!function)
    return;
  if (column == 0)
  {
    // Exclusive or flips just this function's bit: a mask of 5 with id 2 becomes 1, and a second
    // click brings back 5. Ids must therefore be distinct and small enough to fit the mask.
    Project()->GmdhFunctionMask ^= 1 << function->id;
    // The tick is worked out from the mask at drawing time, so the row has to be redrawn after the
    // bit changes.
    Functions->RedrawRow(row);
  }
  MarkModified();
}

// Leaving the page is what triggers reading the number boxes. Both paths return true, so this
// method never keeps the user on the page. A missing project or model type list means there is
// nothing to read.
bool CModelGMDH::OnKillActive()
{
  ProjectClass* project = Project();
  if (!project || !ModelTypeList)
    return true;
  ReadFields();
  return true;
}
