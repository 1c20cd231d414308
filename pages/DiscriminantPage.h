// The "Discrimant Analysis" page: the prior probabilities of the target
// categories, variable importance, validation and missing values of a
// linear discriminant analysis.
#pragma once

#include "pages/ModelPage.h"

class CMissingValueGroup;
class CValidationGroup;
class QCheckBox;
class QComboBox;
class QRadioButton;

class CModelLDA : public CModelPage
{
public:
  CModelLDA();
  void OnSetActive() override;
  bool OnKillActive() override;

  QComboBox* ModelTypeList;
  // "Equal (balance misclassifications)" = 1, "Use frequency distribution in
  // data set" = 2, "Mix  (average data frequency and equal)" = 4, "Use priors
  // on category weight page" = 3, in the order shown.
  QRadioButton* PriorRadios[4];
  QCheckBox* ComputeImportance;
  CValidationGroup* Validation;
  CMissingValueGroup* Missing;

protected:
  void InitialisePage() override;
  void Refresh() override;
};
