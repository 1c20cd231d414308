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

CTypeRange::CTypeRange(QWidget* parent) : QDialog(parent)
{
  setWindowTitle(QStringLiteral("Specify type for a range of variables"));
  auto* layout = new QFormLayout(this);
  FirstList = new QComboBox(this);
  LastList = new QComboBox(this);
  Categorical = new QRadioButton(QStringLiteral("Categorical"), this);
  Continuous = new QRadioButton(QStringLiteral("Continuous"), this);
  Categorical->setChecked(true);
  layout->addRow(QStringLiteral("First variable:"), FirstList);
  layout->addRow(QStringLiteral("Last variable:"), LastList);
  layout->addRow(Categorical);
  layout->addRow(Continuous);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CTypeRange::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CTypeRange::reject);
  layout->addRow(buttons);
  if (CheckVariablesOrShowError(CurrentProject))
  {
    FillVariableCombo(CurrentProject, FirstList);
    FillVariableCombo(CurrentProject, LastList);
  }
}

void CTypeRange::accept()
{
  ProjectClass* project = CurrentProject;
  // Without variables there is nothing to set: the dialog just closes.
  if (FirstList->count() == 0)
  {
    QDialog::reject();
    return;
  }
  std::vector<VarClass*> range;
  if (!CollectVariableRange(project, SelectedVariable(FirstList), SelectedVariable(LastList),
                            range))
  {
    ShowMessageBox(WrongOrderText, WrongOrderCaption, MESSAGE_ICON_ERROR);
    return;
  }
  const bool categorical = Categorical->isChecked();
  bool changed = false;
  for (VarClass* variable : range)
  {
    if (!categorical && variable->HasTextValues)
      continue;
    if (variable->IsCategorical != categorical)
    {
      variable->IsCategorical = categorical;
      changed = true;
    }
  }
  if (changed)
  {
    project->DataRead = false;
    SetDocumentModified(true);
  }
  QDialog::accept();
}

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
