// The Validation page: the variable whose categories make the
// cross-validation folds, the variable and category that select the
// validation rows, the validation-row file and confusion-matrix weighting.
#pragma once

#include "pages/ModelPage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CModelValidation : public CModelPage
{
public:
  CModelValidation();
  void OnSetActive() override;
  bool OnKillActive() override;

  // A validation variable was chosen in its list.
  void OnValidationVariableChosen();

  QCheckBox* UseCvControl;
  QComboBox* CvList;
  QComboBox* VariableList;
  QComboBox* CategoryList;
  QCheckBox* WriteRows;
  QLineEdit* RowsFileBox;
  QPushButton* Browse;
  QRadioButton* WeightRows;
  QRadioButton* CountRows;

protected:
  void InitialisePage() override;

private:
  void FillCategoryList();
  void ShowChecks();
};
