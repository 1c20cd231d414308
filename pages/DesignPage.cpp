/*
 * Builds the Design page and carries its settings between the controls and the project. Radio
 * buttons, check boxes and the model type act on the project at once, while text and number boxes
 * are filled by Refresh and read back by OnKillActive. EnableControls derives check marks and
 * enabled states from the project alone, so a handler must store its change there before calling
 * it. Until InitialisePage has run, the control pointers are null.
 */
#include "pages/DesignPage.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/shell/FrameServices.h"
#include "app/shell/MainFrame.h"
#include "foundation/PathFunctions.h"
#include "foundation/UiHooks.h"
#include "pages/ModelOptionGroups.h"
#include "pages/PageFields.h"
#include "pages/PageServices.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// Stored SplitCriterion values by radio position: choosing the second radio, Entropy, stores 3,
// and the fourth, Variance, stores 1. The order must match the radio names in InitialisePage.
const int CriterionCodes[4] = {2, 3, 5, 1};

// The rows hold no edit box, because the boxes belong to a page object. Refresh and OnKillActive
// each copy the rows and attach the boxes by index, so a reordered row must be reordered in both.
// Sharing the table gives showing and reading the same limits.
const NumberField DesignNumbers[] = {
    {nullptr, "CategoryLimit", 200, "%d", 10, 65000, 65000, 1, MarkCategoriesForSetup},
    {nullptr, "ClusterCategoryThreshold", 200, "%d", 1, 30, 30, 1, nullptr},
    {nullptr, "LiftGainBins", 200, "%d", 5, NoPageBound, NoPageBound, 1, nullptr}};

// A file box with its check box and "Browse".
void ChooseReportFile(QLineEdit* box, const char* title, const char* filter, const char* extension)
{
  char chosen[DIALOG_PATH_SIZE];
  QByteArray initial = ReadBoundedText(box->text(), DIALOG_PATH_SIZE);
  // When the dialog returns false, the box keeps its text. A chosen name goes only into the box;
  // the project receives it when OnKillActive reads the page.
  if (!ChooseSaveFile(title, 0, filter, initial.constData(), extension, nullptr, chosen))
    return;
  AddDefaultExtension(chosen, extension, sizeof(chosen));
  box->setText(QString::fromUtf8(chosen));
}
} // namespace

CModelDesign::CModelDesign()
    : CModelPage("Design"), TitleBox(nullptr), ModelTypeList(nullptr), CriterionGroup(nullptr),
      Criteria{}, CategoryLimitBox(nullptr), ClusterBox(nullptr), ClusterGroup(nullptr),
      BinsBox(nullptr), NotesBox(nullptr), WriteLog(nullptr), LogBox(nullptr), LogBrowse(nullptr),
      WriteXml(nullptr), XmlBox(nullptr), XmlBrowse(nullptr)
{
}

void CModelDesign::InitialisePage()
{
  auto* layout = new QGridLayout(this);
  // The row number advances with the last widget of each row, so a label and the box beside it use
  // the same value. A widget added to a row must come before that increment.
  int row = 0;
  layout->addWidget(new QLabel(QStringLiteral("Title of project"), this), row, 0);
  TitleBox = new QLineEdit(this);
  layout->addWidget(TitleBox, row++, 1, 1, 2);
  ModelTypeList = new QComboBox(this);
  layout->addWidget(MakeBuddyLabel("Type of model to build", ModelTypeList, this), row, 0);
  layout->addWidget(ModelTypeList, row++, 1, 1, 2);
  CriterionGroup = new QGroupBox(QStringLiteral("Decision tree fitting algorithm"), this);
  auto* criteria = new QVBoxLayout(CriterionGroup);
  const char* names[4] = {"Gini", "Entropy", "Misclassification cost", "Variance (regression)"};
  for (int i = 0; i < 4; i++)
  {
    Criteria[i] = new QRadioButton(QString::fromUtf8(names[i]), CriterionGroup);
    // Without Qt's exclusivity, EnableControls can leave the group with no radio checked, and it
    // is EnableControls that clears the previous choice after a click.
    Criteria[i]->setAutoExclusive(false);
    criteria->addWidget(Criteria[i]);
    connect(Criteria[i], &QRadioButton::clicked, this, [this, i]() {
      Project()->SplitCriterion = CriterionCodes[i];
      EnableControls();
      MarkModified();
    });
  }
  // The fitting algorithm stands beside the first rows, so the page fits
  // the sheet without scrolling.
  layout->addWidget(CriterionGroup, 0, 3, 5, 1);
  layout->addWidget(new QLabel(QStringLiteral("Max. categories for predictor variables:"), this), row, 0);
  CategoryLimitBox = new QLineEdit(this);
  layout->addWidget(CategoryLimitBox, row++, 1);
  ClusterGroup = new QGroupBox(this);
  auto* cluster = new QHBoxLayout(ClusterGroup);
  auto* clusterText = new QLabel(
      QStringLiteral("Use cluster analysis rather than exhaustive search to group target "
                     "categories if there are more than this number of predictor categories:"),
      ClusterGroup);
  clusterText->setWordWrap(true);
  ClusterBox = new QLineEdit(ClusterGroup);
  cluster->addWidget(clusterText, 1);
  cluster->addWidget(ClusterBox);
  layout->addWidget(ClusterGroup, row++, 0, 1, 3);
  layout->addWidget(new QLabel(QStringLiteral("Bins for Lift/Gain:"), this), row, 0);
  BinsBox = new QLineEdit(this);
  layout->addWidget(BinsBox, row++, 1);
  WriteLog = new QCheckBox(QStringLiteral("Write analysis report to a log file"), this);
  layout->addWidget(WriteLog, row++, 0, 1, 3);
  LogBox = new QLineEdit(this);
  LogBrowse = new QPushButton(QStringLiteral("Browse"), this);
  layout->addWidget(LogBox, row, 0, 1, 3);
  layout->addWidget(LogBrowse, row++, 3);
  WriteXml = new QCheckBox(QStringLiteral("Write analysis report to XML format log file"), this);
  layout->addWidget(WriteXml, row++, 0, 1, 3);
  XmlBox = new QLineEdit(this);
  XmlBrowse = new QPushButton(QStringLiteral("Browse"), this);
  layout->addWidget(XmlBox, row, 0, 1, 3);
  layout->addWidget(XmlBrowse, row++, 3);
  layout->addWidget(new QLabel(QStringLiteral("Notes about this project"), this), row++, 0, 1, 4);
  NotesBox = new QPlainTextEdit(this);
  layout->addWidget(NotesBox, row++, 0, 1, 4);

  // The activated signal comes from a user's choice only, so filling the list in Refresh does not
  // run this handler. The split criteria depend on the model type and are therefore set anew.
  connect(ModelTypeList, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    ApplyModelTypeChoice(Project(), ModelTypeList);
    EnableControls();
  });
  // The order matters: the project's flag decides whether EnableControls enables the file box, and
  // a disabled box cannot take the focus. The XML check box below follows the same steps.
  connect(WriteLog, &QCheckBox::clicked, this, [this](bool on) {
    Project()->WriteReportLog = on;
    EnableControls();
    if (on)
      LogBox->setFocus();
    MarkModified();
  });
  connect(WriteXml, &QCheckBox::clicked, this, [this](bool on) {
    Project()->WriteXmlReport = on;
    EnableControls();
    if (on)
      XmlBox->setFocus();
    MarkModified();
  });
  connect(LogBrowse, &QPushButton::clicked, this, [this]() {
    ChooseReportFile(LogBox, "Select analysis report log file", "Text (*.TXT)|*.txt", "txt");
  });
  connect(XmlBrowse, &QPushButton::clicked, this, [this]() {
    ChooseReportFile(XmlBox, "Select analysis report XML file", "XML file (*.XML)|*.xml", "xml");
  });
  TitleBox->setFocus();
}

// Brings the criterion radios and the report controls in line with the project without changing
// it. Setting a check mark in code emits no clicked signal, so the handlers that call this method
// are not entered again.
void CModelDesign::EnableControls()
{
  ProjectClass* project = Project();
  if (project->ModelType == MODEL_SINGLE_TREE || project->ModelType == MODEL_FOREST)
  {
    CriterionGroup->setEnabled(true);
    // Each branch below sets the check marks of only some radios. Without this clearing, Variance
    // would stay checked after the target changed from continuous to categorical.
    for (QRadioButton* radio : Criteria)
      radio->setChecked(false);
    if (project->TargetIsCategorical)
    {
      Criteria[3]->setEnabled(false);
      for (int i = 0; i < 3; i++)
      {
        Criteria[i]->setEnabled(true);
        // With SplitCriterion 5, only the third radio is checked; a code other than 2, 3 or 5
        // leaves all three unchecked.
        Criteria[i]->setChecked(project->SplitCriterion == CriterionCodes[i]);
      }
    }
    else
    {
      Criteria[3]->setEnabled(true);
      // A continuous target shows Variance whatever SplitCriterion holds. The stored value is left
      // alone, so a 3 still there when the target is categorical again shows as Entropy.
      Criteria[3]->setChecked(true);
      for (int i = 0; i < 3; i++)
        Criteria[i]->setEnabled(false);
    }
  }
  else
  {
    // For other model types the radios keep their last check marks and are only disabled.
    CriterionGroup->setEnabled(false);
    for (QRadioButton* radio : Criteria)
      radio->setEnabled(false);
  }
  WriteLog->setChecked(project->WriteReportLog);
  LogBox->setEnabled(project->WriteReportLog);
  LogBrowse->setEnabled(project->WriteReportLog);
  WriteXml->setChecked(project->WriteXmlReport);
  XmlBox->setEnabled(project->WriteXmlReport);
  XmlBrowse->setEnabled(project->WriteXmlReport);
}

// Loads the controls from the project. The number rows are a local copy, which lets the boxes be
// attached without touching the constant table.
void CModelDesign::Refresh()
{
  ProjectClass* project = Project();
  FillModelTypeCombo(project, ModelTypeList, project->ModelType);
  const TextField texts[] = {{TitleBox, nullptr, "ProjectTitle", 100, nullptr},
                             {nullptr, NotesBox, "ProjectNotes", 0, nullptr},
                             {LogBox, nullptr, "LogFileName", 300, nullptr},
                             {XmlBox, nullptr, "XmlFileName", 300, nullptr}};
  ShowTextFields(project, texts, 4);
  EnableControls();
  NumberField numbers[3] = {DesignNumbers[0], DesignNumbers[1], DesignNumbers[2]};
  numbers[0].Edit = CategoryLimitBox;
  numbers[1].Edit = ClusterBox;
  numbers[2].Edit = BinsBox;
  ShowNumberFields(project, numbers, 3);
  // The flag tells a project with no target from one with a continuous target, since
  // TargetIsCategorical can be false for both. The cluster setting is disabled only in the second
  // case; the search stops at the first target found.
  bool hasTarget = false;
  for (VarClass* variable = project->Variables; variable && !hasTarget; variable = variable->Next)
    hasTarget = variable->Role == ROLE_TARGET;
  ClusterGroup->setEnabled(project->TargetIsCategorical || !hasTarget);
}

// Stores the boxes' contents and always lets the user leave. Without a project, or if the page was
// never built, there is nothing to read.
bool CModelDesign::OnKillActive()
{
  ProjectClass* project = Project();
  if (!project || !TitleBox)
    return true;
  NumberField numbers[3] = {DesignNumbers[0], DesignNumbers[1], DesignNumbers[2]};
  numbers[0].Edit = CategoryLimitBox;
  numbers[1].Edit = ClusterBox;
  numbers[2].Edit = BinsBox;
  ReadNumberFields(project, numbers, 3);
  // The title is read apart from the other texts because the result of its own read decides
  // whether the frame title is set. That call takes the title from the project, so the read has to
  // come first.
  const TextField title = {TitleBox, nullptr, "ProjectTitle", 100, nullptr};
  if (ReadTextFields(project, &title, 1) && TheMainFrame)
    TheMainFrame->SetFrameTitle(project->ProjectTitle, project->ProjectFileName);
  const TextField texts[] = {{nullptr, NotesBox, "ProjectNotes", 0, nullptr},
                             {LogBox, nullptr, "LogFileName", 300, nullptr},
                             {XmlBox, nullptr, "XmlFileName", 300, nullptr}};
  ReadTextFields(project, texts, 3);
  return true;
}
