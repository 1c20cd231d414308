// The Class labels page: display labels for the values of categorical
// variables (edited in the "Category Labels" dialog) and the focus
// category of a categorical target.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "pages/ModelPage.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
class VarClass;

class CModelLabels : public CModelPage
{
public:
  CModelLabels();
  void OnSetActive() override;
  bool OnKillActive() override;

  // A focus category was chosen.
  void OnFocusChosen();
  // "Set labels": the dialog for the selected variable.
  void EditSelectedLabels();

  QListWidget* VariableList;
  QGroupBox* FocusGroup;
  QLabel* FocusText;
  QComboBox* FocusList;

protected:
  void InitialisePage() override;
};

// One value of the working set: its text, its label, whether it has one.
struct WorkingLabel
{
  std::string Value;
  std::string Label;
  bool HasLabel;
};

// The working set of a variable: its labels, then one entry per category
// without one (a label's value takes the case of the category's text),
// sorted by value without regard to case.
std::vector<WorkingLabel> BuildWorkingLabels(const VarClass* variable);

// "Category labels for %s": a grid of values and their labels.
class CCatLabels1 : public QDialog
{
public:
  CCatLabels1(VarClass* variable, QWidget* parent);
  void accept() override;

  QTableWidget* Grid;

private:
  VarClass* Variable;
  std::vector<WorkingLabel> Working;
};
