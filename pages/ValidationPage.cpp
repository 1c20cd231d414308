/*
 * Connects the validation settings of the project to the page's controls. The project is the
 * master copy: OnSetActive binds the stored variable names to variables and fills the lists from
 * them, and ShowChecks sets the check boxes, the weighting buttons and the enabling from the
 * project's flags. Check boxes, weighting buttons and the validation variable write to the project
 * as soon as they are clicked or chosen, whereas the fold variable, the chosen category and the
 * file name are stored in OnKillActive. When a stored name changes, the matching Bind call follows
 * before the bound pointer is used to fill a list.
 */
#include "pages/ValidationPage.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>

#include "app/shell/FrameServices.h"
#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "foundation/UiHooks.h"
#include "pages/PageFields.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// "(none)" followed by every categorical variable; the bound one selected.
void FillCategoricalCombo(ProjectClass* project, QComboBox* combo, const VarClass* bound)
{
  // Clearing first keeps a second visit to the page from doubling the entries. "(none)" must stay
  // at index 0 with null data: ChosenName and OnValidationVariableChosen rely on it, and it is
  // what stays selected when bound is null or not categorical.
  combo->clear();
  combo->addItem(QStringLiteral("(none)"), QVariant::fromValue(static_cast<void*>(nullptr)));
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
    if (variable->IsCategorical)
    {
      combo->addItem(QString::fromUtf8(variable->Name),
                     QVariant::fromValue(static_cast<void*>(variable)));
      // The item just added is the last one. For the second categorical variable the combo holds
      // three items, so index 2 is selected.
      if (variable == bound)
        combo->setCurrentIndex(combo->count() - 1);
    }
}

// The name a variable list stands for: "(none)" names no variable.
QByteArray ChosenName(const QComboBox* combo, int size)
{
  // Index 0 is "(none)" and -1 is a combo without a selection; both give the empty name, which the
  // project stores for no variable.
  if (combo->currentIndex() <= 0)
    return QByteArray();
  return ReadBoundedText(combo->currentText(), size);
}
} // namespace

// The controls stay null until InitialisePage creates them; OnKillActive tests CvList for that.
CModelValidation::CModelValidation()
    : CModelPage("Validation"), UseCvControl(nullptr), CvList(nullptr), VariableList(nullptr),
      CategoryList(nullptr), WriteRows(nullptr), RowsFileBox(nullptr), Browse(nullptr),
      WeightRows(nullptr), CountRows(nullptr)
{
}

// Builds the controls and connects them. The handlers hang on clicked and activated, which Qt
// emits for user actions but not for setChecked or setCurrentIndex, so ShowChecks and the filling
// of the lists can't write back to the project.
void CModelValidation::InitialisePage()
{
  auto* layout = new QGridLayout(this);
  int row = 0;
  UseCvControl = new QCheckBox(QStringLiteral("Use a variable to control cross validation folds"), this);
  layout->addWidget(UseCvControl, row++, 0, 1, 2);
  CvList = new QComboBox(this);
  layout->addWidget(CvList, row++, 0, 1, 2);
  auto* group = new QGroupBox(QStringLiteral("Variable and category to select validation rows"), this);
  auto* groupLayout = new QHBoxLayout(group);
  VariableList = new QComboBox(group);
  CategoryList = new QComboBox(group);
  groupLayout->addWidget(VariableList);
  groupLayout->addWidget(CategoryList);
  layout->addWidget(group, row++, 0, 1, 2);
  layout->addWidget(
      new QLabel(QStringLiteral("Note: Only categorical variables can be used for validation control."), this),
      row++, 0, 1, 2);
  WriteRows = new QCheckBox(QStringLiteral("Write validation rows to a file:"), this);
  layout->addWidget(WriteRows, row++, 0, 1, 2);
  RowsFileBox = new QLineEdit(this);
  Browse = new QPushButton(QStringLiteral("Browse"), this);
  layout->addWidget(RowsFileBox, row, 0);
  layout->addWidget(Browse, row++, 1);
  WeightRows = new QRadioButton(
      QStringLiteral("Use row weights for confusion matrix, sensitivity/specificity, etc."), this);
  CountRows = new QRadioButton(
      QStringLiteral("Use row counts for confusion matrix, etc. (no row weighting)"), this);
  // Without auto-exclusion a click on the button that is already checked would uncheck it. Both
  // handlers therefore end in ShowChecks, which sets the pair again from the one field
  // WeightConfusionMatrix.
  WeightRows->setAutoExclusive(false);
  CountRows->setAutoExclusive(false);
  layout->addWidget(WeightRows, row++, 0, 1, 2);
  layout->addWidget(CountRows, row++, 0, 1, 2);
  layout->setRowStretch(row, 1);

  connect(UseCvControl, &QCheckBox::clicked, this, [this](bool on) {
    Project()->UseCvControlVariable = on;
    if (on)
    {
      // Switching the control on marks data and categories as not current, so the next OnSetActive
      // sets the categories up again. Switching it off leaves them as they are.
      Project()->DataRead = false;
      Project()->CategoriesReady = false;
    }
    ShowChecks();
    MarkModified();
  });
  connect(VariableList, QOverload<int>::of(&QComboBox::activated), this,
          [this](int) { OnValidationVariableChosen(); });
  connect(WriteRows, &QCheckBox::clicked, this, [this](bool on) {
    Project()->WriteValidationRows = on;
    ShowChecks();
    MarkModified();
    // Must come after ShowChecks, which enables the box: a disabled widget does not take the
    // focus.
    RowsFileBox->setFocus();
  });
  connect(WeightRows, &QRadioButton::clicked, this, [this]() {
    Project()->WeightConfusionMatrix = 1;
    ShowChecks();
    MarkModified();
  });
  connect(CountRows, &QRadioButton::clicked, this, [this]() {
    Project()->WeightConfusionMatrix = 0;
    ShowChecks();
    MarkModified();
  });
  // Puts the chosen path into the box alone; the project receives it in OnKillActive. Cancelling
  // the dialog leaves the box as it was.
  connect(Browse, &QPushButton::clicked, this, [this]() {
    char chosen[DIALOG_PATH_SIZE];
    QByteArray box = ReadBoundedText(RowsFileBox->text(), DIALOG_PATH_SIZE);
    if (!ChooseSaveFile("Select output file for validation rows", 0,
                        "Comma delimited (*.CSV)|*.csv", box.constData(), "csv", nullptr, chosen))
      return;
    AddDefaultExtension(chosen, "csv", sizeof(chosen));
    RowsFileBox->setText(QString::fromUtf8(chosen));
  });
}

// The order matters: variable names first, then the categories if data or categories are not
// current, then the binding, and the lists last, because they select their entries by the bound
// pointers and count the bound variable's categories.
void CModelValidation::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  bool namesRead = CheckVariablesOrShowError(project);
  if (namesRead && (!project->DataRead || !project->CategoriesReady))
    SetupCategoriesOrShowError(project, false);
  project->BindCrossValidationVariable();
  project->BindValidationControlVariable();
  if (namesRead && CheckVariablesOrShowError(project))
  {
    FillCategoricalCombo(project, CvList, project->CvControlVariable);
    FillCategoricalCombo(project, VariableList, project->ValidationControlVariable);
    FillCategoryList();
    RowsFileBox->setText(QString::fromUtf8(project->ValidationRowsFileName));
  }
  ShowChecks();
}

// Lists the categories of the bound validation variable, with the category index as item data, and
// selects the one whose text equals the stored category. If none matches, the first category stays
// selected and OnKillActive stores it. Without a variable the list stays empty.
void CModelValidation::FillCategoryList()
{
  ProjectClass* project = Project();
  CategoryList->clear();
  VarClass* variable = project->ValidationControlVariable;
  if (!variable)
    return;
  char text[150];
  for (int i = 0; i < variable->CategoryCount; i++)
  {
    variable->GetCategoryText(i, text, sizeof(text), false, false);
    CategoryList->addItem(QString::fromUtf8(text), i);
    if (strcmp(text, project->ValidationControlCategory) == 0)
      CategoryList->setCurrentIndex(CategoryList->count() - 1);
  }
}

// Handlers change the project first and then call this, so a control never shows a state the
// project does not have. It also enables the fold list and the file controls according to their
// check boxes.
void CModelValidation::ShowChecks()
{
  ProjectClass* project = Project();
  UseCvControl->setChecked(project->UseCvControlVariable);
  CvList->setEnabled(project->UseCvControlVariable);
  WriteRows->setChecked(project->WriteValidationRows);
  RowsFileBox->setEnabled(project->WriteValidationRows);
  Browse->setEnabled(project->WriteValidationRows);
  WeightRows->setChecked(project->WeightConfusionMatrix);
  CountRows->setChecked(!project->WeightConfusionMatrix);
}

// Stores the choice at once, because the category list beside it depends on the variable. Choosing
// the same variable again changes nothing in the project and only rebuilds the category list.
void CModelValidation::OnValidationVariableChosen()
{
  ProjectClass* project = Project();
  auto* variable = static_cast<VarClass*>(VariableList->currentData().value<void*>());
  if (variable && strcmp(variable->Name, project->ValidationControlVariableName) != 0)
  {
    CopyStringBounded(project->ValidationControlVariableName, variable->Name,
                      sizeof(project->ValidationControlVariableName));
    project->ValidationControlVariable = variable;
    // The old category belonged to the previous variable and must not be matched against the new
    // one's.
    project->ValidationControlCategory[0] = '\0';
    MarkModified();
    // The categories can be listed straight away only if the variable has some and both flags say
    // they are current; otherwise the data is read and the categories are set up first.
    if (!(variable->CategoryCount > 0 && project->DataRead && project->CategoriesReady))
    {
      ReadDataOrShowError(project, true);
      SetupCategoriesOrShowError(project, false);
    }
  }
  else if (!variable)
  {
    project->ValidationControlVariableName[0] = '\0';
    MarkModified();
  }
  project->BindValidationControlVariable();
  FillCategoryList();
}

bool CModelValidation::OnKillActive()
{
  ProjectClass* project = Project();
  // A filled CvList has at least its "(none)" entry, so an empty one means the lists were never
  // filled. Returning here keeps the stored names from being overwritten with empty ones.
  if (!project || !CvList || CvList->count() == 0)
    return true;
  QByteArray cv = ChosenName(CvList, 60);
  if (strcmp(cv.constData(), project->CvControlVariableName) != 0)
  {
    CopyStringBounded(project->CvControlVariableName, cv.constData(),
                      sizeof(project->CvControlVariableName));
    project->BindCrossValidationVariable();
    MarkModified();
  }
  // Usually equal already, since OnValidationVariableChosen stores the name when it is picked.
  QByteArray name = ChosenName(VariableList, 60);
  if (strcmp(name.constData(), project->ValidationControlVariableName) != 0)
  {
    CopyStringBounded(project->ValidationControlVariableName, name.constData(),
                      sizeof(project->ValidationControlVariableName));
    project->BindValidationControlVariable();
    MarkModified();
  }
  // An empty category list gives an empty text, which clears the stored category.
  QByteArray category = ReadBoundedText(CategoryList->currentText(), 150);
  if (strcmp(category.constData(), project->ValidationControlCategory) != 0)
  {
    CopyStringBounded(project->ValidationControlCategory, category.constData(),
                      sizeof(project->ValidationControlCategory));
    project->BindValidationControlVariable();
    MarkModified();
  }
  // The file name is read whether or not writing the rows is switched on, so it survives switching
  // the option off.
  const TextField file = {RowsFileBox, nullptr, "ValidationRowsFileName", 300, nullptr};
  ReadTextFields(project, &file, 1);
  return true;
}
