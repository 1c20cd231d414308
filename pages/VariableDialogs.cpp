/*
 * Sets the type of a run of variables and asks for a search text. CTypeRange supplies just the
 * change itself: the base dialog collects the range, calls ApplyToRange and marks the project when
 * it reports a change. CVarSearch hands its text back through a buffer of the caller.
 */
#include "pages/VariableDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/shell/FrameServices.h"
#include "foundation/TextFunctions.h"
#include "foundation/UiHooks.h"
#include "pages/PageFields.h"
#include "pages/VariableRange.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

CTypeRange::CTypeRange(QWidget* parent)
    : CVariableRangeDialog(parent, "Specify type for a range of variables", "Categorical",
                           "Continuous")
{
}

void CTypeRange::accept()
{
  // Without variables there is nothing to set: the dialog just closes.
  if (FirstList->count() == 0)
  {
    // The base accept would report a wrong order for the empty lists.
    QDialog::reject();
    return;
  }
  CVariableRangeDialog::accept();
}

// Returns true only if some flag really changed, so confirming the present types leaves the
// project unmarked.
bool CTypeRange::ApplyToRange(const std::vector<VarClass*>& range)
{
  const bool categorical = FirstChoice->isChecked();
  bool changed = false;
  for (VarClass* variable : range)
  {
    if (!categorical && variable->HasTextValues)
      continue;
    // The comparison has to precede the assignment, which would make both sides equal.
    changed |= variable->IsCategorical != categorical;
    variable->IsCategorical = categorical;
  }
  return changed;
}

// The buffer must outlive the dialog; cancelling leaves its contents untouched.
CVarSearch::CVarSearch(char* text, QWidget* parent) : QDialog(parent), Text(text)
{
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Search for a variable name containing this string"), this));
  Box = new QLineEdit(this);
  layout->addWidget(Box);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("Search"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &CVarSearch::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CVarSearch::reject);
  layout->addWidget(buttons);
  CenterOnFrame(this);
  Box->setFocus();
}

void CVarSearch::accept()
{
  QByteArray text = ReadBoundedText(Box->text(), 60);
  CopyStringBounded(Text, text.constData(), 60);
  QDialog::accept();
}
