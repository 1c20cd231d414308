// The training settings of the multilayer perceptron in a sheet of their
// own: the conjugate-gradient page and the differential-evolution page
// (the training that starts from an evolved population).
#pragma once

#include "pages/PropertySheet.h"

class QCheckBox;
class QRadioButton;

class CNeuralPropCG : public CFieldsPage
{
public:
  CNeuralPropCG();

  QRadioButton* Scaled;
  QRadioButton* Traditional;

protected:
  void AddControls() override;
  void Refresh() override;

private:
  void ChooseMethod(int method);
};

class CNeuralPropDiffEv : public CFieldsPage
{
public:
  CNeuralPropDiffEv();

  // The two evolution methods' settings: kept on the page, never shown.
  QCheckBox* UseMethod1;
  QCheckBox* UseMethod2;

protected:
  void AddControls() override;
};

class CNeuralProperties : public CPropertySheet
{
public:
  // The pages "Differential evolution" and "Conjugate gradient", opened at
  // firstPage.
  CNeuralProperties(const char* caption, QWidget* parent, int firstPage);

  CNeuralPropDiffEv* DiffEv;
  CNeuralPropCG* Cg;
};
