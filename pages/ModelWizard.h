// The New Project wizard: the Project, Time series and Variables pages in
// that order, on CurrentProject. Next, Back and Finish each leave the
// current page first, and a page may refuse to be left.
#pragma once

#include <QWizard>

class CModelMisc;
class CModelPage;
class CModelStart;
class CModelTimeSeries2;
class CModelVariables;

class CModelWizard : public QWizard
{
public:
  explicit CModelWizard(QWidget* parent);

  CModelPage* PageAt(int index) const;
  CModelMisc* DesignPage() const { return UnusedDesign; }
  // The pages the wizard holds and never adds: the combined tree design,
  // labels, initial split, priors and misclassification costs, in that
  // order.
  CModelPage* HeldPage(int index) const;
  static constexpr int HeldPageCount = 5;
  // Back, as the button does: leaves the page first.
  void GoBack();
  // The Back button.
  QAbstractButton* BackButton() const { return button(QWizard::CustomButton1); }

private:
  void OnPageChanged(int id);

  CModelPage* Pages[3];
  // The earlier combined tree-design page: held, never added.
  CModelMisc* UnusedDesign;
  // Held beside it, never added either.
  CModelPage* UnusedPages[HeldPageCount - 1];
};

// Runs the wizard modally on CurrentProject with WizardActive set; true
// when it ended with Finish (the shell's wizard hook).
bool RunNewProjectWizard(QWidget* parent);
