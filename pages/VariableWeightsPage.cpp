/*
 * Shows the weight of each predictor as a percentage and stores it as a fraction. OnSetActive
 * rebuilds the grid from the project and ties each row to its variable; edits stay in the grid
 * until OnKillActive converts them and writes back those that differ.
 */
#include "pages/VariableWeightsPage.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/shell/FrameServices.h"
#include "foundation/NumberFormat.h"
#include "pages/PageFields.h"
#include "pages/PageServices.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

// "75" gives 0.75 and "250" is cut to 1.0. The negated test sends negative values to 0 and would
// do the same with a NaN, which fails every comparison.
double VariableWeightOfText(const QString& text)
{
  double weight = ReadRealText(text, 100) / 100.0;
  if (!(weight > 0.0))
    return 0.0;
  return weight > 1.0 ? 1.0 : weight;
}

CModelVarWeight::CModelVarWeight() : CModelPage("Variable weights"), Grid(nullptr) {}

void CModelVarWeight::InitialisePage()
{
  auto* layout = new QVBoxLayout(this);
  const char* texts[2] = {
      "Normally, all variables are treated equally when deciding which one to use for a split. "
      "However, if you wish, you may reduce the weighting given to some variables so that they are "
      "less likely to be selected as splitting variables.",
      "Specify weight percentages in the range 0 to 100.  A weight of 75 would cause only 75% of "
      "the improvement from splitting on that variable to be considered."};
  for (const char* text : texts)
  {
    auto* label = new QLabel(QString::fromUtf8(text), this);
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  Grid = new QTableWidget(0, 2, this);
  Grid->horizontalHeader()->hide();
  Grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  Grid->verticalHeader()->hide();
  layout->addWidget(Grid, 1);
  auto* all = new QPushButton(QStringLiteral("Set all to 100"), this);
  layout->addWidget(all, 0, Qt::AlignLeft);
  connect(all, &QPushButton::clicked, this, [this]() { SetAllTo100(); });
}

void CModelVarWeight::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  // Empties the grid before the project is tested, so no row keeps a pointer from an earlier
  // visit.
  Grid->setRowCount(0);
  if (!project)
    return;
  CheckVariablesOrShowError(project);
  int row = 0;
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
  {
    // Variables in other roles get no row, so leaving the page does not touch their weights.
    if (variable->Role != ROLE_PREDICTOR)
      continue;
    Grid->setRowCount(row + 1);
    auto* name = new QTableWidgetItem(QString::fromUtf8(variable->Name));
    // Without the editable flag the name can't be changed; the pointer stored beside it is how
    // OnKillActive finds the variable.
    name->setFlags(Qt::ItemIsEnabled);
    name->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(variable)));
    Grid->setItem(row, 0, name);
    char text[NUMBER_TEXT_SIZE];
    FormatNumber(variable->VariableWeight * 100.0, text, 5, 9, true);
    Grid->setItem(row++, 1, new QTableWidgetItem(QString::fromUtf8(text).trimmed()));
  }
}

// Relies on OnSetActive having put an item into column 1 of each row.
void CModelVarWeight::SetAllTo100()
{
  for (int row = 0; row < Grid->rowCount(); row++)
    Grid->item(row, 1)->setText(QStringLiteral("100"));
}

bool CModelVarWeight::OnKillActive()
{
  if (!Project() || !Grid)
    return true;
  // Must precede the loop: text in a cell editor that is still open has not reached its item yet.
  EndGridEditing(Grid);
  for (int row = 0; row < Grid->rowCount(); row++)
  {
    auto* variable = static_cast<VarClass*>(Grid->item(row, 0)->data(Qt::UserRole).value<void*>());
    QTableWidgetItem* cell = Grid->item(row, 1);
    double weight = VariableWeightOfText(cell ? cell->text() : QString());
    // Only a weight that differs is stored, so leaving an unedited page need not mark the project.
    if (variable && variable->VariableWeight != weight)
    {
      variable->VariableWeight = weight;
      MarkModified();
    }
  }
  return true;
}
