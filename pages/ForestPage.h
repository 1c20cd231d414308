// The "Decision Tree Forest" page: forest size, tree size limits, the
// random predictors each split may try, missing predictor values and
// variable importance.
#pragma once

#include "pages/ModelPage.h"

class QComboBox;
class QLineEdit;
class QRadioButton;

// The boxes of the page in the order it reads them when it is left.
enum ForestBox
{
  FOREST_FIXED_PREDICTORS,
  FOREST_TRIAL_FORESTS,
  FOREST_TREES,
  FOREST_MAX_LEVELS,
  FOREST_MIN_SPLIT,
  FOREST_BOX_COUNT
};

class CModelForest : public CModelPage
{
public:
  CModelForest();
  bool OnKillActive() override;

  QComboBox* ModelTypeList;
  QLineEdit* Boxes[FOREST_BOX_COUNT];
  QRadioButton* PredictorRadios[3];  // codes 1 to 3
  QRadioButton* MissingRadios[2];    // codes 1 and 2
  QRadioButton* ImportanceRadios[4]; // codes 0 to 3

protected:
  void InitialisePage() override;
  void Refresh() override;

private:
  void EnableControls();
  void FillFields(struct NumberField* fields) const;
};
