/*
 * Edits the prior method and the per-category weights that the project keeps for its target
 * variable. Each activation looks up the target again, brings its category data and weight array
 * up to date, and records in Order which category each grid row stands for. Refresh then shows the
 * stored state, while OnKillActive reads the grid back through the same Order. Changing the method
 * also goes through OnKillActive first, so typed weights are stored before the grid is rebuilt.
 */
#include "pages/CategoryWeightsPage.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cstdlib>

#include "app/shell/FrameServices.h"
#include "pages/PageFields.h"
#include "pages/PageServices.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
const char* const MethodNames[4] = {"Equal (balance misclassifications)",
                                    "Use frequency distribution in data set",
                                    "Use category weights specified below",
                                    "Mix  (average data frequency and equal)"};
// Method codes start at 1, while MethodNames and MethodRadios start at 0: code 3 is the radio at
// index 2, the one that shows the weight grid.
const int SpecifiedWeights = 3;

// Returns the first variable in the project's linked list whose role is target, or null when there
// is none.
VarClass* FindTarget(ProjectClass* project)
{
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
    if (variable->Role == ROLE_TARGET)
      return variable;
  return nullptr;
}
} // namespace

CModelPriors::CModelPriors()
    : CModelPage("Category weights"), MethodGroup(nullptr), MethodRadios{}, Grid(nullptr),
      MethodField(nullptr), TargetIsCategoricalHere(false), CategoryCount(0)
{
}

void CModelPriors::InitialisePage()
{
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(QStringLiteral(
      "When the target variable is categorical and you are generating a classification tree, you "
      "can specify the category weights (assumed prior probabilities) for the target variable "
      "categories."), this);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  MethodGroup = new QGroupBox(QStringLiteral("Weights for target categories"), this);
  auto* methods = new QVBoxLayout(MethodGroup);
  for (int i = 0; i < 4; i++)
  {
    MethodRadios[i] = new QRadioButton(QString::fromUtf8(MethodNames[i]), MethodGroup);
    // With auto-exclusion off, Refresh can leave every radio unchecked when the stored code
    // matches none of them. The cost is that the page itself must clear the other radios after a
    // click.
    MethodRadios[i]->setAutoExclusive(false);
    methods->addWidget(MethodRadios[i]);
    connect(MethodRadios[i], &QRadioButton::clicked, this, [this, i]() { OnMethodChosen(i + 1); });
  }
  layout->addWidget(MethodGroup);
  Grid = new QTableWidget(0, 2, this);
  Grid->horizontalHeader()->hide();
  Grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  Grid->verticalHeader()->hide();
  layout->addWidget(Grid, 1);
}

void CModelPriors::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  VarClass* target = FindTarget(project);
  TargetIsCategoricalHere = target && target->IsCategorical;
  EnsureTargetCategoriesOrShowError(project);
  // This points into the project, so a write through it changes the setting directly. It is
  // fetched again on each activation because the field belongs to the current model type.
  MethodField = project->CurrentPriorMethodField();
  project->TargetVariable = target;
  Order.clear();
  CategoryCount = 0;
  Grid->setRowCount(0);
  if (target)
  {
    project->TargetColumn = target->Column;
    if (target->CategoryCount > 0 && !target->ByIndex)
      project->SetupCategoricalVariable(target);
    CategoryCount = target->CategoryCount;
    // The weights are indexed by category, so an array of another length no longer fits the target
    // and is reset before Refresh reads it.
    if (TargetIsCategoricalHere &&
        (!project->CategoryWeights || project->CategoryWeightCount != CategoryCount))
      project->ResetCategoryWeights(target);
    // The returned array is released here with free. If it is null, the rows fall back to plain
    // category order 0, 1, 2 and so on.
    int* order = target->GetSortedCategoryOrder(true);
    for (int k = 0; k < CategoryCount; k++)
      Order.push_back(order ? order[k] : k);
    free(order);
  }
  Refresh();
}

// Shows the stored method and weights without changing the project. With no categorical target the
// method group is disabled and the grid hidden.
void CModelPriors::Refresh()
{
  ProjectClass* project = Project();
  VarClass* target = project->TargetVariable;
  if (!TargetIsCategoricalHere || !target)
  {
    MethodGroup->setEnabled(false);
    Grid->hide();
    return;
  }
  MethodGroup->setEnabled(true);
  const int code = *MethodField;
  for (int i = 0; i < 4; i++)
    MethodRadios[i]->setChecked(code == i + 1);
  // A code outside 1 to 4 leaves the grid's visibility as it was.
  if (code >= 1 && code <= 4)
    Grid->setVisible(code == SpecifiedWeights);
  Grid->setRowCount(CategoryCount);
  for (int row = 0; row < CategoryCount; row++)
  {
    char text[200];
    target->GetCategoryText(Order[row], text, sizeof(text), true, false);
    auto* name = new QTableWidgetItem(QString::fromUtf8(text));
    name->setFlags(Qt::ItemIsEnabled);
    Grid->setItem(row, 0, name);
    // Rows are in sorted order but weights are stored by category: if Order[0] is 2, the first row
    // shows CategoryWeights[2].
    const int category = Order[row];
    double weight = project->CategoryWeights && category < project->CategoryWeightCount
                        ? project->CategoryWeights[category]
                        : 1.0;
    snprintf(text, sizeof(text), "%.3lf", weight);
    Grid->setItem(row, 1, new QTableWidgetItem(QString::fromUtf8(text)));
  }
}

void CModelPriors::OnMethodChosen(int code)
{
  ProjectClass* project = Project();
  if (!MethodField)
  {
    Refresh();
    return;
  }
  if (*MethodField == code)
  {
    // The method in force changes nothing: its radio, which a click
    // unchecked, is checked again, and the weights typed stay in the grid.
    for (int i = 0; i < 4; i++)
      MethodRadios[i]->setChecked(code == i + 1);
    return;
  }
  // Read what was typed before the grid is filled again.
  OnKillActive();
  *MethodField = code;
  // Comparing addresses tells whether the current model type uses the trees' own field or a
  // separate one.
  if (MethodField == &project->TreePriorMethod)
  {
    // The copies the project file keeps follow the trees' method.
    project->PriorMethodCopyA = project->PriorMethodCopyB = code;
    project->PriorMethod = code;
  }
  MarkModified();
  Refresh();
}

bool CModelPriors::OnKillActive()
{
  ProjectClass* project = Project();
  // The row count test keeps a grid that was not filled for the current categories from being read
  // into the weights.
  if (!project || !Grid || !TargetIsCategoricalHere || CategoryCount <= 0 ||
      Grid->rowCount() != CategoryCount)
    return true;
  // An open cell editor has to be finished first, or the item would still hold its earlier text.
  EndGridEditing(Grid);
  if (!project->CategoryWeights || project->CategoryWeightCount != CategoryCount)
    project->ResetCategoryWeights(project->TargetVariable);
  if (!project->CategoryWeights)
    return true;
  for (int row = 0; row < CategoryCount; row++)
  {
    QTableWidgetItem* cell = Grid->item(row, 1);
    double weight = cell ? ReadRealText(cell->text(), 100) : 0.0;
    // Written as a negated test so that a value that is not a number also becomes zero.
    if (!(weight > 0.0))
      weight = 0.0; // a negative weight counts as none
    double& stored = project->CategoryWeights[Order[row]];
    if (stored != weight)
    {
      stored = weight;
      MarkModified();
    }
  }
  project->CategoryWeightCount = CategoryCount;
  return true;
}
