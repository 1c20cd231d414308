// The "RBF Network" page: the network parameters, the neuron tuning of the
// evolutionary search, validation, missing values, prior probabilities,
// variable importance and the neuron information file.
#pragma once

#include <vector>

#include "pages/ModelPageControls.h"
#include "pages/ModelTypePage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

class CModelRBF : public CModelTypePage
{
public:
  CModelRBF();
  bool OnKillActive() override;

  CValidationRadios* Validation;
  CMissingRadios* Missing;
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
  void ShowOtherControls() override;
  void Refresh() override;

};
