// The "Multilayer Perceptron" page: the network's shape, the search for
// the size of hidden layer 1, the activation functions, validation, missing
// values, the conjugate-gradient training, overfitting detection and the
// neuron-weight file.
#pragma once

#include <vector>

#include "pages/ModelPageControls.h"
#include "pages/ModelTypePage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

class CModelNeural : public CModelTypePage
{
public:
  CModelNeural();
  bool OnKillActive() override;

  CCodeRadios Layers;            // MlpHiddenLayers
  QLineEdit* Layer1Box;
  QLineEdit* Layer2Box;
  QCheckBox* OptimizeLayer1;
  QLineEdit* SearchMinBox;
  QLineEdit* SearchMaxBox;
  QLineEdit* SearchStepBox;
  QLineEdit* SearchStallBox;
  QLineEdit* SearchRowsBox;
  CCodeRadios SearchValidation;  // MlpSearchValidation
  QLineEdit* SearchFoldsBox;
  QLineEdit* SearchHoldoutBox;
  CValidationRadios* Validation;
  CMissingRadios* Missing;
  QCheckBox* ComputeImportance;
  QComboBox* HiddenActivation;
  QComboBox* OutputActivation;
  QLineEdit* TriesBox;
  QLineEdit* MaxIterationsBox;
  QLineEdit* StallIterationsBox;
  QLineEdit* ToleranceBox;
  QLineEdit* DeltaBox;
  QLineEdit* GradientBox;
  QLineEdit* MinutesBox;
  CCodeRadios TrainingMethod;    // MlpTrainingMethod
  QCheckBox* WriteProgress;
  QCheckBox* DetectOverfitting;
  QLineEdit* OverfitHoldoutBox;
  QLineEdit* OverfitStallBox;
  QCheckBox* WriteWeights;
  QLineEdit* WeightFileBox;
  QPushButton* Browse;
  QPushButton* Advanced;

protected:
  void InitialisePage() override;
  void ShowOtherControls() override;
  void Refresh() override;

private:
  void FillActivationCombos();
  void OnOutputActivationChosen();
  void ReadActivationCombos();
};
