// Controls that the model-type pages share: radio groups that store a code
// into an integer setting, check boxes that store a flag setting, the
// validation-method group with its percent and fold boxes, and the
// missing-value and prior-probability groups. A page names the setting of
// each; the controls store through the settings table, mark the project
// modified and then run the page's refresh.
#pragma once

#include "pages/ModelOptionGroups.h"

#include <QGroupBox>
#include <QString>
#include <functional>
#include <vector>

#include "pages/PageFields.h"

class ProjectClass;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QRadioButton;

// When a click on a radio button stores its code.
enum RadioStoreRule
{
  STORE_WHEN_CHECKED,  // store, mark modified and refresh
  STORE_WHEN_CHANGED   // only when the code differs; else nothing happens
};

// Radio buttons that each stand for one code of an integer setting.
class CCodeRadios
{
public:
  CCodeRadios() : Setting(nullptr), Rule(STORE_WHEN_CHECKED) {}

  // The setting the buttons edit, the store rule and what follows a store.
  void Bind(const char* setting, RadioStoreRule rule, std::function<void()> after);
  // A new button of the code, placed by the caller.
  QRadioButton* Add(QWidget* parent, const char* label, int code);
  // The button of a code, or null.
  QRadioButton* Button(int code) const;
  // Checks the button of the setting's value, else the button of `fallback`
  // (-1: no button).
  void Show(ProjectClass* project, int fallback);
  // Enables or disables every button.
  void SetEnabled(bool enabled);
  // The code of the checked button, or -1.
  int Checked() const;

private:
  void OnClicked(int index);

  const char* Setting;
  RadioStoreRule Rule;
  std::function<void()> After;
  std::vector<QRadioButton*> Buttons;
  std::vector<int> Codes;
};

// A check box that stores its flag setting at each click, marks the project
// modified and runs `after`.
void BindFlagBox(QCheckBox* box, const char* setting, std::function<void()> after);
// Checks the box when the flag is set.
void ShowFlagBox(ProjectClass* project, QCheckBox* box, const char* setting);
// Shows every box of a table and remembers the texts shown.
void ShowFieldTable(ProjectClass* project, const std::vector<NumberField>& fields,
                    std::vector<QString>* shown);
// Reads the boxes of a table in order. A real box that still shows the text
// it was shown with is not read back, so visiting a page never rounds a
// value to its shown form; `adjust` may move a box's bounds from what the
// boxes before it stored (a box whose bounds moved is always read).
void ReadFieldTable(ProjectClass* project, const std::vector<NumberField>& fields,
                    const std::vector<QString>& shown,
                    const std::function<void(NumberField& field)>& adjust = nullptr);

// A new edit box with its label in one row of a grid: the label in
// `column`, the box in the next column. The label is enabled with its box.
QLineEdit* AddLabelledBox(QGridLayout* layout, int row, int column, const char* label,
                          bool digitsOnly);
// Enables or disables a box and its label.
void EnableBox(QLineEdit* box, bool enabled);
// The label of a box made by AddLabelledBox, or null.
QLabel* BoxLabel(QLineEdit* box);

// The validation group of a model page: "No validation, use all data rows"
// (1), "Random percent:" (3) with its box, "Use variable to select
// validation rows" (7), "V-fold cross-validation:" (2) with its box and
// "Leave-one-out validation" (5).
struct ValidationTexts
{
  const char* None;     // the text of code 1
  const char* Percent;  // the text of code 3
  const char* Title = "Validation method"; // the group's caption
};
extern const ValidationTexts StandardValidationTexts;

class CValidationRadios : public QGroupBox
{
public:
  // method names the page's setting of the validation method.
  CValidationRadios(QWidget* parent, const ValidationTexts& texts, const char* method,
                   std::function<void()> after);

  // Shows the method; a code no button has shows the button of `fallback`.
  void Show(ProjectClass* project, int fallback);
  // The enable rule every model page shares: all off for another model type
  // or a time-series project; else the percent box only for a random
  // percent, the folds box only for V-fold, "Use variable to select
  // validation rows" only with a bound validation control variable, and
  // "V-fold cross-validation:" only when vfoldAllowed.
  void Enable(ProjectClass* project, bool pageType, bool vfoldAllowed = true);

  CCodeRadios Methods;
  QLineEdit* PercentBox;
  QLineEdit* FoldsBox;
};

// "Don't use rows with missing predictors" (0), "Replace missing
// predictors with medians" (1), "Use surrogate variables" (2); a code other
// than 1 and 2 shows the first.
class CMissingRadios : public QGroupBox
{
public:
  CMissingRadios(QWidget* parent, const char* setting, bool predictorsWording,
                      std::function<void()> after);
  void Show(ProjectClass* project);
  void SetAllEnabled(bool enabled);

  CCodeRadios Choices;
};

// The prior probabilities of a classifier: "Equal (balance
// misclassifications)" (1), "Use frequency distribution in data set" (2),
// "Mix  (average data frequency and equal)" (4), "Use priors on category
// weight page" (3); clicking the chosen one does nothing, a code other than
// 1 to 4 checks no button.
class CPriorsGroup : public QGroupBox
{
public:
  CPriorsGroup(QWidget* parent, const char* setting, std::function<void()> after);
  void Show(ProjectClass* project);
  void SetAllEnabled(bool enabled);

  CCodeRadios Choices;
};
