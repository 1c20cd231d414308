/*
 * Translates the current model to source code and reports the result. TranslateModelInteractive
 * empties the project's list of generated paths, runs the translator under a small progress box,
 * then shows either an error message or CTransReport with the paths now in the list. Everything
 * runs in sequence on the calling thread, so the progress box is shown without an event loop of
 * its own.
 */
#include "app/shell/TranslationDialogs.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdlib>

#include "app/shell/FrameServices.h"
#include "app/shell/MainFrame.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "platform/MessagePump.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"

CTransProgress::CTransProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
  // The box must not be modal, because the caller goes on to translate while it is visible.
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Generating source code..."), this));
  adjustSize();
  CenterOnFrame(this);
  HideOrMinimizeWindow(this);
}

CTransReport::CTransReport(const PathListNode* files, QWidget* parent) : QDialog(parent)
{
  setWindowTitle(QStringLiteral("Translation report"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("The translation was successful."), this), 0,
                    Qt::AlignHCenter);
  Files = new QTreeWidget(this);
  Files->setColumnCount(1);
  Files->setHeaderLabels({QStringLiteral("Generated source files")});
  Files->setRootIsDecorated(false);
  // The list is only read: each path is copied into a tree item, and a null path gives an empty
  // row. The project keeps ownership of the nodes.
  for (const PathListNode* node = files; node; node = node->Next)
    new QTreeWidgetItem(Files, {QString::fromUtf8(node->Path ? node->Path : "")});
  Files->sortItems(0, Qt::AscendingOrder);
  Files->setMinimumSize(540, 240);
  layout->addWidget(Files);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  adjustSize();
  CenterOnFrame(this);
  HideOrMinimizeWindow(this);
}

QString TranslationFailureText(const char* message, int language)
{
  // The translator's own message takes precedence. Otherwise language 3 names SAS, 2 names C++,
  // and any other value falls to C.
  if (message && message[0])
    return QString::fromUtf8(message);
  const char* name = language == 3 ? "SAS" : language == 2 ? "C++" : "C";
  return QStringLiteral("This model type cannot be translated to %1.").arg(QLatin1String(name));
}

namespace
{
// The files of an earlier translation are no part of this one's report.
void ForgetGeneratedPaths(ProjectClass* project)
{
  // The next pointer is saved before its node goes. The path is released with free and the node
  // with delete, and the two must not be swapped. The loop leaves the project's list null.
  while (project->GeneratedPaths)
  {
    PathListNode* next = project->GeneratedPaths->Next;
    free(project->GeneratedPaths->Path);
    delete project->GeneratedPaths;
    project->GeneratedPaths = next;
  }
}
} // namespace

bool TranslateModelInteractive(QWidget* parent)
{
  if (TheMainFrame && TheMainFrame->RefuseWhileRunning())
    return false;
  ProjectClass* project = CurrentProject;
  if (!project)
    return false;
  char message[TranslationMessageSize];
  message[0] = '\0';
  bool translated = false;
  // Done before translating, since the report lists whatever the project holds afterwards.
  ForgetGeneratedPaths(project);
  {
    // The block's end destroys the progress box before the error message or the report opens.
    CTransProgress progress(parent);
    progress.show();
    HideOrMinimizeWindow(&progress);
    // Handles pending window events so the box can be painted before the translator occupies the
    // thread.
    PumpUiMessages();
    translated = TranslateModelSource(project, project->TranslationLanguage,
                                      project->TranslationOutputFile, message);
  }
  if (!translated)
  {
    // The bytes are kept in a named variable because constData points into them while the message
    // box is open.
    QByteArray text = TranslationFailureText(message, project->TranslationLanguage).toUtf8();
    ShowMessageBox(text.constData(), "Translation failed", MESSAGE_ICON_ERROR);
    return false;
  }
  CTransReport report(project->GeneratedPaths, parent);
  report.exec();
  return true;
}
