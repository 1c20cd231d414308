/*
 * Edits the boosted-tree settings of the project through one page of controls. InitialisePage
 * builds and connects the widgets, and Refresh shows the project's values in them. Marks and
 * choices take effect at once: a click stores its value in the project, and CheckAndEnable derives
 * marks and greying from the project, which holds the state. Numbers wait: a table ties each box
 * to a project property by name, and the boxes are read back when OnKillActive runs. The table,
 * the BoostBox enum and the Boxes array must therefore keep one order.
 */
#include "pages/BoostPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "app/shell/FrameServices.h"
#include "pages/ModelOptionGroups.h"
#include "pages/PageFields.h"
#include "pages/PageServices.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ValidationMethods.h"
#include "project/VarClass.h"

// The order must match validationNames in InitialisePage. CheckAndEnable also relies on index 3
// being the control variable.
const int CModelBoost::ValidationCodes[4] = {VALIDATION_NONE, VALIDATION_CROSS_VALIDATION,
                                             VALIDATION_RANDOM_PERCENT,
                                             VALIDATION_CONTROL_VARIABLE};
// The radios from top to bottom store 4 for all predictors, 5 for a proportion, 3 for trial series
// and 1 for a fixed number. The end of CheckAndEnable tests these numbers directly, so a change
// here has to be made there too.
const int CModelBoost::PredictorCodes[4] = {4, 5, 3, 1};

namespace
{
// One row per BoostBox value, in the same order, since FillFields pairs row i with Boxes[i]. The
// first member is null because the edit boxes do not exist until a page is built.
const NumberField BoostNumbers[BOOST_BOX_COUNT] = {
    {nullptr, "BoostMaxTrees", 50, "%d", 1, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "BoostTreeDepth", 50, "%d", 1, 20, 20, 1, nullptr},
    {nullptr, "BoostMinNodeToSplit", 50, "%d", 2, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "BoostRowProportion", 50, ShortestNumber, 0.1, 1, 1, 1, nullptr},
    {nullptr, "BoostShrinkFactor", 50, ShortestNumber, 0.0001, 1, 1, 1, nullptr},
    {nullptr, "BoostHuberQuantile", 50, ShortestNumber, 0.1, 1, 1, 1, nullptr},
    {nullptr, "BoostCvFolds", 50, "%d", 2, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "BoostValidationPercent", 50, "%d", 1, 50, 50, 1, nullptr},
    {nullptr, "BoostInfluenceTrimming", 50, "#5.7", 0, 0.5, 0.5, 1, nullptr},
    {nullptr, "BoostSmoothSpikesPoints", 50, "%d", 0, 200, 200, 1, nullptr},
    {nullptr, "BoostMinTrees", 50, "%d", 1, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "BoostMaxNodes", 50, "%d", 2, NoPageBound, NoPageBound, 1, nullptr},
    // Entered in percent, kept as a fraction.
    {nullptr, "BoostPruneTolerance", 50, ShortestNumber, 0, 1, 1, 100, nullptr},
    {nullptr, "BoostFixedPredictors", 50, "%d", 1, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "BoostTrialSeries", 50, "%d", 1, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "BoostPredictorProportion", 50, ShortestNumber, 0.001, 1, 1, 1, nullptr}};

// True for a categorical target; a project without a target is not one.
bool TargetIsCategoricalVariable(ProjectClass* project)
{
  // The first variable with the target role decides; later ones are not looked at.
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
    if (variable->Role == ROLE_TARGET)
      return variable->IsCategorical;
  return false;
}
} // namespace

// The pointers stay null until InitialisePage runs, and OnKillActive relies on that to recognise a
// page that was not built.
CModelBoost::CModelBoost()
    : CModelPage("TreeBoost"), ModelTypeList(nullptr), ParametersGroup(nullptr), Boxes{},
      HuberLabel(nullptr), AutoShrink(nullptr), FixedShrink(nullptr), LimitNodes(nullptr),
      ValidationGroup(nullptr), ValidationRadios{}, PruneSeries(nullptr), CvAfterPruning(nullptr),
      UsePruneTolerance(nullptr), SmoothSpikes(nullptr), UseMinTrees(nullptr), CvImportance(nullptr),
      PredictorGroup(nullptr), PredictorRadios{}
{
}

// Builds the controls without reading any project value; showing values is left to Refresh. The
// handlers use clicked, which Qt emits for the user's clicks but not for setChecked, so
// CheckAndEnable can set marks from within a handler without setting off another one.
void CModelBoost::InitialisePage()
{
  auto* layout = new QGridLayout(this);
  ModelTypeList = new QComboBox(this);
  layout->addWidget(MakeBuddyLabel("Type of model to build", ModelTypeList, this), 0, 0);
  layout->addWidget(ModelTypeList, 0, 1);
  // Created before the groups, because the layouts below pick the boxes by index. Adding one to a
  // group's layout makes it a child of that group, so it is greyed when the group is.
  for (QLineEdit*& box : Boxes)
    box = new QLineEdit(this);

  ParametersGroup = new QGroupBox(QStringLiteral("TreeBoost parameters"), this);
  auto* parameters = new QGridLayout(ParametersGroup);
  int row = 0;
  // Puts a label and its box on the current row and moves row on, so the order of the calls is the
  // order on the page. The label is returned for callers that have to grey it later.
  auto labelled = [&](const char* label, BoostBox box) {
    auto* text = new QLabel(QString::fromUtf8(label), ParametersGroup);
    text->setBuddy(Boxes[box]);
    parameters->addWidget(text, row, 0);
    parameters->addWidget(Boxes[box], row++, 1);
    return text;
  };
  labelled("Maximum number of trees in series:", BOOST_MAX_TREES);
  labelled("Depth of individual trees:", BOOST_DEPTH);
  labelled("Minimum size node to split:", BOOST_MIN_SPLIT);
  labelled("Proportion of rows for each tree:", BOOST_ROW_PROPORTION);
  // This label is kept because CheckAndEnable greys it together with its box.
  HuberLabel = labelled("Huber's quantile cutoff:", BOOST_HUBER);
  labelled("Influence trimming factor:", BOOST_TRIMMING);
  parameters->addWidget(new QLabel(QStringLiteral("Shrink factor:"), ParametersGroup), row++, 0);
  AutoShrink = new QRadioButton(QStringLiteral("Auto"), ParametersGroup);
  FixedShrink = new QRadioButton(QStringLiteral("Fixed:"), ParametersGroup);
  // In an exclusive set Qt refuses to uncheck the checked radio by setChecked(false), yet
  // CheckAndEnable sets each mark on its own. With exclusivity off, a click on a checked radio
  // clears it, and the CheckAndEnable call in its handler puts the mark back.
  AutoShrink->setAutoExclusive(false);
  FixedShrink->setAutoExclusive(false);
  parameters->addWidget(AutoShrink, row++, 0);
  parameters->addWidget(FixedShrink, row, 0);
  parameters->addWidget(Boxes[BOOST_SHRINK], row++, 1);
  LimitNodes = new QCheckBox(QStringLiteral("Limit max. nodes per tree:"), ParametersGroup);
  parameters->addWidget(LimitNodes, row, 0);
  parameters->addWidget(Boxes[BOOST_MAX_NODES], row++, 1);
  // Room to spare goes below the last row, not between a label and its radios.
  parameters->setRowStretch(row, 1);
  // Spans rows 1 and 2, beside the validation group and the predictor group in the right column.
  layout->addWidget(ParametersGroup, 1, 0, 2, 1);

  ValidationGroup = new QGroupBox(QStringLiteral("Validation and pruning"), this);
  auto* validation = new QGridLayout(ValidationGroup);
  const char* validationNames[4] = {"No validation, use full tree series", "V-fold cross-validation:",
                                    "Random percent:", "Use variable to select validation rows"};
  for (int i = 0; i < 4; i++)
  {
    ValidationRadios[i] = new QRadioButton(QString::fromUtf8(validationNames[i]), ValidationGroup);
    ValidationRadios[i]->setAutoExclusive(false);
    validation->addWidget(ValidationRadios[i], i, 0);
    // i is captured by value, because the loop variable is gone by the time of a click.
    connect(ValidationRadios[i], &QRadioButton::clicked, this, [this, i]() {
      Project()->BoostValidationMethod = ValidationCodes[i];
      MarkModified();
      CheckAndEnable();
    });
  }
  // Rows 1 and 2 are those of the cross-validation and random percent radios placed by the loop
  // above.
  validation->addWidget(Boxes[BOOST_FOLDS], 1, 1);
  validation->addWidget(Boxes[BOOST_PERCENT], 2, 1);
  PruneSeries = new QCheckBox(QStringLiteral("Prune (truncate) series to min. error"), ValidationGroup);
  CvAfterPruning = new QCheckBox(QStringLiteral("Cross-validate after pruning"), ValidationGroup);
  UsePruneTolerance = new QCheckBox(QStringLiteral("Prune tolerance %:"), ValidationGroup);
  SmoothSpikes = new QCheckBox(QStringLiteral("Smooth minimum spikes:"), ValidationGroup);
  UseMinTrees = new QCheckBox(QStringLiteral("Minimum trees in series:"), ValidationGroup);
  CvImportance = new QCheckBox(QStringLiteral("Cross validation variable importance"), ValidationGroup);
  validation->addWidget(PruneSeries, 4, 0);
  validation->addWidget(CvAfterPruning, 5, 0);
  validation->addWidget(UsePruneTolerance, 6, 0);
  validation->addWidget(Boxes[BOOST_PRUNE_TOLERANCE], 6, 1);
  validation->addWidget(SmoothSpikes, 7, 0);
  validation->addWidget(Boxes[BOOST_SMOOTH], 7, 1);
  validation->addWidget(UseMinTrees, 8, 0);
  validation->addWidget(Boxes[BOOST_MIN_TREES], 8, 1);
  validation->addWidget(CvImportance, 9, 0);
  layout->addWidget(ValidationGroup, 1, 1);

  PredictorGroup = new QGroupBox(QStringLiteral("Predictor selection"), this);
  auto* predictors = new QGridLayout(PredictorGroup);
  const char* predictorNames[4] = {"Use all predictors", "Proportion of predictors:",
                                   "Search using trial series:", "Fixed number of predictors:"};
  // Runs parallel to predictorNames and PredictorCodes. BOOST_BOX_COUNT marks the choice that has
  // no box, so it must not be used as an index.
  const BoostBox predictorBoxes[4] = {BOOST_BOX_COUNT, BOOST_PREDICTOR_PROPORTION,
                                      BOOST_TRIAL_SERIES, BOOST_FIXED_PREDICTORS};
  for (int i = 0; i < 4; i++)
  {
    PredictorRadios[i] = new QRadioButton(QString::fromUtf8(predictorNames[i]), PredictorGroup);
    PredictorRadios[i]->setAutoExclusive(false);
    predictors->addWidget(PredictorRadios[i], i, 0);
    if (predictorBoxes[i] != BOOST_BOX_COUNT)
      predictors->addWidget(Boxes[predictorBoxes[i]], i, 1);
    connect(PredictorRadios[i], &QRadioButton::clicked, this, [this, i]() {
      Project()->BoostPredictorSelection = PredictorCodes[i];
      MarkModified();
      CheckAndEnable();
    });
  }
  layout->addWidget(PredictorGroup, 2, 1);
  layout->setRowStretch(3, 1);

  // Ties a button to a one-byte project flag through a pointer to member. The flag becomes 1 when
  // the button's new state equals whenChecked; with true, as in the calls below, checked stores 1
  // and unchecked 0.
  auto flag = [this](QAbstractButton* button, unsigned char ProjectClass::*field, bool whenChecked) {
    connect(button, &QAbstractButton::clicked, this, [this, field, whenChecked](bool checked) {
      Project()->*field = (checked == whenChecked) ? 1 : 0;
      MarkModified();
      CheckAndEnable();
    });
  };
  flag(CvAfterPruning, &ProjectClass::BoostCvAfterPruning, true);
  flag(UsePruneTolerance, &ProjectClass::BoostUsePruneTolerance, true);
  flag(SmoothSpikes, &ProjectClass::BoostSmoothSpikes, true);
  flag(UseMinTrees, &ProjectClass::BoostUseMinTrees, true);
  flag(CvImportance, &ProjectClass::BoostCvImportance, true);
  connect(AutoShrink, &QRadioButton::clicked, this, [this]() {
    Project()->BoostAutoShrink = 1;
    MarkModified();
    CheckAndEnable();
  });
  connect(FixedShrink, &QRadioButton::clicked, this, [this]() {
    Project()->BoostAutoShrink = 0;
    MarkModified();
    CheckAndEnable();
  });
  // Does not go through flag, because this setting holds codes and not 0 or 1; CheckAndEnable
  // takes only 1 as "prune".
  connect(PruneSeries, &QCheckBox::clicked, this, [this](bool on) {
    // Unchecked means "do not prune", code 4.
    Project()->BoostPruneSeries = on ? 1 : 4;
    MarkModified();
    CheckAndEnable();
  });
  connect(LimitNodes, &QCheckBox::clicked, this, [this](bool on) {
    // Handled alone: only its own box follows it.
    Project()->BoostLimitNodes = on;
    Boxes[BOOST_MAX_NODES]->setEnabled(on);
    MarkModified();
  });
  // activated is emitted for a choice by the user only, so refilling the list in Refresh does not
  // run this handler.
  connect(ModelTypeList, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    ApplyModelTypeChoice(Project(), ModelTypeList);
    CheckAndEnable();
  });
}

// Copies the constant table and adds this page's edit boxes. The caller's array must have room for
// BOOST_BOX_COUNT entries.
void CModelBoost::FillFields(NumberField* fields) const
{
  for (int i = 0; i < BOOST_BOX_COUNT; i++)
  {
    fields[i] = BoostNumbers[i];
    fields[i].Edit = Boxes[i];
  }
}

void CModelBoost::Refresh()
{
  ProjectClass* project = Project();
  FillModelTypeCombo(project, ModelTypeList, project->ModelType);
  // Comes before CheckAndEnable, which reads ValidationControlVariable to decide whether the
  // fourth validation radio can be used.
  project->BindValidationControlVariable();
  NumberField fields[BOOST_BOX_COUNT];
  FillFields(fields);
  ShowNumberFields(project, fields, BOOST_BOX_COUNT);
  CheckAndEnable();
}

// Sets marks and greying from the project alone, so it can be called again after any change. The
// order matters: marks first, then the test of the model type, then a general disabling, and last
// the steps that enable what the current settings allow.
void CModelBoost::CheckAndEnable()
{
  ProjectClass* project = Project();
  QLineEdit** box = Boxes;
  // 1 and 2: the check marks; everything that later steps may enable starts disabled.
  SmoothSpikes->setChecked(project->BoostSmoothSpikes);
  UseMinTrees->setChecked(project->BoostUseMinTrees);
  const int method = project->BoostValidationMethod;
  // A stored code that matches none of the four leaves all the radios unmarked.
  for (int i = 0; i < 4; i++)
    ValidationRadios[i]->setChecked(method == ValidationCodes[i]);
  PruneSeries->setChecked(project->BoostPruneSeries == 1);
  CvAfterPruning->setChecked(project->BoostCvAfterPruning);
  AutoShrink->setChecked(project->BoostAutoShrink);
  FixedShrink->setChecked(!project->BoostAutoShrink);
  UsePruneTolerance->setChecked(project->BoostUsePruneTolerance);
  CvImportance->setChecked(project->BoostCvImportance);
  for (int i = 0; i < 4; i++)
    PredictorRadios[i]->setChecked(project->BoostPredictorSelection == PredictorCodes[i]);
  LimitNodes->setChecked(project->BoostLimitNodes);

  // 3: another model type greys the whole page.
  if (project->ModelType != MODEL_TREEBOOST)
  {
    // The marks are already set at this point, so the greyed page still shows the stored settings.
    FollowModelType(false, ModelTypeList);
    return;
  }
  FollowModelType(true, ModelTypeList);
  QWidget* pruning[] = {box[BOOST_FOLDS], box[BOOST_PERCENT], PruneSeries, CvAfterPruning,
                        UsePruneTolerance, box[BOOST_PRUNE_TOLERANCE], SmoothSpikes,
                        box[BOOST_SMOOTH], UseMinTrees, box[BOOST_MIN_TREES], CvImportance};
  // The later steps can then mostly just enable; a validation method that reaches none of them
  // leaves these controls greyed.
  for (QWidget* widget : pruning)
    widget->setEnabled(false);

  // 4: the validation group.
  const bool series = project->TimeSeriesMode;
  ValidationGroup->setEnabled(true);
  // With a time series all four radios are greyed. Otherwise the last one also needs a control
  // variable to be bound.
  for (int i = 0; i < 4; i++)
    ValidationRadios[i]->setEnabled(!series);
  if (!series)
    ValidationRadios[3]->setEnabled(project->ValidationControlVariable != nullptr);

  // 5: the parameters.
  const bool huber = !TargetIsCategoricalVariable(project);
  HuberLabel->setEnabled(huber);
  box[BOOST_HUBER]->setEnabled(huber);
  box[BOOST_MAX_NODES]->setEnabled(project->BoostLimitNodes);
  box[BOOST_SHRINK]->setEnabled(!project->BoostAutoShrink);

  const bool prune = project->BoostPruneSeries == 1;
  // The tolerance check box needs pruning to be on, and its box needs both marks. With pruning off
  // and the tolerance flag set, the mark stays visible but both controls are greyed.
  auto enablePruneTolerance = [&]() {
    PruneSeries->setEnabled(true);
    UsePruneTolerance->setEnabled(prune);
    box[BOOST_PRUNE_TOLERANCE]->setEnabled(prune && project->BoostUsePruneTolerance);
  };
  auto enableSmoothAndMinimum = [&]() {
    SmoothSpikes->setEnabled(true);
    box[BOOST_SMOOTH]->setEnabled(project->BoostSmoothSpikes);
    UseMinTrees->setEnabled(true);
    box[BOOST_MIN_TREES]->setEnabled(project->BoostUseMinTrees);
  };
  if (series)
  {
    // 6: a time series validates on its last rows, when asked to.
    if (project->TimeSeriesValidateEnd)
    {
      enablePruneTolerance();
      enableSmoothAndMinimum();
    }
  }
  else if (method == VALIDATION_CROSS_VALIDATION || ValidationHoldsOutRows(method))
  {
    // 7: the pruning controls by validation method.
    enablePruneTolerance();
    box[BOOST_FOLDS]->setEnabled(method == VALIDATION_CROSS_VALIDATION);
    box[BOOST_PERCENT]->setEnabled(method == VALIDATION_RANDOM_PERCENT);
    // Needs both cross-validation and pruning; either one missing greys it.
    CvAfterPruning->setEnabled(method == VALIDATION_CROSS_VALIDATION && prune);
    enableSmoothAndMinimum();
    CvImportance->setEnabled(method == VALIDATION_CROSS_VALIDATION ||
                             method == VALIDATION_CONTROL_VARIABLE);
  }

  // 8: only the box of the chosen predictor selection.
  const int selection = project->BoostPredictorSelection;
  // The numbers are those of PredictorCodes; code 4, all predictors, leaves the three boxes
  // greyed.
  box[BOOST_FIXED_PREDICTORS]->setEnabled(selection == 1);
  box[BOOST_TRIAL_SERIES]->setEnabled(selection == 3);
  box[BOOST_PREDICTOR_PROPORTION]->setEnabled(selection == 5);
}

// Stores the typed numbers in the project when the page is left. Both paths return true, so this
// method does not hold the user on the page.
bool CModelBoost::OnKillActive()
{
  ProjectClass* project = Project();
  if (!project || !Boxes[0])
    return true;
  NumberField fields[BOOST_BOX_COUNT];
  FillFields(fields);
  ReadNumberFields(project, fields, BOOST_BOX_COUNT);
  return true;
}
