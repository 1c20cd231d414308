// The Variables page's own dialogs: the type of a range of variables, and
// the search for a variable by part of its name.
#pragma once

#include <QDialog>

#include "pages/VariableRange.h"

class QComboBox;
class QLineEdit;
class QRadioButton;

// "Specify type for a range of variables": categorical or continuous; a
// variable with text values is never made continuous.
class CTypeRange : public CVariableRangeDialog
{
public:
  explicit CTypeRange(QWidget* parent);
  void accept() override;

protected:
  bool ApplyToRange(const std::vector<VarClass*>& range) override;
};

// The search box: "Search" copies at most 59 characters into the caller's
// 60-character buffer and ends with OK.
class CVarSearch : public QDialog
{
public:
  CVarSearch(char* text, QWidget* parent);
  void accept() override;

  QLineEdit* Box;

private:
  char* Text;
};
