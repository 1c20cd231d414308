/*
 * Supplies the shared control groups and helpers with which model pages show settings and enable
 * or read their boxes. The two groups store no setting: a click reports a code through a callback,
 * and the owning page passes the current code back to have the right radio checked. Enabling is
 * separate from showing, so a page calls both when its state changes. Number boxes are filled and
 * read back by free functions that work on any page.
 */
#include "pages/ModelOptionGroups.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include "foundation/NumberFormat.h"
#include "pages/PageFields.h"
#include "project/ModelSettings.h"
#include "project/ProjectClass.h"
#include "project/ValidationMethods.h"
#include "project/VarClass.h"

PageTargetKind TargetKindOf(const ProjectClass* project)
{
  if (!project || !project->TargetVariable)
    return PAGE_TARGET_NONE;
  return project->TargetVariable->IsCategorical ? PAGE_TARGET_CATEGORICAL : PAGE_TARGET_CONTINUOUS;
}

QRadioButton* MakePageRadio(const char* text, QWidget* parent)
{
  auto* radio = new QRadioButton(QString::fromUtf8(text), parent);
  // Qt would otherwise link radios of one parent and refuse to uncheck the checked one, which the
  // Show methods do with setChecked(false).
  radio->setAutoExclusive(false);
  return radio;
}

QLabel* MakeBuddyLabel(const char* text, QWidget* box, QWidget* parent)
{
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setBuddy(box);
  return label;
}

// Copies the state once, so it has to be called after the boxes have been enabled or disabled.
void FollowBuddyLabels(QWidget* page)
{
  for (QLabel* label : page->findChildren<QLabel*>())
    if (label->buddy())
      label->setEnabled(label->buddy()->isEnabled());
}

// An empty box passes too, and the size of the number is not limited here.
void AcceptDigitsOnly(QLineEdit* box)
{
  box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), box));
}

void ShowFormattedNumber(QLineEdit* box, double value, int digits, int width)
{
  char text[NUMBER_TEXT_SIZE];
  FormatNumber(value, text, digits, width, true);
  box->setText(QString::fromUtf8(text).trimmed());
}

namespace
{
// The page's own controls: never the inner parts of a list or combo, and
// no static text without a box.
template <typename Action> void ForEachControl(QWidget* page, Action action)
{
  // findChildren also returns nested widgets, so each parent up to the page has to be a group box.
  // A line edit in a group box counts; the list inside a combo does not.
  for (QWidget* widget : page->findChildren<QWidget*>())
  {
    bool control = true;
    for (QWidget* parent = widget->parentWidget(); parent && parent != page; parent = parent->parentWidget())
      control = control && qobject_cast<QGroupBox*>(parent) != nullptr;
    auto* label = qobject_cast<QLabel*>(widget);
    if (control && !(label && !label->buddy()))
      action(widget);
  }
}
} // namespace

// Listed widgets are switched on, not just left alone. To keep a box that sits in a group box,
// list the group as well: a disabled parent keeps its children disabled.
void DisableAllBut(QWidget* page, std::initializer_list<QWidget*> keep)
{
  ForEachControl(page, [keep](QWidget* widget) {
    bool kept = false;
    for (QWidget* k : keep)
      kept = kept || k == widget;
    widget->setEnabled(kept);
  });
}

CValidationGroup::CValidationGroup(QWidget* parent, const char* noValidationText)
    : QGroupBox(QStringLiteral("Validation method"), parent)
{
  auto* layout = new QGridLayout(this);
  NoValidation = MakePageRadio(noValidationText, this);
  RandomPercent = MakePageRadio("Random percent:", this);
  PercentBox = new QLineEdit(this);
  ControlVariable = MakePageRadio("Use variable to select validation rows", this);
  VFold = MakePageRadio("V-fold cross-validation:", this);
  FoldsBox = new QLineEdit(this);
  AcceptDigitsOnly(PercentBox);
  AcceptDigitsOnly(FoldsBox);
  layout->addWidget(NoValidation, 0, 0, 1, 2);
  layout->addWidget(RandomPercent, 1, 0);
  layout->addWidget(PercentBox, 1, 1);
  layout->addWidget(ControlVariable, 2, 0, 1, 2);
  layout->addWidget(VFold, 3, 0);
  layout->addWidget(FoldsBox, 3, 1);
  const std::pair<QRadioButton*, int> codes[] = {
      {NoValidation, VALIDATION_NONE},
      {RandomPercent, VALIDATION_RANDOM_PERCENT},
      {ControlVariable, VALIDATION_CONTROL_VARIABLE},
      {VFold, VALIDATION_CROSS_VALIDATION}};
  for (const auto& code : codes)
  {
    QRadioButton* radio = code.first;
    const int value = code.second;
    // The radios are not exclusive, so clicking a checked one unchecks it; the isChecked test then
    // reports nothing. MethodChosen is looked up at the click and may be set after construction.
    connect(radio, &QRadioButton::clicked, this, [this, radio, value]() {
      if (radio->isChecked() && MethodChosen)
        MethodChosen(value);
    });
  }
}

void CValidationGroup::ShowMethod(int method)
{
  NoValidation->setChecked(method == VALIDATION_NONE);
  RandomPercent->setChecked(method == VALIDATION_RANDOM_PERCENT);
  ControlVariable->setChecked(method == VALIDATION_CONTROL_VARIABLE);
  // Codes other than VALIDATION_NONE that hold out no rows end up here. Calling setChecked does
  // not emit clicked, so showing a method never calls MethodChosen.
  VFold->setChecked(method != VALIDATION_NONE && !ValidationHoldsOutRows(method));
}

// Children are set one by one because enabling the group does not lift a child's own disabled
// state, such as DisableAllBut leaves. With on, method 3 and no control variable, PercentBox is
// usable while FoldsBox and ControlVariable are grey.
void CValidationGroup::EnableFor(bool on, int method, bool controlVariable)
{
  setEnabled(on);
  NoValidation->setEnabled(on);
  RandomPercent->setEnabled(on);
  VFold->setEnabled(on);
  PercentBox->setEnabled(on && method == VALIDATION_RANDOM_PERCENT);
  FoldsBox->setEnabled(on && method == VALIDATION_CROSS_VALIDATION);
  ControlVariable->setEnabled(on && controlVariable);
}

CMissingValueGroup::CMissingValueGroup(QWidget* parent, const char* mediansText)
    : QGroupBox(QStringLiteral("Missing predictor values"), parent), Radios{}
{
  auto* layout = new QVBoxLayout(this);
  const char* texts[3] = {"Don't use rows with missing predictors", mediansText,
                          "Use surrogate variables"};
  // The index is both the place in texts and the code reported, so the order of the texts is
  // fixed. Unlike the validation radios, a click that unchecks a radio is reported too.
  for (int i = 0; i < 3; i++)
  {
    Radios[i] = MakePageRadio(texts[i], this);
    layout->addWidget(Radios[i]);
    connect(Radios[i], &QRadioButton::clicked, this, [this, i]() {
      if (Chosen)
        Chosen(i);
    });
  }
}

void CMissingValueGroup::ShowChoice(int choice)
{
  Radios[0]->setChecked(choice != 1 && choice != 2);
  Radios[1]->setChecked(choice == 1);
  Radios[2]->setChecked(choice == 2);
}

void CMissingValueGroup::EnableAll(bool on)
{
  setEnabled(on);
  for (QRadioButton* radio : Radios)
    radio->setEnabled(on);
}

// The arrays run in parallel: shown[i] must be the exact text the page put into fields[i].Edit,
// and both need count entries. Fields without a box are skipped.
int ReadEditedNumberFields(ProjectClass* project, const NumberField* fields, int count,
                           const QString* shown)
{
  int changed = 0;
  for (int i = 0; i < count; i++)
  {
    if (!fields[i].Edit)
      continue;
    // Only real numbers lose digits when shown, so boxes of other types are read even if
    // untouched.
    if (SettingOf(fields[i].Setting)->Type == SETTING_DOUBLE && fields[i].Edit->text() == shown[i])
      continue;
    changed += ReadNumberFields(project, &fields[i], 1);
  }
  return changed;
}
