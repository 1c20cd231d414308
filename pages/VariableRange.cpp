/*
 * Lets the user pick a first and a last variable and applies a choice to all between them. The
 * combos carry variable pointers as item data, which CollectVariableRange looks up in the
 * project's linked list to build the range. CVariableRangeDialog joins these steps, and a derived
 * class decides in ApplyToRange what happens to the variables.
 */
#include "pages/VariableRange.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QRadioButton>

#include "app/shell/FrameServices.h"
#include "foundation/UiHooks.h"
#include "platform/MessageBox.h"

#include "project/ProjectClass.h"
#include "project/VarClass.h"

const char* const WrongOrderText = "The last variable does not follow the first variable";
const char* const WrongOrderCaption = "Wrong order";

// The item data are plain pointers into the project's list, so the combo must not be used after
// those variables are gone.
void FillVariableCombo(ProjectClass* project, QComboBox* combo)
{
  combo->clear();
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
    combo->addItem(QString::fromUtf8(variable->Name),
                   QVariant::fromValue(static_cast<void*>(variable)));
  if (combo->count() > 0)
    combo->setCurrentIndex(0);
}

VarClass* SelectedVariable(const QComboBox* combo)
{
  if (combo->currentIndex() < 0)
    return nullptr;
  return static_cast<VarClass*>(combo->currentData().value<void*>());
}

// Walks the list once, collecting from first on. With variables A, B, C, D, the pair B and C gives
// B, C; the same variable twice gives that one; C and B runs to the end without meeting B and
// fails.
bool CollectVariableRange(ProjectClass* project, VarClass* first, VarClass* last,
                          std::vector<VarClass*>& out)
{
  out.clear();
  if (!first || !last)
    return false;
  bool started = false;
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
  {
    started = started || variable == first;
    if (!started)
      continue;
    out.push_back(variable);
    if (variable == last)
      return true;
  }
  // Drops what was collected before the end was reached, so a failed call leaves nothing behind.
  out.clear();
  return false;
}

CVariableRangeDialog::CVariableRangeDialog(QWidget* parent, const char* title,
                                           const char* firstChoice, const char* secondChoice)
    : QDialog(parent)
{
  setWindowTitle(QString::fromUtf8(title));
  auto* layout = new QFormLayout(this);
  FirstList = new QComboBox(this);
  LastList = new QComboBox(this);
  FirstChoice = new QRadioButton(QString::fromUtf8(firstChoice), this);
  SecondChoice = new QRadioButton(QString::fromUtf8(secondChoice), this);
  FirstChoice->setChecked(true);
  layout->addRow(QStringLiteral("First variable:"), FirstList);
  layout->addRow(QStringLiteral("Last variable:"), LastList);
  layout->addRow(FirstChoice);
  layout->addRow(SecondChoice);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // accept is virtual, so this connection also reaches an override in a derived dialog.
  connect(buttons, &QDialogButtonBox::accepted, this, &CVariableRangeDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CVariableRangeDialog::reject);
  layout->addRow(buttons);
  // If the variables can't be read, both combos stay empty and SelectedVariable returns null for
  // them.
  if (CheckVariablesOrShowError(CurrentProject))
  {
    FillVariableCombo(CurrentProject, FirstList);
    FillVariableCombo(CurrentProject, LastList);
  }
}

void CVariableRangeDialog::accept()
{
  std::vector<VarClass*> range;
  if (!CollectVariableRange(CurrentProject, SelectedVariable(FirstList), SelectedVariable(LastList),
                            range))
  {
    ShowMessageBox(WrongOrderText, WrongOrderCaption, MESSAGE_ICON_ERROR);
    return;
  }
  if (ApplyToRange(range))
  {
    // Data read under the old settings no longer counts as current once a variable has changed.
    CurrentProject->DataRead = false;
    SetDocumentModified(true);
  }
  QDialog::accept();
}
