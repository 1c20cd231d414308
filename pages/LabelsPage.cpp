/*
 * Lets the user give display labels to the values of categorical variables and pick a focus
 * category for the target. OnSetActive makes sure the categories exist, then fills the variable
 * list and the focus list from the project. A focus choice is stored as soon as it is made. Labels
 * are edited in a modal dialog on a working copy made by BuildWorkingLabels, and accept writes
 * that copy back to the variable. The list items hold plain pointers to the project's variables,
 * which is why OnKillActive empties the list.
 */
#include "pages/LabelsPage.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cstdlib>
#include <strings.h>

#include "app/shell/FrameServices.h"
#include "foundation/HeapSort.h"
#include "foundation/UiHooks.h"
#include "pages/PageServices.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// The records being sorted are indexes, so both are looked up in the working set handed over as
// the context.
int CompareValuesNoCase(const void* a, const void* b, void* context, void*)
{
  const auto& set = *static_cast<const std::vector<WorkingLabel>*>(context);
  return strcasecmp(set[*static_cast<const int*>(a)].Value.c_str(),
                    set[*static_cast<const int*>(b)].Value.c_str());
}
} // namespace

// Labels go in first so that each category can be matched against them. With a label "Accepted"
// for "yes" and categories "Yes" and "No", the label's entry becomes "Yes" and keeps its label,
// "No" is added without one, and the result is "No", "Yes". Labels whose value matches no category
// stay in the set.
std::vector<WorkingLabel> BuildWorkingLabels(const VarClass* variable)
{
  std::vector<WorkingLabel> set;
  for (const CategoryLabel* label = variable->Labels; label; label = label->Next)
    set.push_back({label->ValueText ? label->ValueText : "", label->LabelText ? label->LabelText : "",
                   true});
  char text[160];
  for (int i = 0; i < variable->CategoryCount; i++)
  {
    variable->GetCategoryText(i, text, sizeof(text), false, false);
    bool found = false;
    for (WorkingLabel& entry : set)
      if (strcasecmp(entry.Value.c_str(), text) == 0)
      {
        entry.Value = text;
        found = true;
        break;
      }
    if (!found)
      set.push_back({text, "", false});
  }
  // Sorting moves these indexes rather than the entries, whose strings could not be moved about as
  // raw records.
  std::vector<int> order(set.size());
  for (size_t i = 0; i < order.size(); i++)
    order[i] = static_cast<int>(i);
  HeapSortRecords(order.data(), sizeof(int), static_cast<int>(order.size()), CompareValuesNoCase,
                  &set, nullptr);
  std::vector<WorkingLabel> sorted;
  for (int i : order)
    sorted.push_back(set[i]);
  return sorted;
}

CModelLabels::CModelLabels()
    : CModelPage("Class labels"), VariableList(nullptr), FocusGroup(nullptr), FocusText(nullptr),
      FocusList(nullptr)
{
}

void CModelLabels::InitialisePage()
{
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(QStringLiteral("If you wish, you may specify textual labels to be "
                                          "displayed instead of the actual values of categorical "
                                          "variables."),
                           this);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  layout->addWidget(new QLabel(QStringLiteral("Categorical Variables"), this));
  VariableList = new QListWidget(this);
  // The list orders its rows by name, so a row number says nothing about a variable's place in the
  // project. The items carry the variable's pointer instead.
  VariableList->setSortingEnabled(true);
  layout->addWidget(VariableList);
  auto* setLabels = new QPushButton(QStringLiteral("Set labels"), this);
  layout->addWidget(setLabels);
  FocusGroup = new QGroupBox(QStringLiteral("Target variable focus cateogry"), this);
  auto* focusLayout = new QVBoxLayout(FocusGroup);
  FocusText = new QLabel(FocusGroup);
  FocusText->setWordWrap(true);
  FocusList = new QComboBox(FocusGroup);
  focusLayout->addWidget(FocusText);
  focusLayout->addWidget(FocusList);
  layout->addWidget(FocusGroup);
  connect(setLabels, &QPushButton::clicked, this, [this]() { EditSelectedLabels(); });
  connect(VariableList, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem*) { EditSelectedLabels(); });
  connect(FocusList, QOverload<int>::of(&QComboBox::activated), this,
          [this](int) { OnFocusChosen(); });
}

void CModelLabels::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  VariableList->clear();
  EnsureCategoriesOrShowError(project, false);
  // A project file saved before any run holds no categories although it
  // counts them as set up; the focus list needs the target's.
  VarClass* target = project->TargetVariable;
  if (target && target->IsCategorical && target->CategoryCount == 0)
    SetupCategoriesOrShowError(project, false);
  // Has to follow the category setup and come before the focus list below, which selects by
  // ChartFocusCategory.
  project->SetupFocusCategory();
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
    if (variable->IsCategorical && variable->CategoryCount > 0)
    {
      auto* item = new QListWidgetItem(QString::fromUtf8(variable->Name));
      item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(variable)));
      VariableList->addItem(item);
    }
  // The first variable is selected, so "Set labels" has something to work on straight away.
  if (VariableList->count() > 0)
  {
    VariableList->setCurrentRow(0);
    VariableList->setFocus();
  }
  FocusList->clear();
  const bool categorical = target && target->IsCategorical;
  FocusGroup->setEnabled(categorical);
  FocusText->setEnabled(categorical);
  FocusList->setEnabled(categorical);
  if (!categorical)
  {
    FocusText->setText(QStringLiteral("KAVEX will generate additional statistics for the \"focus "
                                      "category\" of the target variable."));
    return;
  }
  FocusText->setText(QStringLiteral("KAVEX will generate additional statistics for the \"focus "
                                    "category\" of the target variable (%1).")
                         .arg(QString::fromUtf8(target->Name)));
  // Carries -1 as its data, so it can't be confused with a category, whose index starts at 0.
  FocusList->addItem(QStringLiteral("(none)"), -1);
  // Gives category indexes in display order. Each entry keeps the index itself as its data: if the
  // order is 2, 0, 1, the row after "(none)" stores 2. The array may be null, which leaves just
  // "(none)", and it is released here with free.
  int* order = target->GetSortedCategoryOrder(true);
  char text[200];
  for (int i = 0; order && i < target->CategoryCount; i++)
  {
    target->GetCategoryValueAndLabel(order[i], text, sizeof(text));
    FocusList->addItem(QString::fromUtf8(text), order[i]);
  }
  free(order);
  // A stored category that is not in the list falls back to row 0, "(none)", on screen; the
  // project's value is not changed by this.
  int selected = FocusList->findData(project->ChartFocusCategory);
  FocusList->setCurrentIndex(selected >= 0 ? selected : 0);
}

void CModelLabels::OnFocusChosen()
{
  ProjectClass* project = Project();
  int category = FocusList->currentData().toInt();
  // Choosing the current category again must not mark the project modified or throw away results.
  if (category == project->ChartFocusCategory)
    return;
  project->ChartFocusCategory = category;
  MarkModified();
  // Results worked out for the former focus category no longer fit the new choice.
  DiscardFocusCategoryResults(project);
}

void CModelLabels::EditSelectedLabels()
{
  QListWidgetItem* item = VariableList->currentItem();
  if (!item)
    return;
  CCatLabels1 dialog(static_cast<VarClass*>(item->data(Qt::UserRole).value<void*>()), this);
  dialog.exec();
}

bool CModelLabels::OnKillActive()
{
  if (VariableList)
    VariableList->clear();
  return true;
}

// Copies the variable's labels into Working and shows them, one row per entry. Row numbers and
// Working indexes must stay equal, because accept pairs them by position.
CCatLabels1::CCatLabels1(VarClass* variable, QWidget* parent)
    : QDialog(parent), Grid(nullptr), Variable(variable)
{
  setWindowTitle(QStringLiteral("Category labels for %1").arg(QString::fromUtf8(variable->Name)));
  Working = BuildWorkingLabels(variable);
  auto* layout = new QVBoxLayout(this);
  Grid = new QTableWidget(static_cast<int>(Working.size()), 2, this);
  Grid->horizontalHeader()->hide();
  Grid->verticalHeader()->hide();
  Grid->horizontalHeader()->setStretchLastSection(true);
  for (int row = 0; row < (int)Working.size(); row++)
  {
    auto* value = new QTableWidgetItem(QString::fromUtf8(Working[row].Value.c_str()));
    // Enabled but not editable: only the label column can be changed.
    value->setFlags(Qt::ItemIsEnabled);
    Grid->setItem(row, 0, value);
    auto* label = new QTableWidgetItem(QString::fromUtf8(Working[row].Label.c_str()));
    label->setData(Qt::UserRole, row);
    Grid->setItem(row, 1, label);
  }
  layout->addWidget(Grid);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CCatLabels1::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CCatLabels1::reject);
  layout->addWidget(buttons);
  resize(420, 360);
}

// Compares each cell with the working set, marks the document modified where they differ, then
// rebuilds the variable's labels. Cancelling never gets here, so the variable keeps its old ones.
void CCatLabels1::accept()
{
  // Closes an editor still open in a cell, so that its text is there to be read below.
  EndGridEditing(Grid);
  for (int row = 0; row < (int)Working.size(); row++)
  {
    QTableWidgetItem* cell = Grid->item(row, 1);
    std::string text = cell ? cell->text().toUtf8().toStdString() : std::string();
    WorkingLabel& entry = Working[row];
    // An emptied cell removes the label. This counts as a change just when there was one to
    // remove.
    if (text.empty())
    {
      if (entry.HasLabel)
        SetDocumentModified(true);
      entry.HasLabel = false;
      entry.Label.clear();
    }
    else if (!entry.HasLabel || text != entry.Label)
    {
      entry.Label = text;
      entry.HasLabel = true;
      SetDocumentModified(true);
    }
  }
  // The old labels can be freed at this point because Working holds its own copies of the values
  // and texts.
  Variable->FreeCategoryLabels();
  for (const WorkingLabel& entry : Working)
    if (entry.HasLabel)
      Variable->AddCategoryLabel(entry.Value.c_str(), entry.Label.c_str());
  QDialog::accept();
}
