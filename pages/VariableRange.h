// What the range dialogs share: combos listing every variable, and the
// variables from a first to a last one in the project's order.
#pragma once

#include <vector>

class ProjectClass;
class QComboBox;
class VarClass;

// Fills the combo with every variable's name (item data the variable) and
// selects the first.
void FillVariableCombo(ProjectClass* project, QComboBox* combo);
// The variable of the combo's selected item, or null.
VarClass* SelectedVariable(const QComboBox* combo);

// The variables from first to last, both included; false (and nothing)
// when last does not follow first or either is null.
bool CollectVariableRange(ProjectClass* project, VarClass* first, VarClass* last,
                          std::vector<VarClass*>& out);

extern const char* const WrongOrderText;
extern const char* const WrongOrderCaption;
