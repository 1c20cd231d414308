// The "GMDH" page: the network's size and connections, the convergence
// tolerance, validation, missing values, the overfitting protection and the
// node functions the network may use.
#pragma once

#include <vector>

#include "pages/ModelPageControls.h"
#include "pages/ModelTypePage.h"

class CCheckList;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;

class CModelGMDH : public CModelTypePage
{
public:
  CModelGMDH();
  void OnSetActive() override;
  bool OnKillActive() override;

  // A click on a cell of the function list.
  void OnCellClicked(int row, int column);

  QLineEdit* MaxLayersBox;
  QLineEdit* MaxOrderBox;
  QLineEdit* ToleranceBox;
  CCodeRadios NeuronsMode;    // GmdhNeuronsMode
  QLineEdit* FixedNeuronsBox;
  CCodeRadios Connections;    // GmdhLayerConnections
  CValidationRadios* Validation;
  CMissingRadios* Missing;
  QLineEdit* OverfitHoldoutBox;
  QGroupBox* OptionsGroup;
  QCheckBox* ComputeImportance;
  QCheckBox* Standardize;
  CCheckList* Functions;

protected:
  void InitialisePage() override;
  void Refresh() override;

};
