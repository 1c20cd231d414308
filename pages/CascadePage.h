// The "Cascade Correlation" page: the kernel of the hidden neurons, the
// range of network sizes, candidate and output training, the evaluation of
// sizes as the network grows, variable importance, validation and missing
// values; "Advanced Parameters" opens the Quickprop settings.
#pragma once

#include <vector>

#include "pages/ModelPageControls.h"
#include "pages/ModelTypePage.h"
#include "pages/PropertySheet.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

class CModelCascade : public CModelTypePage
{
public:
  CModelCascade();
  bool OnKillActive() override;

  QPushButton* Advanced;
  QGroupBox* KernelGroup;
  QComboBox* Kernel;
  QGroupBox* TrainingGroup;
  QLineEdit* MinNeuronsBox;
  QLineEdit* MaxNeuronsBox;
  QLineEdit* CandidatesBox;
  QLineEdit* CandidateEpochsBox;
  QLineEdit* OutputEpochsBox;
  QLineEdit* WeightRangeBox;
  QLineEdit* TrainStepsBox;
  QLineEdit* TestStepsBox;
  QGroupBox* GrowthGroup;
  QCheckBox* ValidateGrowth;
  CCodeRadios GrowthValidation; // CascadeGrowthValidation
  QLineEdit* GrowthHoldoutBox;
  QLineEdit* GrowthFoldsBox;
  QCheckBox* PruneToOptimal;
  QGroupBox* OptionsGroup;
  QCheckBox* ComputeImportance;
  CValidationRadios* Validation;
  CMissingRadios* Missing;

protected:
  void InitialisePage() override;
  void ShowOtherControls() override;
  void Refresh() override;

};

// The "Advanced parameters" page: weight decay, epsilon and mu of the
// Quickprop training of candidate neurons and of the output weights.
class CCascadeAdvanced : public CFieldsPage
{
public:
  CCascadeAdvanced();

protected:
  void AddControls() override;
};

class CCascadeParameters : public CPropertySheet
{
public:
  CCascadeParameters(const char* caption, QWidget* parent, int firstPage);

  CCascadeAdvanced* Page;
};
