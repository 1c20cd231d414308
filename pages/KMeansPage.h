// The "K-Means Clustering" page: a fixed number of clusters or a search for
// the best number and how the search scores a count, standardisation,
// variable importance, validation, missing values, and the positions of
// the cluster centres in the report and in a file. How rows are classified
// and the centre weights are not offered: their group stays hidden, and
// their settings keep the values the project holds.
#pragma once

#include <QString>

#include "pages/ModelPage.h"

class CMissingValueGroup;
class CValidationGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
struct NumberField;

class CModelKMeans : public CModelPage
{
public:
  CModelKMeans();
  void OnSetActive() override;
  bool OnKillActive() override;

  QComboBox* ModelTypeList;
  QGroupBox* FixedGroup;
  QLineEdit* ClusterCountBox;
  QCheckBox* SearchClusters;
  QLineEdit* MinBox;
  QLineEdit* MaxBox;
  QLineEdit* StepBox;
  QLineEdit* MaxStepsBox;
  QLineEdit* SearchRowsBox;
  // "Cross validate; folds:" = 2, "Hold-out sample %:" = 3, "Use training data" = 6.
  QRadioButton* SearchValidationRadios[3];
  QLineEdit* SearchFoldsBox;
  QLineEdit* HoldoutBox;
  QCheckBox* Standardize;
  QCheckBox* ComputeImportance;
  QCheckBox* ReportCenters;
  QCheckBox* WriteCenters;
  QLineEdit* CenterFileBox;
  QPushButton* Browse;
  CValidationGroup* Validation;
  CMissingValueGroup* Missing;
  // "How to classify", hidden at every refresh: "Closest cluster (fast)",
  // "Gaussian RBF (slow but accurate)", the three sigma radios (codes 1 to
  // 3) and "Optimize center weights".
  QGroupBox* ClassifyGroup;
  QRadioButton* ClosestCluster;
  QRadioButton* GaussianRbf;
  QRadioButton* SigmaRadios[3];
  QCheckBox* OptimizeWeights;

protected:
  void InitialisePage() override;
  void Refresh() override;

private:
  void FieldTable(NumberField* fields) const;
  void EnableControls();

  // The texts the two percent boxes were shown with: a box still showing
  // its text is not read back, so a visit never rounds the fraction.
  QString ShownPercents[2];
};
