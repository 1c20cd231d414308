/*
 * Shows and edits the SVM settings kept in the project. The lists, radio buttons and connected
 * check boxes write to the project on a click and then call Refresh, which fits type and objective
 * to the target, sets the controls from the project and lets EnableControls grey what does not
 * apply. The number boxes take another path: OnSetActive fills them and keeps the shown texts, and
 * OnKillActive reads them back and repairs inverted search ranges. SvmBoxFields, Boxes and
 * ShownTexts share one index, the Box enum, so their orders must stay the same. Widgets exist only
 * after InitialisePage has run.
 */
#include "pages/SvmPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <initializer_list>

#include "app/shell/FrameServices.h"
#include "models/stat/svm/SvmModel.h"
#include "pages/ModelOptionGroups.h"
#include "pages/PageFields.h"
#include "pages/PageServices.h"
#include "pages/SupportVectorFileDialog.h"
#include "project/ModelSettings.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// Objective codes of "Optimize:".
enum SvmObjective
{
  // The codes are stored in SvmSearchObjective and attached to the list entries as item data. They
  // are not list positions: the list shows code 4 before code 3.
  OBJECTIVE_TOTAL_ERROR = 1,
  OBJECTIVE_WEIGHTED_ERROR = 2,
  OBJECTIVE_AUC = 3,
  OBJECTIVE_SENSITIVITY_SPECIFICITY = 4
};

// One edit box of the page: its setting, shown format and bounds; the
// boxes shown through FormatNumber carry their digits and width.
struct SvmBoxField
{
  // Name by which SettingOf finds the project setting behind the box.
  const char* Setting;
  // Left empty in the rows with Digits above 0, which OnSetActive shows through
  // ShowFormattedNumber instead.
  const char* Format;
  double Low;
  double High;
  // Equals High in each row of the table, and is None where there is no upper bound.
  double AboveHigh;
  // Factor from the stored to the shown value: with 100, a stored fraction of 0.25 appears as 25.
  double Scale;
  int Digits; // FormatNumber digits, 0 for the printf format
  int Width;  // FormatNumber width
};

// Marks a side without a bound. SvmCoef0 has it on both sides, so it may also be negative.
const double None = NoPageBound;
// In the order of CModelSVM::Box.
const SvmBoxField SvmBoxFields[CModelSVM::BOX_COUNT] = {
    {"SvmCvFolds", "%d", 2, None, None, 1, 0, 0},
    {"SvmValidationPercent", "%d", 1, 90, 90, 1, 0, 0},
    // Percent shown, fraction stored: 1 % to 100 %.
    {"SvmSearchRowFraction", "", 0.01, 1.0, 1.0, 100, 5, 10},
    {"SvmGridIntervals", "%d", 3, None, None, 1, 0, 0},
    {"SvmGridPasses", "%d", 1, None, None, 1, 0, 0},
    {"SvmPatternIntervals", "", 3, None, None, 1, 7, 15},
    {"SvmPatternTolerance", "%lg", 1e-15, None, None, 1, 0, 0},
    {"SvmSearchCvFolds", "%d", 2, None, None, 1, 0, 0},
    {"SvmC", "%.5lf", 0.0001, None, None, 1, 0, 0},
    {"SvmGamma", "%.5lf", 1e-20, None, None, 1, 0, 0},
    {"SvmNu", "%.5lf", 0, 1, 1, 1, 0, 0},
    {"SvmDegree", "%.5lf", 1, None, None, 1, 0, 0},
    {"SvmCoef0", "%.5lf", None, None, None, 1, 0, 0},
    {"SvmP", "%.5lf", 0, None, None, 1, 0, 0},
    {"SvmStopTolerance", "%.6lf", 1e-10, None, None, 1, 0, 0},
    {"SvmCacheSizeMb", "%.1lf", 5, None, None, 1, 0, 0},
    {"SvmSearchCLow", "%lg", 1e-20, None, None, 1, 0, 0},
    {"SvmSearchCHigh", "%lg", 1, None, None, 1, 0, 0},
    {"SvmSearchNuLow", "%lg", 0.00001, 0.9, 0.9, 1, 0, 0},
    {"SvmSearchNuHigh", "%lg", None, 0.9, 0.9, 1, 0, 0},
    {"SvmSearchPLow", "%lg", 0, None, None, 1, 0, 0},
    {"SvmSearchPHigh", "%lg", None, None, None, 1, 0, 0},
    {"SvmSearchCoef0Low", "%lg", 0, None, None, 1, 0, 0},
    {"SvmSearchCoef0High", "%lg", None, None, None, 1, 0, 0},
    {"SvmSearchGammaLow", "%lg", None, None, None, 1, 0, 0},
    {"SvmSearchGammaHigh", "%lg", None, None, None, 1, 0, 0}};

// The search ranges: the high end is never left below the low end, so the
// search never gets an empty or inverted range.
const std::pair<CModelSVM::Box, CModelSVM::Box> SearchRanges[] = {
    {CModelSVM::BOX_C_LOW, CModelSVM::BOX_C_HIGH},
    {CModelSVM::BOX_NU_LOW, CModelSVM::BOX_NU_HIGH},
    {CModelSVM::BOX_P_LOW, CModelSVM::BOX_P_HIGH},
    {CModelSVM::BOX_COEF0_LOW, CModelSVM::BOX_COEF0_HIGH},
    {CModelSVM::BOX_GAMMA_LOW, CModelSVM::BOX_GAMMA_HIGH}};

// Indexed by ParameterRow, as are RowBoxes below and the applies array in EnableControls; a new
// row needs an entry at the same place in each.
const char* const RowNames[CModelSVM::ROW_COUNT] = {"C:", "Nu:", "Gamma:", "P:", "Coef0:", "Degree:"};
// The boxes of each row: current, low, high (-1: none).
const int RowBoxes[CModelSVM::ROW_COUNT][3] = {
    {CModelSVM::BOX_C, CModelSVM::BOX_C_LOW, CModelSVM::BOX_C_HIGH},
    {CModelSVM::BOX_NU, CModelSVM::BOX_NU_LOW, CModelSVM::BOX_NU_HIGH},
    {CModelSVM::BOX_GAMMA, CModelSVM::BOX_GAMMA_LOW, CModelSVM::BOX_GAMMA_HIGH},
    {CModelSVM::BOX_P, CModelSVM::BOX_P_LOW, CModelSVM::BOX_P_HIGH},
    {CModelSVM::BOX_COEF0, CModelSVM::BOX_COEF0_LOW, CModelSVM::BOX_COEF0_HIGH},
    {CModelSVM::BOX_DEGREE, -1, -1}};

// Reads a setting by name, so that OnSetActive can scale the value before showing it.
double NumberOf(ProjectClass* project, const char* setting)
{
  return GetSettingNumber(project, SettingOf(setting));
}

// A flag field from its check box; true when it changed.
bool StoreCheck(QCheckBox* box, unsigned char& field)
{
  // The field ends up as exactly 0 or 1. A field holding 2 under a ticked box differs from 1, so
  // it is rewritten to 1 and reported as changed.
  const unsigned char value = box->isChecked() ? 1 : 0;
  if (field == value)
    return false;
  field = value;
  return true;
}
} // namespace

// Leaves the widget pointers null. OnKillActive relies on this: a null Boxes[0] tells it that the
// page was never built and there is nothing to read.
CModelSVM::CModelSVM()
    : CModelPage("SVM"), ModelTypeList(nullptr), TypeRadios{}, KernelRadios{}, Boxes{},
      RowLabels{}, CurrentHeading(nullptr), RangeHeading(nullptr), DefaultGamma(nullptr),
      GridSearch(nullptr), PatternSearch(nullptr), SearchCrossValidate(nullptr),
      ObjectiveList(nullptr), Shrinking(nullptr), ComputeImportance(nullptr),
      ProbabilityEstimates(nullptr), WriteVectors(nullptr), Validation(nullptr), Missing(nullptr),
      ClassificationLabel(nullptr), RegressionLabel(nullptr)
{
}

// Creates the widgets, lays them out and connects the handlers. The boxes are made first, because
// the groups further down place them by index.
void CModelSVM::InitialisePage()
{
  // Must exist before its two boxes are taken over into Boxes below.
  Validation = new CValidationGroup(this, "No validation, use all data rows");
  Missing = new CMissingValueGroup(this, "Replace missing values with medians");
  for (QLineEdit*& box : Boxes)
    box = new QLineEdit(this);
  // The validation boxes are those of the validation group.
  delete Boxes[BOX_CV_FOLDS];
  // Deleting a Qt child also removes it from its parent, so the page will not free these two boxes
  // again. The pointers dangle until the next lines replace them.
  delete Boxes[BOX_VALIDATION_PERCENT];
  // From here on Boxes and the validation group point to the same two edits, so the loops over
  // BOX_COUNT show and read them like the others.
  Boxes[BOX_CV_FOLDS] = Validation->FoldsBox;
  Boxes[BOX_VALIDATION_PERCENT] = Validation->PercentBox;
  AcceptDigitsOnly(Boxes[BOX_SEARCH_FOLDS]);

  // The model-type combo and the write button above two columns, so that
  // the page fits the sheet on a 1366 x 768 screen: the parameters with the
  // validation and missing values on the left; the model's type and kernel,
  // the parameter search, the solver's controls and the two options on the
  // right. Rows of the search group are laid out each on its own, so a wide
  // label in one row does not widen the columns of another.
  auto* layout = new QGridLayout(this);
  // These inner layouts have no parent yet; addLayout at the end of the building hands them to the
  // page's grid, which then owns them.
  auto* top = new QHBoxLayout();
  auto* left = new QVBoxLayout();
  auto* right = new QVBoxLayout();
  auto* kinds = new QHBoxLayout();
  ModelTypeList = new QComboBox(this);
  WriteVectors = new QPushButton(QStringLiteral("Write support vectors to a file"), this);
  top->addWidget(ModelTypeList);
  top->addStretch(1);
  top->addWidget(WriteVectors);
  right->addLayout(kinds);

  auto* typeGroup = new QGroupBox(QStringLiteral("Type of SVM model"), this);
  auto* typeLayout = new QGridLayout(typeGroup);
  ClassificationLabel = new QLabel(QStringLiteral("Classification"), typeGroup);
  RegressionLabel = new QLabel(QStringLiteral("Regression"), typeGroup);
  const char* typeNames[4] = {"C-SVC", "nu-SVC", "Epsilon-SVR", "Nu-SVR"};
  typeLayout->addWidget(ClassificationLabel, 0, 0);
  typeLayout->addWidget(RegressionLabel, 0, 1);
  // Fills column by column under the two headings: i = 1 (nu-SVC) goes to row 2, column 0, and i =
  // 2 (Epsilon-SVR) to row 1, column 1.
  for (int i = 0; i < 4; i++)
  {
    TypeRadios[i] = MakePageRadio(typeNames[i], typeGroup);
    typeLayout->addWidget(TypeRadios[i], 1 + i % 2, i / 2);
    // Stored types run from 1 to 4, hence i + 1. Qt emits clicked for user clicks and not for
    // setChecked, so Refresh can set the radios without coming back into this handler.
    connect(TypeRadios[i], &QRadioButton::clicked, this, [this, i]() {
      Project()->SvmType = i + 1;
      MarkModified();
      Refresh();
    });
  }
  kinds->addWidget(typeGroup);

  auto* kernelGroup = new QGroupBox(QStringLiteral("Kernel function"), this);
  auto* kernelLayout = new QGridLayout(kernelGroup);
  const char* kernelNames[4] = {"Linear", "Polynomial", "RBF", "Sigmoid"};
  for (int i = 0; i < 4; i++)
  {
    KernelRadios[i] = MakePageRadio(kernelNames[i], kernelGroup);
    // No heading row here, so rows start at 0: i = 2 (RBF) goes to row 0, column 1.
    kernelLayout->addWidget(KernelRadios[i], i % 2, i / 2);
    connect(KernelRadios[i], &QRadioButton::clicked, this, [this, i]() {
      Project()->SvmKernel = i + 1;
      MarkModified();
      Refresh();
    });
  }
  kinds->addWidget(kernelGroup);

  auto* parameters = new QGroupBox(QStringLiteral("Model parameters"), this);
  auto* table = new QGridLayout(parameters);
  CurrentHeading = new QLabel(QStringLiteral("Current"), parameters);
  RangeHeading = new QLabel(QStringLiteral("------   Search Range  ------"), parameters);
  table->addWidget(CurrentHeading, 0, 1);
  // Spans columns 2 and 3, above the low and high boxes.
  table->addWidget(RangeHeading, 0, 2, 1, 2);
  for (int row = 0; row < ROW_COUNT; row++)
  {
    RowLabels[row] = new QLabel(QString::fromUtf8(RowNames[row]), parameters);
    table->addWidget(RowLabels[row], row + 1, 0);
    // Column 0 of the grid holds the label, so box column 0 (current) lands in grid column 1.
    // Degree has -1 for low and high and leaves those cells empty.
    for (int column = 0; column < 3; column++)
      if (RowBoxes[row][column] >= 0)
        table->addWidget(Boxes[RowBoxes[row][column]], row + 1, column + 1);
  }
  DefaultGamma = new QCheckBox(QStringLiteral("Use Default Gamma: 1/K"), parameters);
  // Row 0 is the heading and rows 1 to 6 are the parameters, so the check box goes to row 7.
  table->addWidget(DefaultGamma, ROW_COUNT + 1, 0, 1, 4);
  left->addWidget(parameters);

  auto* search = new QGroupBox(QStringLiteral("Parameter optimization search control"), this);
  auto* searchLayout = new QVBoxLayout(search);
  // One row of the search group: its widgets from the left.
  auto searchRow = [searchLayout](std::initializer_list<QWidget*> widgets) {
    auto* row = new QHBoxLayout();
    for (QWidget* widget : widgets)
      row->addWidget(widget);
    // Takes up the spare width, which keeps the widgets of the row packed to the left.
    row->addStretch(1);
    searchLayout->addLayout(row);
  };
  GridSearch = new QCheckBox(QStringLiteral("Do grid search for optimal parameters"), search);
  searchRow({GridSearch});
  // Both grid boxes sit beside the one label, intervals then passes.
  searchRow({MakeBuddyLabel("Intervals:", Boxes[BOX_GRID_INTERVALS], search),
             Boxes[BOX_GRID_INTERVALS], Boxes[BOX_GRID_PASSES]});
  PatternSearch = new QCheckBox(QStringLiteral("Do pattern search for optimal parameters"), search);
  searchRow({PatternSearch});
  searchRow({MakeBuddyLabel("Intervals:", Boxes[BOX_PATTERN_INTERVALS], search),
             Boxes[BOX_PATTERN_INTERVALS],
             MakeBuddyLabel("Tolerance:", Boxes[BOX_PATTERN_TOLERANCE], search),
             Boxes[BOX_PATTERN_TOLERANCE]});
  searchRow({MakeBuddyLabel("% rows to use for search:", Boxes[BOX_SEARCH_ROWS], search),
             Boxes[BOX_SEARCH_ROWS]});
  SearchCrossValidate = new QCheckBox(QStringLiteral("Cross validate; folds:"), search);
  searchRow({SearchCrossValidate, Boxes[BOX_SEARCH_FOLDS]});
  // Stays empty here; FillObjectiveList fills it at each Refresh, because the choices depend on
  // the target.
  ObjectiveList = new QComboBox(search);
  searchRow({MakeBuddyLabel("Optimize:", ObjectiveList, search), ObjectiveList});
  // Numbers of a few digits: their boxes need not take the row.
  const int shortBox = fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12;
  for (Box box : {BOX_GRID_INTERVALS, BOX_GRID_PASSES, BOX_PATTERN_INTERVALS, BOX_SEARCH_ROWS,
                  BOX_SEARCH_FOLDS})
    Boxes[box]->setMaximumWidth(shortBox);
  Boxes[BOX_PATTERN_TOLERANCE]->setMaximumWidth(2 * shortBox);
  // The one "Intervals:" label stands before both grid boxes: each says
  // what it holds.
  Boxes[BOX_GRID_INTERVALS]->setToolTip(
      QStringLiteral("Intervals of the grid search over each parameter's range (at least 3)"));
  Boxes[BOX_GRID_PASSES]->setToolTip(
      QStringLiteral("Passes of the grid search (at least 1)"));

  auto* misc = new QGroupBox(QStringLiteral("Miscellaneous controls"), this);
  auto* miscLayout = new QGridLayout(misc);
  miscLayout->addWidget(MakeBuddyLabel("Stopping criteria:", Boxes[BOX_STOP_TOLERANCE], misc), 0, 0);
  miscLayout->addWidget(Boxes[BOX_STOP_TOLERANCE], 0, 1);
  miscLayout->addWidget(MakeBuddyLabel("Cache size (MB):", Boxes[BOX_CACHE_SIZE], misc), 1, 0);
  miscLayout->addWidget(Boxes[BOX_CACHE_SIZE], 1, 1);
  Shrinking = new QCheckBox(QStringLiteral("Use shrinking heuristics"), misc);
  miscLayout->addWidget(Shrinking, 2, 0, 1, 2);
  right->addWidget(search);
  right->addWidget(misc);

  ComputeImportance = new QCheckBox(QStringLiteral("Calculate importance of variables"), this);
  ProbabilityEstimates = new QCheckBox(QStringLiteral("Compute probability estimates"), this);
  right->addWidget(ComputeImportance);
  right->addWidget(ProbabilityEstimates);
  left->addWidget(Validation);
  left->addWidget(Missing);
  left->addStretch(1);
  right->addStretch(1);
  layout->addLayout(top, 0, 0, 1, 2);
  layout->addLayout(left, 1, 0);
  layout->addLayout(right, 1, 1);

  // The activated signal comes from a user's choice and not from filling the list in code. Refresh
  // follows because a different model type changes which controls are usable.
  connect(ModelTypeList, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    ApplyModelTypeChoice(Project(), ModelTypeList);
    Refresh();
  });
  // Qt sends activated even when the current entry is picked again, so the code is compared first
  // and an unchanged choice does not mark the project modified. Refresh then applies what the
  // choice brings along: picking AUC also switches probability estimates on.
  connect(ObjectiveList, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    bool valid = false;
    // Reads the objective code from the item data, as the position in the list differs from it. If
    // the entry carries no number, valid is false and the project is left alone.
    const int code = ObjectiveList->currentData().toInt(&valid);
    if (valid && code != Project()->SvmSearchObjective)
    {
      Project()->SvmSearchObjective = code;
      MarkModified();
    }
    Refresh();
  });
  Validation->MethodChosen = [this](int method) {
    Project()->SvmValidationMethod = method;
    MarkModified();
    Refresh();
  };
  Missing->Chosen = [this](int choice) {
    Project()->SvmMissingValues = choice;
    MarkModified();
    Refresh();
  };
  // Pairs each check box with the project flag it writes, through a pointer to member, so that one
  // handler body serves all six.
  const std::pair<QCheckBox*, unsigned char ProjectClass::*> checks[] = {
      {DefaultGamma, &ProjectClass::SvmDefaultGamma},
      {GridSearch, &ProjectClass::SvmGridSearch},
      {PatternSearch, &ProjectClass::SvmPatternSearch},
      {SearchCrossValidate, &ProjectClass::SvmSearchCrossValidate},
      {ComputeImportance, &ProjectClass::SvmComputeImportance},
      {ProbabilityEstimates, &ProjectClass::SvmProbabilityEstimates}};
  for (const auto& check : checks)
  {
    // Copied to a local so that the handler captures the member pointer by value; the checks array
    // is gone by the time a click arrives.
    unsigned char ProjectClass::*field = check.second;
    connect(check.first, &QCheckBox::clicked, this, [this, field](bool on) {
      Project()->*field = on ? 1 : 0;
      MarkModified();
      Refresh();
    });
  }
  // The dialog lives on the stack and exec blocks until it is closed. EnableControls keeps the
  // button grey while the project has no SVM model to write.
  connect(WriteVectors, &QPushButton::clicked, this, [this]() {
    CSvmWriteVec dialog(this);
    dialog.exec();
  });
}

// Joins the constant table with this page's edit boxes. The caller's array must have room for
// BOX_COUNT entries, and entry i belongs to Boxes[i].
void CModelSVM::FieldTable(NumberField* fields) const
{
  for (int i = 0; i < BOX_COUNT; i++)
  {
    const SvmBoxField& row = SvmBoxFields[i];
    fields[i] = {Boxes[i], row.Setting, 100, row.Format, row.Low, row.High, row.AboveHigh, row.Scale, nullptr};
  }
}

// Brings the page up to date with the project each time it is shown. The target's categories are
// settled before Refresh, and the number boxes are filled last, once the stored gamma has been
// brought within its bound.
void CModelSVM::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  FillModelTypeCombo(project, ModelTypeList, project->ModelType);
  // The categories first, so that the type and objective settle on the
  // target's present category count.
  EnsureCategoriesOrShowError(project, false);
  // A project read from its file may hold the flag without the target's categories.
  VarClass* target = project->TargetVariable;
  // Zero stands for a count not known yet. It matters here because FillObjectiveList offers the
  // two-category objectives only at a count of exactly 2.
  if (target && target->IsCategorical && target->CategoryCount == 0)
    SetupCategoriesOrShowError(project, false);
  Refresh();
  // Same lower bound as the SvmGamma row of the table. A stored gamma of 0 or below is raised
  // before it is shown.
  if (project->SvmGamma < 1e-20)
  {
    project->SvmGamma = 1e-20;
    MarkModified();
  }
  NumberField fields[BOX_COUNT];
  FieldTable(fields);
  // Two settings take the first branch: the search row fraction, where 0.25 is multiplied by 100
  // and shown as 25, and the pattern intervals. The others are shown by their printf format, one
  // field at a time.
  for (int i = 0; i < BOX_COUNT; i++)
    if (SvmBoxFields[i].Digits > 0)
      ShowFormattedNumber(Boxes[i], NumberOf(project, SvmBoxFields[i].Setting) * SvmBoxFields[i].Scale,
                          SvmBoxFields[i].Digits, SvmBoxFields[i].Width);
    else
      ShowNumberFields(project, &fields[i], 1);
  // Kept because a shown text can hold less than the stored number: a gamma of 1e-20 appears as
  // 0.00000 under "%.5lf". OnKillActive hands these texts over together with the boxes. They must
  // be taken after the last box has been filled.
  for (int i = 0; i < BOX_COUNT; i++)
    ShownTexts[i] = Boxes[i]->text();
}

// Moves a stored type or objective that the target does not allow to one it does. It runs in each
// Refresh, so it marks the project modified only when it really changes something. A target that
// is neither categorical nor continuous leaves both settings as they are.
void CModelSVM::SettleTypeAndObjective()
{
  ProjectClass* project = Project();
  const PageTargetKind kind = TargetKindOf(project);
  // Regression types 3 and 4 both become C-SVC (1). The opposite case below turns types 1 and 2
  // into Epsilon-SVR (3), so nu-SVC does not become Nu-SVR.
  if (kind == PAGE_TARGET_CATEGORICAL && (project->SvmType == 3 || project->SvmType == 4))
  {
    project->SvmType = 1;
    MarkModified();
  }
  else if (kind == PAGE_TARGET_CONTINUOUS && (project->SvmType == 1 || project->SvmType == 2))
  {
    project->SvmType = 3;
    MarkModified();
  }
  if (kind == PAGE_TARGET_CATEGORICAL)
  {
    // Only a known count other than two drops the two-category objectives.
    const int categories = project->TargetVariable->CategoryCount;
    // With 3 categories a stored AUC becomes weighted error. With a count of 0 it is kept, since
    // the target may still turn out to have two.
    if (categories > 0 && categories != 2 &&
        (project->SvmSearchObjective == OBJECTIVE_AUC ||
         project->SvmSearchObjective == OBJECTIVE_SENSITIVITY_SPECIFICITY))
    {
      project->SvmSearchObjective = OBJECTIVE_WEIGHTED_ERROR;
      MarkModified();
    }
    // AUC goes together with probability estimates: if the user unticks them while AUC is chosen,
    // the next Refresh ticks them again. This comes after the category test, so an AUC that was
    // just replaced does not switch them on.
    if (project->SvmSearchObjective == OBJECTIVE_AUC && !project->SvmProbabilityEstimates)
    {
      project->SvmProbabilityEstimates = 1;
      MarkModified();
    }
  }
  else if (kind == PAGE_TARGET_CONTINUOUS && project->SvmSearchObjective != OBJECTIVE_TOTAL_ERROR)
  {
    project->SvmSearchObjective = OBJECTIVE_TOTAL_ERROR;
    MarkModified();
  }
}

// Rebuilds the list from scratch, as the number of entries depends on the target's kind and
// category count. Call it after SettleTypeAndObjective, so that the selection shows the settled
// objective.
void CModelSVM::FillObjectiveList()
{
  ProjectClass* project = Project();
  const PageTargetKind kind = TargetKindOf(project);
  // Without a target the count is 0, which leaves out the two-category entries.
  const int categories = project->TargetVariable ? project->TargetVariable->CategoryCount : 0;
  ObjectiveList->clear();
  ObjectiveList->addItem(QStringLiteral("Minimize total error"), OBJECTIVE_TOTAL_ERROR);
  if (kind == PAGE_TARGET_CATEGORICAL)
    ObjectiveList->addItem(QStringLiteral("Minimize weighted error"), OBJECTIVE_WEIGHTED_ERROR);
  if (kind == PAGE_TARGET_CATEGORICAL && categories == 2)
  {
    ObjectiveList->addItem(QStringLiteral("Maximize Sensitivity & Specificity"),
                           OBJECTIVE_SENSITIVITY_SPECIFICITY);
    ObjectiveList->addItem(QStringLiteral("Maximize AUC"), OBJECTIVE_AUC);
  }
  // Looked up by code: with two categories AUC (code 3) is at index 3, but Sensitivity &
  // Specificity (code 4) is at index 2. A code that is not offered, such as AUC while the count is
  // still 0, shows the first entry and stays unchanged in the project.
  const int found = ObjectiveList->findData(project->SvmSearchObjective);
  ObjectiveList->setCurrentIndex(found >= 0 ? found : 0);
}

// Sets the controls from the project. SettleTypeAndObjective has to come before the type radios,
// the objective list and the probability box are set, because it can change the settings behind
// them. The project must exist, as it is not tested here.
void CModelSVM::Refresh()
{
  ProjectClass* project = Project();
  Missing->ShowChoice(project->SvmMissingValues);
  SearchCrossValidate->setChecked(project->SvmSearchCrossValidate);
  Validation->ShowMethod(project->SvmValidationMethod);
  SettleTypeAndObjective();
  FillObjectiveList();
  for (int i = 0; i < 4; i++)
  {
    TypeRadios[i]->setChecked(project->SvmType == i + 1);
    KernelRadios[i]->setChecked(project->SvmKernel == i + 1);
  }
  Shrinking->setChecked(project->SvmShrinking != 0);
  GridSearch->setChecked(project->SvmGridSearch);
  PatternSearch->setChecked(project->SvmPatternSearch);
  ComputeImportance->setChecked(project->SvmComputeImportance);
  ProbabilityEstimates->setChecked(project->SvmProbabilityEstimates);
  DefaultGamma->setChecked(project->SvmDefaultGamma);
  // Last, because the greying depends on the settled type.
  EnableControls();
}

// Greys everything first and then enables by rule, so a control that no rule mentions stays grey.
// The rules read the project and not the widgets, which is why handlers store their value before
// calling Refresh.
void CModelSVM::EnableControls()
{
  ProjectClass* project = Project();
  const bool own = project->ModelType == MODEL_SVM;
  FollowModelType(own, ModelTypeList);
  // With another model type chosen, FollowModelType has dealt with the page and the SVM rules do
  // not apply.
  if (!own)
    return;
  // Every control greyed, then the rules below enable what applies.
  DisableAllBut(this, {ModelTypeList});
  const PageTargetKind kind = TargetKindOf(project);
  const int type = project->SvmType;
  const int kernel = project->SvmKernel;
  const bool searching = project->SvmGridSearch || project->SvmPatternSearch;

  Validation->EnableFor(!project->TimeSeriesMode, project->SvmValidationMethod,
                        project->ValidationControlVariable != nullptr);
  Missing->EnableAll(true);
  // In Qt a widget inside a disabled parent is disabled whatever its own flag says, so the five
  // group boxes must be enabled as well as their contents.
  for (QWidget* group : std::initializer_list<QWidget*>{static_cast<QWidget*>(TypeRadios[0]->parentWidget()),
                         KernelRadios[0]->parentWidget(), Shrinking->parentWidget(),
                         GridSearch->parentWidget(), DefaultGamma->parentWidget()})
    group->setEnabled(true);
  for (QRadioButton* radio : KernelRadios)
    radio->setEnabled(true);
  for (QWidget* widget : std::initializer_list<QWidget*>{static_cast<QWidget*>(Boxes[BOX_STOP_TOLERANCE]), Boxes[BOX_CACHE_SIZE],
                          Shrinking, GridSearch, PatternSearch, ComputeImportance})
    widget->setEnabled(true);
  // Classification and probabilities need a categorical target.
  TypeRadios[0]->setEnabled(kind == PAGE_TARGET_CATEGORICAL);
  TypeRadios[1]->setEnabled(kind == PAGE_TARGET_CATEGORICAL);
  // The regression types stay open for anything not categorical, so also when the target's kind is
  // not settled.
  TypeRadios[2]->setEnabled(kind != PAGE_TARGET_CATEGORICAL);
  TypeRadios[3]->setEnabled(kind != PAGE_TARGET_CATEGORICAL);
  ProbabilityEstimates->setEnabled(kind == PAGE_TARGET_CATEGORICAL);
  RangeHeading->setEnabled(searching);
  // These options serve the grid and the pattern search alike, so either one opens them; the folds
  // box also needs cross validation ticked.
  if (searching)
  {
    Boxes[BOX_SEARCH_ROWS]->setEnabled(true);
    SearchCrossValidate->setEnabled(true);
    Boxes[BOX_SEARCH_FOLDS]->setEnabled(project->SvmSearchCrossValidate);
    ObjectiveList->setEnabled(true);
  }
  Boxes[BOX_GRID_INTERVALS]->setEnabled(project->SvmGridSearch);
  Boxes[BOX_GRID_PASSES]->setEnabled(project->SvmGridSearch);
  Boxes[BOX_PATTERN_INTERVALS]->setEnabled(project->SvmPatternSearch);
  Boxes[BOX_PATTERN_TOLERANCE]->setEnabled(project->SvmPatternSearch);

  // In the order of ParameterRow. Epsilon-SVR (type 3) with a polynomial kernel (2) uses C, Gamma,
  // P, Coef0 and Degree, but not Nu; C-SVC (1) with a linear kernel (1) uses C alone.
  const bool applies[ROW_COUNT] = {type == 1 || type == 3 || type == 4,
                                   type == 2 || type == 4,
                                   kernel >= 2 && kernel <= 4,
                                   type == 3,
                                   kernel == 2 || kernel == 4,
                                   kernel == 2};
  for (int row = 0; row < ROW_COUNT; row++)
  {
    RowLabels[row]->setEnabled(applies[row]);
    // Degree has no range boxes. Going on would index Boxes with -1, so the row is finished here,
    // and its one box stays open during a search too.
    if (row == ROW_DEGREE)
    {
      Boxes[BOX_DEGREE]->setEnabled(applies[row]);
      continue;
    }
    // The current value and the range exclude each other: a search opens the low and high boxes
    // and closes the current one.
    bool current = applies[row] && !searching;
    // Gamma's current box is also closed while the default 1/K is ticked.
    if (row == ROW_GAMMA)
      current = current && !project->SvmDefaultGamma;
    Boxes[RowBoxes[row][0]]->setEnabled(current);
    Boxes[RowBoxes[row][1]]->setEnabled(applies[row] && searching);
    Boxes[RowBoxes[row][2]]->setEnabled(applies[row] && searching);
  }
  DefaultGamma->setEnabled(applies[ROW_GAMMA] && !searching);
  // The pointer is tested first, as a project may have no SVM model.
  WriteVectors->setEnabled(project->Svm && project->Svm->l > 0);
  // Has to come last, since the labels copy the final state of the controls they belong to.
  FollowBuddyLabels(this);
}

// Reads the number boxes and check boxes into the project when the page is left. It returns true
// on both paths, so this page does not hold the user back; bad ranges are repaired instead.
bool CModelSVM::OnKillActive()
{
  ProjectClass* project = Project();
  if (!project || !Boxes[0])
    return true;
  NumberField fields[BOX_COUNT];
  FieldTable(fields);
  // One field per call, because the bound of P's high end is the low end that this same loop has
  // just stored. It works only while BOX_P_LOW comes before BOX_P_HIGH in the enum.
  for (int i = 0; i < BOX_COUNT; i++)
  {
    // P's high end is clamped to the low end just stored.
    if (i == BOX_P_HIGH)
      fields[i].Low = project->SvmSearchPLow;
    ReadEditedNumberFields(project, &fields[i], 1, &ShownTexts[i]);
  }
  // Checks the stored values once all boxes are read, whichever end was edited. The low end wins:
  // a Nu range of 0.5 to 0.2 becomes 0.5 to 0.5. Equal ends are accepted.
  for (const auto& range : SearchRanges)
  {
    const SettingRow* low = SettingOf(SvmBoxFields[range.first].Setting);
    const SettingRow* high = SettingOf(SvmBoxFields[range.second].Setting);
    if (GetSettingNumber(project, high) < GetSettingNumber(project, low))
    {
      StoreSettingNumber(project, high, GetSettingNumber(project, low));
      MarkModified();
    }
  }
  bool changed = false;
  const int shrinking = Shrinking->isChecked() ? 1 : 0;
  if (project->SvmShrinking != shrinking)
  {
    project->SvmShrinking = shrinking;
    changed = true;
  }
  // The plain | evaluates both sides, and the call stands on the left, so each box is stored even
  // when an earlier one has already changed. Written as changed || StoreCheck(...), the later
  // boxes would be skipped.
  changed = StoreCheck(GridSearch, project->SvmGridSearch) | changed;
  changed = StoreCheck(PatternSearch, project->SvmPatternSearch) | changed;
  changed = StoreCheck(ComputeImportance, project->SvmComputeImportance) | changed;
  changed = StoreCheck(ProbabilityEstimates, project->SvmProbabilityEstimates) | changed;
  changed = StoreCheck(DefaultGamma, project->SvmDefaultGamma) | changed;
  if (changed)
    MarkModified();
  return true;
}
