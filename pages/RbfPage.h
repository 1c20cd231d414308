// The "RBF Network" page: the network parameters, the neuron tuning of the
// evolutionary search, validation, missing values, prior probabilities,
// variable importance and the neuron information file.
#pragma once

#include <vector>

#include "pages/ModelOptionGroups.h"
#include "pages/ModelPage.h"
#include "pages/PageFields.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

class CModelRBF : public CModelPage
{
public:
  CModelRBF();
  void OnSetActive() override;
  bool OnKillActive() override;

  QComboBox* ModelTypeList;
  CValidationGroup* Validation;
  CMissingValuesGroup* Missing;
  CPriorsGroup* Priors;
  QGroupBox* OptionsGroup;
  QCheckBox* ComputeImportance;
  QLineEdit* MaxNeuronsBox;
  QLineEdit* AbsoluteToleranceBox;
  QLineEdit* RelativeToleranceBox;
  QLineEdit* MinRadiusBox;
  QLineEdit* MaxRadiusBox;
  QLineEdit* MinLambdaBox;
  QLineEdit* MaxLambdaBox;
  QLineEdit* PopulationBox;
  QLineEdit* GenerationsBox;
  QLineEdit* FlatGenerationsBox;
  QLineEdit* BoostIterationsBox;
  QLineEdit* BoostToleranceBox;
  QGroupBox* FileGroup;
  QCheckBox* WriteNeuronFile;
  QLineEdit* NeuronFileBox;
  QPushButton* Browse;

protected:
  void InitialisePage() override;
  void Refresh() override;

private:
  std::vector<NumberField> Fields;
};
