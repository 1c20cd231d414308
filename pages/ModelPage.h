// The base of every page of the "Model" sheet and the New Project wizard.
//
// A page keeps no copy of the project: it shows CurrentProject's fields
// when it becomes active (Refresh), acts at once on radios, check boxes,
// lists and combos, and reads its edit boxes back when it is left
// (OnKillActive), where it may refuse to be left.
#pragma once

#include <QWidget>

class ProjectClass;
class QComboBox;
class QLabel;

// The wizard buttons a page asks for.
enum WizardButtonFlags
{
  WIZARD_BUTTON_BACK = 1,
  WIZARD_BUTTON_NEXT = 2,
  WIZARD_BUTTON_FINISH = 4
};

class CModelPage : public QWidget
{
public:
  CModelPage(const char* caption, QWidget* parent = nullptr);

  // The tab caption.
  const char* Caption() const { return CaptionText; }
  // Runs InitialisePage once, when the page is first shown; from then on
  // every label with a buddy is enabled exactly when its buddy is.
  void EnsureInitialised();
  bool IsInitialised() const { return Initialised; }

  // The page becomes the active one: by default Refresh.
  virtual void OnSetActive();
  // The page is left by another tab, OK, Next or Back; false refuses.
  virtual bool OnKillActive();
  // Finish of the wizard, on its last page.
  virtual bool OnWizardFinish() { return OnKillActive(); }
  // The buttons the page shows in the wizard.
  virtual int WizardButtons() const { return WIZARD_BUTTON_BACK | WIZARD_BUTTON_NEXT; }

  ProjectClass* Project() const;

  // The one enable rule of a model type's pages: with `own` (the project's
  // model type is the page's) every control of the page is enabled, for the
  // page's own rules to take back what does not apply; otherwise every
  // control (buttons, group titles, lists, labels) is disabled but the
  // model-type combo, which stays usable with its caption and list.
  void FollowModelType(bool own, QComboBox* modelTypeCombo);

protected:
  // Builds the controls (once).
  virtual void InitialisePage() {}
  // Copies the project's fields into the controls.
  virtual void Refresh() {}
  // SetDocumentModified(true).
  static void MarkModified();

private:
  const char* CaptionText;
  bool Initialised;
};

// A page slot that no page of this build fills.
class CUnavailablePage : public CModelPage
{
public:
  explicit CUnavailablePage(const char* caption);

protected:
  void InitialisePage() override;
};
