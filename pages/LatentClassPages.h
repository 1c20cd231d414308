// The latent class analysis pages: the page "Latent Class Analysis" holds a
// sheet of its own with "Parameters" (the number of classes, validation
// and missing values) and "Partitions" (the partition of each predictor).
// The "Model" sheet does not place them; a project of this type runs with
// the settings it holds.
#pragma once

#include "pages/ModelPage.h"

class CMissingValueGroup;
class CValidationGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;

class CModelLcaPrimary : public CModelPage
{
public:
  CModelLcaPrimary();
  void OnSetActive() override;
  bool OnKillActive() override;

  QComboBox* ModelTypeList;
  QGroupBox* ClassGroup;
  QRadioButton* MatchTarget;  // "Match classes of target variable" = 1
  QRadioButton* FixedClasses; // "Fixed number of classes:" = 2
  QLineEdit* ClassCountBox;
  CValidationGroup* Validation;
  CMissingValueGroup* Missing;

protected:
  void InitialisePage() override;
  void Refresh() override;
};

class CModelLcaPartitions : public CModelPage
{
public:
  CModelLcaPartitions();
  void OnSetActive() override;
  bool OnKillActive() override;

  // "Set all partitions to 0    (separate partition for each variable)".
  void SetAllPartitionsToZero();

  QGroupBox* ListGroup;
  QTableWidget* Grid; // only while the page is active
  QPushButton* ZeroButton;

protected:
  void InitialisePage() override;
};

class CModelLCA : public CModelPage
{
public:
  CModelLCA();
  // Both nested pages store what they show when the page goes, whichever
  // button closed the sheet.
  ~CModelLCA() override;
  void OnSetActive() override;
  bool OnKillActive() override;

  QTabWidget* NestedSheet;
  CModelLcaPrimary* Primary;
  CModelLcaPartitions* Partitions;

protected:
  void InitialisePage() override;

private:
  CModelPage* ActiveNestedPage() const;
  int ActiveIndex;
};
