// Calls of the engine and the pages that need a user interface: marking the
// open document modified, the file dialogs, the folder browser and opening a
// document in the web browser.
//
// The desktop application installs a UiHookTable at start-up. Without one
// (a headless or batch run, a test) nothing is shown: the dialogs and the
// browser report failure with one line through ShowMessageBox, and marking
// the document modified does nothing.
#pragma once

#include <string>
#include <vector>

// Bytes of the path buffers the dialogs write into.
constexpr int DIALOG_PATH_SIZE = 300;

// Options of the file dialogs, with the values callers pass.
enum FileDialogOption
{
  FILE_DIALOG_READ_ONLY = 0x1,
  FILE_DIALOG_OVERWRITE_PROMPT = 0x2,
  FILE_DIALOG_HIDE_READ_ONLY = 0x4,
  FILE_DIALOG_ALLOW_MULTIPLE = 0x200,
  FILE_DIALOG_PATH_MUST_EXIST = 0x800,
  FILE_DIALOG_FILE_MUST_EXIST = 0x1000,
  FILE_DIALOG_NO_NETWORK_BUTTON = 0x20000,
  FILE_DIALOG_EXPLORER = 0x80000,
  FILE_DIALOG_LONG_NAMES = 0x200000
};

// One entry of a dialog's file-type list.
struct FileDialogFilter
{
  std::string description; // text shown, "Comma delimited (*.csv)"
  std::string pattern;     // names it lists, "*.csv" ("*" for all files)
};

// Everything a file dialog needs, prepared from the caller's arguments.
struct FileDialogRequest
{
  bool save = false;                     // save dialog, else open dialog
  bool multiple = false;                 // several files may be chosen
  std::string title;                     // window title
  int options = 0;                       // FILE_DIALOG_* flags
  std::vector<FileDialogFilter> filters; // file-type list, the first one selected
  std::string fileName;                  // text the file box starts with
  std::string defaultExtension;          // added to a name typed without one, no "."
  std::string folder;                    // folder the dialog starts in, empty: current
};

// The hooks; a null entry behaves as headless.
struct UiHookTable
{
  // Sets or clears the modified flag of the open document.
  void (*setDocumentModified)(bool modified) = nullptr;
  // Shows a file dialog; puts the chosen paths into paths; false on Cancel.
  bool (*chooseFiles)(const FileDialogRequest& request, std::vector<std::string>& paths) = nullptr;
  // Shows the folder browser; puts the chosen folder into folder; false on Cancel.
  bool (*browseForFolder)(const std::string& title, void* owner, std::string& folder) = nullptr;
  // Opens document (a file or web address) in the browser; false on failure.
  bool (*openInBrowser)(const char* document, void* owner) = nullptr;
};

// Installs hooks (copied); null goes back to headless.
void SetUiHookTable(const UiHookTable* hooks);

// Marks the open project as changed (every page calls it after a change).
void SetDocumentModified(bool modified);

// The save dialog. filter holds "description|pattern" pairs separated by "|"
// (null or empty: all files). The file box starts with the file name of
// initialName, the default extension is the extension of initialName (or
// defaultExtension when it has none), and the dialog starts in initialFolder,
// or in the folder of initialName when initialFolder is null. On OK the path
// goes to outPath (DIALOG_PATH_SIZE bytes) and the result is true.
bool ChooseSaveFile(const char* title, int options, const char* filter, const char* initialName,
                    const char* defaultExtension, const char* initialFolder, char* outPath);

// The open dialog with the caller's filter ("|" pairs), options, initial name,
// default extension and folder; on OK the path goes to outPath
// (DIALOG_PATH_SIZE bytes).
bool ChooseOpenFile(const char* title, int options, const char* filter, const char* initialName,
                    const char* defaultExtension, const char* initialFolder, char* outPath);

// A list of chosen files.
struct PathList
{
  PathList* next = nullptr; // the next file, null after the last
  std::string path;         // the chosen file's path
};

// The open dialog with multiple selection; a list of the chosen files (a
// single one after RemoveDuplicateExtension), or null on Cancel. Free it with
// FreePathList.
PathList* ChooseOpenFiles(const char* title, const char* filter, const char* initialName,
                          const char* defaultExtension, const char* initialFolder);
void FreePathList(PathList* list);

// The folder browser, titled "Select a directory" without a title; the chosen
// folder, without a trailing "/", goes to outPath (DIALOG_PATH_SIZE bytes).
bool BrowseForFolderSimple(const char* title, char* outPath, void* owner);

// The folder browser over the main window, titled title; the chosen folder
// with a trailing "/" goes to path (DIALOG_PATH_SIZE bytes). False, with path
// unchanged, on Cancel or when no browser can be shown (headless).
bool BrowseForFolder(const char* title, char* path);

// Opens document in the web browser.
bool OpenInBrowser(const char* document, void* owner);

// Prepares the request the file dialogs hand to the hook (exposed for tests).
FileDialogRequest MakeFileDialogRequest(bool save, const char* title, int options,
                                        const char* filter, const char* initialName,
                                        const char* defaultExtension, const char* initialFolder);

// Starts program (looked up in PATH) with one argument, without a shell. With
// waitForExit the result says whether it ran and exited with status 0;
// otherwise whether it started (it is reaped in the background).
bool StartProgram(const char* program, const char* argument, bool waitForExit);

// An openInBrowser hook for desktops: hands document to xdg-open.
bool OpenWithDesktopViewer(const char* document, void* owner);
