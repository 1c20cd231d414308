// The control groups that most model pages share: the validation radios
// with their percent and fold boxes, the missing-predictor radios, the
// model-type combo, and the small helpers these pages use to show numbers
// and to keep a label's state with its box.
#pragma once

#include <QGroupBox>
#include <functional>

class ProjectClass;
class QString;
struct NumberField;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// The kind of the project's target as the model pages see it.
enum PageTargetKind
{
  PAGE_TARGET_NONE = 0,
  PAGE_TARGET_CATEGORICAL = 1,
  PAGE_TARGET_CONTINUOUS = 2
};
// The target variable's kind now (the Variables page may have changed it
// since the last run).
PageTargetKind TargetKindOf(const ProjectClass* project);

// "No validation, use all data rows" = 1, "Random percent:" = 3 with its
// box, "Use variable to select validation rows" = 7, "V-fold
// cross-validation:" = 2 with its box, and optionally "Leave-one-out
// validation" = 5.
class CValidationGroup : public QGroupBox
{
public:
  CValidationGroup(QWidget* parent, const char* noValidationText);

  // Checks the radio of the method (any other code: V-fold).
  void ShowMethod(int method);
  // Enables the group for the method when `on`: the three main radios, the
  // percent box only for 3, the folds box only for 2, the variable radio
  // only with a bound control variable. Disables all when not `on`.
  void EnableFor(bool on, int method, bool controlVariable);

  QRadioButton* NoValidation;
  QRadioButton* RandomPercent;
  QLineEdit* PercentBox;
  QRadioButton* ControlVariable;
  QRadioButton* VFold;
  QLineEdit* FoldsBox;
  // A radio was clicked and is checked after the click: its code.
  std::function<void(int)> MethodChosen;
};

// "Don't use rows with missing predictors" = 0, the medians radio = 1,
// "Use surrogate variables" = 2.
class CMissingValueGroup : public QGroupBox
{
public:
  CMissingValueGroup(QWidget* parent, const char* mediansText);

  // 1 medians, 2 surrogates, any other value the first radio.
  void ShowChoice(int choice);
  void EnableAll(bool on);

  QRadioButton* Radios[3];
  // A radio was clicked: its code.
  std::function<void(int)> Chosen;
};

// A radio that the page checks and unchecks itself (a click on a checked
// one leaves it unchecked until the page shows its field again).
QRadioButton* MakePageRadio(const char* text, QWidget* parent);
// A label whose enabled state follows the box (see FollowBuddyLabels).
QLabel* MakeBuddyLabel(const char* text, QWidget* box, QWidget* parent);
// Every label with a box takes the box's enabled state.
void FollowBuddyLabels(QWidget* page);
// The box takes only digits.
void AcceptDigitsOnly(QLineEdit* box);
// The value through FormatNumber (digits, width, trailing point removed).
void ShowFormattedNumber(QLineEdit* box, double value, int digits, int width);
// Disables every control of the page but those listed (static texts
// without a box stay as they are).
void DisableAllBut(QWidget* page, std::initializer_list<QWidget*> keep);
// ReadNumberFields for boxes whose shown texts are in `shown`: a real box
// whose text is still the one shown is not read back, so that leaving a
// page never replaces a value by the rounded form it was shown in
// ("%.5lf" shows 3e-6 as 0.00000). Returns the number of fields changed.
int ReadEditedNumberFields(ProjectClass* project, const NumberField* fields, int count,
                           const QString* shown);
