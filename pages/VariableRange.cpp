#include "pages/VariableRange.h"

#include <QComboBox>

#include "project/ProjectClass.h"
#include "project/VarClass.h"

const char* const WrongOrderText = "The last variable does not follow the first variable";
const char* const WrongOrderCaption = "Wrong order";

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
  out.clear();
  return false;
}
