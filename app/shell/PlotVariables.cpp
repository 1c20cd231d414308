/*
 * Runs the choice of the two variables of the X-Y plot, using the current project's stored names
 * as the shared state. The dialog's constructor saves the project's settings, fills in missing
 * names, and then loads the combos from them. A combo choice goes straight back into the project
 * and re-evaluates the predicted-line box. Plot turns the stored names into variable pointers for
 * the caller, while Cancel puts the saved settings back.
 */
#include "app/shell/PlotVariables.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/shell/KavexDocument.h"
#include "foundation/UiHooks.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"
#include "platform/MessageBox.h"

const char* const MissingPlotVariableText =
    "Choose a variable for the vertical (Y) axis and one for the horizontal (X) axis.";

namespace
{
// Names are kept to 59 characters, as the project's fields hold them.
void StoreName(char* field, const char* name)
{
  // The field must have room for 60 bytes: at most 59 of the name plus the terminator, so a longer
  // name is cut.
  snprintf(field, 60, "%.59s", name);
}
} // namespace

void ProposePlotVariables(ProjectClass* project)
{
  VarClass* target = project->TargetVariable;
  if (!project->PlotYVariable[0] && target && !target->IsCategorical)
  {
    StoreName(project->PlotYVariable, target->Name);
    SetDocumentModified(true);
  }
  // The first match in list order wins. Without a continuous predictor the name stays empty, and
  // OnPlot then asks for a variable.
  if (!project->PlotXVariable[0])
    for (VarClass* v = project->Variables; v; v = v->Next)
      if (v->Role == ROLE_PREDICTOR && !v->IsCategorical)
      {
        StoreName(project->PlotXVariable, v->Name);
        SetDocumentModified(true);
        break;
      }
}

bool PredictedLineAvailable(ProjectClass* project)
{
  VarClass* target = project->TargetVariable;
  // The stored name holds at most 59 bytes, so the comparison stops there; a 70-byte target name
  // still matches its cut copy.
  return project->IsModelBuilt() && project->ModelType != MODEL_CORRELATION && target &&
         strncmp(target->Name, project->PlotYVariable, 59) == 0 && project->PlotXVariable[0];
}

CSelPlotVariables::CSelPlotVariables(VarClass** x, VarClass** y, bool* predictedLine, QWidget* parent)
    : QDialog(parent), X(x), Y(y), Predicted(predictedLine)
{
  setWindowTitle(QStringLiteral("Select variables for data plot"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("----  Select variables to be plotted  ----")));
  layout->addWidget(new QLabel(QStringLiteral("(Only continuous variables may be plotted)")));
  auto addGroup = [&](const char* title) {
    auto* group = new QGroupBox(QString::fromUtf8(title));
    auto* inner = new QVBoxLayout(group);
    auto* combo = new QComboBox(group);
    inner->addWidget(combo);
    layout->addWidget(group);
    return combo;
  };
  YVariables = addGroup("Variable for ordinate (vertical Y axis)");
  XVariables = addGroup("Variable for abscissa (horizontal X axis)");
  PredictedLine = new QCheckBox(QStringLiteral("Plot line showing predicted target values"));
  layout->addWidget(PredictedLine);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("Plot"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this]() { OnPlot(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  ProjectClass* project = CurrentProject;
  SavedModified = TheDocument && TheDocument->IsModified();
  if (project)
  {
    // The settings are saved before ProposePlotVariables changes them, so that Cancel also takes
    // back the proposed names. SavedModified is read earlier for the same reason, since a proposal
    // marks the document modified.
    StoreName(SavedX, project->PlotXVariable);
    StoreName(SavedY, project->PlotYVariable);
    SavedLine = project->PlotPredictedLine;
    ProposePlotVariables(project);
    FillPlotVariableCombo(YVariables, project->PlotYVariable);
    FillPlotVariableCombo(XVariables, project->PlotXVariable);
    PredictedLine->setChecked(project->PlotPredictedLine != 0);
  }
  UpdatePredictedLineOption();
  connect(YVariables, &QComboBox::activated, this, [this]() {
    if (CurrentProject)
      OnVariableChosen(YVariables, CurrentProject->PlotYVariable);
  });
  connect(XVariables, &QComboBox::activated, this, [this]() {
    if (CurrentProject)
      OnVariableChosen(XVariables, CurrentProject->PlotXVariable);
  });
}

// Item 0 is "(none)" with a null pointer, and the continuous variables follow with their VarClass
// pointer as item data. The first name equal to the stored one, ignoring case, is selected: if it
// is the second continuous variable, count() is 3 when it is added and the index becomes 2. An
// empty or unmatched name leaves "(none)" selected.
void CSelPlotVariables::FillPlotVariableCombo(QComboBox* combo, const char* storedName)
{
  combo->clear();
  combo->addItem(QStringLiteral("(none)"), QVariant::fromValue<void*>(nullptr));
  int selected = 0;
  for (VarClass* v = CurrentProject ? CurrentProject->Variables : nullptr; v; v = v->Next)
  {
    if (v->IsCategorical)
      continue;
    char name[60];
    StoreName(name, v->Name);
    combo->addItem(QString::fromUtf8(name), QVariant::fromValue<void*>(v));
    if (selected == 0 && storedName[0] && strcasecmp(name, storedName) == 0)
      selected = combo->count() - 1;
  }
  combo->setCurrentIndex(selected);
}

bool CSelPlotVariables::UpdatePredictedLineOption()
{
  PredictedLine->setEnabled(false);
  if (!CurrentProject || !PredictedLineAvailable(CurrentProject))
    return false;
  PredictedLine->setEnabled(true);
  return true;
}

// The storedName argument points into the project itself, so the write takes effect at once and
// must precede the update of the predicted-line box, which reads the stored names.
void CSelPlotVariables::OnVariableChosen(QComboBox* combo, char* storedName)
{
  auto* variable = static_cast<VarClass*>(combo->currentData().value<void*>());
  char name[60] = "";
  if (variable)
    StoreName(name, variable->Name);
  // Choosing the stored name again leaves the document's modified flag alone, whereas "(none)" is
  // stored and marks it even if the name was already empty.
  if (strcmp(name, storedName) != 0 || !variable)
  {
    StoreName(storedName, name);
    SetDocumentModified(true);
  }
  UpdatePredictedLineOption();
}

void CSelPlotVariables::OnPlot()
{
  ProjectClass* project = CurrentProject;
  if (!project)
  {
    reject();
    return;
  }
  // A box that is checked but disabled counts as no line, because availability is tested first.
  const bool line = UpdatePredictedLineOption() && PredictedLine->isChecked();
  if (line != (project->PlotPredictedLine != 0))
  {
    project->PlotPredictedLine = line ? 1 : 0;
    SetDocumentModified(true);
  }
  *Predicted = line;
  // A plot needs both variables: say which is missing and stay open.
  if (!project->PlotXVariable[0] || !project->PlotYVariable[0])
  {
    ShowMessageBox(MissingPlotVariableText, "Select variables for data plot", MESSAGE_ICON_WARNING);
    return;
  }
  *X = project->FindVariable(project->PlotXVariable);
  *Y = project->FindVariable(project->PlotYVariable);
  accept();
}

void CSelPlotVariables::reject()
{
  if (ProjectClass* project = CurrentProject)
  {
    StoreName(project->PlotXVariable, SavedX);
    StoreName(project->PlotYVariable, SavedY);
    project->PlotPredictedLine = SavedLine;
    // The flag is cleared only if the document was unmodified at opening; earlier unsaved changes
    // must keep it set.
    if (!SavedModified)
      SetDocumentModified(false);
  }
  QDialog::reject();
}
