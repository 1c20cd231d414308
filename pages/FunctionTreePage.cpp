/*
 * Edits the function tree settings of the project. Check boxes and preference radios write to the
 * project as soon as they are clicked, and EnableControls then shows the stored state again; the
 * number boxes are read when the page is left. A preference can be refused, in which case the
 * project keeps its old code and the same redraw moves the mark back. Refresh is the one path that
 * rewrites the number boxes, so click handlers call EnableControls instead.
 */
#include "pages/FunctionTreePage.h"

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
#include "platform/MessageBox.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

// Index i belongs to the i-th radio text in InitialisePage: 3 tries both, 2 prefers functions, 1
// prefers splits, 16 does splits alone and 32 functions alone. The codes do not follow from the
// index, so both directions go through this table.
const int CModelFunTree::PreferenceCodes[5] = {3, 2, 1, 16, 32};

namespace
{
// Must equal the last entry of PreferenceCodes, since the refusal and the enabling rule both test
// for it.
const int OnlyFunctions = 32;

// Row i is joined with Boxes[i] in FillFields, so the order is that of FunTreeBox and not that of
// the screen, where the look-ahead box comes after the other four.
const NumberField FunTreeNumbers[FUNTREE_BOX_COUNT] = {
    {nullptr, "FunTreeLookAheadLevels", 50, "%d", 0, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "FunTreeMaxLevels", 50, "%d", 2, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "FunTreeMinNodeToSplit", 50, "%d", 2, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "FunTreeMinVariance", 50, "#8.15.", 0.000001, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "FunTreeMinImprovement", 50, "#8.15.", 0.000001, NoPageBound, NoPageBound, 1, nullptr}};

// Stops at the first predictor that is not categorical. An empty variable list gives false.
bool HasContinuousPredictor(ProjectClass* project)
{
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
    if (variable->Role == ROLE_PREDICTOR && !variable->IsCategorical)
      return true;
  return false;
}
} // namespace

CModelFunTree::CModelFunTree()
    : CModelPage("Function tree"), ModelTypeList(nullptr), Boxes{}, LookAheadEverySplit(nullptr),
      ContinuousSplits(nullptr), Report(nullptr), PreferenceRadios{}
{
}

void CModelFunTree::InitialisePage()
{
  auto* layout = new QGridLayout(this);
  auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
  ModelTypeList = new QComboBox(this);
  layout->addWidget(MakeBuddyLabel("Type of model to build", ModelTypeList, this), 0, 0);
  layout->addWidget(ModelTypeList, 0, 1);
  for (QLineEdit*& box : Boxes)
    box = new QLineEdit(this);
  // Just these two boxes are held to digits; the variance and improvement limits need a decimal
  // point.
  Boxes[FUNTREE_LOOK_AHEAD]->setValidator(digits);
  Boxes[FUNTREE_MAX_LEVELS]->setValidator(digits);

  auto* general = new QGroupBox(QStringLiteral("General options"), this);
  auto* generalLayout = new QGridLayout(general);
  const char* labels[4] = {"Maximum tree levels:", "Minimum size node to split:",
                           "Min. variance in group:", "Min. split improvement:"};
  for (int i = 0; i < 4; i++)
  {
    generalLayout->addWidget(new QLabel(QString::fromUtf8(labels[i]), general), i, 0);
    // Relies on four consecutive FunTreeBox values: i = 0 is FUNTREE_MAX_LEVELS and i = 3 is
    // FUNTREE_MIN_IMPROVEMENT. A value inserted among them would put boxes beside the wrong
    // labels.
    generalLayout->addWidget(Boxes[FUNTREE_MAX_LEVELS + i], i, 1);
  }
  ContinuousSplits = new QCheckBox(QStringLiteral("Allow splits on continuous variables"), general);
  generalLayout->addWidget(ContinuousSplits, 4, 0, 1, 2);
  layout->addWidget(general, 1, 0, 1, 2);

  auto* lookAhead = new QGroupBox(QStringLiteral("Look ahead options"), this);
  auto* lookLayout = new QGridLayout(lookAhead);
  lookLayout->addWidget(new QLabel(QStringLiteral("Number of levels to look ahead:"), lookAhead), 0, 0);
  lookLayout->addWidget(Boxes[FUNTREE_LOOK_AHEAD], 0, 1);
  LookAheadEverySplit = new QCheckBox(QStringLiteral("Perform look ahead between every splitpoint"), lookAhead);
  lookLayout->addWidget(LookAheadEverySplit, 1, 0, 1, 2);
  layout->addWidget(lookAhead, 2, 0, 1, 2);

  auto* preference = new QGroupBox(QStringLiteral("Split/Function preference"), this);
  auto* preferenceLayout = new QVBoxLayout(preference);
  const char* names[5] = {"Try both splits and functions", "Only try splits if there is no function fit",
                          "Only try functions if no split is possible",
                          "Only do splits (no function fits)", "Only do function fits (no splits)"};
  for (int i = 0; i < 5; i++)
  {
    PreferenceRadios[i] = new QRadioButton(QString::fromUtf8(names[i]), preference);
    // EnableControls does the exclusion by comparing codes, so a refused click can be undone and
    // an unlisted code shows no mark.
    PreferenceRadios[i]->setAutoExclusive(false);
    preferenceLayout->addWidget(PreferenceRadios[i]);
    connect(PreferenceRadios[i], &QRadioButton::clicked, this,
            [this, i]() { OnPreferenceChosen(PreferenceCodes[i]); });
  }
  layout->addWidget(preference, 3, 0, 1, 2);
  Report = new QCheckBox(QStringLiteral("Generate report of splits and functions"), this);
  layout->addWidget(Report, 4, 0, 1, 2);
  layout->setRowStretch(5, 1);

  // One handler serves the three check boxes; the pointer to member tells it which flag byte to
  // set to 0 or 1.
  auto flag = [this](QCheckBox* box, unsigned char ProjectClass::*field) {
    connect(box, &QCheckBox::clicked, this, [this, field](bool on) {
      Project()->*field = on;
      MarkModified();
      EnableControls(); // the boxes keep what was typed
    });
  };
  flag(LookAheadEverySplit, &ProjectClass::FunTreeLookAheadEverySplit);
  flag(ContinuousSplits, &ProjectClass::FunTreeContinuousSplits);
  flag(Report, &ProjectClass::FunTreeReport);
  connect(ModelTypeList, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    ApplyModelTypeChoice(Project(), ModelTypeList);
    EnableControls();
  });
}

void CModelFunTree::FillFields(NumberField* fields) const
{
  for (int i = 0; i < FUNTREE_BOX_COUNT; i++)
  {
    fields[i] = FunTreeNumbers[i];
    fields[i].Edit = Boxes[i];
  }
}

void CModelFunTree::OnPreferenceChosen(int code)
{
  ProjectClass* project = Project();
  // Fitting functions alone needs a continuous predictor. With 3 stored and none present, a click
  // on the last radio shows the message, 3 stays stored, and EnableControls marks the first radio
  // again.
  if (code == OnlyFunctions && !HasContinuousPredictor(project))
    ShowMessageBox("There are no continuous predictor variables, so function fitting is not possible.",
                   "No continuous variables", MESSAGE_ICON_ERROR);
  else
  {
    project->FunTreePreference = code;
    MarkModified();
  }
  // Runs after a refusal too, because the click has already changed the radio's mark by then.
  EnableControls();
}

void CModelFunTree::Refresh()
{
  ProjectClass* project = Project();
  FillModelTypeCombo(project, ModelTypeList, project->ModelType);
  NumberField fields[FUNTREE_BOX_COUNT];
  FillFields(fields);
  ShowNumberFields(project, fields, FUNTREE_BOX_COUNT);
  EnableControls();
}

void CModelFunTree::EnableControls()
{
  ProjectClass* project = Project();
  LookAheadEverySplit->setChecked(project->FunTreeLookAheadEverySplit);
  ContinuousSplits->setChecked(project->FunTreeContinuousSplits);
  for (int i = 0; i < 5; i++)
    PreferenceRadios[i]->setChecked(project->FunTreePreference == PreferenceCodes[i]);
  Report->setChecked(project->FunTreeReport);
  const bool own = project->ModelType == MODEL_FUNCTION_TREE;
  FollowModelType(own, ModelTypeList);
  // Both split options need this page's model type and a preference that allows splits: code 16
  // leaves them enabled, code 32 disables them.
  const bool splits = own && project->FunTreePreference != OnlyFunctions;
  LookAheadEverySplit->setEnabled(splits);
  ContinuousSplits->setEnabled(splits);
  // Has to follow FollowModelType, so that the report box stays usable whatever the model type.
  Report->setEnabled(true); // in both cases
}

bool CModelFunTree::OnKillActive()
{
  ProjectClass* project = Project();
  // A page that was not built has no boxes, and reading is skipped.
  if (!project || !Boxes[0])
    return true;
  NumberField fields[FUNTREE_BOX_COUNT];
  FillFields(fields);
  ReadNumberFields(project, fields, FUNTREE_BOX_COUNT);
  return true;
}
