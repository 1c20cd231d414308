// The "Function tree" page: look-ahead, stopping criteria and the
// split/function preference of function trees. The sheet does not place
// it; it is built for the function-tree settings a project carries.
#pragma once

#include "pages/ModelPage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

enum FunTreeBox
{
  FUNTREE_LOOK_AHEAD,
  FUNTREE_MAX_LEVELS,
  FUNTREE_MIN_SPLIT,
  FUNTREE_MIN_VARIANCE,
  FUNTREE_MIN_IMPROVEMENT,
  FUNTREE_BOX_COUNT
};

class CModelFunTree : public CModelPage
{
public:
  CModelFunTree();
  bool OnKillActive() override;

  // The preference codes of the five radios, in their order.
  static const int PreferenceCodes[5];
  // A preference radio was clicked.
  void OnPreferenceChosen(int code);

  QComboBox* ModelTypeList;
  QLineEdit* Boxes[FUNTREE_BOX_COUNT];
  QCheckBox* LookAheadEverySplit;
  QCheckBox* ContinuousSplits;
  QCheckBox* Report;
  QRadioButton* PreferenceRadios[5];

protected:
  void InitialisePage() override;
  void Refresh() override;

private:
  void EnableControls();
  void FillFields(struct NumberField* fields) const;
};
