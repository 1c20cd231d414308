// The wizard's Project page: title, data file and how to parse it, row
// subsetting, disk storage of the data, the project file and notes. It
// guesses the column delimiter from the data file's first line and reads
// the data file before the wizard moves on.
#pragma once

#include "pages/ModelPage.h"

class CDelimiterRadios;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class CModelStart : public CModelPage
{
public:
  CModelStart();

  bool OnKillActive() override;
  int WizardButtons() const override { return WIZARD_BUTTON_NEXT; }

  // The data-file box lost the focus: propose the project file and, while
  // the delimiter is not settled, detect it.
  void OnDataFileEdited();
  // The title box lost the focus.
  void OnTitleEdited();
  // Detects the delimiter from the box's file; a found one is stored and
  // settles the delimiter.
  void RunDelimiterDetection();
  // Applies the data settings; false (after its message) without a data file.
  bool ApplyDataSettings();
  // "Set PCA transform": the data settings applied and the data read, the
  // binding dialog, then the PCA box shown anew.
  void OnSetPcaTransform();

  QLineEdit* TitleBox;
  QLineEdit* DataFileBox;
  CDelimiterRadios* Delimiters;
  QRadioButton* AllRows;
  QRadioButton* SubsetRows;
  QLineEdit* PercentBox;
  QCheckBox* DiskCache;
  QLabel* CacheLabel;
  QLineEdit* CacheBox;
  QLineEdit* ProjectFileBox;
  QPlainTextEdit* NotesBox;
  QLineEdit* PcaBox; // read-only: the bound PCA transformation's file
  bool DelimiterSettled; // detected from the file or chosen since initialisation

protected:
  void InitialisePage() override;
  void Refresh() override;

private:
  void DeriveProjectFileName();
  void OnBrowseData();
  void OnBrowseProject();
  void OnDelimiterChosen(int id);
};
