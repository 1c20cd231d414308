// The document of the main window: the modified flag, the path of the open
// project file and the list of recently used project files. The project
// itself is CurrentProject; the document's steps replace, write or keep it
// and keep the project tree, the report view and the loading and saving
// boxes in step.
#pragma once

#include <QString>
#include <QStringList>

class CKAVEXDoc
{
public:
  CKAVEXDoc();
  ~CKAVEXDoc();
  CKAVEXDoc(const CKAVEXDoc&) = delete;
  CKAVEXDoc& operator=(const CKAVEXDoc&) = delete;

  // Replaces the current project by the one in the file; false (after its
  // message) when it cannot be read, and then no project is open.
  bool OnOpenDocument(const QString& path);
  // Writes the current project to path; false (after "Error saving
  // project") when the file could not be written: the old file stays and
  // the document stays modified.
  bool OnSaveDocument(const QString& path);
  // File New: forgets the path after the save prompt; false on Cancel.
  bool OnNewDocument();
  // Asks to save a modified document: true to go on (saved or not
  // wanted), false on Cancel or a failed save.
  bool SaveModified();
  // Save (to the known path, else as Save As) and Save As.
  bool DoFileSave();
  bool DoSaveAs();

  void SetModified(bool modified);
  bool IsModified() const { return Modified; }
  const QString& PathName() const { return Path; }
  // Makes path the document's path and the first recent file.
  void SetPathName(const QString& path);
  // A new project not yet saved: no path, so saving asks for a name.
  void ForgetPathName() { Path.clear(); }
  // The recent files, latest first (at most eight).
  const QStringList& RecentFiles() const { return Recent; }
  void AddToRecentFileList(const QString& path);

  // Percentage of the project file read so far, watched by the loading box.
  static int LoadingPercent;

private:
  void LoadRecentFiles();
  void SaveRecentFiles();

  bool Modified;      // the project changed since it was opened or saved
  QString Path;       // the project file, empty for a new document
  QStringList Recent; // recently used project files, latest first
};

// The one document, or null.
extern CKAVEXDoc* TheDocument;

// Number of recent files kept.
const int RecentFileCount = 8;
