/*
 * Starts the windowed program, runs its event loop and connects the engine's message and
 * file-dialog hooks to Qt. RunWindowedApplication checks for a display, creates the application
 * object, installs the hooks, and only then builds the main frame, which may already need them. A
 * command-file run takes the same path, but its messages go to a log sink instead of message
 * boxes. The hooks are process-wide state and are cleared again before the function returns.
 */
#include "app/shell/ShellMain.h"

#include <QApplication>
#include <QFileDialog>
#include <QFont>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/batch/BatchRunner.h"
#include "app/batch/CommandLine.h"
#include "app/shell/KavexDocument.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ModelProgress.h"
#include "foundation/UiHooks.h"
#include "platform/MessageBox.h"
#include "project/ReportWriter.h"

const char* const NoDisplayText =
    "KAVEX needs a display to show its windows, and none was found.\n"
    "Run a command file without windows instead:  kavex -hide -c=job.cmd\n";

QWidget* DialogOwner()
{
  // The modal dialog is asked for first because it blocks input to the other windows; a box owned
  // by one of those could end up behind it.
  if (QWidget* modal = QApplication::activeModalWidget())
    return modal;
  if (QWidget* active = QApplication::activeWindow())
    return active;
  return TheMainFrame;
}

namespace
{
int DesktopMessageBox(const char* text, const char* caption, int icon)
{
  QMessageBox box(DialogOwner());
  box.setWindowTitle(QString::fromUtf8(caption ? caption : "KAVEX"));
  box.setText(QString::fromUtf8(text ? text : ""));
  switch (icon)
  {
  case MESSAGE_ICON_ERROR: box.setIcon(QMessageBox::Critical); break;
  case MESSAGE_ICON_WARNING: box.setIcon(QMessageBox::Warning); break;
  case MESSAGE_ICON_INFORMATION: box.setIcon(QMessageBox::Information); break;
  case MESSAGE_ICON_QUESTION: box.setIcon(QMessageBox::Question); break;
  default: break;
  }
  // Only a question gets Yes, No and Cancel. The other icons set no buttons, so Qt supplies a
  // single OK, which is answered by the last return.
  if (icon == MESSAGE_ICON_QUESTION)
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  int answer = box.exec();
  if (answer == QMessageBox::Yes)
    return MESSAGE_ANSWER_YES;
  if (answer == QMessageBox::No)
    return MESSAGE_ANSWER_NO;
  if (answer == QMessageBox::Cancel)
    return MESSAGE_ANSWER_CANCEL;
  return MESSAGE_ANSWER_OK;
}

bool DesktopChooseFiles(const FileDialogRequest& request, std::vector<std::string>& paths)
{
  QStringList filters;
  for (const FileDialogFilter& filter : request.filters)
  {
    // A description that shows its pattern already ("KAVEX (*.kvx)") is
    // not given it twice.
    QString description = QString::fromUtf8(filter.description.c_str());
    QString pattern = QString::fromUtf8(filter.pattern.c_str());
    // Qt reads the pattern from the parentheses, so each filter needs one there: "Data" with
    // "*.csv" becomes "Data (*.csv)".
    if (!description.endsWith(QStringLiteral("(") + pattern + QStringLiteral(")")))
      description += QStringLiteral(" (") + pattern + QStringLiteral(")");
    filters << description;
  }
  QString folder = QString::fromUtf8(request.folder.c_str());
  // Folder "/tmp" and name "a.kvx" start at "/tmp/a.kvx". With an empty name the trailing slash
  // remains and the dialog opens in the folder itself.
  QString start = folder.isEmpty() ? QString::fromUtf8(request.fileName.c_str())
                                   : folder + QStringLiteral("/") +
                                         QString::fromUtf8(request.fileName.c_str());
  QString title = QString::fromUtf8(request.title.c_str());
  QString filterText = filters.join(QStringLiteral(";;"));
  QStringList chosen;
  if (request.save)
  {
    QString path = QFileDialog::getSaveFileName(DialogOwner(), title, start, filterText);
    // The default extension is added only where the name has none: with "kvx", "model" becomes
    // "model.kvx" while "model.txt" stays as typed. A cancelled dialog gives an empty path, which
    // must not turn into ".kvx".
    if (!path.isEmpty() && !request.defaultExtension.empty() && QFileInfo(path).suffix().isEmpty())
      path += QStringLiteral(".") + QString::fromUtf8(request.defaultExtension.c_str());
    if (!path.isEmpty())
      chosen << path;
  }
  else if (request.multiple)
    chosen = QFileDialog::getOpenFileNames(DialogOwner(), title, start, filterText);
  else
  {
    QString path = QFileDialog::getOpenFileName(DialogOwner(), title, start, filterText);
    if (!path.isEmpty())
      chosen << path;
  }
  // Paths are added as UTF-8 behind what the vector already holds; a cancelled dialog adds
  // nothing.
  for (const QString& path : chosen)
    paths.push_back(path.toUtf8().constData());
  return !paths.empty();
}

// File-system folders only, over the window in front (the engine's owner
// handle is not a widget, so it is not used).
bool DesktopBrowseForFolder(const std::string& title, void*, std::string& folder)
{
  QString chosen = QFileDialog::getExistingDirectory(DialogOwner(), QString::fromUtf8(title.c_str()),
                                                     QString(), QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty())
    return false;
  folder = chosen.toUtf8().constData();
  return true;
}

// A command-file run goes on without anyone to answer: its messages go
// to standard error and into the batch log, as in a run without windows.
void LogBatchMessage(const char* line)
{
  // The line is passed as an argument, not as the format, so a percent sign in a message is
  // printed as it stands.
  TheBatchRunner.LogError("%s\n", line);
}

void DesktopSetModified(bool modified)
{
  if (TheDocument)
    TheDocument->SetModified(modified);
}
} // namespace

bool ShellDisplayAvailable()
{
  // A variable that is set but empty counts as not set.
  auto set = [](const char* name) {
    const char* value = getenv(name);
    return value && value[0];
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

void InstallDesktopDialogs()
{
  SetMessageBoxHook(DesktopMessageBox);
  UiHookTable hooks;
  hooks.setDocumentModified = DesktopSetModified;
  hooks.chooseFiles = DesktopChooseFiles;
  hooks.browseForFolder = DesktopBrowseForFolder;
  hooks.openInBrowser = OpenWithDesktopViewer;
  SetUiHookTable(&hooks);
}

void UseDesktopFont()
{
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSize(10);
  QApplication::setFont(font);
}

int RunWindowedApplication(int argc, char** argv)
{
  // Qt aborts when it finds no display; say what is needed instead.
  if (!ShellDisplayAvailable())
  {
    // This path returns before the later call that shows the held messages, so they are released
    // here, ahead of the display text.
    ShowHeldStartupMessages();
    fputs(NoDisplayText, stderr);
    return 2;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KAVEX"));
  // The font is set before any window exists, so that the first layouts already use its metrics.
  UseDesktopFont();
  InstallDesktopDialogs();
  if (BatchMode)
  {
    // Undoes the message box hook that InstallDesktopDialogs has just set; the file dialog hooks
    // stay installed. This must come after the installation, or the hook would be set again.
    SetMessageBoxHook(nullptr);
    SetMessageLogSink(LogBatchMessage);
  }
  InstallProgressWindowMakers();
  // Messages about the options, now that there is a window system for them
  // (a command-file run writes them to standard error and its log).
  ShowHeldStartupMessages();

  int status = 0;
  {
    // The inner block destroys the frame while the application object and the hooks still exist;
    // the exit status is copied out before that.
    CMainFrame frame;
    // A first plain argument names a project to open.
    for (int i = 1; i < argc; i++)
      if (!IsCommandLineOption(argv[i]))
      {
        frame.OpenDocumentFile(QString::fromLocal8Bit(argv[i]));
        break;
      }
    if (!HideOption)
    {
      if (MinimizeOption)
        frame.showMinimized();
      else
        frame.show();
    }
    // A zero timer fires only once the event loop runs, so the batch starts inside exec. With the
    // frame as context, the call is dropped if the frame is gone.
    if (BatchMode)
      QTimer::singleShot(0, &frame, [&frame]() { frame.StartBatch(); });
    application.exec();
    status = frame.ExitStatus();
  }
  SetMessageBoxHook(nullptr);
  SetMessageLogSink(nullptr);
  SetUiHookTable(nullptr);
  return status;
}
