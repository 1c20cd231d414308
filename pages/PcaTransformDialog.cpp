/*
 * Lets the user choose, load, switch off or clear a PCA transformation borrowed from another
 * project file, and keeps the current project in step with that choice. Load and Clear change the
 * project at once, while OK stores the check box and, with use enabled, loads a path that differs
 * from the bound file name. Both loading routes meet in LoadPcaTransformation, which replaces what
 * was bound. A change of the transformation or of its use marks the data for rereading, because
 * the component values come with that read.
 */
#include "pages/PcaTransformDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "app/shell/FrameServices.h"
#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "foundation/UiHooks.h"
#include "pages/PageFields.h"
#include "pages/PageServices.h"
#include "platform/MessageBox.h"
#include "project/PcaModel.h"
#include "project/ProjectClass.h"

namespace
{
const char* const BoundText = "The PCA transformation was successfully bound to this model.";

// Deletes the bound transformation and forgets which variables fed it. The
// component variables leave the list with the next read of the data.
void DropBoundTransformation(ProjectClass* project)
{
  // With nothing bound the data stay as read, so a call here does not force another read for no
  // reason.
  if (!project->BoundPca)
    return;
  delete project->BoundPca;
  project->BoundPca = nullptr;
  project->ClearPcaInputMarks();
  MarkDataForRereading(project);
}
} // namespace

CSetPcaTransform::CSetPcaTransform(QWidget* parent)
    : QDialog(parent), EnableBox(nullptr), ClearButton(nullptr), PathBox(nullptr),
      BrowseButton(nullptr), LoadButton(nullptr)
{
  setWindowTitle(QStringLiteral("Set PCA Transformation for Model"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(
      QStringLiteral("Specify a PCA transformation that will generate new variables for the model"),
      this));
  auto* enable = new QGroupBox(QStringLiteral("Enable PCA transformation"), this);
  auto* enableLayout = new QVBoxLayout(enable);
  EnableBox = new QCheckBox(QStringLiteral("Enable use of PCA transformation in model"), enable);
  ClearButton = new QPushButton(QStringLiteral("Clear (reset) PCA transformation"), enable);
  enableLayout->addWidget(EnableBox);
  enableLayout->addWidget(ClearButton);
  layout->addWidget(enable);
  auto* file = new QGroupBox(
      QStringLiteral("KAVEX project (kvx) file that contains the PCA transformation"), this);
  auto* fileLayout = new QGridLayout(file);
  PathBox = new QLineEdit(file);
  BrowseButton = new QPushButton(QStringLiteral("Browse"), file);
  LoadButton = new QPushButton(QStringLiteral("Load PCA transformation from file"), file);
  fileLayout->addWidget(PathBox, 0, 0);
  fileLayout->addWidget(BrowseButton, 0, 1);
  fileLayout->addWidget(LoadButton, 1, 0, 1, 2);
  layout->addWidget(file);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);

  ProjectClass* project = Project();
  // The controls take their state before the signals are connected, and UpdatePcaControls is
  // called by hand because setChecked does not emit clicked.
  EnableBox->setChecked(project && project->UseBoundPca);
  PathBox->setText(project ? QString::fromUtf8(project->BoundPcaFileName) : QString());
  UpdatePcaControls();

  connect(EnableBox, &QCheckBox::clicked, this, [this]() { UpdatePcaControls(); });
  connect(ClearButton, &QPushButton::clicked, this, [this]() { OnClear(); });
  connect(BrowseButton, &QPushButton::clicked, this, [this]() { OnBrowse(); });
  connect(LoadButton, &QPushButton::clicked, this, [this]() { OnLoad(); });
  connect(buttons, &QDialogButtonBox::accepted, this, &CSetPcaTransform::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CSetPcaTransform::reject);
}

ProjectClass* CSetPcaTransform::Project() const { return CurrentProject; }

void CSetPcaTransform::UpdatePcaControls()
{
  const bool on = EnableBox->isChecked();
  PathBox->setEnabled(on);
  BrowseButton->setEnabled(on);
  LoadButton->setEnabled(on);
}

void CSetPcaTransform::OnBrowse()
{
  char chosen[DIALOG_PATH_SIZE];
  QByteArray box = ReadBoundedText(PathBox->text(), DIALOG_PATH_SIZE);
  if (ChooseOpenFile("Select KAVEX project file", FILE_DIALOG_FILE_MUST_EXIST,
                     "KAVEX project (*.KVX)|*.kvx", box.constData(), "kvx", nullptr, chosen))
    PathBox->setText(QString::fromUtf8(chosen));
}

void CSetPcaTransform::OnClear()
{
  // Only the path box is emptied here, not BoundPcaFileName. If use stays enabled, OK sees the
  // empty path differ from the old name and clears the name too.
  PathBox->clear();
  if (ProjectClass* project = Project())
    DropBoundTransformation(project);
  SetDocumentModified(true);
}

// The path must not point into BoundPcaFileName, which is emptied before the file is loaded. A
// failed load leaves no transformation bound and an empty name, not the earlier binding.
bool CSetPcaTransform::LoadPcaTransformation(const char* path)
{
  ProjectClass* project = Project();
  if (!project)
    return false;
  DropBoundTransformation(project);
  project->BoundPcaFileName[0] = '\0';
  CheckVariablesOrShowError(project);
  if (!project->DataRead || !project->CategoriesReady)
    SetupCategoriesOrShowError(project, false);
  char message[600];
  PcaModel* model = project->LoadPcaTransformFile(path, message, sizeof(message));
  // A text in message counts as failure even when a model came back, so that model is deleted;
  // deleting null does nothing.
  if (!model || message[0])
  {
    delete model;
    ShowMessageBox(message[0] ? message : "The project file is corrupt.",
                   "Unable to load PCA transformation", MESSAGE_ICON_ERROR);
    return false;
  }
  project->BoundPca = model;
  CopyStringBounded(project->BoundPcaFileName, path, sizeof(project->BoundPcaFileName));
  project->UseBoundPca = 1;
  project->AddPcaComponentVariables(nullptr);
  // The component values come with the next read of the data.
  MarkDataForRereading(project);
  SetDocumentModified(true);
  return true;
}

void CSetPcaTransform::OnLoad()
{
  char path[DIALOG_PATH_SIZE];
  CopyStringBounded(path, ReadBoundedText(PathBox->text(), DIALOG_PATH_SIZE).constData(),
                    sizeof(path));
  if (!path[0])
  {
    ShowMessageBox("You did not specify the file with the PCA transformation.",
                   "Missing file specification", MESSAGE_ICON_ERROR);
    return;
  }
  AddDefaultExtension(path, "kvx", sizeof(path));
  // The completed path goes back into the box, so that OK later finds it equal to the stored name
  // and does not load the file twice. Typing "base" shows "base.kvx".
  PathBox->setText(QString::fromUtf8(path));
  if (LoadPcaTransformation(path))
    ShowMessageBox(BoundText, "Success");
}

void CSetPcaTransform::accept()
{
  ProjectClass* project = Project();
  if (!project)
  {
    QDialog::accept();
    return;
  }
  const bool use = EnableBox->isChecked();
  // The data are marked for rereading here only if the choice differs from the stored one.
  if (use != (project->UseBoundPca != 0))
  {
    project->UseBoundPca = use;
    project->AddPcaComponentVariables(nullptr);
    MarkDataForRereading(project);
  }
  // With use switched off the path box is ignored, and text typed there is not stored.
  if (project->UseBoundPca)
  {
    char path[DIALOG_PATH_SIZE];
    CopyStringBounded(path, ReadBoundedText(PathBox->text(), DIALOG_PATH_SIZE).constData(),
                      sizeof(path));
    if (path[0])
      AddDefaultExtension(path, "kvx", sizeof(path));
    if (strcmp(path, project->BoundPcaFileName) != 0)
    {
      // Needed for the empty path, since DropBoundTransformation leaves the file name as it was; a
      // successful load sets the name itself.
      CopyStringBounded(project->BoundPcaFileName, path, sizeof(project->BoundPcaFileName));
      if (!path[0])
        DropBoundTransformation(project);
      else if (!LoadPcaTransformation(path))
        return; // the dialog stays open
      else
        ShowMessageBox(BoundText, "Success");
    }
  }
  SetDocumentModified(true);
  QDialog::accept();
}

bool RunPcaTransformDialog(QWidget* parent)
{
  CSetPcaTransform dialog(parent);
  return dialog.exec() == QDialog::Accepted;
}

// Use can be on with nothing bound, for instance after OK with an empty path, so both are tested.
// The result points into the project and changes with its file name.
const char* BoundPcaBoxText(const ProjectClass* project)
{
  return project && project->UseBoundPca && project->BoundPca ? project->BoundPcaFileName : "";
}

// The page has to connect the button itself; no signal is connected here.
QPushButton* AddPcaTransformRow(QGridLayout* layout, int row, QWidget* page, QLineEdit** box)
{
  *box = new QLineEdit(page);
  (*box)->setReadOnly(true);
  auto* button = new QPushButton(QStringLiteral("Set PCA transform"), page);
  layout->addWidget(*box, row, 0, 1, 2);
  layout->addWidget(button, row, 2);
  return button;
}
