// The "Category weights" page: how the prior probabilities of the target
// categories are set for the current model type, and the user's weight
// for each category.
#pragma once

#include <vector>

#include "pages/ModelPage.h"

class QGroupBox;
class QRadioButton;
class QTableWidget;
class VarClass;

class CModelPriors : public CModelPage
{
public:
  CModelPriors();
  void OnSetActive() override;
  bool OnKillActive() override;

  // A prior-method radio (codes 1 to 4) was clicked.
  void OnMethodChosen(int code);

  QGroupBox* MethodGroup;
  QRadioButton* MethodRadios[4]; // equal, frequency, specified, mix
  QTableWidget* Grid;

protected:
  void InitialisePage() override;
  void Refresh() override;

private:
  int* MethodField;                // the prior method of the current model type
  bool TargetIsCategoricalHere;    // the target is categorical
  int CategoryCount;               // categories of the target
  std::vector<int> Order;          // category index of each grid row
};
