// The Missing data page (how trees treat missing predictor values) and the
// Initial split page (the forced first split and preferred splitters).
#pragma once

#include "pages/ModelPage.h"

class CCheckList;
class QCheckBox;
class QRadioButton;

class CModelMissing : public CModelPage
{
public:
  CModelMissing();
  void OnSetActive() override;
  int WizardButtons() const override { return WIZARD_BUTTON_BACK | WIZARD_BUTTON_FINISH; }

  QCheckBox* UseSurrogates;
  QCheckBox* MostProbable;
  QRadioButton* AlwaysCompute;
  QRadioButton* OnlyForMissing;
  QRadioButton* AllPredictors;
  QRadioButton* CompetitorsOnly;

protected:
  void InitialisePage() override;
  void Refresh() override;
};

class CModelIsplit : public CModelPage
{
public:
  CModelIsplit();
  void OnSetActive() override;

  void OnCellClicked(int row, int column);

  CCheckList* List;

protected:
  void InitialisePage() override;
};
