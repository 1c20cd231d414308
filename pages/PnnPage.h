// The "PNN/GRNN" page: validation, missing values, the kind of sigma
// values and their starting search, the kernel, prior probabilities,
// variable importance and the removal of unnecessary neurons; its
// "Advanced options" open the conjugate-gradient settings.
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

class CModelPNN : public CModelTypePage
{
public:
  CModelPNN();
  bool OnKillActive() override;

  CValidationRadios* Validation;
  CMissingRadios* Missing;
  QCheckBox* ReportSigmas;
  QGroupBox* SigmaGroup;
  CCodeRadios SigmaType;      // PnnSigmaType
  QGroupBox* SearchGroup;
  QLineEdit* MinSigmaBox;
  QLineEdit* MaxSigmaBox;
  QLineEdit* StepsBox;
  QCheckBox* ConstrainMinSigma;
  QGroupBox* KernelGroup;
  QComboBox* Kernel;
  CPriorsGroup* Priors;
  QGroupBox* OptionsGroup;
  QCheckBox* ComputeImportance;
  QGroupBox* RemovalGroup;
  QCheckBox* RemoveNeurons;
  CCodeRadios RemovalGoal;    // PnnRemovalGoal
  QLineEdit* TargetNeuronsBox;
  QCheckBox* Retrain;
  QPushButton* Advanced;

protected:
  void InitialisePage() override;
  void ShowOtherControls() override;
  void Refresh() override;

};

// The "Conjugate gradient" page of the advanced PNN/GRNN sheet.
class CPnnPropCG : public CFieldsPage
{
public:
  CPnnPropCG();

protected:
  void AddControls() override;
};

class CPnnProperties : public CPropertySheet
{
public:
  CPnnProperties(const char* caption, QWidget* parent, int firstPage);

  CPnnPropCG* Cg;
};
