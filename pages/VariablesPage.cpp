/*
 * Edits the role and type of each variable, the report options and the surrogate settings. Clicks
 * and bulk buttons change the variables directly, and the list draws its marks from them through
 * CellImage, so a change needs only a redraw of its row. OnSetActive records the target as it
 * stands on entry; ApplyVariablesPage, called on leaving and on wizard finish, compares against
 * that record and TypesChanged to decide whether models and data must be discarded. The surrogate
 * fields are read only there, after the project has passed its check.
 */
#include "pages/VariablesPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/shell/FrameServices.h"
#include "foundation/UiHooks.h"
#include "pages/CheckList.h"
#include "pages/PageFields.h"
#include "pages/PageServices.h"
#include "pages/PredictorDialogs.h"
#include "pages/VariableDialogs.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// The order must match the columns given to SetColumns, because CellImage and OnCellClicked
// receive the bare column index.
enum VariableColumn
{
  COLUMN_NAME = 0,
  COLUMN_TARGET,
  COLUMN_PREDICTOR,
  COLUMN_WEIGHT,
  COLUMN_CATEGORICAL,
  COLUMN_CHARACTER
};

// The report check boxes and their fields.
unsigned char ProjectClass::*const ReportFields[5] = {
    &ProjectClass::ReportVariableSummary, &ProjectClass::ReportCategoricalCategoryStats,
    &ProjectClass::ReportContinuousCategoryStats, &ProjectClass::ReportContinuousMinMaxMean,
    &ProjectClass::ReportSurrogates};
// Runs parallel to ReportFields: box i shows text i and sets field i, so both arrays must be
// changed together.
const char* const ReportTexts[5] = {"Report summary of variables",
                                    "Report category statistics for categorical variables",
                                    "Report category statistics for continuous variables",
                                    "Report Min., Max., Mean for continous variables",
                                    "Report surrogate variables"};

struct BulkQuestion
{
  const char* Button;
  const char* Question;
};
// The position in this table is the action number passed to RunBulkAction, so the rows must stay
// in the order of the BULK_ constants.
const BulkQuestion BulkQuestions[6] = {
    {"All predictors", "Set all variables as predictors?"},
    {"All categorical", "Set all variables as categorical?"},
    {"All continuous", "Set all variables as continuous?"},
    {"All numeric", "Set all variables to be numeric?"},
    {"All character", "Set all categorical variables to store character data?"},
    {"All reset", "Reset all predictors and target?"}};

// Returns null when no variable has the target role. OnCellClicked clears any other target before
// it sets one.
VarClass* FindTarget(ProjectClass* project)
{
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
    if (variable->Role == ROLE_TARGET)
      return variable;
  return nullptr;
}

// These choices are category numbers of the target, so they mean nothing once the target changes.
void ClearTargetCategoryChoices(ProjectClass* project)
{
  project->LiftGainCategory = 0;
  project->LiftGainChartCategory = 0;
  project->RocChartCategory = 0;
}
} // namespace

// List stays null until InitialisePage runs, which OnKillActive and OnWizardFinish use to
// recognise a page that was never shown.
CModelVariables::CModelVariables()
    : CModelPage("Variables"), List(nullptr), SurrogateCountBox(nullptr), AssociationBox(nullptr),
      PolyOrderList(nullptr), ReportBoxes{}, TargetAtActivation(nullptr), TargetCategoricalAtActivation(false),
      TypesChanged(false)
{
}

void CModelVariables::InitialisePage()
{
  auto* layout = new QGridLayout(this);
  List = new CCheckList(this);
  List->SetColumns({{"Variable", 280}, {"Target", 46}, {"Predictor", 58}, {"Weight", 50},
                    {"Categorical", 68}, {"Character", 60}});
  List->FitColumnsToWidth();
  // The list stores no marks of its own but asks for each cell's image, which keeps the variables
  // the single source of what is shown.
  List->CellImage = [this](void* item, int column) {
    return CellImage(static_cast<VarClass*>(item), column);
  };
  List->CellClicked = [this](int row, int column) { OnCellClicked(row, column); };
  layout->addWidget(List, 0, 0, 8, 1);
  for (int i = 0; i < 6; i++)
  {
    auto* button = new QPushButton(QString::fromUtf8(BulkQuestions[i].Button), this);
    layout->addWidget(button, i, 1);
    connect(button, &QPushButton::clicked, this, [this, i]() {
      // The question box answers Yes or No.
      if (ShowMessageBox(BulkQuestions[i].Question, "Confirm", MESSAGE_ICON_QUESTION) ==
          MESSAGE_ANSWER_YES)
        RunBulkAction(i);
    });
  }
  auto* range = new QPushButton(QStringLiteral("Predictor range"), this);
  auto* coverage = new QPushButton(QStringLiteral("Predictor coverage"), this);
  auto* typeRange = new QPushButton(QStringLiteral("Type range"), this);
  auto* search = new QPushButton(QStringLiteral("Search"), this);
  layout->addWidget(range, 6, 1);
  layout->addWidget(coverage, 7, 1);
  layout->addWidget(typeRange, 8, 1);
  layout->addWidget(search, 9, 1);
  connect(range, &QPushButton::clicked, this, [this]() {
    CPredictorRange dialog(this);
    // The dialog changes the variables itself when accepted, and it can touch many rows, so the
    // whole list is redrawn. The coverage and type dialogs are handled the same way.
    if (dialog.exec() == QDialog::Accepted)
      List->RedrawAll();
  });
  connect(coverage, &QPushButton::clicked, this, [this]() {
    CPredictorCoverage dialog(this);
    if (dialog.exec() == QDialog::Accepted)
      List->RedrawAll();
  });
  connect(typeRange, &QPushButton::clicked, this, [this]() {
    CTypeRange dialog(this);
    if (dialog.exec() == QDialog::Accepted)
      List->RedrawAll();
  });
  connect(search, &QPushButton::clicked, this, [this]() {
    // CVarSearch writes up to 60 characters including the terminator, so the buffer may not be
    // smaller. An empty text is not searched for, as it would match the first row.
    char text[60] = "";
    CVarSearch dialog(text, this);
    if (dialog.exec() == QDialog::Accepted && text[0])
      SearchVariable(QString::fromUtf8(text));
  });
  // The side buttons take rows 0 to 9 of the layout, so the report boxes start below them.
  int row = 10;
  // The report boxes in two columns, so the page needs no scrolling.
  auto* reports = new QGridLayout();
  layout->addLayout(reports, row++, 0, 1, 2);
  for (int i = 0; i < 5; i++)
  {
    ReportBoxes[i] = new QCheckBox(QString::fromUtf8(ReportTexts[i]), this);
    // Two boxes to a row: box 3 lands in row 1, column 1, and box 4 alone in row 2.
    reports->addWidget(ReportBoxes[i], i / 2, i % 2);
    connect(ReportBoxes[i], &QCheckBox::clicked, this, [this, i](bool on) {
      Project()->*ReportFields[i] = on ? 1 : 0;
      ShowReportBoxes();
      MarkModified();
    });
  }
  auto* group = new QGroupBox(QStringLiteral("Surrogate variables for missing value imputation"), this);
  auto* surrogates = new QGridLayout(group);
  surrogates->addWidget(new QLabel(QStringLiteral("Number of surrogates to store:"), group), 0, 0);
  SurrogateCountBox = new QLineEdit(group);
  surrogates->addWidget(SurrogateCountBox, 0, 1);
  surrogates->addWidget(new QLabel(QStringLiteral("Minimum surrogate association:"), group), 1, 0);
  AssociationBox = new QLineEdit(group);
  surrogates->addWidget(AssociationBox, 1, 1);
  surrogates->addWidget(new QLabel(QStringLiteral("Max. polynomial order:"), group), 2, 0);
  PolyOrderList = new QComboBox(group);
  surrogates->addWidget(PolyOrderList, 2, 1);
  layout->addWidget(group, row, 0, 1, 2);
}

// Computes the image from the variable on each call. The categorical cell of a weight variable is
// greyed, matching OnCellClicked, which ignores clicks there. The name column falls to the default
// and has no image.
int CModelVariables::CellImage(VarClass* variable, int column) const
{
  auto mark = [](bool on) { return on ? CHECK_IMAGE_SET : CHECK_IMAGE_EMPTY; };
  switch (column)
  {
  case COLUMN_TARGET:
    return mark(variable->Role == ROLE_TARGET);
  case COLUMN_PREDICTOR:
    return mark(variable->Role == ROLE_PREDICTOR);
  case COLUMN_WEIGHT:
    return mark(variable->Role == ROLE_WEIGHT);
  case COLUMN_CATEGORICAL:
    return variable->Role == ROLE_WEIGHT ? CHECK_IMAGE_GREYED : mark(variable->IsCategorical);
  case COLUMN_CHARACTER:
    return mark(variable->IsCharacter);
  default:
    return CHECK_IMAGE_NONE;
  }
}

// Rebuilds the rows and loads the surrogate fields. If the variables can't be read, it returns
// before clearing, so list and fields keep what they had.
void CModelVariables::FillList()
{
  ProjectClass* project = Project();
  if (!CheckVariablesOrShowError(project))
    return;
  List->Clear();
  int count = 0;
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
  {
    List->AddRow(QString::fromUtf8(variable->Name), variable);
    count++;
  }
  // A lone variable leaves nothing to predict it with, so it is made the target and time series
  // mode is switched on. TypesChanged then makes ApplyVariablesPage reset the data.
  if (count == 1)
  {
    project->Variables->Role = ROLE_TARGET;
    project->TimeSeriesMode = 1;
    TypesChanged = true;
  }
  SurrogateCountBox->setText(QString::number(project->SurrogateCount));
  char text[64];
  // The association is held as a fraction and shown in whole percent: 0.25 appears as 25, and
  // ApplyVariablesPage divides by 100 again.
  snprintf(text, sizeof(text), "%.0lf", project->SurrogateMinAssociation * 100.0);
  AssociationBox->setText(QString::fromUtf8(text));
  PolyOrderList->clear();
  for (int order = 1; order <= 3; order++)
    PolyOrderList->addItem(QString::number(order), order);
  // findData returns -1 for a stored order that is not offered; the list then shows order 1.
  int selected = PolyOrderList->findData(project->SurrogateMaxPolyOrder);
  PolyOrderList->setCurrentIndex(selected >= 0 ? selected : 0);
}

void CModelVariables::ShowReportBoxes()
{
  for (int i = 0; i < 5; i++)
    ReportBoxes[i]->setChecked(Project()->*ReportFields[i] != 0);
}

void CModelVariables::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  // Cleared before FillList, which may set it for a project with one variable.
  TypesChanged = false;
  if (CheckVariablesOrShowError(project))
    FillList();
  ShowReportBoxes();
  // Taken after FillList, because that may itself assign the target role. ApplyVariablesPage
  // measures target changes against these two values.
  TargetAtActivation = FindTarget(project);
  TargetCategoricalAtActivation = TargetAtActivation && TargetAtActivation->IsCategorical;
  // A single variable made the target above is a type change of this visit.
  if (project->Variables && !project->Variables->Next)
    TypesChanged = true;
}

// Changes the clicked variable and keeps the roles consistent: at most one target and one weight,
// which each displace the previous holder. A row without a variable is ignored.
void CModelVariables::OnCellClicked(int row, int column)
{
  ProjectClass* project = Project();
  auto* variable = static_cast<VarClass*>(List->Item(row));
  if (!variable)
    return;
  MarkModified();
  switch (column)
  {
  case COLUMN_TARGET:
    // A click on the current target's mark takes the role away, leaving the project without a
    // target.
    if (variable->Role == ROLE_TARGET)
    {
      variable->Role = ROLE_UNUSED;
      ClearTargetCategoryChoices(project);
      break;
    }
    for (VarClass* other = project->Variables; other; other = other->Next)
      if (other != variable && other->Role == ROLE_TARGET)
      {
        other->Role = ROLE_UNUSED;
        ClearTargetCategoryChoices(project);
        // The other variable's row is redrawn here; the clicked row is redrawn once after the
        // switch.
        List->RedrawRow(List->FindRow(other));
      }
    variable->Role = ROLE_TARGET;
    // A target can't split the tree, so both splitter flags are dropped with the new role.
    variable->ForcedInitialSplit = variable->PreferredSplitter = false;
    project->TargetIsCategorical = variable->IsCategorical;
    break;
  case COLUMN_PREDICTOR:
    if (variable->Role == ROLE_PREDICTOR)
    {
      variable->Role = ROLE_UNUSED;
      variable->ForcedInitialSplit = variable->PreferredSplitter = false;
      break;
    }
    // Turning the target into a predictor leaves no target, so the category choices made for it go
    // too.
    if (variable->Role == ROLE_TARGET)
      ClearTargetCategoryChoices(project);
    variable->Role = ROLE_PREDICTOR;
    break;
  case COLUMN_WEIGHT:
    if (variable->Role == ROLE_WEIGHT)
    {
      variable->Role = ROLE_UNUSED;
      break;
    }
    // Tested before anything is changed, so a refused variable keeps its role and type, and the
    // previous weight variable stays in place.
    if (variable->HasTextValues)
    {
      ShowMessageBox("The data for this variable contains non-numeric values, so this variable "
                     "cannot be used as the weight variable.",
                     "Invalid weight variable", MESSAGE_ICON_ERROR);
      break;
    }
    // A weight is always a number, so the type flags are cleared along with the splitter flags.
    variable->IsCategorical = variable->IsCharacter = false;
    variable->ForcedInitialSplit = variable->PreferredSplitter = false;
    for (VarClass* other = project->Variables; other; other = other->Next)
      if (other != variable && other->Role == ROLE_WEIGHT)
      {
        other->Role = ROLE_UNUSED;
        List->RedrawRow(List->FindRow(other));
      }
    variable->Role = ROLE_WEIGHT;
    break;
  case COLUMN_CATEGORICAL:
    if (variable->Role == ROLE_WEIGHT)
      break;
    // Only the step to continuous is refused for text values; the other direction is allowed.
    if (variable->HasTextValues && variable->IsCategorical)
    {
      ShowMessageBox("The data for this variable contains non-numeric values, so this variable "
                     "cannot be set to continuous.",
                     "Invalid continuous variable", MESSAGE_ICON_ERROR);
      break;
    }
    variable->IsCategorical = !variable->IsCategorical;
    // The character flag follows the type: a continuous variable made categorical gets both flags,
    // and going back clears both. The character column can then switch a categorical variable to
    // numeric storage.
    variable->IsCharacter = variable->IsCategorical;
    if (variable->Role == ROLE_TARGET)
      project->TargetIsCategorical = variable->IsCategorical;
    break;
  case COLUMN_CHARACTER:
    // Keeps the rule that a variable storing character data is categorical.
    if (!variable->IsCharacter && !variable->IsCategorical)
    {
      ShowMessageBox("Continuous variables cannot store character string values.",
                     "Invalid attribute", MESSAGE_ICON_ERROR);
      break;
    }
    if (variable->Role == ROLE_WEIGHT)
      break;
    // Text values can't be stored as numbers, so switching the flag off is refused for them;
    // switching it on needs no such test.
    if (variable->IsCharacter && variable->HasTextValues)
    {
      ShowMessageBox("The data for this variable contains non-numeric values, so this variable "
                     "cannot be set to numeric.",
                     "Invalid attribute", MESSAGE_ICON_ERROR);
      break;
    }
    variable->IsCharacter = !variable->IsCharacter;
    break;
  default:
    break;
  }
  MarkDataForRereading(project);
  MarkModified();
  List->RedrawRow(row);
}

// Applies one action to all variables, skipping those it doesn't suit, and redraws just the rows
// that changed. There must be no return between setting and restoring the override cursor, or the
// wait cursor would stay.
void CModelVariables::RunBulkAction(int action)
{
  ProjectClass* project = Project();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool changed = false;
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
  {
    bool rowChanged = false;
    switch (action)
    {
    case BULK_PREDICTORS:
      // Only unused variables become predictors, so the target and the weight variable keep their
      // roles.
      if (variable->Role == ROLE_UNUSED)
      {
        variable->Role = ROLE_PREDICTOR;
        MarkDataForRereading(project);
        rowChanged = true;
      }
      break;
    case BULK_CATEGORICAL:
      // The weight variable stays continuous, as it does for single clicks.
      if (variable->Role != ROLE_WEIGHT && !variable->IsCategorical)
      {
        variable->IsCategorical = variable->IsCharacter = true;
        if (variable->Role == ROLE_TARGET)
          project->TargetIsCategorical = true;
        rowChanged = true;
      }
      break;
    case BULK_CONTINUOUS:
      // Variables with text values stay categorical without a message, unlike the single click,
      // which explains the refusal.
      if (variable->IsCategorical && !variable->HasTextValues)
      {
        variable->IsCategorical = variable->IsCharacter = false;
        if (variable->Role == ROLE_TARGET)
          project->TargetIsCategorical = false;
        rowChanged = true;
      }
      break;
    case BULK_NUMERIC:
      // Only the storage changes here; the variable remains categorical.
      if (variable->IsCharacter && !variable->HasTextValues)
      {
        variable->IsCharacter = false;
        rowChanged = true;
      }
      break;
    case BULK_CHARACTER:
      if (variable->IsCategorical && !variable->IsCharacter)
      {
        variable->IsCharacter = true;
        rowChanged = true;
      }
      break;
    case BULK_RESET:
      // Compared before the role is overwritten. The type flags are left alone.
      rowChanged = variable->Role != ROLE_UNUSED;
      variable->Role = ROLE_UNUSED;
      break;
    default:
      break;
    }
    if (rowChanged)
    {
      changed = true;
      List->RedrawRow(List->FindRow(variable));
    }
  }
  // Making predictors changes roles but no types, so it only marks the data for rereading, above.
  // A reset counts as a change even if no variable had a role.
  if (action != BULK_PREDICTORS && (changed || action == BULK_RESET))
    TypesChanged = true;
  if (action == BULK_NUMERIC || action == BULK_CHARACTER || action == BULK_RESET)
  {
    if (changed || action == BULK_RESET)
      project->ClearSurrogates();
  }
  // Every bulk change is a change of the project: without the mark a close
  // without a save prompt would lose it.
  if (changed || action == BULK_RESET)
    MarkModified();
  QApplication::restoreOverrideCursor();
}

// Searches from the top and stops at the first name containing the text, whatever its case: "age"
// finds "Mileage" if that row comes first. Repeating the search finds the same row again.
void CModelVariables::SearchVariable(const QString& text)
{
  for (int row = 0; row < List->RowCount(); row++)
    if (List->Name(row).contains(text, Qt::CaseInsensitive))
    {
      List->scrollTo(List->model()->index(row, 0));
      List->selectRow(row);
      return;
    }
  ShowMessageBox("No matching variable found", "Search failure", MESSAGE_ICON_ERROR);
}

// Works in a fixed order: target change, type change, check of the project, then the surrogate
// settings. A failed check returns false before the surrogate fields are read, but the target and
// data changes made by then stay. requireTarget forces the check and is passed on to it.
bool CModelVariables::ApplyVariablesPage(bool requireTarget)
{
  ProjectClass* project = Project();
  VarClass* target = FindTarget(project);
  // A new target, or a changed categorical flag of the target, makes the
  // built models and the per-category tables meaningless; an unchanged
  // target keeps them, whether it is categorical or continuous.
  bool targetChanged = target != TargetAtActivation || target != project->TargetVariable ||
                       (target && target->IsCategorical != TargetCategoricalAtActivation);
  if (targetChanged)
  {
    // Tables, focus categories and models all refer to the old target, so they go before the new
    // one is entered in the project.
    DiscardTargetCategoryTables(project);
    project->ChartFocusCategory = -1;
    project->MisclassificationMode = 1;
    project->FocusCategory = -1;
    project->ClearModels();
    // The record moves to the new target, so if the check below fails and this runs again, the
    // same change isn't handled twice.
    TargetAtActivation = target;
    TargetCategoricalAtActivation = target && target->IsCategorical;
    project->TargetVariable = target;
    if (target)
      project->TargetColumn = target->Column;
  }
  if (TypesChanged)
  {
    project->ResetData(project->DataFileChanged, true);
    project->ClearModels();
  }
  // Brings the project's flag in line with the target's own type even if nothing was found to have
  // changed.
  if (project->TargetVariable)
    project->TargetIsCategorical = project->TargetVariable->IsCategorical;
  // The check of the settings reads the data again when they are not
  // current, which deletes the built models; a project whose target and
  // types did not change keeps its model, so it is checked only when
  // something changed or no model is built.
  bool check = targetChanged || TypesChanged || !project->IsModelBuilt() || requireTarget;
  if (check && !ValidateProjectOrShowError(project, requireTarget))
    return false;
  bool changed = false;
  int count = ReadIntegerText(SurrogateCountBox->text(), 50);
  if (count != project->SurrogateCount)
  {
    // This field description serves just to clamp the typed count. The comparison is repeated
    // after clamping, because an out-of-range entry may be brought back to the stored count, which
    // is no change.
    NumberField field = {SurrogateCountBox, "SurrogateCount", 50, "%d", NoPageBound,
                         NoPageBound, NoPageBound, 1, nullptr};
    count = static_cast<int>(ClampFieldValue(field, count));
    changed |= count != project->SurrogateCount;
    project->SurrogateCount = count;
  }
  double association = ReadRealText(AssociationBox->text(), 50) / 100.0;
  // Keeps the fraction between 0.1 and 0.99: 5 percent becomes 0.1, 25 stays 0.25 and 100 becomes
  // 0.99.
  association = association < 0.1 ? 0.1 : association > 0.99 ? 0.99 : association;
  if (association != project->SurrogateMinAssociation)
  {
    project->SurrogateMinAssociation = association;
    changed = true;
  }
  int order = ReadIntegerText(PolyOrderList->currentText(), 50);
  // An order outside 1 to 3 is ignored and the stored one kept.
  if (order >= 1 && order <= 3 && order != project->SurrogateMaxPolyOrder)
  {
    project->SurrogateMaxPolyOrder = order;
    changed = true;
  }
  if (changed)
  {
    // Surrogates computed with the old count, association or order no longer fit, so a change to
    // any of the three clears them.
    project->ClearSurrogates();
    MarkModified();
  }
  return true;
}

bool CModelVariables::OnKillActive()
{
  if (!Project() || !List)
    return true;
  // The page is applied before the wizard is considered, so going back still stores whatever
  // passes.
  const bool passed = ApplyVariablesPage(false);
  // Back in the wizard may go to the earlier steps before the roles are set.
  return passed || Project()->WizardActive;
}

// Finishing, unlike leaving the page, passes requireTarget as true, and a failed check is not
// excused by the wizard being active.
bool CModelVariables::OnWizardFinish()
{
  return !Project() || !List || ApplyVariablesPage(true);
}
