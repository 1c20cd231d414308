/*
 * Edits the decision tree forest settings of the project through number boxes and radio groups.
 * The two kinds of control store at different times: a radio click writes its code to the project
 * at once, while the boxes keep their text until OnKillActive reads them. Refresh fills everything
 * from the project, and EnableControls sets radio marks and enabling again after each click
 * without touching the boxes, so half-typed numbers survive. FillFields joins the constant field
 * table with the page's boxes for both showing and reading.
 */
#include "pages/ForestPage.h"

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

namespace
{
// Row i belongs to Boxes[i], so the rows must stay in the order of ForestBox. The first member is
// null here because the widgets do not exist yet; FillFields sets it in a copy.
const NumberField ForestNumbers[FOREST_BOX_COUNT] = {
    {nullptr, "ForestFixedPredictors", 100, "%d", 1, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "ForestTrialForests", 100, "%d", 2, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "ForestTreeCount", 100, "%d", 1, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "ForestMaxLevels", 100, "%d", 2, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "ForestMinNodeToSplit", 100, "%d", 2, NoPageBound, NoPageBound, 1, nullptr}};
} // namespace

CModelForest::CModelForest()
    : CModelPage("Decision Tree Forest"), ModelTypeList(nullptr), Boxes{}, PredictorRadios{},
      MissingRadios{}, ImportanceRadios{}
{
}

void CModelForest::InitialisePage()
{
  auto* layout = new QGridLayout(this);
  auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
  ModelTypeList = new QComboBox(this);
  layout->addWidget(MakeBuddyLabel("Type of model to build", ModelTypeList, this), 0, 0);
  layout->addWidget(ModelTypeList, 0, 1);
  // The boxes are made before the groups because the code below places them by ForestBox index.
  // Adding one to a group's layout makes that group its parent.
  for (QLineEdit*& box : Boxes)
    box = new QLineEdit(this);
  // The pattern also accepts an empty box. FOREST_MIN_SPLIT is not in this list and takes free
  // text.
  for (ForestBox digitsOnly : {FOREST_FIXED_PREDICTORS, FOREST_TRIAL_FORESTS, FOREST_TREES,
                               FOREST_MAX_LEVELS})
    Boxes[digitsOnly]->setValidator(digits);

  auto* size = new QGroupBox(QStringLiteral("Forest size controls"), this);
  auto* sizeLayout = new QGridLayout(size);
  const char* sizeLabels[3] = {"Number of trees in forest:", "Maximum tree levels:",
                               "Minimum size node to split:"};
  const ForestBox sizeBoxes[3] = {FOREST_TREES, FOREST_MAX_LEVELS, FOREST_MIN_SPLIT};
  for (int i = 0; i < 3; i++)
  {
    sizeLayout->addWidget(new QLabel(QString::fromUtf8(sizeLabels[i]), size), i, 0);
    sizeLayout->addWidget(Boxes[sizeBoxes[i]], i, 1);
  }
  layout->addWidget(size, 1, 0, 1, 2);

  // Three radio groups, each radio storing its code in the group's field.
  auto radios = [this, layout](const char* title, int row, const char* const* names,
                               const int* codes, int count, QRadioButton** out,
                               int ProjectClass::*field, const ForestBox* boxes) {
    auto* group = new QGroupBox(QString::fromUtf8(title), this);
    auto* groupLayout = new QGridLayout(group);
    for (int i = 0; i < count; i++)
    {
      out[i] = new QRadioButton(QString::fromUtf8(names[i]), group);
      // Without automatic exclusion, the marks come from EnableControls, which compares each radio
      // with the stored code. Clicking a marked radio would otherwise clear it, and a code that
      // fits no radio can be shown as no mark at all.
      out[i]->setAutoExclusive(false);
      groupLayout->addWidget(out[i], i, 0);
      // FOREST_BOX_COUNT stands for a radio without a box, as in the square root row of the
      // predictor group.
      if (boxes && boxes[i] != FOREST_BOX_COUNT)
        groupLayout->addWidget(Boxes[boxes[i]], i, 1);
      // Copied by value into the handler, since the arrays of codes are locals that end with
      // InitialisePage.
      const int code = codes[i];
      connect(out[i], &QRadioButton::clicked, this, [this, field, code]() {
        Project()->*field = code;
        EnableControls();
        MarkModified();
      });
    }
    layout->addWidget(group, row, 0, 1, 2);
  };
  const char* predictorNames[3] = {"Fixed number of predictors:", "Square root of total predictors",
                                   "Search using trial forests:"};
  const int predictorCodes[3] = {1, 2, 3};
  const ForestBox predictorBoxes[3] = {FOREST_FIXED_PREDICTORS, FOREST_BOX_COUNT,
                                       FOREST_TRIAL_FORESTS};
  radios("Random predictor control", 2, predictorNames, predictorCodes, 3, PredictorRadios,
         &ProjectClass::ForestPredictorControl, predictorBoxes);
  const char* missingNames[2] = {"Surrogate splitters", "Use median value"};
  const int missingCodes[2] = {1, 2};
  radios("How to handle missing values", 3, missingNames, missingCodes, 2, MissingRadios,
         &ProjectClass::ForestMissingValues, nullptr);
  const char* importanceNames[4] = {"Don't compute importance", "Use split information",
                                    "Type 1 margins", "Type 1 + 2 margins"};
  const int importanceCodes[4] = {0, 1, 2, 3};
  radios("How to compute variable importance", 4, importanceNames, importanceCodes, 4,
         ImportanceRadios, &ProjectClass::ForestImportanceMethod, nullptr);
  layout->setRowStretch(5, 1);
  // The activated signal comes from a choice by the user, so filling the list in Refresh does not
  // store a model type.
  connect(ModelTypeList, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    ApplyModelTypeChoice(Project(), ModelTypeList);
    EnableControls();
  });
}

// Works on copies, so the shared table stays constant. The array passed in must have room for
// FOREST_BOX_COUNT entries.
void CModelForest::FillFields(NumberField* fields) const
{
  for (int i = 0; i < FOREST_BOX_COUNT; i++)
  {
    fields[i] = ForestNumbers[i];
    fields[i].Edit = Boxes[i];
  }
}

void CModelForest::Refresh()
{
  ProjectClass* project = Project();
  FillModelTypeCombo(project, ModelTypeList, project->ModelType);
  NumberField fields[FOREST_BOX_COUNT];
  FillFields(fields);
  ShowNumberFields(project, fields, FOREST_BOX_COUNT);
  EnableControls();
}

void CModelForest::EnableControls()
{
  ProjectClass* project = Project();
  // Codes start at 1 while the array starts at 0: a stored 3 marks PredictorRadios[2], and a
  // stored 0 marks none.
  for (int i = 0; i < 3; i++)
    PredictorRadios[i]->setChecked(project->ForestPredictorControl == i + 1);
  for (int i = 0; i < 2; i++)
    MissingRadios[i]->setChecked(project->ForestMissingValues == i + 1);
  if (project->ModelType != MODEL_FOREST)
  {
    // The importance radios keep their marks.
    FollowModelType(false, ModelTypeList);
    return;
  }
  FollowModelType(true, ModelTypeList);
  // These come after FollowModelType so that the narrower rule has the last word. With control
  // code 2 both boxes are disabled; with 3 just the trial forests box is enabled.
  Boxes[FOREST_FIXED_PREDICTORS]->setEnabled(project->ForestPredictorControl == 1);
  Boxes[FOREST_TRIAL_FORESTS]->setEnabled(project->ForestPredictorControl == 3);
  for (int i = 0; i < 4; i++)
    ImportanceRadios[i]->setChecked(project->ForestImportanceMethod == i);
}

bool CModelForest::OnKillActive()
{
  ProjectClass* project = Project();
  // Boxes[0] is null until InitialisePage has run, and there is then nothing to read back.
  if (!project || !Boxes[0])
    return true;
  NumberField fields[FOREST_BOX_COUNT];
  FillFields(fields);
  ReadNumberFields(project, fields, FOREST_BOX_COUNT);
  return true;
}
