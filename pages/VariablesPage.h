// The Variables page: each variable's role (target, predictor, weight) and
// type (categorical, character), the variable report options and the
// surrogate settings. Last page of the New Project wizard.
#pragma once

#include "pages/ModelPage.h"

class CCheckList;
class QCheckBox;
class QComboBox;
class QLineEdit;
class VarClass;

class CModelVariables : public CModelPage
{
public:
  CModelVariables();

  void OnSetActive() override;
  // Leaving refuses a project whose settings fail the check (no
  // predictor); Finish of the wizard also needs a target.
  bool OnKillActive() override;
  bool OnWizardFinish() override;
  int WizardButtons() const override { return WIZARD_BUTTON_BACK | WIZARD_BUTTON_FINISH; }

  // Leaving the page or Finish: the target-dependent clean-up and the
  // surrogate boxes; false (with the error shown) when the settings fail
  // the check, which asks for a target when requireTarget.
  bool ApplyVariablesPage(bool requireTarget);
  // A click on a cell of the list.
  void OnCellClicked(int row, int column);
  // The bulk buttons (after the "Confirm" question).
  enum BulkAction
  {
    BULK_PREDICTORS = 0,
    BULK_CATEGORICAL,
    BULK_CONTINUOUS,
    BULK_NUMERIC,
    BULK_CHARACTER,
    BULK_RESET
  };
  void RunBulkAction(int action);
  // Finds the first variable whose name holds the text (any case).
  void SearchVariable(const QString& text);

  CCheckList* List;
  QLineEdit* SurrogateCountBox;
  QLineEdit* AssociationBox;
  QComboBox* PolyOrderList;
  QCheckBox* ReportBoxes[5];
  VarClass* TargetAtActivation; // the target when the page was last activated
  bool TargetCategoricalAtActivation; // its categorical flag then
  bool TypesChanged;            // a bulk type button changed a variable since then

protected:
  void InitialisePage() override;

private:
  void FillList();
  void ShowReportBoxes();
  int CellImage(VarClass* variable, int column) const;
};
