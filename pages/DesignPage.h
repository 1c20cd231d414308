// The Design page: title and notes, the model type, the tree split
// criterion, category limits, lift/gain bins and the report log files.
#pragma once

#include "pages/ModelPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class CModelDesign : public CModelPage
{
public:
  CModelDesign();
  bool OnKillActive() override;

  QLineEdit* TitleBox;
  QComboBox* ModelTypeList;
  QGroupBox* CriterionGroup;
  QRadioButton* Criteria[4]; // Gini, Entropy, Misclassification cost, Variance
  QLineEdit* CategoryLimitBox;
  QLineEdit* ClusterBox;
  QGroupBox* ClusterGroup;
  QLineEdit* BinsBox;
  QPlainTextEdit* NotesBox;
  QCheckBox* WriteLog;
  QLineEdit* LogBox;
  QPushButton* LogBrowse;
  QCheckBox* WriteXml;
  QLineEdit* XmlBox;
  QPushButton* XmlBrowse;

protected:
  void InitialisePage() override;
  void Refresh() override;

private:
  void EnableControls();
};
