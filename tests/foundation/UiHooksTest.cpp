/*
 * Checks what the dialog functions ask of the installed hooks and what they hand back to their
 * callers. The fixture clears one shared record and installs hooks that write to it; a test then
 * sets the answer and the OK or Cancel result, calls a dialog function, and compares the recorded
 * request and the caller's buffer. Two tests take the hook table out again to see the behaviour
 * without dialogs, while the message hook keeps recording. The last test does without the fixture
 * and starts real programs.
 */
#include "foundation/UiHooks.h"

#include "ScratchFolder.h"
#include "foundation/FileFunctions.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// What the recording hooks saw and what they answer.
struct HookRecord
{
  std::vector<FileDialogRequest> requests; // every file dialog shown
  std::vector<std::string> answer;         // paths the dialog returns
  bool confirm = true;                     // OK (true) or Cancel
  std::vector<bool> modified;              // every SetDocumentModified value
  std::vector<std::string> messages;       // every message box text
};
HookRecord Record;

// Hands over the answer even when the result is Cancel, so a caller that looked at the paths
// instead of the return value would fail the cancel test.
bool RecordFileDialog(const FileDialogRequest& request, std::vector<std::string>& paths)
{
  Record.requests.push_back(request);
  paths = Record.answer;
  return Record.confirm;
}

// Folder requests join the file requests in one list with just the title set, so requests.back()
// is the latest dialog of either kind.
bool RecordFolder(const std::string& title, void*, std::string& folder)
{
  FileDialogRequest request;
  request.title = title;
  Record.requests.push_back(request);
  // front() on an empty vector is undefined, so an unset answer becomes an empty folder name.
  folder = Record.answer.empty() ? std::string() : Record.answer.front();
  return Record.confirm;
}

void RecordModified(bool modified) { Record.modified.push_back(modified); }

// Answers OK at once, so no test waits for a person, and keeps the text for the tests that count
// messages.
int RecordMessage(const char* text, const char*, int)
{
  Record.messages.push_back(text);
  return MESSAGE_ANSWER_OK;
}

class UiHooks : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The record is global; without this, requests and messages of an earlier test would spoil the
    // counts.
    Record = HookRecord();
    SetMessageBoxHook(RecordMessage);
    UiHookTable hooks;
    hooks.setDocumentModified = RecordModified;
    hooks.chooseFiles = RecordFileDialog;
    hooks.browseForFolder = RecordFolder;
    SetUiHookTable(&hooks);
  }
  void TearDown() override
  {
    // GoogleTest runs TearDown even after a failed ASSERT, so the recorders do not stay installed
    // for the next test.
    SetUiHookTable(nullptr);
    SetMessageBoxHook(nullptr);
  }
};
} // namespace

TEST_F(UiHooks, SaveDialogStartsFromTheInitialName)
{
  Record.answer = {"/data/out/scores.csv"};
  char path[DIALOG_PATH_SIZE] = "";
  // Folder and file name both hold an extra dot: the folder must end at the last slash and the
  // extension start at the last dot, giving /data/my.dir, run.1.csv and csv. The .txt default
  // loses to the extension in the name.
  ASSERT_TRUE(ChooseSaveFile("Select output file for score values", 0,
                             "Comma delimited (*.csv)|*.csv|All files (*.*)|*.*",
                             "/data/my.dir/run.1.csv", ".txt", nullptr, path));
  EXPECT_STREQ(path, "/data/out/scores.csv");
  ASSERT_EQ(Record.requests.size(), 1u);
  const FileDialogRequest& request = Record.requests[0];
  EXPECT_TRUE(request.save);
  EXPECT_EQ(request.title, "Select output file for score values");
  EXPECT_EQ(request.fileName, "run.1.csv");
  EXPECT_EQ(request.defaultExtension, "csv");
  EXPECT_EQ(request.folder, "/data/my.dir");
  // The 0 passed as options became these two flags; the open test below expects its nonzero
  // options unchanged.
  EXPECT_EQ(request.options, FILE_DIALOG_LONG_NAMES | FILE_DIALOG_HIDE_READ_ONLY);
  ASSERT_EQ(request.filters.size(), 2u);
  EXPECT_EQ(request.filters[0].description, "Comma delimited (*.csv)");
  EXPECT_EQ(request.filters[0].pattern, "*.csv");
  // The pattern *.* arrives as *, since taken literally it would leave out names without a dot.
  EXPECT_EQ(request.filters[1].pattern, "*");

  // Without an extension in the initial name the given default applies; a
  // given folder wins; without a filter the list shows all files.
  FileDialogRequest plain =
      MakeFileDialogRequest(true, "t", 0, nullptr, "neurons", ".csv", "/work");
  EXPECT_EQ(plain.defaultExtension, "csv");
  EXPECT_EQ(plain.folder, "/work");
  ASSERT_EQ(plain.filters.size(), 1u);
  EXPECT_EQ(plain.filters[0].description, "All files");
  EXPECT_EQ(plain.filters[0].pattern, "*");
}

TEST_F(UiHooks, OpenDialogPassesTheCallersChoices)
{
  Record.answer = {"/projects/credit.kvx"};
  char path[DIALOG_PATH_SIZE] = "";
  int options = FILE_DIALOG_LONG_NAMES | FILE_DIALOG_FILE_MUST_EXIST;
  ASSERT_TRUE(ChooseOpenFile("Select KAVEX project file", options, "KAVEX project (*.kvx)",
                             "credit", ".kvx", "/projects", path));
  EXPECT_STREQ(path, "/projects/credit.kvx");
  const FileDialogRequest& request = Record.requests.at(0);
  EXPECT_FALSE(request.save);
  EXPECT_EQ(request.options, options);
  EXPECT_EQ(request.fileName, "credit");
  EXPECT_EQ(request.defaultExtension, "kvx");
  EXPECT_EQ(request.folder, "/projects");
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].pattern, "*.kvx");
}

TEST_F(UiHooks, CancelAndOverlongPathsLeaveTheBufferAlone)
{
  char path[DIALOG_PATH_SIZE] = "kept";
  Record.answer = {"/chosen.csv"};
  Record.confirm = false;
  EXPECT_FALSE(ChooseOpenFile("t", 0, nullptr, nullptr, nullptr, nullptr, path));
  EXPECT_STREQ(path, "kept");

  Record.confirm = true;
  // The slash and the x's make DIALOG_PATH_SIZE + 1 characters, too many even before the
  // terminating zero. Although the user confirmed, the call must fail rather than cut the path
  // short.
  Record.answer = {"/" + std::string(DIALOG_PATH_SIZE, 'x')};
  EXPECT_FALSE(ChooseSaveFile("t", 0, nullptr, nullptr, nullptr, nullptr, path));
  EXPECT_STREQ(path, "kept");
  // One message for two failures: the overlong path is reported, the cancel is silent.
  EXPECT_EQ(Record.messages.size(), 1u);
}

TEST_F(UiHooks, MultipleSelectionAndFolders)
{
  Record.answer = {"/in/a.csv", "/in/b.csv"};
  PathList* list = ChooseOpenFiles("t", "Data (*.csv)", nullptr, "csv", "/in");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(Record.requests.at(0).multiple);
  EXPECT_TRUE(Record.requests.at(0).options & FILE_DIALOG_ALLOW_MULTIPLE);
  EXPECT_EQ(list->path, "/in/a.csv");
  ASSERT_NE(list->next, nullptr);
  EXPECT_EQ(list->next->path, "/in/b.csv");
  EXPECT_EQ(list->next->next, nullptr);
  // The caller owns the returned list and must free it; a cancelled choice returns null and leaves
  // nothing to free.
  FreePathList(list);

  // A doubled extension is reduced to one, even though this call passes neither a filter nor a
  // default extension.
  Record.answer = {"/in/a.csv.csv"};
  list = ChooseOpenFiles("t", nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->path, "/in/a.csv");
  FreePathList(list);

  Record.confirm = false;
  EXPECT_EQ(ChooseOpenFiles("t", nullptr, nullptr, nullptr, nullptr), nullptr);

  Record.confirm = true;
  // The trailing separator is dropped here, whereas BrowseForFolder in the next test keeps or adds
  // it.
  Record.answer = {"/work/results/"};
  char folder[DIALOG_PATH_SIZE] = "";
  ASSERT_TRUE(BrowseForFolderSimple(nullptr, folder, nullptr));
  EXPECT_STREQ(folder, "/work/results");
  EXPECT_EQ(Record.requests.back().title, "Select a directory");
}

TEST_F(UiHooks, FolderBrowserKeepsATrailingSeparator)
{
  // A missing separator is added and an existing one is not doubled; the root is already a
  // separator and stays as it is.
  struct
  {
    const char* Answer;
    const char* Path;
  } cases[] = {{"/work/results", "/work/results/"}, {"/work/results/", "/work/results/"},
               {"/", "/"}};
  for (const auto& c : cases)
  {
    Record.answer = {c.Answer};
    char path[DIALOG_PATH_SIZE] = "";
    ASSERT_TRUE(BrowseForFolder("Choose the output folder", path)) << c.Answer;
    EXPECT_STREQ(path, c.Path);
    EXPECT_EQ(Record.requests.back().title, "Choose the output folder");
  }

  // Cancel, an empty answer and a folder too long for the buffer (once the
  // separator is added) leave the caller's text alone.
  char path[DIALOG_PATH_SIZE] = "kept";
  Record.confirm = false;
  EXPECT_FALSE(BrowseForFolder("t", path));
  Record.confirm = true;
  Record.answer = {""};
  EXPECT_FALSE(BrowseForFolder("t", path));
  // This folder has DIALOG_PATH_SIZE - 1 characters and would just fit with its terminating zero;
  // the added separator makes it one too long.
  Record.answer = {"/" + std::string(DIALOG_PATH_SIZE - 2, 'a')};
  EXPECT_FALSE(BrowseForFolder("t", path));
  EXPECT_STREQ(path, "kept");
  EXPECT_EQ(Record.messages.size(), 1u); // the too-long path is said
}

TEST_F(UiHooks, HeadlessFolderBrowserChoosesNothing)
{
  SetUiHookTable(nullptr);
  char path[DIALOG_PATH_SIZE] = "kept";
  EXPECT_FALSE(BrowseForFolder("Choose the output folder", path));
  EXPECT_STREQ(path, "kept");
  ASSERT_EQ(Record.messages.size(), 1u);
  EXPECT_EQ(Record.messages[0], "No dialog available.");
}

TEST_F(UiHooks, HeadlessReportsThatNoDialogIsAvailable)
{
  SetUiHookTable(nullptr);
  SetDocumentModified(true);
  EXPECT_TRUE(Record.messages.empty());

  char path[DIALOG_PATH_SIZE] = "kept";
  EXPECT_FALSE(ChooseSaveFile("Select data file", 0, nullptr, "x.csv", nullptr, nullptr, path));
  EXPECT_FALSE(ChooseOpenFile("Select data file", 0, nullptr, "x.csv", nullptr, nullptr, path));
  EXPECT_EQ(ChooseOpenFiles("t", nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_FALSE(BrowseForFolderSimple(nullptr, path, nullptr));
  EXPECT_FALSE(OpenInBrowser("/tmp/report.htm", nullptr));
  EXPECT_STREQ(path, "kept");
  // Each of the five failing calls above leaves one message, in call order, so index 4 belongs to
  // OpenInBrowser.
  ASSERT_EQ(Record.messages.size(), 5u);
  EXPECT_EQ(Record.messages[0], "No dialog available.");
  EXPECT_EQ(Record.messages[4], "No browser available.");
}

TEST_F(UiHooks, DocumentModifiedGoesToTheHook)
{
  SetDocumentModified(true);
  SetDocumentModified(false);
  EXPECT_EQ(Record.modified, (std::vector<bool>{true, false}));
}

TEST(StartProgram, ArgumentReachesTheProgramAsOneWord)
{
  // Shell syntax in the argument stays part of the file name.
  ScratchFolder scratch;
  // A shell would end the first command at the semicolon and create a file named injected in the
  // current directory, hence the negative checks below. The file is looked for right after the
  // call, so touch must have finished when StartProgram returns.
  std::string name = scratch.Path("a b; touch injected $(id) `id` 'q'");
  ASSERT_TRUE(StartProgram("touch", name.c_str(), true));
  EXPECT_TRUE(FileExists(name.c_str()));
  EXPECT_FALSE(FileExists(scratch.Path("injected").c_str()));
  EXPECT_FALSE(FileExists("injected"));

  // The program false starts but exits with a nonzero status, and the next one cannot be started
  // at all; both must count as failure.
  EXPECT_FALSE(StartProgram("false", "", true));
  EXPECT_FALSE(StartProgram("kavex-no-such-program", "x", true));
  EXPECT_TRUE(StartProgram("true", "", false));
}
