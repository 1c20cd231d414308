// The "Logistic Regression" page: convergence criteria, the confidence
// level of the coefficient intervals, the constant term, Firth's
// procedure, likelihood ratio tests, variable importance, validation and
// missing values. The profile likelihood intervals are not offered: their
// setting keeps the value the project holds.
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
  QCheckBox* ComputeImportance;
  CValidationGroup* Validation;
  CMissingValueGroup* Missing;

protected:
  void InitialisePage() override;
  void Refresh() override;

private:
  void SetFieldBoxes(NumberField* fields) const;
};
