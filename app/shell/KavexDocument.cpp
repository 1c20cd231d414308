/*
 * Moves project files in and out of CurrentProject on behalf of the main window and keeps the
 * recent file list in the registry. Opening and saving both post a box command to the frame, pump
 * messages so that the box appears, do the file work, then post the closing command and pump
 * again. The modified flag, cleared by a successful open or save, decides whether SaveModified
 * asks anything. OnOpenDocument asks nothing itself and deletes the old project first, so the save
 * prompt has to come before it.
 */
#include "app/shell/KavexDocument.h"

#include <QFileInfo>
#include <QStatusBar>
#include <cstdlib>

#include "app/batch/BatchRunner.h"
#include "app/shell/ActionTree.h"
#include "app/shell/BackgroundSave.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainView.h"
#include "app/shell/PopupProgress.h"
#include "app/shell/ShellCommands.h"
#include "foundation/Config.h"
#include "platform/MessagePump.h"
#include "foundation/UiHooks.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"

CKAVEXDoc* TheDocument = nullptr;
int CKAVEXDoc::LoadingPercent = 0;

namespace
{
// Bytes of the save step's message buffer.
const int SaveMessageSize = 400;

// Value names count from one while the list counts from zero: index 0 gives "Recent File 1" and
// index 7 gives "Recent File 8".
void RecentFileValueName(int index, char* name, int size)
{
  snprintf(name, static_cast<size_t>(size), "Recent File %d", index + 1);
}
} // namespace

CKAVEXDoc::CKAVEXDoc() : Modified(false)
{
  TheDocument = this;
  LoadRecentFiles();
}

CKAVEXDoc::~CKAVEXDoc()
{
  if (TheDocument == this)
    TheDocument = nullptr;
}

void CKAVEXDoc::SetModified(bool modified)
{
  Modified = modified;
}

void CKAVEXDoc::SetPathName(const QString& path)
{
  Path = path;
  AddToRecentFileList(path);
}

void CKAVEXDoc::AddToRecentFileList(const QString& path)
{
  if (path.isEmpty())
    return;
  // The absolute form makes one entry of a file reached by a relative and by a full path. Removing
  // it before the prepend moves a known file to the front instead of listing it twice.
  QString full = QFileInfo(path).absoluteFilePath();
  Recent.removeAll(full);
  Recent.prepend(full);
  while (Recent.size() > RecentFileCount)
    Recent.removeLast();
  SaveRecentFiles();
  if (TheMainFrame)
    TheMainFrame->UpdateRecentFileMenu();
}

void CKAVEXDoc::LoadRecentFiles()
{
  Recent.clear();
  for (int i = 0; i < RecentFileCount; i++)
  {
    char name[32];
    char value[1000];
    RecentFileValueName(i, name, sizeof(name));
    // A missing or empty value is skipped, so the entries after a gap move up and the list itself
    // has no holes.
    if (ReadRegistryString(name, value, sizeof(value)) && value[0])
      Recent.append(QString::fromUtf8(value));
  }
}

void CKAVEXDoc::SaveRecentFiles()
{
  // The loop covers all slots, not just the used ones: a leftover value beyond the end of a
  // shorter list would come back with the next LoadRecentFiles.
  for (int i = 0; i < RecentFileCount; i++)
  {
    char name[32];
    RecentFileValueName(i, name, sizeof(name));
    if (i < Recent.size())
      WriteRegistryString(name, Recent[i].toUtf8().constData());
    else
      DeleteRegistryValue(name);
  }
}

bool CKAVEXDoc::OnOpenDocument(const QString& path)
{
  QByteArray pathBytes = path.toUtf8();
  PostActionTreeCommand(TREE_COLLAPSE_RESULTS);
  // A frame command carries only an integer, so the address of the counter travels as one.
  // OpenProject writes to the same static int, which outlives the box that watches it.
  PostFrameCommand(FRAME_SHOW_LOADING_BOX, reinterpret_cast<intptr_t>(&LoadingPercent));
  PumpUiMessages();

  // The old project goes before the new file is read, so a failed open cannot fall back to it.
  delete CurrentProject;
  CurrentProject = new ProjectClass();
  ProjectClass* project = CurrentProject;
  snprintf(project->OpenedProjectPath, sizeof(project->OpenedProjectPath), "%s",
           pathBytes.constData());
  int result = project->OpenProject(pathBytes.constData(), nullptr, &LoadingPercent);

  // Back to zero so that the next loading box does not start with the percentage of this file.
  LoadingPercent = 0;
  PostFrameCommand(FRAME_CLOSE_LOADING_BOX);
  PumpUiMessages();

  if (result != RESULT_SUCCESS)
  {
    if (result == RESULT_PROJECT_OPEN_FAILED)
    {
      char text[400];
      snprintf(text, sizeof(text), "Unable to open %s", pathBytes.constData());
      ShowMessageBox(text, "Unable to open KAVEX project file", MESSAGE_ICON_ERROR);
    }
    else if (result == RESULT_PROJECT_CORRUPT)
      ShowMessageBox("The KAVEX project file is invalid or corrupted.", "Bad KAVEX project file",
                     MESSAGE_ICON_ERROR);
    else
      ShowMessageBox("Unable to open or parse the project file.", "Bad KAVEX project file",
                     MESSAGE_ICON_ERROR);
    delete CurrentProject;
    CurrentProject = nullptr;
    if (TheActionTree)
      TheActionTree->RebuildProjectTree();
    if (TheReportView)
      TheReportView->ClearText();
    return false;
  }

  if (TheMainFrame)
    TheMainFrame->SetFrameTitle(project->ProjectTitle, project->ProjectFileName);
  // A project opened from a file is known by that file.
  Path = path;
  AddToRecentFileList(path);
  if (TheReportView)
  {
    TheReportView->ClearText();
    // The caller owns the returned buffer and releases it with free; on null the view just stays
    // empty.
    char* text = project->GetReportText();
    if (text)
    {
      TheReportView->AppendText(text);
      free(text);
    }
  }
  Modified = false;
  // The initial update: the hooks of the new project and a fresh tree.
  if (TheMainFrame)
    TheMainFrame->InitialUpdate();
  PostActionTreeCommand(TREE_REBUILD_SECTIONS);
  PostActionTreeCommand(TREE_EXPAND_MODEL);
  PostActionTreeCommand(TREE_EXPAND_RESULTS);
  return true;
}

bool CKAVEXDoc::OnSaveDocument(const QString& path)
{
  ProjectClass* project = CurrentProject;
  if (!project)
    return false;
  // A batch run writes the file only if the runner is to build a model and the project has one.
  // With BuildModel set but no built model, nothing is written and the step still counts as a
  // success.
  if (BatchMode && (!TheBatchRunner.BuildModel || !project->HasBuiltModel))
    return true;

  PostFrameCommand(FRAME_SHOW_SAVE_BOX);
  PumpUiMessages();
  char message[SaveMessageSize];
  // Starts empty so that the error branch can tell whether the save step left a text of its own;
  // if not, the text of the result code is shown.
  message[0] = '\0';
  QByteArray pathBytes = path.toUtf8();
  int result;
  // Without a user at the window the file is written directly. Otherwise the helper reports the
  // bytes written, and the box is looked up again at each report because it may not be there.
  if (BatchMode || !TheMainFrame)
    result = project->SaveProjectFile(pathBytes.constData(), message, sizeof(message));
  else
    result = SaveProjectKeepingWindowsAlive(
        project, pathBytes.constData(), message, sizeof(message), [](long long bytes) {
          if (TheMainFrame && TheMainFrame->SaveBoxWindow())
            TheMainFrame->SaveBoxWindow()->ShowWritten(bytes);
        });
  // Closing the box also clears the frame's saving state, so the commands are back before a
  // message can appear.
  PostFrameCommand(FRAME_CLOSE_SAVE_BOX);
  PumpUiMessages();

  if (result != RESULT_SUCCESS)
  {
    // The old file is untouched and the changes are still unsaved: the
    // document stays modified so that closing asks again.
    ShowMessageBox(message[0] ? message : ResultCodeText(result), "Error saving project",
                   MESSAGE_ICON_ERROR);
    return false;
  }
  SetModified(false);
  // The window names the file just written (Save As gives it a new name).
  if (TheMainFrame)
    TheMainFrame->SetFrameTitle(project->ProjectTitle, project->ProjectFileName);
  // The saving box is gone at once: the status bar says where it went.
  if (TheMainFrame && !BatchMode)
    TheMainFrame->statusBar()->showMessage(QStringLiteral("Project saved to %1").arg(path));
  return true;
}

bool CKAVEXDoc::OnNewDocument()
{
  if (!SaveModified())
    return false;
  Path.clear();
  SetModified(false);
  if (TheReportView)
    TheReportView->ResetFormat();
  if (TheMainFrame)
    TheMainFrame->InitialUpdate();
  return true;
}

bool CKAVEXDoc::SaveModified()
{
  // With nothing changed, or no project to write, the caller may go on without a question.
  if (!Modified || !CurrentProject)
    return true;
  QString name = Path.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(Path).fileName();
  QByteArray text = QStringLiteral("Save changes to %1?").arg(name).toUtf8();
  int answer = ShowMessageBox(text.constData(), "KAVEX", MESSAGE_ICON_QUESTION);
  if (answer == MESSAGE_ANSWER_CANCEL)
    return false;
  // The changes are given up but the flag stays set; it is for the step that follows, such as
  // OnNewDocument, to clear it.
  if (answer == MESSAGE_ANSWER_NO)
    return true;
  return DoFileSave();
}

bool CKAVEXDoc::DoFileSave()
{
  if (Path.isEmpty())
    return DoSaveAs();
  return OnSaveDocument(Path);
}

bool CKAVEXDoc::DoSaveAs()
{
  if (!CurrentProject)
    return false;
  char chosen[DIALOG_PATH_SIZE];
  // Proposes the present file, or the project's own file name while the document has no path.
  QByteArray initial = Path.isEmpty() ? QByteArray(CurrentProject->ProjectFileName) : Path.toUtf8();
  if (!ChooseSaveFile("Save As", FILE_DIALOG_OVERWRITE_PROMPT | FILE_DIALOG_HIDE_READ_ONLY,
                      "KAVEX (*.kvx)|*.kvx", initial.constData(), "kvx", nullptr, chosen))
    return false;
  QString path = QString::fromUtf8(chosen);
  if (!OnSaveDocument(path))
    return false;
  // The path changes only after the write succeeded, so a failed Save As leaves the document tied
  // to its former file.
  SetPathName(path);
  return true;
}
