// The "Decision Tree" page: how a single tree is grown, validated and
// pruned (tree size limits, validation method, pruning rule, split report).
#pragma once

#include "pages/ModelPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;

class CModelSingleTree : public CModelPage
{
public:
  CModelSingleTree();
  bool OnKillActive() override;

  // The validation codes of the radios, in their order.
  static const int ValidationCodes[5];

  QComboBox* ModelTypeList;
  QGroupBox* SizeGroup;
  QLineEdit* MinRowsBox;
  QLineEdit* MinSplitBox;
  QLineEdit* MaxLevelsBox;
  QGroupBox* ValidationGroup;
  QRadioButton* ValidationRadios[5]; // none, V-fold, percent, fixed nodes, control variable
  QLineEdit* FoldsBox;
  QLineEdit* PercentBox;
  QLineEdit* TerminalNodesBox;
  QCheckBox* SmoothSpikes;
  QLineEdit* SmoothBox;
  QGroupBox* PruneGroup;
  QRadioButton* PruneRadios[4]; // codes 1 to 4
  QLineEdit* SeBox;
  QCheckBox* SplitReport;

protected:
  void InitialisePage() override;
  void Refresh() override;

private:
  void EnableControls();
};
