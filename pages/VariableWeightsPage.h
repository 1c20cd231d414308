// The "Variable weights" page: one row per predictor with the share of its
// split improvement that counts, in percent, and "Set all to 100".
#pragma once

#include "pages/ModelPage.h"

class QTableWidget;

class CModelVarWeight : public CModelPage
{
public:
  CModelVarWeight();
  void OnSetActive() override;
  bool OnKillActive() override;

  // "Set all to 100": the grid only; the project changes when the page is left.
  void SetAllTo100();

  QTableWidget* Grid;

protected:
  void InitialisePage() override;
};

// The stored weight (a fraction) of a percent typed into the grid:
// 0 to 100 percent, text that is no number reads 0.
double VariableWeightOfText(const QString& text);
