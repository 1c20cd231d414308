// The "Misc." page: the four seeds of the random generators of a run.
#pragma once

#include "pages/ModelPage.h"

class QLineEdit;

class CModelExtra : public CModelPage
{
public:
  CModelExtra();
  bool OnKillActive() override;
  // "Reset to default": the boxes show the default seeds; nothing is stored.
  void ShowDefaultSeeds();

  QLineEdit* SeedBoxes[4];

protected:
  void InitialisePage() override;
  void Refresh() override;
};
