/*
 * Lets the user name a project, point it at a data file and say how that file is parsed, sampled
 * and stored. Some controls write to the project at once, while the number boxes, the notes and
 * typed file names wait until ApplyDataSettings or OnKillActive collects them. DelimiterSettled
 * links the handlers: while it is false, editing the data file name or applying the settings runs
 * delimiter detection. DataRead links the rest: settings that affect the rows lead to a new read
 * before the page is left or the PCA dialog opens.
 */
#include "pages/ProjectPage.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>

#include "app/shell/FrameServices.h"
#include "app/shell/KavexDocument.h"
#include "app/shell/MainFrame.h"
#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "foundation/UiHooks.h"
#include "pages/DelimiterRadios.h"
#include "pages/PageFields.h"
#include "pages/PageServices.h"
#include "pages/PcaTransformDialog.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"

namespace
{
// Without a main frame there is no title to update, and the call does nothing.
void UpdateFrameTitle(ProjectClass* project)
{
  if (TheMainFrame)
    TheMainFrame->SetFrameTitle(project->ProjectTitle, project->ProjectFileName);
}
} // namespace

CModelStart::CModelStart()
    : CModelPage("Project"), TitleBox(nullptr), DataFileBox(nullptr), Delimiters(nullptr),
      AllRows(nullptr), SubsetRows(nullptr), PercentBox(nullptr), DiskCache(nullptr),
      CacheLabel(nullptr), CacheBox(nullptr), ProjectFileBox(nullptr), NotesBox(nullptr),
      PcaBox(nullptr), DelimiterSettled(false)
{
}

// Builds the controls first, then fills the number boxes, then connects the signals. The check
// marks and enabled states are left to Refresh.
void CModelStart::InitialisePage()
{
  ProjectClass* project = Project();
  auto* layout = new QGridLayout(this);
  int row = 0;
  layout->addWidget(new QLabel(QStringLiteral("Title of project"), this), row, 0);
  TitleBox = new QLineEdit(this);
  layout->addWidget(TitleBox, row++, 1, 1, 2);
  layout->addWidget(new QLabel(QStringLiteral("Input data file"), this), row, 0);
  DataFileBox = new QLineEdit(QString::fromUtf8(project->DataFileName), this);
  layout->addWidget(DataFileBox, row, 1);
  auto* browseData = new QPushButton(QStringLiteral("Browse Files"), this);
  layout->addWidget(browseData, row++, 2);
  Delimiters = new CDelimiterRadios(this);
  layout->addWidget(Delimiters, row++, 0, 1, 3);
  AllRows = new QRadioButton(QStringLiteral("Use all rows in the data file"), this);
  SubsetRows = new QRadioButton(QStringLiteral("Randomly select this percent of the rows:"), this);
  // With Qt's own exclusivity off, Refresh alone decides both marks from RandomRowSubset. A click
  // on the button that is already checked would switch it off, so each click handler ends with
  // Refresh to put the mark back.
  AllRows->setAutoExclusive(false);
  SubsetRows->setAutoExclusive(false);
  PercentBox = new QLineEdit(this);
  layout->addWidget(AllRows, row++, 0, 1, 2);
  layout->addWidget(SubsetRows, row, 0, 1, 2);
  layout->addWidget(PercentBox, row++, 2);
  DiskCache = new QCheckBox(QStringLiteral("Store data in a virtual memory disk file."), this);
  layout->addWidget(DiskCache, row++, 0, 1, 2);
  CacheLabel = new QLabel(QStringLiteral("Memory cache (MB):"), this);
  CacheBox = new QLineEdit(this);
  layout->addWidget(CacheLabel, row, 0);
  layout->addWidget(CacheBox, row++, 1);
  layout->addWidget(new QLabel(QStringLiteral("Bind PCA transformation to project"), this), row++,
                    0, 1, 3);
  QPushButton* setPca = AddPcaTransformRow(layout, row++, this, &PcaBox);
  layout->addWidget(
      new QLabel(QStringLiteral("File where information about this project is to be stored"), this),
      row++, 0, 1, 3);
  ProjectFileBox = new QLineEdit(this);
  auto* browseProject = new QPushButton(QStringLiteral("Browse Files"), this);
  layout->addWidget(ProjectFileBox, row, 0, 1, 2);
  layout->addWidget(browseProject, row++, 2);
  layout->addWidget(new QLabel(QStringLiteral("Notes about this project"), this), row++, 0, 1, 3);
  NotesBox = new QPlainTextEdit(this);
  layout->addWidget(NotesBox, row++, 0, 1, 3);

  char text[64];
  snprintf(text, sizeof(text), "%.0lf", project->RowSubsetPercent);
  PercentBox->setText(QString::fromUtf8(text));
  CacheBox->setText(QString::number(project->DataCacheMegabytes));
  // A page that has just been built has neither a detected nor a chosen delimiter, so the first
  // edit of the data file name may detect one.
  DelimiterSettled = false;

  connect(DataFileBox, &QLineEdit::editingFinished, this, [this]() { OnDataFileEdited(); });
  connect(TitleBox, &QLineEdit::editingFinished, this, [this]() { OnTitleEdited(); });
  connect(browseData, &QPushButton::clicked, this, [this]() { OnBrowseData(); });
  connect(browseProject, &QPushButton::clicked, this, [this]() { OnBrowseProject(); });
  connect(setPca, &QPushButton::clicked, this, [this]() { OnSetPcaTransform(); });
  PcaBox->setText(QString::fromUtf8(BoundPcaBoxText(project)));
  Delimiters->Chosen = [this](int id) { OnDelimiterChosen(id); };
  // The handlers listen to clicked, which Qt does not emit for setChecked, so Refresh can set the
  // marks without triggering them again.
  connect(AllRows, &QRadioButton::clicked, this, [this]() {
    ChooseRowSubset(Project(), false);
    Refresh();
  });
  connect(SubsetRows, &QRadioButton::clicked, this, [this]() {
    ChooseRowSubset(Project(), true);
    Refresh();
  });
  // Switching the storage of the data also resets what has been loaded, so both steps belong
  // together.
  connect(DiskCache, &QCheckBox::clicked, this, [this](bool on) {
    Project()->UseDiskDataCache = on;
    Project()->ResetData(true, true);
    MarkModified();
    Refresh();
  });
  TitleBox->setFocus();
}

// Shows the project's state in the marks and enabled states. The texts of the percent and cache
// boxes are not touched, so a number typed but not yet applied survives.
void CModelStart::Refresh()
{
  ProjectClass* project = Project();
  Delimiters->Show(project->DecimalPointChar, project->ColumnDelimiter);
  AllRows->setChecked(!project->RandomRowSubset);
  SubsetRows->setChecked(project->RandomRowSubset);
  PercentBox->setEnabled(project->RandomRowSubset);
  DiskCache->setChecked(project->UseDiskDataCache);
  CacheBox->setEnabled(project->UseDiskDataCache);
  CacheLabel->setEnabled(project->UseDiskDataCache);
}

// Works on a local copy of the box text, since adding the extension changes the buffer in place.
// The proposal replaces whatever the project file box holds, and the project itself gets that name
// when OnKillActive reads the box.
void CModelStart::DeriveProjectFileName()
{
  QByteArray box = ReadBoundedText(DataFileBox->text(), DIALOG_PATH_SIZE);
  char name[DIALOG_PATH_SIZE];
  CopyStringBounded(name, box.constData(), sizeof(name));
  AddDefaultExtension(name, "csv", sizeof(name));
  const char* known = Project()->DataFileName;
  if (!known[0] || FindSubstringNoCase(static_cast<const char*>(name), known))
    DelimiterSettled = false;
  if (!name[0])
    return;
  ProjectFileBox->setText(QString::fromUtf8(ProposeProjectFileName(name)));
}

// The result stays an int until it has been compared with NoDelimiterFound, and only then is
// narrowed to a char. When nothing is found, the delimiter and DelimiterSettled keep their values,
// so a later call can try again.
void CModelStart::RunDelimiterDetection()
{
  QByteArray box = ReadBoundedText(DataFileBox->text(), DIALOG_PATH_SIZE);
  int found = DetectColumnDelimiter(box.constData());
  if (found == NoDelimiterFound)
    return;
  Project()->ColumnDelimiter = static_cast<char>(found);
  DelimiterSettled = true;
}

// The project file name is derived first because that step can clear DelimiterSettled, which the
// test below relies on.
void CModelStart::OnDataFileEdited()
{
  DeriveProjectFileName();
  if (!DelimiterSettled)
  {
    RunDelimiterDetection();
    Refresh();
  }
}

void CModelStart::OnTitleEdited()
{
  // The limit comes from sizeof, so ProjectTitle must stay a char array; with a pointer this would
  // give the pointer's size.
  QByteArray title = ReadBoundedText(TitleBox->text(), sizeof(Project()->ProjectTitle));
  CopyStringBounded(Project()->ProjectTitle, title.constData(), sizeof(Project()->ProjectTitle));
  UpdateFrameTitle(Project());
}

void CModelStart::OnBrowseData()
{
  char chosen[DIALOG_PATH_SIZE];
  QByteArray box = ReadBoundedText(DataFileBox->text(), DIALOG_PATH_SIZE);
  if (ChooseOpenFile("Select data file", FILE_DIALOG_FILE_MUST_EXIST,
                     "Comma delimited (*.CSV)|*.csv", box.constData(), "csv", nullptr, chosen))
  {
    DataFileBox->setText(QString::fromUtf8(chosen));
    CopyStringBounded(Project()->DataFileName, chosen, sizeof(Project()->DataFileName));
  }
  // Qt's setText does not emit editingFinished, so the follow-up work is called directly. It also
  // runs after a cancelled dialog, on the text already in the box.
  DeriveProjectFileName();
  RunDelimiterDetection();
  Refresh();
  ProjectFileBox->setFocus();
}

// Proposes the data file's name with the project extension, so sales.csv is offered as sales.kvx.
// A cancelled dialog leaves the box, the project and the document as they were.
void CModelStart::OnBrowseProject()
{
  QByteArray proposal = ReadBoundedText(DataFileBox->text(), DIALOG_PATH_SIZE);
  char initial[DIALOG_PATH_SIZE];
  CopyStringBounded(initial, proposal.constData(), sizeof(initial));
  if (*FindExtension(initial))
    ReplaceExtension(initial, sizeof(initial), ".kvx");
  char chosen[DIALOG_PATH_SIZE];
  if (!ChooseSaveFile("Specify KAVEX project file", 0, "KAVEX project (*.kvx)|*.kvx", initial,
                      "kvx", nullptr, chosen))
    return;
  // The extension is added before the name is handed on, so the project, the box and the document
  // all get the same path.
  AddDefaultExtension(chosen, "kvx", sizeof(chosen));
  CopyStringBounded(Project()->ProjectFileName, chosen, sizeof(Project()->ProjectFileName));
  ProjectFileBox->setText(QString::fromUtf8(chosen));
  if (TheDocument)
    TheDocument->SetPathName(QString::fromUtf8(chosen));
}

void CModelStart::OnDelimiterChosen(int id)
{
  ProjectClass* project = Project();
  CDelimiterRadios::ApplyChoice(id, &project->DecimalPointChar, &project->ColumnDelimiter);
  // A choice made by hand counts as settled, which keeps ApplyDataSettings from detecting over it.
  DelimiterSettled = true;
  Refresh();
  MarkModified();
  if (id == CDelimiterRadios::DelimiterOther)
    Delimiters->OtherBox()->setFocus();
}

// Moves the data settings from the controls into the project. An empty file name stops it before
// anything is stored; the numbers further down have bounds of their own and do not make it fail.
bool CModelStart::ApplyDataSettings()
{
  ProjectClass* project = Project();
  QByteArray box = ReadBoundedText(DataFileBox->text(), sizeof(project->DataFileName));
  if (box.isEmpty())
  {
    ShowMessageBox("You must specify the name of the data file.", "No data file",
                   MESSAGE_ICON_ERROR);
    DataFileBox->setFocus();
    return false;
  }
  // The comparison is case-sensitive, so a name that differs only in case counts as a new file and
  // resets the data.
  if (strcmp(box.constData(), project->DataFileName) != 0)
  {
    CopyStringBounded(project->DataFileName, box.constData(), sizeof(project->DataFileName));
    project->DataFileChanged = true;
    project->LastRowCount = 0;
    project->ResetData(true, true);
  }
  if (!DelimiterSettled)
    RunDelimiterDetection();
  // This comes after detection, so while the Other button is checked the character in its box has
  // the last word.
  if (Delimiters->OtherChecked())
  {
    char other = Delimiters->OtherCharacter();
    if (other != project->ColumnDelimiter)
    {
      project->ColumnDelimiter = other;
      MarkModified();
    }
  }
  static const NumberField fields[] = {
      {nullptr, "RowSubsetPercent", 100, "%.0lf", 1, 100, 100, 1, nullptr},
      {nullptr, "DataCacheMegabytes", 100, "%d", 1, 1500, 1200, 1, nullptr}};
  // The static table is shared and const, so its Edit pointers are null. Each entry is copied and
  // given this page's box before use.
  NumberField percent = fields[0];
  percent.Edit = PercentBox;
  // A true result clears DataRead, which makes OnKillActive and OnSetPcaTransform read the file
  // again. The cache size below has no such effect.
  if (ReadNumberFields(project, &percent, 1))
  {
    project->DataRead = false;
    project->LastRowCount = 0;
  }
  NumberField cache = fields[1];
  cache.Edit = CacheBox;
  ReadNumberFields(project, &cache, 1);
  return true;
}

// The dialog opens only once the settings are applied and the data is read. Applying comes first
// because it can clear DataRead.
void CModelStart::OnSetPcaTransform()
{
  ProjectClass* project = Project();
  if (!ApplyDataSettings())
    return;
  if (!project->DataRead && !ReadDataOrShowError(project, true))
    return;
  RunPcaTransformDialog(this);
  PcaBox->setText(QString::fromUtf8(BoundPcaBoxText(project)));
}

// Stores the title, data settings, project file name and notes before trying to read the data, so
// these are kept even when the read fails. Returning false then keeps the user on the page.
bool CModelStart::OnKillActive()
{
  ProjectClass* project = Project();
  QByteArray title = ReadBoundedText(TitleBox->text(), sizeof(project->ProjectTitle));
  CopyStringBounded(project->ProjectTitle, title.constData(), sizeof(project->ProjectTitle));
  ApplyDataSettings();
  QByteArray file = ReadBoundedText(ProjectFileBox->text(), sizeof(project->ProjectFileName));
  CopyStringBounded(project->ProjectFileName, file.constData(), sizeof(project->ProjectFileName));
  // An empty name is left empty, so a project without a file does not end up with a bare extension
  // as its name.
  if (project->ProjectFileName[0])
    AddDefaultExtension(project->ProjectFileName, "kvx", sizeof(project->ProjectFileName));
  TextField notes = {nullptr, NotesBox, "ProjectNotes", 0, nullptr};
  ReadTextFields(project, &notes, 1);
  UpdateFrameTitle(project);
  if (!project->DataRead && !ReadDataOrShowError(project, true))
    return false;
  return true;
}
