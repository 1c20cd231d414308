// What the range dialogs share: combos listing every variable, and the
// variables from a first to a last one in the project's order.
#pragma once

#include <QDialog>
#include <vector>

class ProjectClass;
class QComboBox;
class QRadioButton;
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

// A dialog of a first and a last variable and two choices; OK hands the
// variables of the range to ApplyToRange, or says they are in the wrong
// order and stays open.
class CVariableRangeDialog : public QDialog
{
public:
  CVariableRangeDialog(QWidget* parent, const char* title, const char* firstChoice,
                       const char* secondChoice);
  void accept() override;

  QComboBox* FirstList;
  QComboBox* LastList;
  QRadioButton* FirstChoice;  // checked at the start
  QRadioButton* SecondChoice;

protected:
  // Acts on the variables from first to last; true when any changed.
  virtual bool ApplyToRange(const std::vector<VarClass*>& range) = 0;
};
