// The "Translate" page: the options of source translation and "Generate
// source code", which writes the model as C, C++ or SAS scoring source.
#pragma once

#include "pages/ModelPage.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CModelTranslate : public CModelPage
{
public:
  CModelTranslate();
  bool OnKillActive() override;

  // "Generate source code".
  void GenerateSource();

  QRadioButton* LanguageRadios[3]; // C, C++, SAS
  QLineEdit* PrefixBox;
  QLineEdit* ExtraLineBox;
  QLineEdit* OutputBox;
  QPushButton* Browse;
  QGroupBox* SplitGroup;
  QCheckBox* MultipleFiles;
  QLabel* SizeLabel;
  QLineEdit* SizeBox;
  QCheckBox* MissingChecks;
  QCheckBox* StdafxInclude;
  QCheckBox* Placeholders;
  // "How to pass variables to scoring function", kept hidden and disabled:
  // "Pass variables as function arguments", "Use global variables".
  QGroupBox* PassGroup;
  QRadioButton* PassRadios[2];
  QPushButton* GenerateButton;

protected:
  void InitialisePage() override;
  void Refresh() override;

private:
  void CheckAndEnable();
};
