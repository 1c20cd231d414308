/*
 * Runs a small dialog that shows the support vector count and writes the vectors to a named file.
 * The constructor fills the boxes from the current project, and OnWriteFile passes the typed name
 * to the writer and reports its message. The dialog keeps no project pointer: both steps read
 * CurrentProject afresh.
 */
#include "pages/SupportVectorFileDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>

#include "app/shell/FrameServices.h"
#include "foundation/UiHooks.h"
#include "models/stat/svm/SvmModel.h"
#include "models/stat/svm/SvmProject.h"
#include "pages/PageFields.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"

namespace
{
// The caption and icon of each refusal or failure of the writer.
void ShowWriteFailure(const char* message)
{
  if (strcmp(message, "There are no support vectors") == 0)
    ShowMessageBox(message, "No vectors", MESSAGE_ICON_WARNING);
  else if (strcmp(message, "You must specify a file name") == 0)
    ShowMessageBox(message, "Missing file name", MESSAGE_ICON_ERROR);
  else if (strcmp(message, "Unable to create output file") == 0)
    ShowMessageBox(message, "File open error", MESSAGE_ICON_ERROR);
  else
    ShowMessageBox(message, "File write error", MESSAGE_ICON_ERROR);
}
} // namespace

CSvmWriteVec::CSvmWriteVec(QWidget* parent) : QDialog(parent)
{
  setWindowTitle(QStringLiteral("Write SVM support vectors to a file"));
  auto* layout = new QGridLayout(this);
  CountBox = new QLineEdit(this);
  CountBox->setReadOnly(true);
  FileBox = new QLineEdit(this);
  FileBox->setMinimumWidth(360);
  layout->addWidget(new QLabel(QStringLiteral("Number of support vectors:"), this), 0, 0);
  layout->addWidget(CountBox, 0, 1);
  layout->addWidget(new QLabel(QStringLiteral("Output file:"), this), 1, 0);
  layout->addWidget(FileBox, 1, 1, 1, 2);
  WriteButton = new QPushButton(QStringLiteral("Write file"), this);
  WriteButton->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  layout->addWidget(WriteButton, 2, 1);
  layout->addWidget(cancel, 2, 2);
  connect(WriteButton, &QPushButton::clicked, this, [this]() { OnWriteFile(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  ProjectClass* project = CurrentProject;
  // Shows 0 when there is no project or no SVM model, so the dialog can still open.
  const int count = project && project->Svm && project->Svm->l > 0 ? project->Svm->l : 0;
  CountBox->setText(QString::number(count));
  if (project)
    FileBox->setText(QString::fromUtf8(project->SvmVectorFileName));
  FileBox->setFocus();
  CenterOnFrame(this);
}

void CSvmWriteVec::OnWriteFile()
{
  ProjectClass* project = CurrentProject;
  if (!project)
  {
    reject();
    return;
  }
  // The name is bounded by the size of the project's own file name field. The local array keeps
  // the bytes alive during the call.
  QByteArray path = ReadBoundedText(FileBox->text(), sizeof(project->SvmVectorFileName));
  char message[600] = "";
  // A negative result means failure, with the reason in message. Returning without accept leaves
  // the typed name in place for another try. Otherwise the same buffer holds the text shown on
  // completion.
  if (WriteSupportVectorFile(project, path.constData(), message, sizeof(message)) < 0)
  {
    ShowWriteFailure(message);
    return;
  }
  ShowMessageBox(message, "File creation completed", MESSAGE_ICON_INFORMATION);
  accept();
}
