// The "Encryption" page: whether the project file is to be encrypted and
// with which password. The sheet holds it without placing it: project files
// are written as they are, so the page only carries the two settings.
#pragma once

#include "pages/ModelPage.h"

class QCheckBox;
class QLabel;
class QLineEdit;

class CModelEncrypt : public CModelPage
{
public:
  CModelEncrypt();
  bool OnKillActive() override;

  // The check box was clicked.
  void OnEncryptClicked(bool on);

  QCheckBox* EncryptBox;
  QLabel* PasswordLabel;
  QLineEdit* PasswordBox;

protected:
  void InitialisePage() override;
  void Refresh() override;
};
