// The "SVM" page: the SVM type and kernel, the kernel and cost parameters
// with the ranges the parameter search covers, the grid and pattern
// searches, the solver options, validation and missing values; and the
// button that writes the support vectors of the built model to a file.
#pragma once

#include <QString>

#include "pages/ModelPage.h"

class CMissingValueGroup;
class CValidationGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
struct NumberField;

class CModelSVM : public CModelPage
{
public:
  // The edit boxes, in the order they are read back when the page is left.
  enum Box
  {
    BOX_CV_FOLDS,
    BOX_VALIDATION_PERCENT,
    BOX_SEARCH_ROWS,
    BOX_GRID_INTERVALS,
    BOX_GRID_PASSES,
    BOX_PATTERN_INTERVALS,
    BOX_PATTERN_TOLERANCE,
    BOX_SEARCH_FOLDS,
    BOX_C,
    BOX_GAMMA,
    BOX_NU,
    BOX_DEGREE,
    BOX_COEF0,
    BOX_P,
    BOX_STOP_TOLERANCE,
    BOX_CACHE_SIZE,
    BOX_C_LOW,
    BOX_C_HIGH,
    BOX_NU_LOW,
    BOX_NU_HIGH,
    BOX_P_LOW,
    BOX_P_HIGH,
    BOX_COEF0_LOW,
    BOX_COEF0_HIGH,
    BOX_GAMMA_LOW,
    BOX_GAMMA_HIGH,
    BOX_COUNT
  };
  // The rows of the "Model parameters" table.
  enum ParameterRow
  {
    ROW_C,
    ROW_NU,
    ROW_GAMMA,
    ROW_P,
    ROW_COEF0,
    ROW_DEGREE,
    ROW_COUNT
  };

  CModelSVM();
  void OnSetActive() override;
  bool OnKillActive() override;

  QComboBox* ModelTypeList;
  QRadioButton* TypeRadios[4];   // "C-SVC", "nu-SVC", "Epsilon-SVR", "Nu-SVR" (types 1 to 4)
  QRadioButton* KernelRadios[4]; // "Linear", "Polynomial", "RBF", "Sigmoid" (kernels 1 to 4)
  QLineEdit* Boxes[BOX_COUNT];
  QLabel* RowLabels[ROW_COUNT];
  QLabel* CurrentHeading;
  QLabel* RangeHeading;
  QCheckBox* DefaultGamma;
  QCheckBox* GridSearch;
  QCheckBox* PatternSearch;
  QCheckBox* SearchCrossValidate;
  QComboBox* ObjectiveList;
  QCheckBox* Shrinking;
  QCheckBox* ComputeImportance;
  QCheckBox* ProbabilityEstimates;
  QPushButton* WriteVectors;
  CValidationGroup* Validation;
  CMissingValueGroup* Missing;

protected:
  void InitialisePage() override;
  void Refresh() override;

private:
  void FieldTable(NumberField* fields) const;
  void SettleTypeAndObjective();
  void FillObjectiveList();
  void EnableControls();
  QLabel* ClassificationLabel;
  QLabel* RegressionLabel;
  QString ShownTexts[BOX_COUNT]; // what each box showed at activation
};
