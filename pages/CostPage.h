// The "Misclassification" page: how predicted categories are assigned
// (equal costs, a cost matrix, or a probability threshold for two
// categories), the positive category and the user's cost matrix.
#pragma once

#include <vector>

#include "pages/ModelPage.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTableWidget;
class VarClass;

class CModelMisclassification1 : public CModelPage
{
public:
  CModelMisclassification1();
  void OnSetActive() override;
  bool OnKillActive() override;
  int WizardButtons() const override { return WIZARD_BUTTON_BACK | WIZARD_BUTTON_FINISH; }

  // A positive category was chosen in the combo.
  void OnPositiveCategoryChosen();
  // The line under the grid for its current cell.
  void ShowCellCost();

  QGroupBox* ModeGroup;
  QRadioButton* ModeRadios[6]; // modes 1 to 6
  QGroupBox* PositiveGroup;
  QLabel* PositiveLabel;
  QComboBox* PositiveList;
  QLabel* ThresholdLabel;
  QLineEdit* ThresholdBox;
  QLabel* GridText[2];
  QTableWidget* Grid;
  QLineEdit* CostLine;

protected:
  void InitialisePage() override;
  void Refresh() override;

private:
  bool ReadThresholdBox();
  VarClass* Target;
  int CategoryCount;
  std::vector<int> Order; // category index of each grid row and column
};
