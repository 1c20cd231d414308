// The Data page: the training data file and how to parse it, missing-value
// handling, random row subsetting, target balancing, the hold-back file,
// and "Read data file". It refreshes only when first shown and after its
// own controls, not at each activation.
#pragma once

#include "pages/ModelPage.h"

class CDelimiterRadios;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// What "Read data file" says after a good read: rows and variables.
extern const char* const DataFileReadText;

class CModelData : public CModelPage
{
public:
  CModelData();
  void OnSetActive() override;
  bool OnKillActive() override;

  // "Read data file".
  void ReadDataFile();
  // The data-file box into DataFileName; a new name marks the data for
  // re-reading.
  void ApplyDataFileBox();
  // "Set PCA transform": the binding dialog, then the PCA box shown anew.
  void OnSetPcaTransform();

  QLineEdit* DataFileBox;
  CDelimiterRadios* Delimiters;
  QCheckBox* UseMissingChar;
  QLineEdit* MissingCharBox;
  QCheckBox* MissingAsCategory;
  QLineEdit* MissingCategoryBox;
  QRadioButton* AllRows;
  QRadioButton* SubsetRows;
  QLineEdit* PercentBox;
  QRadioButton* Balancing[4];
  QCheckBox* WriteHoldback;
  QLineEdit* HoldbackBox;
  QPushButton* HoldbackBrowse;
  QLineEdit* PcaBox; // read-only: the bound PCA transformation's file

protected:
  void InitialisePage() override;
  void Refresh() override;
};
