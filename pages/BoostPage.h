// The "TreeBoost" page: series and tree sizes, sampling, shrinking and
// robustness parameters, validation and pruning of the series, and how the
// predictors of each tree are chosen.
#pragma once

#include "pages/ModelPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// The boxes of the page in the order it reads them when it is left.
enum BoostBox
{
  BOOST_MAX_TREES,
  BOOST_DEPTH,
  BOOST_MIN_SPLIT,
  BOOST_ROW_PROPORTION,
  BOOST_SHRINK,
  BOOST_HUBER,
  BOOST_FOLDS,
  BOOST_PERCENT,
  BOOST_TRIMMING,
  BOOST_SMOOTH,
  BOOST_MIN_TREES,
  BOOST_MAX_NODES,
  BOOST_PRUNE_TOLERANCE,
  BOOST_FIXED_PREDICTORS,
  BOOST_TRIAL_SERIES,
  BOOST_PREDICTOR_PROPORTION,
  BOOST_BOX_COUNT
};

class CModelBoost : public CModelPage
{
public:
  CModelBoost();
  bool OnKillActive() override;

  // Validation codes of the four radios and predictor codes of the four
  // selection radios, in their order.
  static const int ValidationCodes[4];
  static const int PredictorCodes[4];

  QComboBox* ModelTypeList;
  QGroupBox* ParametersGroup;
  QLineEdit* Boxes[BOOST_BOX_COUNT];
  QLabel* HuberLabel;
  QRadioButton* AutoShrink;
  QRadioButton* FixedShrink;
  QCheckBox* LimitNodes;
  QGroupBox* ValidationGroup;
  QRadioButton* ValidationRadios[4];
  QCheckBox* PruneSeries;
  QCheckBox* CvAfterPruning;
  QCheckBox* UsePruneTolerance;
  QCheckBox* SmoothSpikes;
  QCheckBox* UseMinTrees;
  QCheckBox* CvImportance;
  QGroupBox* PredictorGroup;
  QRadioButton* PredictorRadios[4];

protected:
  void InitialisePage() override;
  void Refresh() override;

private:
  void CheckAndEnable();
  void FillFields(struct NumberField* fields) const;
};
