/*
 * Lets the user choose how a categorical target's predicted category is decided, and edits the
 * positive category, probability threshold and cost matrix behind that choice. OnSetActive finds
 * the target and rebuilds the grid and the category list from it, Refresh brings the controls into
 * line with the project, and OnKillActive stores the grid, mode and threshold. Target,
 * CategoryCount and Order tie these together: they are set by OnSetActive, and the later methods
 * use them to turn a grid position into a category index. A null Target means that there is
 * nothing to show or store.
 */
#include "pages/CostPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <cstdlib>
#include <cstring>

#include "app/shell/FrameServices.h"
#include "pages/PageFields.h"
#include "pages/PageServices.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// Position i holds the text of mode i + 1, so the fourth text belongs to mode 4. Reordering the
// texts would change what a stored MisclassificationMode means to the user.
const char* const ModeNames[6] = {
    "Use equal (unitary) misclassification costs for all categories",
    "Use the misclassification costs specified below",
    "Use probability threshold specified below to predict category",
    "Select threshold to minimize total (unweighted) errors",
    "Select threshold to minimize weighted errors",
    "Select threshold to balance misclassification percents"};

// The edit pointer is null because the box belongs to a page object; ReadThresholdBox works on a
// copy and puts its own box in.
const NumberField ThresholdField = {nullptr, "ProbabilityThreshold", 60, "%6.4lf", 0, 1, 1, 1,
                                    nullptr};

// The index is the variable's own category index, not a grid position, so callers holding a row or
// column go through Order first.
QString CategoryText(const VarClass* variable, int index)
{
  char text[200];
  variable->GetCategoryText(index, text, sizeof(text), true, false);
  return QString::fromUtf8(text);
}
} // namespace

// The widgets stay null until InitialisePage has run. OnKillActive tests Grid for that, so leaving
// a page that was never built stores nothing.
CModelMisclassification1::CModelMisclassification1()
    : CModelPage("Misclassification"), ModeGroup(nullptr), ModeRadios{}, PositiveGroup(nullptr),
      PositiveLabel(nullptr), PositiveList(nullptr), ThresholdLabel(nullptr), ThresholdBox(nullptr),
      GridText{}, Grid(nullptr), CostLine(nullptr), Target(nullptr), CategoryCount(0)
{
}

void CModelMisclassification1::InitialisePage()
{
  auto* layout = new QGridLayout(this);
  ModeGroup = new QGroupBox(QStringLiteral("Misclassification costs"), this);
  auto* modes = new QGridLayout(ModeGroup);
  for (int i = 0; i < 6; i++)
  {
    ModeRadios[i] = new QRadioButton(QString::fromUtf8(ModeNames[i]), ModeGroup);
    // Qt does not let the checked button of an auto-exclusive set be unchecked by code. With that
    // turned off, Refresh can clear the six radios and check one, and it is Refresh that keeps the
    // choice single.
    ModeRadios[i]->setAutoExclusive(false);
    modes->addWidget(ModeRadios[i], i, 0);
    // The clicked signal comes from the user and not from setChecked, so Refresh can set the
    // radios without running this handler again.
    connect(ModeRadios[i], &QRadioButton::clicked, this, [this, i]() {
      Project()->MisclassificationMode = i + 1;
      Project()->UseCostMatrix = i + 1 == 2;
      MarkModified();
      Refresh();
    });
  }
  layout->addWidget(ModeGroup, 0, 0, 1, 2);
  PositiveGroup = new QGroupBox(QStringLiteral("Probability threshold"), this);
  auto* positive = new QGridLayout(PositiveGroup);
  PositiveLabel = new QLabel(QStringLiteral("Positive category:"), PositiveGroup);
  PositiveList = new QComboBox(PositiveGroup);
  ThresholdLabel = new QLabel(QStringLiteral("Probability threshold:"), PositiveGroup);
  ThresholdBox = new QLineEdit(PositiveGroup);
  positive->addWidget(PositiveLabel, 0, 0);
  positive->addWidget(PositiveList, 0, 1);
  positive->addWidget(ThresholdLabel, 1, 0);
  positive->addWidget(ThresholdBox, 1, 1);
  layout->addWidget(PositiveGroup, 1, 0, 1, 2);
  GridText[0] = new QLabel(
      QStringLiteral("In the misclassification cost matrix below, the actual (true) value of a "
                     "target category is shown by the row label, and the assigned (misclassified) "
                     "category is shown by the column label."),
      this);
  GridText[1] = new QLabel(QStringLiteral("The diagonal elements, which specify the cost of "
                                          "correctly classifying an item, are usually 0."),
                           this);
  for (QLabel* text : GridText)
    text->setWordWrap(true);
  layout->addWidget(GridText[0], 2, 0, 1, 2);
  layout->addWidget(GridText[1], 3, 0, 1, 2);
  Grid = new QTableWidget(this);
  layout->addWidget(Grid, 4, 0, 1, 2);
  CostLine = new QLineEdit(this);
  CostLine->setReadOnly(true);
  layout->addWidget(CostLine, 5, 0, 1, 2);
  layout->setRowStretch(4, 1);
  // The activated signal is sent for a user's choice only, so filling the list in OnSetActive
  // neither changes FocusCategory nor marks the project modified.
  connect(PositiveList, QOverload<int>::of(&QComboBox::activated), this,
          [this](int) { OnPositiveCategoryChosen(); });
  connect(Grid, &QTableWidget::currentCellChanged, this, [this]() { ShowCellCost(); });
  connect(Grid, &QTableWidget::cellChanged, this, [this]() { ShowCellCost(); });
}

void CModelMisclassification1::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  EnsureTargetCategoriesOrShowError(project);
  project->SetupFocusCategory();
  Target = nullptr;
  for (VarClass* variable = project->Variables; variable && !Target; variable = variable->Next)
    if (variable->Role == ROLE_TARGET)
      Target = variable;
  // Signals are held back because Target may already be the new variable while Order and
  // CategoryCount still describe the old one; ShowCellCost must not run on that mixture.
  Grid->blockSignals(true);
  Grid->clear();
  Grid->setRowCount(0);
  Grid->setColumnCount(0);
  Grid->blockSignals(false);
  PositiveList->clear();
  Order.clear();
  CategoryCount = 0;
  if (!Target || !Target->IsCategorical)
  {
    // A regression target: the page has nothing to set.
    project->TargetIsCategorical = false;
    // With Target null, OnKillActive returns before it touches the stored mode, threshold or
    // matrix.
    Target = nullptr;
    ModeGroup->setEnabled(false);
    PositiveGroup->setEnabled(false);
    for (QLabel* text : GridText)
      text->hide();
    CostLine->hide();
    Grid->hide();
    return;
  }
  project->TargetIsCategorical = true;
  project->TargetVariable = Target;
  if (Target->CategoryCount > 0 && !Target->ByIndex)
    project->SetupCategoricalVariable(Target);
  const int n = Target->CategoryCount;
  CategoryCount = n;
  project->TargetCategoryCount = n;
  ModeGroup->setEnabled(true);
  PositiveGroup->setEnabled(true);
  ModeRadios[0]->setEnabled(true);
  ModeRadios[1]->setEnabled(true);
  // Modes 3 to 6 need exactly two categories, a model other than a single tree and, for SVM,
  // probability estimates. With three categories just the first two radios stay enabled.
  const bool threshold =
      n == 2 && project->ModelType != MODEL_SINGLE_TREE &&
      !(project->ModelType == MODEL_SVM && !project->SvmProbabilityEstimates);
  for (int i = 2; i < 6; i++)
    ModeRadios[i]->setEnabled(threshold);
  // A stored mode that is no longer offered falls back to equal costs, so that Refresh does not
  // check a disabled radio.
  if (!threshold && project->MisclassificationMode >= 3 && project->MisclassificationMode <= 6)
    project->MisclassificationMode = 1;
  if (!project->CostMatrix || project->CostMatrixSize != n)
    project->SetupCostMatrix(Target);

  // Order[k] is the category shown in row and column k: with {2, 0, 1} the top row is category 2.
  // A null result leaves the categories in index order. The array is owned here and is released
  // with free.
  int* order = Target->GetSortedCategoryOrder(true);
  for (int k = 0; k < n; k++)
    Order.push_back(order ? order[k] : k);
  free(order);

  // The grid shows the user's matrix whatever the mode; unit costs until
  // one is entered.
  const bool user = project->UserCostMatrix && project->UserCostMatrixSize == n;
  Grid->blockSignals(true);
  Grid->setRowCount(n);
  Grid->setColumnCount(n);
  QStringList headings;
  for (int k = 0; k < n; k++)
    headings << CategoryText(Target, Order[k]);
  Grid->setHorizontalHeaderLabels(headings);
  Grid->setVerticalHeaderLabels(headings);
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n; c++)
    {
      // The matrix is a flat n by n array indexed by category, with the actual one choosing the
      // row. For n = 3, actual 2 and predicted 1 give element 2 * 3 + 1 = 7, wherever the sorted
      // grid shows that cell.
      const int a = Order[r], p = Order[c];
      double cost = user ? project->UserCostMatrix[a * n + p] : (a == p ? 0.0 : 1.0);
      char text[64];
      snprintf(text, sizeof(text), "%.3lf", cost);
      Grid->setItem(r, c, new QTableWidgetItem(QString::fromUtf8(text)));
    }
  Grid->blockSignals(false);

  for (int k = 0; k < n; k++)
  {
    // The category index travels as item data, since the position in the sorted list says nothing
    // about it.
    PositiveList->addItem(CategoryText(Target, Order[k]), Order[k]);
    if (Order[k] == project->FocusCategory)
      PositiveList->setCurrentIndex(k);
  }
  // A combo selects its first item by itself when filled; clearing that avoids showing a positive
  // category that the project does not have.
  if (PositiveList->findData(project->FocusCategory) < 0)
    PositiveList->setCurrentIndex(-1);
  Refresh();
}

void CModelMisclassification1::Refresh()
{
  ProjectClass* project = Project();
  const bool two = Target && CategoryCount == 2;
  PositiveList->setEnabled(two);
  PositiveLabel->setEnabled(two);
  const int mode = project->MisclassificationMode;
  ThresholdBox->setEnabled(mode == 3);
  ThresholdLabel->setEnabled(mode == 3);
  const NumberField threshold = {ThresholdBox, ThresholdField.Setting, 60, "%6.4lf", 0, 1, 1, 1,
                                 nullptr};
  ShowNumberFields(project, &threshold, 1);
  for (QRadioButton* radio : ModeRadios)
    radio->setChecked(false);
  // A mode outside 1 to 6 shows as the first radio, which keeps the array index within 0 to 5.
  ModeRadios[mode >= 1 && mode <= 6 ? mode - 1 : 0]->setChecked(true);
  const bool matrix = mode == 2 && Target;
  Grid->setEnabled(matrix);
  Grid->setVisible(matrix);
  CostLine->setVisible(matrix);
  for (QLabel* text : GridText)
    text->setVisible(matrix);
}

bool CModelMisclassification1::ReadThresholdBox()
{
  NumberField threshold = ThresholdField;
  threshold.Edit = ThresholdBox;
  return ReadNumberFields(Project(), &threshold, 1) > 0;
}

void CModelMisclassification1::OnPositiveCategoryChosen()
{
  ProjectClass* project = Project();
  // The typed threshold is stored first because Refresh shows the project's value in the box again
  // and would overwrite it.
  ReadThresholdBox();
  if (PositiveList->currentIndex() < 0)
    return;
  int category = PositiveList->currentData().toInt();
  if (category == project->FocusCategory)
    return;
  project->FocusCategory = category;
  MarkModified();
  Refresh();
}

void CModelMisclassification1::ShowCellCost()
{
  const int r = Grid->currentRow(), c = Grid->currentColumn();
  QTableWidgetItem* cell = Grid->currentItem();
  // The range tests protect Order, which has CategoryCount entries; with no usable cell the line
  // is emptied.
  if (!Target || r < 0 || c < 0 || r >= CategoryCount || c >= CategoryCount || !cell)
  {
    CostLine->clear();
    return;
  }
  // The three texts go into one arg call, which replaces the markers in a single pass. Chained
  // calls could replace a "%3" that happens to be part of a category name.
  CostLine->setText(QStringLiteral("Cost of classifying  %1  as  %2   =  %3")
                        .arg(CategoryText(Target, Order[r]), CategoryText(Target, Order[c]),
                             cell->text()));
}

bool CModelMisclassification1::OnKillActive()
{
  ProjectClass* project = Project();
  // A target that is not categorical leaves every setting as it was.
  if (!project || !Grid || !Target)
    return true;
  // Mode 1 stands if no radio is checked.
  int mode = 1;
  for (int i = 0; i < 6; i++)
    if (ModeRadios[i]->isChecked())
      mode = i + 1;
  project->MisclassificationMode = mode;
  project->UseCostMatrix = mode == 2;
  ReadThresholdBox();
  const int n = CategoryCount;
  // The row count must match because the loops below index Order and the grid with the same n.
  if (n > 0 && project->MisclassificationMode == 2 && Grid->rowCount() == n)
  {
    // This has to precede the reading of cells: text in an open editor reaches its item only when
    // the editor commits it.
    EndGridEditing(Grid);
    // The user's matrix is replaced only by what the grid shows in the
    // cost-matrix mode; other modes keep it as it was.
    double* user = static_cast<double*>(malloc(sizeof(double) * n * n));
    // If the allocation fails, the previous matrix stays in place.
    if (user)
    {
      if (!project->CostMatrix || project->CostMatrixSize != n)
        project->SetupCostMatrix(Target);
      // A missing matrix or one of another size counts as a change at once, which also keeps the
      // cell comparison below from indexing an array of the wrong size.
      bool changed = !project->UserCostMatrix || project->UserCostMatrixSize != n;
      for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++)
        {
          const int cell = Order[r] * n + Order[c];
          QTableWidgetItem* item = Grid->item(r, c);
          user[cell] = item ? ReadRealText(item->text(), 100) : 0.0;
          if (!changed && project->UserCostMatrix[cell] != user[cell])
            changed = true;
          // CostMatrix uses the same cell layout and is brought into line here too, so a
          // difference there marks the project modified even if the user's own matrix is
          // unchanged.
          if (project->CostMatrix && project->CostMatrix[cell] != user[cell])
          {
            project->CostMatrix[cell] = user[cell];
            changed = true;
          }
        }
      // The project takes over the new array, so the old one is released first; free accepts null
      // when there was none.
      free(project->UserCostMatrix);
      project->UserCostMatrix = user;
      project->UserCostMatrixSize = n;
      if (changed)
        MarkModified();
    }
  }
  // The threshold is entered for the positive category but stored here for category 0. With 0.3
  // entered, positive category 0 gives 0.3 and positive category 1 gives 1.0 - 0.3 = 0.7. It must
  // follow ReadThresholdBox to use the latest entry.
  project->FirstCategoryThreshold = project->FocusCategory != 0 ? 1.0 - project->ProbabilityThreshold
                                                                 : project->ProbabilityThreshold;
  return true;
}
