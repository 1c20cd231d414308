// The "Factor Analysis" page: how correlations are computed and printed,
// one variable correlated against all others, the factor or principal
// components analysis that may follow (extraction, rotation, limits,
// printing), the PCA transformation function and four output files. Its
// boxes, combos and variable list are filled once, when the page is made.
#pragma once

#include <QString>

#include "pages/ModelPage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
struct NumberField;

class CModelPCA : public CModelPage
{
public:
  // The output files, in the order they are read back.
  enum OutputFile
  {
    FILE_CORRELATION_MATRIX,
    FILE_FACTOR_MATRIX,
    FILE_PROJECTED_DATA,
    FILE_TRANSFORM,
    FILE_COUNT
  };
  // The numeric boxes, in the order they are read back.
  enum NumberBox
  {
    BOX_MAX_FACTORS,
    BOX_EXPLAINED_VARIANCE,
    BOX_MIN_EIGENVALUE,
    BOX_MAX_ITERATIONS,
    BOX_FLAG_THRESHOLD,
    BOX_TOP_COUNT,
    BOX_COUNT
  };

  CModelPCA();
  void OnSetActive() override;
  bool OnKillActive() override;

  // Refills the one-variable list from the project's correlation columns
  // and keeps the stored choice when it is still listed.
  void FillVariableList();

  QComboBox* ModelTypeList;
  QComboBox* ContinuousMethod;
  QComboBox* CategoricalMethod;
  QComboBox* ExtractionMethod;
  QComboBox* Communalities;
  QComboBox* Rotation;
  QCheckBox* IncludeTarget;
  QCheckBox* Decompose;
  QCheckBox* PrintMatrix;
  QCheckBox* SortNames;
  QCheckBox* InputIsMatrix;
  QCheckBox* OneVariableMode;
  QListWidget* VariableList;
  QCheckBox* SortByValue;
  QCheckBox* LimitTop;
  QRadioButton* CorrelationBasis;
  QRadioButton* CovarianceBasis;
  QCheckBox* PerformAnalysis;
  QCheckBox* LimitMaxFactors;
  QCheckBox* LimitExplainedVariance;
  QCheckBox* LimitMinEigenvalue;
  QCheckBox* PrintFactorMatrix;
  QCheckBox* PrintUnrotated;
  QCheckBox* PrintTopVariables;
  QCheckBox* PrintEigenvectors;
  QCheckBox* LoadingsTimes100;
  QCheckBox* FlagLoadings;
  QCheckBox* ComputeTransform;
  QCheckBox* Surrogates;
  QLineEdit* Boxes[BOX_COUNT];
  QCheckBox* WriteFiles[FILE_COUNT];
  QLineEdit* FileBoxes[FILE_COUNT];
  QPushButton* BrowseButtons[FILE_COUNT];

protected:
  void InitialisePage() override;
  void Refresh() override;

private:
  void FieldTable(NumberField* fields) const;
  void StoreVariableChoice();
  void EnableControls();
  QString ShownTexts[BOX_COUNT]; // what each box showed when filled
};
