/*
 * Ties radio groups, flag boxes and tables of number boxes to named project settings. A click is
 * stored at once: the handler takes CurrentProject, stores through the settings table, marks the
 * document modified and runs the page's callback. Number boxes wait instead: ShowFieldTable
 * records the texts it displayed, and ReadFieldTable uses them later to tell which boxes were
 * edited. Showing a group uses setChecked, which emits no clicked signal, so it stores nothing.
 * Enable rules look at the checked button, so a group must be shown before it is enabled.
 */
#include "pages/ModelPageControls.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <cmath>

#include "foundation/UiHooks.h"
#include "pages/PageFields.h"
#include "project/ModelSettings.h"
#include "project/ProjectClass.h"
#include "project/ValidationMethods.h"

// Only the pointer to the setting's name is kept, so the name must live as long as the group; a
// string literal does.
void CCodeRadios::Bind(const char* setting, RadioStoreRule rule, std::function<void()> after)
{
  Setting = setting;
  Rule = rule;
  After = std::move(after);
}

// Buttons and Codes grow together, so one index finds both. The click handler captures that index
// and this object's address, so the object must not move while its buttons exist.
QRadioButton* CCodeRadios::Add(QWidget* parent, const char* label, int code)
{
  auto* button = new QRadioButton(QString::fromUtf8(label), parent);
  // The page decides which button shows checked.
  button->setAutoExclusive(false);
  int index = static_cast<int>(Buttons.size());
  Buttons.push_back(button);
  Codes.push_back(code);
  QObject::connect(button, &QRadioButton::clicked, button, [this, index]() { OnClicked(index); });
  return button;
}

QRadioButton* CCodeRadios::Button(int code) const
{
  for (size_t i = 0; i < Buttons.size(); i++)
    if (Codes[i] == code)
      return Buttons[i];
  return nullptr;
}

// A stored code without a button is replaced for display only; the setting keeps its value. With
// codes 0, 1 and 2 and fallback 0, a stored 5 checks the button of 0.
void CCodeRadios::Show(ProjectClass* project, int fallback)
{
  int value = static_cast<int>(lround(GetSettingNumber(project, SettingOf(Setting))));
  if (!Button(value))
    value = fallback;
  for (size_t i = 0; i < Buttons.size(); i++)
    Buttons[i]->setChecked(Codes[i] == value);
}

void CCodeRadios::SetEnabled(bool enabled)
{
  for (QRadioButton* button : Buttons)
    button->setEnabled(enabled);
}

int CCodeRadios::Checked() const
{
  for (size_t i = 0; i < Buttons.size(); i++)
    if (Buttons[i]->isChecked())
      return Codes[i];
  return -1;
}

// The other buttons are not unchecked here, because auto-exclusion is off; the callback has to
// call Show for that.
void CCodeRadios::OnClicked(int index)
{
  // A click leaves a radio button checked, as in every radio group.
  Buttons[index]->setChecked(true);
  ProjectClass* project = CurrentProject;
  if (!project)
    return;
  const SettingRow* row = SettingOf(Setting);
  bool same = GetSettingNumber(project, row) == Codes[index];
  if (Rule == STORE_WHEN_CHANGED && same)
    return;
  // Under STORE_WHEN_CHECKED a click on the code already stored skips the store but still marks
  // the document modified and runs the callback.
  if (!same)
    StoreSettingNumber(project, row, Codes[index]);
  SetDocumentModified(true);
  if (After)
    After();
}

void BindFlagBox(QCheckBox* box, const char* setting, std::function<void()> after)
{
  QObject::connect(box, &QCheckBox::clicked, box, [setting, after](bool on) {
    if (!CurrentProject)
      return;
    StoreSettingNumber(CurrentProject, SettingOf(setting), on ? 1 : 0);
    SetDocumentModified(true);
    if (after)
      after();
  });
}

void ShowFlagBox(ProjectClass* project, QCheckBox* box, const char* setting)
{
  box->setChecked(GetSettingNumber(project, SettingOf(setting)) != 0);
}

// A field without an edit box gets an empty text, so that shown[i] still belongs to fields[i] when
// ReadFieldTable compares them.
void ShowFieldTable(ProjectClass* project, const std::vector<NumberField>& fields,
                    std::vector<QString>* shown)
{
  ShowNumberFields(project, fields.data(), static_cast<int>(fields.size()));
  shown->clear();
  for (const NumberField& field : fields)
    shown->push_back(field.Edit ? field.Edit->text() : QString());
}

void ReadFieldTable(ProjectClass* project, const std::vector<NumberField>& fields,
                    const std::vector<QString>& shown,
                    const std::function<void(NumberField& field)>& adjust)
{
  // Boxes are read one at a time so that adjust can take a bound from a setting that an earlier
  // box has just stored.
  for (size_t i = 0; i < fields.size(); i++)
  {
    NumberField field = fields[i];
    if (adjust)
      adjust(field);
    // An unedited value may lie outside bounds that moved, so it is read and clamped again.
    // Otherwise the text comparison protects precision: 0.123456 shown with %.3le is 1.235e-01,
    // and reading that back would store 0.1235.
    bool boundsMoved = field.Low != fields[i].Low || field.High != fields[i].High;
    if (i < shown.size() && !boundsMoved)
      ReadEditedNumberFields(project, &field, 1, &shown[i]);
    else
      ReadNumberFields(project, &field, 1);
  }
}

QLineEdit* AddLabelledBox(QGridLayout* layout, int row, int column, const char* label,
                          bool digitsOnly)
{
  // The layout must already sit on a widget, which becomes the parent of both label and box;
  // BoxLabel relies on the two being siblings.
  QWidget* parent = layout->parentWidget();
  auto* text = new QLabel(QString::fromUtf8(label), parent);
  auto* box = new QLineEdit(parent);
  text->setBuddy(box);
  if (digitsOnly)
    AcceptDigitsOnly(box);
  layout->addWidget(text, row, column);
  layout->addWidget(box, row, column + 1);
  return box;
}

QLabel* BoxLabel(QLineEdit* box)
{
  // The label whose buddy the box is.
  if (box->parentWidget())
    for (QLabel* label : box->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
      if (label->buddy() == box)
        return label;
  return nullptr;
}

void EnableBox(QLineEdit* box, bool enabled)
{
  box->setEnabled(enabled);
  if (QLabel* label = BoxLabel(box))
    label->setEnabled(enabled);
}

const ValidationTexts StandardValidationTexts = {"No validation, use all data rows",
                                                 "Random percent:"};

CValidationRadios::CValidationRadios(QWidget* parent, const ValidationTexts& texts,
                                   const char* method, std::function<void()> after)
    : QGroupBox(QString::fromUtf8(texts.Title), parent)
{
  Methods.Bind(method, STORE_WHEN_CHECKED, std::move(after));
  auto* layout = new QGridLayout(this);
  PercentBox = new QLineEdit(this);
  FoldsBox = new QLineEdit(this);
  AcceptDigitsOnly(PercentBox);
  AcceptDigitsOnly(FoldsBox);
  layout->addWidget(Methods.Add(this, texts.None, VALIDATION_NONE), 0, 0, 1, 2);
  layout->addWidget(Methods.Add(this, texts.Percent, VALIDATION_RANDOM_PERCENT), 1, 0);
  layout->addWidget(PercentBox, 1, 1);
  layout->addWidget(
      Methods.Add(this, "Use variable to select validation rows", VALIDATION_CONTROL_VARIABLE), 2,
      0, 1, 2);
  layout->addWidget(
      Methods.Add(this, "V-fold cross-validation:", VALIDATION_CROSS_VALIDATION), 3, 0);
  layout->addWidget(FoldsBox, 3, 1);
  layout->addWidget(
      Methods.Add(this, "Leave-one-out validation", VALIDATION_LEAVE_ONE_OUT), 4, 0, 1, 2);
}

void CValidationRadios::Show(ProjectClass* project, int fallback)
{
  Methods.Show(project, fallback);
}

void CValidationRadios::Enable(ProjectClass* project, bool pageType, bool vfoldAllowed)
{
  bool on = pageType && !project->TimeSeriesMode;
  // The buttons are enabled one by one as well as through the group, because enabling a parent
  // does not bring back a child that was disabled itself. This must precede the exceptions below,
  // or it would overwrite them.
  setEnabled(on);
  Methods.SetEnabled(on);
  // The boxes follow the button that is checked: with random percent chosen, PercentBox is usable
  // and FoldsBox is not.
  int method = Methods.Checked();
  PercentBox->setEnabled(on && method == VALIDATION_RANDOM_PERCENT);
  FoldsBox->setEnabled(on && method == VALIDATION_CROSS_VALIDATION);
  Methods.Button(VALIDATION_CONTROL_VARIABLE)
      ->setEnabled(on && project->ValidationControlVariable != nullptr);
  Methods.Button(VALIDATION_CROSS_VALIDATION)->setEnabled(on && vfoldAllowed);
}

CMissingRadios::CMissingRadios(QWidget* parent, const char* setting,
                                         bool predictorsWording, std::function<void()> after)
    : QGroupBox(QStringLiteral("Missing values"), parent)
{
  Choices.Bind(setting, STORE_WHEN_CHECKED, std::move(after));
  auto* layout = new QVBoxLayout(this);
  // The wording changes the labels only; the codes stay 0, 1 and 2 either way.
  layout->addWidget(Choices.Add(this,
                                predictorsWording ? "Don't use rows with missing predictors"
                                                  : "Don't use rows with missing values",
                                0));
  layout->addWidget(Choices.Add(this,
                                predictorsWording ? "Replace missing predictors with medians"
                                                  : "Replace missing values with medians",
                                1));
  layout->addWidget(Choices.Add(this, "Use surrogate variables", 2));
}

void CMissingRadios::Show(ProjectClass* project) { Choices.Show(project, 0); }

void CMissingRadios::SetAllEnabled(bool enabled)
{
  setEnabled(enabled);
  Choices.SetEnabled(enabled);
}

CPriorsGroup::CPriorsGroup(QWidget* parent, const char* setting, std::function<void()> after)
    : QGroupBox(QStringLiteral("Prior probabilities"), parent)
{
  Choices.Bind(setting, STORE_WHEN_CHANGED, std::move(after));
  auto* layout = new QVBoxLayout(this);
  // The codes do not follow the display order: the third button stores 4 and the fourth stores 3.
  // A button that is moved must keep its code, or stored projects would show another choice.
  layout->addWidget(Choices.Add(this, "Equal (balance misclassifications)", 1));
  layout->addWidget(Choices.Add(this, "Use frequency distribution in data set", 2));
  layout->addWidget(Choices.Add(this, "Mix  (average data frequency and equal)", 4));
  layout->addWidget(Choices.Add(this, "Use priors on category weight page", 3));
}

void CPriorsGroup::Show(ProjectClass* project) { Choices.Show(project, -1); }

void CPriorsGroup::SetAllEnabled(bool enabled)
{
  setEnabled(enabled);
  Choices.SetEnabled(enabled);
}
