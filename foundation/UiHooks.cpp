/*
 * Turns the program's dialog and browser calls into calls of installed hooks, and starts external
 * programs. A file dialog call builds a FileDialogRequest from raw C strings, passes it to the
 * chooseFiles hook and copies the chosen path into the caller's fixed buffer, or returns a linked
 * list for multiple selection. The folder browsers follow the same path with a caption instead of
 * a request. An empty result stands for both Cancel and a missing hook, so callers see one kind of
 * failure. The hook table is the only shared state, copied under a mutex before each use.
 */
#include "foundation/UiHooks.h"

#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "platform/MessageBox.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// The environment of this process, handed on to the programs StartProgram runs.
extern char** environ;

namespace
{
std::mutex HookLock;
UiHookTable Hooks; // the installed hooks, all null when headless

UiHookTable CurrentHooks()
{
  // The table is returned by value, so the hook runs after the mutex is released. A dialog may
  // stay open for long, and a hook may itself call SetUiHookTable without locking the mutex twice.
  std::lock_guard<std::mutex> hold(HookLock);
  return Hooks;
}

std::string TextOrEmpty(const char* text) { return text == nullptr ? std::string() : text; }

std::string WithoutLeadingDot(const char* extension)
{
  std::string text = TextOrEmpty(extension);
  if (!text.empty() && text[0] == '.')
    text.erase(0, 1);
  return text;
}

// On this platform "*.*" would hide names without a dot.
std::string PlatformPattern(const std::string& pattern)
{
  return pattern == "*.*" ? std::string("*") : pattern;
}

// The file-type list of a "description|pattern|..." filter text. A
// description without a pattern lists what its parentheses name.
std::vector<FileDialogFilter> ParseFilter(const char* filter)
{
  std::vector<std::string> parts;
  std::string text = TextOrEmpty(filter);
  size_t start = 0;
  // The <= keeps an empty last part: "CSV|*.csv|" gives "CSV", "*.csv" and "". It also gives one
  // empty part for an empty text. The loop ends because the last part sets start to size + 1.
  while (start <= text.size())
  {
    size_t bar = text.find('|', start);
    if (bar == std::string::npos)
      bar = text.size();
    parts.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  std::vector<FileDialogFilter> filters;
  // Parts come in pairs; an odd last part is a description without a pattern. Pairs with an empty
  // description, such as those left by closing bars, are skipped.
  for (size_t i = 0; i < parts.size(); i += 2)
  {
    FileDialogFilter entry;
    entry.description = parts[i];
    if (entry.description.empty())
      continue;
    if (i + 1 < parts.size() && !parts[i + 1].empty())
      entry.pattern = parts[i + 1];
    else
    {
      // For "Text (*.txt)" open is 5 and close is 11, so the 5 characters from position 6 give
      // "*.txt". Searching from the end picks the last parentheses when the description has
      // several. Empty or missing parentheses fall back to "*".
      size_t open = entry.description.rfind('(');
      size_t close = entry.description.rfind(')');
      if (open != std::string::npos && close != std::string::npos && close > open + 1)
        entry.pattern = entry.description.substr(open + 1, close - open - 1);
      else
        entry.pattern = "*";
    }
    entry.pattern = PlatformPattern(entry.pattern);
    filters.push_back(entry);
  }
  // A null or empty filter ends here, so the hook gets at least one entry.
  if (filters.empty())
    filters.push_back(FileDialogFilter{"All files", "*"});
  return filters;
}

// One line for the log of a headless run; the caller reports failure.
void ReportNoDialog(const std::string& title)
{
  ShowMessageBox("No dialog available.", title.empty() ? nullptr : title.c_str(),
                 MESSAGE_ICON_WARNING);
}

// Shows the dialog through the hook; the chosen paths, empty on Cancel or
// without a hook.
std::vector<std::string> RunFileDialog(const FileDialogRequest& request)
{
  std::vector<std::string> paths;
  UiHookTable hooks = CurrentHooks();
  if (hooks.chooseFiles == nullptr)
  {
    ReportNoDialog(request.title);
    return paths;
  }
  // The hook may have filled paths before reporting Cancel; callers judge only by whether the list
  // is empty.
  if (!hooks.chooseFiles(request, paths))
    paths.clear();
  return paths;
}

// Copies a chosen path into a DIALOG_PATH_SIZE buffer; a longer path is
// refused rather than cut to the name of another file.
bool StoreChosenPath(const std::string& path, const std::string& title, char* outPath)
{
  if (path.empty())
    return false;
  // The terminating null needs one byte: with a size of 300, a path of 299 characters fits and one
  // of 300 is refused. outPath is left unchanged on failure.
  if (path.size() >= static_cast<size_t>(DIALOG_PATH_SIZE))
  {
    std::string message =
        FormatString("The path is longer than %d characters:\n%s", DIALOG_PATH_SIZE - 1, path.c_str());
    ShowMessageBox(message.c_str(), title.empty() ? nullptr : title.c_str(), MESSAGE_ICON_ERROR);
    return false;
  }
  CopyStringBounded(outPath, path.c_str(), DIALOG_PATH_SIZE);
  return true;
}

bool ChooseOneFile(const FileDialogRequest& request, char* outPath)
{
  std::vector<std::string> paths = RunFileDialog(request);
  return !paths.empty() && StoreChosenPath(paths.front(), request.title, outPath);
}
} // namespace

void SetUiHookTable(const UiHookTable* hooks)
{
  std::lock_guard<std::mutex> hold(HookLock);
  // A null argument stores a default table, whose entries are all null.
  Hooks = hooks == nullptr ? UiHookTable() : *hooks;
}

void SetDocumentModified(bool modified)
{
  UiHookTable hooks = CurrentHooks();
  if (hooks.setDocumentModified != nullptr)
    hooks.setDocumentModified(modified);
}

FileDialogRequest MakeFileDialogRequest(bool save, const char* title, int options,
                                        const char* filter, const char* initialName,
                                        const char* defaultExtension, const char* initialFolder)
{
  FileDialogRequest request;
  request.save = save;
  request.title = TextOrEmpty(title);
  request.options = options;
  request.filters = ParseFilter(filter);
  std::string name = TextOrEmpty(initialName);
  // An open dialog takes the name, extension and folder as given; only a save dialog derives them
  // from initialName below.
  if (!save)
  {
    request.fileName = name;
    request.defaultExtension = WithoutLeadingDot(defaultExtension);
    request.folder = TextOrEmpty(initialFolder);
    return request;
  }
  request.options |= FILE_DIALOG_LONG_NAMES | FILE_DIALOG_HIDE_READ_ONLY;
  request.fileName = FindFileName(name.c_str());
  // The extension of the initial name goes before the caller's default: "/data/run.csv" with the
  // default "txt" gives "csv".
  request.defaultExtension = WithoutLeadingDot(FindExtension(name.c_str()));
  if (request.defaultExtension.empty())
    request.defaultExtension = WithoutLeadingDot(defaultExtension);
  // Only a null folder falls back to the folder of the name. An empty one is kept and means the
  // current folder.
  if (initialFolder != nullptr)
    request.folder = initialFolder;
  else
  {
    // What precedes the file name is the folder: "/data/run.csv" has 13 characters, less 7 for
    // "run.csv", which leaves "/data/" and then "/data". For "/run.csv" the single "/" stays,
    // since without it the root would turn into the current folder.
    request.folder = name.substr(0, name.size() - request.fileName.size());
    if (request.folder.size() > 1 && request.folder.back() == '/')
      request.folder.pop_back();
  }
  return request;
}

bool ChooseSaveFile(const char* title, int options, const char* filter, const char* initialName,
                    const char* defaultExtension, const char* initialFolder, char* outPath)
{
  return ChooseOneFile(MakeFileDialogRequest(true, title, options, filter, initialName,
                                             defaultExtension, initialFolder),
                       outPath);
}

bool ChooseOpenFile(const char* title, int options, const char* filter, const char* initialName,
                    const char* defaultExtension, const char* initialFolder, char* outPath)
{
  return ChooseOneFile(MakeFileDialogRequest(false, title, options, filter, initialName,
                                             defaultExtension, initialFolder),
                       outPath);
}

PathList* ChooseOpenFiles(const char* title, const char* filter, const char* initialName,
                          const char* defaultExtension, const char* initialFolder)
{
  const int options = FILE_DIALOG_LONG_NAMES | FILE_DIALOG_EXPLORER |
                      FILE_DIALOG_NO_NETWORK_BUTTON | FILE_DIALOG_FILE_MUST_EXIST |
                      FILE_DIALOG_PATH_MUST_EXIST | FILE_DIALOG_ALLOW_MULTIPLE |
                      FILE_DIALOG_HIDE_READ_ONLY;
  FileDialogRequest request = MakeFileDialogRequest(false, title, options, filter, initialName,
                                                    defaultExtension, initialFolder);
  request.multiple = true;
  std::vector<std::string> paths = RunFileDialog(request);
  if (paths.size() == 1)
  {
    // RemoveDuplicateExtension edits the text in place, so it gets a writable, null-terminated
    // copy. Assigning from the buffer then takes the text up to its new end. Several chosen files
    // are kept as the hook returned them.
    std::vector<char> single(paths[0].begin(), paths[0].end());
    single.push_back('\0');
    RemoveDuplicateExtension(single.data());
    paths[0] = single.data();
  }
  PathList* first = nullptr;
  // link points at the pointer to fill next, first the head and then each node's next. This keeps
  // the hook's order without a special case for the first node, and leaves null when nothing was
  // chosen.
  PathList** link = &first;
  for (const std::string& path : paths)
  {
    *link = new PathList;
    (*link)->path = path;
    link = &(*link)->next;
  }
  return first;
}

void FreePathList(PathList* list)
{
  while (list != nullptr)
  {
    // Saved first, as the node cannot be read after the delete.
    PathList* next = list->next;
    delete list;
    list = next;
  }
}

namespace
{
// The folder the browser hook chose, empty on Cancel or without a hook.
std::string RunFolderBrowser(const std::string& caption, void* owner)
{
  UiHookTable hooks = CurrentHooks();
  if (hooks.browseForFolder == nullptr)
  {
    ReportNoDialog(caption);
    return std::string();
  }
  std::string folder;
  if (!hooks.browseForFolder(caption, owner, folder))
    folder.clear();
  return folder;
}
} // namespace

bool BrowseForFolderSimple(const char* title, char* outPath, void* owner)
{
  std::string caption = (title == nullptr || title[0] == '\0') ? "Select a directory" : title;
  std::string folder = RunFolderBrowser(caption, owner);
  // The length test keeps "/" itself, which would otherwise become empty and look like Cancel.
  if (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  return StoreChosenPath(folder, caption, outPath);
}

bool BrowseForFolder(const char* title, char* path)
{
  std::string caption = TextOrEmpty(title);
  std::string folder = RunFolderBrowser(caption, nullptr);
  // Callers append a file name straight away, so the separator is kept on.
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  // The added separator counts towards the limit: a folder of 299 characters without one becomes
  // 300 and is refused. After Cancel the text is still empty, so the result is false.
  return StoreChosenPath(folder, caption, path);
}

bool OpenInBrowser(const char* document, void* owner)
{
  UiHookTable hooks = CurrentHooks();
  if (hooks.openInBrowser == nullptr)
  {
    ShowMessageBox("No browser available.", document, MESSAGE_ICON_WARNING);
    return false;
  }
  return document != nullptr && hooks.openInBrowser(document, owner);
}

bool StartProgram(const char* program, const char* argument, bool waitForExit)
{
  if (program == nullptr || program[0] == '\0')
    return false;
  // The argument goes to the program as one word: no shell sees it.
  std::string programText(program);
  std::string argumentText = TextOrEmpty(argument);
  // argv needs writable strings, hence the copies. A null argument is still passed, as one empty
  // word.
  char* argv[] = {&programText[0], &argumentText[0], nullptr};
  pid_t child = 0;
  // posix_spawnp returns the error number itself, so any nonzero result means that the program was
  // not started.
  if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0)
    return false;
  if (!waitForExit)
  {
    // An ended child keeps its process entry until someone waits for it. The detached thread does
    // that, with its own copy of the process id because this function returns at once.
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    return true;
  }
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so EINTR tries again; other errors
  // count as failure.
  while (waitpid(child, &status, 0) < 0)
  {
    if (errno != EINTR)
      return false;
  }
  // A program ended by a signal has no exit status and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool OpenWithDesktopViewer(const char* document, void* owner)
{
  if (document == nullptr || document[0] == '\0')
    return false;
  // xdg-open would read a leading "-" as an option.
  std::string target = document[0] == '-' ? std::string("./") + document : std::string(document);
  // True means that xdg-open was started, not that it could show the document, as its exit status
  // is not awaited.
  return StartProgram("xdg-open", target.c_str(), false);
}
