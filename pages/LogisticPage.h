// The "Logistic Regression" page: convergence criteria, the confidence
// level of the coefficient intervals, the constant term, Firth's
// procedure, likelihood ratio tests, variable importance, validation and
// missing values. The profile likelihood intervals are not offered: their
// box stays hidden, and the setting keeps the value the project holds.
#pragma once

#include "pages/ModelPage.h"

class CMissingValueGroup;
class CValidationGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
struct NumberField;

class CModelLogistic : public CModelPage
{
public:
  CModelLogistic();
  void OnSetActive() override;
  bool OnKillActive() override;

  QComboBox* ModelTypeList;
  QLineEdit* ToleranceBox;
  QLineEdit* IterationsBox;
  QLineEdit* ConfidenceBox;
  QCheckBox* IncludeConstant;
  QCheckBox* Firth;
  QCheckBox* LikelihoodRatioTests;
  QCheckBox* ProfileIntervals; // hidden at every refresh
  QCheckBox* ComputeImportance;
  CValidationGroup* Validation;
  CMissingValueGroup* Missing;

protected:
  void InitialisePage() override;
  void Refresh() override;

private:
  void SetFieldBoxes(NumberField* fields) const;
};

// The page of boosted logistic regression: a place-holder with no settings,
// which the model sheet makes but never places. Its model keeps its own
// copy of the logistic settings, which no page edits.
class CModelLogitBoost : public CModelPage
{
public:
  CModelLogitBoost();

protected:
  void InitialisePage() override;
};
