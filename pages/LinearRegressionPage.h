// The "Linear Regression" page: the constant term, the confidence level of
// the coefficient intervals, variable importance, validation and missing
// values of a multiple linear regression.
#pragma once

#include "pages/ModelPage.h"

class CMissingValueGroup;
class CValidationGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CModelLinear : public CModelPage
{
public:
  CModelLinear();
  void OnSetActive() override;
  bool OnKillActive() override;

  QComboBox* ModelTypeList;
  QCheckBox* IncludeConstant;
  QCheckBox* ComputeImportance;
  QLineEdit* ConfidenceBox;
  CValidationGroup* Validation;
  CMissingValueGroup* Missing;

protected:
  void InitialisePage() override;
  void Refresh() override;
};
